/*
 * Runs a chain in which a soldier bought at a tower walks the path, mounts a horse in a barn and,
 * on the player's tap, leaves as a knight charging back along the path. The scripts work as
 * separate coroutines that pass work on through flags and ids in the entities' free fields; the
 * reader of a flag clears it. The tower's soldiers_alive count ties the chain together: buying
 * raises it, while a death on the way, a barn with no free horse, or a release lowers it. The barn
 * has to number the horse controllers before they can start.
 */
#include "game/stages/stage_07_barn.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Serves both as the script key in the registration and as the template name by which an arriving
// soldier finds the barn, so the two uses have to stay equal.
constexpr const char* k_barn_t = "controller_stage_07_barn";

double field(const Entity& e, std::string_view key, double fallback = 0) {
    return num(free_field(e, key), fallback);
}

bool flag(const Entity& e, std::string_view key) {
    return free_field(e, key).truthy();
}

void set_flag(const EntityPtr& e, std::string_view key, bool on) {
    e->extra.set(std::string(key), Value(on));
}

void sound(Store& store, const Value& name) {
    if (const std::optional<Name> n = name_of(name)) queue_sound(store, *n);
}

// Links between entities are kept as numeric ids in free fields. A field that is unset or holds no
// number gives an empty pointer, which callers rely on: a cleared "bubble" field reads as no
// bubble.
EntityPtr by_id(Store& store, const Value& id) {
    const double* n = id.if_number();
    return n ? find_entity(store, static_cast<EntityId>(*n)) : EntityPtr();
}

void put_at(const EntityPtr& e, Vec2 p) {
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = p.x;
    e->pos->y = p.y;
}

// Position of a node on subpath 1 of the path. The index is clamped to the path, so callers may
// step past either end: on a path ending at node 80, 82 gives node 80 and -2 gives node 1. The
// result is empty without a path database or an end node.
std::optional<Vec2> centre_node(const Store& store, int pi, int ni) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    const std::optional<int> end = paths->get_end_node(pi);
    if (!end) return std::nullopt;
    return paths->node_pos({pi, 1, std::clamp(ni, 1, *end)});
}

// The query names the path but no subpath; callers use the returned index on subpath 1. With no
// path data or no node found it falls back to 1, the start.
int nearest_centre_node(const Store& store, int pi, Vec2 at) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return 1;
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
    return near.empty() ? 1 : near.front().ni;
}

// The tower's count of soldiers on their way and horses ready or readying.
void add_alive(const EntityPtr& tower, double by) {
    if (!tower) return;
    const double max = field(*tower, "max_soldiers", 3);
    // Clamping keeps the count between 0 and the maximum whatever order the reports come in: with
    // a maximum of 3, adding 1 to 3 leaves 3, and taking 1 from 0 leaves 0.
    tower->extra.set("soldiers_alive", Value(std::clamp(field(*tower, "soldiers_alive") + by, 0.0, max)));
}

// ---- tower ----

Task<> tower_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->extra.set("soldiers_alive", Value(0.0));
    while (true) {
        if (!free_field(*self, "tower_action").if_table()) self->extra.set("tower_action", Value(Table::make()));
        Table& act = *free_field(*self, "tower_action").as_table();
        // Sales are closed while the wave group number is 0 and while the count is full. With a
        // maximum of 3, two soldiers walking and one horse ready already fill it, so the next
        // purchase has to wait for a release or a loss.
        const bool unavailable =
            store.wave_group_number == 0 || field(*self, "soldiers_alive") >= field(*self, "max_soldiers", 3);
        // Note the sense of this field: true means the purchase can't be made now.
        act.set("active", Value(unavailable));
        UserSelection* us = self->user_selection.get();
        if (us && us->in_progress) {
            // The request is consumed before the price is checked, so a refused tap isn't retried
            // on later ticks when the gold or a place turns up.
            us->in_progress = false;
            const double cost = act.get("cost").number_or(0);
            // Gold the player lacks buys nothing.
            if (!unavailable && store.player_gold >= cost) {
                us->allowed = false;
                store.player_gold -= cost;
                add_alive(self, 1);
                sound(store, act.get("sound"));
                const int pi = static_cast<int>(field(*self, "path_id", 1));
                const std::optional<Name> soldier_t = name_of(free_field(*self, "soldier_t"));
                const Vec2 start = centre_node(store, pi, 1).value_or(where(*self));
                if (EntityPtr s = soldier_t ? make_at(store, soldier_t->view(), start) : EntityPtr()) {
                    // Both fields go in before the entity is queued, since the walk script reads
                    // them: path_id once at its start, source_id when the soldier dies, to give
                    // his place back to this tower.
                    s->extra.set("path_id", Value(static_cast<double>(pi)));
                    s->extra.set("source_id", Value(static_cast<double>(self->id)));
                    queue_insert(store, s);
                }
                sound(store, act.get("post_sound"));
                us->allowed = true;
            }
        }
        co_await next_tick();
    }
}

bool tower_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return store.services.path_db && store.services.path_db->valid_node_nearby(x, y, 1);
}

// ---- soldier ----

Task<> soldier_walk_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_soldier_walk_to_objective(self, store, &stage_07_barn_soldier_arrived);
}

}  // namespace

// Walks the soldier along the centre of his path, stopping to fight, and calls `arrived` near the
// goal. The callback decides what an arrival means, which lets other scripts reuse the walk. It
// runs before the removal is queued. A soldier who dies leaves through the early return, so
// `arrived` isn't called for him.
Task<> y_soldier_walk_to_objective(EntityPtr self, Store& store, WalkArrival arrived) {
    const int pi = static_cast<int>(field(*self, "path_id", 1));
    const PathDb* paths = store.services.path_db;
    int dest = 1;
    if (self->vis) set_bans(*self->vis, 0);
    const double reach = field(*self, "distance_sqd", 100);
    while (true) {
        // The test is on the node he is heading for, not on where he stands: once that node has
        // fewer than 3 nodes left to the goal, the walk counts as finished. It also ends at once
        // when no distance can be found.
        const std::optional<GoalDistance> left = paths ? paths->nodes_to_goal({pi, 1, dest}) : std::nullopt;
        if (!left || left->nodes < 3) break;
        if (self->health && self->health->dead) {
            add_alive(by_id(store, free_field(*self, "source_id")), -1);
            co_await y_soldier_death(store, self);
            co_return;
        }
        // It fights around where it stands.
        if (self->nav_rally) {
            // The coordinates are copied into the rally's own position and refreshed on each pass,
            // so the centre of his fighting area moves along with him instead of staying where he
            // started.
            if (!self->nav_rally->pos) self->nav_rally->pos = Ref<Pos>::make();
            self->nav_rally->pos->x = where(*self).x;
            self->nav_rally->pos->y = where(*self).y;
            self->nav_rally->center = where(*self);
        }
        StepResult fight;
        if (auto step = start_soldier_melee_attacks(store, self, fight)) fight = co_await std::move(*step);
        // Any result other than an idle "no target" holds the walk for this tick. After a finished
        // fight he may stand away from his old target node, so the target is taken anew, two nodes
        // past the nearest one: nearest 40 gives 42.
        if (fight.busy || fight.status != A_NO_TARGET) {
            if (fight.status == A_DONE) dest = nearest_centre_node(store, pi, where(*self)) + 2;
            co_await next_tick();
            continue;
        }
        const Vec2 to = centre_node(store, pi, dest).value_or(where(*self));
        const Vec2 at = where(*self);
        // `reach` is a squared distance, so no square root is needed. With the default 100, a node
        // 9 units away (81) counts as reached and the target moves on by two nodes; one exactly 10
        // away (100) does not.
        if ((to.x - at.x) * (to.x - at.x) + (to.y - at.y) * (to.y - at.y) < reach) dest += 2;
        const Vec2 next = centre_node(store, pi, dest).value_or(at);
        set_destination(self, next);
        if (const std::optional<AngleAnimation> a = animation_name_facing_point(self, Name("walk"), next))
            animation_start(self, a->name, a->flip, store.tick_ts, true);
        walk(self, store.tick_length);
        co_await next_tick();
    }
    arrived(self, store);
    queue_remove(store, self);
}

namespace {

// ---- barn ----

std::vector<EntityPtr> horses_of(const EntityPtr& barn, Store& store) {
    std::vector<EntityPtr> out;
    if (const Table* ids = free_field(*barn, "horse_ids").if_table())
        for (const Value& id : ids->array())
            if (EntityPtr h = by_id(store, id)) out.push_back(h);
    return out;
}

// Links the barn to its tower and horses once, then hands arriving soldiers to free horses and
// taps to ready ones. The set of horses is fixed here: controllers that appear after this first
// pass get no number and keep waiting.
Task<> barn_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr tower;
    if (const std::optional<Name> t = name_of(free_field(*self, "tower_t"))) {
        const std::vector<EntityPtr> all = find_all_t(&store, t->view());
        if (!all.empty()) tower = all.front();
    }
    TablePtr ids = Table::make();
    if (const std::optional<Name> h = name_of(free_field(*self, "horse_controller_t"))) {
        double n = 0;
        for (const EntityPtr& horse : find_all_t(&store, h->view())) {
            // Numbers start at 1 because 0 is what a horse reads while it has none. The barn id is
            // set in the same pass, with no wait between, so a horse that sees its number can also
            // find its barn.
            horse->extra.set("horse_id", Value(++n));
            horse->extra.set("barn_cont", Value(static_cast<double>(self->id)));
            ids->push(Value(static_cast<double>(horse->id)));
        }
    }
    self->extra.set("horse_ids", Value(ids));
    if (self->ui) self->ui->can_click = false;
    while (true) {
        const std::vector<EntityPtr> horses = horses_of(self, store);
        if (flag(*self, "soldier_arrived")) {
            set_flag(self, "soldier_arrived", false);
            sound(store, free_field(*self, "sound_arrive"));
            const auto free = std::find_if(horses.begin(), horses.end(),
                                           [](const EntityPtr& h) { return !flag(*h, "horse_busy"); });
            if (free != horses.end()) {
                // The horse is marked busy here, not when its own script wakes, so a soldier
                // arriving before then is given another horse. Its soldier_arrived flag is
                // separate from the barn's flag of the same name and starts the mounting.
                set_flag(*free, "horse_busy", true);
                set_flag(*free, "soldier_arrived", true);
            } else {
                // No horse takes it: its place in the tower's count is free again.
                add_alive(tower, -1);
            }
        }
        if (self->ui && self->ui->clicked) {
            self->ui->clicked = false;
            const auto ready = std::find_if(horses.begin(), horses.end(),
                                            [](const EntityPtr& h) { return flag(*h, "horse_ready"); });
            if (ready != horses.end()) {
                sound(store, free_field(*self, "sound_release"));
                set_flag(*ready, "release_horse", true);
                // Cleared at once so that a second tap picks the next ready horse and the check
                // below doesn't count this one. The place in the tower's count is freed here,
                // before the knight has ridden out.
                set_flag(*ready, "horse_ready", false);
                add_alive(tower, -1);
                emit_signal(store, k_stage_07_horse_signal);
            }
            co_await next_tick();
            // A tap that came in during the waited tick is dropped, so one quick double tap
            // releases one horse.
            self->ui->clicked = false;
            // Checked after the wait, so a horse that became ready in the meantime keeps the
            // bubble and the barn's tap. Otherwise both go, and the emptied field lets the next
            // ready horse put up a new bubble.
            if (std::none_of(horses.begin(), horses.end(), [](const EntityPtr& h) { return flag(*h, "horse_ready"); })) {
                if (EntityPtr bubble = by_id(store, free_field(*self, "bubble"))) queue_remove(store, bubble);
                self->extra.set("bubble", Value());
                self->ui->can_click = false;
            }
            continue;
        }
        co_await next_tick();
    }
}

// ---- horses ----

Task<> horse_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (field(*self, "horse_id") == 0) co_await next_tick();
    std::vector<EntityPtr> decals;
    if (const std::optional<Name> prefix = name_of(free_field(*self, "horse_t_prefix")))
        decals = find_all_t(&store, prefix->view(), true);
    // Pairs controllers with decorations by order: horse_id 2 takes the second decoration by
    // "idx", at index 1. The stable sort keeps decorations with equal "idx" in the order they were
    // found.
    std::stable_sort(decals.begin(), decals.end(),
                     [](const EntityPtr& a, const EntityPtr& b) { return field(*a, "idx") < field(*b, "idx"); });
    const auto place = static_cast<std::size_t>(field(*self, "horse_id"));
    const EntityPtr horse = place >= 1 && place <= decals.size() ? decals[place - 1] : EntityPtr();
    const EntityPtr barn = by_id(store, free_field(*self, "barn_cont"));
    if (!horse || !barn) {
        game_log(store).error("stage 07 horse %s: no horse decoration or barn", place);
        co_return;
    }
    while (true) {
        if (flag(*self, "soldier_arrived")) {
            set_flag(self, "soldier_arrived", false);
            set_flag(self, "horse_busy", true);
            // Locks out the decoration's tap animation until the horse is back in its stall, since
            // both scripts would otherwise animate the same entity.
            set_flag(horse, "can_do_anim", false);
            co_await y_animation_play_group(store, horse, Name("action"), std::nullopt, store.tick_ts);
            animation_start_group(horse, Name("idle_2"), std::nullopt, store.tick_ts, true);
            set_flag(self, "horse_ready", true);
            // The horses share one bubble, whose id is kept on the barn. The first to become ready
            // places it and opens the barn for taps; those that follow find it there and add none.
            if (!by_id(store, free_field(*barn, "bubble"))) {
                const Vec2 off = point_of(free_field(*barn, "bubble_offset")).value_or(Vec2{});
                const Vec2 at = where(*horse);
                const std::optional<Name> bubble_t = name_of(free_field(*self, "bubble_t"));
                if (EntityPtr b = bubble_t ? make_at(store, bubble_t->view(), {at.x + off.x, at.y + off.y}) : EntityPtr()) {
                    queue_insert(store, b);
                    barn->extra.set("bubble", Value(static_cast<double>(b->id)));
                }
                if (barn->ui) barn->ui->can_click = true;
            }
        }
        if (flag(*self, "release_horse")) {
            set_flag(self, "release_horse", false);
            set_flag(self, "horse_ready", false);
            co_await y_animation_play_group(store, horse, Name("out"), std::nullopt, store.tick_ts);
            const int pi = static_cast<int>(field(*self, "knight_path", 1));
            const int ni = nearest_centre_node(store, pi, where(*self));
            const std::optional<Name> knight_t = name_of(free_field(*self, "knight_t"));
            if (EntityPtr k = knight_t ? make_at(store, knight_t->view(), where(*self)) : EntityPtr()) {
                k->extra.set("path_id", Value(static_cast<double>(pi)));
                // The knight rides toward node 1, so a lower index puts his first target ahead of
                // him: nearest node 40 gives 35. Near the start this can fall below 1, as 3 gives
                // -2, and the knight's script raises it to 1.
                k->extra.set("node_id", Value(static_cast<double>(ni - 5)));
                queue_insert(store, k);
            }
            co_await y_animation_play_group(store, horse, Name("in"), std::nullopt, store.tick_ts);
            animation_start_group(horse, Name("idle"), std::nullopt, store.tick_ts, true);
            set_flag(horse, "can_do_anim", true);
            // Cleared last, after the knight has left and the horse has returned, so no new
            // soldier is assigned during the "out" and "in" animations.
            set_flag(self, "horse_busy", false);
        }
        co_await next_tick();
    }
}

Task<> horse_decal_update(EntityPtr self, Store& store, Ref<MainScript>) {
    set_flag(self, "can_do_anim", true);
    while (true) {
        if (self->ui && self->ui->clicked) {
            // The tap is consumed even while the horse is locked, so it doesn't play late once the
            // lock is lifted.
            self->ui->clicked = false;
            if (flag(*self, "can_do_anim")) {
                sound(store, free_field(*self, "tap_sfx"));
                co_await y_animation_play(store, self, Name("tap"), std::nullopt, store.tick_ts, 1, 1);
            }
        }
        co_await next_tick();
    }
}

// ---- knight ----

// Charges upstream from its node to the start of its path, hitting each
// enemy within its radius once.
Task<> knight_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const int pi = static_cast<int>(field(*self, "path_id", 1));
    int ni = std::max(1, static_cast<int>(field(*self, "node_id", 1)));
    const Value& aura = free_field(*self, "charge");
    const double radius = num(rec(aura, "radius"), 60);
    const double speed = field(*self, "speed", 120);
    std::set<EntityId> hit;
    Attack blow;
    blow.damage_min = field(*self, "damage_min");
    blow.damage_max = field(*self, "damage_max");
    blow.damage_type = static_cast<std::uint32_t>(field(*self, "damage_type", DAMAGE_PHYSICAL));
    while (true) {
        const Vec2 at = where(*self);
        for (const EntityPtr& e : find_enemies_in_range(store, store.entities, at, 0, radius,
                                                        static_cast<std::uint32_t>(num(rec(aura, "vis_flags"), F_RANGED)),
                                                        static_cast<std::uint32_t>(num(rec(aura, "vis_bans"))))) {
            // The set lasts for the whole ride, so an enemy who stays within the radius over many
            // ticks is struck on the first one only. It belongs to this knight; another one can
            // strike the same enemy again.
            if (!hit.insert(e->id).second) continue;
            if (EntityPtr d = create_attack_damage(store, blow, e->id, self->id)) queue_damage(store, d);
            sound(store, free_field(*self, "sound_hit"));
        }
        const std::optional<Vec2> to = centre_node(store, pi, ni);
        if (!to) break;
        const double dx = to->x - at.x, dy = to->y - at.y;
        const double d = std::hypot(dx, dy);
        const double step = speed * store.tick_length;
        // At most one node is passed per tick. Being exactly on the node also lands here, which
        // keeps the division below away from zero.
        if (d <= step) {
            put_at(self, *to);
            if (ni <= 1) break;
            --ni;
        } else {
            // Moves one step straight at the node: with dx 6, dy 8 the distance is 10, and a step
            // of 5 moves him by 3 and 4.
            put_at(self, {at.x + dx / d * step, at.y + dy / d * step});
        }
        if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->flip_x = dx < 0;
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

// Sets a flag on the first barn found and leaves the soldier count alone, because his place stays
// taken while a horse carries him. Without a barn nothing happens.
void stage_07_barn_soldier_arrived(const EntityPtr&, Store& store) {
    const std::vector<EntityPtr> barns = find_all_t(&store, k_barn_t);
    if (!barns.empty()) set_flag(barns.front(), "soldier_arrived", true);
}

void register_stage_07_barn_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_spawn_soldier_on_path"].update = &tower_update;
    s["tower_spawn_soldier_on_path"].can_select_point = &tower_can_select_point;
    s["soldier_walk_to_objective"].update = &soldier_walk_update;
    s[k_barn_t].update = &barn_update;
    s["controller_stage_07_horse"].update = &horse_update;
    s["decal_stage_07_horse"].update = &horse_decal_update;
    s["aura_stage_07_knight"].update = &knight_update;
}

}  // namespace zq::game
