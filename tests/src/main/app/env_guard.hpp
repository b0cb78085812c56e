/*
 * The constructor takes a snapshot of the environment and the destructor writes it back, so a
 * guard must exist before its variables change.
 */
#pragma once
// Restores the named environment variables when the test ends.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vn::app::test {

class EnvGuard {
  public:
    explicit EnvGuard(std::vector<std::string> names) {
        for (auto& n : names) {
            const char* v = std::getenv(n.c_str());
            // Unset (nullopt) stays distinct from set but empty; the text is copied because a
            // later setenv may invalidate getenv's pointer.
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (auto& [n, v] : saved_) {
            if (v) {
                ::setenv(n.c_str(), v->c_str(), 1);
            } else {
                ::unsetenv(n.c_str());
            }
        }
    }
    // Saves nothing itself: a name not given to the constructor keeps the new value afterwards.
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vn::app::test
