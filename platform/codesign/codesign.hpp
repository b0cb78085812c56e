#pragma once
// Publisher-signature check of a downloaded installer, one mechanism per kind:
//  - .exe, .msi: the embedded Authenticode signature (osslsigncode), chained to `ca_file`, whose
//    signer certificate's common name is the publisher;
//  - .AppImage: an OpenPGP detached signature stored in the ELF section ".sha256_sig", made over
//    the whole file with the bytes of ".sha256_sig" and ".sig_key" (when present) set to zero;
//  - .deb: an OpenPGP signature in the archive member "_gpgorigin", made over the contents of
//    "debian-binary", "control.tar*" and "data.tar*" in that order;
// both OpenPGP kinds are checked with gpgv against `openpgp_keyring` only, and the signing key's
// user name must be the publisher.
#include <expected>
#include <filesystem>
#include <string>

namespace vn::codesign {

struct Policy {
    std::string publisher;                  // signer name that is accepted, exactly
    std::filesystem::path openpgp_keyring;  // publisher's public key(s) (gpg --export output)
    std::filesystem::path ca_file;          // PEM trust anchors for Authenticode
};

// Success only for a file validly signed by policy.publisher. The error is a short text for the
// page, starting "installer signature " (e.g. "installer signature missing").
[[nodiscard]] std::expected<void, std::string> verify_installer(const std::filesystem::path& file,
                                                                const Policy& policy);

}  // namespace vn::codesign
