#include "game/stages/stage_08_objects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_city.hpp"
#include "game/stages/stage_08_goblins.hpp"
#include "game/stages/stage_08_templars.hpp"

namespace zq::game {
namespace {

std::vector<int> ints_of(const Value& v) {
    std::vector<int> out;
    if (const Table* t = v.if_table())
        for (const Value& x : t->array())
            if (const double* n = x.if_number()) out.push_back(static_cast<int>(*n));
    return out;
}

// path_change_map: {[from] = to, ...}.
std::vector<std::pair<int, int>> change_map(const Value& v) {
    std::vector<std::pair<int, int>> out;
    if (const Table* t = v.if_table()) {
        t->for_each([&](const Key& k, const Value& to) {
            const Value from = k.to_value();
            if (from.is_number() && to.is_number())
                out.emplace_back(static_cast<int>(from.as_number()), static_cast<int>(to.as_number()));
        });
    }
    return out;
}

int phase_of(const Entity& e) {
    return static_cast<int>(num(free_field(e, "current_phase")));
}

// Enemies on paths the map moves away, alive and in the world.
void fix_paths(Store& store, const std::vector<std::pair<int, int>>& map) {
    std::vector<EntityPtr> moving;
    for (const auto& [id, e] : store.entities) {
        if (!e->enemy || !e->nav_path || !e->health || e->health->dead) continue;
        moving.push_back(e);
    }
    for (const EntityPtr& e : moving) {
        const int pi = static_cast<int>(e->nav_path->pi);
        for (const auto& [from, to] : map)
            if (from == pi) stage_08_change_enemy_path(store, e, to);
    }
}

void set_paths(Store& store, const std::vector<int>& paths, bool active) {
    PathDb* db = store.services.path_db;
    if (!db) return;
    for (const int pi : paths) active ? (void)db->activate_path(pi) : (void)db->deactivate_path(pi);
}

Task<> controller_phases_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Table* per_phase = free_field(*self, "paths_per_phase").if_table();
    const auto paths_of = [&](int phase) {
        return per_phase && phase >= 1 && phase <= static_cast<int>(per_phase->length())
                   ? ints_of(per_phase->at(static_cast<std::size_t>(phase)))
                   : std::vector<int>{};
    };
    const double mode = store.level_mode;
    const bool own_phases = mode == GAME_MODE_IRON || mode == GAME_MODE_EXTRA_HEROES || mode == GAME_MODE_BLITZ ||
                            mode == GAME_MODE_NO_HEROES;
    if (own_phases) self->extra.set("current_phase", Value(3.0));
    int done = 0;
    while (done < 3) {
        const int wanted = std::min(phase_of(*self), 3);
        while (done < wanted) {
            ++done;
            for (int p = 1; p < done; ++p) set_paths(store, paths_of(p), false);
            set_paths(store, paths_of(done), true);
            if (done == 3) {
                fix_paths(store, change_map(free_field(*self, "path_change_map")));
                if (const std::optional<Name> fixer_t = name_of(free_field(*self, "path_fixer_t"))) {
                    if (EntityPtr fixer = make_at(store, fixer_t->view(), where(*self))) {
                        fixer->extra.set("path_change_map", free_field(*self, "path_change_map"));
                        queue_insert(store, fixer);
                    }
                }
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

Task<> controller_path_fixer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::vector<std::pair<int, int>> map = change_map(free_field(*self, "path_change_map"));
    while (true) {
        fix_paths(store, map);
        co_await next_tick();
    }
}

// --- the boss ---

Ref<Attack> first_melee(const Entity& e) {
    return e.melee && !e.melee->attacks.empty() ? e.melee->attacks.front() : Ref<Attack>();
}

void set_speed(Entity& e, double speed) {
    if (e.motion) e.motion->max_speed = speed;
}

// Puts the boss back `nodes` nodes along its lane.
void knock_back(Store& store, Entity& boss, int nodes) {
    const PathDb* paths = store.services.path_db;
    if (!boss.nav_path || !paths) return;
    boss.nav_path->ni = std::max(1.0, boss.nav_path->ni - nodes);
    const std::optional<Vec2> at = paths->node_pos(
        {static_cast<int>(boss.nav_path->pi), static_cast<int>(boss.nav_path->spi), static_cast<int>(boss.nav_path->ni)});
    if (at && boss.pos) {
        boss.pos->x = at->x;
        boss.pos->y = at->y;
    }
}

// Keeps the boss's road closed ahead of it while the cart rolls: nothing
// walks or is aimed at there, while the boss itself stays a target.
class RoadAhead {
public:
    explicit RoadAhead(Store& store) : m_paths(store.services.path_db) {}
    ~RoadAhead() { open(); }
    RoadAhead(const RoadAhead&) = delete;
    RoadAhead& operator=(const RoadAhead&) = delete;
    void close_from(int ni) {
        if (!m_paths || ni == m_from) return;
        open();
        const std::optional<int> end = m_paths->get_end_node(k_stage_08_boss_path);
        if (!end || ni > *end) return;
        m_paths->add_invalid_range(k_stage_08_boss_path, ni, *end, NF_ALL);
        m_from = ni;
    }
    void open() {
        if (m_paths && m_from) m_paths->remove_invalid_range(k_stage_08_boss_path, m_from, m_paths->get_end_node(k_stage_08_boss_path));
        m_from = 0;
    }

private:
    PathDb* m_paths;
    int m_from = 0;
};

Task<> enemy_boss_stage_08_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Entity& boss = *self;
    if (Ref<Attack> melee = first_melee(boss)) melee->disabled = true;
    self->extra.set("is_pushing_cart", Value(true));
    const double rage_hp = num(free_field(boss, "rage_hp"), 0.4);
    const double nodes_to_enrage = num(free_field(boss, "nodes_to_enrage"), 40);
    const double normal_speed = num(free_field(boss, "normal_speed"), boss.motion ? boss.motion->max_speed : 20);
    std::optional<BanHandle> hidden;
    RoadAhead road(store);
    // Pushing the cart: hurt but harmless, until it rages and the cart blows up at the gate.
    while (boss.health && !boss.health->dead) {
        const std::optional<int> left = nodes_left(store, boss);
        const bool enraged = free_field(boss, "enraged").truthy();
        if (!enraged && (boss.health->hp.value_or(boss.health->hp_max) < rage_hp * boss.health->hp_max || (left && *left <= nodes_to_enrage))) {
            self->extra.set("enraged", Value(true));
            queue_sound(store, name_of(free_field(boss, "sound_angry")));
            boss.health->ignore_damage = true;
            if (boss.vis) hidden = push_bans(store, *boss.vis, F_ALL);
            set_speed(boss, num(free_field(boss, "speed_cart_rage"), normal_speed));
        }
        if (enraged && left && *left <= num(free_field(boss, "nodes_to_explode"), 12)) break;
        if (boss.nav_path) road.close_from(static_cast<int>(boss.nav_path->ni) + 2);
        co_await y_enemy_walk_step(store, self, Name("walk"));
    }
    road.open();
    if (boss.health && !boss.health->dead) {
        queue_sound(store, name_of(free_field(boss, "sound_explosion")));
        if (const std::optional<Name> fx = name_of(free_field(boss, "explosion_fx")))
            (void)make_at(store, fx->view(), where(boss));
        self->extra.set("triggered_explosion", Value(true));
        self->extra.set("is_pushing_cart", Value(false));
        knock_back(store, boss, static_cast<int>(num(free_field(boss, "nodes_knockback"), 30)));
        if (WaveDb* waves = wave_db_of(store)) waves->start_manual_wave(k_stage_08_boss_wave);
        boss.health->ignore_damage = false;
        if (boss.vis && hidden) pop_bans(store, *boss.vis, *hidden);
        if (Ref<Attack> melee = first_melee(boss)) melee->disabled = false;
        set_speed(boss, normal_speed);
    }
    co_await y_enemy_plain_loop(store, self);
    // Its death ends the waves: the boss's own wave stops and what is left of the army falls with it.
    queue_sound(store, name_of(free_field(boss, "sound_death")));
    if (WaveDb* waves = wave_db_of(store)) {
        const WaveStatus* wave = waves->get_wave_status(k_stage_08_boss_wave);
        if (wave && (wave->state == WaveState::pending || wave->state == WaveState::running))
            waves->stop_manual_wave(k_stage_08_boss_wave);
    }
    store.waves_finished = true;
    // Clouds still in the air burst empty.
    for (const EntityPtr& cloud : find_all_t(&store, "enemy_stage_08_cloud_of_crows"))
        cloud->extra.set("spawn_count", Value(0.0));
    kill_all_enemies(store, false, false);
}

}  // namespace

void stage_08_change_enemy_path(Store& store, const EntityPtr& enemy, int pi) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !enemy->nav_path) return;
    const Vec2 at = where(*enemy);
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    q.valid_only = true;
    const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
    if (near.empty()) {
        if (enemy->health) enemy->health->hp = 0;
        return;
    }
    enemy->nav_path->pi = pi;
    enemy->nav_path->ni = near.front().ni;
}

void register_stage_08_object_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_08_phases"].update = &controller_phases_update;
    s["controller_stage_08_path_fixer"].update = &controller_path_fixer_update;
    s["enemy_boss_stage_08"].update = &enemy_boss_stage_08_update;
    register_stage_08_city_behaviours(db);
    register_stage_08_goblin_behaviours(db);
    register_stage_08_templar_behaviours(db);
}

}  // namespace zq::game
