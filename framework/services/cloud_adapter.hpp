#pragma once
// What the platform progress adapters (Play Games, Game Center, iCloud,
// Xbox) share: their roles' signal handlers ("got-achievement", the synced
// "slot-saved", "slot-deleted", an endless run's "game-defeat"), the queue
// of their native requests (a refused id is never pending, a callback of a
// request no longer queued does nothing), the finished signals of a slot
// push or delete, and writing a cloud slot over a local one without losing
// the local copy.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/persist/storage.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// What the adapters are given besides their native side.
struct CloudServiceDeps {
    SignalBus& bus;
    Storage& storage;
    ServiceClock clock;                     ///< monotonic seconds (the request stamps)
    std::function<double()> wall_clock;     ///< seconds since the epoch (sync times)
    Value game_settings;                    ///< for a slot's progress
    std::function<TablePtr()> service_ids;  ///< the service id table (data/platform_services_ids.tbl)
};

/// Writes a cloud slot over a local one after keeping the local copy beside
/// it ("slot_N_replaced_<stamp>"), without the sync flag: a sync never loses
/// a slot and never pushes back what it wrote.
void take_remote_slot(Storage& storage, int idx, const TablePtr& local, const TablePtr& remote, double stamp,
                      const Logger& log);

class CloudAdapter : public PlatformService {
public:
    using Handler = std::function<void(std::span<const Value>)>;
    using Handlers = std::vector<std::pair<std::string, Handler>>;

    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }

protected:
    CloudAdapter(CloudServiceDeps deps, Logger log) : m_deps(std::move(deps)), m_log(std::move(log)) {}

    /// Subscribes a role's handlers ("registering signal %s") and notes the role.
    void start_role(const std::string& role);
    /// Drops a role's handlers ("removing signal %s").
    void stop_role(const std::string& role);
    /// The handlers of a role besides the shared ones.
    virtual Handlers own_handlers(const std::string& role) { (void)role; return {}; }
    virtual void on_achievement(const std::string& id) { (void)id; }
    virtual void on_slot_saved(int idx) { (void)idx; }
    virtual void on_slot_deleted(int idx) { (void)idx; }
    virtual void on_endless_defeat(int level_idx, int difficulty, double score) {
        (void)level_idx, (void)difficulty, (void)score;
    }

    /// Queues a created request; a negative id logs `refused` and queues
    /// nothing. `done` runs once with the final status unless the request
    /// left the queue meanwhile.
    std::optional<int> queue(int rid, const std::string& kind, const std::string& refused,
                             std::function<void(int status, int rid)> done, std::optional<double> timeout = std::nullopt,
                             std::optional<int> slot_idx = {});
    /// A slot push or delete, ending in `signal` ("cloudsave", success, id, slot index).
    std::optional<int> queue_slot_request(int rid, const std::string& kind, int idx, std::string_view signal);
    /// A slot's progress by the game's settings (-1 for none).
    double progress(const TablePtr& slot) const;
    const Table& game_settings() const;
    double wall() const { return m_deps.wall_clock ? m_deps.wall_clock() : 0; }

    CloudServiceDeps m_deps;
    Logger m_log;
    std::optional<PendingQueue> m_queue;
    TablePtr m_sync_times = Table::make();

private:
    std::map<std::string, std::vector<std::pair<std::string, Subscription>>> m_subs;
};

/// An adapter over a native library of its own (Game Center, iCloud, Xbox):
/// the library is held from the start to the shutdown, and the request
/// status and cancel calls go to it only while the adapter runs.
template <class Library>
class LibraryCloudAdapter : public CloudAdapter {
public:
    void shutdown(const std::optional<std::string>& role) override {
        m_log.debug("Shutting down %s", role.value_or("all roles"));
        if (inited) {
            if (role) stop_role(*role);
            if (m_lib && library_started()) m_lib->shutdown();
        }
        names.clear();
        m_lib.reset();
        inited = false;
        stopped();
    }
    int get_request_status(int rid) override {
        if (!inited || !m_lib) return request_status::no_request;
        const int status = m_lib->get_request_status(rid);
        m_log.paranoid("get_request_status(%s) = %s", rid, status);
        return status;
    }
    void cancel_request(int rid) override {
        if (!m_queue || !m_queue->contains(rid)) return;
        m_queue->remove(rid);
        if (inited && m_lib) m_lib->delete_request(rid);
    }

protected:
    using CloudAdapter::CloudAdapter;
    /// Whether the setup started the library's native side (its shutdown is called then).
    virtual bool library_started() const { return true; }
    /// After a shutdown: the adapter's own state back to its start.
    virtual void stopped() {}

    std::unique_ptr<Library> m_lib;
};

}  // namespace zq
