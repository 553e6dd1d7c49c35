#pragma once
// The stage of the arrow and bomb tests: the behaviour stage with the bullet
// records, a few test templates (a sturdy standing enemy, a soldier, a
// flyer, two modifiers, an aura payload, an enemy bomb) and shooting
// helpers. Tests only.

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/behaviours/arrows.hpp"
#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullets.hpp"
#include "framework/behaviours/bullet_kit_test_stage.hpp"

namespace zq::bullet_test {

using behaviour_test::BehaviourStage;
using behaviour_test::TestUpgrades;

/// Plenty of hit points, so a test reads the damage off the loss.
inline constexpr double k_target_hp = 1000;

inline void register_bullet_test_templates(EntityDb& db) {
    // Enemies and soldiers stand still: their own behaviours are not registered here.
    const EntityPtr enemy = db.register_t("test_enemy", "enemy");
    enemy->health->hp_max = k_target_hp;
    enemy->unit->hit_offset = {0, 0};
    const EntityPtr flyer = db.register_t("test_flyer", "test_enemy");
    flyer->vis->flags |= F_FLYING;
    const EntityPtr soldier = db.register_t("test_soldier", "soldier");
    soldier->health->hp_max = k_target_hp;
    db.register_t("test_mod_a", "modifier");
    db.register_t("test_mod_b", "modifier");
    db.register_t("test_payload", "aura")->aura->duration = -1;

    const BehaviourRecord& thrown = db.scripts().get("enemy_bomb");
    const EntityPtr bomb = db.register_t("test_enemy_bomb", "bomb");
    bomb->main_script->insert = thrown.insert;
    bomb->main_script->update = thrown.update;
}

struct BulletStage {
    BehaviourStage b{{&register_bullet_behaviours}, {&register_bullet_test_templates}};
    TestUpgrades upgrades;

    BulletStage() {
        b.store().services.upgrades = &upgrades;
        b.start();
    }
    // A failing routine or hook is logged, never thrown: every test checks there was none.
    ~BulletStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }
    BulletStage(const BulletStage&) = delete;
    BulletStage& operator=(const BulletStage&) = delete;

    Store& store() { return b.store(); }
    EntityPtr put(std::string_view name, Vec2 at) { return b.spawn_at(name, at); }

    /// A bullet of `name` from `from` to `to` at `target`, changed by `tweak`
    /// and queued (its insert hook sees the changes).
    EntityPtr shoot(std::string_view name, Vec2 from, Vec2 to, std::optional<EntityId> target = {},
                    const std::function<void(Bullet&)>& tweak = {}) {
        EntityPtr e = b.db().create_entity(name);
        e->pos->x = from.x;
        e->pos->y = from.y;
        Bullet& bullet = *e->bullet;
        bullet.from = from;
        bullet.to = to;
        bullet.target_id = target;
        if (tweak) tweak(bullet);
        b.stage.sim.queue_insert_entity(e);
        return e;
    }

    /// Ticks until the bullet has left the world (and its queue); the ticks
    /// taken. The damage records it queued meanwhile go to `records`.
    int fly_out(const EntityPtr& bullet, int limit = 200) {
        int n = 0;
        do {
            b.ticks(1);
            ++n;
            for (const EntityPtr& d : b.store().damage_queue) {
                if (d->damage->source_id != bullet->id) continue;
                if (std::find(records.begin(), records.end(), d) == records.end()) records.push_back(d);
            }
        } while (b.in_world(bullet) && n < limit);
        EXPECT_LT(n, limit) << "the bullet is still flying";
        return n;
    }
    std::vector<EntityPtr> records;

    double hp_lost(const EntityPtr& unit) const { return k_target_hp - unit->health->hp.value_or(k_target_hp); }

    void set_water(Vec2 at) { (void)b.grid.set_cell_type(at.x, at.y, TERRAIN_WATER); }

    bool played(std::string_view sound) const {
        for (const auto& r : b.sounds.requests)
            if (r.id == sound && !r.stop) return true;
        return false;
    }
};

}  // namespace zq::bullet_test
