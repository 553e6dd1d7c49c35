#pragma once
// The interface every platform service offers the registry, the request
// status codes and the signal names the services share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"  // the SGN_PS_ signal names
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/services/pending_requests.hpp"

namespace zq {

/// Request status codes as `get_request_status` answers them; any other
/// value is a failure code.
namespace request_status {
inline constexpr int pending = 1;
inline constexpr int success = 0;
inline constexpr int no_request = -1;
inline constexpr int worker_died = -10;
inline constexpr int http_error = -20;
inline constexpr int image_undecodable = -30;
}  // namespace request_status

/// Which optional operations a service offers; the registry tests each
/// before calling it.
struct ServiceOffers {
    bool status = false;           ///< get_status
    bool update = false;           ///< its own update
    bool update_requests = false;  ///< update_requests
    bool requests = false;         ///< get_pending_requests, get_request_status, cancel_request
    bool late_update = false;      ///< late_update
};

/// One service object, shared by every role it serves. The public fields
/// are the ones the registry reads or writes.
class PlatformService {
public:
    virtual ~PlatformService() = default;

    /// Starts the service for a role; false when the role did not start.
    /// A service already running answers true without starting again.
    virtual bool init(const std::string& role, const Value& params) = 0;
    /// Stops the service whatever the role (the registry passes none).
    virtual void shutdown(const std::optional<std::string>& role) = 0;
    /// Its status, any value.
    virtual Value get_status() { return {}; }
    /// Its own per-frame work.
    virtual void update(double) {}
    /// Work of a full pass before the requests are polled.
    virtual void update_requests(double) {}
    /// Its queue; null or empty suspends polling.
    virtual PendingQueue* get_pending_requests() { return nullptr; }
    /// The status code of one request.
    virtual int get_request_status(int) { return request_status::no_request; }
    /// Drops a request here and on the native side; unknown ids are fine.
    virtual void cancel_request(int) {}
    /// Work after the requests were polled.
    virtual void late_update(double) {}

    ServiceOffers offers;
    bool inited = false;
    std::string name;                ///< the entry's name, set by the registry
    std::vector<std::string> names;  ///< roles served, in start order
    double ts = 0;                   ///< its own clock, seconds
    std::optional<double> last_ts;   ///< ts at the last full pass
    Value last_status;
    std::optional<double> update_interval;  ///< seconds between full passes
    bool can_be_paused = false;
    bool paused = false;
    bool call_default_update = false;
    int SRV_ID = 0;
    std::string SRV_DISPLAY_NAME;

protected:
    /// Appends a role to `names` unless it is there.
    void note_role(const std::string& role);
    /// The test every start opens with: true when the service runs already,
    /// after the debug line "service %s already inited" and, with `note`,
    /// noting the role; init then answers true at once.
    bool already_inited(const std::string& role, const Logger& log, bool note = true);
    /// The close of a start that went through: marks the service started,
    /// notes the role and answers true.
    bool mark_started(const std::string& role);
};

}  // namespace zq
