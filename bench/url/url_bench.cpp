// URL parsing speed: every input of the shared URL test data, and the one address form that the
// access check parses for each page command (a page origin).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "platform/url/url.hpp"
#include "tests/platform/url/wpt_url_data.hpp"

namespace {

struct Case {
    std::string input;
    std::optional<vn::url::Url> base;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> out;
        const auto data = vn::test::load_wpt_json("urltestdata.json");
        if (!data) return out;
        for (const auto& c : *data) {
            if (!c.is_object()) continue;
            Case k{c.at("input").get<std::string>(), std::nullopt};
            if (!c.at("base").is_null()) {
                auto b = vn::url::parse(c.at("base").get<std::string>());
                if (!b) continue;  // the case fails on its base alone
                k.base = std::move(*b);
            }
            out.push_back(std::move(k));
        }
        return out;
    }();
    return all;
}

void BM_ParseUrlTestData(benchmark::State& state) {
    const auto& all = cases();
    if (all.empty()) {
        state.SkipWithError("urltestdata.json not found in ../shared/conformance/wpt-url/");
        return;
    }
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& c : all) {
            auto u = vn::url::parse(c.input, c.base ? &*c.base : nullptr);
            benchmark::DoNotOptimize(u);
        }
        spent += std::chrono::steady_clock::now() - start;
    }
    const double parses = static_cast<double>(state.iterations()) * static_cast<double>(all.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(parses));
    state.counters["ns_per_parse"] =
        std::chrono::duration<double, std::nano>(spent).count() / parses;
}
BENCHMARK(BM_ParseUrlTestData);

// The floor to read the figure above against, in the same run: copying each input into a string.
void BM_CopyUrlTestDataInputs(benchmark::State& state) {
    const auto& all = cases();
    if (all.empty()) {
        state.SkipWithError("urltestdata.json not found in ../shared/conformance/wpt-url/");
        return;
    }
    for (auto _ : state) {
        for (const auto& c : all) {
            std::string copy(c.input);
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_CopyUrlTestDataInputs);

void BM_ParseOriginAndCompareHost(benchmark::State& state) {
    const std::string origin = "https://tembril.app.velunor.io";
    for (auto _ : state) {
        auto u = vn::url::parse(origin);
        bool ok = u && u->host && u->host->ends_with(".velunor.io");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseOriginAndCompareHost);

}  // namespace

BENCHMARK_MAIN();
