#pragma once
// The analytics firm's event service (platform_services_wq_varrow): turns
// sessions, matches, the first run's tutorial steps and news promotions
// into events of per-game schemas and hands them to the buffered delivery,
// which posts them signed to the schema's address once the user id is known.

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/services/event_delivery.hpp"
#include "framework/services/platform_service.hpp"
#include "framework/services/report_kit.hpp"

namespace zq {

/// Emitted with the experiment assignments of a client_init answer (or none).
inline constexpr std::string_view SGN_VARROW_ACTIVE_TRIALS = "varrow-active-trials";

/// What the device tells the service; an unset operation gives its fallback.
struct DeviceFacts {
    std::function<std::optional<std::string>()> locale{};  ///< "en_US", "zh-Hans_CN" ...
    std::function<std::optional<std::string>()> model{};
    std::function<std::optional<std::string>()> timezone{};  ///< "GMT+01:00"
    std::function<std::optional<std::string>()> os_version{};
    std::function<double()> ram_mb{};
    /// The platform identity and the prefix of its form ("GPLY", "ICLD" ...);
    /// unset where the machine has none at all (the id is then "OFFL" at once).
    std::function<std::optional<std::pair<std::string, std::string>>()> identity{};
};

/// A locale text as the events carry it: two letters of language, "-" and a
/// script when there is one, "_" and a region of up to two letters when
/// there is one; "unknown" when it does not begin with two letters. Reads
/// both "en_US" and "en_US_#Latn".
std::string device_locale_text(const std::optional<std::string>& native);
/// The region of a locale text when it has exactly two letters.
std::optional<std::string> device_country(const std::string& locale);
/// Seconds from GMT as "GMT+hh:mm".
std::string gmt_offset_text(long seconds);
/// This machine's facts read from the system (POSIX).
DeviceFacts system_device_facts();

/// One schema: a game id with its platform and the chosen environment's keys.
struct EventSchema {
    std::string game_id, platform, api_key, shared_secret, api_url;
};

/// What the service is made from.
struct EventServiceSetup {
    SignalBus& bus;
    Logger log;
    Random& rng;
    ServiceClock engine_clock;
    std::function<std::time_t()> wall_clock = [] { return std::time(nullptr); };
    std::function<HttpClientService*()> http;
    std::function<TablePtr()> load_global, load_cache;
    std::function<void(const TablePtr&)> save_global, save_cache;
    std::function<bool()> may_send = [] { return false; };  ///< consent given and of age
    std::function<bool()> registry_paused = [] { return false; };
    std::optional<DeviceFacts> device{};  ///< none: this platform has no device facts and the start fails
    StageFactsSource stage{};           ///< the running stage
    UpgradeTreeSource upgrades{};
    /// Whether the first stage of the active slot holds its first entry.
    std::function<bool()> first_stage_played = [] { return false; };
    bool debug_build = false;
    std::string bundle_id, version;
    std::string os_name;          ///< "linux", "android" ...
    std::string user_id_key{};    ///< the user-id hashing key (a setting)
    std::vector<std::pair<int, int>> level_ranges{};
    std::vector<std::string> level_range_names{};
};

/// The service.
class EventService final : public PlatformService {
public:
    static constexpr double k_timeout_error_retry = 300;
    static constexpr double k_debug_timeout_error_retry = 15;
    static constexpr int k_max_sessions_with_pending_user_id = 5;
    static constexpr double k_session_resume_seconds = 120;

    explicit EventService(EventServiceSetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override { return inited; }
    /// The delivery cycle.
    void late_update(double) override;

    /// Queues an event with its parameter record (none: no parameters).
    void queue_event(const std::string& event, const TablePtr& params = nullptr);
    void queue_match_event(const std::optional<StageFacts>& stage, const std::string& result);
    void queue_ftue_step(const std::string& step);
    void start_session();
    void resume_session();
    double get_session_length() const;
    std::string get_user_id(bool force = false);
    std::string get_device_id();
    /// The schema of a game id; the current one when none is given.
    const EventSchema* get_schema(const std::optional<std::string>& game_id = std::nullopt) const;
    /// The service clock: start wall-clock time plus engine seconds since start.
    double get_ts() const;

    EventDelivery* delivery() { return m_delivery.get(); }
    const std::string& session_id() const { return m_session_id; }
    const std::string& user_id() const { return m_user_id; }
    bool ftue_complete() const { return m_ftue_complete; }

private:
    bool parse_schemas(const Table* params);
    Value get_global(const std::string& key) const;
    void set_global(const std::string& key, const Value& value);
    void subscribe();
    void on_focus(bool focus);
    void on_quit();
    void refresh_active_trials(const Value& trials);
    std::string stage_expansion(double stage) const;

    EventServiceSetup m_setup;
    std::map<std::string, EventSchema> m_schemas;
    std::string m_current;  ///< the current schema's game id
    std::unique_ptr<EventDelivery> m_delivery;
    std::string m_session_id, m_user_id, m_match_uuid;
    double m_session_ts = 0, m_bg_ts = 0;
    std::optional<double> m_match_ts;
    bool m_match_complete = false;
    double m_item_uses[3] = {0, 0, 0};
    bool m_ftue_complete = false;
    double m_start_engine = 0;
    std::time_t m_start_wall = 0;
    std::vector<Subscription> m_subs;
};

}  // namespace zq
