#include "config/assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace vn::config {

std::optional<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    std::vector<std::uint8_t> out;
    std::size_t avail_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::uint8_t buffer[4096];
    while (true) {
        std::size_t avail_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                              &avail_out, &next_out, nullptr);
        out.insert(out.end(), buffer, next_out);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // Trailing bytes after the stream mean the stored data is not what was embedded.
            if (avail_in != 0) return std::nullopt;
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // An error, or input that ends before the stream does.
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> AssetProvider::get(std::string_view key) const {
    auto it = table_.assets.find(key);
    if (it == table_.assets.end()) return std::nullopt;
    return brotli_decompress(it->second);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetProvider::iterate()
    const {
    return {table_.assets.begin(), table_.assets.end()};
}

std::vector<std::string_view> AssetProvider::page_hashes(std::string_view key) const {
    std::vector<std::string_view> out = table_.global_hashes;
    if (auto it = table_.page_hashes.find(key); it != table_.page_hashes.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

}  // namespace vn::config
