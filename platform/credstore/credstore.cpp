#include "platform/credstore/credstore.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "platform/text/unicode.hpp"

namespace vn::credstore {
namespace {

// Items match on service and account alone, so entries written by other programs under the
// same two attributes are the same entry.
const SecretSchema kSchema = {"vn.credstore.Entry",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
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
    const auto attrs = attributes(service_, account_);
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const std::string label = account_ + "." + service_;
    GError* err = nullptr;
    if (!secret_password_storev_binary_sync(&kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), value.get(), nullptr, &err)) {
        return std::unexpected(message_of(err, "cannot store the entry"));
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> Entry::get_secret() const {
    GError* err = nullptr;
    std::unique_ptr<SecretService, ObjectUnref> svc(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err));
    if (!svc) return std::unexpected(message_of(err, "cannot reach the service"));
    const auto attrs = attributes(service_, account_);
    // No SECRET_SEARCH_UNLOCK: a read must never wait on an unlock prompt.
    std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
        svc.get(), &kSchema, attrs.get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &err));
    if (err != nullptr) return std::unexpected(message_of(err, "cannot search"));
    if (!items) return std::optional<std::string>{};
    auto* item = static_cast<SecretItem*>(items->data);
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
    const auto attrs = attributes(service_, account_);
    GError* err = nullptr;
    const gboolean removed = secret_password_clearv_sync(&kSchema, attrs.get(), nullptr, &err);
    if (err != nullptr) return std::unexpected(message_of(err, "cannot delete the entry"));
    return removed != FALSE;
}

}  // namespace vn::credstore
