// The "resources" group: closing a resource handed to a page (an image).
#include "platform/shell/detail/cores.hpp"
#include "platform/shell/detail/group.hpp"

namespace vn::shell::detail {

Group resources_group() {
    Group g;
    g["close"] = answer([](Invoke& c) -> Answer {
        auto rid = integer_member(c.args, "rid");
        if (!rid) return std::unexpected(rid.error());
        if (c.app.core()->images.erase(*rid) == 0)
            return std::unexpected(std::string("resource not found"));
        return Json(nullptr);
    });
    return g;
}

}  // namespace vn::shell::detail
