// The operation table of the native layer. The method names and signatures
// are the contract with the app's platform code; the null and the scripted
// layer answer from this table, so it is the one place they are written.

#include "framework/services/native_side.hpp"

#include <algorithm>

namespace zq {
namespace {

using F = NativeFailure;
// clang-format off
constexpr NativeOp k_ops[] = {
    // Services and requests.
    {"init_service", "initService", "(I)Z", F::no_value},
    {"get_service_status", "getServiceStatus", "(I)I", F::no_value},
    {"set_service_param", "setServiceParam", "(Ljava/lang/String;Ljava/lang/String;)V", F::nothing},
    {"get_request_status", "getRequestStatus", "(I)I", F::minus_one},
    {"get_request_error_message", "getRequestErrorMessage", "(I)Ljava/lang/String;", F::no_value},
    {"delete_request", "deleteRequest", "(I)V", F::nothing},
    // Sign-in and channel authentication.
    {"do_signin", "doServiceSignIn", "(I)V", F::nothing},
    {"do_signout", "doServiceSignOut", "(I)V", F::nothing},
    {"create_request_do_signin", "createRequestDoSignIn", "(I)I", F::minus_one},
    {"is_auth", "isAuth", "(I)Z", F::no, false},
    {"create_request_do_auth", "createRequestDoAuth", "(I)I", F::minus_one, false},
    {"do_deauth", "doDeauth", "(I)V", F::nothing},
    // Achievements and leaderboards.
    {"unlock_achievement", "unlockAchievement", "(ILjava/lang/String;)V", F::nothing},
    {"show_achievements", "showAchievements", "(I)V", F::nothing},
    {"show_leaderboard", "showLeaderboard", "(ILjava/lang/String;)V", F::nothing},
    {"submit_score", "submitScore", "(ILjava/lang/String;I)V", F::nothing},
    // Cloud slots; the slot index crosses 0-based.
    {"create_request_sync_slots", "createRequestSyncSlots", "(I[I)I", F::minus_one},
    {"get_cached_slot", "getCachedSlot", "(II)Ljava/lang/String;", F::no_value, true, false, 1},
    {"create_request_push_slot", "createRequestPushSlot", "(IILjava/lang/String;ILjava/lang/String;Z)I", F::minus_one, true, false, 1},
    {"create_request_delete_slot", "createRequestDeleteSlot", "(II)I", F::minus_one, true, false, 1},
    {"get_cloud_identity", "getCloudIdentity", "(I)Ljava/lang/String;", F::no_value},
    // Cloud files.
    {"create_request_push_cloud_file", "createRequestPushCloudFile", "(ILjava/lang/String;Ljava/lang/String;Z)I", F::minus_one, false},
    {"create_request_pull_cloud_file", "createRequestPullCloudFile", "(ILjava/lang/String;)I", F::minus_one, false},
    {"create_request_delete_cloud_file", "createRequestDeleteCloudFile", "(ILjava/lang/String;)I", F::minus_one, false},
    {"get_cached_cloud_file", "getCachedCloudFile", "(ILjava/lang/String;)Ljava/lang/String;", F::no_value, false},
    // Video ads.
    {"has_video_ad", "hasVideoAd", "(ILjava/lang/String;)Z", F::no},
    {"cache_video_ad", "cacheVideoAd", "(ILjava/lang/String;)V", F::nothing},
    {"create_request_show_video_ad", "createRequestShowVideoAd", "(ILjava/lang/String;)I", F::minus_one},
    {"launch_mediation_test", "launchMediationTest", "(I)V", F::nothing},
    // Analytics.
    {"log_analytics_event", "logAnalyticsEvent", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", F::nothing},
    {"log_analytics_event_multiparam", "logAnalyticsEventMultiparam", "(ILjava/lang/String;Ljava/lang/String;)V", F::nothing},
    {"get_analytics_uid", "getAnalyticsUID", "(I)Ljava/lang/String;", F::no_value, true, true},
    {"set_analytics_consent", "setAnalyticsConsent", "(IZLjava/lang/String;)V", F::nothing},
    // Push messaging.
    {"get_messaging_token", "getMessagingToken", "(I)Ljava/lang/String;", F::no_value, true, true},
    {"get_messaging_ids", "getMessagingIds", "(I)Ljava/lang/String;", F::no_value, true, true},
    {"get_messaging_should_request_permission", "getMessagingShouldRequestPermission", "(I)Z", F::no},
    {"get_messaging_should_show_rationale", "getMessagingShouldShowRationale", "(I)Z", F::no},
    {"get_messaging_permission_granted", "getMessagingPermissionGranted", "(I)Z", F::no},
    {"create_request_messaging_ask_permission", "createRequestMessagingAskPermission", "(I)I", F::minus_one},
    // Deep and dynamic links.
    {"get_deep_link", "getDeepLink", "(I)Ljava/lang/String;", F::no_value, true, true},
    {"get_deep_link_epoch", "getDeepLinkEpoch", "(I)I", F::zero},
    {"get_dynamic_link", "getDynamicLink", "(I)Ljava/lang/String;", F::no_value, true, true},
    // Remote configuration.
    {"create_request_sync_remote_config", "createRequestSyncRemoteConfig", "(I)I", F::minus_one},
    {"get_remote_config_keys", "getRemoteConfigKeys", "(I)Ljava/lang/String;", F::no_value, true, true},
    {"get_remote_config_string", "getRemoteConfigString", "(ILjava/lang/String;)Ljava/lang/String;", F::no_value, true, true},
    // Crash reports.
    {"crashlytics_set_collection", "setCrashCollection", "(Z)V", F::nothing},
    {"crashlytics_log_and_crash", "crashWithLog", "(Ljava/lang/String;)V", F::nothing},
    {"crashlytics_crash_test", "crashTest", "()V", F::nothing},
    // Store page and game assistant.
    {"launch_market", "launchMarket", "()V", F::nothing},
    {"show_game_assistant", "showGameAssistant", "(I)V", F::nothing},
    {"hide_game_assistant", "hideGameAssistant", "(I)V", F::nothing},
    // HTTPS requests.
    {"create_request_https", "createRequestHttps", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", F::minus_one},
    {"get_https_response_code", "getHttpsResponseCode", "(II)I", F::no_value},
    {"get_https_response_headers", "getHttpsResponseHeaders", "(II)Ljava/lang/String;", F::no_value},
    {"get_https_response_data", "getHttpsResponseData", "(II)[B", F::no_value},
    {"delete_https_response", "deleteHttpsResponse", "(II)V", F::nothing},
    // Consent.
    {"get_consent_status", "getConsentStatus", "(I)I", F::no_value},
    {"get_consent_mode", "getConsentModeValues", "(I)Ljava/lang/String;", F::empty_text},
    {"create_request_sync_consent_status", "createRequestSyncConsentStatus", "(I)I", F::minus_one},
    {"create_request_show_consent_form", "createRequestShowConsentForm", "(I)I", F::minus_one},
    {"create_request_show_consent_options", "createRequestShowConsentOptions", "(I)I", F::minus_one},
    {"reset_consent_status", "resetConsentStatus", "(I)V", F::nothing},
    {"add_consent_test_device", "addConsentTestDevice", "(ILjava/lang/String;)V", F::nothing},
    {"add_consent_test_geography", "addConsentTestGeography", "(ILjava/lang/String;)V", F::nothing},
    // Age range; the gate age of the sync is not sent.
    {"get_agerange_sync_status", "getAgeRangeSyncStatus", "(I)I", F::minus_one, false},
    {"is_agerange_eligible", "isAgeRangeEligible", "(I)Z", F::no, false},
    {"get_agerange_lower_bound", "getAgeRangeLowerBound", "(I)I", F::minus_one, false},
    {"get_agerange_upper_bound", "getAgeRangeUpperBound", "(I)I", F::minus_one, false},
    {"create_request_agerange_sync_bounds", "createRequestAgeRangeSyncBounds", "(I)I", F::minus_one, false},
    // Channel SDK.
    {"get_channel_name", "getChannelName", "(I)Ljava/lang/String;", F::no_value, false},
    {"get_channel_uid", "getChannelUserID", "(I)Ljava/lang/String;", F::no_value, false},
    {"has_more_games", "hasMoreGames", "(I)Z", F::no},
    {"show_more_games", "showMoreGames", "(I)V", F::nothing},
    {"open_channel_url", "openChannelUrl", "(ILjava/lang/String;)V", F::nothing},
    {"get_channel_url", "getChannelUrl", "(ILjava/lang/String;)Ljava/lang/String;", F::no_value},
    {"should_hide_quit_prompt", "shouldHideQuitPrompt", "(I)Z", F::no},
    {"create_request_quit_game", "createRequestQuitGame", "(I)I", F::minus_one},
    {"check_quit_game_status", "checkQuitGameStatus", "(I)Ljava/lang/String;", F::no_value},
    {"debug_set_quit_game_status", "debugSetQuitGameStatus", "(ILjava/lang/String;)V", F::nothing},
    // System properties and install data. The three install-identifier
    // reads are the property read with a fixed key; the installer read is
    // one method here (the Android form chains three framework calls).
    {"get_system_property", "getSystemProperty", "(Ljava/lang/String;)Ljava/lang/String;", F::no_value},
    {"get_rezavurad_arch", "getSystemProperty", "(Ljava/lang/String;)Ljava/lang/String;", F::no_value, false, false, -1, "REZAVURAD_ARCH"},
    {"get_rezavurad_id", "getSystemProperty", "(Ljava/lang/String;)Ljava/lang/String;", F::no_value, false, false, -1, "REZAVURAD_ID"},
    {"get_rezavurad_time", "getSystemProperty", "(Ljava/lang/String;)Ljava/lang/String;", F::no_value, false, false, -1, "REZAVURAD_TIME"},
    {"get_installer_package", "getInstallerPackageName", "()Ljava/lang/String;", F::no_value, false},
};
// clang-format on

}  // namespace

std::span<const NativeOp> native_ops() {
    return k_ops;
}

const NativeOp* find_native_op(std::string_view name) {
    const auto it =
        std::find_if(std::begin(k_ops), std::end(k_ops), [&](const NativeOp& op) { return op.name == name; });
    return it == std::end(k_ops) ? nullptr : &*it;
}

NativeShape native_shape(std::string_view signature) {
    NativeShape shape;
    std::size_t i = signature.find('(') + 1;
    const std::size_t close = signature.find(')');
    auto kind_at = [&](std::size_t& at) -> char {
        const char c = signature[at];
        if (c == '[') {  // arrays of integers or bytes only
            at += 2;
            return signature[at - 1] == 'I' ? 'A' : 'B';
        }
        if (c == 'L') {
            at = signature.find(';', at) + 1;
            return 'S';
        }
        ++at;
        return c;
    };
    while (i < close) shape.args.push_back(kind_at(i));
    i = close + 1;
    if (i < signature.size()) shape.result = kind_at(i);
    return shape;
}

}  // namespace zq
