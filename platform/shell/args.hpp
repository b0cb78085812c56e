#pragma once
// Reading a page call's arguments by key, and the texts that reject the call when one fails (they
// reach the page unchanged).
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vn::shell {

struct Invoke;

// An argument error: the whole text that rejects the page's promise.
using ArgError = std::string;

template <class T>
using ArgResult = std::expected<T, ArgError>;

class ArgReader {
  public:
    // `raw_payload` is true when the page sent raw bytes instead of JSON; `args` is then ignored.
    ArgReader(std::string_view command, const nlohmann::json& args, bool raw_payload);
    // The call's own command name and arguments; the call must outlive the reader.
    explicit ArgReader(const Invoke& call);

    // Required string.
    [[nodiscard]] ArgResult<std::string> text(std::string_view key) const;
    // String; absent or null gives nullopt.
    [[nodiscard]] ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
    // Any JSON number, integer or not; absent or null gives nullopt.
    [[nodiscard]] ArgResult<std::optional<double>> optional_number(std::string_view key) const;
    // A non-negative integer written without fraction or exponent, up to 2^64 - 1.
    [[nodiscard]] ArgResult<std::optional<std::uint64_t>> optional_count(
        std::string_view key) const;

    [[nodiscard]] std::string_view command() const { return command_; }

  private:
    // nullptr when the key is absent (or the arguments are not an object); error for bytes.
    [[nodiscard]] ArgResult<const nlohmann::json*> lookup(std::string_view key) const;
    [[nodiscard]] ArgError fail(std::string_view key, std::string_view reason) const;
    [[nodiscard]] ArgError mismatch(std::string_view key, const nlohmann::json& found,
                                    std::string_view expected) const;

    std::string command_;
    const nlohmann::json& args_;
    bool raw_;
};

// The calling window is missing: the calling web view is not a window's.
inline constexpr std::string_view kNotAWebviewWindow = "current webview is not a WebviewWindow";

}  // namespace vn::shell
