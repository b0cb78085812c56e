// The access check runs for every page command; the context is built once at start-up.
#include <benchmark/benchmark.h>

#include "config/app_context.hpp"

namespace {

using vn::config::AppContext;

const AppContext& context() {
    static const AppContext ctx =
        std::move(*vn::config::build_app_context(vn::config::embedded_assets()));
    return ctx;
}

void BM_CheckAdmittedRemote(benchmark::State& state) {
    const auto& access = context().access;
    for (auto _ : state) {
        auto r = access.check_command_access("velunor_window_ctl", "main", "main",
                                             "https://app.velunor.io");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CheckAdmittedRemote);

void BM_CheckAdmittedLocal(benchmark::State& state) {
    const auto& access = context().access;
    for (auto _ : state) {
        auto r = access.check_command_access("plugin:window|title", "private-3", "private-3",
                                             "app://localhost");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CheckAdmittedLocal);

// Granted key, but a window that no glob admits: every grant is tried.
void BM_CheckRefusedWindow(benchmark::State& state) {
    const auto& access = context().access;
    for (auto _ : state) {
        auto r = access.check_command_access("velunor_window_ctl", "velunor-game", "velunor-game",
                                             "https://app.velunor.io");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CheckRefusedWindow);

// Granted key from a foreign origin.
void BM_CheckRefusedOrigin(benchmark::State& state) {
    const auto& access = context().access;
    for (auto _ : state) {
        auto r = access.check_command_access("velunor_window_ctl", "main", "main",
                                             "https://evil.example");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CheckRefusedOrigin);

void BM_CheckRefusedUnknownKey(benchmark::State& state) {
    const auto& access = context().access;
    for (auto _ : state) {
        auto r = access.check_command_access("plugin:window|close", "main", "main",
                                             "https://app.velunor.io");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CheckRefusedUnknownKey);

// The origin parse alone, for comparison with the checks above.
void BM_ParseOrigin(benchmark::State& state) {
    for (auto _ : state) {
        auto u = vn::url::parse("https://app.velunor.io");
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(BM_ParseOrigin);

void BM_BuildAppContext(benchmark::State& state) {
    const auto assets = vn::config::embedded_assets();
    for (auto _ : state) {
        auto ctx = vn::config::build_app_context(assets);
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMicrosecond);

void BM_GetIndexPage(benchmark::State& state) {
    const auto& assets = context().assets;
    for (auto _ : state) {
        auto page = assets.get("/index.html");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_GetIndexPage);

}  // namespace
