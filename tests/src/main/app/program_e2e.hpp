#pragma once
// What the end-to-end tests of the program share: the program as built, the pages of
// e2e_pages/ on the fake platform, shared sign-in off and a UTF-8 locale.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/e2e/e2e.hpp"

namespace vn::test::e2e {

inline Options program_options(std::vector<std::string> args = {}) {
    Options o;
    o.program = VN_BINARY_DIR "/src/main/velunor-tembril";
    o.args = std::move(args);
    o.static_dir = VN_SOURCE_DIR "/tests/src/main/app/e2e_pages";
    o.env = {{"VELUNOR_SHARED_SIGNIN", "0"}, {"LC_ALL", "C.UTF-8"}};
    o.keyring = false;
    return o;
}

}  // namespace vn::test::e2e
