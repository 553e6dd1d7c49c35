/*
 * Connects the game to a publisher's SDK in two ways: PublisherSdkService sends named operations
 * through NativeBridge, while PublisherIosAdsService calls a library interface directly. In both,
 * init passes the params on, starts the SDK and then creates the request queue. Longer work
 * follows one path: a create call yields a request id, the queue holds a callback under it, and
 * the final status arrives there. An ad's reward data waits in m_shown under the same id, and
 * whichever of the callback or cancel_request comes first takes it out through ad_ended, so an ad
 * ends once.
 */
#include "framework/services/publisher_adapter.hpp"

namespace zq {

namespace {

// Turns a value into the text the native side receives: strings as they are, booleans as true or
// false, numbers with up to 14 significant digits, so 7 gives "7" and not "7.000000". Anything
// else, nil or a table included, gives an empty text.
std::string as_text(const Value& v) {
    if (const std::string* s = v.if_string()) return *s;
    if (const double* d = v.if_number()) {
        // The longest %.14g result has 21 characters (sign, 14 digits, point, e+308) plus the
        // terminator, so 32 bytes hold any double.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.14g", *d);
        return buf;
    }
    if (v.is_bool()) return v.as_bool() ? "true" : "false";
    return {};
}

// The level comes from the first signal argument; with no argument, or one that is not a table,
// the event goes out with an empty level instead of being dropped.
std::string level_of(std::span<const Value> a) {
    const Table* store = a.empty() ? nullptr : a[0].if_table();
    return store ? as_text(store->get("level_idx")) : std::string();
}

}  // namespace

PublisherSdkService::PublisherSdkService(NativeBridge& proxy, ServiceClock clock, Logger log, PublisherSetup setup)
    : NativeRequestService(proxy, std::move(clock), std::move(log), k_srv_id, "Wenlo1 SDK"), m_p(std::move(setup)) {
    update_interval = 3;
    offers.late_update = true;
}

PublisherSdkService::~PublisherSdkService() = default;

bool PublisherSdkService::init(const std::string& role, const Value& params) {
    if (already_inited(role, m_log)) return true;
    const Table* p = params.if_table();
    if (!p || !p->get("wenlo1_appkey").is_string()) {
        m_log.error("%s requires params.wenlo1_appkey", role);
        return false;
    }
    // Every param with a string key goes to the native side, not just the app key, and it goes
    // before init_service so that the settings are in place when the SDK starts.
    p->for_each([&](const Key& k, const Value& v) {
        if (k.is_string()) m_proxy->call("set_service_param", {k.string(), as_text(v)});
    });
    if (!native_yes(m_proxy->call("init_service", {SRV_ID}))) {
        m_log.error("%s init failed", role);
        return false;
    }
    m_queue.emplace(m_clock);
    auto on = [this](const char* signal, std::function<void(std::span<const Value>)> fn) {
        m_subs.push_back(m_p.bus.subscribe(signal, std::move(fn)));
    };
    on("game-start", [this](std::span<const Value> a) { log_event("zq_game_init", "level", level_of(a)); });
    on("game-defeat", [this](std::span<const Value> a) {
        log_event("zq_game_defeat", "level", level_of(a));
        const Table* store = a.empty() ? nullptr : a[0].if_table();
        // A truthy restarted adds a second event to the plain defeat one rather than replacing it:
        // level 7 gives zq_game_defeat and zq_game_defeat_multiple, both with 7.
        if (store && store->get("restarted").truthy()) log_event("zq_game_defeat_multiple", "level", level_of(a));
    });
    on("game-victory", [this](std::span<const Value> a) { log_event("zq_game_victory", "level", level_of(a)); });
    on("got-achievement", [this](std::span<const Value> a) {
        log_event("zq_got_achievement", "id", a.empty() ? Value() : a[0]);
    });
    return mark_started(role);
}

void PublisherSdkService::shutdown(const std::optional<std::string>&) {
    m_subs.clear();
    inited = false;
}

void PublisherSdkService::cancel_request(int rid) {
    if (!m_queue || !m_queue->contains(rid)) return;
    m_queue->remove(rid);
    // ad_ended asks the native side for the error message of this rid, so it has to run before
    // delete_request. It also erases the m_shown entry, which keeps a late queue callback from
    // ending the ad again.
    if (m_shown.count(rid)) ad_ended(rid, false, request_status::no_request);
    m_proxy->call("delete_request", {rid});
}

std::optional<std::string> PublisherSdkService::get_provider_with_video_ad(const std::string& style) {
    const std::string s = style.empty() ? std::string(AD_TYPE_REWARDED) : style;
    if (native_yes(native("has_video_ad", {s}))) return std::string("wenlo1_sdk");
    return std::nullopt;
}

std::optional<int> PublisherSdkService::show_video_ad(const std::string&, const Value& data, const std::string& style) {
    const std::string s = style.empty() ? std::string(AD_TYPE_REWARDED) : style;
    if (!native_yes(native("has_video_ad", {s}))) {
        m_log.info("wenlo1_sdk has no video of style %s", s);
        return std::nullopt;
    }
    const int rid = static_cast<int>(native("create_request_show_video_ad", {s}).number_or(-1));
    if (rid < 0 || !m_queue) {
        m_log.error("error creating request to show video ad from wenlo1sdk. error:%s", rid);
        return std::nullopt;
    }
    // The data is stored before the callback is queued, and the sound is paused only once a
    // request exists, so a refused ad leaves the sound alone.
    m_shown[rid] = data;
    m_queue->add(
        rid, "show_ad",
        [this](int status, PendingRequest& r) {
            if (m_shown.count(r.id)) ad_ended(r.id, status == request_status::success, status);
        },
        TIMEOUT);
    m_p.pause_sound();
    m_p.bus.emit(SGN_PS_AD_SHOW_VIDEO_STARTED, "ads");
    return rid;
}

void PublisherSdkService::ad_ended(int rid, bool success, int status) {
    // Copied before the erase because the rewards and the finished signal still need it. With the
    // entry gone first, a signal handler may show another ad under the same id without losing its
    // data.
    const Value data = m_shown[rid];
    m_shown.erase(rid);
    const Table* d = data.if_table();
    if (success && d) deliver_rewards(d->get("rewards"), m_p.slot, m_log);
    else m_log.info("wenlo1_sdk show ad error: %s req:%s", m_proxy->call("get_request_error_message", {rid}), rid);
    m_p.resume_sound();
    m_p.bus.emit(SGN_PS_AD_SHOW_VIDEO_FINISHED, "ads", success, data, status);
}

bool PublisherSdkService::is_auth() { return native("get_service_status") == Value(1); }

void PublisherSdkService::deauth() { native("do_signout"); }

std::optional<int> PublisherSdkService::auth() {
    const int rid = static_cast<int>(native("create_request_do_signin").number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to auth with wenlo1sdk, error:%s", rid);
        return std::nullopt;
    }
    queue_request(
        rid, "auth", "",
        [this](int status, int id) {
            // The message is fetched for a success too, since it travels as the last argument of
            // the finished signal; an answer that is not a string counts as empty.
            const std::string error(m_proxy->call("get_request_error_message", {id}).string_or(""));
            if (status != request_status::success) m_log.error("wenlo1sdk auth failed: %s", error);
            m_p.bus.emit(SGN_PS_AUTH_FINISHED, "auth", status == request_status::success, status, error);
        },
        TIMEOUT);
    m_p.bus.emit(SGN_PS_AUTH_STARTED, "auth");
    return rid;
}

void PublisherSdkService::log_event(const std::string& event, const std::optional<std::string>& key, const Value& value) {
    native("log_analytics_event", {event, key.value_or(""), as_text(value)});
}

bool PublisherSdkService::has_more_games() { return native_yes(native("has_more_games")); }
void PublisherSdkService::show_more_games() { native("show_more_games"); }
bool PublisherSdkService::should_hide_quit_prompt() { return native_yes(native("should_hide_quit_prompt")); }
void PublisherSdkService::open_url(const std::string& url) { native("open_channel_url", {url}); }
Value PublisherSdkService::get_pp_url() { return native("get_channel_url", {"pp"}); }
Value PublisherSdkService::get_tos_url() { return native("get_channel_url", {"tos"}); }
void PublisherSdkService::debug_set_quit_game_status(const std::string& msg) { native("debug_set_quit_game_status", {msg}); }

std::optional<int> PublisherSdkService::quit_game() {
    const int rid = static_cast<int>(native("create_request_quit_game").number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to quit game in wenlo1sdk. error:%s", rid);
        return std::nullopt;
    }
    return queue_request(
        rid, "quit_game", "",
        [this](int status, int) {
            // Only success ends the application; any other status leaves it running, and quit_game
            // can be called again.
            if (status == request_status::success) {
                m_log.info("quitting game!");
                m_p.quit();
            } else {
                m_log.info("not quitting game!");
            }
        },
        TIMEOUT);
}

void PublisherSdkService::late_update(double) {
    // m_quit_requested is set once and never reset, so after the first non-empty status the native
    // side is not asked again, even after a shutdown and a new init.
    if (m_quit_requested || !inited) return;
    const Value status = native("check_quit_game_status");
    const std::string* text = status.if_string();
    if (!text || text->empty()) return;
    m_quit_requested = true;
    // Stored before the signal so that a handler reading quit_message() already finds the text.
    m_quit_message = *text;
    m_p.bus.emit(SGN_PS_CHANNEL_QUIT_REQUESTED, "channel", *text);
}

}  // namespace zq

namespace zq {

PublisherIosAdsService::PublisherIosAdsService(std::unique_ptr<PublisherIosLibrary> lib, ServiceClock clock, Logger log,
                                               PublisherSetup setup)
    : m_lib(std::move(lib)), m_clock(std::move(clock)), m_log(std::move(log)), m_p(std::move(setup)) {
    SRV_ID = k_srv_id;
    SRV_DISPLAY_NAME = "Wenlo1";
    can_be_paused = true;
    update_interval = 3;
    offers.requests = true;
    if (!m_lib) m_log.error("JNI version of wenlo1 not implemented yet");
}

bool PublisherIosAdsService::init(const std::string& role, const Value& params) {
    if (already_inited(role, m_log)) return true;
    if (!m_lib) return false;
    const Table* p = params.if_table();
    if (!p || !p->get("appkey").is_string()) {
        m_log.error("%s requires params.appkey", role);
        return false;
    }
    p->for_each([&](const Key& k, const Value& v) {
        // Unlike the Android init, only string values are passed on: the library takes text, and
        // nothing here converts numbers or booleans.
        if (k.is_string() && v.is_string()) m_lib->zwenlo1_set_service_param(k.string(), v.as_string());
    });
    // The SDK may start later on its own: a failed start still counts.
    if (!m_lib->zwenlo1_init_service()) m_log.error("%s init failed", role);
    m_queue.emplace(m_clock);
    return mark_started(role);
}

int PublisherIosAdsService::get_request_status(int rid) {
    if (!inited || !m_lib) return request_status::no_request;
    return m_lib->zwenlo1_get_request_status(rid);
}

void PublisherIosAdsService::cancel_request(int rid) {
    if (!m_queue || !m_queue->contains(rid)) return;
    m_queue->remove(rid);
    if (m_shown.count(rid)) ad_ended(rid, false, request_status::no_request);
    if (m_lib) m_lib->zwenlo1_delete_request(rid);
}

std::optional<std::string> PublisherIosAdsService::get_provider_with_video_ad(const std::string& style) {
    const std::string s = style.empty() ? std::string(AD_TYPE_REWARDED) : style;
    if (m_lib && m_lib->zwenlo1_has_video_ad(s)) return std::string("wenlo1");
    return std::nullopt;
}

std::optional<int> PublisherIosAdsService::show_video_ad(const std::string&, const Value& data,
                                                         const std::string& style) {
    const std::string s = style.empty() ? std::string(AD_TYPE_REWARDED) : style;
    // No has_video_ad check comes first here: the id alone tells whether an ad could be requested,
    // and a missing library counts as -1.
    const int rid = m_lib ? m_lib->zwenlo1_create_request_show_video_ad(s) : -1;
    if (rid < 0 || !m_queue) {
        m_log.error("error creating request to show video ad from wenlo1. error:%s", rid);
        return std::nullopt;
    }
    m_shown[rid] = data;
    // The closing -1 stands where the Android service passes TIMEOUT and means no limit, so an ad
    // waits for as long as the library reports it pending.
    m_queue->add(
        rid, "show_ad",
        [this](int status, PendingRequest& r) {
            if (m_shown.count(r.id)) ad_ended(r.id, status == request_status::success, status);
        },
        -1);
    m_p.pause_sound();
    m_p.bus.emit(SGN_PS_AD_SHOW_VIDEO_STARTED, "ads");
    return rid;
}

void PublisherIosAdsService::ad_ended(int rid, bool success, int status) {
    const Value data = m_shown[rid];
    m_shown.erase(rid);
    if (const Table* d = data.if_table(); success && d) deliver_rewards(d->get("rewards"), m_p.slot, m_log);
    m_p.resume_sound();
    m_p.bus.emit(SGN_PS_AD_SHOW_VIDEO_FINISHED, "ads", success, data, status);
}

}  // namespace zq
