#include "platform/credstore/credstore.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <tuple>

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
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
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

std::unique_ptr<GHashTable, HashUnref> attributes(const std::string& service,
                                                  const std::string& account) {
    return std::unique_ptr<GHashTable, HashUnref>(secret_attributes_build(
        &kSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Items = std::unique_ptr<GList, ItemListFree>;

std::expected<Service, std::string> connect() {
    GError* err = nullptr;
    Service svc(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err));
    if (!svc) return std::unexpected(message_of(err, "cannot reach the service"));
    return svc;
}

// Every item holding these two attribute values, locked ones included, whatever its schema.
// No SECRET_SEARCH_UNLOCK: a search must never wait on an unlock prompt.
std::expected<Items, std::string> find_all(SecretService* svc, const std::string& service,
                                           const std::string& account, bool load_secrets) {
    const auto attrs = attributes(service, account);
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    GError* err = nullptr;
    Items items(secret_service_search_sync(svc, nullptr, attrs.get(), flags, nullptr, &err));
    if (err != nullptr) return std::unexpected(message_of(err, "cannot search"));
    return items;
}

std::string_view path_of(SecretItem* item) {
    const char* p = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    return p ? p : "";
}

// The most recently modified item; ties go to the later created one, then to the later object
// path (a longer number is a later one), so every reader makes the same choice.
SecretItem* newest(GList* items) {
    SecretItem* best = nullptr;
    const auto key = [](SecretItem* i) {
        const std::string_view p = path_of(i);
        return std::tuple(secret_item_get_modified(i), secret_item_get_created(i), p.size(), p);
    };
    for (GList* l = items; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (best == nullptr || key(item) > key(best)) best = item;
    }
    return best;
}

// Deletes every item in the list but `keep` (by object path). Stops at the first failure.
std::expected<bool, std::string> delete_all(GList* items, std::string_view keep = {}) {
    bool any = false;
    for (GList* l = items; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (!keep.empty() && path_of(item) == keep) continue;
        GError* err = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &err)) {
            // Already gone (another program deleted it meanwhile) is what we wanted.
            if (err != nullptr &&
                (g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                 g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))) {
                g_error_free(err);
                continue;
            }
            return std::unexpected(message_of(err, "cannot delete an item of the entry"));
        }
        any = true;
    }
    return any;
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
    // The service replaces in place an item whose attributes include these; any other item of
    // the entry (another schema name, more attributes) is deleted below.
    std::unique_ptr<SecretItem, ObjectUnref> item(
        secret_item_create_sync(collection.get(), &kSchema, attrs.get(), label.c_str(), value.get(),
                                SECRET_ITEM_CREATE_REPLACE, nullptr, &err));
    if (!item) return std::unexpected(message_of(err, "cannot store the entry"));
    // Leave exactly one item: another program's item for the same entry would otherwise be read
    // back with its older record.
    auto all = find_all(svc->get(), service_, account_, false);
    if (!all) return std::unexpected(std::move(all.error()));
    const std::string keep(path_of(item.get()));
    if (auto d = delete_all(all->get(), keep); !d) return std::unexpected(std::move(d.error()));
    return {};
}

std::expected<std::optional<std::string>, std::string> Entry::get_secret() const {
    auto svc = connect();
    if (!svc) return std::unexpected(std::move(svc.error()));
    auto items = find_all(svc->get(), service_, account_, true);
    if (!items) return std::unexpected(std::move(items.error()));
    SecretItem* item = newest(items->get());
    if (item == nullptr) return std::optional<std::string>{};
    if (secret_item_get_locked(item)) {
        return std::unexpected("credential store: the entry is locked");
    }
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) return std::unexpected("credential store: the entry's secret could not be read");
    gsize len = 0;
    const gchar* data = secret_value_get(value.get(), &len);
    std::string text(data, len);
    // A NUL is text all the same: the reader of the value decides what it makes of it.
    if (!utf16_length(text)) {
        return std::unexpected("credential store: the stored secret is not valid text");
    }
    return std::optional<std::string>(std::move(text));
}

std::expected<bool, std::string> Entry::remove() const {
    auto svc = connect();
    if (!svc) return std::unexpected(std::move(svc.error()));
    auto items = find_all(svc->get(), service_, account_, false);
    if (!items) return std::unexpected(std::move(items.error()));
    return delete_all(items->get());
}

}  // namespace vn::credstore
