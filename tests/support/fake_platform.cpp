/*
 * Runs a Python HTTPS server as a child process and steers it through HTTP calls. The constructor
 * settles the folder, makes certificates if none are there, launches the script and polls until a
 * ready file gives the port. The control methods then share control(), which builds its URL from
 * that port and verifies the server against the folder's ca.pem. They need a live child, so they
 * must come before stop(), which empties server_.
 */
#include "tests/support/fake_platform.hpp"

#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/files.hpp"

namespace vn::test {
namespace fs = std::filesystem;

namespace {

const fs::path kSupportDir = VN_TEST_SUPPORT_DIR;

// libcurl may deliver a reply in several pieces, so this appends; returning anything but the full
// byte count would abort the transfer.
size_t append_body(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

}  // namespace

void make_test_ca(const fs::path& out_dir, const std::vector<std::string>& hosts) {
    std::vector<std::string> args{"bash", (kSupportDir / "make-test-ca.sh").string(),
                                  out_dir.string()};
    args.insert(args.end(), hosts.begin(), hosts.end());
    // The log goes beside out_dir, not inside it: /a/b gives /a/b.ca-log.
    const fs::path log = out_dir.parent_path() / (out_dir.filename().string() + ".ca-log");
    Child maker(args, {}, {.out = log, .err = log});
    if (maker.wait(std::chrono::minutes(2)) != 0) {
        throw std::runtime_error("make-test-ca.sh failed: " + read_file(log));
    }
}

FakePlatform::FakePlatform(FakePlatformOptions options) : listen_host_(options.listen_host) {
    static std::once_flag curl_once;
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    if (options.dir) {
        dir_ = *options.dir;
        fs::create_directories(dir_);
    } else {
        dir_ = tmp_.emplace("vn-fake-platform").path();
    }
    // An existing ca.pem skips generation, and cert_hosts then has no effect.
    if (!fs::exists(ca_file())) make_test_ca(dir_, options.cert_hosts);
    const fs::path ready = dir_ / "ready";
    const fs::path out = dir_ / "server.out";
    std::vector<std::string> args{"python3",      (kSupportDir / "fake_platform.py").string(),
                                  "--host",       listen_host_,
                                  "--port",       std::to_string(options.port),
                                  "--cert",       (dir_ / "server.pem").string(),
                                  "--key",        (dir_ / "server.key").string(),
                                  "--ready-file", ready.string(),
                                  "--log",        log_file().string()};
    for (const auto& d : options.static_dirs) {
        args.push_back("--static");
        args.push_back(d.string());
    }
    if (!options.routes.empty()) {
        const fs::path routes = dir_ / "routes.json";
        write_file(routes, options.routes.dump());
        args.push_back("--routes");
        args.push_back(routes.string());
    }

    write_file(out, "");
    server_.emplace(args, std::map<std::string, std::optional<std::string>>{},
                    Child::Output{.out = out, .err = out});

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        std::error_code ec;
        if (fs::exists(ready, ec)) {
            // With options.port 0 the real port is known only from this file, and base_url()
            // depends on it.
            port_ = static_cast<std::uint16_t>(std::stoi(read_file(ready)));
            return;
        }
        if (!server_->running()) {
            throw std::runtime_error("fake platform exited: " + read_file(out));
        }
        if (std::chrono::steady_clock::now() > give_up) {
            // The server is stopped before its output is read for the message. A throwing
            // constructor skips ~FakePlatform, but members already built are still destroyed,
            // server_ before tmp_.
            stop();
            throw std::runtime_error("fake platform did not start: " + read_file(out));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FakePlatform::~FakePlatform() { stop(); }

void FakePlatform::stop() { server_.reset(); }

std::string FakePlatform::base_url() const {
    const bool v6 = listen_host_.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + listen_host_ + "]" : listen_host_) + ":" +
           std::to_string(port_);
}

nlohmann::json FakePlatform::control(const std::string& method, const std::string& path,
                                     const std::string& body) const {
    CURL* h = curl_easy_init();
    if (h == nullptr) throw std::runtime_error("curl_easy_init failed");
    std::string reply;
    const std::string url = base_url() + path;
    const std::string ca = ca_file().string();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
    // "*" turns proxies off for every host, so proxy variables in the environment cannot divert
    // these loopback calls.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    if (method == "POST") {
        // libcurl keeps this pointer without copying the data, so body must outlive
        // curl_easy_perform; it does, being the caller's argument.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    // status stays 0 when no response arrived. For a non-200 answer the curl text reports no
    // error, and the appended reply carries the details.
    if (rc != CURLE_OK || status != 200) {
        throw std::runtime_error("fake platform control " + path +
                                 " failed: " + curl_easy_strerror(rc) + " " + reply);
    }
    return nlohmann::json::parse(reply);
}

void FakePlatform::set_routes(const nlohmann::json& routes) {
    control("POST", "/__fake/routes", routes.dump());
}

void FakePlatform::route(const std::string& path, const nlohmann::json& response) {
    // The explicit array keeps the response wrapped in a list: "/a" with {"status": 401} becomes
    // {"/a": [{"status": 401}]}.
    set_routes(nlohmann::json{{path, nlohmann::json::array({response})}});
}

void FakePlatform::reset() { control("POST", "/__fake/reset", "{}"); }

nlohmann::json FakePlatform::requests() const { return control("GET", "/__fake/requests", ""); }

std::optional<std::string> header_of(const nlohmann::json& request, std::string_view name) {
    for (const auto& h : request.at("headers")) {
        const auto& n = h.at(0).get_ref<const std::string&>();
        // Sizes are compared first because std::equal reads as many characters from name as n has.
        // The unsigned char casts matter because tolower is undefined for negative values other
        // than EOF.
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return h.at(1).get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace vn::test
