#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "config/panel_address.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/shell.hpp"
#include "src/signin/detail/log.hpp"
#include "src/signin/detail/signin_deps.hpp"
#include "src/signin/detail/watch.hpp"
#include "src/signin/detail/workers.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::signin_app {

namespace {

using vn::shell::Invoke;
using Json = nlohmann::json;

// The sign-in code of a blocking worker that ended without a result; a throw inside a command's
// task answers it too.
constexpr std::string_view kWorkerFailed = "worker";

// A call waiting for its answer: answered exactly once; one dropped unanswered (its job never
// ran) is told "worker".
class PendingCall {
  public:
    explicit PendingCall(vn::shell::Resolver resolver) : resolver_(std::move(resolver)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (!done_) shell::reject(resolver_, kWorkerFailed);
    }
    void resolve(Json value) {
        done_ = true;
        resolver_.resolve(std::move(value));
    }
    void reject(std::string_view text) {
        done_ = true;
        shell::reject(resolver_, text);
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

using PendingCallPtr = std::shared_ptr<PendingCall>;

// Runs `work` on the blocking pool, then `then` with its result as a task; the task's thread
// does not wait for the work. A work that throws gives "worker".
void run_worker(std::function<WorkerResult()> work, std::function<void(WorkerResult)> then) {
    auto job = [work = std::move(work), then = std::move(then)]() mutable {
        WorkerResult result;
        shell::guard([&] { result = work(); },
                     [&](std::string_view text) { result = std::unexpected(std::string(text)); },
                     kWorkerFailed);
        vn::shell::spawn([then = std::move(then), result = std::move(result)]() { then(result); });
    };
    (void)vn::shell::spawn_blocking(std::move(job));
}

// The body of a task, answered "worker" when it throws.
template <class F>
void guarded(const PendingCallPtr& answer, F&& body) {
    shell::guard(
        std::forward<F>(body), [&](std::string_view text) { answer->reject(text); }, kWorkerFailed);
}

// `run_forget_task`: false at once when shared sign-in is off, else the forget worker's result.
void run_forget_task(std::function<void(WorkerResult)> then) {
    if (!signin::shared_signin_enabled()) {
        then(false);
        return;
    }
    std::filesystem::path dir = signin::signin_dir();
    run_worker([dir = std::move(dir)]() { return signin_forget_task(dir); }, std::move(then));
}

// mint and share: calling window, then the one text argument, then the own-page test.
void write_record_command(Invoke& call, std::string_view key, bool mint, OwnPageTest own_page) {
    auto answer = std::make_shared<PendingCall>(std::move(call.resolver));
    guarded(answer, [&] {
        if (!call.window) return answer->reject(vn::shell::kNotAWebviewWindow);
        auto secret = vn::shell::ArgReader(call).text(key);
        if (!secret) return answer->reject(secret.error());
        if (!own_page(*call.window)) return answer->reject("no");
        if (!signin::shared_signin_enabled()) return answer->resolve(Json(false));
        std::filesystem::path dir = signin::signin_dir();
        run_worker(
            [dir = std::move(dir), secret = *std::move(secret), mint]() {
                return mint ? signin_mint_task(dir, secret) : signin_adopt_task(dir, secret);
            },
            [answer](WorkerResult r) { answer->give(r); });
    });
}

}  // namespace

void velunor_signin_state(Invoke& call, OwnPageTest own_page) {
    PendingCall answer(std::move(call.resolver));
    shell::guard(
        [&] {
            if (!call.window) return answer.reject(vn::shell::kNotAWebviewWindow);
            if (!own_page(*call.window)) return answer.reject("no");
            if (!signin::shared_signin_enabled()) {
                return answer.resolve(Json{{"signed_in", false}});
            }
            bool signed_in = false;
            {
                signin::SigninContext ctx =
                    build_signin_context(signin::signin_dir(), default_signin_deps());
                auto loaded = signin::load_shared_record(ctx.service, ctx.account);
                signed_in = loaded.has_value() && loaded->has_value();
            }
            answer.resolve(Json{{"signed_in", signed_in}});
        },
        [&](std::string_view text) { answer.reject(text); });
}

void velunor_signin_mint(Invoke& call, OwnPageTest own_page) {
    write_record_command(call, "access", true, own_page);
}

void velunor_signin_share(Invoke& call, OwnPageTest own_page) {
    write_record_command(call, "ticket", false, own_page);
}

void velunor_signin_forget(Invoke& call) {
    auto answer = std::make_shared<PendingCall>(std::move(call.resolver));
    guarded(answer, [&] { run_forget_task([answer](WorkerResult r) { answer->give(r); }); });
}

void velunor_signin_forget_here(Invoke& call, OwnPageTest own_page) {
    auto answer = std::make_shared<PendingCall>(std::move(call.resolver));
    guarded(answer, [&] {
        if (!call.window) return answer->reject(vn::shell::kNotAWebviewWindow);
        if (!own_page(*call.window)) return answer->reject("no");
        run_forget_task([window = *call.window, answer](WorkerResult r) mutable {
            guarded(answer, [&] {
                if (!r) return answer->reject(r.error());
                // Take our own marker into the stamp first, so this process's check does not
                // treat it as a sign-out made elsewhere.
                LAST_SIGNED_OUT_AT.exchange(signin::read_signed_out_at(signin::signin_dir()));
                signin_log("forget: this app clears its cookies now");
                // The panel is asked for only once the clearing has ended, so that its first
                // request cannot carry a cookie of the signed-out session.
                auto panel = config::panel_address();
                std::string href = panel ? panel->href() : std::string();
                auto reload = [window, href](const std::expected<void, std::string>&) mutable {
                    if (!href.empty()) (void)window.navigate(href);
                };
                if (!window.clear_browsing_data(reload)) reload({});
                answer->resolve(Json(*r));
            });
        });
    });
}

}  // namespace vn::signin_app
