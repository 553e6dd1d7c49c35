#pragma once
// The requests a platform service is waiting for, by id. The registry polls
// them each full pass and calls back or drops them.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// The clock requests are stamped with: monotonic seconds.
using ServiceClock = std::function<double()>;

struct PendingRequest;
/// Called once with (status, record) when a request finishes.
using RequestCallback = std::function<void(int status, PendingRequest& record)>;

/// One request a service waits for.
struct PendingRequest {
    int id = 0;                       ///< the native id (negative when refused) or the service's own
    std::string kind;                 ///< for logs: "http_get:ADDRESS", "sync_remote_config" ...
    RequestCallback callback;         ///< may be empty
    double ts = 0;                    ///< the clock when the record was made
    std::optional<double> timeout;    ///< seconds; absent 60, -1 never
    TablePtr fields = Table::make();  ///< the service's own fields
};

/// Requests by id. Going over it yields records only.
class PendingQueue {
public:
    using Map = std::map<int, PendingRequest>;

    /// A queue stamping records with `clock`.
    explicit PendingQueue(ServiceClock clock) : m_clock(std::move(clock)) {}

    /// Makes and stores a record, replacing any of that id; the reference
    /// stays valid until the id is removed or replaced.
    PendingRequest& add(int id, std::string kind, RequestCallback callback = {},
                        std::optional<double> timeout = std::nullopt);
    /// Takes a record out; nothing when there was none.
    std::optional<PendingRequest> remove(int id);
    /// Whether a record stands under the id.
    bool contains(int id) const { return m_records.count(id) != 0; }
    /// The record of an id, or null.
    PendingRequest* find(int id);

    /// Number of records.
    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    /// Iteration over the records (values of the map).
    auto begin() const { return m_records.begin(); }
    auto end() const { return m_records.end(); }
    /// The ids present now, ascending; a safe copy to poll over.
    std::vector<int> ids() const;

private:
    ServiceClock m_clock;
    Map m_records;
};

}  // namespace zq
