// Reading a page call's JSON body: the shell's reader beside nlohmann::json::parse, on a 1 MiB
// installer chunk (1.33 MiB of Base64 inside {"data":"..."}), a text with escapes and non-ASCII
// letters, and a small call of mixed values.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/shell/detail/json_reader.hpp"

namespace {

std::string chunk_body() {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(1);
    std::string data;
    for (int i = 0; i < (1 << 20) / 3 * 4; ++i) data.push_back(alphabet[rng() % 64]);
    return "{\"data\":\"" + data + "\"}";
}

std::string text_body() {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "line \\\"quoted\\\" caf\xc3\xa9 \\u20ac 12345\\n";
    return "{\"text\":\"" + s + "\"}";
}

const std::string kSmall =
    R"({"event":"velunor://update-progress","handler":12,"options":{"label":"main","x":-3,)"
    R"("scale":1.25,"on":true,"tags":["a","b","c"],"none":null}})";

const std::string& body(int which) {
    static const std::string chunk = chunk_body(), text = text_body();
    return which == 0 ? chunk : which == 1 ? text : kSmall;
}

void BM_shell_reader(benchmark::State& state) {
    const std::string& b = body(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto v = vn::shell::detail::read_json(b);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_nlohmann_parse(benchmark::State& state) {
    const std::string& b = body(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto v = vn::shell::Json::parse(b, nullptr, false);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

// 0: installer chunk, 1: text with escapes, 2: small call
BENCHMARK(BM_shell_reader)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_nlohmann_parse)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
