#include "framework/services/consent_platform_service.hpp"

#include "framework/core/format.hpp"

namespace zq {

ConsentPlatformService::ConsentPlatformService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock, Logger log)
    : NativeRequestService(proxy, std::move(clock), std::move(log), k_srv_id, "Google User Messaging Platform (CMP)"),
      m_bus(&bus) {}

void ConsentPlatformService::started(const Value& params) {
    const Table* p = params.if_table();
    if (!p) return;
    if (const std::string* device = p->get("test_device").if_string()) native("add_consent_test_device", {*device});
    if (const std::string* where = p->get("test_geography").if_string()) native("add_consent_test_geography", {*where});
    if (p->get("sync_on_init").truthy()) sync_consent_status();
}

int ConsentPlatformService::get_consent_status() {
    return static_cast<int>(native("get_consent_status").number_or(cmp_status::unavailable));
}

std::string ConsentPlatformService::get_consent_mode() { return std::string(native("get_consent_mode").string_or("")); }

std::optional<int> ConsentPlatformService::sync_consent_status() {
    return request("create_request_sync_consent_status", "sync_consent_status", SGN_PS_SYNC_CONSENT_STATUS_FINISHED,
                   std::nullopt);
}

std::optional<int> ConsentPlatformService::show_consent_form() {
    return request("create_request_show_consent_form", "show_consent_form", SGN_PS_SHOW_CONSENT_FORM_FINISHED,
                   LONG_TIMEOUT);
}

std::optional<int> ConsentPlatformService::show_consent_options() {
    return request("create_request_show_consent_options", "show_consent_options",
                   SGN_PS_SHOW_CONSENT_OPTIONS_FINISHED, LONG_TIMEOUT);
}

std::optional<int> ConsentPlatformService::request(const char* op, const char* kind, std::string_view signal,
                                                   std::optional<double> timeout) {
    const int rid = static_cast<int>(native(op).number_or(-1));
    const std::string refused = format("error creating %s request", std::string(kind));
    return queue_request(
        rid, kind, refused.c_str(),
        [this, kind = std::string(kind), signal = std::string(signal)](int status, int id) {
            m_log.info("%s complete for req.id:%s status:%s", kind, id, status);
            m_bus->emit(signal, "cmp", status == request_status::success, get_consent_status(), get_consent_mode());
        },
        timeout);
}

}  // namespace zq
