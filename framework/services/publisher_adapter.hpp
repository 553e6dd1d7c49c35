#pragma once
// The publisher's channel SDK adapter on Android (platform_services_wenlo1_sdk):
// sign-in (role auth), video ads (role ads, the provider "wenlo1_sdk"),
// analytics events (role analytics) from the game's signals, and the
// channel's more-games page, quit prompt and policy pages (role channel).
// A shown ad pauses the game's sound until it ends; one dropped before it
// ended gives the sound back too and reports a failure.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/services/native_request_service.hpp"
#include "framework/services/rewarded_video.hpp"
#include "framework/services/service_utils.hpp"

namespace zq {

struct PublisherSetup {
    SignalBus& bus;
    std::function<void()> pause_sound = [] {}, resume_sound = [] {};
    RewardSlot slot{};
    std::function<void()> quit = [] {};  ///< ends the application
};

class PublisherSdkService final : public NativeRequestService, public VideoAdProvider {
public:
    static constexpr int k_srv_id = 71;
    static constexpr double TIMEOUT = 999;

    PublisherSdkService(NativeBridge& proxy, ServiceClock clock, Logger log, PublisherSetup setup);
    ~PublisherSdkService() override;

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    void cancel_request(int rid) override;
    /// The quit watch.
    void late_update(double dt) override;

    void cache_video_ad(const std::optional<std::string>&) override {}
    std::optional<std::string> get_provider_with_video_ad(const std::string& style) override;
    std::optional<int> show_video_ad(const std::string& provider, const Value& data, const std::string& style) override;

    bool is_auth();
    void deauth();
    std::optional<int> auth();
    void log_event(const std::string& name, const std::optional<std::string>& key, const Value& value);
    bool has_more_games();
    void show_more_games();
    std::string get_more_games_i18n_key() const { return "WENLO1_SDK_MORE_GAMES"; }
    bool should_hide_quit_prompt();
    std::optional<int> quit_game();
    void open_url(const std::string& url);
    Value get_pp_url();
    Value get_tos_url();
    void debug_set_quit_game_status(const std::string& msg);

    bool quit_requested() const { return m_quit_requested; }
    const std::string& quit_message() const { return m_quit_message; }

private:
    void ad_ended(int rid, bool success, int status);

    PublisherSetup m_p;
    std::map<int, Value> m_shown;
    bool m_quit_requested = false;
    std::string m_quit_message;
    std::vector<Subscription> m_subs;
};

}  // namespace zq

namespace zq {

/// The C functions of the publisher SDK's iOS part.
class PublisherIosLibrary {
public:
    virtual ~PublisherIosLibrary() = default;
    virtual void zwenlo1_set_service_param(const std::string& key, const std::string& value) = 0;
    virtual bool zwenlo1_init_service() = 0;
    virtual bool zwenlo1_has_video_ad(const std::string& type) = 0;
    virtual int zwenlo1_create_request_show_video_ad(const std::string& type) = 0;
    virtual int zwenlo1_get_request_status(int rid) = 0;
    virtual void zwenlo1_delete_request(int rid) = 0;
};

/// The publisher's video ads on iOS (platform_services_wenlo1, provider
/// "wenlo1"): the SDK's own start failing still counts as started; shown
/// ads never time out and always give the sound back.
class PublisherIosAdsService final : public PlatformService, public VideoAdProvider {
public:
    static constexpr int k_srv_id = 999;

    /// `lib` is none off iOS: the service cannot start there.
    PublisherIosAdsService(std::unique_ptr<PublisherIosLibrary> lib, ServiceClock clock, Logger log,
                           PublisherSetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }
    int get_request_status(int rid) override;
    void cancel_request(int rid) override;

    void cache_video_ad(const std::optional<std::string>&) override {}
    std::optional<std::string> get_provider_with_video_ad(const std::string& style) override;
    std::optional<int> show_video_ad(const std::string& provider, const Value& data, const std::string& style) override;

private:
    void ad_ended(int rid, bool success, int status);

    std::unique_ptr<PublisherIosLibrary> m_lib;
    ServiceClock m_clock;
    Logger m_log;
    PublisherSetup m_p;
    std::optional<PendingQueue> m_queue;
    std::map<int, Value> m_shown;
};

}  // namespace zq
