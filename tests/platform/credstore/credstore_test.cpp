// Runs against the real Secret Service (label "keyring": a private D-Bus session with an
// unlocked gnome-keyring). Every test uses its own service name, since they run in parallel.
#include "platform/credstore/credstore.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.hpp"
#include "tests/support/files.hpp"
#include "tests/support/secret_schema.hpp"

namespace vn::credstore {
namespace {

std::string unique_service(const char* what) {
    return std::string("vn.test.credstore.") + what + "." + std::to_string(getpid());
}

TEST(CredstoreKeyring, SetGetReplaceRemove) {
    auto e = Entry::open(unique_service("basic"), "shared");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->get_secret().value(), std::nullopt);
    EXPECT_EQ(e->remove().value(), false);

    ASSERT_TRUE(e->set_secret("first \xC3\xA9")) << e->set_secret("x").error();
    EXPECT_EQ(e->get_secret().value(), "first \xC3\xA9");
    ASSERT_TRUE(e->set_secret("second"));
    EXPECT_EQ(e->get_secret().value(), "second");

    // Another account under the same service is another entry.
    auto other = Entry::open(e->service(), "other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->get_secret().value(), std::nullopt);

    EXPECT_EQ(e->remove().value(), true);
    EXPECT_EQ(e->get_secret().value(), std::nullopt);
    EXPECT_EQ(e->remove().value(), false);
}

TEST(CredstoreKeyring, LengthLimitInUtf16UnitsCheckedBeforeStoring) {
    auto e = Entry::open(unique_service("limit"), "shared");
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->set_secret("previous"));
    const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    std::string emojis;
    for (int i = 0; i < 640; ++i) emojis += emoji;
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {std::string(1280, 'a'), true},
        {std::string(1281, 'a'), false},
        {emojis, true},
        {emojis + "a", false},
        {std::string(1279, 'a') + emoji, false},
        {std::string(1280, 'a').replace(0, 2, "\xC3\xA9"), true},  // 1279 units
    };
    for (const auto& c : cases) {
        const auto r = e->set_secret(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text.size();
        if (!r) {
            EXPECT_EQ(r.error().find(c.text.substr(0, 32)), std::string::npos);
            EXPECT_EQ(e->get_secret().value(), "previous");
        } else {
            EXPECT_EQ(e->get_secret().value(), c.text);
            ASSERT_TRUE(e->set_secret("previous"));
        }
    }
    EXPECT_FALSE(e->set_secret("bad \xFF utf-8"));
    EXPECT_FALSE(e->set_secret(std::string("nul\0inside", 10)));
    EXPECT_EQ(e->get_secret().value(), "previous");
    (void)e->remove();
}

TEST(CredstoreKeyring, StoredValueThatIsNotTextIsAFailure) {
    const std::string service = unique_service("binary");
    const SecretSchema schema = test::entry_schema("some.other.program");
    SecretValue* value = secret_value_new("\xFF\xFE\x00\x01", 4, "application/octet-stream");
    GError* err = nullptr;
    ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "binary",
                                                  value, nullptr, &err, "service", service.c_str(),
                                                  "account", "shared", nullptr));
    secret_value_unref(value);

    auto e = Entry::open(service, "shared");
    ASSERT_TRUE(e);
    const auto got = e->get_secret();
    ASSERT_FALSE(got) << "a value that is not text must not read as a missing entry";
    EXPECT_FALSE(got.error().empty());
    EXPECT_EQ(e->remove().value(), true);  // written by another program, same entry
}

using Attributes = std::map<std::string, std::string>;

// The attributes of every item holding this service and account, whatever its schema.
std::vector<Attributes> items_of(const std::string& service, const std::string& account) {
    GError* err = nullptr;
    SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
    EXPECT_NE(svc, nullptr);
    if (svc == nullptr) return {};
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GList* found =
        secret_service_search_sync(svc, nullptr, query, SECRET_SEARCH_ALL, nullptr, &err);
    EXPECT_EQ(err, nullptr);
    std::vector<Attributes> out;
    for (GList* l = found; l != nullptr; l = l->next) {
        GHashTable* attrs = secret_item_get_attributes(static_cast<SecretItem*>(l->data));
        Attributes a;
        GHashTableIter it;
        gpointer k, v;
        g_hash_table_iter_init(&it, attrs);
        while (g_hash_table_iter_next(&it, &k, &v)) {
            a[static_cast<const char*>(k)] = static_cast<const char*>(v);
        }
        g_hash_table_unref(attrs);
        out.push_back(std::move(a));
    }
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(query);
    g_object_unref(svc);
    return out;
}

// Runs a shell command; its standard output, and whether it exited with 0.
std::pair<std::string, bool> run(const std::string& cmd) {
    auto r = test::run_shell(cmd);
    return {std::move(r.out), r.status == 0};
}

// Who writes an item for the entry: this layer; a program storing plain libsecret passwords
// under the generic schema name, or under a schema name of its own; secret-tool (no schema name).
enum class Writer { ours, generic, other_schema, secret_tool };

void store_as(Writer w, const Entry& e, const std::string& secret) {
    if (w == Writer::ours) {
        ASSERT_TRUE(e.set_secret(secret));
        return;
    }
    if (w == Writer::secret_tool) {
        const auto [out, ok] =
            run("printf '%s' '" + secret + "' | secret-tool store --label=foreign service '" +
                e.service() + "' account shared");
        ASSERT_TRUE(ok) << "secret-tool (libsecret-tools) is needed: " << out;
        return;
    }
    const SecretSchema schema = test::entry_schema(
        w == Writer::generic ? "org.freedesktop.Secret.Generic" : "org.example.App");
    GError* err = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign",
                                           secret.c_str(), nullptr, &err, "service",
                                           e.service().c_str(), "account", "shared", nullptr))
        << (err ? err->message : "");
}

// The store keeps modification times in whole seconds: this makes the next write the newer one.
void next_second() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

TEST(CredstoreKeyring, OneEntryWhateverProgramWroteIt) {
    // items: how many the two writes leave. The store replaces in place an item whose
    // attributes include the new one's, so some writes take over the other item.
    const struct {
        Writer first, second;
        std::size_t items;
    } cases[] = {
        {Writer::ours, Writer::other_schema, 2},     // theirs newer
        {Writer::other_schema, Writer::generic, 2},  // theirs older
        {Writer::other_schema, Writer::ours, 1},    {Writer::ours, Writer::secret_tool, 1},
        {Writer::secret_tool, Writer::ours, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(n));
        const std::string service = unique_service(("foreign" + std::to_string(n++)).c_str());
        auto e = Entry::open(service, "shared");
        ASSERT_TRUE(e);
        store_as(c.first, *e, "first");
        next_second();
        store_as(c.second, *e, "second");
        ASSERT_EQ(items_of(service, "shared").size(), c.items);
        // The most recently modified item is the entry, whoever wrote it.
        EXPECT_EQ(e->get_secret().value(), "second");

        ASSERT_TRUE(e->set_secret("new"));
        const auto items = items_of(service, "shared");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0], (Attributes{{"service", service},
                                        {"account", "shared"},
                                        {"xdg:schema", "org.freedesktop.Secret.Generic"}}));
        EXPECT_EQ(e->get_secret().value(), "new");
        // Readers of other programs: by the two attributes alone, and by the generic schema.
        EXPECT_EQ(run("secret-tool lookup service '" + service + "' account shared").first, "new");
        GError* err = nullptr;
        const SecretSchema generic = test::entry_schema("org.freedesktop.Secret.Generic");
        gchar* theirs = secret_password_lookup_sync(&generic, nullptr, &err, "service",
                                                    service.c_str(), "account", "shared", nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_STREQ(theirs, "new");
        secret_password_free(theirs);

        // A delete removes every item, ours and theirs.
        store_as(Writer::other_schema, *e, "theirs-again");
        EXPECT_EQ(e->remove().value(), true);
        EXPECT_TRUE(items_of(service, "shared").empty());
        EXPECT_EQ(e->get_secret().value(), std::nullopt);
        EXPECT_FALSE(run("secret-tool lookup service '" + service + "' account shared").second);
    }
}

// One writer process of the two-writer test; it stores once for each byte written to its pipe.
class WriterProcess {
  public:
    WriterProcess(const char* mode, std::string tag, const std::string& service,
                  const std::filesystem::path& out)
        : tag_(std::move(tag)) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        go_ = fds[1];
        child_.emplace(std::vector<std::string>{VN_CREDSTORE_WRITER, mode, tag_, service,
                                                std::to_string(fds[0])},
                       std::map<std::string, std::optional<std::string>>{},
                       test::ChildOutput{.out = out, .err = out, .keep_fd = fds[0]});
        ::close(fds[0]);
    }
    ~WriterProcess() {
        ::close(go_);
        (void)child_->wait(std::chrono::seconds(5));
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    void go() const { ASSERT_EQ(::write(go_, "g", 1), 1); }
    // "ok", "fail <message>", or nullopt while the round runs.
    [[nodiscard]] std::optional<std::string> result(long round) const {
        std::istringstream lines(child_->out());
        const std::string prefix = std::to_string(round) + " ";
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix)) return line.substr(prefix.size());
        }
        return std::nullopt;
    }
    [[nodiscard]] std::string secret(long round) const {
        return tag_ + "-" + std::to_string(round);
    }

  private:
    std::string tag_;
    int go_ = -1;
    std::optional<test::Child> child_;
};

// Two writers that follow the rule, started at the same instant, over and over: each trial must
// leave an item, and the read must give a record that a writer reported stored. Our stores must
// succeed although the other writer's deletes make items vanish under our search, and so must
// reads made meanwhile.
TEST(CredstoreKeyring, TwoWritersAtOnceLeaveAStoredRecord) {
    constexpr long kTrials = 250;
    for (const char* other : {"ours", "foreign"}) {
        SCOPED_TRACE(other);
        const std::string service = unique_service((std::string("race-") + other).c_str());
        auto e = Entry::open(service, "shared");
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->set_secret("before"));
        test::TempDir tmp;
        const WriterProcess a("ours", "a", service, tmp.path() / "a.out");
        const WriterProcess b(other, "b", service, tmp.path() / "b.out");
        long no_item = 0, wrong_record = 0, failed_ours = 0, failed_reads = 0;
        for (long round = 0; round < kTrials; ++round) {
            a.go();
            b.go();
            std::optional<std::string> ra, rb;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!(ra = a.result(round)) || !(rb = b.result(round))) {
                ASSERT_LT(std::chrono::steady_clock::now(), until) << "round " << round;
                if (!e->get_secret()) ++failed_reads;
            }
            failed_ours += (*ra != "ok") + (std::string_view(other) == "ours" && *rb != "ok");
            if (*ra != "ok") ADD_FAILURE() << "ours: " << *ra;
            if (items_of(service, "shared").empty()) ++no_item;
            const auto got = e->get_secret();
            const bool stored = (*ra == "ok" && got && *got == a.secret(round)) ||
                                (*rb == "ok" && got && *got == b.secret(round));
            if ((*ra == "ok" || *rb == "ok") && !stored) ++wrong_record;
        }
        std::printf(
            "two writers (ours, %s): %ld trials, %ld left no item, %ld read no stored "
            "record, %ld of our stores failed, %ld reads meanwhile failed\n",
            other, kTrials, no_item, wrong_record, failed_ours, failed_reads);
        EXPECT_EQ(no_item, 0);
        EXPECT_EQ(wrong_record, 0);
        EXPECT_EQ(failed_ours, 0);
        EXPECT_EQ(failed_reads, 0);
        // Alone again, a store leaves exactly one item.
        ASSERT_TRUE(e->set_secret("after"));
        EXPECT_EQ(items_of(service, "shared").size(), 1u);
        EXPECT_EQ(e->get_secret().value(), "after");
        (void)e->remove();
    }
}

}  // namespace
}  // namespace vn::credstore
