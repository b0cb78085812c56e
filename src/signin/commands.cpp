#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "config/settings.hpp"
#include "src/signin/lib.hpp"
#include "src/signin/log.hpp"
#include "src/main/args.hpp"
#include "src/main/own_page.hpp"
#include "platform/shell/shell.hpp"
#include "platform/url/url.hpp"
#include "src/signin/signin_app.hpp"
#include "src/signin/watch.hpp"
#include "src/signin/workers.hpp"

namespace vn::signin_app {

namespace {

using vn::shell::Invoke;
using Json = nlohmann::json;

// Answers a call exactly once; a call dropped unanswered (its job never ran) is told "worker".
class Answer {
  public:
    explicit Answer(vn::shell::Resolver resolver) : resolver_(std::move(resolver)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        if (!done_) resolver_.reject(Json("worker"));
    }
    void resolve(Json value) {
        done_ = true;
        resolver_.resolve(std::move(value));
    }
    void reject(std::string_view text) {
        done_ = true;
        resolver_.reject(Json(std::string(text)));
    }
    void give(const WorkerResult& r) {
        if (r) {
            resolve(Json(*r));
        } else {
            reject(r.error());
        }
    }

  private:
    vn::shell::Resolver resolver_;
    bool done_ = false;
};

using AnswerPtr = std::shared_ptr<Answer>;

// Runs `work` on the blocking pool, then `then` with its result as a task; the task's thread
// does not wait for the work. A work that throws gives "worker".
void run_worker(std::function<WorkerResult()> work, std::function<void(WorkerResult)> then) {
    auto job = [work = std::move(work), then = std::move(then)]() mutable {
        WorkerResult result = std::unexpected(std::string("worker"));
        try {
            result = work();
        } catch (...) {
        }
        vn::shell::spawn([then = std::move(then), result = std::move(result)]() { then(result); });
    };
    (void)vn::shell::spawn_blocking(std::move(job));
}

// Every body runs inside one catch-all, so an unexpected throw answers instead of ending the
// program; its text is not passed on, as it could quote what the call carried.
template <class F>
void guarded(const AnswerPtr& answer, F&& body) {
    try {
        body();
    } catch (...) {
        answer->reject("worker");
    }
}

// `run_forget_task`: false at once when shared sign-in is off, else the forget worker's result.
void run_forget_task(std::function<void(WorkerResult)> then) {
    if (!lib::shared_signin_enabled()) {
        then(false);
        return;
    }
    std::filesystem::path dir = lib::signin_dir();
    run_worker([dir = std::move(dir)]() { return signin_forget_task(dir); }, std::move(then));
}

// mint and share: calling window, then the one text argument, then the own-page test.
void spawn_record_command(Invoke call, std::string key, bool mint) {
    auto shared = std::make_shared<Invoke>(std::move(call));
    auto answer = std::make_shared<Answer>(std::move(shared->resolver));
    vn::shell::spawn([shared, answer, key = std::move(key), mint]() {
        guarded(answer, [&] {
            Invoke& c = *shared;
            if (!c.window) return answer->reject(vn::app::kNotAWebviewWindow);
            vn::app::ArgReader reader(c.command, c.args, c.raw.has_value());
            auto secret = reader.text(key);
            if (!secret) return answer->reject(secret.error());
            if (!vn::app::is_own_main_page(*c.window)) return answer->reject("no");
            if (!lib::shared_signin_enabled()) return answer->resolve(Json(false));
            std::filesystem::path dir = lib::signin_dir();
            run_worker(
                [dir = std::move(dir), secret = *std::move(secret), mint]() {
                    return mint ? signin_mint_task(dir, secret) : signin_adopt_task(dir, secret);
                },
                [answer](WorkerResult r) { answer->give(r); });
        });
    });
}

}  // namespace

void velunor_signin_state(Invoke& call) {
    Answer answer(std::move(call.resolver));
    try {
        if (!call.window) return answer.reject(vn::app::kNotAWebviewWindow);
        if (!vn::app::is_own_main_page(*call.window)) return answer.reject("no");
        if (!lib::shared_signin_enabled()) return answer.resolve(Json{{"signed_in", false}});
        bool signed_in = false;
        {
            lib::SigninContext ctx = build_signin_context(lib::signin_dir(), default_signin_deps());
            auto loaded = lib::load_shared_record(ctx.service, ctx.account);
            signed_in = loaded.has_value() && loaded->has_value();
        }
        answer.resolve(Json{{"signed_in", signed_in}});
    } catch (const std::exception& e) {
        answer.reject(e.what());
    }
}

void spawn_signin_mint(Invoke call) { spawn_record_command(std::move(call), "access", true); }

void spawn_signin_share(Invoke call) { spawn_record_command(std::move(call), "ticket", false); }

void spawn_signin_forget(Invoke call) {
    auto answer = std::make_shared<Answer>(std::move(call.resolver));
    vn::shell::spawn([answer]() {
        guarded(answer, [&] { run_forget_task([answer](WorkerResult r) { answer->give(r); }); });
    });
}

void spawn_signin_forget_here(Invoke call) {
    auto shared = std::make_shared<Invoke>(std::move(call));
    auto answer = std::make_shared<Answer>(std::move(shared->resolver));
    vn::shell::spawn([shared, answer]() {
        guarded(answer, [&] {
            if (!shared->window) return answer->reject(vn::app::kNotAWebviewWindow);
            if (!vn::app::is_own_main_page(*shared->window)) return answer->reject("no");
            run_forget_task([shared, answer](WorkerResult r) {
                guarded(answer, [&] {
                    if (!r) return answer->reject(r.error());
                    // Take our own marker into the stamp first, so this process's check does not
                    // treat it as a sign-out made elsewhere.
                    LAST_SIGNED_OUT_AT.exchange(lib::read_signed_out_at(lib::signin_dir()));
                    signin_log("forget: this app clears its cookies now");
                    vn::shell::Window& w = *shared->window;
                    (void)w.clear_browsing_data();
                    if (auto panel = vn::url::parse(vn::config::PANEL_ADDRESS)) {
                        (void)w.navigate(panel->href());
                    }
                    answer->resolve(Json(*r));
                });
            });
        });
    });
}

}  // namespace vn::signin_app
