/*
 * Starts the configured ad providers, picks one that has a video ready and follows each show
 * request to its end. init() fills the provider map and creates the queue, without which
 * show_video_ad() refuses. A running ad is held twice: m_queue tracks its status, while m_shown
 * keeps the caller's record and marks the ad as not ended. The normal end and a cancellation both
 * lead to finish(), which takes the ad out of m_shown, so a request is finished once.
 */
#include "framework/services/rewarded_video.hpp"

#include "framework/services/native_request_service.hpp"

namespace zq {

RewardedVideoService::RewardedVideoService(ClientServiceSetup setup, AdsSetup ads)
    : m_s(std::move(setup)), m_a(std::move(ads)) {
    can_be_paused = true;
    update_interval = 3;
    offers.status = true;
    offers.requests = true;
}

bool RewardedVideoService::init(const std::string& role, const Value& params) {
    if (already_inited(role, m_s.log)) return true;
    const Table* p = params.if_table();
    const Table* providers = p ? p->get("providers").if_table() : nullptr;
    if (!providers) {
        m_s.log.error("%s requires params.providers", role);
        return false;
    }
    m_providers.clear();
    m_prio = p->get("prio");
    providers->for_each([&](const Key& k, const Value& v) {
        const Table* rec = v.if_table();
        if (!k.is_string() || !rec) return;
        const std::string key = k.string();
        if (!rec->get("enabled").truthy()) {
            m_s.log.debug("%s-%s disabled", role, key);
            return;
        }
        const int srvid = static_cast<int>(rec->get("srvid").number_or(0));
        m_providers[key] = srvid;
        // These parameters and the two flags below go out before init_service. An entry unit of
        // provider p is sent as p_unit; values that are not text are skipped.
        if (const Table* sp = rec->get("srvparams").if_table()) {
            sp->for_each([&](const Key& pk, const Value& pv) {
                if (pk.is_string() && pv.is_string())
                    m_s.bridge.call("set_service_param", {key + "_" + pk.string(), pv.as_string()});
            });
        }
        // Only a true flag is ever sent: the kits read a missing one as no.
        if (m_a.is_underage()) m_s.bridge.call("set_service_param", {"underage", "true"});
        if (m_a.has_consent()) m_s.bridge.call("set_service_param", {"consent", "true"});
        // A failed start is logged and the loop goes on with the next provider. The entry stays in
        // m_providers, and ready() asks it for an ad like the others.
        if (!native_yes(m_s.bridge.call("init_service", {srvid}))) m_s.log.error("%s-%s init failed", role, key);
    });
    m_queue.emplace(m_s.clock);
    return mark_started(role);
}

int RewardedVideoService::get_request_status(int rid) {
    return static_cast<int>(m_s.bridge.call("get_request_status", {rid}).number_or(request_status::no_request));
}

void RewardedVideoService::cancel_request(int rid) {
    if (!m_queue || !m_queue->contains(rid)) return;
    // Taken out of the queue before finish() emits its signal, so a listener that cancels the same
    // id again stops at the check above.
    m_queue->remove(rid);
    // Dropped before it ended (forgotten natively, or cancelled): the game's
    // sound comes back all the same, and the caller hears of the failure.
    if (m_shown.count(rid)) finish(rid, false, request_status::no_request);
    m_s.bridge.call("delete_request", {rid});
}

bool RewardedVideoService::ready(const std::string& key) {
    const auto it = m_providers.find(key);
    return it != m_providers.end() && native_yes(m_s.bridge.call("has_video_ad", {it->second, std::string(AD_TYPE_REWARDED)}));
}

void RewardedVideoService::cache_video_ad(const std::optional<std::string>& provider) {
    for (const auto& [key, srvid] : m_providers)
        if (!provider || *provider == key) m_s.bridge.call("cache_video_ad", {srvid, std::string(AD_TYPE_REWARDED)});
}

// Tries the tiers in order: a text names one provider, a table is a pool from whose ready members
// one is picked. With {a, {b, c}} and only c ready, a is passed over and the pool gives c. Without
// a list, the first ready provider in key order is taken.
std::optional<std::string> RewardedVideoService::get_provider_with_video_ad(const std::string&) {
    Value prio = m_s.remote("ads_prio");
    // The entry's list is used only when the remote value is nil. A remote value of another type
    // still displaces it and leads to the plain key order below.
    if (prio.is_nil()) prio = m_prio;
    const Table* tiers = prio.if_table();
    if (!tiers) {
        for (const auto& [key, _] : m_providers)
            if (ready(key)) return key;
        return std::nullopt;
    }
    for (const Value& tier : tiers->array()) {
        if (const std::string* key = tier.if_string()) {
            if (ready(*key)) return *key;
        } else if (const Table* pool = tier.if_table()) {
            std::vector<std::string> ready_ones;
            for (const Value& v : pool->array())
                if (const std::string* member = v.if_string(); member && ready(*member)) ready_ones.push_back(*member);
            if (ready_ones.empty()) continue;
            // Indices run from 0 to the count less one: three ready members draw from 0 to 2.
            const std::size_t pick =
                m_a.rng ? static_cast<std::size_t>(m_a.rng->integer(0, static_cast<std::int64_t>(ready_ones.size()) - 1))
                        : 0;
            return ready_ones[pick];
        }
    }
    return std::nullopt;
}

std::optional<int> RewardedVideoService::show_video_ad(const std::string& provider, const Value& data,
                                                       const std::string&) {
    const auto it = m_providers.find(provider);
    const int rid = it == m_providers.end()
                        ? -1
                        : static_cast<int>(
                              m_s.bridge.call("create_request_show_video_ad", {it->second, std::string(AD_TYPE_REWARDED)}).number_or(-1));
    // An unknown provider has left rid at -1, so it ends here together with a refused native
    // request, before the sound is paused or a signal sent.
    if (rid < 0 || !m_queue) {
        m_s.log.error("error creating request to show video ad from:%s error:%s", provider, rid);
        return std::nullopt;
    }
    // Recorded before the request is queued, because the callback takes an id missing from m_shown
    // as already finished.
    m_shown[rid] = data;
    m_queue->add(
        rid, "show_ad",
        [this](int status, PendingRequest& r) {
            if (m_shown.count(r.id)) finish(r.id, status == request_status::success, status);
        },
        TIMEOUT);
    m_a.pause_sound();
    m_s.bus.emit(SGN_PS_AD_SHOW_VIDEO_STARTED, "ads");
    return rid;
}

void RewardedVideoService::finish(int rid, bool success, int status) {
    // The record is copied out and erased first: the rewards and the signal still need it, while a
    // listener must find the id gone.
    const Value data = m_shown[rid];
    m_shown.erase(rid);
    // Rewards are paid only on success, and before the signal, so its listeners run after the
    // delivery.
    if (success) {
        if (const Table* d = data.if_table()) deliver_rewards(d->get("rewards"), m_a.slot, m_s.log);
    }
    m_a.resume_sound();
    m_s.bus.emit(SGN_PS_AD_SHOW_VIDEO_FINISHED, "ads", success, data, status);
}

}  // namespace zq
