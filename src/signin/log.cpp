/*
 * Writes one prefixed line to standard error in a single write_all call, ignoring a failed write.
 */
#include "src/signin/detail/log.hpp"

#include <unistd.h>

#include <string>

#include "platform/os/fd.hpp"

namespace vn::signin_app {

void signin_log(std::string_view message) {
    std::string line;
    // 17 prefix characters plus the newline.
    line.reserve(message.size() + 18);
    line += "[velunor-signin] ";
    line += message;
    line += '\n';
    (void)os::write_all(STDERR_FILENO, line);
}

}  // namespace vn::signin_app
