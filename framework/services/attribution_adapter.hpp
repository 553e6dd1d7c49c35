#pragma once
// The attribution adapter (platform_services_appsflyer): starts the
// attribution kit on the native side with the build's key and the player's
// age class, waits for the consent platform where the entry asks for it,
// reports the end of the tutorial and every stage won, and hands out the
// install's attribution id.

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

class ConsentPlatformService;

/// What the adapter is made from. The developer key is a setting: given
/// here it wins over the entry's `dev_key`.
struct AttributionAdapterSetup {
    NativeBridge& bridge;
    SignalBus& bus;
    Logger log;
    std::string platform;                                    ///< "android", "ios", "linux" ...
    std::function<bool()> is_underage = [] { return true; };  ///< the consent gate's, asked at start
    std::function<ConsentPlatformService*()> cmp{};          ///< the registry's "cmp"; none when absent
    StageFactsSource stage{};
    bool debug_build = false;
    std::string dev_key{};
};

/// The adapter.
class AttributionAdapter final : public PlatformService {
public:
    static constexpr int k_srv_id = 21;

    explicit AttributionAdapter(AttributionAdapterSetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;

    /// "ftue-step" "att", then the native start; the init-finished signal on success.
    void native_init();
    void log_event(const std::string& event, const std::string& key = "", const Value& value = Value());
    void log_events(const std::string& event, const std::vector<std::pair<std::string, Value>>& params);
    /// The attribution id; none while it is empty.
    std::optional<std::string> get_uid();

    bool native_started() const { return m_native_started; }

private:
    Value native(std::string_view op, std::vector<Value> args = {});
    void on_cmp_sync(bool success);
    void on_cmp_form(bool success);

    AttributionAdapterSetup m_setup;
    bool m_native_started = false;
    std::vector<Subscription> m_subs;
};

}  // namespace zq
