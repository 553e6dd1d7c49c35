/*
 * Connects game signals to the virtual hooks of a platform adapter and tracks the native requests
 * handed to it. start_role fills m_subs with a role's subscriptions and stop_role erases them
 * again. queue ties a native request id to a record in m_queue, and for a slot push or delete the
 * completion callback goes on to emit the finished signal. m_queue has to be set before a request
 * is queued, or the request is refused.
 */
#include "framework/services/cloud_adapter.hpp"

#include "framework/core/constants.hpp"
#include "framework/persist/slot_progress.hpp"

namespace zq {

void take_remote_slot(Storage& storage, int idx, const TablePtr& local, const TablePtr& remote, double stamp,
                      const Logger& log) {
    if (local) {
        // The cast drops the fraction of the stamp: 1700000000.7 gives a name ending in
        // "_replaced_1700000000".
        const std::string kept = Storage::get_slot_name(idx) + "_replaced_" + std::to_string(static_cast<long long>(stamp));
        if (storage.write_table_file(kept, local->deep_copy(), true)) log.info("kept local slot %s as %s", idx, kept);
    }
    storage.save_slot(remote, idx, false);
}

void CloudAdapter::start_role(const std::string& role) {
    Handlers handlers;
    if (role == "achievements") {
        handlers.emplace_back("got-achievement", [this](std::span<const Value> a) {
            if (!a.empty() && a[0].is_string()) on_achievement(a[0].as_string());
        });
    } else if (role == "cloudsave") {
        handlers.emplace_back("slot-saved", [this](std::span<const Value> a) {
            // Only a save that asks for it goes up.
            if (a.size() >= 2 && a[0].is_number() && a[1].truthy()) on_slot_saved(static_cast<int>(a[0].as_number()));
        });
        handlers.emplace_back("slot-deleted", [this](std::span<const Value> a) {
            if (!a.empty() && a[0].is_number()) on_slot_deleted(static_cast<int>(a[0].as_number()));
        });
    } else if (role == "leaderboards") {
        // A level index, difficulty or score missing from the run table reaches the hook as 0.
        handlers.emplace_back("game-defeat", [this](std::span<const Value> a) {
            const Table* run = a.empty() ? nullptr : a[0].if_table();
            if (!run || run->get("level_mode").number_or(0) != GAME_MODE_ENDLESS) return;
            on_endless_defeat(static_cast<int>(run->get("level_idx").number_or(0)),
                              static_cast<int>(run->get("level_difficulty").number_or(0)),
                              run->get("player_score").number_or(0));
        });
    }
    // The adapter's own handlers go last, so one for the same signal as a shared handler replaces
    // it in the loop below.
    for (auto& h : own_handlers(role)) handlers.push_back(std::move(h));
    auto& subs = m_subs[role];
    for (auto& [signal, handler] : handlers) {
        // Another init of the same role replaces its handlers rather than doubling them.
        std::erase_if(subs, [&](const auto& s) { return s.first == signal; });
        m_log.debug("registering signal %s", signal);
        subs.emplace_back(signal, m_deps.bus.subscribe(signal, std::move(handler)));
    }
    note_role(role);
}

void CloudAdapter::stop_role(const std::string& role) {
    const auto it = m_subs.find(role);
    if (it == m_subs.end()) return;
    for (const auto& s : it->second) m_log.debug("removing signal %s", s.first);
    m_subs.erase(it);
}

std::optional<int> CloudAdapter::queue(int rid, const std::string& kind, const std::string& refused,
                                       std::function<void(int, int)> done, std::optional<double> timeout,
                                       std::optional<int> slot_idx) {
    if (rid < 0 || !m_queue) {
        m_log.error("%s", refused);
        return std::nullopt;
    }
    PendingRequest& r = m_queue->add(
        rid, kind,
        [this, done = std::move(done)](int status, PendingRequest& record) {
            // cancel_request takes the id out of m_queue, so a completion that still arrives for
            // it ends here and emits no signal.
            if (!m_queue || !m_queue->contains(record.id)) return;
            done(status, record.id);
        },
        timeout);
    if (slot_idx) r.fields->set("slot_idx", *slot_idx);
    return rid;
}

// The callback captures signal as a view, not as a copy of its text, so the caller must pass text
// that outlives the request, such as a constant. Any kind other than "push_slot" is worded as a
// delete in the error message.
std::optional<int> CloudAdapter::queue_slot_request(int rid, const std::string& kind, int idx, std::string_view signal) {
    const std::string verb = kind == "push_slot" ? "push" : "delete";
    return queue(
        rid, kind, "error creating request to " + verb + " slot " + std::to_string(idx),
        [this, idx, signal](int status, int id) {
            m_deps.bus.emit(signal, Value("cloudsave"), Value(status == 0), Value(id), Value(idx));
        },
        std::nullopt, idx);
}

const Table& CloudAdapter::game_settings() const {
    // A static empty table lets the function return a reference even when the settings value is
    // not a table.
    static const Table none;
    const Table* gs = m_deps.game_settings.if_table();
    return gs ? *gs : none;
}

double CloudAdapter::progress(const TablePtr& slot) const { return get_slot_progress(slot.get(), game_settings()).total; }

}  // namespace zq
