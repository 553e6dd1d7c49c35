/*
 * Drops a squad around the launcher's point and runs each soldier as a coroutine until he is
 * killed or his time is up. The insert hook gives the soldiers their looks, places and rally
 * points and queues them. Their update routine then plays the entry and loops, checking death,
 * timeout and stun before each pass of rally, dodge, melee, ranged and idle. The special soldier
 * first queues his two auras, then joins the same loop. The launcher's id, stored on each soldier,
 * marks them as one squad.
 */
#include "game/powers/reinforcements.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/modifiers/game_modifiers.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// The formation is turned by this many radians (not degrees).
constexpr double k_formation_turn = 15;
constexpr double k_formation_radius = 30;

// The ellipse is flattened to 0.7 of its width: angle 0 lies 30 to the right of the centre, a
// quarter turn only 21 along y.
Vec2 on_ellipse(Vec2 centre, double angle) {
    return {centre.x + k_formation_radius * std::cos(angle), centre.y + 0.7 * k_formation_radius * std::sin(angle)};
}

// Puts the soldier on his place and makes it his rally point too, so he has no walk to make on
// arrival. The rally position is a new Pos of his own: later orders write into it, and a shared
// one would move other soldiers' rally points as well.
void rally_at(const EntityPtr& s, Vec2 centre, Vec2 at, EntityId squad) {
    if (s->pos) {
        s->pos->x = at.x;
        s->pos->y = at.y;
    }
    if (s->nav_rally) {
        s->nav_rally->center = centre;
        Ref<Pos> own = Ref<Pos>::make();
        own->x = at.x;
        own->y = at.y;
        s->nav_rally->pos = own;
    }
    if (s->reinforcement) s->reinforcement->extra.set("squad_id", static_cast<double>(squad));
}

}  // namespace

// With three entries, level 2 and look 3 whose entry is 3 give (2 - 1) x 3 + 3 = 6, so the name
// ends in "_0006". A value that is no list, a look outside it or an entry that is no number gives
// an empty string, on which the insert hook keeps the portrait the soldier already has.
std::string reinforcement_portrait(double level, int variant, const Value& portrait_idxs) {
    const Table* list = portrait_idxs.if_table();
    if (!list || variant < 1 || static_cast<std::size_t>(variant) > list->array().size()) return {};
    const double* idx = list->array()[static_cast<std::size_t>(variant) - 1].if_number();
    if (!idx) return {};
    const double n = (level - 1) * static_cast<double>(list->array().size()) + *idx;
    char text[64];
    std::snprintf(text, sizeof text, "gui_bottom_info_image_soldiers_%04d", static_cast<int>(n));
    return text;
}

// Look 1 at level 1 and look 2 at levels 2 and 3; look 3 and any other level give false.
bool reinforcement_female(double level, int variant) {
    return (level == 1 && variant == 1) || ((level == 2 || level == 3) && variant == 2);
}

// A soldier that can't be created is skipped and the rest still come; the result is true either
// way.
bool power_reinforcements_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Vec2 point = pos_of(*self);
    const bool special = self->extra.get("upgrade_special_unit").truthy();
    constexpr double quarter = std::numbers::pi / 2;
    if (special) {
        if (EntityPtr s = store.services.db->create_entity("soldier_reinforcement_special")) {
            rally_at(s, point, on_ellipse(point, -quarter + k_formation_turn), self->id);
            queue_insert(store, s);
        }
    }
    const Vec2 plain[] = {{10, -10}, {-10, 10}};
    for (int j = 1; j <= 2; ++j) {
        // Drawn for each soldier separately, so both may get the same look.
        const int variant = static_cast<int>(store_random(store).integer(1, 3));
        EntityPtr s = store.services.db->create_entity("re_current");
        if (!s) continue;
        if (s->render && !s->render->sprites.empty()) {
            // The look's number is appended to the prefix, so the sprites must exist under names
            // with 1, 2 and 3 at the end. Without a prefix the number alone becomes the prefix.
            Sprite& sprite = *s->render->sprites[0];
            sprite.prefix = Name((sprite.prefix ? std::string(sprite.prefix->view()) : std::string()) +
                                 std::to_string(variant));
        }
        const double level = s->extra.get("level").number_or(1);
        if (s->info) {
            const std::string portrait = reinforcement_portrait(level, variant, s->extra.get("portrait_idxs"));
            if (!portrait.empty()) s->info->portrait = Name(portrait);
            if (reinforcement_female(level, variant)) use_womens_random_names(*s);
        }
        // Beside the special soldier at -90 degrees these two stand at 30 and 150, before the
        // common turn: all three are 120 degrees apart. Without him they take two fixed places on
        // either side of the point.
        const Vec2 at = special ? on_ellipse(point, j * 2 * std::numbers::pi / 3 - quarter + k_formation_turn)
                                : point + plain[j - 1];
        rally_at(s, point, at, self->id);
        queue_insert(store, s);
    }
    return true;
}

namespace {

// The entry: an entry animation of his creator's (nothing can target or hurt
// him meanwhile) or his own "in", else the fade-in.
Task<> reinforcement_entry(Store& store, EntityPtr self) {
    const std::string* entry_name = self->extra.get("_entry_animation").if_string();
    const bool entry = entry_name != nullptr;
    // The name is copied here, before the first wait, so the pointer into the extra table isn't
    // needed once the routine has been suspended.
    const Name animation = entry ? Name(*entry_name) : Name("in");
    const bool shows_in = self->render && !self->render->sprites.empty() && self->render->sprites[0]->name == Name("in");
    if (entry || shows_in) {
        std::optional<BanHandle> bans;
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("raise"));
        if (self->health_bar) self->health_bar->hidden = true;
        if (entry) {
            // The handle is kept across the animation so that exactly this ban is taken back
            // afterwards, leaving bans set by others in place.
            bans = push_bans(store, *self->vis, F_ALL);
            self->health->ignore_damage = true;
        }
        const bool flip = sprite_at(self, 1).flip_x;
        co_await y_animation_play(store, self, animation, flip, store.tick_ts);
        if (entry) {
            if (bans) pop_bans(store, *self->vis, *bans);
            self->health->ignore_damage = false;
        }
        // His own "in" leaves him open to damage, so he may have died during it; a dead soldier's
        // bar stays hidden.
        if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
    } else if (self->reinforcement->fade || self->reinforcement->fade_in) {
        co_await y_reinforcement_fade_in(store, self);
    }
}

// His angle set's walk animations (the first is replaced on a run).
Table* walks_of(const EntityPtr& self) {
    if (!self->render || self->render->sprites.empty()) return nullptr;
    const Table* angles = self->render->sprites[0]->angles.if_table();
    Table* walks = angles ? angles->get("walk").if_table() : nullptr;
    return walks && !walks->array().empty() ? walks : nullptr;
}

// Without a rally position this is where he stands, so the distance is 0 and he doesn't run.
Vec2 rally_target(const EntityPtr& self) {
    return self->nav_rally->pos ? Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y} : pos_of(*self);
}

// A rally order: spread over the squad by its move order, run on long moves.
// True when he died on the way.
Task<bool> reinforcement_rally(Store& store, EntityPtr self) {
    // Asked again after each walk, so an order given on the way is followed before he turns to
    // fighting.
    while (rally_pending(*self)) {
        // A move order of 2 waits 2 x 0.3 = 0.6 s at most, scaled by the random draw. The distance
        // is measured after the wait, from the target as it then is.
        if (const double* order = self->nav_rally->extra.get("move_order").if_number())
            (void)co_await y_wait(store, *order * store_random(store).real() * 0.3);
        const Table* run = self->extra.get("rally_run").if_table();
        const bool runs = run && self->motion &&
                          distance(pos_of(*self), rally_target(self)) > run->get("min_dist").number_or(0);
        const double speed = self->motion ? self->motion->max_speed : 0;
        Value walk;
        if (runs) {
            self->motion->max_speed = speed * run->get("speed_factor").number_or(1);
            // His own copy: the angle table may be shared with his template.
            if (self->render && !self->render->sprites.empty())
                self->render->sprites[0]->angles = self->render->sprites[0]->angles.deep_copy();
            if (Table* w = walks_of(self)) {
                // Element 0 of the array is Key(1) of the table, so this saves the very entry that
                // the next line replaces.
                walk = w->array()[0];
                w->set(Key(1), run->get("animation"));
            }
        }
        const std::optional<bool> died = co_await y_hero_new_rally(store, self);
        if (runs) {
            // Undone before the death check below, so both ways out leave the normal speed and
            // walk, and the factor can't build up over several orders.
            self->motion->max_speed = speed;
            // Looked up again, as the sprite's tables may have changed during the walk. A nil walk
            // means nothing was replaced.
            if (Table* w = walks_of(self); w && !walk.is_nil()) w->set(Key(1), walk);
        }
        if (died.value_or(false)) co_return true;
        // The end animation is played only on a real arrival: a newer order or a stop short of the
        // target skips it.
        const bool arrived = !rally_pending(*self) && distance(pos_of(*self), rally_target(self)) < 1;
        if (runs && arrived) {
            if (const std::string* end = run->get("end_animation").if_string())
                co_await y_animation_play(store, self, Name(*end), std::nullopt, store.tick_ts);
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
        }
    }
    co_return false;
}

Task<> reinforcement_dodge(Store& store, EntityPtr self) {
    // Cleared before the animation, so a dodge set while it plays is kept for the next pass.
    self->dodge->active = false;
    if (self->dodge->animation) co_await y_animation_play(store, self, self->dodge->animation, std::nullopt, store.tick_ts);
    emit_signal(store, "soldier-dodge", static_cast<double>(self->id));
}

// One pass of the fight; true when the tick ends there.
Task<bool> reinforcement_fight(Store& store, EntityPtr self) {
    soldier_courage_upgrade(store, self);
    if (rally_pending(*self) && co_await reinforcement_rally(store, self)) co_return true;
    if (self->dodge && self->dodge->active) co_await reinforcement_dodge(store, self);
    std::string_view melee_status;
    if (self->melee) {
        StepResult r;
        // The call either settles the result in r at once and returns no step, or returns a step
        // whose awaited result replaces it. The ranged attack below works the same way.
        if (auto step = start_soldier_melee_attacks(store, self, r)) r = co_await std::move(*step);
        melee_status = r.status;
        if (r.busy || r.status == A_DONE) co_return true;
        // A melee cooldown normally ends the pass; with continue_in_cooldown he goes on and may
        // shoot meanwhile.
        if (r.status == A_IN_COOLDOWN && !self->melee->continue_in_cooldown) co_return true;
    }
    bool go_back = true;
    if (self->ranged) {
        StepResult r;
        if (auto step = start_soldier_ranged_attacks(store, self, r)) r = co_await std::move(*step);
        if (r.busy || r.status == A_DONE) co_return true;
        // While his ranged attack recovers he holds his place, but still idles and regenerates
        // below.
        if (r.status == A_IN_COOLDOWN) go_back = false;
    }
    if (go_back) {
        // Waiting on a melee cooldown also keeps him from walking back, here without idling or
        // regenerating.
        if (self->melee && self->melee->continue_in_cooldown && melee_status == A_IN_COOLDOWN) co_return true;
        if (soldier_go_back_step(store, self)) co_return true;
    }
    soldier_idle(store, self);
    soldier_regen(store, self);
    co_return false;
}

}  // namespace

Task<> soldier_reinforcement_zq6_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Reinforcement& r = *self->reinforcement;
    // Set before the entry, so the entry counts towards his life: a 1 s entry out of 12 s leaves
    // 11 s.
    r.extra.set("ts", store.tick_ts);
    if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).ts = store.tick_ts;
    emit_signal(store, "spawned-reinforcement", static_cast<double>(self->id));
    co_await reinforcement_entry(store, self);
    for (;;) {
        Health& h = *self->health;
        // Read each pass: renewing the start time extends the life.
        const double start = r.extra.get("ts").number_or(store.tick_ts);
        // Tested before the timeout, so a soldier killed on the tick his time runs out takes the
        // plain death.
        if (h.dead) {
            // Killed: the plain death, never the fading walk.
            r.fade = false;
            r.fade_out = false;
            if (self->ui) self->ui->can_click = false;
            self->tween.reset();
            co_await y_soldier_death(store, self);
            co_return;
        }
        if (time_passed(store.tick_ts - start, r.duration)) {
            // Must come before hp is zeroed: a soldier at 40 hp leaves 40 here. An unset hp counts
            // as hp_max. The fade flags stay as they are, unlike for a killed soldier.
            if (h.hp.value_or(h.hp_max) > 0) r.hp_before_timeout = h.hp.value_or(h.hp_max);
            h.hp = 0;
            if (self->ui) self->ui->can_click = false;
            remove_modifiers(store, self);
            co_await y_soldier_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            // A stun blocks the fight but not the checks above, so it doesn't lengthen his life.
            soldier_idle(store, self);
        } else {
            (void)co_await reinforcement_fight(store, self);
        }
        // Each pass needs this wait; a pass that awaits nothing else would otherwise repeat
        // forever within one tick.
        co_await next_tick();
    }
}

namespace {

// The special soldier brings his entry aura and his buff aura, then fights
// as the others do.
Task<> soldier_reinforcement_special_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // Builds the aura whose template name is stored under the key, at his position and with its
    // animation starting now. Gives an empty pointer when the name is missing or creation fails,
    // and the caller then queues nothing.
    const auto made = [&](std::string_view key) -> EntityPtr {
        const std::string* name = self->extra.get(key).if_string();
        EntityPtr a = name ? store.services.db->create_entity(*name) : EntityPtr();
        if (!a) return a;
        if (a->pos) {
            a->pos->x = pos_of(*self).x;
            a->pos->y = pos_of(*self).y;
        }
        if (a->render && !a->render->sprites.empty()) a->render->sprites[0]->ts = store.tick_ts;
        return a;
    };
    if (EntityPtr in = made("aura_in_t")) queue_insert(store, in);
    if (EntityPtr buff = made("aura_buff_t")) {
        // Ties the aura to him before it is queued, so it has its source from its first tick.
        if (buff->aura) buff->aura->source_id = self->id;
        queue_insert(store, buff);
    }
    // Comes last because the shared routine returns only once his death has played out.
    co_await soldier_reinforcement_zq6_update(self, store, script);
}

// While the buff holds (its tween still), the armour goes at once and the
// fade-out starts, refusing the removal; the tween's end removes it.
bool special_armor_buff_remove(const EntityPtr& self, Store& store, MainScript& script) {
    // Removal can be asked for again while the fade runs. The mark lets the armour be taken back
    // once; a second time would subtract it twice. The result of that call is ignored, as
    // reverse_remove alone decides whether the modifier goes.
    if (!self->extra.get("_armor_back").truthy()) {
        if (const BehaviourRecord* r = store.services.db->scripts().find("mod_armor_buff"); r && r->remove)
            (void)r->remove(self, store, script);
        self->extra.set("_armor_back", true);
    }
    return reverse_remove(self, store, script);
}

bool reinforcements_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check(store, x, y);
}

}  // namespace

// The special soldier shares the insert and info hooks with the plain one and differs only in his
// update. The launcher's row is marked as replacing because its name is already taken by the
// framework's.
void register_reinforcements_zq6(EntityDb& db) {
    db.scripts().add({
        // The game's launcher: both of the framework's hooks and a routine.
        {"power_reinforcements_control",
         {.insert = &power_reinforcements_insert,
          .update = &power_control_update,
          .can_select_point = &reinforcements_can_select_point},
         RowWrites::replaces},
        {"soldier_reinforcement_zq6",
         {.insert = &soldier_reinforcement_insert,
          .update = &soldier_reinforcement_zq6_update,
          .get_info = &soldier_reinforcement_get_info}},
        {"mod_armor_buff_soldier_reinforcement_special", {.remove = &special_armor_buff_remove}},
        {"soldier_reinforcement_special_zq6",
         {.insert = &soldier_reinforcement_insert,
          .update = &soldier_reinforcement_special_update,
          .get_info = &soldier_reinforcement_get_info}},
    });
}

}  // namespace zq::game
