#pragma once
// Runs a script file under node (the tests' JavaScript engine outside WebKit).
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/files.hpp"

namespace vn::test {

struct NodeRun {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

inline bool node_available() { return run_shell("node --version >/dev/null 2>&1").status == 0; }

inline NodeRun run_node(const std::filesystem::path& script, const std::vector<std::string>& args) {
    std::string cmd = "node " + shell_quote(script.string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    auto run = run_shell(cmd + " 2>&1");
    return {run.status, std::move(run.out)};
}

// A fresh folder for one test's files.
inline std::filesystem::path scratch_dir(const std::string& name) {
    auto dir = std::filesystem::path(VN_BINARY_DIR) / "page-test-scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::filesystem::path test_source(const std::string& name) {
    return std::filesystem::path(VN_SOURCE_DIR) / "tests/src/main/page" / name;
}

}  // namespace vn::test
