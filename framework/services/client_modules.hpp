#pragma once
// The client services' modules (deep links, push messaging, the news
// feed) for a module table. Where the platform has no native kit for a
// service, its module is a null provider: it says once in the log that the
// machine has none, and the role does not start.

#include <functional>
#include <string>

#include "framework/services/client_setup.hpp"
#include "framework/services/news_service.hpp"
#include "framework/services/news_workers.hpp"
#include "framework/services/rewarded_video.hpp"
#include "framework/services/service_registry.hpp"

namespace zq {

struct ClientModuleDeps {
    SignalBus& bus;
    LogHub& hub;
    ServiceClock clock;
    NativeBridge& bridge;
    std::string platform;  ///< "android", "ios", else a desktop
    std::function<Value(std::string_view)> remote = [](std::string_view) { return Value(); };
    std::function<HttpClientService*()> http = [] { return nullptr; };
    std::function<TablePtr()> load_global = [] { return TablePtr(); };
    std::function<void(const TablePtr&)> save_global = [](const TablePtr&) {};
    NewsSetup news{};
    AdsSetup ads{};
    /// Makes the download workers of the news' first form; none: it does not start.
    DownloadWorkerFactory download_workers{};  ///< the sound to pause, the slot rewards go into, the consent flags
};

/// A role this machine has no native kit for: one information line, no start.
class NullClientService final : public PlatformService {
public:
    NullClientService(std::string what, std::string module, Logger log)
        : m_what(std::move(what)), m_module(std::move(module)), m_log(std::move(log)) {}
    bool init(const std::string& role, const Value&) override {
        if (!m_said) m_log.info("no %s on this machine: %s (%s) does not start", m_what, role, m_module);
        m_said = true;
        return false;
    }
    void shutdown(const std::optional<std::string>&) override {}

private:
    std::string m_what, m_module;
    Logger m_log;
    bool m_said = false;
};

/// Adds "platform_services_deep_links", "platform_services_firebase_dl",
/// "platform_services_firebase_m", "platform_services_ads",
/// "platform_services_news_qf" and "platform_services_news_qf_https".
void add_client_service_modules(ServiceModules& modules, const ClientModuleDeps& deps);

}  // namespace zq
