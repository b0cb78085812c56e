// The store that cannot be reached: no session bus. Runs outside the keyring session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/credstore/credstore.hpp"

namespace vn::credstore {
namespace {

TEST(CredstoreNoBus, EveryOperationFailsWithAMessage) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vn-no-bus", 1);
    // Without a display, a D-Bus client cannot autolaunch a session bus through X11 either.
    unsetenv("DISPLAY");
    auto e = Entry::open("vn.test.nobus", "shared");
    // Opening succeeds with no bus to reach; the failure shows only in the operations below.
    ASSERT_TRUE(e);
    const std::string secret = "secret-value-0123456789";
    const auto set = e->set_secret(secret);
    ASSERT_FALSE(set);
    EXPECT_FALSE(set.error().empty());
    // Error messages may end up in logs, so they must not repeat the secret.
    EXPECT_EQ(set.error().find(secret), std::string::npos);
    const auto get = e->get_secret();
    ASSERT_FALSE(get) << "an unreachable store is not a missing entry";
    EXPECT_FALSE(get.error().empty());
    const auto del = e->remove();
    ASSERT_FALSE(del);
    EXPECT_FALSE(del.error().empty());
}

TEST(CredstoreNames, CheckedOnOpen) {
    EXPECT_TRUE(Entry::open("io.example.service", "shared"));
    EXPECT_FALSE(Entry::open("", "shared"));
    EXPECT_FALSE(Entry::open("svc", ""));
    EXPECT_FALSE(Entry::open("svc\xFF", "shared"));
    // The explicit length keeps the embedded null; a plain literal would end at "s" and be a valid
    // name.
    EXPECT_FALSE(Entry::open(std::string("s\0v", 3), "shared"));
    // 514 fails and the next line's 513 passes, which pins the account limit from both sides.
    EXPECT_FALSE(Entry::open("svc", std::string(514, 'a')));
    EXPECT_TRUE(Entry::open("svc", std::string(513, 'a')));
    EXPECT_FALSE(Entry::open(std::string(32767, 's'), "a"));
}

TEST(CredstoreUtf16, Length) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("abc"), 3u);
    // Two-, three- and four-byte characters: 1 + 1 + 2 units, since the last lies above U+FFFF and
    // needs a surrogate pair.
    EXPECT_EQ(utf16_length("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
    EXPECT_EQ(utf16_length("\xFF"), std::nullopt);
    EXPECT_EQ(utf16_length("\xC0\x80"), std::nullopt);          // overlong
    EXPECT_EQ(utf16_length("\xED\xA0\x80"), std::nullopt);      // surrogate
    EXPECT_EQ(utf16_length("\xF4\x90\x80\x80"), std::nullopt);  // past U+10FFFF
    EXPECT_EQ(utf16_length("\xE2\x82"), std::nullopt);          // cut short
}

}  // namespace
}  // namespace vn::credstore
