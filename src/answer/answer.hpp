#pragma once
// How every page command of the program, the sign-in commands included, answers its call: the
// shell's one policy (platform/shell/shell.hpp), under the names these layers use.
#include "platform/shell/shell.hpp"

namespace vn::answer {

using shell::Answer;
using shell::answer_with;
using shell::guard;
using shell::kUnexpectedFailure;
using shell::null_or;
using shell::reject;

}  // namespace vn::answer
