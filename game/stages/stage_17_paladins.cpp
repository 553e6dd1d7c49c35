// The paladins of stage 17: the barracks sells recruits who walk its road
// to the castle; each one that arrives, and each duel the player wins,
// makes the castle send a paladin out at the end of a road where ground
// enemies are. The paladin walks that road back towards its start, node by
// node against the enemies, blocking and fighting, until it leaves the
// field at the start or dies.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_07_barn.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_17.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::node_at;

// This key ties the stage's pieces together: an arriving recruit finds the castle by it and raises
// "spawn_paladin", and the castle's update, registered under the same key, turns that flag into
// one paladin. The paladin then carries its road number in "pi" to its own update.
constexpr std::string_view k_castle_t = "controller_stage_17_castle_paladins";
constexpr Vec2 k_editor_rally_offset{50, 50};

// Without a path database no point can be chosen, because the check needs a valid node near the
// point.
bool barracks_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return store.services.path_db && store.services.path_db->valid_node_nearby(x, y, 1);
}

// Runs as the callback of the recruit's walk. It only raises a flag, so several arrivals before
// the castle's next look merge into one paladin; with no castle on the stage the arrival has no
// effect.
void recruit_arrived(const EntityPtr&, Store& store) {
    const std::vector<EntityPtr> castles = find_all_t(&store, k_castle_t);
    if (!castles.empty()) castles.front()->extra.set("spawn_paladin", Value(true));
}

Task<> recruit_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_soldier_walk_to_objective(self, store, &recruit_arrived);
}

// ---- the castle ----

// A ground enemy the paladin can block, standing on `pi` at or before `max_ni`.
bool worth_meeting(const Store& store, const Entity& e, int pi, double max_ni) {
    // The component checks come first because the lines below dereference them without testing
    // again.
    if (!store.entities.count(e.id) || !e.enemy || !e.vis || !e.health || !e.nav_path) return false;
    if (e.health->dead || (e.vis->flags & F_FLYING) || (e.vis->bans & F_BLOCK)) return false;
    // The node is floored, so an enemy at 40.7 still counts under a limit of 40, while one at 41
    // does not.
    return static_cast<int>(e.nav_path->pi) == pi && std::floor(e.nav_path->ni) <= max_ni;
}

bool path_worthy(const Store& store, const Table* stretches) {
    if (!stretches) return false;
    for (const Value& v : stretches->array()) {
        const Table* s = v.if_table();
        if (!s) continue;
        const int pi = static_cast<int>(s->get(1).number_or(0));
        const Value& limit = s->get(2);
        // A stretch without a numeric limit covers its whole path, since no floored node exceeds
        // infinity.
        const double max_ni = limit.is_number() ? limit.as_number() : std::numeric_limits<double>::infinity();
        for (const auto& [id, e] : store.entities)
            if (worth_meeting(store, *e, pi, max_ni)) return true;
    }
    return false;
}

// Prefers roads with a blockable enemy on them and draws among those. With roads 1, 2 and 3 and an
// enemy only on 2 the answer is 2; with no such enemy all three are drawn from. An empty list
// gives path 1.
int choose_path(Store& store, const Entity& castle) {
    std::vector<int> all;
    if (const Table* list = free_field(castle, "paths_to_spawn").if_table())
        for (const Value& v : list->array()) all.push_back(static_cast<int>(v.number_or(1)));
    if (all.empty()) return 1;
    const Table* map = free_field(castle, "paths_map").if_table();
    std::vector<int> worthy;
    // The map is keyed by the candidate road, but each stretch names its own path number, so a
    // road can become worthy through enemies on another path.
    for (const int pi : all)
        if (map && path_worthy(store, map->get(pi).if_table())) worthy.push_back(pi);
    const std::vector<int>& from = worthy.empty() ? all : worthy;
    // The draw is one-based: for three roads 1, 2 or 3 becomes index 0, 1 or 2. The list cannot be
    // empty here, as an empty `all` returned earlier.
    return from[static_cast<std::size_t>(stage_object_kit::irand(store, 1, static_cast<int>(from.size())) - 1)];
}

// Builds the paladin at the last node of the chosen road. A request that fails here is logged or
// dropped, not retried, because the castle has already lowered its flag.
void send_paladin(Store& store, const EntityPtr& castle) {
    const PathDb* paths = store.services.path_db;
    const std::optional<Name> t = name_of(free_field(*castle, "paladin_t"));
    const int pi = choose_path(store, *castle);
    const std::optional<int> end = paths ? paths->get_end_node(pi) : std::nullopt;
    if (!t || !end) {
        game_log(store).error("stage 17 castle: no paladin to send on path %s", pi);
        return;
    }
    EntityPtr p = make_at(store, t->view(), paths->node_pos({pi, 1, *end}).value_or(where(*castle)));
    if (!p) return;
    if (p->soldier) p->soldier->tower_id = castle->id;
    // Set before the entity is queued, so the paladin's update finds its road; without it the
    // update would assume path 1.
    p->extra.set("pi", Value(static_cast<double>(pi)));
    queue_insert(store, p);
}

Task<> castle_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        if (flag(*self, "spawn_paladin")) {
            // Lowered before the paladin is sent, so each raised flag is answered once and not
            // again on the following tick.
            self->extra.set("spawn_paladin", Value(false));
            send_paladin(store, self);
        }
        co_await next_tick();
    }
}

// The level editor's rally marker of the castle.
bool castle_editor_insert(const EntityPtr& self, Store& store) {
    const Vec2 at = where(*self);
    Vec2 rally = point_of(free_field(*self, "default_rally_pos")).value_or(Vec2{});
    // A zero in either coordinate counts as unset. A castle at (300, 200) then gets its marker at
    // (350, 250), and that position is written back as its default.
    if (rally.x == 0 || rally.y == 0) {
        rally = at + k_editor_rally_offset;
        self->extra.set("default_rally_pos", Value(Table::make_record({{"x", rally.x}, {"y", rally.y}})));
    }
    EntityPtr marker = make_at(store, "editor_rally_point", rally);
    if (!marker) return true;
    // Castle and marker hold each other's id: the marker's "tower_id" here, and below the
    // "rally_point_id" by which the remove hook finds the marker again.
    marker->extra.set("tower_id", Value(static_cast<double>(self->id)));
    queue_insert(store, marker);
    if (self->editor) self->editor->extra.set("rally_point_id", Value(static_cast<double>(marker->id)));
    if (Table* barrack = free_field(*self, "barrack").if_table())
        barrack->set("rally_pos", Value(Table::make_record({{"x", rally.x}, {"y", rally.y}})));
    return true;
}

bool castle_editor_remove(const EntityPtr& self, Store& store) {
    if (EntityPtr marker =
            self->editor ? stage_08_kit::by_id(store, self->editor->extra.get("rally_point_id")) : EntityPtr())
        queue_remove(store, marker);
    return true;
}

// ---- the paladin ----

void set_rally(Entity& e, Vec2 at) {
    if (!e.nav_rally) return;
    // The position object is created on first use and changed in place afterwards.
    if (!e.nav_rally->pos) e.nav_rally->pos = Ref<Pos>::make();
    e.nav_rally->pos->x = at.x;
    e.nav_rally->pos->y = at.y;
}

void leave_field(Store& store, const EntityPtr& self) {
    if (self->health_bar) self->health_bar->hidden = true;
    // Done before removal, so that the enemy it was blocking is not left tied to a soldier that
    // has gone.
    unblock_target(store, *self);
    queue_remove(store, self);
}

// Each pass tries death, leaving, stun, fighting and walking in that order, and an earlier one
// that applies skips the rest of the tick.
Task<> paladin_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->ts = store.tick_ts;
    if (self->nav_rally) self->nav_rally->center.reset();
    // With the rally on its own position the first walking pass already counts as arrived, so it
    // picks the next node at once.
    set_rally(*self, where(*self));
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("raise"));
    const int pi = static_cast<int>(field(*self, "pi", 1));
    int ni = 1;
    if (paths) {
        NearestQuery q;
        // The search is limited to the paladin's own road, so a crossing road cannot supply the
        // node number.
        q.paths = std::vector<int>{pi};
        const std::vector<NearestNode> near = paths->nearest_nodes(where(*self).x, where(*self).y, q);
        if (!near.empty()) ni = near.front().ni;
    }
    // From nearest node 60 this gives 57, and the first walk target is 56. From node 3 it gives 0,
    // so the paladin leaves on its first pass; the same happens without a path database, where 1
    // becomes -2.
    ni -= 3;
    while (true) {
        if (is_dead(*self)) {
            co_await y_soldier_death(store, self);
            co_return;
        }
        if (ni <= 0) {
            leave_field(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        StepResult fight;
        if (auto step = start_soldier_melee_attacks(store, self, fight)) fight = co_await std::move(*step);
        const bool keep_on = self->melee && self->melee->continue_in_cooldown;
        // Walking is reached only when no fight holds the paladin, or when its attack is cooling
        // down and its melee allows moving on meanwhile.
        if (fight.busy || fight.status == A_DONE || (fight.status == A_IN_COOLDOWN && !keep_on)) {
            co_await next_tick();
            continue;
        }
        const Vec2 rally = self->nav_rally && self->nav_rally->pos
                               ? Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y}
                               : where(*self);
        const Vec2 at = where(*self);
        // Compares squared distance, so arrival means closer than 2 units: offsets of 1 and 1.5
        // give 3.25 and pass, 2 and 0 give 4 and do not.
        if ((at.x - rally.x) * (at.x - rally.x) + (at.y - rally.y) * (at.y - rally.y) < 4) {
            --ni;
            // If the node has no position the rally falls on the paladin itself, so the next
            // walking pass counts down again and the gap is skipped.
            set_rally(*self, node_at(store, pi, 1, ni).value_or(at));
        }
        if (!soldier_go_back_step(store, self)) soldier_regen(store, self);
        co_await next_tick();
    }
}

}  // namespace

void register_stage_17_paladin_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_stage_17_paladin_barracks"].can_select_point = &barracks_can_select_point;
    s["soldier_stage_17_paladin_recruit"].update = &recruit_update;
    s[k_castle_t].update = &castle_update;
    s[k_castle_t].editor_insert = &castle_editor_insert;
    s[k_castle_t].editor_remove = &castle_editor_remove;
    s["soldier_stage_17_paladin"].update = &paladin_update;
}

}  // namespace zq::game
