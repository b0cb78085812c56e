// Helper process of the two-writer test: stores the entry once for every byte read from GO_FD,
// either through this layer ("ours") or as another program that applies the same rule under a
// schema name of its own ("foreign": a fresh item, then only the items that the read rule ranks
// below it deleted, an item gone meanwhile counting as absent). After each store it prints
// "<round> ok" or "<round> fail <message>"; the secret of round n is "TAG-n".
//   credstore_writer ours|foreign TAG SERVICE GO_FD
#include <libsecret/secret.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/credstore/credstore.hpp"
#include "tests/support/secret_schema.hpp"

namespace {

bool vanished(const GError* e) {
    return e != nullptr && (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                            g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                            g_error_matches(e, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT));
}

auto rank(SecretItem* i) {
    const std::string_view p = g_dbus_proxy_get_object_path(G_DBUS_PROXY(i));
    return std::tuple(secret_item_get_modified(i), secret_item_get_created(i), p.size(), p);
}

std::string store_foreign(const std::string& service, const std::string& secret) {
    const SecretSchema schema = vn::test::entry_schema("org.example.App");
    GError* err = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (svc == nullptr) return err->message;
    SecretCollection* coll = secret_collection_for_alias_sync(
        svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
    if (coll == nullptr) return err->message;
    GHashTable* attrs =
        secret_attributes_build(&schema, "service", service.c_str(), "account", "shared", nullptr);
    SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
    SecretItem* mine = secret_item_create_sync(coll, &schema, attrs, "foreign", value,
                                               SECRET_ITEM_CREATE_NONE, nullptr, &err);
    secret_value_unref(value);
    if (mine == nullptr) return err->message;
    // The plain search fails as a whole when a listed item goes meanwhile: search again.
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>("shared"));
    GList* found = nullptr;
    for (int attempt = 0; attempt < 20; ++attempt) {
        g_clear_error(&err);
        found = secret_service_search_sync(svc, nullptr, query, SECRET_SEARCH_ALL, nullptr, &err);
        if (err == nullptr || !vanished(err)) break;
    }
    if (err != nullptr) return err->message;
    std::string why;
    for (GList* l = found; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (!(rank(item) < rank(mine))) continue;
        if (!secret_item_delete_sync(item, nullptr, &err) && !vanished(err)) {
            why = err->message;
            break;
        }
        g_clear_error(&err);
    }
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(query);
    g_hash_table_unref(attrs);
    g_object_unref(mine);
    g_object_unref(coll);
    g_object_unref(svc);
    return why;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: credstore_writer ours|foreign TAG SERVICE GO_FD\n");
        return 2;
    }
    const std::string mode = argv[1], tag = argv[2], service = argv[3];
    const int go = std::atoi(argv[4]);
    auto entry = vn::credstore::Entry::open(service, "shared");
    if (!entry) return 2;
    for (long round = 0;; ++round) {
        char byte = 0;
        const ssize_t n = ::read(go, &byte, 1);
        if (n < 0 && errno == EINTR) {
            --round;
            continue;
        }
        if (n <= 0) return 0;
        const std::string secret = tag + "-" + std::to_string(round);
        std::string why;
        if (mode == "ours") {
            if (auto r = entry->set_secret(secret); !r) why = r.error();
        } else {
            why = store_foreign(service, secret);
        }
        if (why.empty()) {
            std::printf("%ld ok\n", round);
        } else {
            std::printf("%ld fail %s\n", round, why.c_str());
        }
        std::fflush(stdout);
    }
}
