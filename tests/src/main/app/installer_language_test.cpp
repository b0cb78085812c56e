#include "src/main/installer_language.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/env_guard.hpp"
#include "tests/support/files.hpp"
#include "tests/support/path_stubs.hpp"

namespace vn::app {
namespace {

namespace fs = std::filesystem;

const InstallerKeyParts kProgram{"Velunor-tembril", std::nullopt, "io.velunor.desktop.tembril"};

using Call = std::vector<std::string>;

// A stub "reg" first on PATH: it prints out.<n> for its n-th run and exits with exit.<n> (1 when
// there is no out.<n>, like a missing value).
class StubReg : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_);
        stubs_.add_script("reg", R"SH(d="$REG_STUB_DIR"
n=$(cat "$d/count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$d/count"
if [ -n "$REG_STUB_BIG_ERR" ]; then head -c 300000 /dev/zero | tr '\0' e >&2; fi
if [ -f "$d/out.$n" ]; then cat "$d/out.$n"; exit "$(cat "$d/exit.$n" 2>/dev/null || echo 0)"; fi
exit 1
)SH");
        env_.set("PATH", stubs_.path() + ":/usr/bin:/bin");
        env_.set("REG_STUB_DIR", dir_.string());
    }
    void answer(int run, std::string_view out, int exit_code = 0) {
        test::write_file(dir_ / ("out." + std::to_string(run)), out);
        test::write_file(dir_ / ("exit." + std::to_string(run)), std::to_string(exit_code));
    }
    std::vector<Call> calls() const { return stubs_.calls("reg"); }
    void reset_runs() {
        stubs_.forget_calls("reg");
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.is_regular_file()) fs::remove(e.path());
        }
    }

    test::TempDir tmp_{"vn-reg"};
    const fs::path dir_ = tmp_.path() / "runs";
    test::PathStubs stubs_{tmp_.path()};
    test::EnvGuard env_{"REG_STUB_BIG_ERR"};
};

std::string reg_output(std::string_view value) {
    return "\r\nHKEY_CURRENT_USER\\Software\\velunor\\Velunor-tembril\r\n"
           "    Installer Language    REG_SZ    " +
           std::string(value) + "\r\n\r\n";
}

TEST_F(StubReg, RunsRegWithExactlyTheFourArguments) {
    answer(1, reg_output("1065"));
    EXPECT_EQ(read_installer_language(kProgram), "fa");
    EXPECT_EQ(calls(), (std::vector<Call>{{"query", "HKCU\\Software\\velunor\\Velunor-tembril",
                                           "/v", "Installer Language"}}));
}

TEST_F(StubReg, ParsesTheLastWordOfTheOutput) {
    struct Case {
        std::string output;
        std::string lang;
    };
    const Case cases[] = {
        {reg_output("1065"), "fa"},
        {reg_output("1033"), "en"},
        {reg_output("1025"), "ar"},
        {reg_output("3073"), "ar"},  // Arabic (Egypt): only the primary language counts
        {reg_output("1049"), ""},
        {reg_output("0x429"), ""},
        {reg_output("+1065"), "fa"},
        {reg_output("01065"), "fa"},
        {reg_output("-1065"), ""},
        {reg_output("+"), ""},
        {reg_output("4294967295"), ""},
        {reg_output("4294967296"), ""},
        {reg_output("4294968361"), ""},    // 2^32 + 1065: out of range, not read modulo 2^32
        {reg_output("4294966313"), "fa"},  // 0xFFFFFC29: in range, primary language 0x29
        {reg_output("99999999999999999999999"), ""},
        {"1065\r\n\r\n\r\n   \t\r", "fa"},
        {"x\xc2\xa0"
         "1065\xe2\x80\xa8",
         "fa"},  // NO-BREAK SPACE and LINE SEPARATOR split words
        {"x \xff"
         "1065",
         ""},  // an invalid byte stays part of the word
        {"x \xe0"
         "1065",
         ""},
        {"", ""},
        {"\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        reset_runs();
        answer(1, c.output);
        EXPECT_EQ(read_installer_language(kProgram), c.lang) << c.output;
    }
}

TEST_F(StubReg, ExitStatusAndErrorOutputAreNotLookedAt) {
    ::setenv("REG_STUB_BIG_ERR", "1", 1);  // more than a pipe holds, while stdout waits
    answer(1, reg_output("1033"), 1);
    EXPECT_EQ(read_installer_language(kProgram), "en");
}

TEST_F(StubReg, TriesTheMakerFirstAndStopsAtTheFirstNumber) {
    const InstallerKeyParts with_maker{"P", "Acme Corp", "io.velunor.x"};
    // First key: no value; second key gives a number.
    answer(2, reg_output("1025"));
    EXPECT_EQ(read_installer_language(with_maker), "ar");
    EXPECT_EQ(calls(), (std::vector<Call>{
                           {"query", "HKCU\\Software\\Acme Corp\\P", "/v", "Installer Language"},
                           {"query", "HKCU\\Software\\velunor\\P", "/v", "Installer Language"}}));

    // A number of another language ends the search: the boot language is empty.
    reset_runs();
    answer(1, reg_output("1049"));
    answer(2, reg_output("1065"));
    EXPECT_EQ(read_installer_language(with_maker), "");
    EXPECT_EQ(calls().size(), 1u);

    // Not a number, or out of the 32-bit range: the next key is asked.
    for (const char* first : {"0x429", "4294968361"}) {
        reset_runs();
        answer(1, reg_output(first));
        answer(2, reg_output("1025"));
        EXPECT_EQ(read_installer_language(with_maker), "ar") << first;
        EXPECT_EQ(calls().size(), 2u) << first;
    }
}

TEST_F(StubReg, MissingRegGivesAnEmptyBootLanguage) {
    ::setenv("PATH", (tmp_.path() / "nothing-here").c_str(), 1);
    EXPECT_EQ(read_installer_language(kProgram), "");
}

TEST(InstallerLanguageKeys, CandidatesFromMakerAndIdentifier) {
    EXPECT_EQ(installer_language_keys(kProgram),
              std::vector<std::string>{"HKCU\\Software\\velunor\\Velunor-tembril"});
    EXPECT_EQ(installer_language_keys({"P", std::nullopt, "nodots"}), std::vector<std::string>{});
    EXPECT_EQ(installer_language_keys({"P", std::nullopt, "io..x"}),
              std::vector<std::string>{"HKCU\\Software\\\\P"});
    EXPECT_EQ(installer_language_keys({"", "M", "a.b"}),
              (std::vector<std::string>{"HKCU\\Software\\M\\", "HKCU\\Software\\b\\"}));
}

}  // namespace
}  // namespace vn::app
