#pragma once
// Test-time signing: throw-away keys and certificates, and small installers of each kind signed
// with them. Made fresh in every test process; nothing here is trusted outside the tests.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/codesign/codesign.hpp"
#include "tests/support/files.hpp"

namespace vn::test {

enum class Signer {
    publisher,  // the expected publisher, trusted
    other,      // trusted, but another publisher
    expired,    // the publisher's name on a key or certificate that has expired
    stranger,   // the publisher's name, but a key or certificate nobody trusts
};

class SigningKit {
  public:
    // Made once per process in a fresh temporary folder.
    static SigningKit& get();
    ~SigningKit();

    // Trusts exactly this kit's publisher keys and test root.
    codesign::Policy policy() const;

    // Each writes a small installer to `out`, signed by `signer` or unsigned.
    void make_exe(const std::filesystem::path& out, std::optional<Signer> signer) const;
    // The probe program (records that it ran in $VN_TEST_INSTALLER_MARKER) as an AppImage.
    void make_appimage(const std::filesystem::path& out, std::optional<Signer> signer) const;
    void make_deb(const std::filesystem::path& out, std::optional<Signer> signer) const;

    const std::filesystem::path& dir() const { return dir_.path(); }

  private:
    SigningKit();
    void end_agents();
    TempDir dir_{"vn-signing-kit"};
};

}  // namespace vn::test
