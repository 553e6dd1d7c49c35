#pragma once
// What the tower, ray, shotgun and power tests share: still enemies and
// soldiers to shoot at, an upgrade tree that owns what a test gives it, a
// stage with the tower records and bullets aimed by hand. Tests only.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/shooting_towers.hpp"
#include "framework/behaviours/towers.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::behaviour_test {

/// An upgrade tree owning exactly the records a test puts in `owned`.
class OwnedUpgrades final : public UpgradeTree {
public:
    TablePtr get_upgrade(std::string_view name) const override {
        auto it = owned.find(std::string(name));
        return it == owned.end() ? TablePtr() : it->second;
    }
    std::map<std::string, TablePtr> owned;
};

/// Targets that stand where they are put: an enemy (no routine, 1000 hit
/// points, a hit offset of (0, 10)) and a soldier.
inline void register_still_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("still_enemy", "enemy").set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 1000;
        e.unit->hit_offset = {0, 10};
    });
    c.t("still_flyer", "still_enemy").set([](Entity& e) { e.vis->flags |= F_FLYING; });
    c.t("still_soldier", "soldier").set([](Entity& e) {
        e.main_script->update = nullptr;
        e.health->hp_max = 1000;
    });
}

/// Hit points of a unit; a unit never hurt may not have them set yet.
inline double hp_of(const EntityPtr& e) {
    return e->health->hp.value_or(e->health->hp_max);
}

/// A stage with the tower records, still targets and `extra` templates.
class TowerStage : public BehaviourStage {
public:
    /// `behaviours`: stand-in records registered after the tower records.
    explicit TowerStage(std::vector<Registration> extra = {}, std::vector<Registration> behaviours = {})
        : BehaviourStage(with_towers(std::move(behaviours)), with_targets(std::move(extra))) {
        store().services.upgrades = &upgrades;
    }

    /// A still enemy on node `ni` of lane 1 (x = 100 + 6 (ni - 1), y = 300).
    EntityPtr enemy_at_node(int ni, std::string_view name = "still_enemy") {
        EntityPtr e = spawn_at(name, node(ni));
        e->nav_path->ni = ni;
        return e;
    }
    static Vec2 node(int ni) { return {100 + 6.0 * (ni - 1), 300}; }

    /// Moves an enemy to node `ni`.
    static void walk_to(const EntityPtr& e, int ni) {
        const Vec2 p = node(ni);
        e->pos->x = p.x;
        e->pos->y = p.y;
        e->nav_path->ni = ni;
    }

    /// Damage records of this tick's queue dealt by `source`.
    std::vector<EntityPtr> damage_from(EntityId source) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& d : store().damage_queue) {
            if (d->damage->source_id == source) out.push_back(d);
        }
        return out;
    }

    OwnedUpgrades upgrades;

private:
    static std::vector<Registration> with_towers(std::vector<Registration> behaviours) {
        return registered_first(&register_tower_behaviours, behaviours);
    }
    static std::vector<Registration> with_targets(std::vector<Registration> extra) {
        return registered_first(&register_still_targets, extra);
    }
};

/// A bullet of template `name` spawned at `from` and aimed at `to` and `target`.
inline EntityPtr aim(TowerStage& b, std::string_view name, Vec2 from, Vec2 to, std::optional<EntityId> target) {
    EntityPtr e = b.spawn_at(name, from);
    e->bullet->from = from;
    e->bullet->to = to;
    e->bullet->target_id = target;
    return e;
}

/// The hit points a unit has lost.
inline double damage_taken(const EntityPtr& unit) {
    return unit->health->hp_max - unit->health->hp.value_or(unit->health->hp_max);
}

}  // namespace zq::behaviour_test
