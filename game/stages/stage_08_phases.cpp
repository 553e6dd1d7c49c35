/*
 * Drives stage 8 through its layouts with two coroutine behaviours. The controller gathers the
 * stage's entities into one Layout at its start and then polls its own current_phase field, which
 * other code raises. Each time the phase moves on it rewrites sprites, holders, archers, active
 * paths and focus links from that Layout. The order matters: linking comes first, the focus links
 * are restored before a patch is applied, and the path fixer gets its map before the controller
 * queues its own removal. The fixer then keeps moving enemies off the earlier paths, with the same
 * path-change function the controller uses.
 */
#include "game/stages/stage_08_phases.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

constexpr Vec2 k_centre{512, 384};
// An enemy this close to its goal when the city opens is past saving.
constexpr int k_nodes_to_spare = 52;
// Seconds between two passes of the path fixer; the wait adds half a tick to it.
constexpr double k_fixer_every = 3;
// Left out when the controller moves or kills enemies as the city opens. The fall of the inner
// wall and the fixer's passes do include it.
constexpr std::string_view k_boss = "enemy_boss_stage_08";
// Key in the level's extra table, not in the controller's, so the record outlasts the controller,
// which removes itself at the end.
constexpr std::string_view k_nav_original = "_stage_08_nav_mesh_original";

// Anything but a table gives an empty list and items that are not numbers are skipped, so a
// missing field simply means no paths or no limits. Fractions are cut off: 3.7 becomes 3.
std::vector<int> ints_of(const Value& v) {
    std::vector<int> out;
    if (const Table* t = v.if_table())
        for (const Value& x : t->array())
            if (const double* n = x.if_number()) out.push_back(static_cast<int>(*n));
    return out;
}

std::vector<std::string> names_in(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table())
        for (const Value& x : t->array())
            if (const std::string* s = x.if_string()) out.push_back(*s);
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

// The first pair with this path wins. An empty result tells the caller to leave the enemy on the
// path it has.
std::optional<int> mapped(const std::vector<std::pair<int, int>>& map, int pi) {
    for (const auto& [from, to] : map)
        if (from == pi) return to;
    return std::nullopt;
}

int phase_of(const Entity& e) {
    return static_cast<int>(num(free_field(e, "current_phase")));
}

// Touches only the first sprites, one unless the caller asks for more, and leaves the others as
// they were. A null entity is accepted, so the single pictures of Layout need no check before the
// call.
void show(const EntityPtr& e, bool shown, std::size_t sprites = 1) {
    if (!e || !e->render) return;
    for (std::size_t i = 0; i < sprites && i < e->render->sprites.size(); ++i) e->render->sprites[i]->hidden = !shown;
}

// Switches only the first ranged attack; further ones keep their state.
void set_ranged(const EntityPtr& e, bool on) {
    if (e && e->ranged && !e->ranged->attacks.empty()) e->ranged->attacks.front()->disabled = !on;
}

void set_top_speed(const EntityPtr& e, double speed) {
    if (e && e->motion) e->motion->max_speed = speed;
}

// Returns a reference, so the nil for an entity without editor data has to be static and not a
// local.
const Value& editor_field(const Entity& e, std::string_view key) {
    static const Value nil;
    return e.editor ? e.editor->extra.get(key) : nil;
}

// What the controller finds on the stage at its start.
struct Layout {
    // A null pointer means that no entity had the template name. If several had it, the last one
    // met in the store stays.
    EntityPtr wall_1, wall_2, wall_2_broken, no_walls, catapult;
    std::array<std::vector<EntityPtr>, 4> masks;  // first wall, second wall, no walls, city
    // Index 0 holds what belongs to phase 1, index 2 what belongs to phase 3. The flags lists hold
    // the defend points too, since both kinds are shown and hidden together.
    std::array<std::vector<EntityPtr>, 3> holders, flags, defend_points;
    std::vector<EntityPtr> archers_1, archers_2, auras;
};

// Sorts the entities in one walk over the store, by the template names and x limits set on the
// controller. It also changes the archers' speed and position on the way, so it is more than a
// lookup and is meant to run once per controller. Entities that enter the store later are not in
// the result.
Layout link_entities(Store& store, const Entity& self) {
    Layout l;
    const auto name = [&](std::string_view key) { return free_field(self, key).string_or(""); };
    const std::array<std::vector<std::string>, 4> mask_names{
        names_in(free_field(self, "wall_1_masks_t")), names_in(free_field(self, "wall_2_masks_t")),
        names_in(free_field(self, "no_walls_masks_t")), names_in(free_field(self, "city_masks_t"))};
    const std::vector<int> holder_limits = ints_of(free_field(self, "holders_limits_x"));
    const std::vector<int> flag_limits = ints_of(free_field(self, "flags_limits_x"));
    // Without two limits everything counts as phase 1. With the descending limits 620 and 450, x
    // 700 gives 1, x 620 gives 2 and x 450 gives 3.
    const auto phase_by = [](const std::vector<int>& limits, double x) {
        return limits.size() < 2 ? 1 : stage_08_phase_of_x(x, limits[0], limits[1]);
    };
    const std::string archers_t(name("templar_archers_t"));
    const std::string aura_t(name("archers_aura_t"));
    const std::string catapult_t(name("catapult_t"));
    for (const auto& [id, e] : store.entities) {
        const std::string_view t = e->template_name.view();
        const double x = where(*e).x;
        if (t == name("wall_1_t")) l.wall_1 = e;
        if (t == name("wall_2_t")) l.wall_2 = e;
        if (t == name("wall_2_broken_t")) l.wall_2_broken = e;
        if (t == name("no_walls_t")) l.no_walls = e;
        // A mask named in several groups is put in each of them. The refresh goes through the
        // groups in order, so the last such group then decides whether it is shown.
        for (std::size_t g = 0; g < mask_names.size(); ++g)
            for (const std::string& m : mask_names[g])
                if (t == m) l.masks[g].push_back(e);
        if (e->tower_holder) l.holders[static_cast<std::size_t>(phase_by(holder_limits, x) - 1)].push_back(e);
        if (t == "decal_defense_flag5" || t == "decal_defend_point5") {
            const auto p = static_cast<std::size_t>(phase_by(flag_limits, x) - 1);
            l.flags[p].push_back(e);
            if (t == "decal_defend_point5") l.defend_points[p].push_back(e);
        }
        if (!archers_t.empty() && t == archers_t) {
            // Only wall_id 1 means the outer wall; an archer with another value counts as one of
            // the inner wall.
            if (num(editor_field(*e, "wall_id")) == 1) {
                l.archers_1.push_back(e);
                // Holds the archer in place until a refresh for phase 1 gives it its speed.
                set_top_speed(e, 0);
                // Archers of the upper stretch come in from the other side.
                if (e->nav_rally && e->nav_rally->pos && e->nav_rally->pos->y > 500 && e->pos) {
                    // Mirrors the start position through the rally point, which keeps the distance
                    // and swaps the side. With the rally at y 600, a start at y 560 becomes 640.
                    e->pos->x = 2 * e->nav_rally->pos->x - e->pos->x;
                    e->pos->y = 2 * e->nav_rally->pos->y - e->pos->y;
                }
            } else {
                l.archers_2.push_back(e);
                // A balcony archer starts on its rally point and so has no way to walk. Its first
                // sprite goes two above the covers' layer.
                if (num(editor_field(*e, "balcony")) == 1 && e->nav_rally && e->nav_rally->pos && e->pos) {
                    e->pos->x = e->nav_rally->pos->x;
                    e->pos->y = e->nav_rally->pos->y;
                    if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->z = Z_OBJECTS_COVERS + 2;
                }
            }
        }
        if (!aura_t.empty() && t == aura_t) l.auras.push_back(e);
        if (!catapult_t.empty() && t == catapult_t) l.catapult = e;
    }
    return l;
}

// Each path of a phase takes as its defend point the node nearest to one of
// the phase's defend-point decals that lies within half the path's width.
void register_defend_points(Store& store, const Entity& self, const Layout& l) {
    PathDb* paths = store.services.path_db;
    const Table* per_phase = free_field(self, "paths_per_phase").if_table();
    if (!paths || !per_phase) return;
    // The script table counts from 1 and the Layout arrays from 0, hence p + 1 for the same phase.
    for (std::size_t p = 0; p < 3 && p < per_phase->length(); ++p) {
        for (const EntityPtr& d : l.defend_points[p]) {
            const Vec2 at = where(*d);
            for (const int pi : ints_of(per_phase->at(p + 1))) {
                NearestQuery q;
                q.paths = std::vector<int>{pi};
                const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
                // A path 80 wide accepts a node less than 40 away. A path without a known width
                // counts as 0 wide, so no node passes and its defend point is left alone.
                if (!near.empty() && near.front().dist < paths->path_width(pi).value_or(0) / 2)
                    paths->set_defend_point_node(pi, near.front().ni);
            }
        }
    }
}

// Writes the whole state of a phase and not the difference from the last one, so it can be
// repeated or called for a phase the stage starts in. Phase 0 looks like phase 1 in its walls and
// flags, but the masks and the outer archers stay hidden until 1.
void refresh_phase_elements(Store& store, const Layout& l, int phase) {
    show(l.wall_1, phase <= 1);
    show(l.wall_2, phase <= 2);
    show(l.wall_2_broken, phase == 2);
    show(l.no_walls, phase == 3);
    show(l.catapult, phase <= 2);
    // The buy button greys by this flag; the tower's routine fires regardless.
    if (l.catapult && l.catapult->attacks && !l.catapult->attacks->list.empty())
        l.catapult->attacks->list.front()->disabled = phase != 2;
    // In the order of Layout's mask groups. The city's masks go with the first wall's: shown in
    // phase 1 and hidden from phase 2 on.
    const std::array<bool, 4> masks_shown{phase == 1, phase == 2, phase == 3, phase == 1};
    for (std::size_t g = 0; g < 4; ++g)
        for (const EntityPtr& m : l.masks[g]) show(m, masks_shown[g]);
    // A holder's two first sprites, its click and its hover change together, so a hidden build
    // spot cannot be picked. The holders of phase 1 are never passed in and keep the state they
    // came with.
    const auto holders = [&](const std::vector<EntityPtr>& list, bool usable) {
        for (const EntityPtr& h : list) {
            show(h, usable, 2);
            if (h->ui) h->ui->can_click = usable;
            if (h->tower) h->tower->can_hover = usable;
        }
    };
    holders(l.holders[1], phase >= 2);
    holders(l.holders[2], phase >= 3);
    for (std::size_t p = 0; p < 3; ++p) {
        // The max lets phase 0 show the flags of phase 1. Only one phase's markers are visible at
        // a time.
        const bool shown = static_cast<int>(p) + 1 == std::max(phase, 1);
        for (const EntityPtr& f : l.flags[p]) show(f, shown);
    }
    // Outside phase 1 these archers are hidden, cannot shoot and stand still; all three have to
    // change together.
    for (const EntityPtr& a : l.archers_1) {
        show(a, phase == 1);
        set_ranged(a, phase == 1);
        set_top_speed(a, phase == 1 ? 75 : 0);
    }
    // The visibility auras show the second-wall archers near them.
    for (const EntityPtr& a : l.archers_2) {
        show(a, false);
        set_ranged(a, phase == 2);
        set_top_speed(a, phase == 2 ? 75 : 0);
    }
    for (const EntityPtr& a : l.auras) a->extra.set("enabled", Value(phase == 2));
    // Starts the tween of the second city mask anew at the current tick, on every refresh. The
    // index follows the order in which the store walk met the masks.
    if (l.masks[3].size() > 1 && l.masks[3][1]->tween) {
        l.masks[3][1]->tween->ts = store.tick_ts;
        l.masks[3][1]->tween->disabled = false;
    }
}

// This is the level's own table, not a copy, so a write through it changes the links in use at
// once.
Table* nav_mesh(Store& store) {
    return store.level ? store.level->nav_mesh.if_table() : nullptr;
}

// Focus links, holder id -> direction -> holder id, of one phase's patch.
void for_each_link(const Value& patch, const std::function<void(const Key&, const Key&, const Value&)>& f) {
    if (const Table* holders = patch.if_table())
        holders->for_each([&](const Key& holder, const Value& dirs) {
            if (const Table* d = dirs.if_table())
                d->for_each([&](const Key& dir, const Value& to) { f(holder, dir, to); });
        });
}

void set_link(Table& mesh, const Key& holder, const Key& dir, const Value& to) {
    Value links = mesh.get(holder);
    if (!links.is_table()) {
        // Clearing a link of a holder that has no links needs no work, and returning here avoids
        // leaving an empty row in the mesh.
        if (to.is_nil() || !to.truthy()) return;
        links = Value(Table::make());
        mesh.set(holder, links);
    }
    // A false in a patch means that the link is to go, and it is stored as nil. A true value
    // replaces the holder's link in that direction only.
    links.as_table()->set(dir, to.truthy() ? to : Value());
}

// The phase is used directly as the 1-based index of the patch, and a phase without a patch
// changes nothing. Patches add up: a stage that opens in the city still gets patch 2 before patch
// 3.
void patch_nav_mesh(Store& store, const Entity& self, int phase) {
    Table* mesh = nav_mesh(store);
    const Table* patches = free_field(self, "nav_mesh_patches").if_table();
    if (!mesh || !patches || phase < 1 || static_cast<std::size_t>(phase) > patches->length()) return;
    for_each_link(patches->at(static_cast<std::size_t>(phase)),
                  [&](const Key& h, const Key& d, const Value& to) { set_link(*mesh, h, d, to); });
}

// A run after one that left the links patched starts from the links the
// stage first had; the record of them lives on the stage script.
void restore_nav_mesh(Store& store, const Entity& self) {
    Table* mesh = nav_mesh(store);
    const Table* patches = free_field(self, "nav_mesh_patches").if_table();
    if (!mesh || !patches) return;
    // Recorded only the first time. On a later run the mesh may already be patched, and a second
    // recording would keep the patched links as the original ones.
    if (!store.level->extra.get(k_nav_original).is_table()) {
        TablePtr original = Table::make();
        // Goes through the patches of all phases, so every link that any of them can change is on
        // record. Nothing is written to the mesh in this loop, so a link named by two patches is
        // read with the same value both times.
        for (const Value& patch : patches->array())
            for_each_link(patch, [&](const Key& h, const Key& d, const Value&) {
                const Table* links = mesh->get(h).if_table();
                const Value now = links ? links->get(d) : Value();
                Value row = original->get(h);
                if (!row.is_table()) {
                    row = Value(Table::make());
                    original->set(h, row);
                }
                // A missing link is recorded as false, because a nil would leave no entry to
                // restore from. set_link turns the false back into no link.
                row.as_table()->set(d, now.is_nil() ? Value(false) : now);
            });
        store.level->extra.set(k_nav_original, Value(original));
    }
    for_each_link(store.level->extra.get(k_nav_original),
                  [&](const Key& h, const Key& d, const Value& to) { set_link(*mesh, h, d, to); });
}

void set_paths(Store& store, const std::vector<int>& paths, bool active) {
    PathDb* db = store.services.path_db;
    if (!db) return;
    for (const int pi : paths) active ? (void)db->activate_path(pi) : (void)db->deactivate_path(pi);
}

// Kills through damage and not by removal. The amount is far above any real health, and the flag
// keeps the dying enemy from spawning others.
void kill(Store& store, const Entity& caller, const Entity& enemy) {
    s35_damage(store, caller.id, enemy.id, 1e99, DAMAGE_TRUE | DAMAGE_NO_SPAWNS);
}

// Enemies that may still be moved: in the world, alive, walking a path.
std::vector<EntityPtr> walking_enemies(Store& store, bool with_boss) {
    // Collects the enemies before anything is done to them, so callers can move or kill them
    // without changing the store while it is being walked.
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities)
        if (e->enemy && e->nav_path && !e->pending_removal && alive(*e) &&
            (with_boss || e->template_name.view() != k_boss))
            out.push_back(e);
    return out;
}

// The motion still aims at a node of the old path after a move, so this has to come after pi, spi
// and ni are written. If there is no next node, the old aim stays.
void move_to_next(Store& store, Entity& e) {
    if (const PathDb* paths = store.services.path_db; paths && e.motion && e.pos)
        if (const NextNode next = paths->next_entity_node(e, store.tick_length); next.node) e.motion->dest = *next.node;
}

// When the inner wall falls the outer roads' enemies walk on along the inner ones.
void send_to_inner_roads(Store& store) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return;
    for (const EntityPtr& e : walking_enemies(store, true)) {
        const int pi = static_cast<int>(e->nav_path->pi);
        // An enemy on a node that is not valid keeps its path, such as one two nodes before the
        // end of path 1.
        if (!paths->is_node_valid(pi, static_cast<int>(e->nav_path->ni))) continue;
        // Path 1 leads on to 3; an enemy on any other path goes to 4.
        const int to = pi == 1 ? 3 : 4;
        const Vec2 at = where(*e);
        NearestQuery q;
        q.paths = std::vector<int>{to};
        const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
        if (near.empty()) continue;
        e->nav_path->pi = to;
        // The search covers all lanes of the new path, but the enemy is put on lane 1 whatever
        // lane it had. Unlike the later change of paths, no distance is checked, so nobody is
        // killed here.
        e->nav_path->spi = 1;
        e->nav_path->ni = near.front().ni;
        move_to_next(store, *e);
    }
}

void remove_all(Store& store, std::vector<EntityPtr>& list) {
    for (const EntityPtr& e : list) queue_remove(store, e);
    // Emptying the list keeps later refreshes from touching archers that are already queued for
    // removal.
    list.clear();
}

// Spawns the effect and sets its sprites' clocks to the current tick, so that they play from their
// start. The result may be null, though the sound is queued either way; the caller has to remove
// the effect.
EntityPtr barrage(Store& store, const Entity& self, std::string_view key, std::string_view sound) {
    EntityPtr b = s35_spawn(store, free_field(self, key).string_or(""), k_centre);
    if (b && b->render)
        for (auto& s : b->render->sprites) s->ts = store.tick_ts;
    queue_sound(store, name_of(free_field(self, sound)));
    return b;
}

Task<> controller_phases_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Table* per_phase = free_field(*self, "paths_per_phase").if_table();
    // A phase outside the table gives an empty list, and opening or closing an empty list does
    // nothing.
    const auto paths_of = [per_phase](int phase) {
        return per_phase && phase >= 1 && phase <= static_cast<int>(per_phase->length())
                   ? ints_of(per_phase->at(static_cast<std::size_t>(phase)))
                   : std::vector<int>{};
    };
    const double mode = store.level_mode;
    // Has to come before the first read of the phase. With 3 already set, and no restart, the
    // waits for phases 0, 1 and 2 all fall through and the city is set up without a pause.
    if (mode == GAME_MODE_IRON || mode == GAME_MODE_EXTRA_HEROES || mode == GAME_MODE_BLITZ ||
        mode == GAME_MODE_NO_HEROES)
        self->extra.set("current_phase", Value(3.0));
    Layout l = link_entities(store, *self);
    register_defend_points(store, *self, l);
    restore_nav_mesh(store, *self);
    if (l.wall_1 && l.wall_1->render && !l.wall_1->render->sprites.empty())
        l.wall_1->render->sprites.front()->name = Name(phase_of(*self) == 0 ? "startidle" : "idle");
    refresh_phase_elements(store, l, phase_of(*self));
    // Closes the roads of the later phases; those of phase 1 are left as they are until the inner
    // wall's set-up.
    set_paths(store, paths_of(2), false);
    set_paths(store, paths_of(3), false);
    // The waits below ask every tick; the field is written once a phase.
    KeptField phase_field("current_phase");
    // Each wait below asks whether the phase is still a given one, not whether the next has come.
    // A phase that jumps from 1 to 3 therefore still runs the inner wall's set-up before the
    // city's.
    const auto waited_phase = [&] { return static_cast<int>(num(phase_field.of(*self))); };
    while (waited_phase() == 0) co_await next_tick();

    // Read after the wait, so a value set together with the phase still counts.
    const bool restarted = free_field(*self, "restarted").truthy();
    // A stage that begins at a later phase sets it up without the walls falling.
    const bool at_once = !restarted && phase_of(*self) >= 2;
    EntityPtr second_barrage;
    if (restarted) {
        refresh_phase_elements(store, l, phase_of(*self));
        if (l.wall_1) animation_start(l.wall_1, Name("idle"), std::nullopt, store.tick_ts, true);
    }
    if (!restarted && !at_once) {
        // The shakes come 8 and 24 frames after the barrage and the phase 1 layout 40 frames after
        // it, so masks and archers appear only once the second shake has begun.
        const EntityPtr first = barrage(store, *self, "barrage_1_t", "sound_barrage_1");
        if (l.wall_1) animation_start(l.wall_1, Name("start"), std::nullopt, store.tick_ts, false);
        Task<bool> w1 = y_wait(store, fts(8));
        co_await std::move(w1);
        s35_shake(store, 0.5, 1, 3);
        Task<bool> w2 = y_wait(store, fts(16));
        co_await std::move(w2);
        s35_shake(store, 0.5, 1, 3);
        Task<bool> w3 = y_wait(store, fts(16));
        co_await std::move(w3);
        refresh_phase_elements(store, l, phase_of(*self));
        if (l.wall_1) {
            // The idle animation may start only when the opening one has finished, and the barrage
            // effect stays until then too.
            Task<> opened = y_animation_wait(store, l.wall_1);
            co_await std::move(opened);
            animation_start(l.wall_1, Name("idle"), std::nullopt, store.tick_ts, true);
        }
        if (first) queue_remove(store, first);
    }
    while (waited_phase() == 1) co_await next_tick();
    if (!at_once) {
        // Enemies are moved before the first wait, so they change roads at once, while the paths
        // themselves switch only after 1.2 seconds and 40 more frames.
        send_to_inner_roads(store);
        Task<bool> w1 = y_wait(store, 1.2);
        co_await std::move(w1);
        second_barrage = barrage(store, *self, "barrage_2_t", "sound_barrage_2");
        Task<bool> w2 = y_wait(store, fts(10));
        co_await std::move(w2);
        s35_shake(store, 1, 2, 3);
        Task<bool> w3 = y_wait(store, fts(30));
        co_await std::move(w3);
    }
    // The inner wall: one set-up whether the stage came here by the phases or at once.
    refresh_phase_elements(store, l, std::min(phase_of(*self), 2));
    patch_nav_mesh(store, *self, 2);
    set_paths(store, paths_of(1), false);
    set_paths(store, paths_of(2), true);
    remove_all(store, l.archers_1);
    if (second_barrage) {
        // The layout has already changed here; only the effect plays on. The check for phase 3
        // comes after its end.
        Task<> fell = y_animation_wait(store, second_barrage);
        co_await std::move(fell);
        queue_remove(store, second_barrage);
    }
    while (waited_phase() == 2) co_await next_tick();

    // The city.
    const std::vector<EntityPtr> enemies = walking_enemies(store, false);
    set_paths(store, paths_of(2), false);
    set_paths(store, paths_of(3), true);
    const std::vector<std::pair<int, int>> map = change_map(free_field(*self, "path_change_map"));
    for (const EntityPtr& e : enemies) {
        const std::optional<int> left = nodes_left(store, *e);
        // With 40 nodes left the enemy dies, with 52 it is moved. If the number is unknown it is
        // not killed here, and only the map decides.
        if (left && *left < k_nodes_to_spare) {
            kill(store, *self, *e);
        } else if (const std::optional<int> to = mapped(map, static_cast<int>(e->nav_path->pi))) {
            stage_08_change_enemy_path(store, self, e, *to);
        }
    }
    if (EntityPtr fixer = s35_spawn(store, free_field(*self, "path_fixer_t").string_or(""), where(*self))) {
        // The fixer reads the map in its first step and the controller is about to go, so it needs
        // its own entry right after the spawn.
        fixer->extra.set("path_change_map", free_field(*self, "path_change_map"));
    }
    refresh_phase_elements(store, l, 3);
    patch_nav_mesh(store, *self, 3);
    if (l.catapult) queue_remove(store, l.catapult);
    remove_all(store, l.archers_2);
    // Comes last, since every step above still reads from the controller.
    queue_remove(store, self);
}

Task<> controller_path_fixer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Read once, so a change to the field after the first step has no effect.
    const std::vector<std::pair<int, int>> map = change_map(free_field(*self, "path_change_map"));
    co_await next_tick();
    while (true) {
        // The boss is included here, and an enemy whose path is not a key of the map is left
        // alone.
        for (const EntityPtr& e : walking_enemies(store, true))
            if (const std::optional<int> to = mapped(map, static_cast<int>(e->nav_path->pi)))
                stage_08_change_enemy_path(store, self, e, *to);
        Task<bool> rest = y_wait(store, k_fixer_every + store.tick_length / 2);
        co_await std::move(rest);
    }
}

}  // namespace

int stage_08_phase_of_x(double x, double first, double second) {
    // A position right on a limit belongs to the later phase in both directions. With two equal
    // limits phase 2 is empty: everything from the limit on is 3.
    if (first <= second) return x < first ? 1 : x < second ? 2 : 3;
    return x > first ? 1 : x > second ? 2 : 3;
}

void stage_08_change_enemy_path(Store& store, const EntityPtr& caller, const EntityPtr& enemy, int pi) {
    const PathDb* paths = store.services.path_db;
    // Without path data or a path of its own the enemy is neither moved nor killed.
    if (!paths || !enemy->nav_path) return;
    const Vec2 at = where(*enemy);
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    q.lanes = {static_cast<int>(enemy->nav_path->spi)};
    // Any node of the path: an enemy still entering the stage stands on nodes
    // outside the visible stretch, and must be moved, not killed.
    const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
    // The limit is the whole width of the path, not half of it as for defend points. At a width of
    // 80 an enemy 80 away is moved and one 81 away dies.
    if (near.empty() || near.front().dist > paths->path_width(pi).value_or(PathDb::default_path_width)) {
        kill(store, caller ? *caller : *enemy, *enemy);
        return;
    }
    // Node numbers belong to a path, so path, lane and node are replaced together before the next
    // aim is worked out.
    enemy->nav_path->pi = pi;
    enemy->nav_path->spi = near.front().spi;
    enemy->nav_path->ni = near.front().ni;
    move_to_next(store, *enemy);
}

void register_stage_08_phase_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_08_phases"].update = &controller_phases_update;
    s["controller_stage_08_path_fixer"].update = &controller_path_fixer_update;
}

}  // namespace zq::game
