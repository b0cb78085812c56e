// The "app" group: the program's name, version and identifier, as the program handed them over.
#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {
namespace {

constexpr const char* kShellVersion = "1.0.0";

}  // namespace

Group app_group() {
    Group g;
    g["version"] = answer([](Invoke& c) -> Answer { return Json(c.app.context().version); });
    g["name"] = answer([](Invoke& c) -> Answer { return Json(c.app.context().name); });
    g["shell_version"] = answer([](Invoke&) -> Answer { return Json(kShellVersion); });
    g["identifier"] = answer([](Invoke& c) -> Answer { return Json(c.app.context().identifier); });
    // How the program was packaged is not known to the shell.
    g["bundle_type"] = answer([](Invoke&) -> Answer { return Json(nullptr); });
    // Application-level events (a phone's back button) never happen on a desktop; the
    // registration is accepted and has nothing to deliver.
    g["register_listener"] = answer([](Invoke& c) -> Answer {
        auto event = text_member(c.args, "event");
        if (!event) return std::unexpected(event.error());
        return Json(nullptr);
    });
    g["remove_listener"] = g["register_listener"];
    g["supports_multiple_windows"] = answer([](Invoke&) -> Answer { return Json(true); });
    return g;
}

}  // namespace vn::shell::detail
