#include "src/signin/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vn::signin_app {

void signin_log(std::string_view message) {
    std::string line;
    line.reserve(message.size() + 18);
    line += "[velunor-signin] ";
    line += message;
    line += '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace vn::signin_app
