/*
 * Reads named arguments of a command call as typed values and words each refusal in one common
 * form. The typed readers all go through lookup, which keeps three outcomes apart: an error, a key
 * that is absent, and a value that was found. Each reader then decides what absence and JSON null
 * mean for it, and builds its message with fail or mismatch.
 */
#include "platform/shell/args.hpp"

#include <string>

#include "platform/shell/shell.hpp"

namespace vn::shell {

namespace {

// What the JSON reader found, in the words of its mismatch descriptions.
std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::string:
            // dump adds the quotes and escapes, so the text abc reads: string "abc".
            return "string " + v.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "unexpected value";
    }
}

}  // namespace

ArgReader::ArgReader(std::string_view command, const nlohmann::json& args, bool raw_payload)
    : command_(command), args_(args), raw_(raw_payload) {}

ArgReader::ArgReader(const Invoke& call)
    : ArgReader(call.command, call.args, call.raw.has_value()) {}

// For key "id" of command "open" the message starts: invalid args `id` for command `open`.
ArgError ArgReader::fail(std::string_view key, std::string_view reason) const {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command_).append("`: ").append(reason);
    return out;
}

ArgError ArgReader::mismatch(std::string_view key, const nlohmann::json& found,
                             std::string_view expected) const {
    return fail(key, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

// A null pointer means the key is absent, which is not yet an error. A found value is pointed to
// inside args_, so the pointer must not outlive it.
ArgResult<const nlohmann::json*> ArgReader::lookup(std::string_view key) const {
    if (raw_) {
        return std::unexpected(fail(key, "command " + command_ + " expected a value for key " +
                                             std::string(key) +
                                             " but the IPC call used a bytes payload"));
    }
    // Arguments that are not an object count as having no keys: optional readers then give
    // nullopt, and text reports a missing key.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    if (it == args_.end()) return nullptr;
    return &*it;
}

ArgResult<std::string> ArgReader::text(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr) {
        return std::unexpected(
            fail(key, "command " + command_ + " missing required key " + std::string(key)));
    }
    // JSON null is a found value here, so it is refused as a wrong type and not as a missing key.
    if (!(*v)->is_string()) return std::unexpected(mismatch(key, **v, "a string"));
    return (*v)->get<std::string>();
}

ArgResult<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::unexpected(v.error());
    // Absent and null mean the same to the optional readers; a value of the wrong type is still an
    // error.
    if (*v == nullptr || (*v)->is_null()) return std::nullopt;
    if (!(*v)->is_string()) return std::unexpected(mismatch(key, **v, "a string"));
    return (*v)->get<std::string>();
}

ArgResult<std::optional<double>> ArgReader::optional_number(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::nullopt;
    // Integers pass too, so 3 gives 3.0; beyond 2^53 the conversion may round. The string "3" is
    // refused.
    if (!(*v)->is_number()) return std::unexpected(mismatch(key, **v, "f64"));
    return (*v)->get<double>();
}

ArgResult<std::optional<std::uint64_t>> ArgReader::optional_count(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::nullopt;
    // The JSON parser keeps the written form's kind: only a plain unsigned integer text
    // ("10", not "10.0", "1e1" or "-0") is held as number_unsigned.
    if ((*v)->is_number_unsigned()) return (*v)->get<std::uint64_t>();
    // Signed integers also answer true to this test, so -5 is called an invalid value, while 10.0
    // falls through and is called an invalid type.
    if ((*v)->is_number_integer()) {
        return std::unexpected(fail(key, "invalid value: " + describe(**v) + ", expected u64"));
    }
    return std::unexpected(mismatch(key, **v, "u64"));
}

}  // namespace vn::shell
