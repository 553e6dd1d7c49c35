#pragma once
// What the client services' tests share: the game's remote configuration
// defaults with their placeholder hosts pointed at a loopback server, a
// scripted native side behind the real HTTPS operations, and a registry
// that starts the HTTP client and the service under test from an entry.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>

#include "framework/core/table_file.hpp"
#include "framework/platform/loopback_http_server.hpp"
#include "framework/services/client_setup.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/https_native.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq::client_kit {

/// The start of a PNG file of `w` by `h` pixels, as far as its size: what the
/// news images' readers look at.
inline std::string png_header(int w, int h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    s += std::string("\0\0\0\x0dIHDR", 8);
    for (int v : {w, h})
        for (int shift : {24, 16, 8, 0}) s.push_back(static_cast<char>((v >> shift) & 0xFF));
    s += std::string(13, '\0');
    return s;
}

/// The remote configuration defaults of the game, every `from` host in its
/// texts replaced by `to`.
inline std::map<std::string, Value, std::less<>> remote_defaults(const std::string& from, const std::string& to) {
    const TableFileRead r = read_table_file("data/remote_config_defaults.tbl");
    EXPECT_TRUE(r.ok()) << r.error;
    std::map<std::string, Value, std::less<>> out;
    if (!r.table) return out;
    r.table->for_each([&](const Key& k, const Value& v) {
        if (!k.is_string()) return;
        Value value = v;
        if (const std::string* s = v.if_string()) {
            std::string t = *s;
            if (const auto at = t.find(from); at != std::string::npos) t.replace(at, from.size(), to);
            value = t;
        }
        out[k.string()] = value;
    });
    return out;
}

/// A registry fixture whose native side answers HTTPS for real (loopback
/// only) and every other operation from `fake`.
struct ClientFixture : RegistryFixture {
    explicit ClientFixture(std::string trusted_pem = {})
        : https(make_curl_transport({.loopback_only = true, .trusted_ca_pem = std::move(trusted_pem)}), fake) {
        // A TLS server thread writing to a client that already hung up must
        // not end the test binary.
        std::signal(SIGPIPE, SIG_IGN);
    }
    /// Lets the transfers still in flight end before the servers go.
    ~ClientFixture() {
        if (http && http->get_pending_requests())
            for (const auto& [rid, _] : *http->get_pending_requests()) https.wait_finished(rid);
    }

    FakeNativeLayer fake;
    HttpsNativeLayer https;
    NativeBridge bridge{https, Logger(hub, "jni_android")};
    std::map<std::string, Value, std::less<>> remote;
    TablePtr global = Table::make();
    int global_saves = 0;
    std::time_t wall = 1800000000;
    std::shared_ptr<HttpClientService> http;
    std::unique_ptr<ServiceRegistry> reg;

    ClientServiceSetup setup(const char* log_name) {
        return ClientServiceSetup{
            bus,
            Logger(hub, log_name),
            [this] { return now; },
            bridge,
            [this](std::string_view key) {
                const auto it = remote.find(key);
                return it == remote.end() ? Value() : it->second;
            },
            [this] { return http.get(); },
            [this] { return global; },
            [this](const TablePtr& g) {
                global = g;
                ++global_saves;
            },
            [this] { return wall; }};
    }
    /// Adds the HTTP client to `m` and starts the registry over `entries`
    /// (the inside of `platform_services`, the client's entry added).
    void start(ServiceModules m, const std::string& entries) {
        m["platform_services_http"] = [this] {
            return http = std::make_shared<HttpClientService>(bridge, [this] { return now; }, Logger(hub, "http"));
        };
        reg = registry(std::move(m), "{ platform_services = { http = { enabled = true, name = \"http\", "
                                     "src = \"platform_services_http\", essential = true }, " +
                                         entries + " } }");
        reg->init();
        reg->update(0);
    }
    /// Lets every HTTP request in flight end, then a frame of `dt` seconds.
    void step(double dt = 1) {
        if (http && http->get_pending_requests())
            for (const auto& [rid, _] : *http->get_pending_requests()) https.wait_finished(rid);
        now += dt;
        reg->update(dt);
    }
    std::vector<std::string> lines(LogLevel level) const { return capture->texts(level); }
};

}  // namespace zq::client_kit
