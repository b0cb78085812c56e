// The "path" group's commands on fixed session folders: their answers and their error texts.
#include "platform/shell/detail/path_group.hpp"

#include <gtest/gtest.h>

namespace vn::shell::detail {
namespace {

// The folders are fixed, so the expected answers can be written as literals: `app_config` is the
// config folder plus the identifier, `/home/u/.config/vn.test`. `user_dirs` holds just `download`,
// which is what makes `video` a known name without a folder. The lambda copies `d` because it is
// called after this function has returned.
PathPlaces places() {
    SessionDirs d;
    d.home = "/home/u";
    d.cache = "/home/u/.cache";
    d.config = "/home/u/.config";
    d.data = "/home/u/.local/share";
    d.runtime = "/run/user/7";
    d.temp = "/tmp";
    d.executable = "/home/u/.local/bin";
    d.program_dir = "/opt/prog";
    d.user_dirs = {{"download", "/home/u/Downloads"}};
    return {"vn.test", [d] { return d; }, [] { return std::filesystem::path("/work/cwd"); }};
}

// A row sets one of `ok` and `err`. The loop branches on `ok`, so an error row has to pass
// `nullptr` in third place before its text.
struct Case {
    const char* command;
    const char* args;
    // Parsed as JSON before comparing, so a string answer carries its own quotes inside the raw
    // literal, while `true` stands bare.
    const char* ok = nullptr;   // the JSON answer ...
    // Compared as plain text, without JSON quotes.
    const char* err = nullptr;  // ... or the error text
};

TEST(PathGroup, AnswersAndErrorTexts) {
    // `resolve` starts from the working directory and an absolute part starts over: `a`, `/abs`,
    // `c` gives `/abs/c`. `join` only strings the parts together, so `/c` after `a` stays below
    // it: `a/c/d.txt`.
    const Case cases[] = {
        {"resolve_directory", R"({"directory":"home"})", R"("/home/u")"},
        {"resolve_directory", R"({"directory":"app_log","path":"x/../y.txt"})",
         R"("/home/u/.local/share/vn.test/logs/y.txt")"},
        {"resolve_directory", R"({"directory":"app_config"})", R"("/home/u/.config/vn.test")"},
        {"resolve_directory", R"({"directory":"app_local_data"})",
         R"("/home/u/.local/share/vn.test")"},
        {"resolve_directory", R"({"directory":"font"})", R"("/home/u/.local/share/fonts")"},
        {"resolve_directory", R"({"directory":"resource"})", R"("/opt/prog")"},
        {"resolve_directory", R"({"directory":"download","path":"/etc"})", R"("/etc")"},
        {"resolve_directory", R"({"directory":"video"})", nullptr,
         "the directory is not known on this system"},
        {"resolve_directory", R"({"directory":"nowhere"})", nullptr,
         "unknown base directory `nowhere`"},
        {"resolve_directory", R"({"directory":3})", nullptr, "missing or invalid `directory`"},
        {"resolve", R"({"paths":["a","../b/"]})", R"("/work/cwd/b")"},
        {"resolve", R"({"paths":["a","/abs","c"]})", R"("/abs/c")"},
        {"resolve", R"({"paths":"a"})", nullptr, "missing or invalid `paths`"},
        {"resolve", R"({"paths":["a",1]})", nullptr, "missing or invalid `paths`"},
        {"normalize", R"({"path":"a//b/./c/.."})", R"("a/b")"},
        {"normalize", R"({"path":""})", R"(".")"},
        {"normalize", R"({})", nullptr, "missing or invalid `path`"},
        {"join", R"({"paths":["a","","/c","d.txt"]})", R"("a/c/d.txt")"},
        {"join", R"({"paths":[]})", R"(".")"},
        {"dirname", R"({"path":"/x/y/z.txt"})", R"("/x/y")"},
        {"dirname", R"({"path":"z.txt"})", nullptr, "path has no parent"},
        {"dirname", R"({"path":"/"})", nullptr, "path has no parent"},
        {"extname", R"({"path":"a/z.tar.gz"})", R"("gz")"},
        {"extname", R"({"path":"a/z."})", nullptr, "path has no extension"},
        {"extname", R"({"path":"a/z"})", nullptr, "path has no extension"},
        {"basename", R"({"path":"/x/z.tar.gz","ext":".gz"})", R"("z.tar")"},
        {"basename", R"({"path":"/x/y//"})", R"("y")"},
        {"basename", R"({"path":"/x/.gz","ext":".gz"})", R"(".gz")"},
        {"basename", R"({"path":"/"})", nullptr, "path has no file name"},
        {"is_absolute", R"({"path":"/a"})", "true"},
        {"is_absolute", R"({"path":"a"})", "false"},
        {"is_absolute", R"({"path":null})", nullptr, "missing or invalid `path`"},
    };
    const auto& commands = path_commands();
    const PathPlaces p = places();
    for (const Case& c : cases) {
        auto it = commands.find(c.command);
        // Fatal, because the next step dereferences the iterator.
        ASSERT_NE(it, commands.end()) << c.command;
        Answer got = it->second(Json::parse(c.args), p);
        if (c.ok) {
            // Also fatal: reading the value of an answer that holds an error is undefined. The
            // error in the message is read only when the assertion fails.
            ASSERT_TRUE(got) << c.command << " " << c.args << ": " << got.error();
            EXPECT_EQ(*got, Json::parse(c.ok)) << c.command << " " << c.args;
        } else {
            ASSERT_FALSE(got) << c.command << " " << c.args << ": " << *got;
            EXPECT_EQ(got.error(), c.err) << c.command << " " << c.args;
        }
    }
}

// All three inputs are valid JSON, so they reach the command. The string `"path"` equals the name
// of the wanted argument and still does not count as giving it; the error is the same as for an
// empty object.
TEST(PathGroup, ArgumentsThatAreNoObjectCountAsAbsent) {
    const PathPlaces p = places();
    for (const char* args : {"[]", "\"path\"", "null"}) {
        Answer got = path_commands().at("normalize")(Json::parse(args), p);
        ASSERT_FALSE(got) << args;
        EXPECT_EQ(got.error(), "missing or invalid `path`");
    }
}

}  // namespace
}  // namespace vn::shell::detail
