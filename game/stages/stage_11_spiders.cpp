// Stage 11's giant spider: the controller of her visits from above (webs
// on towers at random times, eggs on the nests from the wave sheets, her
// descents in the boss fight), the decals that come down on them, the web
// left on a tower, and the boss herself.

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/entity_presence.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_11.hpp"
#include "game/stages/stage_rappel.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

// A decal made above `target` and aimed at it.
EntityPtr make_dropping(Store& store, std::string_view name, Vec2 target) {
    // The decal comes back not yet queued, so the caller can set its fields before inserting it. A
    // null result means the template could not be made, and a caller about to wait for `_done`
    // must then set that flag itself.
    EntityPtr d = store.services.db->create_entity(name);
    if (!d) return {};
    if (!d->pos) d->pos = Ref<Pos>::make();
    d->pos->x = target.x;
    // It starts straight above the target at the rappel's start height, while the target itself is
    // stored on the decal for the descent to read.
    d->pos->y = rappel_start_y(store, target.y);
    rappel_set_target(*d, target);
    return d;
}

// ---- the controller ----

void spiders_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> p) {
    if (!s11_flag(*self, "_spawn_eggs")) {
        s912_log(store, 11, LogLevel::info, "Received event spider_spawn_eggs, but disabled. Ignore.");
        return;
    }
    // spiders_update sends the boss down only with an empty queue, so eggs accepted now would hold
    // her back.
    if (s11_flag(*self, "lower_trigger")) {
        s912_log(store, 11, LogLevel::info, "Received event spider_spawn_eggs, but Zedivodi wants to come down. Ignore.");
        return;
    }
    // A parameter that is absent or not a whole number takes the fallback, so an event without
    // parameters asks for one egg spawn at nest 1.
    const auto whole = [&](std::size_t i, int fallback) {
        return i < p.size() ? kit::whole(p[i]).value_or(fallback) : fallback;
    };
    const int nest = whole(0, 1);
    const int amount = whole(1, 1);
    std::string kind = s11_text(*self, "default_spawn");
    // A requested kind counts only if `allowed_spawns` lists it; otherwise `default_spawn` stands.
    // The kind later becomes part of the egg's template name.
    if (p.size() > 2) {
        if (const std::string* s = p[2].if_string()) {
            if (const Table* allowed = self->extra.get("allowed_spawns").if_table()) {
                for (const Value& a : allowed->array())
                    if (a.string_or("") == *s) kind = *s;
            }
        }
    }
    Table* queue = self->extra.get("eggs_queue").if_table();
    if (!queue) {
        self->extra.set("eggs_queue", Value(Table::make()));
        queue = self->extra.get("eggs_queue").if_table();
    }
    // Appended right after the last entry, so the list stays without gaps from 1: with two entries
    // waiting, the new one gets key 3. spiders_update takes them from the front.
    queue->set(Key(static_cast<double>(queue->array().size() + 1)),
               Value(Table::make_record({{"nest_id", nest}, {"amount", amount}, {"to_spawn", kind}})));
    s912_log(store, 11, LogLevel::info, "Received event spider_spawn_eggs, added to queue: nest %s, amount %s, spawn %s",
             nest, amount, kind);
}

// The order matters because spiders_update uses a nest number as a position in this list. Ids
// should therefore run from 1 without gaps: with ids 1, 2 and 4, number 3 would reach the nest
// whose id is 4.
std::vector<EntityPtr> nests_of(Store& store, const Entity& self) {
    std::vector<EntityPtr> nests = find_all_t(&store, s11_text(self, "spawner_t"));
    std::stable_sort(nests.begin(), nests.end(),
                     [](const EntityPtr& a, const EntityPtr& b) { return s11_num(*a, "nest_id") < s11_num(*b, "nest_id"); });
    return nests;
}

// Says whether a web may come down on this entity: a built, unblocked tower that is neither nest
// nor camp, not on holder 5 or 6, and not under a protection modifier. A tower without a holder id
// is refused, which is what lets spiders_update read that id unchecked.
bool web_candidate(Store& store, const EntityPtr& e) {
    if (e->pending_removal || !e->tower || e->tower->blocked) return false;
    const std::string_view type = e->tower->type ? e->tower->type->view() : "";
    if (type == "holder" || type == "build_animation" || type == "stage_11_spider_eggs_nest" || type == "stage_11_camp")
        return false;
    if (!e->tower->holder_id || *e->tower->holder_id == "5" || *e->tower->holder_id == "6") return false;
    if (e->tower_holder && e->tower_holder->blocked) return false;
    return !has_modifier_types(store, e, {Name(MOD_TYPE_PROTECTION)}).found;
}

// An entry that is not a number reads as -1, which cannot match the wave numbers passed in here,
// as those are above zero by then.
bool in_list(const Value& list, double n) {
    const Table* t = list.if_table();
    if (!t) return false;
    for (const Value& v : t->array())
        if (v.number_or(-1) == n) return true;
    return false;
}

// One loop hands out the visits in order of rank: eggs, then webs, then the boss's descent.
// `in_use` marks a running egg or web visit and `_done` is the visiting decal's answer that it has
// finished. The nests are collected once at the start, so one added later is not seen.
Task<> spiders_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::vector<EntityPtr> nests = nests_of(store, *self);
    const auto draw_interval = [&] {
        return frandom(store, s11_num(*self, "block_towers_interval_min", 20), s11_num(*self, "block_towers_interval_max", 40));
    };
    double interval = draw_interval();
    s11_set(*self, "in_use", false);
    // All four start on. The boss later switches `_spawn_eggs` off and on around her time in the
    // air.
    for (const char* k : {"_tower_block", "_spawn_eggs", "_lower_boss", "_done"}) s11_set(*self, k, true);
    while (store.wave_group_number <= 0) co_await next_tick();
    // Started when the first wave begins, so the time before the battle does not count towards the
    // first web.
    double web_clock = store.tick_ts;
    // Webs on towers are kept to these two modes; the egg and boss branches do not ask for it.
    const bool story = store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_ZQ1;
    // Waits for the decal's `_done`, then for the cooldown. The callers clear `in_use` after it,
    // so the cooldown still counts as part of the visit.
    const auto rest = [&]() -> Task<> {
        while (!s11_flag(*self, "_done")) co_await next_tick();
        co_await y_wait(store, s11_num(*self, "global_cooldown", 5));
    };
    while (true) {
        Table* queue = self->extra.get("eggs_queue").if_table();
        const std::vector<Value> pending = queue ? queue->array() : std::vector<Value>{};
        if (s11_flag(*self, "_spawn_eggs") && !pending.empty() && !s11_flag(*self, "in_use")) {
            const Table& entry = *pending.front().if_table();
            // The queue is rebuilt from 1 without its first entry before anything is awaited, so
            // events that arrive during the visit add to the new table. `entry` stays valid, as
            // `pending` still holds its value.
            std::vector<Value> left(pending.begin() + 1, pending.end());
            TablePtr rest_of = Table::make();
            for (std::size_t i = 0; i < left.size(); ++i) rest_of->set(Key(static_cast<double>(i + 1)), left[i]);
            self->extra.set("eggs_queue", Value(rest_of));
            s11_set(*self, "_done", false);
            s11_set(*self, "in_use", true);
            const int which = s11_num(*self, "nest_id", 0) == -1 && !nests.empty()
                                  ? kit::irand(store, 1, static_cast<int>(nests.size()))
                                  : static_cast<int>(entry.get("nest_id").number_or(1));
            // A number outside 1 to the count of nests gives no nest, and the visit ends through
            // `_done` below.
            const EntityPtr nest = which >= 1 && static_cast<std::size_t>(which) <= nests.size()
                                       ? nests[static_cast<std::size_t>(which - 1)]
                                       : EntityPtr();
            if (nest) {
                if (EntityPtr d = make_dropping(store, s11_text(*self, "spider_spawn_t"), where(*nest))) {
                    // These fields are the whole order for the visit: egg_visit_update reads the
                    // amount, kind, nest and path from the decal, and `controller` tells it whom
                    // to report to.
                    d->extra.set("controller", static_cast<double>(self->id));
                    d->extra.set("amount", entry.get("amount"));
                    d->extra.set("to_spawn", entry.get("to_spawn"));
                    d->extra.set("nest_id", static_cast<double>(nest->id));
                    d->extra.set("path_id", s11_num(*nest, "path_id", 1));
                    queue_insert(store, d);
                } else {
                    // With no decal nobody would report back, and rest() would wait without end.
                    s11_set(*self, "_done", true);
                }
            } else {
                s11_set(*self, "_done", true);
            }
            co_await rest();
            s11_set(*self, "in_use", false);
        } else if (s11_flag(*self, "_tower_block") && in_list(self->extra.get("active_waves"), store.wave_group_number) &&
                   story && time_passed(store.tick_ts - web_clock, interval) && !s11_flag(*self, "in_use")) {
            // The next interval is drawn now, but its clock restarts after the visit and its
            // cooldown. A draw of 30 with a cooldown of 5 therefore gives 30 s counted from the
            // end of those 5.
            interval = draw_interval();
            s11_set(*self, "in_use", true);
            s11_set(*self, "_done", false);
            std::vector<EntityPtr> towers;
            for (const auto& [id, e] : store.entities)
                if (web_candidate(store, e)) towers.push_back(e);
            EntityPtr d;
            if (!towers.empty()) {
                const EntityPtr& t = towers[static_cast<std::size_t>(kit::irand(store, 0, static_cast<int>(towers.size()) - 1))];
                d = make_dropping(store, s11_text(*self, "spider_block_t"), where(*t));
                if (d) {
                    d->extra.set("controller", static_cast<double>(self->id));
                    // The holder's id is passed and not the tower's, so a tower replaced on the
                    // same holder while she comes down can still be found on landing.
                    d->extra.set("holder_id", Value(*t->tower->holder_id));
                    queue_insert(store, d);
                }
            }
            // Covers both no fitting tower and no decal; either would otherwise leave rest()
            // waiting.
            if (!d) s11_set(*self, "_done", true);
            co_await rest();
            web_clock = store.tick_ts;
            s11_set(*self, "in_use", false);
        } else if (s11_flag(*self, "_lower_boss") && s11_flag(*self, "lower_trigger") && pending.empty() &&
                   !s11_flag(*self, "in_use")) {
            // Reached when boss_lower_on_event has set `lower_trigger` and the egg queue has run
            // dry. It sends the descent decal to the landing node and does not wait for it.
            const int pi = static_cast<int>(s11_num(*self, "lower_path_id", 1));
            const int ni = static_cast<int>(s11_num(*self, "lower_node_id", 30));
            const std::optional<Vec2> land = store.services.path_db ? store.services.path_db->node_pos({pi, 1, ni}) : std::nullopt;
            if (land) {
                if (EntityPtr d = make_dropping(store, s11_text(*self, "boss_descent_decal"), *land)) queue_insert(store, d);
            }
            // The landing place is copied to the boss now, before the decal lands and wakes her,
            // because y_rise_and_land reads it from her own fields.
            if (const EntityPtr boss = s35_find(store, s11_text(*self, "boss_t"))) {
                boss->extra.set("lower_path_id", static_cast<double>(pi));
                boss->extra.set("lower_node_id", static_cast<double>(ni));
            }
            // Cleared so that one event gives one descent, and so that egg events are no longer
            // turned away on its account.
            s11_set(*self, "lower_trigger", false);
        }
        co_await next_tick();
    }
}

EntityPtr controller_of(const Store& store, const Entity& d) {
    const double* id = d.extra.get("controller").if_number();
    return id ? find_entity(store, static_cast<EntityId>(*id)) : EntityPtr();
}

// Ends the controller's wait in rest(). A visit must reach this on each of its ways out, or no
// further visit starts.
void done(Store& store, const Entity& d) {
    if (const EntityPtr c = controller_of(store, d)) s11_set(*c, "_done", true);
}

// ---- the web on a tower ----

Task<> web_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Kept before the descent moves her, as this is the height she climbs back to.
    const double start_y = self->pos->y;
    const RappelDescent down = co_await y_rappel_descend(store, self);
    const Vec2 at = where(*self);
    EntityPtr hint = s35_spawn(store, s11_text(*self, "tap_tutorial"), at + point_of(self->extra.get("tap_tutorial_offset")).value_or(Vec2{}));
    if (hint && hint->render && !hint->render->sprites.empty()) {
        hint->render->sprites.front()->ts = store.tick_ts;
        hint->render->sprites.front()->scale = Vec2{0.6, 0.6};
    }
    // The clock starts on landing, so the time of the opening web animation is part of
    // `time_to_block`.
    const double spin = store.tick_ts;
    int taps = 0;
    // Looks for the tower now standing on the holder, skipping empty holders, towers being built
    // and blocked ones. With none found she spins no web, but still waits and climbs back as
    // usual.
    const std::string holder = s11_text(*self, "holder_id");
    EntityPtr tower;
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal || !e->tower || e->tower->blocked || !e->tower->holder_id || *e->tower->holder_id != holder) continue;
        const std::string_view type = e->tower->type ? e->tower->type->view() : "";
        if (type == "holder" || type == "build_animation") continue;
        tower = e;
        break;
    }
    const int needed = static_cast<int>(s11_num(*self, "taps_to_remove", 3));
    if (tower) {
        s11_sound(store, *self, "webbing");
        co_await kit::play(store, self, s11_text(*self, "start_web_anim"));
        animation_start(self, Name(s11_text(*self, "loop_web_anim")), std::nullopt, store.tick_ts, true, 1);
        if (tower->ui) tower->ui->can_click = false;
        // Paired with the tower_block_dec after the loop, which both the timeout and the tapped
        // exit pass through.
        tower_block_inc(tower);
        while (!time_passed(store.tick_ts - spin, s11_num(*self, "time_to_block", 4))) {
            // The tap is read and then cleared, so one tick adds at most one. With three needed,
            // taps in three different ticks drive her off.
            if (kit::tapped(*self)) ++taps;
            kit::clear_tap(*self);
            if (taps >= needed) {
                s11_sound(store, *self, "interrupt");
                kit::set_clickable(*self, false);
                co_await kit::play(store, self, s11_text(*self, "tapped_anim"));
                break;
            }
            co_await next_tick();
        }
        if (tower->ui) tower->ui->can_click = true;
        tower_block_dec(tower);
        // Her own block is given back first and the modifier then takes one of its own in
        // web_mod_insert, so the tower's count stays balanced. The tower may have gone while she
        // was spinning, hence the check that it is still present.
        if (taps < needed && present(store, tower)) s35_modifier(store, s11_text(*self, "block_mod"), self->id, tower->id);
    }
    kit::set_clickable(*self, false);
    kit::clear_tap(*self);
    if (hint) queue_remove(store, hint);
    if (taps < needed) co_await y_wait(store, s11_num(*self, "wait_after_trap", 1));
    animation_start(self, Name(s11_text(*self, "ascend_anim")), std::nullopt, store.tick_ts, false, 1);
    // The height, shadow and string come from the descent, so the climb carries on with the same
    // objects.
    co_await y_rappel_ascend(store, self, start_y, down.height, down.shadow, down.string);
    // Reported after the climb, so the controller's cooldown starts when she is out of sight
    // rather than when the web is finished.
    done(store, *self);
    if (down.shadow) queue_remove(store, down.shadow);
    queue_remove(store, self);
}

// Refuses the modifier when its tower is gone. `_blocking` records that a block was really taken,
// so that web_mod_remove gives back one block and no more than that.
bool web_mod_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr tower = self->modifier ? find_entity(store, self->modifier->target_id.value_or(0)) : EntityPtr();
    if (!tower || !tower->pos) return false;
    self->pos = tower->pos;
    tower_block_inc(tower);
    s11_set(*self, "_blocking", true);
    return true;
}

bool web_mod_remove(const EntityPtr& self, Store& store, MainScript&) {
    // A tower that has left the store needs no unblocking.
    if (s11_flag(*self, "_blocking"))
        if (const EntityPtr tower = find_entity(store, self->modifier->target_id.value_or(0))) tower_block_dec(tower);
    return true;
}

// The duration, 5 if unset, runs between the opening and closing animations. The block lasts
// through all three, since it is given back on removal.
Task<> web_mod_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_animation_wait(store, self);
    animation_start(self, Name(s11_text(*self, "idle_anim")), std::nullopt, store.tick_ts, true, 1);
    co_await y_wait(store, self->modifier->duration.value_or(5));
    co_await kit::play(store, self, s11_text(*self, "end_anim"));
    queue_remove(store, self);
}

// ---- the egg on a nest ----

Task<> egg_visit_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start_y = self->pos->y;
    const RappelDescent down = co_await y_rappel_descend(store, self);
    animation_start(self, Name(s11_text(*self, "place_egg_anim")), std::nullopt, store.tick_ts, false, 1);
    // The egg appears part of the way through the laying animation, which is not waited for to its
    // end here.
    co_await y_wait(store, s11_num(*self, "egg_spawn_time", 0.4));
    s11_sound(store, *self, "egg");
    const Vec2 target = point_of(self->extra.get("target_pos")).value_or(where(*self));
    const std::string kind(self->extra.get("to_spawn").string_or("spiderling"));
    const EntityPtr nest = find_entity(store, static_cast<EntityId>(s11_num(*self, "nest_id")));
    // The kind picks the template: prefix, an underscore, then the kind, as in
    // `<prefix>_spiderling`. If no such template can be made, no egg is laid but she still climbs
    // back and reports.
    if (EntityPtr egg = make_at(store, s11_text(*self, "egg_prefix") + "_" + kind, target)) {
        egg->extra.set("hatch_amount", s11_num(*self, "amount", 1));
        egg->extra.set("path_id", s11_num(*self, "path_id", 1));
        if (egg->render && !egg->render->sprites.empty()) egg->render->sprites.front()->ts = store.tick_ts;
        // Egg and nest are linked both ways by id, and the nest is marked as occupied before the
        // egg enters the store.
        if (nest) {
            egg->extra.set("source_id", static_cast<double>(nest->id));
            s11_set(*nest, "has_eggs", true);
            nest->extra.set("current_egg", static_cast<double>(egg->id));
        }
        queue_insert(store, egg);
    }
    animation_start(self, Name(s11_text(*self, "ascend_anim")), std::nullopt, store.tick_ts, true, 1);
    co_await y_rappel_ascend(store, self, start_y, down.height, down.shadow, down.string);
    done(store, *self);
    if (down.shadow) queue_remove(store, down.shadow);
    queue_remove(store, self);
}

// ---- the boss ----

struct BossState {
    // Both controllers are looked up once when the fight starts and either may be null.
    EntityPtr spiders;
    EntityPtr loss;
    // Counts from 1 and serves twice: as the number in the wave's name and as the index of the
    // next health threshold.
    int phase = 1;
    bool at_end = false;
    // Her targeting state from before the leap, held while she is in the air and given back on
    // landing.
    std::optional<BanHandle> bans;
    std::uint32_t flags = 0;
};

Task<> y_land(Store& store, EntityPtr self, Vec2 d) {
    const int pi = static_cast<int>(s11_num(*self, "lower_path_id", 1));
    const int ni = static_cast<int>(s11_num(*self, "lower_node_id", 30));
    // She turns towards the node after the landing one: landing at x 500 with the next node at 480
    // turns her left. Without a next node she is not turned.
    const std::optional<Vec2> next = store.services.path_db ? store.services.path_db->node_pos({pi, 1, ni + 1}) : std::nullopt;
    const bool left = next && next->x < d.x;
    animation_start(self, Name("land"), left, store.tick_ts, false, 1);
    co_await y_wait(store, fts(10));
    // The shadow shows 10 frames into the landing and stays for 4, so the shake falls on frame 14,
    // before the rest of the animation is waited out.
    if (EntityPtr shadow = s35_spawn(store, s11_text(*self, "shadow_decal"), d)) {
        if (shadow->render && !shadow->render->sprites.empty()) shadow->render->sprites.front()->ts = store.tick_ts;
        co_await y_wait(store, fts(4));
        queue_remove(store, shadow);
    }
    s35_shake(store, 0.5, 0.5, 1);
    co_await y_animation_wait(store, self);
}

bool loss_check(Store& store, const EntityPtr& self, BossState& st) {
    // Once reached the end stays reached, so the steps below run a single time however often the
    // walk asks.
    if (st.at_end) return true;
    const Table* points = self->extra.get("loss_positions").if_table();
    const int pi = static_cast<int>(self->nav_path->pi);
    const std::optional<Vec2> p = points ? point_of(points->get(Key(static_cast<double>(pi)))) : std::nullopt;
    if (!p || !store.services.path_db) return false;
    // The loss point is given as a position, so it is first turned into the nearest node of the
    // path she is on. If that is node 80, she walks on at node 79 and the loss begins at node 80.
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    q.valid_only = true;
    const std::vector<NearestNode> n = store.services.path_db->nearest_nodes(p->x, p->y, q);
    if (n.empty() || n.front().ni > self->nav_path->ni) return false;
    // The outcome is held before anything else is changed, so the loss controller has time to play
    // its ending.
    s11_hold_outcome(store);
    store.ephemeral->set("defeat_cinematic", true);
    if (st.loss) {
        s11_set(*st.loss, "defeat_cinematic", true);
        s11_set(*st.loss, "zedivodi_defeat", true);
    } else {
        // Without its ending the stage is lost at once.
        store.game_outcome = Value();
        store.lives = 0;
    }
    st.at_end = true;
    return true;
}

// A threshold is a share of full health: with 1000 health and 0.6 she rises below 600, but not at
// exactly 600. Past the last threshold no more rises follow, and unset health counts as full.
bool phase_due(const Entity& self, const BossState& st) {
    const Table* t = self.extra.get("phases_health_thresholds").if_table();
    const std::size_t count = t ? t->array().size() : 0;
    if (!self.health || static_cast<std::size_t>(st.phase) > count) return false;
    const double hp = self.health->hp.value_or(self.health->hp_max);
    return hp < self.health->hp_max * t->get(Key(static_cast<double>(st.phase))).number_or(0);
}

// Takes her out of the fight and back: changes the boss wave, hides and shields her, lets the egg
// visits run, then waits for the descent decal to land and puts her on the chosen node. What is
// switched off in the first half must be restored in the second.
Task<> y_rise_and_land(Store& store, EntityPtr self, BossState& st) {
    WaveDb* waves = wave_db_of(store);
    const std::string current = "BOSS" + std::to_string(st.phase);
    const WaveStatus* wave = waves ? waves->get_wave_status(current) : nullptr;
    if (wave && (wave->state == WaveState::pending || wave->state == WaveState::running)) waves->stop_manual_wave(current);
    // From phase 1 this stops BOSS1 and starts BOSS2. Raising the number also moves phase_due on
    // to the next threshold, so the same one cannot send her up again.
    ++st.phase;
    if (waves) waves->start_manual_wave("BOSS" + std::to_string(st.phase));
    animation_start(self, Name("jump"), std::nullopt, store.tick_ts, false, 1);
    co_await y_wait(store, s11_num(*self, "wait_for_ascend_decal", fts(10)));
    // Soldiers holding her are let go and her modifiers taken off while she is still in place.
    unblock_all(store, *self);
    remove_modifiers(store, self);
    // The flags must be saved before F_BOSS replaces them, as the landing restores them from here.
    st.flags = self->vis->flags;
    st.bans = push_bans(store, *self->vis, F_ALL);
    self->vis->flags = F_BOSS;
    if (self->ui) {
        self->ui->can_click = false;
        self->ui->can_hover = false;
    }
    self->health->ignore_damage = true;
    // If the player has her selected, the info panel is closed along with her.
    if (store.ephemeral && store.ephemeral->get("selected_entity_id").number_or(-1) == static_cast<double>(self->id))
        emit_signal(store, "hide-bottom-info");
    if (self->health_bar) self->health_bar->hidden = true;
    if (EntityPtr up = s35_spawn(store, s11_text(*self, "ascend_decal"), where(*self));
        up && up->render && !up->render->sprites.empty())
        up->render->sprites.front()->ts = store.tick_ts;
    // From here on boss_lower_on_event accepts an order to bring her down; earlier ones are
    // ignored.
    s11_set(*self, "rose", true);
    // While away she is parked, hidden, at a fixed spot off her path.
    self->pos->x = 512;
    self->pos->y = 1000;
    self->render->sprites.front()->hidden = true;
    co_await y_wait(store, 2);
    // Egg orders are accepted during her absence and refused again once she is on her way back.
    if (st.spiders) s11_set(*st.spiders, "_spawn_eggs", true);
    while (!s11_flag(*self, "lower_trigger") || (st.spiders && s11_flag(*st.spiders, "in_use"))) co_await next_tick();
    // The wait above ended because descent_update set her trigger and no egg or web visit was
    // running. Both marks are reset for the next rise.
    s11_set(*self, "rose", false);
    s11_set(*self, "lower_trigger", false);
    if (st.spiders) s11_set(*st.spiders, "_spawn_eggs", false);
    // A waypoint left from before the leap would pull her back towards her old place.
    if (self->motion) self->motion->forced_waypoint.reset();
    const int pi = static_cast<int>(s11_num(*self, "lower_path_id", 1));
    const int ni = static_cast<int>(s11_num(*self, "lower_node_id", 30));
    // Path, subpath and node are set together with the position below, so that her walk continues
    // from where she lands.
    self->nav_path->pi = pi;
    self->nav_path->spi = 1;
    self->nav_path->ni = ni;
    const Vec2 d = store.services.path_db->node_pos({pi, 1, ni}).value_or(Vec2{512, 384});
    self->pos->x = d.x;
    self->pos->y = d.y;
    // Undoes the push and the flag change from the leap, so she can be targeted again before the
    // landing animation starts.
    if (st.bans) pop_bans(store, *self->vis, *st.bans);
    st.bans.reset();
    self->vis->flags = st.flags;
    if (self->health_bar) self->health_bar->hidden = false;
    self->render->sprites.front()->hidden = false;
    if (self->ui) {
        self->ui->can_click = true;
        self->ui->can_hover = true;
    }
    self->health->ignore_damage = false;
    co_await y_land(store, self, d);
}

Task<> y_boss_death(Store& store, EntityPtr self) {
    // Her last wave stops with her; a wave that never started is left alone.
    if (WaveDb* waves = wave_db_of(store)) {
        for (const char* name : {"BOSS1", "BOSS2", "BOSS3"}) {
            const WaveStatus* wave = waves->get_wave_status(name);
            if (wave && (wave->state == WaveState::pending || wave->state == WaveState::running))
                waves->stop_manual_wave(name);
        }
    }
    s11_sound(store, *self, "death");
    animation_start(self, Name("death"), std::nullopt, store.tick_ts, false);
    // The field is cleared at once, and again every 10 frames after the animation, so enemies that
    // appear late fall too. The last loop does not return, and boss_update therefore goes no
    // further.
    kill_all_enemies(store, true, false);
    co_await y_animation_wait(store, self);
    emit_signal(store, "boss-killed", Value(static_cast<double>(self->id)));
    s11_set(*self, "bossfight_ended", true);
    while (true) {
        kill_all_enemies(store, true, false);
        co_await y_wait(store, fts(10));
    }
}

Task<> boss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    BossState st;
    st.spiders = s35_find(store, s11_text(*self, "controller_t"));
    st.loss = s35_find(store, k_s11_loss);
    s11_set(*self, "rose", false);
    s11_set(*self, "lower_trigger", false);
    co_await y_land(store, self, where(*self));
    bool rise = false;
    // Asked by the walk whether to break off. The loss is tested first, so reaching the end wins
    // over a due rise. It refers to locals of this coroutine, which stay alive because the walk is
    // awaited here.
    const EnemyBreakFn brk = [&](Store& s, const EntityPtr& e) {
        if (loss_check(s, e, st)) return true;
        rise = phase_due(*e, st);
        return rise;
    };
    while (!st.at_end) {
        // Death comes before the rise: a hit that takes her past a threshold and kills her as well
        // leads to the death scene.
        if (is_dead(*self)) {
            co_await y_boss_death(store, self);
            co_return;
        }
        if (rise) {
            rise = false;
            co_await y_rise_and_land(store, self, st);
            continue;
        }
        // A tick is awaited unless the walk was broken off for a rise or the loss. Those go
        // straight back to the top of the loop, and without the wait in the other cases the loop
        // could spin inside one tick.
        if (co_await y_enemy_mixed_walk_melee_ranged(store, self, false, brk, brk)) co_await next_tick();
        else if (!rise && !st.at_end) co_await next_tick();
    }
    // After the loss she stands idle and her script stays alive without acting.
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    while (true) co_await next_tick();
}

void boss_lower_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> p) {
    const EntityPtr boss = s35_find(store, s11_text(*self, "boss_t"));
    // Ignored unless she is in the air, so an event sent too early is not kept for later.
    if (!boss || !s11_flag(*boss, "rose")) return;
    const EntityPtr spiders = s35_find(store, s11_text(*self, "controller_t"));
    if (!spiders) return;
    const auto whole = [&](std::size_t i, int fallback) {
        return i < p.size() ? kit::whole(p[i]).value_or(fallback) : fallback;
    };
    // The order goes by way of the controller: it waits for the egg queue to empty and sends the
    // descent decal, whose landing sets `lower_trigger` on the boss and ends her wait in
    // y_rise_and_land.
    s11_set(*spiders, "lower_trigger", true);
    spiders->extra.set("lower_path_id", static_cast<double>(whole(0, 1)));
    spiders->extra.set("lower_node_id", static_cast<double>(whole(1, 30)));
    s912_log(store, 11, LogLevel::info, "Received event boss_lower, data: %s, %s", whole(0, 1), whole(1, 30));
}

// The stand-alone body she comes down in. It starts above its target, drops, then wakes the real
// boss and gives up its place to her.
Task<> descent_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->ts = store.tick_ts;
    self->pos->y = rappel_start_y(store, rappel_target(*self).value_or(where(*self)).y);
    const RappelDescent down = co_await y_rappel_descend(store, self);
    const EntityPtr boss = s35_find(store, s11_text(*self, "boss_t"));
    if (boss) s11_set(*boss, "lower_trigger", true);
    if (const EntityPtr c = s35_find(store, s11_text(*self, "controller_t"))) s11_set(*c, "_done", true);
    s11_set(*self, "finished", true);
    // The decal stays visible for a tick after waking the boss, giving her script time to show
    // her. Without a boss it stays one tick longer.
    co_await next_tick();
    if (!boss) co_await next_tick();
    self->render->sprites.front()->hidden = true;
    co_await y_wait(store, fts(10));
    if (down.shadow) queue_remove(store, down.shadow);
    queue_remove(store, self);
}

// The way up, played by a decal of its own. It made no descent, so it has no shadow or string to
// hand on; it climbs to the start height above its target, reports `_done` and goes.
Task<> ascent_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->ts = store.tick_ts;
    const Vec2 target = rappel_target(*self).value_or(where(*self));
    co_await y_rappel_ascend(store, self, rappel_start_y(store, target.y));
    if (const EntityPtr c = s35_find(store, s11_text(*self, "controller_t"))) s11_set(*c, "_done", true);
    queue_remove(store, self);
}

}  // namespace

// The two controllers take their orders through the same hook name, `on_event`, but each has its
// own handler. The tower web needs all three of its hooks: insert takes the block, update times
// it, and remove gives it back.
void register_stage_11_spider_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s11_spiders].update = &spiders_update;
    t[k_s11_spiders].events["on_event"] = &spiders_on_event;
    t["decal_stage_11_zedivodi_tower_block"].update = &web_update;
    t["mod_stage_11_tower_web"].insert = &web_mod_insert;
    t["mod_stage_11_tower_web"].update = &web_mod_update;
    t["mod_stage_11_tower_web"].remove = &web_mod_remove;
    t["decal_stage_11_zedivodi_eggs_spawn"].update = &egg_visit_update;
    t[k_s11_boss].update = &boss_update;
    t["controller_stage_11_boss_lower"].events["on_event"] = &boss_lower_on_event;
    t["decal_stage_11_zedivodi_descent"].update = &descent_update;
    t["decal_stage_11_zedivodi_ascent"].update = &ascent_update;
}

}  // namespace zq::game
