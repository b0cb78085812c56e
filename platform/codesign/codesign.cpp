/*
 * Decides whether an installer carries a valid signature by the publisher the policy names.
 * verify_installer picks a check by file name: the AppImage and Debian checks find the signature
 * and the signed byte ranges in the container and share verify_openpgp, which streams those bytes
 * to gpgv, while Windows installers go to osslsigncode. The functions in detail parse the
 * containers and turn the tools' output into a verdict. The signer's name is compared only after
 * the tool's verdict is good, and each failure comes back as a short text.
 */
#include "platform/codesign/codesign.hpp"

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codesign/detail/codesign.hpp"
#include "platform/os/process.hpp"
#include "platform/text/text.hpp"

namespace vn::codesign {
namespace fs = std::filesystem;
using detail::Range;

namespace {

// "Missing" also covers a file whose container cannot be read as the expected format; "invalid"
// means that a signature or the layout around it does not hold.
constexpr std::string_view kMissing = "installer signature missing";
constexpr std::string_view kInvalid = "installer signature invalid";
constexpr std::string_view kExpired = "installer signature expired";

std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

// A private scratch folder for the tools' files, removed with its content.
class ScratchDir {
  public:
    ScratchDir() {
        std::error_code ec;
        auto base = fs::temp_directory_path(ec);
        std::string tmpl = (ec ? fs::path("/tmp") : base) / "vn-codesign-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the writable buffer. If it
        // fails, path_ stays empty, ok() is false and the destructor removes nothing.
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~ScratchDir() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

bool write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Streams the given pieces of `file` in order; bytes inside a zeroed range read as 0.
class PieceReader {
  public:
    PieceReader(const fs::path& file, std::vector<Range> pieces, std::vector<Range> zeroed)
        : in_(file, std::ios::binary),
          pieces_(std::move(pieces)),
          zeroed_(std::move(zeroed)),
          buf_(1 << 20) {}
    bool ok() const { return static_cast<bool>(in_); }
    // Returns the next block of at most 1 MiB, as a view into buf_ that the following call
    // overwrites. An empty view means that nothing more comes; a short read gives the same, and so
    // do later calls, since the stream stays failed.
    std::string_view next() {
        // Steps over finished and zero-length pieces here, so that an empty piece does not produce
        // an empty view before the real end.
        while (index_ < pieces_.size() && done_ == pieces_[index_].size) {
            ++index_;
            done_ = 0;
        }
        if (index_ == pieces_.size() || !in_) return {};
        const Range& piece = pieces_[index_];
        std::uint64_t offset = piece.offset + done_;
        std::uint64_t n = std::min<std::uint64_t>(buf_.size(), piece.size - done_);
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(buf_.data(), static_cast<std::streamsize>(n));
        if (static_cast<std::uint64_t>(in_.gcount()) != n) return {};
        // The overlap is computed in file offsets, because a zeroed range can cross a block
        // border: 12 bytes at 1048570 lose 6 bytes in the first block and 6 in the second.
        for (const Range& z : zeroed_) {
            std::uint64_t lo = std::max(offset, z.offset);
            std::uint64_t hi = std::min(offset + n, z.offset + z.size);
            if (lo < hi) std::memset(buf_.data() + (lo - offset), 0, hi - lo);
        }
        done_ += n;
        return {buf_.data(), static_cast<std::size_t>(n)};
    }

  private:
    std::ifstream in_;
    std::vector<Range> pieces_, zeroed_;
    std::vector<char> buf_;
    std::size_t index_ = 0;
    std::uint64_t done_ = 0;
};

// Turns "%41" into "A" (4 * 16 + 1 = 65). A "%" without two hex digits after it is copied
// unchanged.
std::string percent_unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                return -1;
            };
            int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::expected<void, std::string> verify_openpgp(const fs::path& file, std::string_view signature,
                                                std::vector<Range> signed_pieces,
                                                std::vector<Range> zeroed, const Policy& policy) {
    ScratchDir scratch;
    if (!scratch.ok()) return fail("installer signature check failed: no scratch folder");
    fs::path sig = scratch.path() / "installer.sig";
    if (!write_file(sig, signature)) return fail("installer signature check failed: scratch file");
    std::error_code ec;
    // Tested ahead of the run so that a missing keyring gets its own message instead of looking
    // like a bad signature.
    if (!fs::is_regular_file(policy.openpgp_keyring, ec))
        return fail("installer signature check failed: publisher key not installed");
    PieceReader reader(file, std::move(signed_pieces), std::move(zeroed));
    if (!reader.ok()) return fail(kInvalid);
    // gpgv accepts a signature by any key in the keyring, hence the name comparison below. The
    // keyring path is made absolute because gpgv looks for a name without a slash in its home
    // directory, which is the scratch folder here. The status lines go to standard output, where
    // run_capture collects them, and "-" makes gpgv read the signed data from standard input.
    os::Command cmd{
        "gpgv",
        {"--homedir", scratch.path().string(), "--keyring",
         fs::absolute(policy.openpgp_keyring).string(), "--status-fd", "1", sig.string(), "-"}};
    auto run = os::run_capture(cmd, [&] { return reader.next(); });
    if (!run) return fail("installer signature check failed: gpgv: " + run.error());
    auto verdict = detail::read_gpgv_status(run->out, run->exit_code);
    if (!verdict) return std::unexpected(verdict.error());
    if (*verdict != policy.publisher) return fail("installer signed by another publisher");
    return {};
}

std::expected<void, std::string> verify_appimage(const fs::path& file, const Policy& policy) {
    auto sections = detail::elf_sections(file);
    if (!sections) return fail(kMissing);
    std::optional<Range> sig_range, key_range;
    // If a section name occurs twice, the later one wins.
    for (const auto& s : *sections) {
        if (s.name == ".sha256_sig") sig_range = s.range;
        if (s.name == ".sig_key") key_range = s.range;
    }
    if (!sig_range) return fail(kMissing);
    std::ifstream in(file, std::ios::binary);
    std::string sig(sig_range->size, '\0');
    in.seekg(static_cast<std::streamoff>(sig_range->offset));
    in.read(sig.data(), static_cast<std::streamsize>(sig.size()));
    if (!in) return fail(kInvalid);
    // The section may be larger than the signature and padded with zero bytes, so the text ends at
    // the first one; without one, find gives npos and min keeps the full size. A section of zeros
    // only counts as unsigned.
    sig.resize(std::min(sig.size(), sig.find('\0')));
    if (sig.empty()) return fail(kMissing);
    // The signature cannot cover its own bytes, so the whole file is checked with the signature
    // and key sections read as zeros. The key found in the file plays no part in the check; only
    // the policy's keyring does.
    std::vector<Range> zeroed{*sig_range};
    if (key_range) zeroed.push_back(*key_range);
    std::uint64_t size = fs::file_size(file);
    return verify_openpgp(file, sig, {{0, size}}, std::move(zeroed), policy);
}

std::expected<void, std::string> verify_deb(const fs::path& file, const Policy& policy) {
    auto members = detail::ar_members(file);
    if (!members) return fail(kMissing);
    // Exactly the members the package manager reads, in its order, plus the signature.
    std::vector<Range> signed_pieces;
    std::optional<Range> sig_range;
    int stage = 0;  // 0 expects debian-binary, 1 control.tar*, 2 data.tar*, 3 done
    // The signature may stand anywhere, but once: a second "_gpgorigin" falls through to the last
    // branch. So does a repeated, misplaced or unknown member, because its bytes would lie outside
    // the signed data.
    for (const auto& m : *members) {
        if (m.name == "_gpgorigin" && !sig_range) {
            sig_range = m.range;
        } else if (stage == 0 && m.name == "debian-binary") {
            signed_pieces.push_back(m.range), stage = 1;
        } else if (stage == 1 && m.name.starts_with("control.tar")) {
            signed_pieces.push_back(m.range), stage = 2;
        } else if (stage == 2 && m.name.starts_with("data.tar")) {
            signed_pieces.push_back(m.range), stage = 3;
        } else {
            return fail(kInvalid);
        }
    }
    if (!sig_range) return fail(kMissing);
    if (stage != 3) return fail(kInvalid);
    std::ifstream in(file, std::ios::binary);
    std::string sig(sig_range->size, '\0');
    in.seekg(static_cast<std::streamoff>(sig_range->offset));
    in.read(sig.data(), static_cast<std::streamsize>(sig.size()));
    if (!in || sig.empty()) return fail(kMissing);
    // The signed data is the content of the three members joined in order, without the archive
    // headers between them.
    return verify_openpgp(file, sig, std::move(signed_pieces), {}, policy);
}

struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};

// The common name of the one signer of a DER PKCS#7 blob; nothing when that is not unambiguous.
std::optional<std::string> signer_common_name(const std::string& der) {
    // d2i_PKCS7 advances the pointer it is given, so it works on this separate one.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    if (!p7) return std::nullopt;
    // The stack is new but its certificates belong to p7, so p7 must outlive their use and only
    // the stack is freed below. With no extra certificates passed in, signers are looked up in the
    // blob alone.
    STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    if (!signers) return std::nullopt;
    std::optional<std::string> name;
    if (sk_X509_num(signers) == 1) {
        X509_NAME* subject = X509_get_subject_name(sk_X509_value(signers, 0));
        int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        // Searching again from the first hit finds a second common name; with two of them no name
        // is returned.
        if (at >= 0 && X509_NAME_get_index_by_NID(subject, NID_commonName, at) < 0) {
            ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
            unsigned char* utf8 = nullptr;
            int len = ASN1_STRING_to_UTF8(&utf8, value);
            // The explicit length keeps a zero byte inside the name, so the name cannot compare
            // equal to a publisher that matches only up to that byte. On failure utf8 is still
            // null, which OPENSSL_free accepts.
            if (len >= 0)
                name.emplace(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
            OPENSSL_free(utf8);
        }
    }
    sk_X509_free(signers);
    return name;
}

std::expected<void, std::string> verify_authenticode(const fs::path& file, const Policy& policy) {
    auto verify =
        os::run_capture({"osslsigncode",
                         {"verify", "-in", file.string(), "-CAfile", policy.ca_file.string()},
                         os::Stdio::inherit,
                         os::Stdio::inherit,
                         os::Stdio::merge});
    if (!verify) return fail("installer signature check failed: osslsigncode: " + verify.error());
    // This has to come first: signer_common_name only parses the blob and verifies nothing, so its
    // name means something only once the signature has held.
    auto verdict = detail::read_osslsigncode_verdict(verify->out, verify->exit_code);
    if (!verdict) return verdict;

    // The verdict says the chain and digest hold; the publisher is read from the signer itself,
    // since the tool prints names in a form that a crafted name can imitate.
    ScratchDir scratch;
    if (!scratch.ok()) return fail("installer signature check failed: no scratch folder");
    fs::path der = scratch.path() / "signature.der";
    auto extract = os::run_capture(
        {"osslsigncode", {"extract-signature", "-in", file.string(), "-out", der.string()}});
    if (!extract || extract->exit_code != 0) return fail(kInvalid);
    auto blob = read_file(der);
    if (!blob) return fail(kInvalid);
    auto cn = signer_common_name(*blob);
    if (!cn) return fail(kInvalid);
    if (*cn != policy.publisher) return fail("installer signed by another publisher");
    return {};
}

}  // namespace

namespace detail {

// Returns the signer's name only when gpgv reports exactly one signature and finds it good. The
// counters and flags are gathered over the whole output first, so the order of the lines does not
// decide which failure is reported.
std::expected<std::string, std::string> read_gpgv_status(std::string_view status, int exit_code) {
    int newsig = 0, good = 0, valid = 0;
    bool expired = false, no_key = false, bad = false;
    std::string user;
    while (!status.empty()) {
        auto eol = status.find('\n');
        std::string_view line = status.substr(0, eol);
        status.remove_prefix(eol == std::string_view::npos ? status.size() : eol + 1);
        // Only lines with this nine-character prefix are status lines; other output is ignored.
        if (!line.starts_with("[GNUPG:] ")) continue;
        line.remove_prefix(9);
        auto sp = line.find(' ');
        std::string_view keyword = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
        if (keyword == "NEWSIG") {
            ++newsig;
        } else if (keyword == "GOODSIG") {
            ++good;
            // GOODSIG is followed by the key id and then the user id, which may itself contain
            // spaces, so only the first space separates them.
            auto sp2 = rest.find(' ');
            user = sp2 == std::string_view::npos ? "" : percent_unescape(rest.substr(sp2 + 1));
        } else if (keyword == "VALIDSIG") {
            ++valid;
        } else if (keyword == "EXPSIG" || keyword == "EXPKEYSIG") {
            expired = true;
        } else if (keyword == "NO_PUBKEY") {
            no_key = true;
        } else if (keyword == "BADSIG" || keyword == "ERRSIG" || keyword == "REVKEYSIG") {
            bad = true;
        }
    }
    // The order picks the most specific message. gpgv reports an unknown key with ERRSIG as well
    // as NO_PUBKEY, so testing bad first would call a foreign signer's signature invalid.
    if (expired) return fail(kExpired);
    if (no_key) return fail("installer signed by another publisher");
    if (newsig == 0 && !bad) return fail(kMissing);
    // Two signatures are refused even if both are good, since user holds only the name from the
    // last one.
    if (bad || exit_code != 0 || newsig != 1 || good != 1 || valid != 1) return fail(kInvalid);
    // "Name (comment) <mail>" -> "Name"
    auto cut = user.find(" <");
    // A user id that is only "<mail>" gives an empty name, which cannot match because
    // verify_installer refuses an empty publisher.
    if (cut == std::string::npos && !user.empty() && user.front() == '<') cut = 0;
    std::string name = user.substr(0, cut);
    if (auto c = name.find(" ("); c != std::string::npos) name.resize(c);
    return name;
}

std::expected<void, std::string> read_osslsigncode_verdict(std::string_view out, int exit_code) {
    if (out.find("No signature found") != std::string_view::npos ||
        out.find("unsupported input file type") != std::string_view::npos)
        return fail(kMissing);
    if (out.find("certificate has expired") != std::string_view::npos) return fail(kExpired);
    // A single "failed" or "MISMATCH" outweighs an "ok" elsewhere in the output, and the exit code
    // must agree too.
    bool ok = exit_code == 0 && out.find("Signature verification: ok") != std::string_view::npos &&
              out.find("Signature verification: failed") == std::string_view::npos &&
              out.find("MISMATCH") == std::string_view::npos;
    if (!ok) return fail(kInvalid);
    return {};
}

// Lists the name and file range of each section in table order. One header that points outside the
// file rejects the whole file, so callers can read the ranges without checking them against the
// size again.
std::optional<std::vector<Section>> elf_sections(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::error_code ec;
    std::uint64_t size = fs::file_size(file, ec);
    if (ec || size < 64) return std::nullopt;
    unsigned char eh[64];
    in.read(reinterpret_cast<char*>(eh), 64);
    // 64-bit little-endian ELF only: what runs here.
    if (!in ||
        std::memcmp(eh,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        eh[4] != 2 || eh[5] != 1)
        return std::nullopt;
    auto u16 = [](const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); };
    auto u32 = [](const unsigned char* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    };
    auto u64 = [&](const unsigned char* p) {
        return std::uint64_t(u32(p)) | std::uint64_t(u32(p + 4)) << 32;
    };
    // Offsets in the 64-bit ELF header: where the section table starts, the size of one entry, the
    // number of entries, and the index of the section that holds the names.
    std::uint64_t shoff = u64(eh + 0x28);
    std::uint16_t shentsize = u16(eh + 0x3a), shnum = u16(eh + 0x3c), shstrndx = u16(eh + 0x3e);
    if (shentsize != 64 || shnum == 0 || shstrndx >= shnum) return std::nullopt;
    // Comparing shoff first keeps size - shoff from wrapping below zero. The table itself is at
    // most 65535 * 64 bytes, about 4 MiB.
    if (shoff > size || std::uint64_t(shnum) * 64 > size - shoff) return std::nullopt;
    std::vector<unsigned char> sh(std::size_t(shnum) * 64);
    in.seekg(static_cast<std::streamoff>(shoff));
    in.read(reinterpret_cast<char*>(sh.data()), static_cast<std::streamsize>(sh.size()));
    if (!in) return std::nullopt;
    auto range_of = [&](std::size_t i) -> std::optional<Range> {
        const unsigned char* h = sh.data() + i * 64;
        std::uint32_t type = u32(h + 4);
        std::uint64_t off = u64(h + 0x18), sz = u64(h + 0x20);
        // Such a section takes no space in the file, so its stated size is dropped and not
        // checked.
        if (type == 8 /* SHT_NOBITS */) return Range{off, 0};
        if (off > size || sz > size - off) return std::nullopt;
        return Range{off, sz};
    };
    auto strtab = range_of(shstrndx);
    // Caps the name table at 1 MiB before memory is allocated for it.
    if (!strtab || strtab->size > (1u << 20)) return std::nullopt;
    std::string names(strtab->size, '\0');
    in.seekg(static_cast<std::streamoff>(strtab->offset));
    in.read(names.data(), static_cast<std::streamsize>(names.size()));
    if (!in) return std::nullopt;
    std::vector<Section> out;
    for (std::size_t i = 0; i < shnum; ++i) {
        std::uint32_t name_at = u32(sh.data() + i * 64);
        auto range = range_of(i);
        if (!range || name_at >= names.size()) return std::nullopt;
        // c_str() ends with a zero byte, so the last name stops there even if the table has no
        // terminator of its own.
        out.push_back({std::string(names.c_str() + name_at), *range});
    }
    return out;
}

// Walks the archive from header to header and gives each member's name and content range. Any
// damaged header rejects the whole archive, not just the rest of it.
std::optional<std::vector<Section>> ar_members(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::error_code ec;
    std::uint64_t size = fs::file_size(file, ec);
    char magic[8];
    in.read(magic, 8);
    if (ec || !in || std::memcmp(magic, "!<arch>\n", 8) != 0) return std::nullopt;
    std::vector<Section> out;
    std::uint64_t at = 8;
    while (at < size) {
        if (size - at < 60) return std::nullopt;
        char h[60];
        in.seekg(static_cast<std::streamoff>(at));
        in.read(h, 60);
        if (!in || h[58] != '`' || h[59] != '\n') return std::nullopt;
        std::string name(h, 16);
        name.erase(name.find_last_not_of(' ') + 1);
        // Some archivers end names with a slash, so "debian-binary/" becomes "debian-binary"; a
        // name that is only "/" stays.
        if (name.size() > 1 && name.back() == '/') name.pop_back();
        std::uint64_t len = 0;
        int digits = 0;
        // The size field has ten decimal digits at most, so len cannot overflow 64 bits.
        for (int i = 48; i < 58 && h[i] != ' '; ++i, ++digits) {
            if (h[i] < '0' || h[i] > '9') return std::nullopt;
            len = len * 10 + std::uint64_t(h[i] - '0');
        }
        if (digits == 0) return std::nullopt;
        at += 60;
        if (len > size - at) return std::nullopt;
        out.push_back({name, {at, len}});
        // Contents are padded to an even length: a 5-byte member at 68 puts the next header at 74.
        // If the pad is absent at the end of the file, at passes size and the loop stops.
        at += len + (len & 1);
    }
    return out;
}

}  // namespace detail

namespace {

// Names the check to run; ".exe" and ".msi" share one because osslsigncode handles both.
enum class Kind { authenticode, appimage, deb };

// By the ASCII-lower-cased file name: ".exe"/".msi", ".appimage", ".deb".
std::expected<Kind, std::string> kind_of(const fs::path& file) {
    // The content is not looked at here. A Debian package named ".appimage" goes to the AppImage
    // check, is no ELF file, and is reported as having no signature.
    std::string name = text::lower_ascii(file.filename().string());
    if (name.ends_with(".exe") || name.ends_with(".msi")) return Kind::authenticode;
    if (name.ends_with(".appimage")) return Kind::appimage;
    if (name.ends_with(".deb")) return Kind::deb;
    return fail("installer signature: unknown installer kind");
}

}  // namespace

std::expected<void, std::string> verify_installer(const fs::path& file, const Policy& policy) {
    auto kind = kind_of(file);
    if (!kind) return std::unexpected(kind.error());
    // An empty publisher would equal the empty name that read_gpgv_status can return, so it is
    // refused before any check runs.
    if (policy.publisher.empty()) return fail("installer signature check failed: no publisher set");
    switch (*kind) {
        case Kind::authenticode:
            return verify_authenticode(file, policy);
        case Kind::appimage:
            return verify_appimage(file, policy);
        case Kind::deb:
            return verify_deb(file, policy);
    }
    // Reached only by a value outside the enumeration, and then the answer is a failure.
    return fail(kInvalid);
}

}  // namespace vn::codesign
