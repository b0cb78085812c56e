/*
 * File helpers for tests: a temporary folder removed with its owner, whole-file reads and writes,
 * and a polling wait built on read_file().
 */
#include "tests/support/files.hpp"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace vn::test {
namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    // mkdtemp overwrites the six X characters in place, so templ must be a writable buffer and
    // holds the real path afterwards.
    std::string templ = (fs::path(P_tmpdir) / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + templ);
    path_ = templ;
}

TempDir::~TempDir() {
    if (kept_) return;
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, so wait_for_text can start before its
// file exists.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_executable(const fs::path& file, std::string_view text) {
    write_file(file, text);
    using fs::perms;
    fs::permissions(file, perms::owner_all | perms::group_read | perms::group_exec |
                              perms::others_read | perms::others_exec);
}

bool wait_for_text(const fs::path& file, std::string_view needle,
                   std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Reading before checking the clock gives even a zero timeout one look.
        if (read_file(file).find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vn::test
