// Shared set-up of the tower tests: a stage with every behaviour and
// template of the game, enemies standing on lane 1, and the few probes the
// tests read (damage taken, entities made while ticking, damage per second).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game::tower_kit {

/// The game's enemy the standing targets are made from: its picture, size
/// and records, without its routine.
inline constexpr std::string_view k_target_base = "enemy_goblin";

/// Makes `e` a target that stands where it is put, never strikes back and
/// takes a long time to kill.
inline void make_standing_target(Entity& e) {
    e.main_script->insert = nullptr;
    e.main_script->update = nullptr;
    e.health->hp_max = 100000;
    e.unit->hit_offset = {0, 10};
}

/// The number at `path` of the game's balance table (read once).
inline double kit_balance(std::string_view path) {
    static const BalanceRead read = load_balance_file("data/balance/balance.btbl");
    return balance_find(*read.root, path)->as_number();
}

/// The gold a test stage starts with, as a stage's level data gives it:
/// enough for every rank of a few level-4 towers.
inline constexpr double k_starting_gold = 10000;

/// Buys power `key` of tower `t` on `stage` up to `level` through the
/// purchase the tower menu sends (its price paid from the stage's gold, its
/// top level kept), one rank a tick as a player's clicks come; a tower put
/// down by the test stands on a build spot of its own. A purchase the stage
/// refuses fails the test.
inline void buy_power(behaviour_test::BehaviourStage& stage, const EntityPtr& t, std::string_view key, double level = 1) {
    ASSERT_TRUE(t->tower && t->powers) << t->template_name.view() << " sells no powers";
    if (!t->tower->holder_id) t->tower->holder_id = "test_spot_" + std::to_string(t->id);
    const auto bought = [&] {
        const Table* p = t->powers->extra.get(key).if_table();
        return p ? p->get("level").number_or(0) : 0;
    };
    for (bool first = true; bought() < level; first = false) {
        if (!first) stage.ticks(1);
        const CommandResult r = buy_tower_power(stage.store(), *t->tower->holder_id, key);
        ASSERT_TRUE(r.ok()) << key << " of " << t->template_name.view() << ": " << r.message;
    }
}

/// A test stage with the game's behaviours, projectiles and towers, plus the
/// test's own `targets`; `enemy` is the template `enemy_at` spawns by default.
class TowerKitStage : public behaviour_test::BehaviourStage {
public:
    /// Only the keys of the game's animation tables have frames, and any
    /// other key played fails the test.
    TowerKitStage(Registration targets, std::string enemy)
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_game_enemy_templates, targets,
                          static_cast<Registration>(&register_game_tower_templates)}),
          default_enemy_(std::move(enemy)) {
        strict_animations(game_test::game_animation_keys());
        store().player_gold = k_starting_gold;
    }

    /// An enemy on node `ni` of lane 1 (x = 100 + 6 (ni - 1), y = 300).
    EntityPtr enemy_at(int ni) { return enemy_at(ni, default_enemy_); }
    /// An enemy of template `name` on node `ni` of lane 1.
    EntityPtr enemy_at(int ni, std::string_view name) {
        EntityPtr e = spawn_at(name, {100 + 6.0 * (ni - 1), 300});
        e->nav_path->ni = ni;
        return e;
    }
    /// A barrack tower of template `name` whose rally point is on the path below it.
    EntityPtr barrack_at(const std::string& name, Vec2 at) {
        EntityPtr t = spawn_at(name, at);
        t->barrack->rally_pos = Ref<Pos>::make();
        t->barrack->rally_pos->x = at.x;
        t->barrack->rally_pos->y = 300;
        return t;
    }
    /// The barrack's soldiers still known to the store.
    std::vector<EntityPtr> soldiers_of(const EntityPtr& t) {
        std::vector<EntityPtr> out;
        for (EntityId id : t->barrack->soldiers) {
            if (EntityPtr k = find_entity(store(), id)) out.push_back(k);
        }
        return out;
    }
    /// Queues `value` true damage on `target`.
    void hit(const EntityPtr& target, double value) {
        EntityPtr d = db().create_entity("damage");
        d->damage->target_id = target->id;
        d->damage->value = value;
        d->damage->damage_type = DAMAGE_TRUE;
        queue_damage(store(), d);
    }
    /// Health left (full when never hit).
    static double hp(const EntityPtr& e) { return e->health->hp.value_or(e->health->hp_max); }
    /// Health lost so far.
    static double lost(const EntityPtr& e) { return e->health->hp_max - hp(e); }
    /// Buys power `key` of tower `t` up to `level`, as `buy_power`.
    void buy(const EntityPtr& t, std::string_view key, double level = 1) { buy_power(*this, t, key, level); }
    /// Ticks in `s` seconds.
    int secs(double s) const { return static_cast<int>(std::lround(s / stage.store.tick_length)); }
    /// Every entity of `name` seen while ticking `n` times, by id.
    std::map<EntityId, EntityPtr> watch_all(std::string_view name, int n) {
        std::map<EntityId, EntityPtr> seen;
        for (; n > 0; --n) {
            ticks(1);
            for (const EntityPtr& e : made(name)) seen.emplace(e->id, e);
        }
        return seen;
    }
    /// Every entity of `name` made while ticking `n` times, by id (those
    /// already there left out).
    std::map<EntityId, EntityPtr> watch_new(std::string_view name, int n) {
        std::set<EntityId> before;
        for (const EntityPtr& e : made(name)) before.insert(e->id);
        std::map<EntityId, EntityPtr> seen;
        for (; n > 0; --n) {
            ticks(1);
            for (const EntityPtr& e : made(name)) {
                if (!before.count(e->id)) seen.emplace(e->id, e);
            }
        }
        return seen;
    }

private:
    std::string default_enemy_;
};

/// For levels 1 to 4 on a fresh `Stage`: enemies standing on `nodes`, the
/// tower `place(stage, level)` puts down, twenty seconds; the damage per
/// second must rise with every level.
template <class Stage, class Place>
void expect_dps_rises_with_level(const char* label, std::initializer_list<int> nodes, Place place) {
    double last = 0;
    for (int level = 1; level <= 4; ++level) {
        Stage b;
        b.start();
        std::vector<EntityPtr> wave;
        for (int ni : nodes) wave.push_back(b.enemy_at(ni));
        place(b, level);
        const double seconds = 20;
        b.ticks(b.secs(seconds));
        double dealt = 0;
        for (const EntityPtr& e : wave) dealt += Stage::lost(e);
        const double dps = dealt / seconds;
        std::printf("%s level %d: %.1f damage per second\n", label, level, dps);
        EXPECT_GT(dps, last) << "level " << level;
        last = dps;
    }
}

}  // namespace zq::game::tower_kit
