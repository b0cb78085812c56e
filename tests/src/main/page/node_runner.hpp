#pragma once
// Runs a script file under node (the tests' JavaScript engine outside WebKit).
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vn::page::test {

struct NodeRun {
    int exit_code = -1;
    std::string output;  // stdout and stderr together
};

inline bool node_available() { return std::system("node --version >/dev/null 2>&1") == 0; }

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

inline NodeRun run_node(const std::filesystem::path& script, const std::vector<std::string>& args) {
    std::string cmd = "node " + shell_quote(script.string());
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " 2>&1";
    NodeRun run;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.output.append(buf.data(), n);
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A fresh folder for one test's files.
inline std::filesystem::path scratch_dir(const std::string& name) {
    auto dir = std::filesystem::path(VN_BINARY_DIR) / "page-test-scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::filesystem::path test_source(const std::string& name) {
    return std::filesystem::path(VN_SOURCE_DIR) / "tests/src/main/page" / name;
}

}  // namespace vn::page::test
