/*
 * Builds installers of three kinds, signed by different test signers or unsigned, and checks that
 * verify_installer accepts them or refuses them with the exact error text. SigningKit supplies the
 * working directory, the file makers and the policy to verify against. The parameterised test
 * covers each kind with each signer; separate tests cover added members, damaged containers and a
 * missing keyring. The last tests pass gpgv status text straight to detail::read_gpgv_status,
 * without any installer file. The file tests share one directory, so their file names must differ.
 */
#include "platform/codesign/codesign.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/codesign/detail/codesign.hpp"
#include "tests/platform/codesign/signing_kit.hpp"

namespace vn::codesign {
namespace {
namespace fs = std::filesystem;
using test::Signer;
using test::SigningKit;

enum class Installer { exe, appimage, deb };

struct Case {
    Installer installer;
    // Empty means an unsigned installer. The label then ignores tamper, so an unsigned case with
    // tamper set would clash in name with the plain one.
    std::optional<Signer> signer;
    bool tamper;
    std::optional<std::string> error;  // nothing: accepted
};

// Serves as test name, file name prefix and failure text. GoogleTest needs the names to be unique
// and made of letters, digits and underscores.
std::string label(const Case& c) {
    std::string s = c.installer == Installer::exe        ? "exe"
                    : c.installer == Installer::appimage ? "appimage"
                                                         : "deb";
    if (!c.signer) return s + "_unsigned";
    // Indexed by the numeric value of Signer, so the order must follow that enum, and a new signer
    // needs an entry here to keep the index in range.
    const char* who[] = {"publisher", "other", "expired", "stranger"};
    return s + "_" + who[static_cast<int>(*c.signer)] + (c.tamper ? "_tampered" : "");
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case; failures then show the label instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << label(c); }

class VerifyInstaller : public ::testing::TestWithParam<Case> {
  protected:
    fs::path make(const Case& c) {
        auto& kit = SigningKit::get();
        // The upper-case suffix is deliberate test input: an .EXE must be handled like an .exe.
        const char* ext = c.installer == Installer::exe        ? "Setup.EXE"
                          : c.installer == Installer::appimage ? "App-1.2.AppImage"
                                                               : "app_1.2_amd64.deb";
        fs::path file = kit.dir() / (label(c) + "-" + ext);
        switch (c.installer) {
            case Installer::exe:
                kit.make_exe(file, c.signer);
                break;
            case Installer::appimage:
                kit.make_appimage(file, c.signer);
                break;
            case Installer::deb:
                kit.make_deb(file, c.signer);
                break;
        }
        if (c.tamper) {
            // One byte of the signed content, away from the signature itself.
            std::string bytes = test::read_file(file);
            // The three formats are laid out differently, so each needs its own place to damage.
            std::size_t at = c.installer == Installer::exe        ? 0x201
                             : c.installer == Installer::appimage ? bytes.size() / 3
                                                                  : 0x48 + 2;
            // Flipping a single bit always changes the byte and keeps the file length, so sizes
            // and offsets in the container still fit.
            bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
            test::write_file(file, bytes);
        }
        return file;
    }
};

TEST_P(VerifyInstaller, AcceptsOnlyTheExpectedPublisher) {
    const Case& c = GetParam();
    auto result = verify_installer(make(c), SigningKit::get().policy());
    if (c.error) {
        ASSERT_FALSE(result.has_value());
        // Compares the whole message, so a refusal for the wrong reason fails as well.
        EXPECT_EQ(result.error(), *c.error);
    } else {
        EXPECT_TRUE(result.has_value()) << result.error();
    }
}

// These texts must equal the verifier's messages word for word; the table and the later tests
// share them.
const std::string kMissing = "installer signature missing";
const std::string kInvalid = "installer signature invalid";
const std::string kExpired = "installer signature expired";
const std::string kOther = "installer signed by another publisher";

// The stranger is the one signer whose result depends on the kind: invalid for an exe, another
// publisher for an AppImage or a deb. A tampered file must be reported as invalid and not as
// missing, since its signature is still there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, VerifyInstaller,
    ::testing::Values(Case{Installer::exe, Signer::publisher, false, std::nullopt},
                      Case{Installer::exe, std::nullopt, false, kMissing},
                      Case{Installer::exe, Signer::publisher, true, kInvalid},
                      Case{Installer::exe, Signer::other, false, kOther},
                      Case{Installer::exe, Signer::expired, false, kExpired},
                      Case{Installer::exe, Signer::stranger, false, kInvalid},
                      Case{Installer::appimage, Signer::publisher, false, std::nullopt},
                      Case{Installer::appimage, std::nullopt, false, kMissing},
                      Case{Installer::appimage, Signer::publisher, true, kInvalid},
                      Case{Installer::appimage, Signer::other, false, kOther},
                      Case{Installer::appimage, Signer::expired, false, kExpired},
                      Case{Installer::appimage, Signer::stranger, false, kOther},
                      Case{Installer::deb, Signer::publisher, false, std::nullopt},
                      Case{Installer::deb, std::nullopt, false, kMissing},
                      Case{Installer::deb, Signer::publisher, true, kInvalid},
                      Case{Installer::deb, Signer::other, false, kOther},
                      Case{Installer::deb, Signer::expired, false, kExpired},
                      Case{Installer::deb, Signer::stranger, false, kOther}),
    [](const auto& info) { return label(info.param); });

// A signed package with one more member that the signature does not cover.
TEST(VerifyDeb, RefusesMembersOutsideTheSignature) {
    auto& kit = SigningKit::get();
    fs::path deb = kit.dir() / "extra.deb";
    kit.make_deb(deb, Signer::publisher);
    std::string bytes = test::read_file(deb);
    // A complete ar member: a 60-byte header with name, time, owner, group, mode and size, then 4
    // bytes of data, matching the size field. The signed members stay untouched, so the refusal
    // has to come from noticing that this one is not covered.
    std::string extra = "data.tar.gz/    0           0     0     100644  4         `\nEVIL";
    test::write_file(deb, bytes + extra);
    auto result = verify_installer(deb, kit.policy());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kInvalid);
}

// An AppImage whose signature section was moved out of place by a crafted section table, or a
// file that is not what its name says, is refused without reading out of bounds.
TEST(VerifyInstaller, DamagedContainersAreRefused) {
    auto& kit = SigningKit::get();
    for (const char* name : {"a.AppImage", "a.deb", "a.exe"}) {
        fs::path f = kit.dir() / name;
        // The literal is split after \x7f because the hex escape would otherwise swallow the "E".
        // The six bytes begin a 64-bit little-endian ELF file, and the 0xff bytes after them turn
        // its offsets and counts into huge values, far beyond the 106 bytes in the file.
        test::write_file(f, std::string("\x7f"
                                        "ELF\2\1",
                                        6) +
                                std::string(100, '\xff'));
        auto result = verify_installer(f, kit.policy());
        ASSERT_FALSE(result) << name;
        // All three names give the same answer: a container that cannot be read has no signature
        // to judge, so it is missing rather than invalid.
        EXPECT_EQ(result.error(), kMissing) << name;
    }
}

TEST(VerifyInstaller, MissingKeyringIsAClearFailure) {
    auto& kit = SigningKit::get();
    fs::path app = kit.dir() / "nokey.AppImage";
    kit.make_appimage(app, Signer::publisher);
    // auto makes a copy, so changing the keyring path below leaves the kit's policy as it is for
    // the other tests.
    auto policy = kit.policy();
    policy.openpgp_keyring = kit.dir() / "absent.gpg";
    auto result = verify_installer(app, policy);
    ASSERT_FALSE(result);
    // The AppImage is properly signed, so the message blames the missing key and not the
    // installer.
    EXPECT_EQ(result.error(), "installer signature check failed: publisher key not installed");
}

TEST(GpgvStatus, ExpiredKeyIsRefusedAlthoughGpgvExitsZero) {
    std::string status =
        "[GNUPG:] NEWSIG\n[GNUPG:] EXPKEYSIG D996B954BD6EC019 Velunor\n"
        "[GNUPG:] VALIDSIG 07DC 2020-01-01 1577840400 0 4 0 22 8 00 07DC\n";
    // The second argument is the exit code, zero here. The status lines even include VALIDSIG, so
    // the expiry has to be taken from EXPKEYSIG.
    auto verdict = detail::read_gpgv_status(status, 0);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), kExpired);
}

TEST(GpgvStatus, SignerNameIsTheUserIdWithoutMailOrComment) {
    // Wraps a user id in the smallest status text of one good signature; the name is whatever
    // follows the key id on the GOODSIG line.
    auto name = [](std::string uid) {
        return detail::read_gpgv_status(
            "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG ABCD " + uid + "\n[GNUPG:] VALIDSIG X\n", 0);
    };
    EXPECT_EQ(name("Velunor <release@velunor.io>").value(), "Velunor");
    EXPECT_EQ(name("Velunor (release key) <r@v.io>").value(), "Velunor");
    // The status text escapes special characters with a percent sign, so "%25" has to come back as
    // "%". Spaces inside the name stay.
    EXPECT_EQ(name("Velunor%25 Ltd").value(), "Velunor% Ltd");
    EXPECT_EQ(name("Velunor Ltd <r@v.io>").value(), "Velunor Ltd");
}

TEST(GpgvStatus, TwoSignaturesAreNotOne) {
    std::string one = "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG A Velunor\n[GNUPG:] VALIDSIG X\n";
    // Each half alone has the form accepted in the test above. Only the repetition makes it
    // invalid, even with exit code zero.
    auto verdict = detail::read_gpgv_status(one + one, 0);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), kInvalid);
}

}  // namespace
}  // namespace vn::codesign
