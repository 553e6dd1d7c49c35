// Stage 3's decorations: fish the player catches for a fisherman (five pay
// a reward), the sheep Davarod that runs back along path 2 after three taps,
// damaging the enemies it passes, and a cow that answers one tap.

#include <cmath>
#include <utility>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// Only the front sprite is tested. A missing render component or an empty sprite list counts as
// not visible, so a true result also means that sprites.front() can be read, as fish_update does
// right after.
bool sprite_visible(const EntityPtr& e) {
    return e->render && !e->render->sprites.empty() && !e->render->sprites.front()->hidden;
}

// ---- fish and fisherman ----

void mirror_fish(const EntityPtr& self) {
    if (!self->render || self->render->sprites.empty()) return;
    // Without an editor component, or without a numeric "flip" in it, the value is 0 and the
    // sprite keeps the facing it has.
    const double flip = self->editor ? self->editor->extra.get("flip").number_or(0) : 0;
    if (flip > 0) self->render->sprites.front()->flip_x = true;
}

// Mirrors once on insertion, while fish_editor_update repeats the same step every tick so that a
// flip value changed in the editor shows up.
bool fish_insert(const EntityPtr& self, Store&, MainScript&) {
    mirror_fish(self);
    return true;
}

Task<> fish_editor_update(EntityPtr self, Store&) {
    while (true) {
        mirror_fish(self);
        co_await next_tick();
    }
}

// One coroutine runs per fish and alternates between hidden and jumping until the fisherman has
// enough. The two scripts share no code path, only fields on the fisherman: this one raises
// "fish_tapped" and reads "_found_all_fish".
Task<> fish_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto draw = [&store](int from, int to) { return static_cast<double>(store_random(store).integer(from, to)); };
    double timer = store.tick_ts;
    double wait = draw(5, 10);
    const std::optional<Name> fisherman_t = name_field(self->extra, "fisherman_t");
    // Looked up once, and the pointer is kept. If the field is missing or nothing is found, the
    // loop below is skipped and the fish goes straight to its removal.
    const EntityPtr fisherman = fisherman_t ? s35_find(store, fisherman_t->view()) : EntityPtr();
    while (fisherman && !fisherman->pending_removal && !fisherman->extra.get("_found_all_fish").truthy()) {
        if (s35_tapped(*self)) {
            // The tap is cleared whether or not the fish is showing, so a tap on empty water can't
            // be saved up and count as a catch on the next jump.
            s35_clear_tap(*self);
            if (sprite_visible(self)) {
                if (const std::optional<Name> tap_t = name_field(self->extra, "tap_t"))
                    (void)s35_spawn(store, tap_t->view(), pos_of(*self));
                // fisherman_update polls this flag, counts one fish for it and lowers it again.
                fisherman->extra.set("fish_tapped", true);
                timer = store.tick_ts;
                // A caught fish stays away longer than one that was missed: 15 to 20 instead of 5
                // to 10, counted from the tap. Switching clicks off stops the rest of the same
                // jump from being caught twice, and the jump itself still plays to its end.
                wait = draw(15, 20);
                s35_set_clickable(*self, false);
            }
        }
        if (time_passed(store.tick_ts - timer, wait)) {
            // The next wait is counted from the start of this jump, not from its end. A draw of 7
            // puts the next jump about 7 after this one began, unless a catch resets the timer
            // first.
            wait = draw(5, 10);
            timer = store.tick_ts;
            sprites_show(self, 1, 1);
            s35_set_clickable(*self, true);
            animation_start(self, Name("jump"), std::nullopt, store.tick_ts, false, 1);
        }
        // The name check ties the finish test to the jump, and the visibility test keeps an
        // already hidden fish from being hidden again on each later tick.
        if (sprite_visible(self) && self->render->sprites.front()->name == Name("jump") &&
            animation_finished(store, self)) {
            sprites_hide(self, 1, 1);
            s35_set_clickable(*self, false);
        }
        co_await next_tick();
    }
    // A fish caught in mid-air when the loop ends finishes its animation before it is removed,
    // while a hidden one is removed at once.
    if (sprite_visible(self)) {
        Task<> last = y_animation_wait(store, self);
        co_await std::move(last);
    }
    queue_remove(store, self);
}

Task<> fisherman_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // This is a reference into the entity, so values written through self->extra below are also
    // seen through f. The coroutine's own copy of self keeps the entity alive across the waits.
    const FreeFields& f = self->extra;
    EntityPtr bubble;
    if (const std::optional<Name> bubble_t = name_field(f, "bubble_t")) {
        bubble = s35_spawn(store, bubble_t->view(), pos_of(*self));
        if (bubble) animation_start(bubble, Name("tap"), std::nullopt, store.tick_ts, false);
    }
    double bubble_ts = store.tick_ts;
    // The hint bubble replays its animation after 6 at first. Once a fish has been counted the
    // pause becomes 15, so the hint shows less often for a player who has understood it.
    double bubble_pause = 6;
    int fish = 0;
    while (fish < 5) {
        if (bubble && time_passed(store.tick_ts - bubble_ts, bubble_pause)) {
            animation_start(bubble, Name("tap"), std::nullopt, store.tick_ts, false, std::nullopt, true);
            bubble_ts = store.tick_ts;
        }
        if (self->extra.get("fish_tapped").truthy()) {
            ++fish;
            // The flag is lowered before the wait below. A catch made during that wait raises it
            // again and is counted on a later pass, whereas clearing it afterwards would lose that
            // catch.
            self->extra.set("fish_tapped", false);
            queue_sound(store, name_field(f, "sound_feedback"));
            // The count picks the animation and the sound: the second fish plays action_2 with
            // sound_single, the third plays action_3 with sound_pile. Animations action_1 to
            // action_5 are needed.
            animation_start(self, Name("action_" + std::to_string(fish)), std::nullopt, store.tick_ts, false);
            Task<bool> pause = y_wait(store, number_field(f, "wait_sound_single").value_or(0));
            co_await std::move(pause);
            queue_sound(store, name_field(f, fish >= 3 ? "sound_pile" : "sound_single"));
            bubble_pause = 15;
        }
        co_await next_tick();
    }
    // Set before the last animation is awaited, so the fish scripts leave their loops while the
    // fisherman is still celebrating. The signals and the reward come only after that animation.
    self->extra.set("_found_all_fish", true);
    Task<> end = y_animation_wait(store, self);
    co_await std::move(end);
    emit_signal(store, "thats-a-lot-of-fish-stage03");
    Vec2 at = pos_of(*self);
    // Each coordinate falls back by itself: a table holding only x = 300 gives 300 with the
    // fisherman's own y. Without the table the gold appears at his position.
    if (const Table* p = f.get("fisherman_pos").if_table()) at = {p->get("x").number_or(at.x), p->get("y").number_or(at.y)};
    emit_signal(store, "got-gold", Value(Table::make_record({{"x", at.x}, {"y", at.y}})),
                Value(f.get("reward").number_or(0)));
}

// ---- cow ----

Task<> cow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    double meal_ts = store.tick_ts;
    // Drawn in frames and converted by fts to the time unit of tick_ts. The wait runs from the
    // start of one meal to the start of the next.
    double wait = fts(static_cast<double>(store_random(store).integer(150, 240)));
    bool eating = false;
    while (!s35_tapped(*self)) {
        if (time_passed(store.tick_ts - meal_ts, wait)) {
            meal_ts = store.tick_ts;
            wait = fts(static_cast<double>(store_random(store).integer(150, 240)));
            animation_start(self, Name("eat"), std::nullopt, store.tick_ts, false);
            // Remembers that the one-shot "eat" is running, so "idle" is started once when it ends
            // and not again on every tick after that.
            eating = true;
        } else if (eating && animation_finished(store, self)) {
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
            eating = false;
        }
        co_await next_tick();
    }
    s35_clear_tap(*self);
    // Clicks go off before the action plays, which makes the first tap the only one that is
    // answered.
    s35_set_clickable(*self, false);
    queue_sound(store, name_field(self->extra, "sound_cast"));
    Task<> action = y_animation_play(store, self, Name("action"), std::nullopt, store.tick_ts);
    co_await std::move(action);
    animation_start(self, Name("idle_symbol"), std::nullopt, store.tick_ts, true);
    // The script never returns after the action. It stays in this loop, discarding taps, while
    // "idle_symbol" keeps playing.
    while (true) {
        s35_clear_tap(*self);
        co_await next_tick();
    }
}

// ---- Davarod ----

void set_click_rect(Entity& e, std::size_t pose) {
    // The poses passed in are 1, 2 and 3, matching the idle animations. When the table, the entry
    // or the ui component is missing, the current rectangle stays in force. A found entry without
    // w or h gets 20 for that side.
    const Table* rects = e.extra.get("click_rects").if_table();
    const Table* r = rects ? rects->at(pose).if_table() : nullptr;
    if (!r || !e.ui) return;
    e.ui->click_rect = Rect{{r->get("x").number_or(0), r->get("y").number_or(0)},
                            {r->get("w").number_or(20), r->get("h").number_or(20)}};
}

// Each tap moves the sheep one pose on: tap 1 plays action_1 and settles in idle_2, tap 2 plays
// action_2 and settles in idle_3, and tap 3 plays action_3 and replaces this entity with the
// running sheep.
Task<> davarod_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    set_click_rect(*self, 1);
    int taps = 0;
    while (true) {
        if (!s35_tapped(*self)) {
            co_await next_tick();
            continue;
        }
        // Cleared before the action is awaited, so a tap flagged while the action plays is still
        // there when the loop comes round and counts as the next one.
        s35_clear_tap(*self);
        ++taps;
        if (taps == 3) {
            queue_sound(store, name_field(f, "sound_fall"));
            queue_sound(store, name_field(f, "sound_enrage"), Value(Table::make_record({{"delay", fts(60)}})));
        }
        Task<> action = y_animation_play(store, self, Name("action_" + std::to_string(taps)), std::nullopt,
                                         store.tick_ts);
        co_await std::move(action);
        if (taps < 3) {
            animation_start(self, Name("idle_" + std::to_string(taps + 1)), std::nullopt, store.tick_ts, true);
            set_click_rect(*self, static_cast<std::size_t>(taps + 1));
            continue;
        }
        Vec2 at = pos_of(*self);
        if (const Table* p = f.get("spawn_pos").if_table()) at = {p->get("x").number_or(at.x), p->get("y").number_or(at.y)};
        if (const std::optional<Name> sheep_t = name_field(f, "enraged_aura")) {
            if (EntityPtr sheep = s35_spawn(store, sheep_t->view(), at)) {
                // davarod_enraged_update reads both fields when it starts and falls back to the
                // same 2 and 88, so the two places have to be changed together.
                sheep->extra.set("path_id", 2);
                sheep->extra.set("node_id", 88);
            }
        }
        emit_signal(store, "baby-davarod-stage03", Value(static_cast<double>(self->id)));
        queue_remove(store, self);
        co_return;
    }
}

// ---- the running sheep ----

bool listed(const std::optional<std::vector<Name>>& list, Name name) {
    // An absent list means "not listed" here. sheep_hit checks for the list first, because there
    // an absent allow list puts no limit on the templates.
    if (!list) return false;
    for (const Name& n : *list) {
        if (n == name) return true;
    }
    return false;
}

// Performs one damage pulse around the sheep. It dereferences self->aura without a test, so the
// caller must have checked it, as davarod_enraged_update does before its loop.
void sheep_hit(Store& store, const EntityPtr& self) {
    const Aura& a = *self->aura;
    const FreeFields& f = self->extra;
    const double lo = number_field(f, "damage_min").value_or(0);
    // With only damage_min given, the upper bound equals the lower one and the damage is fixed.
    const double hi = number_field(f, "damage_max").value_or(lo);
    const auto type = static_cast<std::uint32_t>(number_field(f, "damage_type").value_or(DAMAGE_TRUE));
    const auto filter = [&](const EntityPtr& e, Vec2) {
        if (a.allowed_templates && !listed(a.allowed_templates, e->template_name)) return false;
        for (const Name& n : a.excluded_templates) {
            if (n == e->template_name) return false;
        }
        if (a.filter_source && a.source_id && *a.source_id == e->id) return false;
        // When the aura has a modifier, an enemy that still carries it is passed over, so pulses
        // that overlap the same enemy don't hit it again until the modifier is gone.
        return !a.mod || !has_modifiers(store, e, *a.mod);
    };
    const std::vector<EntityPtr> hit =
        find_enemies_in_range(store, store.entities, pos_of(*self), 0, a.radius, a.vis_flags, a.vis_bans, filter);
    for (const EntityPtr& e : hit) {
        // Rolls are rounded up to whole damage: a roll of 12.3 deals 13.
        s35_damage(store, self->id, e->id, std::ceil(frandom(store, lo, hi)), type);
        if (const std::optional<Name> fx = name_field(f, "hit_fx")) (void)s35_spawn(store, fx->view(), hit_point(*e));
        if (a.mod) (void)s35_modifier(store, a.mod->view(), self->id, e->id);
    }
    // Played once for the pulse, however many enemies were hit, and not at all when there were
    // none.
    if (!hit.empty()) queue_sound(store, name_field(f, "sound_hit"));
}

Task<> davarod_enraged_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    const int pi = static_cast<int>(self->extra.get("path_id").number_or(2));
    int ni = static_cast<int>(self->extra.get("node_id").number_or(88));
    // The loop below uses all three without further tests, so a sheep lacking any of them is
    // removed here.
    if (!paths || !self->aura || !self->motion) {
        queue_remove(store, self);
        co_return;
    }
    const Aura& a = *self->aura;
    const std::optional<double> apply_delay = number_field(a.extra, "apply_delay");
    const std::optional<double> apply_duration = number_field(a.extra, "apply_duration");
    // Backdated so that the first pulse falls due after apply_delay. With a cycle_time of 0.5 and
    // a delay of 0.2, last_hit starts 0.3 in the past and the remaining 0.2 has to pass. Without a
    // delay the first pulse is due at once.
    double last_hit = store.tick_ts - a.cycle_time + apply_delay.value_or(0);
    std::optional<double> first_hit;
    Vec2 target = paths->node_pos(PathAddress{pi, 1, ni}).value_or(pos_of(*self));
    while (ni > 3) {
        const bool can_hit = !self->extra.get("interrupt").truthy();
        // The duration is counted from the first pulse, not from the spawn. Without apply_duration
        // the pulses go on for the whole run, and "interrupt" holds back pulses but not movement.
        const bool in_time = !apply_duration || !first_hit || !time_passed(store.tick_ts - *first_hit, *apply_duration);
        if (can_hit && in_time && time_reached(store.tick_ts - last_hit, a.cycle_time)) {
            last_hit = store.tick_ts;
            if (!first_hit) first_hit = store.tick_ts;
            sheep_hit(store, self);
        }
        const Vec2 at = pos_of(*self);
        // Squared distance, so 25 means closer than 5 units. The target then moves three nodes
        // back: 88, 85, 82 and so on to 4, and the step from 4 to 1 ends the loop.
        if ((at.x - target.x) * (at.x - target.x) + (at.y - target.y) * (at.y - target.y) < 25) {
            ni -= 3;
            // If the path has no such node the old target stays. The sheep is still close to it,
            // so the next tick steps back another three nodes.
            target = paths->node_pos(PathAddress{pi, 1, std::max(ni, 1)}).value_or(target);
        }
        if (at.x != target.x || at.y != target.y) {
            set_destination(self, target);
            if (!walk(self, store.tick_length)) animation_start(self, Name("run"), std::nullopt, store.tick_ts, true);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

// Ties the functions above to the script names under which the framework looks them up. The
// waiting Davarod and the running sheep are separate entries, since the first spawns the second as
// a new entity.
void register_stage_03_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t["decal_stage_03_fish"].insert = &fish_insert;
    t["decal_stage_03_fish"].update = &fish_update;
    t["decal_stage_03_fish"].editor_update = &fish_editor_update;
    t["decal_stage_03_fisherman"].update = &fisherman_update;
    t["decal_stage_03_cow"].update = &cow_update;
    t["decal_stage_03_davarod"].update = &davarod_update;
    t["aura_stage_03_davarod_enraged"].update = &davarod_enraged_update;
}

}  // namespace zq::game
