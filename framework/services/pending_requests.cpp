/*
 * Keeps the records in an ordered map keyed by request id, each stamped from the injected clock as
 * it is filed.
 */
#include "framework/services/pending_requests.hpp"

#include <vector>

namespace zq {

PendingRequest& PendingQueue::add(int id, std::string kind, RequestCallback callback, std::optional<double> timeout) {
    PendingRequest record;
    record.id = id;
    record.kind = std::move(kind);
    record.callback = std::move(callback);
    // A queue built with an empty clock stamps 0; calling an empty std::function would throw.
    record.ts = m_clock ? m_clock() : 0;
    record.timeout = timeout;
    auto& slot = m_records[id];
    slot = std::move(record);
    return slot;
}

std::optional<PendingRequest> PendingQueue::remove(int id) {
    auto it = m_records.find(id);
    if (it == m_records.end()) return std::nullopt;
    // Moved out before the erase, which destroys the map node and leaves `it` invalid.
    PendingRequest out = std::move(it->second);
    m_records.erase(it);
    return out;
}

PendingRequest* PendingQueue::find(int id) {
    auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : &it->second;
}

std::vector<int> PendingQueue::ids() const {
    std::vector<int> out;
    out.reserve(m_records.size());
    for (const auto& [id, record] : m_records) out.push_back(id);
    return out;
}

}  // namespace zq
