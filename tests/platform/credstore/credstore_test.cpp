// Runs against the real Secret Service (label "keyring": a private D-Bus session with an
// unlocked gnome-keyring). Every test uses its own service name, since they run in parallel.
#include "platform/credstore/credstore.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <string>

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
    const SecretSchema schema = {"some.other.program",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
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

}  // namespace
}  // namespace vn::credstore
