// Stage 5's great tree, a stage power fired by a tap: while charged it
// blesses Veduzez near it, when tapped it stuns and hurts every enemy in a
// wide ellipse and makes the lamps react, then it recharges. Also the
// leaves it drops while ready and the forest spirits that reward the player
// once every one has been tapped.

#include <algorithm>
#include <utility>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// Both glows and the ready decal appear here. It also stands in for the controller's own position
// when it has none.
constexpr Vec2 k_glow_pos{609, 340};
constexpr std::string_view k_veduzez = "hero_stage_05_veduzez";
constexpr std::string_view k_cat = "soldier_stage_05_veduzez_cat";

// Restarts the tween from the current tick. With `remove` set, the tween's end also takes the
// entity away, so callers who pass true don't queue a removal themselves.
void play_tween(Store& store, const EntityPtr& e, bool reverse, bool remove) {
    if (!e || !e->tween) return;
    e->tween->disabled = false;
    e->tween->reverse = reverse;
    e->tween->remove = remove;
    e->tween->ts = store.tick_ts;
}

std::optional<Name> current_animation(const EntityPtr& e) {
    if (!e || !e->render || e->render->sprites.empty()) return std::nullopt;
    return e->render->sprites.front()->name;
}

struct Glows {
    EntityPtr buff, souls;
};

// Either glow stays null when its template field is absent, and play_tween accepts that null
// later. `remove` is cleared so that a glow outlives its opening tween and stays until a tap plays
// it backwards.
Glows show_glows(Store& store, const FreeFields& f) {
    Glows g;
    if (const auto t = name_field(f, "decal_buff_t")) g.buff = s35_spawn(store, t->view(), k_glow_pos);
    if (const auto t = name_field(f, "souls_t")) g.souls = s35_spawn(store, t->view(), k_glow_pos);
    for (const EntityPtr& e : {g.buff, g.souls}) {
        if (e && e->tween) {
            e->tween->ts = store.tick_ts;
            e->tween->remove = false;
        }
    }
    return g;
}

void recover_sound(Store& store, const FreeFields& f) {
    if (const auto s = name_field(f, "recover_sound")) {
        const double delay = fts(number_field(f, "recover_sound_frame").value_or(0));
        queue_sound(store, s, Value(Table::make_record({{"delay", delay}})));
    }
}

// Plays the change from charging to idle and returns only when "backtoidle" has ended, or at once
// without a tree. `f` is a reference held across that wait, so the caller has to keep the
// controller alive meanwhile, as tree_update does through its own `self`.
Task<> become_ready(Store& store, EntityPtr tree, const FreeFields& f) {
    if (const auto t = name_field(f, "decal_ready_t")) (void)s35_spawn(store, t->view(), k_glow_pos);
    recover_sound(store, f);
    if (tree) {
        Task<> back = y_animation_play(store, tree, Name("backtoidle"), std::nullopt, store.tick_ts);
        co_await std::move(back);
        animation_start(tree, Name("idle"), std::nullopt, store.tick_ts, true, 1, true);
    }
}

// Runs in two parts. The setup finds the tree, zone and lamps once, waits for the first wave and
// charges the tree. The endless loop then handles a tap from stun to recharge in one go, and on
// other ticks moves the zone's animation along.
Task<> tree_update(EntityPtr self, Store& store, Ref<MainScript>) {
    FreeFields& f = self->extra;
    const double goal = number_field(f, "silver_blessings_goal").value_or(0);
    // Overwriting the field itself means the recharge further down needs no check of the mode.
    if (store.level_mode == GAME_MODE_IRON) f.set("cooldown", f.get("cooldown_iron"));
    const auto find_named = [&](std::string_view key) {
        const auto t = name_field(f, key);
        return t ? s35_find(store, t->view()) : EntityPtr();
    };
    const EntityPtr tree = find_named("tree_t");
    const EntityPtr zone = find_named("zone_t");
    // Lamps come from two templates, the named one and the same name with "_f" added. The list is
    // taken once, so a lamp that enters the world later isn't told of the stun.
    std::vector<EntityPtr> lamps;
    if (const auto lamp_t = name_field(f, "lamp_t")) {
        lamps = find_all_t(&store, lamp_t->view());
        for (const EntityPtr& e : find_all_t(&store, lamp_t->str() + "_f")) lamps.push_back(e);
    }
    // This must come before `centre` is worked out, since blessing and stun are both centred on
    // the controller's position.
    if (tree && tree->pos && self->pos) {
        self->pos->x = tree->pos->x;
        self->pos->y = tree->pos->y;
    }
    // The centre lies 20 below the position in y value: a controller at {600, 300} gives {600,
    // 280}, and one with no position gives {609, 320}.
    const Vec2 centre = (self->pos ? pos_of(*self) : k_glow_pos) - Vec2{0, 20};
    Glows glows = show_glows(store, f);
    // The tree looks as if it is charging until wave_group_number leaves 0, so the power can't be
    // used before the first wave.
    if (tree) animation_start(tree, Name("idlecharging"), std::nullopt, store.tick_ts, true, 1);
    while (store.wave_group_number == 0) co_await next_tick();
    Task<> ready = become_ready(store, tree, f);
    co_await std::move(ready);
    // Drops a tap made during the wait or the charging animation. Otherwise the loop would fire
    // the power on its first pass.
    s35_clear_tap(*self);
    const auto aura_t = name_field(f, "aura_t");
    EntityPtr aura = aura_t ? s35_spawn(store, aura_t->view(), centre) : EntityPtr();
    if (zone) {
        Task<> appear = y_animation_play(store, zone, Name("appear2"), std::nullopt, store.tick_ts);
        co_await std::move(appear);
        animation_start(zone, Name("idle2"), std::nullopt, store.tick_ts, true);
    }
    // The flag chooses between two sets of zone animations: "appear", "idle" and "disappear" when
    // true, "appear2", "idle2" and "disappear2" when false. It is read again at each use because
    // it can change while this coroutine waits.
    f.set("path_unlocked", false);

    while (true) {
        // The whole sequence runs inside this branch, so the zone steps at the bottom of the loop
        // stand still until the tree has recharged.
        if (s35_tapped(*self)) {
            s35_clear_tap(*self);
            s35_set_clickable(*self, false);
            // Both glows fade out and remove themselves. The old handles aren't used again, as
            // show_glows makes new ones after the cooldown.
            play_tween(store, glows.buff, true, true);
            play_tween(store, glows.souls, true, true);
            // Without its aura the tree gives no new blessings while it recharges. Buffs already
            // handed out run on by their own duration.
            if (aura) queue_remove(store, aura);
            aura = {};
            const bool unlocked = f.get("path_unlocked").truthy();
            if (zone) animation_start(zone, Name(unlocked ? "disappear" : "disappear2"), std::nullopt, store.tick_ts, false);
            if (const auto t = name_field(f, "decal_stun_t")) (void)s35_spawn(store, t->view(), pos_of(*self));
            queue_sound(store, name_field(f, "sound_activation"));
            if (tree) animation_start(tree, Name("stun"), std::nullopt, store.tick_ts, false);
            // The effect is held back for this delay after the stun animation starts. Lamps,
            // shake, stun and damage then follow in the same tick.
            Task<bool> delay = y_wait(store, number_field(f, "stun_delay").value_or(0));
            co_await std::move(delay);
            for (const EntityPtr& lamp : lamps) lamp->extra.set("tree_stun", true);
            s35_shake(store, 1, 0.4, 2);
            const auto vis_flags = static_cast<std::uint32_t>(number_field(f, "vis_flags").value_or(0));
            const auto vis_bans = static_cast<std::uint32_t>(number_field(f, "vis_bans").value_or(0));
            // The search comes after the delay, so it hits the enemies in range at that moment:
            // one that walked out since the tap is spared, one that walked in is caught.
            const std::vector<EntityPtr> hit = find_enemies_in_range(
                store, store.entities, centre, 0, number_field(f, "radius").value_or(0), vis_flags, vis_bans);
            if (!hit.empty()) {
                // Counts the enemies hit by a single tap, not a running total. With a goal of 10,
                // hitting 12 sends the signal and hitting 9 doesn't; a goal of 0 turns it off.
                if (goal > 0 && static_cast<double>(hit.size()) >= goal) emit_signal(store, "silver-blessings-stage05");
                const auto lo = static_cast<std::int64_t>(number_field(f, "damage_min").value_or(0));
                const auto hi = static_cast<std::int64_t>(number_field(f, "damage_max").value_or(0));
                const auto type = static_cast<std::uint32_t>(number_field(f, "damage_type").value_or(DAMAGE_TRUE));
                const auto mod_t = name_field(f, "mod_stun");
                for (const EntityPtr& e : hit) {
                    if (mod_t) (void)s35_modifier(store, mod_t->view(), self->id, e->id);
                    // Damage is drawn separately for each enemy. The std::max keeps the range in
                    // order: with a minimum of 50 and no maximum, the draw is from 50 to 50
                    // instead of 50 to 0.
                    s35_damage(store, self->id, e->id, static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))),
                               type);
                }
            }
            // The cooldown starts only after the stun animation has ended, so the time between two
            // uses is the stun delay, the rest of that animation, the cooldown and "backtoidle"
            // together.
            if (tree) {
                Task<> stun = y_animation_wait(store, tree);
                co_await std::move(stun);
                animation_start(tree, Name("idlecharging"), std::nullopt, store.tick_ts, true);
            }
            Task<bool> cooldown = y_wait(store, number_field(f, "cooldown").value_or(0));
            co_await std::move(cooldown);
            // Starts the zone's return without waiting for it. The steps at the end of the loop
            // carry it on to its idle animation.
            if (zone) {
                animation_start(zone, Name(f.get("path_unlocked").truthy() ? "appear" : "appear2"), std::nullopt,
                                store.tick_ts, false);
            }
            // Aura and glows return before "backtoidle" has played, so the blessing is active
            // slightly earlier than the tap. Clicks are allowed last, once the tree stands in
            // "idle".
            aura = aura_t ? s35_spawn(store, aura_t->view(), centre) : EntityPtr();
            glows = show_glows(store, f);
            Task<> again = become_ready(store, tree, f);
            co_await std::move(again);
            s35_set_clickable(*self, true);
        }
        // Takes at most one step per tick. If the path is unlocked while "appear2" still plays,
        // the zone first reaches "idle2", on a later tick starts "thirdpathspawn", and ends in
        // "idle", where it stays until the next tap.
        if (zone) {
            const std::optional<Name> z = current_animation(zone);
            const bool done = animation_finished(store, zone);
            if (z == Name("appear2") && done) {
                animation_start(zone, Name("idle2"), std::nullopt, store.tick_ts, true);
            } else if ((z == Name("appear") || z == Name("thirdpathspawn")) && done) {
                animation_start(zone, Name("idle"), std::nullopt, store.tick_ts, true);
            } else if (f.get("path_unlocked").truthy() && z == Name("idle2")) {
                animation_start(zone, Name("thirdpathspawn"), std::nullopt, store.tick_ts, false);
            }
        }
        co_await next_tick();
    }
}

// ---- blessing ----

Task<> tree_aura_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Aura& a = *self->aura;
    a.ts = store.tick_ts;
    // The level lengthens the life: a duration of 10 with 1.5 per level lasts 13 at level 2. A
    // negative base duration means the aura doesn't expire by itself, whatever this sum gives.
    const double lasting = a.duration + a.level * a.duration_inc;
    const std::optional<double> apply_duration = number_field(a.extra, "apply_duration");
    std::optional<double> first, last;
    while (true) {
        if (a.duration >= 0 && time_passed(store.tick_ts - a.ts, lasting)) break;
        // An empty `last` makes the first cycle due at once instead of after a full cycle_time.
        const bool due = !last || time_reached(store.tick_ts - *last, a.cycle_time);
        // apply_duration counts from the first cycle, not from the spawn. Once it has passed, the
        // aura stays in the world but gives no more buffs.
        const bool in_time = !apply_duration || !first || !time_passed(store.tick_ts - *first, *apply_duration);
        if (due && in_time && a.mod) {
            last = store.tick_ts;
            if (!first) first = store.tick_ts;
            for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, pos_of(*self), 0, a.radius, 0, 0)) {
                // Without a list every soldier in range passes; with one, the template name has to
                // be in it.
                if (a.allowed_templates &&
                    std::find(a.allowed_templates->begin(), a.allowed_templates->end(), s->template_name) ==
                        a.allowed_templates->end())
                    continue;
                if (EntityPtr m = s35_modifier(store, a.mod->view(), self->id, s->id)) m->modifier->level = a.level;
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

EntityPtr buff_target(Store& store, const EntityPtr& self) {
    return self->modifier ? find_entity(store, self->modifier->target_id) : EntityPtr();
}

Ref<Attack> first_timed(const EntityPtr& hero) {
    return hero->timed_attacks && !hero->timed_attacks->list.empty() ? hero->timed_attacks->list.front()
                                                                     : Ref<Attack>();
}

// All the refusals come before the first change, so a false result leaves the target as it was.
// The cat gets the modifier and its visuals but no change of stats.
bool tree_buff_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = buff_target(store, self);
    if (!target || (target->health && target->health->dead)) return false;
    const bool hero = target->template_name.view() == k_veduzez;
    if (!hero && target->template_name.view() != k_cat) return false;
    if (self->tween) {
        self->tween->ts = store.tick_ts;
        self->tween->reverse = false;
    }
    if (hero) {
        const FreeFields& f = self->extra;
        // Speed and regeneration are scaled here and divided by the same fields in
        // tree_buff_remove: 40 times 1.5 is 60, and 60 by 1.5 is 40 again. The factors must
        // therefore be non-zero and stay the same while the buff lasts.
        if (target->motion) target->motion->max_speed *= number_field(f, "veduzez_speed_buff").value_or(1);
        if (target->regen) target->regen->health *= number_field(f, "veduzez_regen_buff").value_or(1);
        if (const Ref<Attack> volley = first_timed(target)) {
            // The shot count is replaced, not scaled, so the old value can't be worked out later
            // and is kept in "_shots".
            volley->extra.set("_shots", volley->extra.get("shots"));
            volley->extra.set("shots", f.get("veduzez_multishots_buff"));
        }
    }
    return true;
}

// Keeps the buff's visuals on the target until the target dies, leaves the world or the duration
// runs out. An absent or negative duration leaves just the first two.
Task<> tree_buff_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    m.ts = store.tick_ts;
    const EntityPtr target = buff_target(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    while (true) {
        const bool gone = target->pending_removal || (target->health && target->health->dead);
        if (gone || (m.duration && *m.duration >= 0 && time_passed(store.tick_ts - m.ts, *m.duration))) {
            if (self->tween) {
                // The tween takes over the removal, so the visuals fade at the last position;
                // without one, the entity has to be queued for removal directly.
                play_tween(store, self, true, true);
            } else {
                queue_remove(store, self);
            }
            co_return;
        }
        if (self->pos) {
            self->pos->x = target->pos->x;
            self->pos->y = target->pos->y;
        }
        co_await next_tick();
    }
}

// Undoes the hero's changes from tree_buff_insert. There is nothing to undo for the cat, or for a
// target that can no longer be found.
bool tree_buff_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = buff_target(store, self);
    if (target && target->template_name.view() == k_veduzez) {
        const FreeFields& f = self->extra;
        if (target->motion) target->motion->max_speed /= number_field(f, "veduzez_speed_buff").value_or(1);
        if (target->regen) target->regen->health /= number_field(f, "veduzez_regen_buff").value_or(1);
        if (const Ref<Attack> volley = first_timed(target)) volley->extra.set("shots", volley->extra.get("_shots"));
    }
    return true;
}

// ---- leaves ----

Task<> leaves_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    const auto tree_t = name_field(f, "tree_t");
    const EntityPtr tree = tree_t ? s35_find(store, tree_t->view()) : EntityPtr();
    const auto leaf_t = name_field(f, "leaf_t");
    if (!tree || !leaf_t || !self->pos) co_return;
    // Half the width, cut to a whole number: a width of 101 gives 50, so leaves start from 50 left
    // to 50 right of the controller.
    const auto half = static_cast<std::int64_t>(number_field(f, "spawn_width").value_or(0) / 2);
    // The limits become frame counts so that the pause is drawn in whole frames. The defaults 1
    // and 2 give a draw from 30 to 60.
    const double cd_min = number_field(f, "spawn_cd_min").value_or(1) * 30;
    const double cd_max = number_field(f, "spawn_cd_max").value_or(2) * 30;
    while (true) {
        // Leaves fall only in the looping "idle" animation, so their absence shows that the tree
        // is charging or firing. After each pause the state is checked again before the next leaf.
        if (current_animation(tree) == Name("idle")) {
            const Vec2 at = pos_of(*self) + Vec2{static_cast<double>(store_random(store).integer(-half, half)), 0};
            if (EntityPtr leaf = s35_spawn(store, leaf_t->view(), at); leaf && leaf->render && !leaf->render->sprites.empty())
                leaf->render->sprites.front()->flip_x = store_random(store).integer(1, 2) == 1;
            const double frames = static_cast<double>(
                store_random(store).integer(static_cast<std::int64_t>(cd_min), static_cast<std::int64_t>(cd_max)));
            Task<bool> pause = y_wait(store, fts(frames));
            co_await std::move(pause);
        }
        co_await next_tick();
    }
}

// ---- forest spirits ----

void fade(Store& store, const EntityPtr& e, bool reverse) {
    if (!e->tween) return;
    e->tween->reverse = reverse;
    e->tween->remove = false;
    e->tween->disabled = false;
    e->tween->ts = store.tick_ts;
}

// Reads the time of the second key, as keys hold a time followed by a value. Keys {0, 0} and {0.5,
// 255} give 0.5; a missing tween or key gives 0.
double fade_length(const Entity& e) {
    if (!e.tween || e.tween->props.empty() || e.tween->props.front()->keys.size() < 2) return 0;
    const Table* key = e.tween->props.front()->keys[1].if_table();
    return key ? key->at(1).number_or(0) : 0;
}

// The spirit hides and shows itself in turn until it is tapped, reports the tap to its controller,
// then waits for the controller to start the closing animations.
Task<> kodama_update(EntityPtr self, Store& store, Ref<MainScript>) {
    FreeFields& f = self->extra;
    // A random start keeps the spirits from appearing in step with one another.
    Task<bool> start = y_wait(store, frandom(store, 0, 5));
    co_await std::move(start);
    const auto controller_t = name_field(f, "controller_t");
    const EntityPtr controller = controller_t ? s35_find(store, controller_t->view()) : EntityPtr();
    // Drawn once for each spirit and reused in every round, so a spirit keeps its own rhythm.
    const double hidden_for = frandom(store, number_field(f, "fadein_min_wait").value_or(3),
                                      number_field(f, "fadein_max_wait").value_or(6));
    const double shown_for = number_field(f, "appeared_wait").value_or(3);
    bool shown = false;
    double since = store.tick_ts;
    s35_set_clickable(*self, false);
    while (true) {
        if (!shown && time_passed(store.tick_ts - since, hidden_for)) {
            shown = true;
            since = store.tick_ts;
            s35_set_clickable(*self, true);
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
            fade(store, self, false);
        } else if (shown && time_passed(store.tick_ts - since, shown_for)) {
            shown = false;
            since = store.tick_ts;
            fade(store, self, true);
        }
        // A spirit can still be tapped while it fades out. `since` marks the start of the fade, so
        // clicks are turned off only when the fade's length has gone by.
        if (!shown && self->ui && self->ui->can_click && time_passed(store.tick_ts - since, fade_length(*self)))
            s35_set_clickable(*self, false);
        if (s35_tapped(*self) && self->ui && self->ui->can_click) {
            s35_clear_tap(*self);
            fade(store, self, false);
            // A spirit caught half faded brightens from its present alpha instead of jumping. At
            // alpha 100 the new keys run from 100 at time 0 to 255 at time 1.
            if (self->tween && !self->tween->props.empty() && self->render && !self->render->sprites.empty()) {
                const double alpha = self->render->sprites.front()->alpha;
                self->tween->props.front()->keys = {Value(Table::make({0.0, alpha})), Value(Table::make({1.0, 255.0}))};
            }
            s35_set_clickable(*self, false);
            Task<bool> pause = y_wait(store, 1.75);
            co_await std::move(pause);
            Task<> out = y_animation_play(store, self, Name("fadeout"), std::nullopt, store.tick_ts);
            co_await std::move(out);
            animation_start(self, Name("idlefadeout"), std::nullopt, store.tick_ts, true);
            // Counted after "fadeout" has ended, so the closing scene can't start while the last
            // spirit is still playing it. Leaving the loop here means a spirit counts once.
            if (controller) controller->extra.set("kodama_tapped", controller->extra.get("kodama_tapped").number_or(0) + 1);
            break;
        }
        // Throws away a tap on a hidden spirit, which would otherwise be stored and go off when it
        // next appears.
        s35_clear_tap(*self);
        co_await next_tick();
    }
    // The closing animations need full opacity, and a tween left running could change the alpha
    // again.
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->alpha = 255;
    if (self->tween) self->tween->disabled = true;
    while (!f.get("final_animation").truthy()) co_await next_tick();
    Task<bool> random_wait = y_wait(store, f.get("random_wait").number_or(0));
    co_await std::move(random_wait);
    Task<> fade_in = y_animation_play(store, self, Name("fadein"), std::nullopt, store.tick_ts);
    co_await std::move(fade_in);
    Task<> tap = y_animation_play(store, self, Name("tap"), std::nullopt, store.tick_ts);
    co_await std::move(tap);
    queue_remove(store, self);
}

Task<> kodama_controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto part = name_field(self->extra, "kodama_t");
    co_await next_tick();  // the spirits of the level data are in the world from the first tick
    const std::vector<EntityPtr> spirits = part ? find_all_t(&store, part->view(), true) : std::vector<EntityPtr>{};
    // With no spirits the count below would be met at once and the signal sent without a single
    // tap.
    if (spirits.empty()) co_return;
    while (self->extra.get("kodama_tapped").number_or(0) < static_cast<double>(spirits.size())) co_await next_tick();
    double longest = 0;
    for (const EntityPtr& s : spirits) {
        const double draw = fts(static_cast<double>(store_random(store).integer(2, 12)));
        // Both fields are set with no wait between them, so a spirit that sees "final_animation"
        // also finds its "random_wait".
        s->extra.set("final_animation", true);
        s->extra.set("random_wait", draw);
        longest = std::max(longest, draw);
    }
    // The signal waits for the slowest spirit: with draws of 3, 7 and 12 frames the pause is
    // fts(132) plus fts(12).
    Task<bool> pause = y_wait(store, fts(132) + longest);
    co_await std::move(pause);
    emit_signal(store, "frenzied-spirits-stage05");
    queue_remove(store, self);
}

}  // namespace

void register_stage_05_tree_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t["controller_stage_05_tree"].update = &tree_update;
    t["aura_stage_05_tree"].update = &tree_aura_update;
    t["mod_stage_05_tree_buff"].insert = &tree_buff_insert;
    t["mod_stage_05_tree_buff"].update = &tree_buff_update;
    t["mod_stage_05_tree_buff"].remove = &tree_buff_remove;
    t["controller_stage_05_leaves"].update = &leaves_update;
    t["decal_stage_05_kodama"].update = &kodama_update;
    t["controller_stage_05_kodama"].update = &kodama_controller_update;
}

}  // namespace zq::game
