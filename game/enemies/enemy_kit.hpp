#pragma once
// Small readers and makers the enemy families share: free fields of the
// enemy and of its special records (read when a routine starts; per tick
// only through a KeptField), entity creation at a point with a source, and
// the first timed attack of an enemy.

#include <optional>
#include <string_view>

#include "framework/core/name.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// An entity free field (nil when unset).
const Value& free_field(const Entity& e, std::string_view key);

/// free_field for a routine that asks every tick: looked up again only when
/// the entity's fields were written since the last look (or it is asked of
/// another entity). The key must outlive it.
class KeptField {
public:
    explicit KeptField(std::string_view key) : m_key(key) {}
    const Value& of(const Entity& e) {
        if (!m_seen.holds(e.extra.view())) {
            m_value = &free_field(e, m_key);
            m_seen = TableStamp::of(e.extra.view());
        }
        return *m_value;
    }

private:
    std::string_view m_key;
    TableStamp m_seen;
    const Value* m_value = nullptr;
};
/// A key of a record table (nil when the value is no table or lacks it).
const Value& rec(const Value& table, std::string_view key);
/// A number, or `fallback` when the value is none.
double num(const Value& v, double fallback = 0);
/// A name, or none when the value is no text.
std::optional<Name> name_of(const Value& v);
/// A point written {x = , y = } or as a two-entry list; none otherwise.
std::optional<Vec2> point_of(const Value& v);

/// A new entity of `name` (none for an unknown name or no registry); its
/// position, when it has one, is `at`.
EntityPtr make_at(Store& store, std::string_view name, Vec2 at);
/// The enemy's first timed attack; none without one.
Ref<Attack> first_timed_attack(const Entity& e);
/// The enemy's nodes to the goal from its path address; none without a path.
std::optional<int> nodes_left(const Store& store, const Entity& e);
/// Whether sprite 1 is flipped (false without sprites).
bool flipped(const Entity& e);
/// The position of the entity (origin without one).
Vec2 where(const Entity& e);
/// Fades out and removes the decorations whose ids the list holds (those
/// already gone are passed over).
void fade_out_decals(Store& store, const Value& ids);

}  // namespace zq::game
