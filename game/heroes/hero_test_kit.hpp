// Shared set-up of the hero tests: the heroes' templates on the real balance
// numbers, an enemy that never acts on its own, a hero placed and settled on
// the stage, and the probes the scenes read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/heroes.hpp"
#include "game/registration/game_animation_keys.hpp"

namespace zq::game::hero_kit {

/// The game's balance table (read once).
inline const Table& kit_balance_root() {
    static const TablePtr root = load_balance_file("data/balance/balance.btbl").root;
    return *root;
}

/// Registers every hero template on the real balance numbers and `enemy`,
/// an enemy of `hp_max` that stands still unless a test moves it.
inline void register_heroes_and_enemy(EntityDb& db, std::string_view enemy, double hp_max) {
    register_hero_templates(db, "data", kit_balance_root());
    Catalogue c(db, TemplateOptions{});
    c.t(enemy, "enemy").set([hp_max](Entity& e) {
        // The goblin's sheets: a key the scene plays on it is one the real tables hold.
        if (e.render && !e.render->sprites.empty()) e.render->sprites[0]->prefix = "goblin_creep";
        e.health->hp_max = hp_max;
        e.main_script->update = nullptr;
    });
}

/// Puts a scene on the animation keys of the game's own tables (the stage
/// fails a scene that played a key they lack).
struct StrictAnimations {
    explicit StrictAnimations(behaviour_test::BehaviourStage& b) : stage(b) {
        b.strict_animations(game_test::game_animation_keys());
    }
    StrictAnimations(const StrictAnimations&) = delete;
    StrictAnimations& operator=(const StrictAnimations&) = delete;
    behaviour_test::BehaviourStage& stage;
};

/// Puts the hero and its rally point at `at`.
inline void set_hero_post(Entity& hero, Vec2 at) {
    for (Ref<Pos> p : {hero.pos, hero.nav_rally->pos}) {
        p->x = at.x;
        p->y = at.y;
    }
}

/// A started stage's new hero of template `name`: `before` edits it, then it
/// stands at `at`, is inserted and settles for two ticks.
inline EntityPtr place_hero(behaviour_test::BehaviourStage& b, std::string_view name, Vec2 at,
                            const std::function<void(Entity&)>& before) {
    EntityPtr hero = b.db().create_entity(name);
    if (before) before(*hero);
    set_hero_post(*hero, at);
    b.stage.sim.queue_insert_entity(hero);
    b.ticks(2);
    return hero;
}

/// As `place_hero` for a stage's own hero, which the tests keep out of the
/// stage's cinematic: it stands at `at` before `before` edits it.
inline EntityPtr place_stage_hero(behaviour_test::BehaviourStage& b, std::string_view name, Vec2 at,
                                  const std::function<void(Entity&)>& before) {
    EntityPtr hero = b.db().create_entity(name);
    set_hero_post(*hero, at);
    hero->extra.set("ignore_in_animation", true);
    before(*hero);
    b.stage.sim.queue_insert_entity(hero);
    b.ticks(2);
    return hero;
}

/// Enables only the listed timed attacks (from 1) among the hero's first `count`.
inline void enable_only_timed(Entity& hero, std::initializer_list<std::size_t> on, std::size_t count) {
    for (std::size_t i = 1; i <= count; ++i) {
        hero.timed_attacks->list[i - 1]->disabled = std::find(on.begin(), on.end(), i) == on.end();
    }
}

/// An enemy of template `name` on lane 1 of path 1 at `x` (nodes 6 apart from x = 100).
inline EntityPtr enemy_on_path(behaviour_test::BehaviourStage& b, std::string_view name, double x, double y = 300) {
    EntityPtr e = b.db().create_entity(name);
    e->pos->x = x;
    e->pos->y = y;
    e->nav_path->pi = 1;
    e->nav_path->spi = 1;
    e->nav_path->ni = (x - 100) / 6 + 1;
    b.stage.sim.queue_insert_entity(e);
    return e;
}

/// Entities of template `name` in the order they appear, until `count` are
/// seen or `limit` ticks pass.
inline std::vector<EntityPtr> gather_made(behaviour_test::BehaviourStage& b, std::string_view name, std::size_t count,
                                          int limit) {
    std::vector<EntityPtr> seen;
    b.ticks_until(
        [&] {
            for (const EntityPtr& e : b.made(name))
                if (std::find(seen.begin(), seen.end(), e) == seen.end()) seen.push_back(e);
            return seen.size() >= count;
        },
        limit);
    return seen;
}

}  // namespace zq::game::hero_kit
