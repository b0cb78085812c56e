/*
 * Checks, writes and strictly reads the shared sign-in record. New and parsed records pass the
 * same id and token rules, so the text of a checked record is read back equal. Reading runs the
 * JSON parser over a SAX reader that tracks the depth, the form of the outermost value and the
 * slot the next value belongs to; a callback that returns false stops the parse. The rules for the
 * collected fields are applied only after the whole text was accepted. The reader holds the state
 * of one text, so each parse makes its own.
 */
#include "shared-signin/src/store/shared_record.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "shared-signin/src/store/clock.hpp"

namespace vn::signin {
namespace {

bool is_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool user_id_ok(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const unsigned char c : id) {
        if (!is_alnum(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool token_ok(std::string_view token) {
    // The lower bound also refuses an empty token, for which token_has_bad_char returns false.
    return token.size() >= 16 && token.size() <= 4096 && !token_has_bad_char(token);
}

// What the reader collects; a field is set once at most.
struct Fields {
    std::optional<std::uint8_t> v;
    std::optional<std::string> user_id;
    std::optional<std::string> refresh_token;
    std::optional<std::int64_t> updated_at;
};

// Where the next value at depth 1 goes: none means that no value is expected or a key was
// repeated, skip that an unknown key's value is passed over.
enum class Slot { none, v, user_id, refresh_token, updated_at, skip };

// A SAX reader that refuses at the first breach, so that integers are told from fractions,
// duplicate keys are seen and nothing is built for values that are skipped.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    Fields fields;

    bool null() override { return scalar(Kind::null, 0, 0, {}); }
    bool boolean(bool) override { return scalar(Kind::other, 0, 0, {}); }
    // The parser reports negative integers here and the others as unsigned; a fraction, an
    // exponent or an integer too large for 64 bits comes as a float, which no known field takes.
    bool number_integer(number_integer_t v) override { return scalar(Kind::int_neg, v, 0, {}); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Kind::uint, 0, v, {}); }
    bool number_float(number_float_t, const string_t&) override {
        return scalar(Kind::other, 0, 0, {});
    }
    bool string(string_t& s) override { return scalar(Kind::string, 0, 0, s); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            form_ = Form::object;
        } else if (depth_ == 1 && form_ == Form::array) {
            return false;  // array elements are scalars
        } else if (depth_ == 1 && slot_ != Slot::skip) {
            return false;  // a known key holding an object
        }
        // In {"x":{"v":2},"v":1} the inner object raises the depth to 2, where keys and scalars
        // are ignored, so only the outer v is stored.
        ++depth_;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            form_ = Form::array;
        } else if (depth_ == 1 && form_ == Form::array) {
            return false;
        } else if (depth_ == 1 && slot_ != Slot::skip) {
            return false;
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        // The time may be left out: three elements are enough and leave updated_at unset, which
        // parse_shared_record turns into 0.
        if (depth_ == 1 && form_ == Form::array && (index_ < 3 || index_ > 4)) return false;
        return close();
    }
    bool key(string_t& k) override {
        if (depth_ != 1) return true;  // keys inside a skipped value
        if (k == "v") {
            // A filled field marks its key as seen, since a known key's value is either stored or
            // ends the parse.
            slot_ = fields.v ? Slot::none : Slot::v;
        } else if (k == "user_id") {
            slot_ = fields.user_id ? Slot::none : Slot::user_id;
        } else if (k == "refresh_token") {
            slot_ = fields.refresh_token ? Slot::none : Slot::refresh_token;
        } else if (k == "updated_at") {
            slot_ = seen_updated_at_ ? Slot::none : Slot::updated_at;
            seen_updated_at_ = true;
        } else {
            slot_ = Slot::skip;
        }
        // A second occurrence of a known key is a breach.
        return slot_ != Slot::none;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Form { unknown, object, array };
    enum class Kind { null, int_neg, uint, string, other };

    bool close() {
        --depth_;
        // Back in the record object after a skipped object or array, the next value needs a new
        // key.
        if (depth_ == 1 && form_ == Form::object) slot_ = Slot::none;
        return true;
    }

    // Takes the scalars of the callbacks above; neg, pos and s count only for the kind that
    // carries them.
    bool scalar(Kind kind, std::int64_t neg, std::uint64_t pos, const std::string& s) {
        if (depth_ == 0) return false;  // a bare scalar is no record
        if (depth_ > 1) return true;    // inside a skipped value
        Slot slot = slot_;
        if (form_ == Form::array) {
            static constexpr std::array<Slot, 4> kOrder = {Slot::v, Slot::user_id,
                                                           Slot::refresh_token, Slot::updated_at};
            if (index_ >= kOrder.size()) return false;
            slot = kOrder[index_++];
        } else {
            // The key is used up by this one value; the next key sets the slot again.
            slot_ = Slot::none;
        }
        switch (slot) {
            case Slot::skip:
                return true;
            case Slot::v:
                // "-0" arrives as a signed integer: a sign is not allowed here.
                if (kind != Kind::uint || pos > 255) return false;
                // The range check must come before this cast: 257 cut to eight bits would become 1
                // and pass the version test in parse_shared_record.
                fields.v = static_cast<std::uint8_t>(pos);
                return true;
            case Slot::user_id:
                if (kind != Kind::string) return false;
                fields.user_id = s;
                return true;
            case Slot::refresh_token:
                if (kind != Kind::string) return false;
                fields.refresh_token = s;
                return true;
            case Slot::updated_at:
                if (kind == Kind::uint) {
                    // 9223372036854775808 still arrives as unsigned but would turn negative in the
                    // cast.
                    if (pos >
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                        return false;
                    }
                    fields.updated_at = static_cast<std::int64_t>(pos);
                    return true;
                }
                // "-0" is an integer without fraction or exponent, so it is 0.
                if (kind == Kind::int_neg) {
                    fields.updated_at = neg;
                    return true;
                }
                return false;
            case Slot::none:
                return false;
        }
        return false;
    }

    std::size_t depth_ = 0;
    Form form_ = Form::unknown;
    Slot slot_ = Slot::none;
    std::size_t index_ = 0;
    bool seen_updated_at_ = false;
};

}  // namespace

bool token_has_bad_char(std::string_view token) {
    for (const unsigned char c : token) {
        switch (c) {
            case '+':
            case '-':
            case '.':
            case '/':
            case '=':
            case '_':
            case '~':
                continue;
            default:
                if (!is_alnum(c)) return true;
        }
    }
    return false;
}

std::optional<SharedRecord> shared_record_new_at(std::string_view user_id,
                                                 std::string_view refresh_token,
                                                 std::int64_t updated_at) {
    if (!user_id_ok(user_id) || !token_ok(refresh_token)) return std::nullopt;
    return SharedRecord{1, std::string(user_id), std::string(refresh_token), updated_at};
}

std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                              std::string_view refresh_token) {
    return shared_record_new_at(user_id, refresh_token, now_ms());
}

std::string shared_record_to_json(const SharedRecord& r) {
    // Built by hand: the key order is part of the format.
    const auto quoted = [](std::string_view s) { return nlohmann::json(s).dump(); };
    std::string out = "{\"v\":";
    // v is a byte: to_string writes it as a number, where appending it directly would add a
    // character.
    out += std::to_string(r.v);
    out += ",\"user_id\":";
    out += quoted(r.user_id);
    out += ",\"refresh_token\":";
    out += quoted(r.refresh_token);
    out += ",\"updated_at\":";
    out += std::to_string(r.updated_at);
    out += '}';
    return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
    // The JSON reader would skip a byte-order mark, and it takes a NUL byte for the end of the
    // input, which would let anything follow the value; the record text has neither.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    RecordReader reader;
    bool ok = false;
    try {
        // The two flags at the end refuse anything but white space after the value, and refuse
        // comments.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                       nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    const Fields& f = reader.fields;
    if (!f.v || !f.user_id || !f.refresh_token) return std::nullopt;
    // The version is tested here because the reader itself takes any from 0 to 255.
    if (*f.v != 1 || !user_id_ok(*f.user_id) || !token_ok(*f.refresh_token)) return std::nullopt;
    return SharedRecord{*f.v, *f.user_id, *f.refresh_token, f.updated_at.value_or(0)};
}

}  // namespace vn::signin
