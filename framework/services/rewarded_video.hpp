#pragma once
// The rewarded video ads (platform_services_ads, role "ads"): providers of
// the phone's ad mediation, chosen by a priority list of tiers (remote
// `ads_prio` over the entry's `prio`); a shown ad pauses the game's sound,
// and its end resumes it and pays the caller's rewards into the active
// slot. A show request the native side forgets, or that is cancelled,
// resumes the sound too and reports a failure.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "framework/core/random.hpp"
#include "framework/services/client_setup.hpp"
#include "framework/services/platform_service.hpp"
#include "framework/services/service_utils.hpp"

namespace zq {

// The style texts of the ad calls: AD_TYPE_REWARDED, AD_TYPE_INTERSTITIAL (constants.hpp).

/// The video-ad operations the ad workflows use (the ad service and the
/// publisher's adapters offer them).
class VideoAdProvider {
public:
    virtual ~VideoAdProvider() = default;
    virtual void cache_video_ad(const std::optional<std::string>& provider) = 0;
    virtual std::optional<std::string> get_provider_with_video_ad(const std::string& style) = 0;
    virtual std::optional<int> show_video_ad(const std::string& provider, const Value& data, const std::string& style) = 0;
};

struct AdsSetup {
    std::function<void()> pause_sound = [] {}, resume_sound = [] {};
    RewardSlot slot{};
    std::function<bool()> is_underage = [] { return false; }, has_consent = [] { return false; };
    Random* rng = nullptr;  ///< picks within a pool; none: the pool's first
};

class RewardedVideoService final : public PlatformService, public VideoAdProvider {
public:
    static constexpr double TIMEOUT = -1;

    RewardedVideoService(ClientServiceSetup setup, AdsSetup ads);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    Value get_status() override { return inited; }
    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }
    int get_request_status(int rid) override;
    /// Drops a request; one that never ended resumes the sound and reports failure.
    void cancel_request(int rid) override;

    void cache_video_ad(const std::optional<std::string>& provider) override;
    std::optional<std::string> get_provider_with_video_ad(const std::string& style) override;
    std::optional<int> show_video_ad(const std::string& provider, const Value& data, const std::string& style) override;

    /// The configured providers' native ids, by key.
    const std::map<std::string, int>& providers() const { return m_providers; }

private:
    bool ready(const std::string& key);
    void finish(int rid, bool success, int status);

    ClientServiceSetup m_s;
    AdsSetup m_a;
    std::map<std::string, int> m_providers;
    Value m_prio;
    std::optional<PendingQueue> m_queue;
    std::map<int, Value> m_shown;  // show requests not ended yet, with the caller's record
};

}  // namespace zq
