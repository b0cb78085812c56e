// Test helper: reads and writes the shared record in the credential store of the current session.
//   signin_tool store USER REFRESH   a valid record
//   signin_tool store-text TEXT      any text
//   signin_tool get                  the stored text, or "none"; exit 1 on a store failure
//   signin_tool delete
#include <cstdio>
#include <string>

#include "shared-signin/src/context.hpp"
#include "shared-signin/src/store/record_store.hpp"
#include "shared-signin/src/store/shared_record.hpp"

int main(int argc, char** argv) {
    namespace signin = vn::signin;
    auto [service, account] = signin::credential_entry_names();
    const std::string op = argc > 1 ? argv[1] : "";
    if (op == "store" && argc == 4) {
        auto r = signin::shared_record_new(argv[2], argv[3]);
        if (!r) return 2;
        const auto text = signin::shared_record_to_json(*r);
        return signin::store_shared_record(service, account, text) ? 0 : 1;
    }
    if (op == "store-text" && argc == 3) {
        return signin::store_shared_record(service, account, argv[2]) ? 0 : 1;
    }
    if (op == "get" && argc == 2) {
        auto entry = signin::open_credential_entry(service, account);
        if (!entry) return 1;
        auto text = entry->get_secret();
        if (!text) return 1;
        std::printf("%s\n", text->value_or("none").c_str());
        return 0;
    }
    if (op == "delete" && argc == 2) {
        return signin::delete_shared_record(service, account) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: signin_tool store USER REFRESH | store-text TEXT | get | delete\n");
    return 2;
}
