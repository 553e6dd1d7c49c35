#include "framework/services/crash_upload.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <system_error>

#include "framework/services/event_delivery.hpp"  // uuid_v4
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {
constexpr const char* k_service = "platform_services_crashreport";

bool good_answer(int status, int code) { return status == request_status::success && code == 200; }
}  // namespace

std::vector<CrashReport> newest_crash_reports(const std::vector<std::string>& names, std::size_t limit) {
    static const std::regex pattern(R"(^crash_(\d{4})(\d{2})(\d{2})_(\d{6})\.txt$)");
    std::vector<CrashReport> out;
    for (const std::string& name : names) {
        std::smatch m;
        if (!std::regex_match(name, m, pattern)) continue;
        out.push_back({name, m[1], m[2], m[3], m[4], m[1].str() + m[2].str() + m[3].str() + m[4].str()});
    }
    std::sort(out.begin(), out.end(), [](const CrashReport& a, const CrashReport& b) { return a.sort_key > b.sort_key; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

CrashUploadService::CrashUploadService(CrashUploadSetup setup) : m_setup(std::move(setup)) {
    SRV_DISPLAY_NAME = "Crash reports";
    offers.status = true;
    offers.update = true;
}

bool CrashUploadService::init(const std::string& role, const Value& params) {
    if (already_inited(role, m_setup.log)) return true;
    if (!require_http(m_setup.http, m_setup.log, k_service)) return false;
    const Table* p = params.if_table();
    const std::string url = !m_setup.url.empty() ? m_setup.url : std::string(p ? p->get("url").string_or("") : "");
    // An ordinary build has no endpoint: this one line says the service is
    // off. A set endpoint that is not HTTPS is the build's fault.
    if (url.empty() || is_placeholder_address(url)) {
        m_setup.log.info("%s requires an https url", k_service);
        return false;
    }
    if (!https_endpoint_or_refuse(url, m_setup.log, k_service)) return false;
    if (m_setup.bundle_id.empty()) {
        m_setup.log.error("%s requires version.bundle_id", k_service);
        return false;
    }
    m_url = url;
    m_device_id = get_device_id();
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_setup.save_dir, ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path().filename().string());
    m_queue = newest_crash_reports(files, k_max_crashes);
    m_ping_pending = true;
    m_busy = false;
    return mark_started(role);
}

void CrashUploadService::shutdown(const std::optional<std::string>&) {
    inited = false;
    m_queue.clear();
    m_ping_pending = false;
    m_busy = false;
    names.clear();
}

std::string CrashUploadService::get_device_id() {
    TablePtr global = m_setup.load_global ? m_setup.load_global() : nullptr;
    if (!global) global = Table::make();
    const Table* sub = global->get("wq_varrow").if_table();
    if (sub && sub->get("device_id").is_string() && !sub->get("device_id").as_string().empty())
        return sub->get("device_id").as_string();
    const std::string id = uuid_v4(m_setup.rng);
    if (!global->get("wq_varrow").is_table()) global->set("wq_varrow", Table::make());
    global->get("wq_varrow").as_table()->set("device_id", id);
    if (m_setup.save_global) m_setup.save_global(global);
    m_setup.log.debug("created device_id");  // ids stay out of the log
    return id;
}

void CrashUploadService::update(double) {
    if (!inited) return;
    HttpClientService* http = m_setup.http ? m_setup.http() : nullptr;
    if (m_busy) {
        // The HTTP client drops a request at its time-out without calling
        // back: then nothing is out any more and the next step may go.
        const PendingQueue* pending = http ? http->get_pending_requests() : nullptr;
        if (pending && pending->contains(m_rid)) return;
        m_setup.log.warning("request %s dropped without an answer", m_rid);
        m_busy = false;
        m_ping_pending = false;
    }
    if (!m_setup.may_send() || !http) return;
    if (m_ping_pending) {
        ping();
    } else if (!m_queue.empty()) {
        const CrashReport report = m_queue.front();
        m_queue.erase(m_queue.begin());
        upload(report);
    }
}

void CrashUploadService::ping() {
    HttpClientService* http = m_setup.http();
    m_busy = true;
    m_rid = http->post(m_url,
                       {{"x-zq-ping", "1"},
                        {"x-zq-bundle-id", m_setup.bundle_id},
                        {"x-zq-device-id", m_device_id},
                        {"x-zq-version", m_setup.version}},
                       "ping",
                       [this, alive = std::weak_ptr<bool>(m_alive)](int status, PendingRequest&, const std::string&,
                                                                    int code, const std::optional<HttpHeaderMap>&,
                                                                    const std::optional<std::string>& body) {
                           if (alive.expired()) return;
                           m_ping_pending = false;
                           m_busy = false;
                           if (good_answer(status, code))
                               m_setup.log.debug("pinged");
                           else
                               m_setup.log.error("ping failed status:%s code:%s data:%s", status, code,
                                                 body.value_or(""));
                       });
    if (m_rid < 0) {
        m_setup.log.error("ping failed to start");
        m_ping_pending = false;
        m_busy = false;
    }
}

std::string CrashUploadService::object_key(const CrashReport& r) const {
    return "crash/" + m_setup.bundle_id + "/" + r.y + "/" + r.m + "/" + r.d + "/" + m_device_id + "-" + r.y + r.m +
           r.d + "-" + r.hms + ".txt";
}

std::string CrashUploadService::upload_text(const std::string& report_text) const {
    return "-- UPLOAD -- \nupload_device_id: " + m_device_id + "\nupload_version: " + m_setup.version +
           "\nupload_utc_timestamp: " + time_to_utc_date(m_setup.wall_clock()) + "\n" +
           report_text.substr(0, k_max_upload_bytes);
}

void CrashUploadService::upload(const CrashReport& report) {
    m_busy = true;
    std::ifstream in(m_setup.save_dir / report.name, std::ios::binary);
    std::string text(k_max_upload_bytes, '\0');
    if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in && !in.eof()) {
        m_setup.log.error("failed to read %s: %s", report.name, std::strerror(errno));
        m_busy = false;
        return;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::string key = object_key(report);
    m_rid = m_setup.http()->post(
        m_url, {{"content-type", "text/plain"}, {"x-zq-encoding", "base64"}, {"x-zq-object-key", key}},
        base64_encode(upload_text(text)),
        [this, alive = std::weak_ptr<bool>(m_alive), report, key](
            int status, PendingRequest&, const std::string&, int code, const std::optional<HttpHeaderMap>&,
            const std::optional<std::string>& body) {
            if (alive.expired()) return;
            on_upload(report, key, status, code, body);
        });
    if (m_rid < 0) {
        m_setup.log.error("upload failed to start %s", report.name);
        m_busy = false;
    }
}

void CrashUploadService::on_upload(const CrashReport& report, const std::string& key, int status, int code,
                                   const std::optional<std::string>& body) {
    m_busy = false;
    if (!good_answer(status, code)) {
        m_setup.log.error("upload failed %s status:%s code:%s data:%s", report.name, status, code, body.value_or(""));
        return;
    }
    std::string shown = key;  // the key holds the device id, which stays out of the log
    if (const auto at = shown.find(m_device_id); at != std::string::npos) shown.replace(at, m_device_id.size(), "***");
    m_setup.log.debug("uploaded %s as %s", report.name, shown);
    const std::string sent = report.name.substr(0, report.name.size() - 4) + "_up.txt";
    std::error_code ec;
    std::filesystem::rename(m_setup.save_dir / report.name, m_setup.save_dir / sent, ec);
    // The report then goes again in a later run.
    if (ec) m_setup.log.error("rename %s failed: %s", report.name, ec.message());
}

}  // namespace zq
