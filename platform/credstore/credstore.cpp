#include "platform/credstore/credstore.hpp"

// The item-by-path calls (libsecret's "paths" part, unchanged for years) let a search outlive an
// item deleted under it.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/text/unicode.hpp"

namespace vn::credstore {
namespace {

// The form the common credential libraries of desktop applications write. Reads match the two
// attributes alone, whatever schema name an item carries, so that every program's item for the
// same service and account is the same entry.
const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                              SECRET_SCHEMA_NONE,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Limits of the credential form the entry is shared in: target "account.service" and
// user name "account".
constexpr std::size_t kMaxTargetUtf16Units = 32767;
constexpr std::size_t kMaxAccountUtf16Units = 513;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};

std::string message_of(GError* raw, std::string_view what) {
    std::unique_ptr<GError, GErrorFree> err(raw);
    std::string m = "credential store: ";
    m += what;
    if (err && err->message) {
        m += ": ";
        m += err->message;
    }
    return m;
}

// The item was deleted (by another program) after it was listed.
bool vanished(const GError* e) {
    return e != nullptr && (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                            g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                            g_error_matches(e, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT));
}

std::unique_ptr<GHashTable, HashUnref> attributes(const std::string& service,
                                                  const std::string& account) {
    return std::unique_ptr<GHashTable, HashUnref>(secret_attributes_build(
        &kSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Item = std::unique_ptr<SecretItem, ObjectUnref>;

std::expected<Service, std::string> connect() {
    GError* err = nullptr;
    Service svc(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err));
    if (!svc) return std::unexpected(message_of(err, "cannot reach the service"));
    return svc;
}

struct StrvFree {
    void operator()(gchar** v) const { g_strfreev(v); }
};

// Every item holding these two attribute values, locked ones included, whatever its schema,
// without its secret. Listed first, then read item by item: libsecret's own search fails as a
// whole when a listed item is deleted before it has been read, and here such an item is simply
// absent. Nothing here waits on an unlock prompt.
std::expected<std::vector<Item>, std::string> find_all(SecretService* svc,
                                                       const std::string& service,
                                                       const std::string& account) {
    const auto attrs = attributes(service, account);
    gchar** unlocked_raw = nullptr;
    gchar** locked_raw = nullptr;
    GError* err = nullptr;
    if (!secret_service_search_for_dbus_paths_sync(svc, nullptr, attrs.get(), nullptr,
                                                   &unlocked_raw, &locked_raw, &err)) {
        return std::unexpected(message_of(err, "cannot search"));
    }
    const std::unique_ptr<gchar*, StrvFree> unlocked(unlocked_raw);
    const std::unique_ptr<gchar*, StrvFree> locked(locked_raw);
    std::vector<Item> items;
    for (gchar** paths : {unlocked.get(), locked.get()}) {
        for (gchar** p = paths; p != nullptr && *p != nullptr; ++p) {
            Item item(secret_item_new_for_dbus_path_sync(svc, *p, SECRET_ITEM_NONE, nullptr, &err));
            if (item) {
                items.push_back(std::move(item));
            } else if (vanished(err)) {
                g_clear_error(&err);
            } else {
                return std::unexpected(message_of(err, "cannot read an item of the entry"));
            }
        }
    }
    return items;
}

std::string_view path_of(SecretItem* item) {
    const char* p = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    return p ? p : "";
}

// The read rule: the most recently modified item; ties go to the later created one, then to the
// later object path (a longer number is a later one), so every reader makes the same choice.
auto rank(SecretItem* i) {
    const std::string_view p = path_of(i);
    return std::tuple(secret_item_get_modified(i), secret_item_get_created(i), p.size(), p);
}

// Deletes the item; true when it did, false when it was gone already.
std::expected<bool, std::string> delete_item(SecretItem* item) {
    GError* err = nullptr;
    if (secret_item_delete_sync(item, nullptr, &err)) return true;
    if (vanished(err)) {
        g_error_free(err);
        return false;
    }
    return std::unexpected(message_of(err, "cannot delete an item of the entry"));
}

}  // namespace

std::optional<std::size_t> utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto seq = text::utf8_sequence(s, i);
        if (!seq.valid) return std::nullopt;
        units += seq.code_point >= 0x10000 ? 2 : 1;
        i += seq.length;
    }
    return units;
}

std::expected<Entry, std::string> Entry::open(std::string_view service, std::string_view account) {
    if (service.empty() || account.empty()) {
        return std::unexpected("credential store: empty service or account name");
    }
    if (service.find('\0') != std::string_view::npos ||
        account.find('\0') != std::string_view::npos) {
        return std::unexpected("credential store: a name holds a NUL character");
    }
    const auto s16 = utf16_length(service);
    const auto a16 = utf16_length(account);
    if (!s16 || !a16) return std::unexpected("credential store: a name is not valid UTF-8");
    if (*a16 > kMaxAccountUtf16Units || *a16 + 1 + *s16 > kMaxTargetUtf16Units) {
        return std::unexpected("credential store: name too long");
    }
    return Entry(std::string(service), std::string(account));
}

std::expected<void, std::string> Entry::set_secret(std::string_view text) const {
    const auto units = utf16_length(text);
    if (!units) return std::unexpected("credential store: secret is not valid UTF-8");
    if (text.find('\0') != std::string_view::npos) {
        return std::unexpected("credential store: secret holds a NUL character");
    }
    if (*units > kMaxSecretUtf16Units) {
        return std::unexpected("credential store: secret too long (" + std::to_string(*units) +
                               " UTF-16 code units, at most " +
                               std::to_string(kMaxSecretUtf16Units) + ")");
    }
    auto svc = connect();
    if (!svc) return std::unexpected(std::move(svc.error()));
    GError* err = nullptr;
    std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
        svc->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err));
    if (!collection) {
        return std::unexpected(message_of(err, "cannot open the default collection"));
    }
    if (secret_collection_get_locked(collection.get())) {
        GList one = {collection.get(), nullptr, nullptr};
        if (secret_service_unlock_sync(svc->get(), &one, nullptr, nullptr, &err) <= 0) {
            return std::unexpected(message_of(err, "cannot unlock the default collection"));
        }
    }
    const auto attrs = attributes(service_, account_);
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const std::string label = account_ + "." + service_;
    // Always a fresh item, never a replacement in place: it is then the newest, and an item's
    // rank never changes once listed, so two writers applying the rule below at once can never
    // each delete the other's item.
    const Item item(secret_item_create_sync(collection.get(), &kSchema, attrs.get(), label.c_str(),
                                            value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &err));
    if (!item) return std::unexpected(message_of(err, "cannot store the entry"));
    // Leave one item: the older ones, ours or another program's, go. An item ranked above ours
    // is a newer record of another writer, and it stays.
    auto all = find_all(svc->get(), service_, account_);
    if (!all) return std::unexpected(std::move(all.error()));
    const auto mine = rank(item.get());
    for (const auto& other : *all) {
        if (rank(other.get()) >= mine) continue;
        if (auto d = delete_item(other.get()); !d) return std::unexpected(std::move(d.error()));
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> Entry::get_secret() const {
    auto svc = connect();
    if (!svc) return std::unexpected(std::move(svc.error()));
    auto items = find_all(svc->get(), service_, account_);
    if (!items) return std::unexpected(std::move(items.error()));
    std::ranges::sort(*items,
                      [](const Item& a, const Item& b) { return rank(a.get()) > rank(b.get()); });
    // The newest item; when it is deleted before its secret is read, the next one.
    for (const auto& item : *items) {
        if (secret_item_get_locked(item.get())) {
            return std::unexpected("credential store: the entry is locked");
        }
        GError* err = nullptr;
        if (!secret_item_load_secret_sync(item.get(), nullptr, &err)) {
            if (vanished(err)) {
                g_error_free(err);
                continue;
            }
            return std::unexpected(message_of(err, "the entry's secret could not be read"));
        }
        const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item.get()));
        if (!value) {
            return std::unexpected("credential store: the entry's secret could not be read");
        }
        gsize len = 0;
        const gchar* data = secret_value_get(value.get(), &len);
        std::string text(data, len);
        // A NUL is text all the same: the reader of the value decides what it makes of it.
        if (!utf16_length(text)) {
            return std::unexpected("credential store: the stored secret is not valid text");
        }
        return std::optional<std::string>(std::move(text));
    }
    return std::optional<std::string>{};
}

std::expected<bool, std::string> Entry::remove() const {
    auto svc = connect();
    if (!svc) return std::unexpected(std::move(svc.error()));
    auto items = find_all(svc->get(), service_, account_);
    if (!items) return std::unexpected(std::move(items.error()));
    bool any = false;
    for (const auto& item : *items) {
        auto d = delete_item(item.get());
        if (!d) return std::unexpected(std::move(d.error()));
        any = any || *d;
    }
    return any;
}

}  // namespace vn::credstore
