#pragma once
// The crash report uploader (platform_services_crashreport): announces the
// device with a ping, then posts the five newest crash files that earlier
// runs left in the save folder, one at a time, and renames each one that
// arrived so that it is not sent again.

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// A crash file of the save folder, its digit groups as texts.
struct CrashReport {
    std::string name, y, m, d, hms;
    std::string sort_key;  ///< the 14 digits
};

/// The crash files among `names` ("crash_YYYYMMDD_HHMMSS.txt"), newest
/// first, at most `limit`.
std::vector<CrashReport> newest_crash_reports(const std::vector<std::string>& names, std::size_t limit);

/// What the uploader is made from. The endpoint is a setting: given here
/// it wins over the entry's `url`; unset, the service stays off.
struct CrashUploadSetup {
    Logger log;
    Random& rng;
    std::function<HttpClientService*()> http;
    std::function<TablePtr()> load_global;
    std::function<void(const TablePtr&)> save_global;
    std::function<bool()> may_send = [] { return false; };  ///< consent given and of age
    std::filesystem::path save_dir;
    std::string bundle_id;
    std::string version;
    std::string url{};
    std::function<std::time_t()> wall_clock = [] { return std::time(nullptr); };
};

/// The service.
class CrashUploadService final : public PlatformService {
public:
    static constexpr std::size_t k_max_crashes = 5;
    static constexpr std::size_t k_max_upload_bytes = 1048576;

    explicit CrashUploadService(CrashUploadSetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override { return inited; }
    /// One step a frame: the ping, then one upload at a time.
    void update(double dt) override;

    /// The object key of a report for this device.
    std::string object_key(const CrashReport& report) const;
    /// The text posted (before Base64) for a report's text.
    std::string upload_text(const std::string& report_text) const;

    const std::vector<CrashReport>& queue() const { return m_queue; }
    bool busy() const { return m_busy; }
    const std::string& device_id() const { return m_device_id; }

private:
    std::string get_device_id();
    void ping();
    void upload(const CrashReport& report);
    void on_upload(const CrashReport& report, const std::string& key, int status, int code,
                   const std::optional<std::string>& body);

    CrashUploadSetup m_setup;
    std::string m_url, m_device_id;
    std::vector<CrashReport> m_queue;
    bool m_ping_pending = false;
    bool m_busy = false;
    int m_rid = -1;  ///< the request out while busy
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace zq
