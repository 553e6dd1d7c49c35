#pragma once
// The HTTP client of a registry test over the real HTTPS layer: a
// loopback-only transport (trusting a test server's certificate when given)
// and no other native operation, with the module that makes the client.

#include <memory>
#include <string>

#include "framework/core/log.hpp"
#include "framework/platform/http_transport.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/https_native.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/service_registry.hpp"

namespace zq {

struct LoopbackHttp {
    /// Over a transport that reaches loopback addresses only.
    explicit LoopbackHttp(LogHub& hub, std::string trusted_pem = {}, HttpsNativeOptions options = {})
        : https(make_curl_transport({.loopback_only = true, .trusted_ca_pem = std::move(trusted_pem)}), none, options),
          bridge(https, Logger(hub, "jni_android")) {}

    /// The factory of "platform_services_http": a client over `bridge` on the
    /// clock `now`, logging as `log_name`, kept in `http` as it is made.
    ServiceFactory module(std::shared_ptr<HttpClientService>& http, LogHub& hub, const double& now,
                          std::string log_name = "http") {
        return [this, &http, &hub, &now, log_name] {
            http = std::make_shared<HttpClientService>(bridge, [&now] { return now; }, Logger(hub, log_name));
            return http;
        };
    }

    NullNativeLayer none;
    HttpsNativeLayer https;
    NativeBridge bridge;
};

}  // namespace zq
