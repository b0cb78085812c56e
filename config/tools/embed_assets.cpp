// Build-time tool: compresses the front-end files with Brotli and writes a C++ source holding
// the bytes and the asset table.
//   embed_assets <out.cpp> <root folder> <file relative to root>...
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
    return 1;
}

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: embed_assets <out.cpp> <root> <file>...");
    const std::string root = argv[2];

    std::ostringstream data, table;
    for (int i = 3; i < argc; ++i) {
        const std::string rel = argv[i];
        if (rel.empty() || rel.front() == '/' || rel.find("..") != std::string::npos) {
            return fail("not a path inside the root: " + rel);
        }
        std::ifstream in(root + "/" + rel, std::ios::binary);
        if (!in) return fail("cannot open " + root + "/" + rel);
        std::vector<std::uint8_t> raw((std::istreambuf_iterator<char>(in)), {});

        std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
        std::size_t packed_size = packed.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                   raw.size(), raw.data(), &packed_size, packed.data())) {
            return fail("compression failed for " + rel);
        }
        packed.resize(packed_size);

        const int n = i - 3;
        data << "// /" << rel << ": " << raw.size() << " bytes, " << packed.size()
             << " compressed\nconstexpr std::uint8_t kAsset" << n << "[" << packed.size()
             << "] = {";
        for (std::size_t k = 0; k < packed.size(); ++k) {
            data << (k % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(packed[k]) << ',';
        }
        data << "\n};\n";
        table << "    t.assets.emplace(\"/" << escaped(rel)
              << "\", std::span<const std::uint8_t>(kAsset" << n << "));\n";
    }

    std::ofstream o(argv[1], std::ios::binary | std::ios::trunc);
    o << "// Generated from the front-end folder at build time; do not edit.\n"
      << "#include \"config/assets.hpp\"\n\n"
      << "namespace vn::config {\nnamespace {\n"
      << data.str() << "}  // namespace\n\n"
      << "EmbeddedAssetTable embedded_assets() {\n"
      << "    EmbeddedAssetTable t;\n"
      << table.str()
      // The pages carry no content-security policy, so there are no hashes to record.
      << "    return t;\n}\n\n}  // namespace vn::config\n";
    if (!o.flush()) return fail(std::string("cannot write ") + argv[1]);
    return 0;
}
