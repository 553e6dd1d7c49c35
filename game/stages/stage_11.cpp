// Stage 11: the script that raises the camp at two waves and brings the
// giant spider down after the last; the camp with its barracks, archers,
// nests and the fire arrow's fire; the hits the camp takes at the goal line
// and the two endings of a defeat.

#include "framework/script/vis_flags.hpp"
#include "game/stages/stage_11.hpp"
#include "game/stages/stage_rappel.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/sound_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/entity_presence.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/game_enemies.hpp"
#include "framework/templates/template_files.hpp"
#include "game/towers/tower_templates.hpp"
#include "framework/script/ranges.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {

// A missing key, or a value that is not a number, gives the fallback, so callers need no check of
// their own before doing arithmetic with the result.
double s11_num(const Entity& e, std::string_view key, double fallback) {
    return e.extra.get(key).number_or(fallback);
}

std::string s11_text(const Entity& e, std::string_view key) {
    return std::string(e.extra.get(key).string_or(""));
}

bool s11_flag(const Entity& e, std::string_view key) {
    return e.extra.get(key).truthy();
}

void s11_set(Entity& e, std::string_view key, bool on) {
    e.extra.set(key, on);
}

// The index goes in as the table key unshifted, so lists count from 1: a camp of level 2 reads
// entry 2. A missing list and a missing entry both give the fallback.
double s11_nth(const Entity& e, std::string_view key, int i, double fallback) {
    const Table* list = e.extra.get(key).if_table();
    if (!list) return fallback;
    return list->get(Key(static_cast<double>(i))).number_or(fallback);
}

// Searches by prefix because the template's name changes with the camp's level. While one camp
// replaces another, two can match, and the one not marked for removal wins. A camp on its way out
// is still returned when there is nothing better, so the result is null only when no camp matches
// at all.
EntityPtr s11_camp(Store& store) {
    const std::vector<EntityPtr> camps = find_all_t(&store, k_s11_camp_prefix, true);
    for (const EntityPtr& c : camps)
        if (!c->pending_removal) return c;
    return camps.empty() ? EntityPtr() : camps.front();
}

// The key is given without its prefix: "level_up" reads the entity's field "sound_level_up".
void s11_sound(Store& store, const Entity& e, std::string_view key) {
    queue_sounds(store, e.extra.get(std::string("sound_") + std::string(key)));
}

// The hold is an outcome table with nothing in it. s11_is_hold recognises it by the absent
// "victory" entry, so whoever writes a real outcome table must fill in "victory" or it will be
// taken for a hold.
void s11_hold_outcome(Store& store) {
    store.game_outcome = Value(Table::make());
}

bool s11_is_hold(const Store& store) {
    const Table* t = store.game_outcome.if_table();
    return t && t->get("victory").is_nil();
}

namespace {

constexpr int k_stage = 11;
constexpr int k_boss_path = 1;
constexpr int k_boss_node = 30;

// Tests before the first wait, so a condition that already holds costs no tick. The predicate is
// kept by reference across suspensions: pass the lambda inside the co_await expression itself, as
// the callers here do, so that the temporary lives as long as the wait.
Task<> y_until(const std::function<bool()>& done) {
    while (!done()) co_await next_tick();
}

// ---- the level script ----

bool lit_mode(double mode) {
    return mode == GAME_MODE_EXTRA_HEROES || mode == GAME_MODE_BLITZ || mode == GAME_MODE_NO_HEROES;
}

// Without a level every torch is lit; with one, just the torches whose camp_level equals it. Iron
// mode passes 2, so torches marked for another level are left as they were.
void light_torches(Store& store, std::optional<double> level) {
    for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch")) {
        if (level && s11_num(*t, "camp_level") != *level) continue;
        s11_set(*t, "skip_to_loop", true);
        if (t->render && !t->render->sprites.empty()) t->render->sprites.front()->hidden = false;
    }
}

void show_overlay(Store& store, std::string_view name, bool shown) {
    for (const EntityPtr& o : find_all_t(&store, name))
        if (o->render)
            for (const auto& s : o->render->sprites) s->hidden = !shown;
}

// Three courses by mode. The lit modes and iron set the scene once and then wait for the win; the
// remaining modes run the whole story in order: two camp raises, the last wave cleared, the boss's
// descent, the fight. A missing controller, path node or template on that way throws rather than
// leaving the stage waiting for ever.
Task<> level11_update(std::shared_ptr<StageScript>, Store& store) {
    const double mode = store.level_mode;
    if (lit_mode(mode)) {
        light_torches(store, std::nullopt);
        show_overlay(store, "decal_stage_11_shadows_lvl1", false);
        show_overlay(store, "decal_stage_11_shadows_lvl2", false);
        for (const EntityPtr& e : find_all_t(&store, "controller_stage_11_spider_eyes_decos")) queue_remove(store, e);
        co_await y_s912_until_won(store, k_stage);
        co_return;
    }
    if (mode == GAME_MODE_IRON) {
        light_torches(store, 2.0);
        show_overlay(store, "decal_stage_11_shadows_lvl1", false);
        show_overlay(store, "decal_stage_11_shadows_lvl2", true);
        co_await y_s912_until_won(store, k_stage);
        co_return;
    }
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("level11");
    const std::optional<Value> levels = balance_lookup(*balance->root)("specials.towers.stage_11_tower_camp.wave_level_up");
    const Table* w = levels ? levels->if_table() : nullptr;
    // When the balance sheet has no list, or lacks an entry, the raises come at waves 5 and 10.
    const double w1 = w ? w->get(Key(1.0)).number_or(5) : 5;
    const double w2 = w ? w->get(Key(2.0)).number_or(10) : 10;
    // The pairs are worked through in order, so the second raise is not considered before the
    // first has been asked for. The comparison is "at least", so a wave counter that jumps past
    // the number still triggers it.
    for (const auto& [wave, from, to] : {std::tuple{w1, "tower_stage_11_camp_lvl1", "tower_stage_11_camp_lvl2"},
                                         std::tuple{w2, "tower_stage_11_camp_lvl2", "tower_stage_11_camp_lvl3"}}) {
        // A sheet with fewer waves (heroic) raises the camp when its waves end,
        // so the boss fight still comes.
        co_await y_until([&] { return store.wave_group_number >= wave || store.waves_finished; });
        // This only marks the wish on the tower. The lookup is by exact template, so a camp that
        // is not at the expected level is left alone.
        if (const EntityPtr camp = s35_find(store, from); camp && camp->tower) camp->tower->upgrade_to = Name(to);
    }
    // Both halves are needed: the last wave may be out while its enemies still walk, and the field
    // may be empty between two waves.
    co_await y_until([&] { return store.waves_finished && !enemies_remain(store); });
    const EntityPtr spiders = s35_find(store, k_s11_spiders);
    if (!spiders) throw std::runtime_error("stage 11 lacks its spider controller");
    // The controller's switches are changed after in_use has dropped, so a run already under way
    // is not altered halfway. From then on it is told to block no towers and lay no eggs, and what
    // was queued is thrown away before the boss comes.
    co_await y_until([&] { return !s11_flag(*spiders, "in_use"); });
    s11_set(*spiders, "_tower_block", false);
    s11_set(*spiders, "_spawn_eggs", false);
    spiders->extra.set("eggs_queue", Value(Table::make()));
    co_await y_wait(store, 2);

    const PathDb* paths = store.services.path_db;
    // The landing point is node 30 on subpath 1 of path 1. The same three numbers go into the
    // boss's nav_path below, so the place where the descent ends and the place where she starts
    // walking agree.
    const std::optional<Vec2> land = paths ? paths->node_pos({k_boss_path, 1, k_boss_node}) : std::nullopt;
    if (!land) throw std::runtime_error("stage 11 lacks node 30 of path 1");
    EntityPtr descent = store.services.db->create_entity("decal_stage_11_zedivodi_descent");
    if (!descent || !descent->pos) throw std::runtime_error("stage 11 cannot make the boss's descent");
    descent->pos->x = land->x;
    descent->extra.set("target_pos", Value(Table::make_record({{"x", land->x}, {"y", land->y}})));
    queue_insert(store, descent);
    // The second test covers a descent that is removed before it reports being finished; without
    // it the script would wait for a flag that can no longer be set.
    co_await y_until([&] { return s11_flag(*descent, "finished") || !present(store, descent); });

    EntityPtr boss = make_at(store, k_s11_boss, *land);
    if (!boss || !boss->nav_path) throw std::runtime_error("stage 11 cannot make its boss");
    // The path position is written before the insert, so her first update already finds her at
    // node 30 instead of wherever the template starts.
    boss->nav_path->pi = k_boss_path;
    boss->nav_path->spi = 1;
    boss->nav_path->ni = k_boss_node;
    boss->extra.set("lower_path_id", static_cast<double>(k_boss_path));
    boss->extra.set("lower_node_id", static_cast<double>(k_boss_node));
    queue_insert(store, boss);
    // One tick lets the queued insert take effect before the signal announces her id and before
    // her presence is tested below; an early presence test could end the fight at once.
    co_await next_tick();
    emit_signal(store, "boss_fight_start", Value(static_cast<double>(boss->id)));
    if (WaveDb* waves = wave_db_of(store)) waves->start_manual_wave("BOSS1");
    // She may also leave the world without dying: the fight is over then too.
    co_await y_until([&] { return (boss->health && boss->health->dead) || !present(store, boss); });
    emit_signal(store, "boss_fight_end");
    co_await y_wait(store, 3);
    // Only the campaign goes on to "level_11_end" after the victory screen; in heroic and the
    // other story mode the custom outcome is left untouched.
    if (mode == GAME_MODE_CAMPAIGN) {
        store.custom_game_outcome = Value(Table::make_record(
            {{"after_victory_screen", true}, {"next_item_name", "level_11_end"}, {"postpone_unload", true}}));
    }
    s912_log(store, k_stage, LogLevel::debug, "-- WON");
}

// ---- the camp ----

EntityPtr first_of(Store& store, const Entity& self, std::string_view key) {
    const std::string name = s11_text(self, key);
    return name.empty() ? EntityPtr() : s35_find(store, name);
}

// A camp without a tower part or without a level counts as level 1, which is also the first entry
// of the per-level lists.
int level_of(const Entity& camp) {
    return camp.tower && camp.tower->level ? static_cast<int>(*camp.tower->level) : 1;
}

// Sprites are counted from 1, as in the animation calls: 1 is the camp itself, 2 and 3 are the
// archers. The entity must have a render part, and a number beyond its sprites throws.
Sprite& sprite(const EntityPtr& e, std::size_t i) {
    return *e->render->sprites.at(i - 1);
}

// Fits the barracks to this camp's level, ties the camp to its lighting controller and shadow
// aura, and resets the fields through which nests, hits and archers talk to it. Controller and
// aura are looked for first and spawned only when lacking, so a camp inserted while they exist
// takes them over instead of doubling them.
bool camp_insert(const EntityPtr& self, Store& store, MainScript&) {
    const int level = level_of(*self);
    for (const EntityPtr& b : find_all_t(&store, s11_text(*self, "barracks_t"))) {
        if (!b->barrack) continue;
        // barrack_update reads max_soldiers on each tick, so a raised number is filled with new
        // soldiers without further notice.
        b->barrack->max_soldiers = s11_nth(*self, "barracks_soldiers", level, 1);
        const double lifetime = s11_nth(*self, "soldiers_dead_lifetime", level, 10);
        // The lifetime is written into the soldier template, for those made later, and then into
        // the soldiers already standing, which have their own health parts. It matters for more
        // than looks: a dead soldier's slot stays taken until the store lets go of him.
        if (const EntityPtr t = store.services.db->find_template(b->barrack->soldier_type.view()); t && t->health)
            t->health->dead_lifetime = lifetime;
        for (EntityId id : b->barrack->soldiers)
            if (const EntityPtr s = find_entity(store, id); s && s->health) s->health->dead_lifetime = lifetime;
    }
    EntityPtr lights = first_of(store, *self, "shadows_controller");
    if (!lights) lights = s35_spawn(store, s11_text(*self, "shadows_controller"), where(*self));
    // The link runs both ways: the controller gets the camp's id here, and the camp gets the
    // controller's id further down. A camp that replaces another therefore redirects the
    // controller to itself.
    if (lights) lights->extra.set("_camp", static_cast<double>(self->id));
    EntityPtr aura = first_of(store, *self, "shadows_aura");
    if (!aura) aura = s35_spawn(store, s11_text(*self, "shadows_aura"), where(*self));
    if (aura && aura->pos) {
        const Vec2 at = where(*self) + point_of(self->extra.get("shadows_offset")).value_or(Vec2{});
        aura->pos->x = at.x;
        aura->pos->y = at.y;
    }
    if (lights) self->extra.set("_shadows_controller", static_cast<double>(lights->id));
    if (aura) self->extra.set("_shadows_aura", static_cast<double>(aura->id));
    // A newly inserted camp starts undamaged, in state 1 of 3, even if the one before it had been
    // hit.
    self->extra.set("damage_state", 1.0);
    self->extra.set("tent_hit_ts", store.tick_ts);
    // In these three fields -1 means none: no nest ordered and no archer busy. Nests, the shooting
    // routines and the hit effects all test for it, so 0 or an absent field is not a substitute.
    self->extra.set("_target_nest_id", -1.0);
    self->extra.set("fire_arrow_shooter", -1.0);
    self->extra.set("arrow_shooter", -1.0);
    return true;
}

EntityPtr by_id_field(const Store& store, const Entity& e, std::string_view key) {
    const double* id = e.extra.get(key).if_number();
    return id ? find_entity(store, static_cast<EntityId>(*id)) : EntityPtr();
}

// The camp's lighting controller or shadow aura: the one it keeps the id
// of, else the stage's first of its template (one the camp made itself has
// no id yet when the camp is inserted).
EntityPtr camp_light(Store& store, const Entity& camp, std::string_view id_key, std::string_view template_key) {
    // An id whose entity can no longer be found falls through to the search as well.
    if (EntityPtr e = by_id_field(store, camp, id_key)) return e;
    return first_of(store, camp, template_key);
}

// Puts a revealed holder where each dark one stands. Terrain style, rally point and holder id are
// carried over, so that the place keeps its identity for whatever refers to it. Old holders
// already marked for removal are passed over, which keeps a second call from doubling the new
// ones.
void replace_dark_holders(Store& store, const Entity& camp, bool instant) {
    const std::string with = s11_text(camp, instant ? "holder_on_fow_instant" : "holder_on_fow_reveal");
    for (const EntityPtr& old : find_all_t(&store, s11_text(camp, "fow_holders_t"))) {
        // Skipped holders stay as they are, and so does one whose replacement cannot be made: the
        // old holder is removed only after the new one has been queued.
        if (old->pending_removal || !old->tower) continue;
        EntityPtr h = make_at(store, with, where(*old));
        if (!h || !h->tower) continue;
        h->tower->terrain_style = old->tower->terrain_style;
        h->tower->default_rally_pos = old->tower->default_rally_pos;
        h->tower->holder_id = std::string(old->extra.get("holder_id").string_or(""));
        h->tower->level = 1;
        h->tower->can_be_mod = false;
        // The two tweens are timed from now; with an older start time they would count as partly
        // or wholly run and the reveal would jump.
        if (h->tween && h->tween->props.size() >= 2) {
            for (std::size_t i = 0; i < 2; ++i) h->tween->props[i]->ts = store.tick_ts;
        }
        queue_insert(store, h);
        queue_remove(store, old);
    }
    // New building places have just appeared, so the check of what can be bought is forced instead
    // of waiting for its next occasion.
    if (const EntityPtr buy = s35_find(store, "controller_show_buy_available")) s11_set(*buy, "force_check", true);
}

// Hands the lighting controller a change of radius, for level 3 from entry 2 to entry 3 of
// target_radius. A request still marked in _ease is waited out first, since its from and to would
// be overwritten. Nothing suspends after the flag is set, so the controller sees all the fields
// together. Needs level 2 or more, as entry level - 1 is read.
Task<> y_ease_request(Store& store, EntityPtr self, int level) {
    const EntityPtr lights = camp_light(store, *self, "_shadows_controller", "shadows_controller");
    if (!lights) co_return;
    co_await y_until([&] { return !s11_flag(*lights, "_ease"); });
    s11_set(*lights, "_ease", true);
    lights->extra.set("_ease_from", s11_nth(*self, "target_radius", level - 1));
    lights->extra.set("_ease_to", s11_nth(*self, "target_radius", level));
    lights->extra.set("_camp_level", static_cast<double>(level));
}

// Time a shot stays in the air. For a fixed height h it is the fall time sqrt(2h / |g|) taken
// twice, up and down: h 100 and g -800 give 2 * 0.5 = 1. The test for g avoids a division by zero.
// Otherwise the template's own flight time counts, and 1 when there is none or the template is
// unknown.
double flight_time(Store& store, std::string_view bullet) {
    const EntityPtr t = store.services.db->find_template(bullet);
    if (!t || !t->bullet) return 1;
    const double h = t->extra.get("fixed_height").number_or(t->bullet->extra.get("fixed_height").number_or(0));
    if (h > 0 && t->bullet->g != 0) return 2 * std::sqrt(2 * h / std::abs(t->bullet->g));
    return t->bullet->flight_time.value_or(1);
}

// Brings the surroundings up to the camp's level, then leaves the camp in its idle animation.
// Level 1 sets just the aura's radius and returns. The animated way waits for the walls, the light
// and the camp's own animation; the other puts the end state there at once. camp_update awaits
// this before its loop, so no arrow flies until it is done.
Task<> y_level_up(Store& store, EntityPtr self, int level, bool ignore_animation) {
    const bool hand = s11_flag(*self, "hand_insert");
    const EntityPtr aura = camp_light(store, *self, "_shadows_aura", "shadows_aura");
    if (aura && aura->aura) aura->aura->radius = s11_nth(*aura, "radius_levels", level, aura->aura->radius);
    if (level <= 1) co_return;
    // A camp marked hand_insert leaves the terrain grid as it is; otherwise the aura names the
    // grid for the level, and a level without an entry changes nothing.
    if (!hand && aura && store.services.grid) {
        const Table* grids = aura->extra.get("grid_levels").if_table();
        const std::string* key = grids ? grids->get(Key(static_cast<double>(level))).if_string() : nullptr;
        if (key) store.services.grid->set_grid(*key);
    }
    replace_dark_holders(store, *self, hand);
    const char* walls = level == 2 ? "levelup" : "levelup2";
    if (level == 3 && !ignore_animation)
        animation_start(self, Name(s11_text(*self, "anim_level_up")), std::nullopt, store.tick_ts, false, 1);
    if (!ignore_animation) {
        s11_sound(store, *self, "level_up");
        s11_sound(store, *self, "level_up_taunt");
    }
    for (const EntityPtr& wall : find_all_t(&store, s11_text(*self, "walls_t_prefix"), true)) {
        if (ignore_animation) {
            // With the animation skipped the walls go straight to the looped idle of their level,
            // "idle2" or "idle3", which the one-shot rise would have led to.
            animation_start(wall, Name("idle" + std::to_string(level)), std::nullopt, store.tick_ts, true, 1);
        } else {
            animation_start(wall, Name(walls), std::nullopt, store.tick_ts, false, 1);
        }
    }
    if (!ignore_animation) {
        co_await y_wait(store, 0.5);
        co_await y_ease_request(store, self, level);
        co_await y_animation_wait(store, self);
    }
    // The archers' sprites appear only now, after the rise has played, so they do not stand in
    // mid-air while the camp is still growing.
    if (level == 3) {
        sprite(self, 2).hidden = false;
        sprite(self, 3).hidden = false;
        if (self->attacks && self->attacks->list.size() >= 2 && self->attacks->list[1]->bullet)
            self->attacks->list[1]->extra.set("pred_time", flight_time(store, self->attacks->list[1]->bullet->view()));
    }
    // The camp's own idle names run one behind its level: level 2 plays "idle1" and level 3
    // "idle2".
    animation_start(self, Name("idle" + std::to_string(level - 1)), std::nullopt, store.tick_ts, true, 1);
}

// Archers take turns for every shot of either kind.
struct Archers {
    // The value is a sprite number, 2 or 3, so it can be handed to sprite() and animation_start
    // directly. Successive calls give 2, 3, 2 and so on, and both kinds of shot draw from the one
    // counter.
    int next = 2;
    int take() {
        const int s = next;
        next = next == 2 ? 3 : 2;
        return s;
    }
};

// Picks by place in the sorted list, counting from 1, while the number passed in is a nest_id. The
// two match as long as the nests' ids run 1, 2, 3 without gaps. The "none" value -1 gives null.
EntityPtr nth_nest(const std::vector<EntityPtr>& nests, int i) {
    if (i < 1 || static_cast<std::size_t>(i) > nests.size()) return {};
    return nests[static_cast<std::size_t>(i - 1)];
}

std::vector<EntityPtr> sorted_nests(Store& store, const Entity& self) {
    std::vector<EntityPtr> nests = find_all_t(&store, s11_text(self, "nest_t"));
    std::stable_sort(nests.begin(), nests.end(),
                     [](const EntityPtr& a, const EntityPtr& b) { return s11_num(*a, "nest_id") < s11_num(*b, "nest_id"); });
    return nests;
}

// Makes one projectile of the given attack and queues it. The start offset is read from the second
// attack for the fire arrow too, as both leave the same bow, so the list must hold at least two
// attacks. The target may be null: the shot then flies to the bare aim point and carries no target
// id.
void shoot(Store& store, const EntityPtr& self, const Attack& attack, int archer, bool left, Vec2 aim,
           const EntityPtr& target, bool egg) {
    const Attack& arrow = *self->attacks->list.at(1);
    Vec2 off = sprite(self, static_cast<std::size_t>(archer)).offset;
    if (!arrow.bullet_start_offset.empty()) off = off + arrow.bullet_start_offset.front();
    if (left) off.x = -off.x;
    EntityPtr b = store.services.db->create_entity(attack.bullet ? attack.bullet->view() : "");
    if (!b || !b->bullet) return;
    const Vec2 from = where(*self) + off;
    if (!b->pos) b->pos = Ref<Pos>::make();
    b->pos->x = from.x;
    b->pos->y = from.y;
    b->bullet->from = from;
    // An enemy is aimed at by its hit offset, since its position lies elsewhere than the spot to
    // be struck; an egg is shot at the nest's position as given.
    b->bullet->to = aim + (target && !egg && target->unit ? target->unit->hit_offset : Vec2{});
    b->bullet->source_id = self->id;
    if (target) b->bullet->target_id = target->id;
    // The tower's damage factor goes to arrows at enemies; the fire arrow is left at its
    // template's factor.
    if (target && !egg && self->tower) b->bullet->damage_factor = self->tower->damage_factor;
    // With a fixed height the flight time follows from the height and gravity, by the same sum as
    // in flight_time, so the foreseen and the real flight agree.
    const double h = b->extra.get("fixed_height").number_or(0);
    if (h > 0 && b->bullet->g != 0) b->bullet->flight_time = 2 * std::sqrt(2 * h / std::abs(b->bullet->g));
    b->bullet->ts = store.tick_ts;
    queue_insert(store, b);
}

// Finds the foremost enemy in range. With predict on, the position is looked up ahead by the shoot
// time, and enemies that would reach the goal first are left out. With it off, as for a second
// choice once the bow is drawn, neither is done.
std::optional<ForemostEnemy> arrow_target(Store& store, const EntityPtr& self, const Attack& a, bool predict) {
    const double pred = a.extra.get("pred_time").number_or(1);
    const PathDb* paths = store.services.path_db;
    const TargetFilter arrives_late = [&](const EntityPtr& e, Vec2) {
        if (!predict || !paths || !e->motion || !e->nav_path) return true;
        double speed = e->motion->max_speed;
        if (e->motion->max_speed_clamp) speed = std::min(speed, *e->motion->max_speed_clamp);
        const std::optional<GoalDistance> left = paths->nodes_to_goal(
            {static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->spi), static_cast<int>(e->nav_path->ni)});
        // Speed / 5.5 * pred is the number of nodes walked during the flight. At speed 55 and a
        // flight of 1 that is 10: an enemy with 10 nodes left is passed over, one with 11 is
        // taken. When the distance to the goal is unknown, the enemy stays eligible.
        return !left || speed / 5.5 * pred < left->nodes;
    };
    const std::optional<double> ahead = predict ? a.shoot_time : std::nullopt;
    return find_foremost_enemy(store, store.entities, tpos(self), 0, self->attacks->range, ahead, a.vis_flags, a.vis_bans,
                               arrives_late);
}

// Carries out the order a nest has written into _target_nest_id. Since camp_update awaits it, no
// ordinary arrow can start in between and the two kinds of shot do not fight over an archer.
Task<> y_fire_arrow(Store& store, EntityPtr self, Archers& archers, const std::vector<EntityPtr>& nests) {
    const Attack& fire = *self->attacks->list.at(0);
    // Set before the first wait, so the nests refuse further orders from this moment on and not
    // just from the release. _fire_ts marks the same moment, and camp_update counts the cooldown
    // from it.
    s11_set(*self, "arrow_in_cooldown", true);
    self->extra.set("_fire_ts", store.tick_ts);
    const int archer = archers.take();
    self->extra.set("fire_arrow_shooter", static_cast<double>(archer));
    const EntityPtr nest = nth_nest(nests, static_cast<int>(s11_num(*self, "_target_nest_id", -1)));
    EntityPtr egg = nest ? by_id_field(store, *nest, "current_egg") : EntityPtr();
    // Compared with the archer's own x, not the camp's middle: a nest straight above or below him
    // counts as left.
    const bool left = nest && !(where(*nest).x > where(*self).x + sprite(self, static_cast<std::size_t>(archer)).offset.x);
    // The hatching time is pushed out of reach, so the egg cannot open while the arrow is being
    // drawn and is in the air.
    if (egg) egg->extra.set("time_to_spawn", 1e99);
    animation_start(self, Name("attack"), left, store.tick_ts, false, static_cast<std::size_t>(archer));
    co_await y_wait(store, fire.shoot_time.value_or(0));
    queue_sounds(store, fire.extra.get("sound_shoot"));
    queue_sound(store, fire.sound);
    // An order that matches no nest still plays the draw and uses up the cooldown, but nothing is
    // shot.
    if (nest) shoot(store, self, fire, archer, left, where(*nest), egg, true);
    self->extra.set("fire_arrow_shooter", -1.0);
    // Clearing the order ends it for the camp; without this the same nest would be shot at again
    // after the cooldown.
    self->extra.set("_target_nest_id", -1.0);
    emit_signal(store, "protein-rich");
}

// One arrow: false when no enemy was in reach.
Task<bool> y_arrow(Store& store, EntityPtr self, Archers& archers) {
    Attack& a = *self->attacks->list.at(1);
    const std::optional<ForemostEnemy> found = arrow_target(store, self, a, true);
    if (!found) {
        // The next search comes ten frames later, which spares a search through the enemies on
        // every tick while none is in reach.
        delay_attack(store, a, fts(10));
        co_return false;
    }
    EntityPtr enemy = found->enemy;
    Vec2 aim = found->pos;
    const int archer = archers.take();
    // The cooldown runs from the start of the draw, so the time spent on the animation is part of
    // it and not added to it.
    a.ts = store.tick_ts;
    self->extra.set("arrow_shooter", static_cast<double>(archer));
    const bool left = !(where(*enemy).x > where(*self).x + sprite(self, static_cast<std::size_t>(archer)).offset.x);
    animation_start(self, Name("attack"), left, store.tick_ts, false, static_cast<std::size_t>(archer));
    co_await y_wait(store, a.shoot_time.value_or(0));
    // The target may have died, left or become untouchable during the draw. A second search then
    // picks another. If it finds none, the arrow still flies to the old aim point without a
    // target. The archer keeps the side he turned to at first.
    if (is_dead(*enemy) || !present(store, enemy) || (enemy->vis && !flags_pass(*enemy->vis, a))) {
        const std::optional<ForemostEnemy> again = arrow_target(store, self, a, false);
        enemy = again ? again->enemy : EntityPtr();
        if (enemy) aim = where(*enemy);
    }
    shoot(store, self, a, archer, left, aim, enemy, false);
    co_await y_animation_wait(store, self, static_cast<std::size_t>(archer));
    self->extra.set("arrow_shooter", -1.0);
    co_return true;
}

// Level and nests are read once, before the loop: a raised camp is a new entity with its own run,
// and nests added later would not be noticed. The loop has work to do at level 3 only; lower camps
// merely tick. The cooldown is cleared inside the same branch, so it stands still once
// destruction_sequence is set.
Task<> camp_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::vector<EntityPtr> nests = sorted_nests(store, *self);
    self->extra.set("_target_nest_id", -1.0);
    const int level = level_of(*self);
    const bool hand = s11_flag(*self, "hand_insert");
    co_await y_level_up(store, self, level, hand);
    // The second archer's timer is set back by a random 1 to 9, so the two do not turn in step.
    double turn[2] = {store.tick_ts, store.tick_ts - stage_object_kit::irand(store, 1, 9)};
    self->extra.set("_fire_ts", store.tick_ts);
    Archers archers;
    const double flip_time = s11_num(*self, "flip_time", 4);
    while (true) {
        if (level == 3 && !s11_flag(*self, "destruction_sequence") && self->attacks && self->attacks->list.size() >= 2) {
            bool idle_turns = true;
            // The fire arrow is looked at first, so a paid order does not wait behind ordinary
            // arrows for longer than the one already being shot.
            if (s11_num(*self, "_target_nest_id", -1) != -1 && !s11_flag(*self, "arrow_in_cooldown"))
                co_await y_fire_arrow(store, self, archers, nests);
            const Attack& a = *self->attacks->list[1];
            if (time_passed(store.tick_ts - a.ts, a.cooldown.value_or(1))) idle_turns = co_await y_arrow(store, self, archers);
            if (idle_turns) {
                for (int i = 0; i < 2; ++i) {
                    if (!time_passed(store.tick_ts - turn[i], flip_time)) continue;
                    Sprite& s = sprite(self, static_cast<std::size_t>(i + 2));
                    // Half of the expired timers turn the archer, but the timer restarts either
                    // way: with a flip time of 4 he turns about once in 8. Index i 0 and 1 stand
                    // for sprites 2 and 3.
                    if (frandom(store, 0, 1) > 0.5 && s11_num(*self, "arrow_shooter", -1) != i + 2) s.flip_x = !s.flip_x;
                    turn[i] = store.tick_ts;
                }
            }
            if (time_passed(store.tick_ts - s11_num(*self, "_fire_ts"), self->attacks->list[0]->cooldown.value_or(20)))
                s11_set(*self, "arrow_in_cooldown", false);
        }
        co_await next_tick();
    }
}

// ---- hits at the goal line ----

void hit_effects(Store& store, const EntityPtr& camp, const EntityPtr& loss) {
    s11_sound(store, *camp, "hit_camp");
    camp->extra.set("tent_hit_ts", store.tick_ts);
    const int state = static_cast<int>(s11_num(*camp, "damage_state", 1));
    if (!loss || !s11_flag(*loss, "defeat_cinematic")) {
        const int level = level_of(*camp);
        if (level == 3) {
            for (int i = 2; i <= 3; ++i) {
                // An archer in the middle of a shot keeps his animation, because the shooting
                // routine is waiting for it to finish.
                if (s11_num(*camp, "fire_arrow_shooter", -1) == i || s11_num(*camp, "arrow_shooter", -1) == i) continue;
                // Starting a few frames in the past puts each archer at a different point of the
                // animation, so they do not flinch in unison.
                const double back = fts(stage_object_kit::irand(store, 1, 4));
                animation_start(camp, Name("hit"), std::nullopt, store.tick_ts - back, false, static_cast<std::size_t>(i));
            }
        }
        animation_start(camp, Name(level == 3 ? "hit2" : "hit"), std::nullopt, store.tick_ts, false, 1);
    }
    if (const EntityPtr front = first_of(store, *camp, "camp_front"))
        animation_start(front, Name("hit" + std::to_string(state)), std::nullopt, store.tick_ts, false, 1);
    // The names differ for the first state: the front plays "hit1" where the back plays plain
    // "hit". From state 2 on both use the number.
    if (const EntityPtr back = first_of(store, *camp, "camp_back"))
        animation_start(back, Name(state == 1 ? std::string("hit") : "hit" + std::to_string(state)), std::nullopt,
                        store.tick_ts, false, 1);
}

// Event hook with the enemy's id as its first argument. It shows the hit, moves the tents through
// their damage states and, when this enemy uses up the last lives, starts the ordinary ending by
// flagging the loss controller. Without an enemy nothing happens; without the controller just the
// effect at the enemy's feet is spawned.
void camp_enemy_reached_goal(const EntityPtr& camp, Store& store, std::string_view, std::span<const Value> args) {
    const EntityPtr enemy = args.empty() ? EntityPtr() : find_entity(store, static_cast<EntityId>(args[0].number_or(0)));
    if (!enemy) return;
    const double size = enemy->unit ? enemy->unit->size : UNIT_SIZE_SMALL;
    // The size chooses the ending of the effect's name. A size that is neither large nor medium,
    // or an enemy without a unit part, uses "_small".
    const char* kind = size == UNIT_SIZE_LARGE ? "_big" : size == UNIT_SIZE_MEDIUM ? "_medium" : "_small";
    if (const EntityPtr fx = s35_spawn(store, s11_text(*camp, "camp_damage_fx") + kind, where(*enemy));
        fx && fx->render && !fx->render->sprites.empty())
        fx->render->sprites.front()->ts = store.tick_ts;
    const EntityPtr loss = s35_find(store, k_s11_loss);
    if (!loss || loss->pending_removal) {
        s912_log(store, k_stage, LogLevel::debug,
                 "tower_stage_11_camp.enemy_reached_goal_fn - defeat_controller removed. skipping...");
        return;
    }
    const bool ending = s11_flag(*loss, "defeat_cinematic");
    if (!ending) {
        // The second test overrides the first. With thresholds 10 and 5, 7 lives leave the camp in
        // state 2, and 4 lives pass through 2 and end in 3.
        if (store.lives <= s11_nth(*camp, "lives_thresholds", 1)) {
            camp->extra.set("damage_state", 2.0);
            hit_effects(store, camp, loss);
        }
        if (store.lives <= s11_nth(*camp, "lives_thresholds", 2)) {
            camp->extra.set("damage_state", 3.0);
            hit_effects(store, camp, loss);
        }
    }
    hit_effects(store, camp, loss);
    // Lives are measured against what this enemy costs: with a cost of 3, 3 lives left start the
    // ending and 4 do not. The ending test made above keeps a later enemy from starting it anew.
    if (!ending && enemy->enemy && store.lives <= enemy->enemy->lives_cost) {
        // The hold is placed in the same call that wakes the controller, so the level's outcome
        // checks cannot end the stage before the scene has played. ReleaseHold or the end of
        // loss_update takes it off again.
        s11_hold_outcome(store);
        store.ephemeral->set("defeat_cinematic", true);
        s11_set(*loss, "defeat_cinematic", true);
        s11_set(*loss, "normal_defeat", true);
    }
}

// ---- the nests and the fire ----

Task<> nest_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr camp;
    const std::string camp_t = s11_text(*self, "camp_t");
    while (true) {
        // A raised camp is a different entity, so the one held is checked on each tick and looked
        // up again when it is gone.
        if (!present(store, camp)) camp = s35_find(store, camp_t);
        const bool found = present(store, camp);
        const bool eggs = s11_flag(*self, "has_eggs");
        const bool can_shoot = found && !s11_flag(*camp, "arrow_in_cooldown") && s11_num(*camp, "_target_nest_id", -1) == -1;
        UserSelection& us = *self->user_selection;
        us.allowed = can_shoot && eggs;
        if (self->tower) {
            // Without a camp a nest is neither blocked nor open to the pointer; blocked means that
            // there is a camp but no eggs.
            self->tower->blocked = !eggs && found;
            self->tower->can_hover = eggs && found;
        }
        if (self->ui) {
            self->ui->can_click = eggs && found;
            self->ui->can_hover = eggs && found;
        }
        // A request can arrive as a chosen argument, a picked position or a selection in progress;
        // all three mean the same here.
        const bool asked = us.arg == Value(1.0) || us.new_pos.has_value() || us.in_progress;
        if (asked && us.allowed) {
            const double price = self->attacks && !self->attacks->list.empty()
                                     ? self->attacks->list[0]->extra.get("price").number_or(0)
                                     : 0;
            // A fire arrow the player cannot pay for is refused.
            if (store.player_gold >= price) {
                store.player_gold -= price;
                us.allowed = false;
                // The number doubles as a lock. A nest updated later in the same tick reads it and
                // finds can_shoot false, so two orders cannot both be charged.
                camp->extra.set("_target_nest_id", s11_num(*self, "nest_id"));
            }
        }
        // A request is wiped even when it was refused; left standing, it would go off by itself,
        // and take the gold, as soon as the cooldown ended.
        if (asked) {
            us.arg = Value();
            us.in_progress = false;
            us.new_pos.reset();
        }
        co_await next_tick();
    }
}

// The fire lights one egg at most. It searches on every tick until its duration is over, so an egg
// that comes into its reach late still catches. The egg is just marked with "burn"; what follows
// is up to the egg.
Task<> fire_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, Name("hit"), std::nullopt, store.tick_ts, false, 1);
    const std::string prefix = s11_text(*self, "eggs_prefix");
    const double start = store.tick_ts;
    const double radius = self->aura ? self->aura->radius : 0;
    const double duration = self->aura ? self->aura->duration : 0;
    bool burnt = false;
    while (!burnt && !time_reached(store.tick_ts - start, duration)) {
        for (const EntityPtr& egg : find_all_t(&store, prefix, true)) {
            if (egg->pending_removal || !egg->pos || !is_inside_ellipse(where(*egg), where(*self), radius, 0.7)) continue;
            s11_set(*egg, "burn", true);
            burnt = true;
            break;
        }
        co_await next_tick();
    }
    // The flame plays to its end whether or not it caught an egg, and is removed after that.
    co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

// ---- the camp's barracks ----

bool barrack_insert(const EntityPtr& self, Store&, MainScript&) {
    if (!self->barrack) return false;
    const Vec2 at = point_of(self->extra.get("default_rally_pos")).value_or(where(*self));
    self->barrack->rally_pos = Ref<Pos>::make();
    self->barrack->rally_pos->x = at.x;
    self->barrack->rally_pos->y = at.y;
    return true;
}

// The editor's marker of the soldiers' rally point; the barrack's rally is
// the marker's own position, so a moved marker moves it at once.
constexpr stage_object_kit::EditorPoint k_barrack_rally{"editor_rally_point", "rally_point_id", "default_rally_pos",
                                                        {50, 50}};

bool barrack_editor_insert(const EntityPtr& self, Store& store) {
    if (const EntityPtr marker = stage_object_kit::insert_editor_point(store, self, k_barrack_rally); marker && self->barrack)
        self->barrack->rally_pos = marker->pos;
    return true;
}

Task<> barrack_editor_update(EntityPtr self, Store& store) {
    co_await stage_object_kit::y_follow_editor_point(store, self, k_barrack_rally);
}

bool barrack_editor_remove(const EntityPtr& self, Store& store) {
    stage_object_kit::remove_editor_point(store, *self, k_barrack_rally);
    return true;
}

// Keeps max_soldiers slots filled and checks them on each tick. The list only grows: when the
// number falls, soldiers in the higher slots are neither sent away nor replaced.
Task<> barrack_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Barrack& b = *self->barrack;
    while (true) {
        const int n = static_cast<int>(b.max_soldiers);
        // New slots hold id 0, which stands for empty.
        if (static_cast<int>(b.soldiers.size()) < n) b.soldiers.resize(static_cast<std::size_t>(n), 0);
        for (int i = 1; i <= n; ++i) {
            EntityId& slot = b.soldiers[static_cast<std::size_t>(i - 1)];
            const EntityPtr s = slot ? find_entity(store, slot) : EntityPtr();
            // A slot is free when it is empty or when the store no longer holds its id. A dead
            // soldier therefore keeps his place until he is removed, and so his dead_lifetime sets
            // how long a replacement takes.
            if (s || (slot && store.entities.contains(slot))) continue;
            EntityPtr made = store.services.db->create_entity(b.soldier_type.view());
            // Without a usable soldier template the round is given up; the slots stay empty and
            // the next tick tries again.
            if (!made || !made->soldier || !made->nav_rally || !made->pos) break;
            const Vec2 at = where(*self) + point_of(b.extra.get("respawn_offset")).value_or(Vec2{});
            made->pos->x = at.x;
            made->pos->y = at.y;
            made->soldier->tower_id = self->id;
            made->extra.set("tower_soldier_idx", static_cast<double>(i));
            // The place depends on the slot number and on the full strength n, so a replacement
            // goes back to the spot of the one he replaces and the others need not move.
            const RallyPlace place = rally_formation_position(i, b, n, std::numbers::pi / 4);
            made->nav_rally->pos = Ref<Pos>::make();
            made->nav_rally->pos->x = place.pos.x;
            made->nav_rally->pos->y = place.pos.y;
            made->nav_rally->center = place.center;
            // He is put down at the respawn offset and the rally is marked as new, which sends him
            // walking to his place.
            made->nav_rally->new_ = true;
            queue_insert(store, made);
            slot = made->id;
        }
        co_await next_tick();
    }
}

// ---- the loss controller ----

// Whatever ends this routine (its last step, a fault that drops it, a
// removal), the level system's outcome checks are not held past it: the
// stage ends in a defeat.
struct ReleaseHold {
    Store& store;
    // After a normal run loss_update has already cleared the outcome, so s11_is_hold is false and
    // nothing is done twice. An outcome other than the hold is left as it is.
    ~ReleaseHold() {
        if (s11_is_hold(store)) {
            store.game_outcome = Value();
            store.lives = 0;
            if (store.ephemeral) store.ephemeral->set("defeat_cinematic", Value());
        }
    }
};

// Without a camp the view goes to the fixed point 512, 384, so the ending still plays.
void open_ending(Store& store, const EntityPtr& camp) {
    s35_open_cinematic(store);
    const BuildTarget target = store.services.db ? store.services.db->target : BuildTarget{};
    s35_pan(store, 1.5, camp ? where(*camp) + Vec2{0, 70} : Vec2{512, 384}, OVm<double>(target, 1.0, 1.5));
}

void tents(Store& store, const EntityPtr& self, const std::string& front_anim, const std::string& back_anim) {
    if (const EntityPtr f = s35_find(store, s11_text(*self, "camp_tents_f_t")))
        animation_start(f, Name(front_anim), std::nullopt, store.tick_ts, false, 1);
    if (const EntityPtr b = s35_find(store, s11_text(*self, "camp_tents_b_t")))
        animation_start(b, Name(back_anim), std::nullopt, store.tick_ts, false, 1);
}

void camp_falls(Store& store, const EntityPtr& camp) {
    if (camp) animation_start(camp, Name(level_of(*camp) == 3 ? "defeat2" : "defeat1"), std::nullopt, store.tick_ts, false, 1);
}

// The archers are sprites of their own and are not part of the falling camp's animation, so they
// must be taken away separately. The camp needs three sprites here whatever its level.
void hide_archers(const EntityPtr& camp) {
    if (!camp) return;
    sprite(camp, 2).hidden = true;
    sprite(camp, 3).hidden = true;
}

Task<> normal_defeat(Store& store, EntityPtr self) {
    const EntityPtr camp = s11_camp(store);
    // Comes first, so that camp_update starts no further shots. A shot already begun still runs
    // its course.
    if (camp) s11_set(*camp, "destruction_sequence", true);
    open_ending(store, camp);
    co_await y_wait(store, 1);
    s11_sound(store, *self, "destroyed_start");
    camp_falls(store, camp);
    co_await y_wait(store, fts(22));
    s11_sound(store, *self, "destroyed_end");
    // The archers vanish 22 frames into the fall; the remaining 58 let the animation run on to 80
    // frames before the stage is given up.
    hide_archers(camp);
    co_await y_wait(store, fts(58));
}

// The ending in which the boss breaks the camp: she is freed and protected, strikes the tents,
// more spiders come down on the ruins, and she leaves upwards. Camp and boss may each be missing;
// the steps that need them are then left out and the rest goes on.
Task<> boss_defeat(Store& store, EntityPtr self) {
    const EntityPtr camp = s11_camp(store);
    const EntityPtr boss = s35_find(store, s11_text(*self, "boss_t"));
    if (camp) s11_set(*camp, "destruction_sequence", true);
    emit_signal(store, "boss_fight_end");
    s35_open_cinematic(store);
    // The hold goes on before the lives drop to 0, so the outcome checks do not take the zero for
    // a finished defeat and cut the scene short.
    s11_hold_outcome(store);
    store.lives = 0;
    if (boss && camp) {
        const bool left = where(*camp).x < where(*boss).x;
        animation_start(boss, Name("idle"), left, store.tick_ts, true, 1);
        // Soldiers are released first and the bans set right after, so that nothing can engage or
        // target her again while she strikes.
        unblock_all(store, *boss);
        if (boss->vis) set_bans(*boss->vis, F_ALL);
        if (boss->ui) {
            boss->ui->can_click = false;
            boss->ui->can_hover = false;
        }
        if (boss->health_bar) boss->health_bar->hidden = true;
    }
    const BuildTarget target = store.services.db ? store.services.db->target : BuildTarget{};
    s35_pan(store, 1.5, camp ? where(*camp) + Vec2{0, 70} : Vec2{512, 384}, OVm<double>(target, 1.0, 1.5));
    co_await y_wait(store, 1);
    const int strikes = static_cast<int>(s11_num(*self, "boss_kill_tent_strikes", 3));
    for (int i = 1; i <= strikes; ++i) {
        const double hit = boss && boss->melee && !boss->melee->attacks.empty()
                               ? boss->melee->attacks.front()->hit_time.value_or(0.4)
                               : 0.4;
        if (boss) animation_start(boss, Name("attack"), std::nullopt, store.tick_ts, false, 1);
        co_await y_wait(store, hit);
        s11_sound(store, *self, "hit_camp");
        const int state = camp ? static_cast<int>(s11_num(*camp, "damage_state", 1)) : 1;
        // The last strike shows the third state whatever was reached before. From state 1 with
        // three strikes the front plays "hit1", "hit2", "hit3"; a camp already in state 3 repeats
        // "hit3".
        if (i == strikes) {
            tents(store, self, "hit3", "hit3");
        } else {
            tents(store, self, "hit" + std::to_string(state), state == 1 ? std::string("hit") : "hit" + std::to_string(state));
        }
        if (camp) camp->extra.set("damage_state", std::min(3.0, state + 1.0));
        co_await y_wait(store, 0.3);
    }
    // With fewer strikes the count may stop short, one strike from state 1 giving 2, so the final
    // state is set outright.
    if (camp) camp->extra.set("damage_state", 3.0);
    // Each entry holds a number for the request in place 1 and the position of the drop in place
    // 2.
    const Table* ending = self->extra.get("rappels_ending").if_table();
    const std::vector<Value> drops = ending ? ending->array() : std::vector<Value>{};
    const std::string spawner_t = s11_text(*self, "spawner_t");
    const EntityPtr model = s35_find(store, spawner_t);
    for (std::size_t i = 0; i < drops.size(); ++i) {
        const Table* d = drops[i].if_table();
        const std::optional<Vec2> at = d ? point_of(d->get(Key(2.0))) : std::nullopt;
        if (!at) continue;
        if (EntityPtr sp = make_at(store, spawner_t, *at)) {
            // Numbers go on from 5, because the stage requires four spawners of its own. The
            // requests below repeat the same sum, so both loops must keep the same order and
            // offset; an entry without a position still uses up its number.
            sp->extra.set("spawner_id", static_cast<double>(4 + i + 1));
            // The decal comes from a spawner that already stands in the stage, so the added ones
            // look like it.
            if (model) sp->extra.set("spawn_decal", model->extra.get("spawn_decal"));
            queue_insert(store, sp);
        }
    }
    const EntityPtr spawning = s35_find(store, "controller_stage_11_spider_rappel_spawning");
    // The order matters: one tick for the queued spawners to enter the world, then the controller
    // is told to drop its cache, then another tick to let it find them before the requests arrive.
    co_await next_tick();
    if (spawning) s11_set(*spawning, "cache_invalidated", true);
    co_await next_tick();
    s11_sound(store, *self, "destroyed");
    camp_falls(store, camp);
    co_await y_wait(store, fts(22));
    hide_archers(camp);
    for (std::size_t i = 0; i < drops.size(); ++i) {
        const Table* d = drops[i].if_table();
        if (spawning && d)
            rappel_request(*spawning, static_cast<int>(4 + i + 1), static_cast<int>(d->get(Key(1.0)).number_or(1)),
                           stage_object_kit::irand(store, 1, 3));
        // The short pause spreads the drops out instead of letting them all start on one tick.
        co_await y_wait(store, 0.15);
    }
    if (boss) {
        animation_start(boss, Name("jump"), std::nullopt, store.tick_ts, false, 1);
        co_await y_wait(store, s11_num(*boss, "wait_for_ascend_decal", fts(10)));
        if (const EntityPtr up = s35_spawn(store, s11_text(*boss, "ascend_decal"), where(*boss));
            up && up->render && !up->render->sprites.empty())
            up->render->sprites.front()->ts = store.tick_ts;
    }
    co_await y_wait(store, 1.5);
}

// Sleeps until defeat_cinematic is set and reads zedivodi_defeat once right after, so whoever
// starts the boss's ending must have set both by then.
Task<> loss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (!s11_flag(*self, "defeat_cinematic")) co_await next_tick();
    // Made after the wait, so a controller removed while still idle does not turn the stage into a
    // defeat.
    ReleaseHold release{store};
    if (s11_flag(*self, "zedivodi_defeat")) {
        co_await boss_defeat(store, self);
    } else {
        co_await normal_defeat(store, self);
    }
    if (store.ephemeral) store.ephemeral->set("defeat_cinematic", Value());
    emit_signal(store, "end-cinematic");
    // Taking the hold off and setting the lives to 0 happen in the same tick: the outcome checks
    // resume and find a lost stage. In the ordinary ending this is where the lives go to 0 at the
    // latest, as it began with the last ones still on the counter.
    store.game_outcome = Value();
    store.lives = 0;
    queue_remove(store, self);
}

}  // namespace

// Ties the level script to what it relies on, grouped by mode. The first group applies to all
// modes, the story group covers the raise of the camp and the boss, and iron asks for a camp that
// stands at level 2 from the start.
StageScript stage_11_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level11_update;
    LevelNeed every;
    every.entities = {{"controller_stage_11_camp_barrack", 1},
                      {"tower_stage_11_spider_eggs_nest", 1},
                      {"decal_stage_11_torch", 1},
                      {"tower_holder_stage_11_fow", 1},
                      {std::string(k_rappel_spawner), 4}, {"controller_stage_11_spider_rappel_spawning", 1},
                      {std::string(k_s11_loss), 1}};
    every.grids = {"camp_1", "camp_2", "camp_3"};
    LevelNeed story;
    story.modes = {GAME_MODE_CAMPAIGN, GAME_MODE_HEROIC, GAME_MODE_ZQ1};
    story.entities = {{"tower_stage_11_camp_lvl1", 1}, {std::string(k_s11_spiders), 1}};
    story.manual_waves = {"BOSS1", "BOSS2", "BOSS3"};
    // Same constants as in level11_update, so the check covers the very node where the boss lands.
    story.paths = {{k_boss_path, k_boss_node}};
    LevelNeed iron;
    iron.modes = {GAME_MODE_IRON};
    iron.entities = {{"tower_stage_11_camp_lvl2", 1}};
    s.needs = {every, story, iron};
    return s;
}

// Hooks are stored under script names, and the camp's record uses the plain name without a level.
// register_stage_11_templates looks that record up again, so the behaviours must be registered
// before the templates are wired.
void register_stage_11_camp_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    for (const char* camp : {"tower_stage_11_camp"}) {
        t[camp].insert = &camp_insert;
        t[camp].update = &camp_update;
        t[camp].remove = [](const EntityPtr&, Store&, MainScript&) { return true; };
        t[camp].events["enemy_reached_goal_fn"] = &camp_enemy_reached_goal;
    }
    t["tower_stage_11_spider_eggs_nest"].update = &nest_update;
    t["aura_stage_11_camp_fire_arrow_fire"].update = &fire_update;
    t["controller_stage_11_camp_barrack"].insert = &barrack_insert;
    t["controller_stage_11_camp_barrack"].update = &barrack_update;
    t["controller_stage_11_camp_barrack"].editor_insert = &barrack_editor_insert;
    t["controller_stage_11_camp_barrack"].editor_update = &barrack_editor_update;
    t["controller_stage_11_camp_barrack"].editor_remove = &barrack_editor_remove;
    t[k_s11_loss].update = &loss_update;
}

}  // namespace zq::game

namespace zq::game {

void register_stage_11_behaviours(EntityDb& db) {
    register_stage_11_camp_behaviours(db);
    register_stage_11_dark_behaviours(db);
    register_stage_11_spider_behaviours(db);
}

// Loads the stage's sheet and then connects events to the templates it brought in, so the load has
// to come first. A sheet that fails to load throws with its report.
void register_stage_11_templates(EntityDb& db) {
    // The boss reads its hit points by difficulty, as the enemies' files do.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const std::filesystem::path dir = game_data_dir() / "templates" / "stages";
    const TemplateFileLoad load = load_enemy_templates(db, {dir / "stage_11.tbl"}, balance_lookup(*balance->root));
    if (!load.ok()) throw std::runtime_error(load.report());
    constexpr StageEventBinding events[] = {
        {k_s11_spiders, "stage_11_spider_eggs", "on_event"},
        {"controller_stage_11_boss_lower", "stage_11_boss_lower", "on_event"},
    };
    bind_stage_event_handlers(db, events);
    // The stage's drop controller answers the sheets' drops as its base does.
    const EntityPtr base = db.find_template(k_rappel_spawning);
    const EntityPtr drops = db.find_template("controller_stage_11_spider_rappel_spawning");
    if (base && drops && base->events) {
        if (!drops->events) db.add_comps(drops, {"events"});
        // The list is replaced as a whole, so handlers the template had before are gone. When
        // either template is missing, nothing is copied.
        drops->events->list = base->events->list;
    }
    // The three camps share one record: each level's template hears the goal line.
    const BehaviourRecord* camp = db.scripts().find("tower_stage_11_camp");
    // Without a record the iterator is just a blank value; the next line tests the record first,
    // so the blank one is not compared.
    const auto hook = camp ? camp->events.find("enemy_reached_goal_fn") : decltype(camp->events.end()){};
    // Without the hook the three templates stay as loaded and no hits at the goal line are shown.
    if (!camp || hook == camp->events.end()) return;
    for (const char* name : {"tower_stage_11_camp_lvl1", "tower_stage_11_camp_lvl2", "tower_stage_11_camp_lvl3"}) {
        const EntityPtr t = db.find_template(name);
        if (!t) continue;
        if (!t->events) db.add_comps(t, {"events"});
        Ref<Event> e = Ref<Event>::make();
        e->name = Name(SYSTEM_EVENT_ENEMY_REACHED_GOAL);
        e->on_event = hook->second;
        // The goal line becomes the sole event of the template; anything listed there earlier is
        // dropped.
        t->events->list = {e};
    }
}

}  // namespace zq::game
