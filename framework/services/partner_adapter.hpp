#pragma once
// The partner's SDK adapter (platform_services_n4v_android, Android only):
// one service under the roles remoteconfig, auth, channel, cloudsave and
// cloudfile over the partner's SDK, which also copies the partner's five
// content flags from remote configuration into the feature table.
//
// A sign-in step that is cancelled, dropped at its time-out or cannot
// chain its cloud step reports a failed sign-in, and every cancel deletes
// the native request as well.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/persist/storage.hpp"
#include "framework/services/native_request_service.hpp"

namespace zq {

struct PartnerSetup {
    SignalBus& bus;
    Storage& storage;
    std::function<double()> wall_clock;
    TablePtr features;  ///< the feature table the content flags are copied into
    std::function<Value(std::string_view)> remote = [](std::string_view) { return Value(); };
};

class PartnerAdapterService final : public NativeRequestService {
public:
    static constexpr int k_srv_id = 31;
    static constexpr double LONG_TIMEOUT = 999;

    PartnerAdapterService(NativeBridge& proxy, ServiceClock clock, Logger log, PartnerSetup setup);
    ~PartnerAdapterService() override;

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override;
    void cancel_request(int rid) override;
    void late_update(double dt) override;

    // remoteconfig
    Value get_string(const std::string& key);
    std::vector<std::string> get_keys();
    std::optional<int> sync();
    // auth
    bool is_auth();
    std::optional<int> auth();
    void deauth();
    std::string get_gamertag() const { return {}; }
    // channel
    Value get_channel_name();
    Value get_channel_uid();
    bool should_hide_quit_prompt();
    std::optional<int> quit_game();
    // cloudsave
    std::optional<int> sync_slots();
    std::optional<int> push_slot(int idx, bool overwrite = false);
    std::optional<int> delete_slot(int idx);
    Value get_identity();
    bool no_signin() const { return true; }
    // cloudfile
    std::optional<int> push_file(const std::string& name, const TablePtr& data, bool overwrite = false);
    std::optional<int> pull_file(const std::string& name);
    std::optional<int> delete_file(const std::string& name);

    const Table& get_sync_status() const { return *m_sync_times; }
    /// Copies the five known content flags of `censorship_flags`.
    void copy_content_flags();

private:
    std::string error_text(int rid);
    void auth_failed(int rid, int status, const std::string& error);

    PartnerSetup m_p;
    TablePtr m_sync_times = Table::make();
    bool m_late_update_status = false;
    std::vector<int> m_signins;  // auth steps under way, reported once
    std::vector<Subscription> m_subs;
};

}  // namespace zq
