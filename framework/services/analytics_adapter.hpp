#pragma once
// The analytics adapter (platform_services_firebase_a): turns the game's and
// the services' signals into analytics events on the native side, each
// stage event with the player's age class; passes the consent platform's
// outcome on, switches crash collection and logs other services' events.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/platform_service.hpp"
#include "framework/services/report_kit.hpp"

namespace zq {

/// The install source of an installer package ("com.android.vending" →
/// "store"); a package not in the table passes unchanged, none is "unknown".
std::string install_source_of(const std::optional<std::string>& package);

/// What the adapter is made from.
struct AnalyticsAdapterSetup {
    NativeBridge& bridge;
    SignalBus& bus;
    Logger log;
    std::string platform;                                    ///< "android", "ios", "linux" ...
    std::function<bool()> is_underage = [] { return true; };  ///< the consent gate's, asked at each event
    StageFactsSource stage{};                               ///< the running stage
    std::function<bool()> in_stage = [] { return false; };   ///< a stage's GUI is up
    UpgradeTreeSource upgrades{};
};

/// An event's ordered (key, value) pairs.
using EventPairs = std::vector<std::pair<std::string, Value>>;

/// The adapter.
class AnalyticsAdapter final : public PlatformService {
public:
    static constexpr int k_srv_id = 51;

    explicit AnalyticsAdapter(AnalyticsAdapterSetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;

    /// One event with at most one pair (sent only with a key), and the install source.
    void log_event(const std::string& event, const std::string& key = "", const Value& value = Value());
    /// One event with its pairs, and the install source when it is known.
    void log_event_table_multiparam(const std::string& event, EventPairs params);
    void set_consent(bool has_consent, const std::string& mode);
    /// Granted for "not required" (1) and "obtained" (3); a failed outcome changes nothing.
    void set_consent_from_cmp(bool success, int consent_status, const std::string& mode);
    void set_crash_collection(bool value);
    void log_and_crash(const std::string& msg);

    const std::optional<std::string>& install_source() const { return m_install_source; }

private:
    Value native(std::string_view op, std::vector<Value> args = {});
    void subscribe();
    /// The stage parameters of an event, in the catalogue's order.
    EventPairs stage_pairs(const std::string& event) const;

    AnalyticsAdapterSetup m_setup;
    std::optional<std::string> m_install_source;
    std::vector<Subscription> m_subs;
};

}  // namespace zq
