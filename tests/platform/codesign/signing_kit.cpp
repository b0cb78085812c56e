/*
 * Builds throw-away installers for the codesign tests by writing PE and ar bytes directly and
 * running command-line tools for the rest. The constructor runs a script that is handed the kit's
 * folder, and the policy and the make functions then take their keys, certificates and gpg homes
 * from that folder. An exe is signed by osslsigncode, an AppImage gets an armored gpg signature
 * patched into a reserved ELF section, and a deb carries a detached one as an extra archive
 * member. A tool that exits non-zero surfaces as an exception, except while agents are being
 * ended.
 */
#include "tests/platform/codesign/signing_kit.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/codesign/detail/codesign.hpp"
#include "tests/support/child.hpp"

namespace vn::test {
namespace fs = std::filesystem;

namespace {

// Runs a shell command line; throws with its output on a non-zero exit.
void shell(const std::string& command_line) {
    // Tests narrow PATH to their stubs; the kit's own tools are the system's.
    auto run =
        run_shell("PATH=/usr/local/bin:/usr/bin:/bin; export PATH; " + command_line + " 2>&1");
    if (run.status != 0)
        throw std::runtime_error("command failed: " + command_line + "\n" + run.out);
}

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Little-endian, so 0x8664 is stored as 64 86. The string is never grown: the caller must make
// sure that the whole value fits at `at`.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = char(v & 0xff), s[at + 1] = char(v >> 8);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xff);
}
void put64(std::string& s, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = char((v >> (8 * i)) & 0xff);
}

// A minimal x86-64 PE image with one code section: enough for Authenticode.
std::string minimal_pe() {
    // 0x200 bytes of headers plus 0x200 of section data; fields not set below stay zero.
    std::string f(0x400, '\0');
    f[0] = 'M', f[1] = 'Z';
    put32(f, 0x3c, 0x40);
    std::memcpy(f.data() + 0x40, "PE\0\0", 4);
    std::size_t c = 0x44;
    // x86-64, one section, and an optional header of 240 bytes: 112 fixed plus 16 data directories
    // of 8.
    put16(f, c, 0x8664), put16(f, c + 2, 1), put16(f, c + 16, 240), put16(f, c + 18, 0x22);
    std::size_t o = c + 20;
    put16(f, o, 0x20b);
    put32(f, o + 4, 0x200);                             // size of code
    put32(f, o + 16, 0x1000);                           // entry point
    put32(f, o + 20, 0x1000);                           // base of code
    put64(f, o + 24, 0x140000000ull);                   // image base
    put32(f, o + 32, 0x1000), put32(f, o + 36, 0x200);  // section and file alignment
    put16(f, o + 40, 6), put16(f, o + 48, 6);           // OS and subsystem versions
    put32(f, o + 56, 0x2000), put32(f, o + 60, 0x200);  // image and headers size
    put16(f, o + 68, 2), put16(f, o + 70, 0x8160);      // GUI subsystem, DLL characteristics
    put64(f, o + 72, 0x100000), put64(f, o + 80, 0x1000), put64(f, o + 88, 0x100000),
        put64(f, o + 96, 0x1000);
    put32(f, o + 108, 16);  // data directories
    // The section table follows the optional header: 0x58 + 240 = 0x148. Its one 40-byte entry
    // ends at 0x170, inside the 0x200 bytes of headers.
    std::size_t s = o + 240;
    std::memcpy(f.data() + s, ".text", 5);
    put32(f, s + 8, 0x200), put32(f, s + 12, 0x1000), put32(f, s + 16, 0x200),
        put32(f, s + 20, 0x200), put32(f, s + 36, 0x60000020);
    // A single `ret`: file offset 0x200 is mapped at 0x1000, the entry point.
    f[0x200] = char(0xc3);
    return f;
}

struct ArMember {
    std::string name, data;
};
std::string ar_archive(const std::vector<ArMember>& members) {
    std::string out = "!<arch>\n";
    for (const auto& m : members) {
        // The fields add up to 60 bytes, plus the terminating null that is not appended. The
        // widths only pad, so a name over 16 characters would shift every later field.
        char h[61];
        std::snprintf(h, sizeof h, "%-16s%-12d%-6d%-6d%-8s%-10zu`\n", m.name.c_str(), 0, 0, 0,
                      "100644", m.data.size());
        out.append(h, 60);
        out += m.data;
        // Members start at even offsets, but the size field leaves the padding out: 25 bytes of
        // data are followed by one newline and still listed as 25.
        if (m.data.size() % 2) out += '\n';
    }
    return out;
}

}  // namespace

SigningKit& SigningKit::get() {
    static SigningKit kit;
    return kit;
}

SigningKit::SigningKit() {
    try {
        shell("bash " + q(fs::path(VN_CODESIGN_TEST_DIR) / "make-signing-fixtures.sh") + " " +
              q(dir()));
    } catch (...) {
        // The destructor does not run when the constructor throws, so the agents have to be ended
        // here too.
        end_agents();
        throw;
    }
}

// The body runs before `dir_` is destroyed, so the gpg homes still exist when gpgconf is pointed
// at them.
SigningKit::~SigningKit() { end_agents(); }

void SigningKit::end_agents() {
    // gpg leaves an agent running per home; end them with the kit.
    for (const char* home : {"gnupg", "stranger-gnupg"})
        (void)run_shell("PATH=/usr/bin:/bin gpgconf --homedir " + q(dir() / home) +
                        " --kill all >/dev/null 2>&1");
}

codesign::Policy SigningKit::policy() const {
    return {"Velunor", dir() / "keyring.gpg", dir() / "ca.pem"};
}

namespace {

// Returns the start of a gpg command, ending in a space, to which the callers append the signing
// options and files.
std::string gpg_signer(const fs::path& dir, Signer signer) {
    auto home = [&](const char* h) { return "GNUPGHOME=" + q(dir / h) + " gpg --batch --quiet "; };
    switch (signer) {
        case Signer::publisher:
            return home("gnupg") + "--local-user release@velunor.io ";
        case Signer::other:
            return home("gnupg") + "--local-user release@other.example ";
        case Signer::expired:
            // gpg will not sign with an expired key, so its clock is set back for this one
            // command.
            return home("gnupg") +
                   "--faked-system-time 20200101T010000 --local-user old@velunor.io ";
        case Signer::stranger:
            return home("stranger-gnupg") + "--local-user fake@velunor.io ";
    }
    return {};
}

}  // namespace

void SigningKit::make_exe(const fs::path& out, std::optional<Signer> signer) const {
    fs::path unsigned_pe = out.string() + ".unsigned";
    write_file(unsigned_pe, minimal_pe());
    if (!signer) {
        fs::rename(unsigned_pe, out);
        return;
    }
    const char* name = *signer == Signer::publisher ? "publisher"
                       : *signer == Signer::other   ? "other"
                       : *signer == Signer::expired ? "expired"
                                                    : "untrusted";
    // Clears an earlier result, so that the tool creates its output afresh.
    fs::remove(out);
    shell("osslsigncode sign -certs " + q(dir() / (std::string(name) + ".pem")) + " -key " +
          q(dir() / (std::string(name) + ".key")) + " -in " + q(unsigned_pe) + " -out " + q(out) +
          " >/dev/null");
    fs::remove(unsigned_pe);
}

void SigningKit::make_appimage(const fs::path& out, std::optional<Signer> signer) const {
    fs::path zeros = dir() / "sig-space";
    // Reserves 8192 bytes for the signature. gpg signs the file while they are still zero, so a
    // check has to read this section as zeros to arrive at the same bytes.
    write_file(zeros, std::string(8192, '\0'));
    fs::remove(out);
    shell("objcopy --add-section .sha256_sig=" + q(zeros) +
          " --set-section-flags .sha256_sig=noload,readonly " + q(VN_TEST_PROBE_PROGRAM) + " " +
          q(out));
    if (!signer) return;
    fs::path sig = out.string() + ".asc";
    // In batch mode gpg refuses to overwrite an existing output file.
    fs::remove(sig);
    shell(gpg_signer(dir(), *signer) + "--armor --detach-sign -o " + q(sig) + " " + q(out));
    std::string armored = read_file(sig);
    fs::remove(sig);
    auto sections = codesign::detail::elf_sections(out);
    if (!sections) throw std::runtime_error("probe is not ELF");
    for (const auto& s : *sections) {
        if (s.name != ".sha256_sig") continue;
        if (armored.size() > s.range.size) throw std::runtime_error("signature too large");
        std::string image = read_file(out);
        // Overwrites exactly as many bytes as the signature has, so the file size and all later
        // offsets stay the same and the rest of the section remains zero.
        image.replace(s.range.offset, armored.size(), armored);
        write_file(out, image);
        return;
    }
    throw std::runtime_error("no signature section");
}

void SigningKit::make_deb(const fs::path& out, std::optional<Signer> signer) const {
    std::vector<ArMember> members{{"debian-binary", "2.0\n"},
                                  {"control.tar.xz", "control of a test package"},
                                  {"data.tar.xz", "data of a test package, odd length"}};
    if (signer) {
        fs::path data = out.string() + ".signed-part", sig = out.string() + ".sig";
        // The signature covers the three contents joined in archive order, without ar headers or
        // padding.
        write_file(data, members[0].data + members[1].data + members[2].data);
        fs::remove(sig);
        shell(gpg_signer(dir(), *signer) + "--detach-sign -o " + q(sig) + " " + q(data));
        members.push_back({"_gpgorigin", read_file(sig)});
        fs::remove(data);
        fs::remove(sig);
    }
    write_file(out, ar_archive(members));
}

}  // namespace vn::test
