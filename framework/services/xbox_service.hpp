#pragma once
// The Xbox adapter ("platform_services_xbox"): sign-in (one at a time),
// the roles "achievements" (percent updates and the player's list) and
// "cloudsave" (slots and the settings in the connected storage, one sync at
// a time, the window's focus changes), and the joystick watch. No build of
// this program configures it; it is tested over a scripted library.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/services/cloud_adapter.hpp"

namespace zq {

/// The native Xbox library's functions.
class XboxLibrary {
public:
    virtual ~XboxLibrary() = default;
    virtual bool initialize(const std::string& scid) = 0;
    virtual void shutdown() = 0;
    virtual int get_status() = 0;
    virtual int get_request_status(int rid) = 0;
    virtual void delete_request(int rid) = 0;
    virtual std::optional<std::string> get_cached_payload(int rid) = 0;
    virtual int create_request_auth() = 0;
    /// The gamertag, at most `size` bytes; empty when there is none.
    virtual std::string get_gamertag(std::size_t size) = 0;
    virtual int create_request_ach_list() = 0;
    virtual int create_request_ach_update(const std::string& id, int percent) = 0;
    virtual int create_request_cloud_sync(const std::string& names) = 0;
    virtual int create_request_cloud_push(const std::string& name, const std::string& text) = 0;
    virtual int create_request_cloud_delete(const std::string& name) = 0;
    virtual std::optional<std::string> cloud_get_cached(const std::string& name) = 0;
    virtual double cloud_get_last_sync() = 0;
    virtual void focus_changed(bool active) = 0;
};

struct XboxHost {
    /// Loads a library by name (the required ones and the main one); none when it cannot.
    std::function<std::unique_ptr<XboxLibrary>(const std::string& name)> load_library;
    std::string os;                          ///< the operating system's name ("GDK Desktop" delays focus changes)
    std::function<int()> joysticks;          ///< joysticks connected now
    std::function<double()> engine_time;     ///< seconds, the joystick rule's clock
};

class XboxService final : public LibraryCloudAdapter<XboxLibrary> {
public:
    static constexpr double JOYSTICK_RECONFIGURE_TIMEOUT = 2;

    XboxService(XboxHost host, CloudServiceDeps deps, Logger log);

    bool init(const std::string& role, const Value& params) override;
    Value get_status() override;
    void update(double dt) override;
    void late_update(double dt) override;
    void cancel_request(int rid) override;

    bool is_auth() { return get_status().truthy(); }
    std::optional<int> do_signin();
    std::optional<std::string> get_gamertag();
    void focus_changed(bool active);
    std::optional<int> unlock_achievement(const std::string& id) { return update_achievement(id, 100); }
    std::optional<int> reset_achievement(const std::string& id) { return update_achievement(id, 0); }
    void show_achievements();
    std::optional<int> sync_achievements();
    const std::optional<std::vector<std::string>>& list_achievements() const { return m_cached_achievements; }
    bool get_achievement(const std::string& id) const;
    const Table& get_sync_status();
    std::optional<int> sync_slots();
    std::optional<int> push_slot(int idx, const Value& overwrite = Value());
    std::optional<int> delete_slot(int idx);
    std::optional<int> push_settings();
    bool should_show_joystick_dialog() const { return m_no_joystick_present; }

private:
    Handlers own_handlers(const std::string& role) override;
    bool library_started() const override { return m_native_inited; }
    void stopped() override;
    void on_achievement(const std::string& id) override { unlock_achievement(id); }
    void on_slot_saved(int idx) override { push_slot(idx); }
    void on_slot_deleted(int idx) override { delete_slot(idx); }
    std::optional<int> update_achievement(const std::string& id, int percent);
    /// Keeps `rid` in `slot` while it is in flight.
    void hold_one_at_a_time(std::optional<int>& slot, const std::optional<int>& rid);
    void merge_cloud();

    XboxHost m_host;
    std::vector<std::unique_ptr<XboxLibrary>> m_required;
    bool m_native_inited = false;
    bool m_signin_on_init = false;
    TablePtr m_ids;
    std::optional<double> m_last_sync;
    std::optional<int> m_signin_rid, m_sync_rid;
    std::optional<std::vector<std::string>> m_cached_achievements;
    struct FocusChange {
        double due;
        bool active;
    };
    std::deque<FocusChange> m_delayed_focus;
    bool m_no_joystick_present = true;
    std::optional<double> m_no_joystick_ts;
};

/// The settings that stay on each device.
const std::vector<std::string>& xbox_excluded_settings_keys();

}  // namespace zq
