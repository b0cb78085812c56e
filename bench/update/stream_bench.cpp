// End to end: a 64 MiB installer streamed from the page in 1 MiB chunks through the real
// program, beside the same chunk texts posted to a command that the shell admits and nobody
// handles, and beside a bare upload of the same call bodies as bytes, in the same run. Prints
// MiB/s of installer bytes for each, the longest round trip of a small command during each
// stream, and whether the stored file's SHA-256 is the source's.
// Needs the end-to-end namespace (root, or unprivileged user namespaces).
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "tests/support/e2e/e2e.hpp"
#include "tests/support/files.hpp"

namespace fs = std::filesystem;
using vn::test::e2e::Json;
using namespace std::chrono_literals;

namespace {

std::string sha256_hex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char md[32];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < len; ++i) std::snprintf(b, sizeof b, "%02x", md[i]), hex += b;
    return hex;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!vn::test::e2e::available()) {
        std::printf("skipped: %s\n", vn::test::e2e::unavailable_reason().c_str());
        return 0;
    }
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    vn::test::TempDir tmp("vn-stream-bench");
    const fs::path& root = tmp.path();
    fs::create_directories(root / "pages");
    fs::copy_file(VN_STREAM_PAGE, root / "pages" / "bench.html");
    {
        std::mt19937_64 rng(7);
        std::vector<std::uint64_t> words((64u << 20) / 8);
        for (auto& w : words) w = rng();
        std::ofstream(root / "pages" / "installer.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()),
                   static_cast<std::streamsize>(words.size() * 8));
    }

    int rc = 0;
    {
        vn::test::e2e::Options o;
        o.program = VN_PROGRAM;
        o.args = {"https://app.velunor.io/bench.html#" + std::to_string(rounds)};
        o.static_dir = root / "pages";
        o.keyring = false;
        o.env = {{"VELUNOR_SHARED_SIGNIN", "0"}, {"XDG_CACHE_HOME", (root / "cache").string()}};
        vn::test::e2e::Session s(o);
        auto r = s.wait_for_report(300s);
        if (!r || r->contains("error")) {
            std::printf("no result: %s\n%s\n", r ? r->dump().c_str() : "timeout",
                        s.stderr_text().c_str());
            rc = 1;
        } else {
            double mib = (*r)["size"].get<double>() / (1 << 20);
            std::vector<double> bare, empty, update, bare_ping, empty_ping, update_ping;
            for (const auto& x : (*r)["bare"])
                bare.push_back(mib / (x["ms"].get<double>() / 1000)),
                    bare_ping.push_back(x["maxPing"].get<double>());
            for (const auto& x : (*r)["empty"])
                empty.push_back(mib / (x["ms"].get<double>() / 1000)),
                    empty_ping.push_back(x["maxPing"].get<double>());
            for (const auto& x : (*r)["update"])
                update.push_back(mib / (x["ms"].get<double>() / 1000)),
                    update_ping.push_back(x["maxPing"].get<double>());
            std::printf("rounds: %d, %g MiB in %d chunks of 1 MiB\n", rounds, mib,
                        (*r)["chunks"].get<int>());
            std::printf("bare upload     : median %.0f MiB/s  (rounds:", median(bare));
            for (double v : bare) std::printf(" %.0f", v);
            std::printf(")  longest ping %.1f ms\n",
                        *std::max_element(bare_ping.begin(), bare_ping.end()));
            std::printf("empty handler   : median %.0f MiB/s  (rounds:", median(empty));
            for (double v : empty) std::printf(" %.0f", v);
            std::printf(")  longest ping %.1f ms\n",
                        *std::max_element(empty_ping.begin(), empty_ping.end()));
            std::printf("update commands : median %.0f MiB/s  (rounds:", median(update));
            for (double v : update) std::printf(" %.0f", v);
            std::printf(")  longest ping %.1f ms\n",
                        *std::max_element(update_ping.begin(), update_ping.end()));
            std::printf("ratio update/bare: %.2f  update/empty: %.2f\n",
                        median(update) / median(bare), median(update) / median(empty));
            bool same = sha256_hex(root / "pages" / "installer.bin") ==
                        sha256_hex(root / "cache" / "velunor-update" / "bench.deb");
            std::printf("stored file SHA-256 equals the source's: %s\n", same ? "yes" : "NO");
            if (!same) rc = 1;
        }
    }
    return rc;
}
