#pragma once
// The consent management platform on the native side
// (platform_services_gump; role "cmp"): its consent status, its consent
// form and its options form, each outcome reported on the signal bus.

#include <optional>
#include <string>

#include "framework/core/signal.hpp"
#include "framework/services/native_request_service.hpp"

namespace zq {

/// Consent status as the native side numbers it.
namespace cmp_status {
inline constexpr int unavailable = -1;
inline constexpr int unknown = 0;       ///< not synchronised yet
inline constexpr int not_required = 1;
inline constexpr int required = 2;      ///< and not yet given
inline constexpr int obtained = 3;
}  // namespace cmp_status

/// The service. Parameters: `test_device`, `test_geography`, `sync_on_init`.
class ConsentPlatformService final : public NativeRequestService {
public:
    /// The native id of the service.
    static constexpr int k_srv_id = 4;

    ConsentPlatformService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock, Logger log);

    /// The current status, read from the native side each time.
    int get_consent_status();
    /// The consent-mode values for analytics; empty text when none.
    std::string get_consent_mode();
    /// Starts a status sync (the registry's default time-out); none when refused.
    std::optional<int> sync_consent_status();
    /// Shows the consent form (up to 15 minutes); none when refused.
    std::optional<int> show_consent_form();
    /// Shows the consent options form (up to 15 minutes); none when refused.
    std::optional<int> show_consent_options();

protected:
    void started(const Value& params) override;

private:
    std::optional<int> request(const char* op, const char* kind, std::string_view signal, std::optional<double> timeout);
    SignalBus* m_bus;
};

}  // namespace zq
