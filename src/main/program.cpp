#include "src/main/program.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "platform/shell/shell.hpp"
#include "src/main/dispatch.hpp"
#include "src/main/setup.hpp"
#include "src/main/start.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::app {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
// At most 15 characters: the kernel's limit for a thread name.
constexpr const char* kContextThreadName = "gen-app-context";

struct ContextJob {
    config::EmbeddedAssetTable assets;
    std::optional<std::expected<config::AppContext, std::string>> result;
};

void* context_thread_entry(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    ::pthread_setname_np(::pthread_self(), kContextThreadName);
    try {
        job->result = config::build_app_context(job->assets);
    } catch (const std::exception& e) {
        job->result = std::unexpected(std::string(e.what()));
    } catch (...) {
        job->result = std::unexpected(std::string("unexpected failure"));
    }
    return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
std::expected<config::AppContext, std::string> build_context_on_startup_thread() {
    ContextJob job{config::embedded_assets(), std::nullopt};
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    int rc = ::pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread{};
    if (rc == 0) rc = ::pthread_create(&thread, &attr, context_thread_entry, &job);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    ::pthread_join(thread, nullptr);
    if (!job.result) return std::unexpected(std::string("the start-up thread gave no result"));
    return *std::move(job.result);
}

}  // namespace

shell::Context shell_context(std::shared_ptr<const config::AppContext> ctx) {
    shell::Context out;
    out.name = ctx->package.name;
    out.version = ctx->config.version;
    out.identifier = ctx->config.identifier;
    // Local pages are judged by config's list of the shell's schemes.
    static_assert(config::kShellSchemes == shell::kShellSchemes);
    out.check_access = [ctx](std::string_view key, std::string_view window_label,
                             std::string_view webview_label, std::string_view origin) {
        return ctx->access.check_command_access(key, window_label, webview_label, origin)
            .has_value();
    };
    // The shell names assets without the leading "/" that the table's keys carry.
    out.asset = [ctx](std::string_view path) -> std::optional<std::string> {
        auto bytes = ctx->assets.get("/" + std::string(path));
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
    const auto& icon = ctx->default_window_icon;
    out.icon_rgba.assign(icon.rgba.begin(), icon.rgba.end());
    out.icon_width = static_cast<int>(icon.width);
    out.icon_height = static_cast<int>(icon.height);
    return out;
}

void stop(std::string_view message) {
    std::cerr << message << std::endl;
    std::fflush(stdout);
    std::_Exit(1);
}

int program_main(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);

    // Sign-in hook (flags): "--velunor-signin-state" / "--velunor-signout" anywhere end the
    // process here, before anything else is touched.
    if (auto code = signin_app::run_signin_flags(words)) return *code;

    if (auto err = prepare_webkit_environment()) stop(*err);

    SetupInput input{window_title(), choose_start_address(words)};

    // The context is built after the builder, so the set-up step reaches it through this slot.
    auto context_slot = std::make_shared<std::shared_ptr<const config::AppContext>>();

    shell::Builder builder;
    builder.invoke_handler(&invoke_handler);
    builder.setup([input = std::move(input),
                   context_slot](shell::App& app) -> std::expected<void, std::string> {
        return setup_app(app, (*context_slot)->config, input);
    });

    auto context = build_context_on_startup_thread();
    if (!context) {
        std::cerr << "failed to create the generated application context: " << context.error()
                  << std::endl;
        return 101;
    }
    *context_slot = std::make_shared<const config::AppContext>(*std::move(context));

    auto app = builder.build(shell_context(*context_slot));
    if (!app) stop("error while running velunor desktop shell: " + app.error());
    shell::run(*std::move(app));
}

}  // namespace vn::app
