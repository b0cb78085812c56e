// Base64 decoding of a 64 MiB text: the update chunk decoder beside coreutils' "base64 -d" on the
// same text, in the same run. Figures are bytes of Base64 text per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "src/main/update/base64.hpp"

namespace {
namespace fs = std::filesystem;

constexpr std::size_t kTextBytes = 64u << 20;

std::string encode(const std::string& bytes, std::size_t wrap) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + bytes.size() / 40 + 4);
    std::size_t col = 0;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += abc[(v >> s) & 63];
        if (wrap && (col += 4) == wrap) out += '\n', col = 0;
    }
    return out;
}

struct Text {
    std::string text;
    fs::path file;
};

// One text per layout: as a page sends it (one line) and wrapped at 76 columns.
const Text& text(std::size_t wrap) {
    static std::map<std::size_t, Text> texts;
    auto& t = texts[wrap];
    if (t.text.empty()) {
        std::mt19937_64 rng(42);
        std::string bytes(kTextBytes / 4 * 3, '\0');
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t r = rng();
            std::memcpy(bytes.data() + i, &r, 8);
        }
        t.text = encode(bytes, wrap);
        std::string tmpl = (fs::temp_directory_path() / "vn-base64-bench-XXXXXX").string();
        int fd = ::mkstemp(tmpl.data());
        ::close(fd);
        t.file = tmpl;
        std::ofstream(t.file, std::ios::binary)
            .write(t.text.data(), static_cast<std::streamsize>(t.text.size()));
        std::atexit([] {
            for (auto& [w, x] : texts) fs::remove(x.file);
        });
    }
    return t;
}

void BM_update_decoder(benchmark::State& state) {
    const auto& t = text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto out = vn::update::decode_base64(t.text);
        if (!out) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.text.size()));
}

void BM_coreutils_base64_d(benchmark::State& state) {
    const auto& t = text(static_cast<std::size_t>(state.range(0)));
    std::string cmd = "base64 -d '" + t.file.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("base64 -d failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.text.size()));
}

}  // namespace

// Interleaved so that both see the same machine state; arg = wrap column (0 = one line).
BENCHMARK(BM_update_decoder)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_coreutils_base64_d)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_update_decoder)->Arg(76)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_coreutils_base64_d)->Arg(76)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
