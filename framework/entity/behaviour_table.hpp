#pragma once
// The shared behaviour table (`scripts`): behaviour records by name, each a
// set of hooks that templates copy into their components when they are
// registered. Rebuilt at every registry load, framework records first, so a
// game module can replace a record before the templates bind it: through a
// row of `add` that says it replaces, so the replacement is seen where the
// record is registered.

#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/entity/hooks.hpp"

namespace zq {

/// One behaviour: its hooks, any of which may be absent. Records hold no
/// per-entity state.
struct BehaviourRecord {
    InsertHook insert = nullptr;
    UpdateHook update = nullptr;
    RemoveHook remove = nullptr;
    QueueHook queue = nullptr;
    QueueHook dequeue = nullptr;
    InfoHook get_info = nullptr;
    PointCheckHook can_select_point = nullptr;
    /// The level editor's counterparts of insert, update and remove.
    EditorInsertHook editor_insert = nullptr;
    EditorUpdateHook editor_update = nullptr;
    EditorInsertHook editor_remove = nullptr;
    /// Named event handlers and info variants ("get_info_melee" ...).
    std::map<std::string, EventHook, std::less<>> events{};
    std::map<std::string, InfoHook, std::less<>> infos{};
};

/// Calls `fn(slot, hook, name)` for each hook of `from` beside the same slot
/// of `into`: the fixed hooks, then every named event and info of `from`
/// (made in `into` when it lacks it). The one list of a record's hooks, for
/// whatever writes or compares records hook by hook.
template <class Fn>
void for_each_hook(BehaviourRecord& into, const BehaviourRecord& from, Fn&& fn) {
    fn(into.insert, from.insert, std::string_view("insert"));
    fn(into.update, from.update, std::string_view("update"));
    fn(into.remove, from.remove, std::string_view("remove"));
    fn(into.queue, from.queue, std::string_view("queue"));
    fn(into.dequeue, from.dequeue, std::string_view("dequeue"));
    fn(into.get_info, from.get_info, std::string_view("get_info"));
    fn(into.can_select_point, from.can_select_point, std::string_view("can_select_point"));
    fn(into.editor_insert, from.editor_insert, std::string_view("editor_insert"));
    fn(into.editor_update, from.editor_update, std::string_view("editor_update"));
    fn(into.editor_remove, from.editor_remove, std::string_view("editor_remove"));
    for (const auto& [name, hook] : from.events) fn(into.events[name], hook, std::string_view(name));
    for (const auto& [name, hook] : from.infos) fn(into.infos[name], hook, std::string_view(name));
}

/// Whether a registration row only adds hooks, or replaces hooks registered
/// before it (the framework's, which the game's rows follow).
enum class RowWrites { adds, replaces };

/// One row of a family's registration table: the record, the hooks the row
/// fills (those it leaves null are kept) and whether it replaces.
struct BehaviourRow {
    std::string_view record;
    BehaviourRecord hooks;
    RowWrites writes = RowWrites::adds;
};

/// The behaviour records by name.
class BehaviourTable {
public:
    /// Writes each row's hooks, top to bottom. A row that would overwrite a
    /// hook already set must say it replaces, and one that says so must
    /// overwrite one: either mistake throws, so a replacement by name is
    /// never silent.
    void add(std::initializer_list<BehaviourRow> rows) {
        for (const BehaviourRow& row : rows) add_row(row);
    }
    /// The hooks the rows replaced so far, as "record.hook", in order.
    const std::vector<std::string>& replaced() const { return m_replaced; }
    /// Calls `fn(name, record)` for every record, in no order.
    template <class Fn>
    void for_each(Fn&& fn) const {
        for (const auto& [name, record] : m_records) fn(name, record);
    }

    /// The record of that name, created empty when missing, for filling or replacing.
    BehaviourRecord& operator[](std::string_view name) { return m_records[std::string(name)]; }
    /// The record, or nullptr.
    const BehaviourRecord* find(std::string_view name) const {
        auto it = m_records.find(std::string(name));
        return it == m_records.end() ? nullptr : &it->second;
    }
    /// The record, or an empty one (every hook absent) when missing.
    const BehaviourRecord& get(std::string_view name) const {
        static const BehaviourRecord empty;
        const BehaviourRecord* r = find(name);
        return r ? *r : empty;
    }
    std::size_t size() const { return m_records.size(); }
    void clear() {
        m_records.clear();
        m_replaced.clear();
    }

private:
    void add_row(const BehaviourRow& row) {
        BehaviourRecord& r = (*this)[row.record];
        std::vector<std::string> over;
        for_each_hook(r, row.hooks, [&](auto& slot, auto hook, std::string_view name) {
            if (!hook) return;
            if (slot && slot != hook) over.push_back(std::string(row.record) + "." + std::string(name));
            slot = hook;
        });
        const bool replaces = row.writes == RowWrites::replaces;
        if (!over.empty() && !replaces) {
            throw std::logic_error("behaviour row replaces " + over.front() + " without saying so");
        }
        if (over.empty() && replaces) {
            throw std::logic_error("behaviour row " + std::string(row.record) + " says it replaces, but replaces nothing");
        }
        m_replaced.insert(m_replaced.end(), over.begin(), over.end());
    }

    std::unordered_map<std::string, BehaviourRecord> m_records;
    std::vector<std::string> m_replaced;
};

}  // namespace zq
