/*
 * Looks up the name of a page call in one constant table and runs the matching body, either at
 * once or in a spawned task that takes the call over. Bodies wrapped in answered return a value or
 * an error text, which the shell's policy turns into the answer; the sign-in bodies answer by
 * themselves. A body first gets the window or update slot it needs, then reads its arguments, then
 * runs the command, and the first failure ends it. The update commands share one slot kept in the
 * application's managed state.
 */
#include "src/main/dispatch.hpp"

#include <algorithm>
#include <array>

#include "platform/shell/args.hpp"
#include "platform/shell/shell.hpp"
#include "src/main/app_commands.hpp"
#include "src/main/command_args.hpp"
#include "src/main/own_page.hpp"
#include "src/main/speech/speech.hpp"
#include "src/main/update/update.hpp"
#include "src/main/window_commands.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::app {

namespace {

using shell::Answer;
using shell::null_or;

// Chosen per table row. An in-place body holds up the event loop for as long as it runs, so
// waiting work belongs in a task.
enum class Runs {
    in_place,  // inside the handler call, on the event-loop thread
    task,      // on a task of the async runtime, which owns the call
};

// One row of the table. The body is a plain function pointer, which lets the table be constexpr
// and lets a task copy the pointer.
struct Command {
    std::string_view name;
    Runs runs;
    // Answers the call exactly once, before returning or later.
    void (*body)(shell::Invoke& call);
};

// A body that gives its answer; the answering (and a throw) is the one policy's.
template <Answer (*Body)(shell::Invoke&)>
void answered(shell::Invoke& call) {
    // Body is a template argument, so each instance is an ordinary function that fits
    // Command::body without a capture.
    shell::answer_with(call.resolver, [&] { return Body(call); });
}

// Gives a pointer into the call itself, valid only while that call lives and is not moved from.
std::expected<shell::Window*, std::string> calling_window(shell::Invoke& call) {
    if (!call.window) return std::unexpected(std::string(shell::kNotAWebviewWindow));
    return &*call.window;
}

// The managed UpdateSlot; set-up registers it before any window exists.
std::expected<std::shared_ptr<update::UpdateSlot>, std::string> update_slot(shell::Invoke& call) {
    auto slot = call.app.state<update::UpdateSlot>();
    if (!slot) {
        // An error text instead of a null pointer, so callers can open the slot without a second
        // check.
        return std::unexpected("state not managed for field `slot` on command `" + call.command +
                               "`");
    }
    return slot;
}

// The returned function holds its own copy of the application handle and so does not depend on the
// call. The result of emit_json is dropped: it has no effect on the answer to the chunk.
update::EmitFn emitter(shell::App app) {
    // The text goes to the pages as it is: its key order is part of the event.
    return [app](std::string_view event, std::string_view payload) {
        (void)app.emit_json(event, payload);
    };
}

Answer tts_available(shell::Invoke&) { return shell::Json(speech::tts_available()); }

Answer tts_speak(shell::Invoke& call) {
    auto args = read_tts_speak_args(shell::ArgReader(call));
    if (!args) return std::unexpected(args.error());
    // A view into args->lang, so args has to outlive the speak call. An absent language stays an
    // empty optional, distinct from an empty text.
    std::optional<std::string_view> lang;
    if (args->lang) lang = *args->lang;
    return null_or(speech::tts_speak(args->text, lang, args->rate));
}

Answer tts_stop(shell::Invoke&) {
    speech::tts_stop();
    return shell::Json(nullptr);
}

// Serves two names in the table, velunor_gate_open and velunor_gate_show.
Answer gate_open(shell::Invoke& call) {
    auto window = calling_window(call);
    if (!window) return std::unexpected(window.error());
    return null_or(velunor_gate_open(**window));
}

Answer app_ready(shell::Invoke& call) {
    auto window = calling_window(call);
    if (!window) return std::unexpected(window.error());
    return null_or(velunor_app_ready(**window));
}

Answer open_app_window(shell::Invoke& call) {
    auto url = shell::ArgReader(call).text("url");
    if (!url) return std::unexpected(url.error());
    return null_or(velunor_open_app_window(*url));
}

// The slot is asked for before the arguments, so a call with both missing reports the slot. On
// success the page gets the path as its answer.
Answer update_begin(shell::Invoke& call) {
    auto slot = update_slot(call);
    if (!slot) return std::unexpected(slot.error());
    auto args = read_update_begin_args(shell::ArgReader(call));
    if (!args) return std::unexpected(args.error());
    // The first star opens the expected, the second the shared pointer; the local slot keeps the
    // object alive during the call.
    auto path = update::velunor_update_begin(**slot, args->filename, args->total);
    if (!path) return std::unexpected(path.error());
    return shell::Json(*path);
}

Answer update_chunk(shell::Invoke& call) {
    auto slot = update_slot(call);
    if (!slot) return std::unexpected(slot.error());
    auto data = shell::ArgReader(call).text("data");
    if (!data) return std::unexpected(data.error());
    // A fresh emitter for each chunk; events sent through it are separate from the answer, which
    // is the value returned here.
    auto received = update::velunor_update_chunk(**slot, *data, emitter(call.app));
    if (!received) return std::unexpected(received.error());
    return shell::Json(*received);
}

Answer update_install(shell::Invoke& call) {
    auto slot = update_slot(call);
    if (!slot) return std::unexpected(slot.error());
    shell::App app = call.app;
    // The exit action is handed over as a function, so the update code needs no knowledge of the
    // shell. It captures a copy of the handle, not a reference to this call.
    auto path = update::velunor_update_install(**slot, [app](int code) mutable { app.exit(code); });
    if (!path) return std::unexpected(path.error());
    return shell::Json(*path);
}

// The task reads the arguments as its first step.
Answer window_ctl(shell::Invoke& call) {
    // The window pointer stays good in the task because the task owns the call that holds the
    // window.
    auto window = calling_window(call);
    if (!window) return std::unexpected(window.error());
    auto args = read_window_ctl_args(shell::ArgReader(call));
    if (!args) return std::unexpected(args.error());
    return null_or(velunor_window_ctl(**window, *args));
}

// Needs no calling window: it works from the application handle and the arguments alone.
Answer open_window(shell::Invoke& call) {
    auto args = read_open_window_args(shell::ArgReader(call));
    if (!args) return std::unexpected(args.error());
    return null_or(velunor_open_window(call.app, *args));
}

// The sign-in commands answer themselves.
void signin_state(shell::Invoke& call) { signin_app::velunor_signin_state(call, is_own_main_page); }
// The own-page test is passed in as a function, so the sign-in code can ask it without including
// this layer.
void signin_mint(shell::Invoke& call) { signin_app::velunor_signin_mint(call, is_own_main_page); }
void signin_share(shell::Invoke& call) { signin_app::velunor_signin_share(call, is_own_main_page); }
// The one sign-in command here that is given no own-page test.
void signin_forget(shell::Invoke& call) { signin_app::velunor_signin_forget(call); }
void signin_forget_here(shell::Invoke& call) {
    signin_app::velunor_signin_forget_here(call, is_own_main_page);
}

// The row order is also what command_names returns. The array size is written out, so adding a row
// means raising 17 as well.
constexpr std::array<Command, 17> kCommands{{
    {"tts_available", Runs::in_place, answered<tts_available>},
    {"tts_speak", Runs::in_place, answered<tts_speak>},
    {"tts_stop", Runs::in_place, answered<tts_stop>},
    {"velunor_gate_open", Runs::in_place, answered<gate_open>},
    {"velunor_gate_show", Runs::in_place, answered<gate_open>},
    {"velunor_app_ready", Runs::in_place, answered<app_ready>},
    {"velunor_open_app_window", Runs::in_place, answered<open_app_window>},
    {"velunor_update_begin", Runs::in_place, answered<update_begin>},
    {"velunor_update_chunk", Runs::in_place, answered<update_chunk>},
    {"velunor_update_install", Runs::in_place, answered<update_install>},
    {"velunor_window_ctl", Runs::task, answered<window_ctl>},
    {"velunor_open_window", Runs::task, answered<open_window>},
    {"velunor_signin_state", Runs::in_place, signin_state},
    {"velunor_signin_mint", Runs::task, signin_mint},
    {"velunor_signin_share", Runs::task, signin_share},
    {"velunor_signin_forget", Runs::task, signin_forget},
    {"velunor_signin_forget_here", Runs::task, signin_forget_here},
}};

}  // namespace

bool invoke_handler(shell::Invoke& call) {
    const auto command =
        std::ranges::find(kCommands, std::string_view(call.command), &Command::name);
    // The call has not been touched at this point, so the shell can still answer it.
    if (command == kCommands.end()) return false;
    if (command->runs == Runs::in_place) {
        command->body(call);
    } else {
        // The call is moved into the task because the caller's object may be gone when the task
        // runs; after this the caller must not use it. The lambda is mutable since the body takes
        // a non-const reference.
        shell::spawn([call = std::move(call), body = command->body]() mutable { body(call); });
    }
    return true;
}

// The views point at string literals in the table and stay valid for the whole run.
std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const Command& c : kCommands) names.push_back(c.name);
    return names;
}

}  // namespace vn::app
