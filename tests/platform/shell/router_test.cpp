// The road of a page call, from what the request says to what the shell does with it.
#include "platform/shell/detail/router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "platform/shell/detail/cores.hpp"

namespace vn::shell::detail {
namespace {

// The key a request must present. The table tries `k3z`, which has the same length and differs in
// one character, and `k3y0`, which begins with the whole key.
constexpr std::string_view kKey = "k3y";

// Counts how often its content is fetched, in either form, so that a test can tell a call that was
// turned away early from one whose body was looked at. The view from `text()` points into this
// object, which must therefore outlive its use.
class FakeBody : public CallBody {
  public:
    explicit FakeBody(std::string text) : text_(std::move(text)) {}
    std::string_view text() override {
        ++reads;
        return text_;
    }
    std::vector<std::uint8_t> bytes() override {
        ++reads;
        return {text_.begin(), text_.end()};
    }
    int reads = 0;

  private:
    std::string text_;
};

// One flat value for each alternative of the route variant, so that the table can name the
// expected road and compare it with `EXPECT_EQ`.
enum class Kind { preflight, dropped, refused, group, program };

Kind kind_of(const Route& r) {
    return std::visit(
        [](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, route::Preflight>) {
                return Kind::preflight;
            } else if constexpr (std::is_same_v<K, route::Dropped>) {
                return Kind::dropped;
            } else if constexpr (std::is_same_v<K, route::Refused>) {
                return Kind::refused;
            } else if constexpr (std::is_same_v<K, route::GroupCall>) {
                return Kind::group;
            } else {
                // Reached for whatever type the branches above did not match. A new alternative in
                // the variant fails to compile here instead of being counted as a program call.
                static_assert(std::is_same_v<K, route::ProgramCall>, "a road without a Kind");
                return Kind::program;
            }
        },
        r.kind);
}

// The defaults make a complete, valid program call, and a row names just what differs. Giving
// `headers` replaces the whole list: the "no key" row lists a content type alone and so loses the
// origin as well.
struct Case {
    const char* name;
    std::string method = "POST";
    std::string path = "/echo";
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Origin", "app://localhost"},
        {"X-Shell-Invoke-Key", std::string(kKey)},
        {"Content-Type", "application/json"}};
    // Empty means that the call does not come from a window's web view. Such a call is refused
    // even with the right key.
    std::optional<std::string> window = "main";
    std::string body = R"({"a":1})";
    Kind want = Kind::program;
    std::string refusal = {};
};

// Spells the names in lower case where the defaults use mixed case, so the rows built with it also
// show that header names match regardless of case.
std::vector<std::pair<std::string, std::string>> headers_with(std::string key, std::string type) {
    return {{"Origin", "app://localhost"}, {"x-shell-invoke-key", key}, {"content-type", type}};
}

const Group& window_group_stub() {
    static const Group g = {{"title", [](Invoke&, std::string_view) {}}};
    return g;
}

Route route(const Case& c, FakeBody& body, std::vector<std::string>* asked = nullptr) {
    // Static because a `GroupCall` holds a pointer to its command: the returned route may point
    // into this map after the function has ended.
    static const std::map<std::string, Group, std::less<>> groups = {
        {"window", window_group_stub()}};
    // The check's outcome is chosen by how the command begins, after decoding: `/forbidden%20cmd`
    // arrives as `forbidden cmd` and is refused, `/throwing` throws, and the rest pass. What it
    // was asked is recorded first, so calls that end in a refusal or a throw are listed too.
    const decltype(Context::check_access) check =
        [asked](std::string_view key, std::string_view window, std::string_view webview,
                std::string_view origin) {
            if (asked) {
                asked->push_back(std::string(key) + " " + std::string(window) + " " +
                                 std::string(webview) + " " + std::string(origin));
            }
            if (key.starts_with("throwing")) throw std::runtime_error("check failed");
            return !key.starts_with("forbidden");
        };
    CallRequest request{c.method, c.path, c.headers, c.window, &body};
    return route_call(request, {kKey, check, groups});
}

TEST(Router, EachRequestTakesItsRoad) {
    const Case cases[] = {
        {.name = "preflight needs no key",
         .method = "OPTIONS",
         .headers = {},
         .want = Kind::preflight},
        {.name = "a GET without a key is dropped",
         .method = "GET",
         .path = "/__shell/window",
         .headers = {},
         .window = std::nullopt,
         .want = Kind::dropped},
        {.name = "no key",
         .headers = {{"Content-Type", "application/json"}},
         .want = Kind::dropped},
        {.name = "wrong key",
         .headers = headers_with("k3z", "application/json"),
         .want = Kind::dropped},
        {.name = "key of another length",
         .headers = headers_with("k3y0", "application/json"),
         .want = Kind::dropped},
        {.name = "not a window's web view",
         .window = std::nullopt,
         .want = Kind::refused,
         .refusal = "Command echo not allowed by ACL"},
        {.name = "refused by the check",
         .path = "/forbidden%20cmd",
         .want = Kind::refused,
         .refusal = "Command forbidden cmd not allowed by ACL"},
        {.name = "a throwing check refuses",
         .path = "/throwing",
         .want = Kind::refused,
         .refusal = "Command throwing not allowed by ACL"},
        {.name = "bad JSON",
         .body = "{\"a\":",
         .want = Kind::refused,
         .refusal = "invalid JSON arguments for command echo"},
        {.name = "unregistered group",
         .path = "/plugin:tray%7Cnew",
         .want = Kind::refused,
         .refusal = "plugin tray not found"},
        {.name = "group without the command",
         .path = "/plugin:window|no_such",
         .want = Kind::refused,
         .refusal = "Command no_such not found"},
        {.name = "group without a command part",
         .path = "/plugin:window",
         .want = Kind::refused,
         .refusal = "Command  not found"},
        {.name = "group command", .path = "/plugin:window%7Ctitle", .want = Kind::group},
        {.name = "program command"},
        {.name = "raw bytes",
         .headers = headers_with(std::string(kKey), "application/octet-stream")},
    };
    for (const Case& c : cases) {
        // A new body for each row, so that its read count starts at zero.
        FakeBody body(c.body);
        Route r = route(c, body);
        // Not fatal, so the remaining rows still run after a mismatch. For a row that wants a
        // refusal, a wrong kind then makes the `std::get` below throw.
        EXPECT_EQ(kind_of(r), c.want) << c.name;
        if (c.want == Kind::refused) {
            EXPECT_EQ(std::get<route::Refused>(r.kind).text, c.refusal) << c.name;
        }
        // Preflights, window queries and dropped calls read no body.
        if (c.want != Kind::group && c.want != Kind::program && c.want != Kind::refused) {
            // Refusals are left out because they differ: the "bad JSON" row must read the body to
            // find the error, while a call the check refuses has not read it. The next test covers
            // the latter.
            EXPECT_EQ(body.reads, 0) << c.name;
        }
    }
}

TEST(Router, TheCheckSeesTheDecodedCommandLabelAndOrigin) {
    std::vector<std::string> asked;
    FakeBody body("");
    Route r = route({.name = "", .path = "/plugin:window%7Ctitle"}, body, &asked);
    // One entry, so the check is asked once. The fields are command, window, web view and origin;
    // the label `main` fills both middle ones, and `%7C` has already become `|`.
    EXPECT_EQ(asked, std::vector<std::string>{"plugin:window|title main main app://localhost"});
    EXPECT_EQ(r.command, "plugin:window|title");
    EXPECT_EQ(r.origin, "app://localhost");

    // A refused call's body stays unread.
    FakeBody refused_body("{}");
    (void)route({.name = "", .path = "/forbidden"}, refused_body);
    EXPECT_EQ(refused_body.reads, 0);
}

TEST(Router, WithoutAnOriginHeaderTheOriginIsNull) {
    FakeBody body("{}");
    Route r = route({.name = "",
                     .headers = {{"X-SHELL-INVOKE-KEY", std::string(kKey)},
                                 {"Content-Type", "application/json"}}},
                    body);
    EXPECT_EQ(kind_of(r), Kind::program);
    // The text `null`, not an empty string, so the check and later readers get a definite origin
    // that equals no real one.
    EXPECT_EQ(r.origin, "null");
}

TEST(Router, ArgumentsAreTheJsonBodyOrTheRawBytes) {
    FakeBody json_body(R"({"z":1,"a":[true]})");
    Route j = route({.name = ""}, json_body);
    EXPECT_EQ(j.args, (Json{{"z", 1}, {"a", {true}}}));
    // The arguments are compared as a parsed value, but the body as exact text: it is kept as the
    // page sent it, with `z` still before `a`.
    EXPECT_EQ(j.body, R"({"z":1,"a":[true]})");
    EXPECT_FALSE(j.raw);

    FakeBody empty("");
    Route e = route({.name = ""}, empty);
    // An empty body is no JSON error. It counts as an empty object, and the kept text becomes `{}`
    // to agree with it.
    EXPECT_EQ(e.args, Json::object());
    EXPECT_EQ(e.body, "{}");

    // 0xff cannot occur in UTF-8, so the two bytes come through as 1 and 255 only if nothing
    // treats them as text. `text/plain` takes the raw road just as `application/octet-stream` does
    // in the table.
    FakeBody bytes(std::string("\x01\xff", 2));
    Route b = route({.name = "", .headers = headers_with(std::string(kKey), "text/plain")}, bytes);
    ASSERT_TRUE(b.raw);
    EXPECT_EQ(*b.raw, (std::vector<std::uint8_t>{1, 255}));
    EXPECT_TRUE(b.body.empty());
}

TEST(Router, OfTwoHeadersOfOneNameTheFirstCounts) {
    FakeBody body("{}");
    // The second header holds a wrong key. If the last one counted, this call would be dropped.
    Route r = route({.name = "",
                     .headers = {{"x-shell-invoke-key", std::string(kKey)},
                                 {"X-Shell-Invoke-Key", "other"},
                                 {"Content-Type", "application/json"}}},
                    body);
    EXPECT_EQ(kind_of(r), Kind::program);
}

// What the page's end of a call is sent.
struct Sent {
    int status;
    // Empty means that no body is sent at all, which differs from a body that is an empty string.
    std::optional<std::string> body;
    bool operator==(const Sent&) const = default;
};

// Writes into the test's own vector, because the sink itself is handed over to `run_route` and may
// be gone by the time the result is checked.
class RecordingSink : public AnswerSink {
  public:
    explicit RecordingSink(std::vector<Sent>& out) : out_(out) {}
    void send(int status, const std::optional<std::string>& body) override {
        out_.push_back({status, body});
    }

  private:
    std::vector<Sent>& out_;
};

using CallFn = std::function<void(Invoke&)>;

class RunRoute : public ::testing::Test {
  protected:
    // Answers given on the loop thread go out at once.
    static void SetUpTestSuite() { Dispatcher::instance().attach_to_main_context(); }

    // Returns everything that was sent, in order. Comparing it with a list of one entry therefore
    // checks both the answer and that there was no second one. The list is read right after
    // `run_route`, which works because the suite's thread is the loop thread and answers are not
    // queued.
    std::vector<Sent> run(Route route) {
        std::vector<Sent> sent;
        auto app = std::make_shared<AppCore>();
        app->handler = [this](Invoke& call) {
            // Returning false tells the shell that the program does not know the command, which
            // ends in the "not found" text.
            if (!program_) return false;
            program_(call);
            return true;
        };
        auto window = std::make_shared<WindowCore>("main");
        // Stands in for a live window: the answer path only asks whether there is one.
        static int live;
        window->window = reinterpret_cast<GtkWidget*>(&live);
        run_route(*app, route, window, std::make_unique<RecordingSink>(sent));
        // Cleared before the window object is destroyed, so that nothing run from then on takes
        // the address of an `int` for a widget.
        window->window = nullptr;
        return sent;
    }
    CallFn program_;
};

// The route keeps the address of `cmd`, not a copy, so the caller must keep the command alive
// until `run` has returned.
Route group_route(const GroupCommand& cmd) {
    Route r;
    r.command = "plugin:g|c";
    r.kind = route::GroupCall{&cmd};
    return r;
}

// The text goes out as a JSON string, quotes included: `bad address` is expected as status 400
// with the body `"bad address"`.
Sent rejected(std::string_view text) { return {400, Json(std::string(text)).dump()}; }

// Every way a call ends, on the road both ways in share: one text for a throw, whatever it
// throws, and one for a call never answered; the exception's own text never goes out.
TEST_F(RunRoute, EveryEndOfACallAnswersOnce) {
    struct Case {
        const char* name;
        CallFn body;
        Sent want;
    };
    const Case cases[] = {
        {"resolves",
         [](Invoke& c) {
             c.resolver.resolve(Json{{"a", 1}});
         },
         {200, R"({"a":1})"}},
        {"rejects its own text", [](Invoke& c) { reject(c.resolver, "bad address"); },
         rejected("bad address")},
        {"the first answer counts",
         [](Invoke& c) {
             // The call is settled here with 200 and `1`. The rejection after it must leave no
             // trace in the list.
             c.resolver.resolve(1);
             c.resolver.reject(Json("late"));
         },
         {200, "1"}},
        {"throws a standard exception", [](Invoke&) { throw std::runtime_error("token=abc123"); },
         rejected(kUnexpectedFailure)},
        {"throws something else", [](Invoke&) { throw 7; }, rejected(kUnexpectedFailure)},
        {"throws after answering",
         [](Invoke& c) {
             // The answer has gone out when the exception comes, so the failure text must not
             // follow it as a second answer.
             c.resolver.resolve(nullptr);
             throw std::logic_error("after");
         },
         {200, "null"}},
        {"never answers", [](Invoke&) {}, rejected(kNoAnswer)},
    };
    for (const Case& c : cases) {
        // The same body runs first as a group command and then as the program's own handler, so
        // the two roads cannot drift apart in how a call ends.
        const GroupCommand cmd = [&](Invoke& call, std::string_view) { c.body(call); };
        EXPECT_EQ(run(group_route(cmd)), (std::vector<Sent>{c.want})) << "group: " << c.name;

        program_ = c.body;
        Route program;
        program.command = "own";
        program.kind = route::ProgramCall{};
        EXPECT_EQ(run(std::move(program)), (std::vector<Sent>{c.want})) << "program: " << c.name;
    }
}

// `answer` turns a function that returns a value or an error into a group command: the value
// resolves the call, the error text rejects it, and a throw gives the same fixed text as
// elsewhere. It accepts functions with or without the body parameter.
TEST_F(RunRoute, ABuiltInCommandAnswersWhatItGivesOrTheOneText) {
    const GroupCommand value = answer([](Invoke&) -> Answer { return Json(5); });
    const GroupCommand failed =
        answer([](Invoke&) -> Answer { return std::unexpected(std::string("no such window")); });
    const GroupCommand thrown = answer([](Invoke&) -> Answer { throw std::bad_alloc(); });
    const GroupCommand body = answer([](Invoke&, std::string_view b) -> Answer { return Json(b); });
    EXPECT_EQ(run(group_route(value)), (std::vector<Sent>{{200, "5"}}));
    EXPECT_EQ(run(group_route(failed)), (std::vector<Sent>{rejected("no such window")}));
    EXPECT_EQ(run(group_route(thrown)), (std::vector<Sent>{rejected(kUnexpectedFailure)}));
    // The second parameter receives the route's body text. `{}` returned as a JSON string is sent
    // as `"{}"`, quotes included, which tells it apart from an empty object.
    Route with_body = group_route(body);
    with_body.body = "{}";
    EXPECT_EQ(run(std::move(with_body)), (std::vector<Sent>{{200, R"("{}")"}}));
}

TEST_F(RunRoute, RefusedDroppedAndUntakenCallsRunNothing) {
    Route refused;
    refused.kind = route::Refused{"plugin tray not found"};
    EXPECT_EQ(run(std::move(refused)), (std::vector<Sent>{rejected("plugin tray not found")}));

    Route dropped;
    dropped.kind = route::Dropped{};
    // A dropped call gets a bare 403 with no reason, unlike a refused one, whose text the page
    // receives with status 400.
    EXPECT_EQ(run(std::move(dropped)), (std::vector<Sent>{{403, std::nullopt}}));

    program_ = nullptr;  // the handler does not take it
    Route untaken;
    untaken.command = "no_such_command";
    untaken.kind = route::ProgramCall{};
    EXPECT_EQ(run(std::move(untaken)),
              (std::vector<Sent>{rejected("Command no_such_command not found")}));
}

}  // namespace
}  // namespace vn::shell::detail
