// The stored-record reader: any input gives a record or none, never a crash; a record it
// gives satisfies the rules and survives writing and reading back.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "shared-signin/src/store/shared_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto r = vn::signin::parse_shared_record(text);
    if (!r) return 0;
    // Accepted means well-formed JSON.
    if (!nlohmann::json::accept(text)) std::abort();
    const auto again =
        vn::signin::shared_record_new_at(r->user_id, r->refresh_token, r->updated_at);
    if (r->v != 1 || !again || *again != *r) std::abort();
    if (vn::signin::parse_shared_record(vn::signin::shared_record_to_json(*r)) != r) std::abort();
    return 0;
}
