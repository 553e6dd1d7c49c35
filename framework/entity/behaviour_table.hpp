#pragma once
// The shared behaviour table (`scripts`): behaviour records by name, each a
// set of hooks that templates copy into their components when they are
// registered. Rebuilt at every registry load, framework records first, so a
// game module can replace a record before the templates bind it.

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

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
    std::map<std::string, EventHook, std::less<>> events;
    std::map<std::string, InfoHook, std::less<>> infos;
};

/// The behaviour records by name.
class BehaviourTable {
public:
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
    void clear() { m_records.clear(); }

private:
    std::unordered_map<std::string, BehaviourRecord> m_records;
};

}  // namespace zq
