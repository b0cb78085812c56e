// Build-time tool: takes the image of one size out of an .ico file (a 32-bit device-independent
// bitmap entry) and writes a C++ source with its pixels as top-down RGBA.
//   ico_to_rgba <icon.ico> <size> <out.cpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "ico_to_rgba: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: ico_to_rgba <icon.ico> <size> <out.cpp>");
    const std::string path = argv[1];
    const unsigned size = static_cast<unsigned>(std::stoul(argv[2]));
    if (size == 0 || size > 256) return fail("size must be 1 to 256");

    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path);
    std::vector<std::uint8_t> ico((std::istreambuf_iterator<char>(in)), {});

    if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1)
        return fail(path + ": not an icon file");
    const std::uint32_t count = le16(ico, 4);
    if (ico.size() < 6 + 16 * static_cast<std::size_t>(count))
        return fail(path + ": truncated directory");

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16 * i;
        const unsigned w = ico[e] == 0 ? 256 : ico[e];
        const unsigned h = ico[e + 1] == 0 ? 256 : ico[e + 1];
        if (w != size || h != size) continue;
        const std::uint32_t bytes = le32(ico, e + 8);
        const std::uint32_t offset = le32(ico, e + 12);
        if (offset > ico.size() || bytes > ico.size() - offset)
            return fail("entry outside the file");
        if (bytes >= 8 && ico[offset] == 0x89 && ico[offset + 1] == 'P' && ico[offset + 2] == 'N' &&
            ico[offset + 3] == 'G') {
            return fail("the " + std::to_string(size) +
                        " px entry is PNG-compressed; expected a bitmap");
        }
        if (bytes < 40) return fail("bitmap entry too small");
        const std::uint32_t header = le32(ico, offset);
        const auto bw = static_cast<std::int32_t>(le32(ico, offset + 4));
        const auto bh = static_cast<std::int32_t>(le32(ico, offset + 8));
        const std::uint32_t bpp = le16(ico, offset + 14);
        const std::uint32_t compression = le32(ico, offset + 16);
        if (header < 40 || header > bytes) return fail("bad bitmap header");
        // The height counts the colour rows and the transparency mask below them.
        if (bw != static_cast<std::int32_t>(size) ||
            (bh != static_cast<std::int32_t>(2 * size) && bh != static_cast<std::int32_t>(size))) {
            return fail("bitmap size does not match the directory");
        }
        if (bpp != 32 || compression != 0) return fail("only uncompressed 32-bit bitmaps are read");
        const std::size_t row = 4 * static_cast<std::size_t>(size);
        if (bytes - header < row * size) return fail("bitmap pixels truncated");

        const std::size_t px = offset + header;
        std::ostringstream out;
        out << "// Generated from " << path << " at build time; do not edit.\n"
            << "#include \"config/icon.hpp\"\n\n"
            << "namespace vn::config {\nnamespace {\nconstexpr std::uint8_t kPixels[" << row * size
            << "] = {";
        for (unsigned y = 0; y < size; ++y) {
            const std::size_t src = px + row * (size - 1 - y);  // bitmap rows are bottom-up
            for (unsigned x = 0; x < size; ++x) {
                const std::size_t p = src + 4 * x;
                const unsigned rgba[4] = {ico[p + 2], ico[p + 1], ico[p], ico[p + 3]};
                out << (x % 4 == 0 ? "\n   " : "");
                for (unsigned c : rgba) out << ' ' << c << ',';
            }
        }
        out << "\n};\n}  // namespace\n\nWindowIcon default_window_icon() { return {kPixels, "
            << size << ", " << size << "}; }\n\n}  // namespace vn::config\n";

        std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
        o << out.str();
        if (!o.flush()) return fail(std::string("cannot write ") + argv[3]);
        return 0;
    }
    return fail(path + ": no " + std::to_string(size) + " x " + std::to_string(size) + " image");
}
