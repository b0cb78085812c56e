#pragma once
// The front end compiled into the program: its files stored Brotli-compressed, decompressed
// when read.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn::config {

struct EmbeddedAssetTable {
    // Key: the file's path in the front-end folder with a leading "/". Value: its compressed
    // bytes, constant data of the program image.
    std::map<std::string_view, std::span<const std::uint8_t>, std::less<>> assets;
    std::vector<std::string_view> global_hashes;
    std::map<std::string_view, std::vector<std::string_view>, std::less<>> page_hashes;
};

// The table generated from dist-stub/ at build time.
[[nodiscard]] EmbeddedAssetTable embedded_assets();

// The shell's view of the table. Nothing in it changes, so every operation is safe from any
// thread.
class AssetProvider {
  public:
    AssetProvider() = default;
    explicit AssetProvider(EmbeddedAssetTable table) : table_(std::move(table)) {}

    void setup() const {}

    // The asset's bytes, decompressed into a new buffer on every call; nullopt when the key is
    // not in the table (keys are exact: "/index.html", not "index.html").
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Every entry with its stored, still compressed bytes, in key order.
    [[nodiscard]] std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate()
        const;

    // The global hashes followed by the page's own.
    [[nodiscard]] std::vector<std::string_view> page_hashes(std::string_view key) const;

    [[nodiscard]] const EmbeddedAssetTable& table() const { return table_; }

  private:
    EmbeddedAssetTable table_;
};

// Whole-buffer Brotli decompression; nullopt when the data is not a complete Brotli stream.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed);

}  // namespace vn::config
