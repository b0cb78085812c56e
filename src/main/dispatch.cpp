#include "src/main/dispatch.hpp"

#include <array>
#include <string_view>

#include "src/main/app_commands.hpp"
#include "src/main/call_support.hpp"
#include "src/main/command_args.hpp"
#include "src/main/window_commands.hpp"
#include "src/main/speech/speech.hpp"
#include "src/main/update/update.hpp"
#include "src/signin/signin_app.hpp"

namespace vn::app {

namespace {

using Answer = std::expected<shell::Json, std::string>;

// Runs an in-place body on the calling thread and answers before returning.
template <class Body>
bool in_place(shell::Invoke& call, Body&& body) {
    answer_with(call.resolver, std::forward<Body>(body));
    return true;
}

std::expected<shell::Window*, std::string> calling_window(shell::Invoke& call) {
    if (!call.window) return std::unexpected(std::string(kNotAWebviewWindow));
    return &*call.window;
}

// The managed UpdateSlot; set-up registers it before any window exists.
std::expected<std::shared_ptr<update::UpdateSlot>, std::string> update_slot(shell::Invoke& call) {
    auto slot = call.app.state<update::UpdateSlot>();
    if (!slot) {
        return std::unexpected("state not managed for field `slot` on command `" + call.command +
                               "`");
    }
    return slot;
}

update::EmitFn emitter(shell::App app) {
    // The text goes to the pages as it is: its key order is part of the event.
    return [app](std::string_view event, std::string_view payload) {
        (void)app.emit_json(event, payload);
    };
}

}  // namespace

bool dispatch_command(shell::Invoke& call) {
    const std::string_view name = call.command;

    if (name == "tts_available") {
        return in_place(call, [&]() -> Answer { return shell::Json(speech::tts_available()); });
    }
    if (name == "tts_speak") {
        return in_place(call, [&]() -> Answer {
            auto args = read_tts_speak_args(reader_for(call));
            if (!args) return std::unexpected(args.error());
            std::optional<std::string_view> lang;
            if (args->lang) lang = *args->lang;
            return null_or(speech::tts_speak(args->text, lang, args->rate));
        });
    }
    if (name == "tts_stop") {
        return in_place(call, [&]() -> Answer {
            speech::tts_stop();
            return shell::Json(nullptr);
        });
    }

    if (name == "velunor_gate_open" || name == "velunor_gate_show") {
        return in_place(call, [&]() -> Answer {
            auto window = calling_window(call);
            if (!window) return std::unexpected(window.error());
            return null_or(velunor_gate_open(**window));
        });
    }
    if (name == "velunor_app_ready") {
        return in_place(call, [&]() -> Answer {
            auto window = calling_window(call);
            if (!window) return std::unexpected(window.error());
            return null_or(velunor_app_ready(**window));
        });
    }
    if (name == "velunor_open_app_window") {
        return in_place(call, [&]() -> Answer {
            auto url = reader_for(call).text("url");
            if (!url) return std::unexpected(url.error());
            return null_or(velunor_open_app_window(*url));
        });
    }

    if (name == "velunor_update_begin") {
        return in_place(call, [&]() -> Answer {
            auto slot = update_slot(call);
            if (!slot) return std::unexpected(slot.error());
            auto args = read_update_begin_args(reader_for(call));
            if (!args) return std::unexpected(args.error());
            auto path = update::velunor_update_begin(**slot, args->filename, args->total);
            if (!path) return std::unexpected(path.error());
            return shell::Json(*path);
        });
    }
    if (name == "velunor_update_chunk") {
        return in_place(call, [&]() -> Answer {
            auto slot = update_slot(call);
            if (!slot) return std::unexpected(slot.error());
            auto data = reader_for(call).text("data");
            if (!data) return std::unexpected(data.error());
            auto received = update::velunor_update_chunk(**slot, *data, emitter(call.app));
            if (!received) return std::unexpected(received.error());
            return shell::Json(*received);
        });
    }
    if (name == "velunor_update_install") {
        return in_place(call, [&]() -> Answer {
            auto slot = update_slot(call);
            if (!slot) return std::unexpected(slot.error());
            shell::App app = call.app;
            auto path =
                update::velunor_update_install(**slot, [app](int code) mutable { app.exit(code); });
            if (!path) return std::unexpected(path.error());
            return shell::Json(*path);
        });
    }

    if (name == "velunor_window_ctl") {
        spawn_window_ctl(std::move(call));
        return true;
    }
    if (name == "velunor_open_window") {
        spawn_open_window(std::move(call));
        return true;
    }

    if (name == "velunor_signin_state") {
        signin_app::velunor_signin_state(call);
        return true;
    }
    if (name == "velunor_signin_mint") {
        signin_app::spawn_signin_mint(std::move(call));
        return true;
    }
    if (name == "velunor_signin_share") {
        signin_app::spawn_signin_share(std::move(call));
        return true;
    }
    if (name == "velunor_signin_forget") {
        signin_app::spawn_signin_forget(std::move(call));
        return true;
    }
    if (name == "velunor_signin_forget_here") {
        signin_app::spawn_signin_forget_here(std::move(call));
        return true;
    }

    return false;
}

bool invoke_handler(shell::Invoke& call) { return dispatch_command(call); }

}  // namespace vn::app
