#pragma once
// What the client services (deep links, push, news, ads, rating) are made
// from: the bus, a logger, the clocks, the native side, remote
// configuration values, the HTTP client and the global save.

#include <ctime>
#include <functional>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/pending_requests.hpp"

namespace zq {

class HttpClientService;

struct ClientServiceSetup {
    SignalBus& bus;
    Logger log;
    ServiceClock clock;  ///< monotonic seconds (requests' stamps)
    NativeBridge& bridge;
    /// A remote configuration value, its default until one is fetched; nil: none.
    std::function<Value(std::string_view)> remote = [](std::string_view) { return Value(); };
    /// The started HTTP client; null when none runs.
    std::function<HttpClientService*()> http = [] { return nullptr; };
    /// The global save; none: nothing is kept.
    std::function<TablePtr()> load_global = [] { return TablePtr(); };
    std::function<void(const TablePtr&)> save_global = [](const TablePtr&) {};
    /// Wall-clock seconds.
    std::function<std::time_t()> wall_clock = [] { return std::time(nullptr); };
};

/// `text` with every byte outside letters, digits and "-._~" written as
/// %XX (upper-case hex); "/" too unless `keep_slash`.
std::string percent_encode(std::string_view text, bool keep_slash = false);

/// Scheme and host (with its port, when it has one) of an address, lower
/// case ("https", "news.example"); empty parts when it has none, and an
/// empty host when it carries a user part.
struct UrlParts {
    std::string scheme, host;
};
UrlParts url_parts(std::string_view url);

}  // namespace zq
