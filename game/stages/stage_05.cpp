// Stage 5: the stage script that brings in Veduzez, the fire that a wave
// event starts to open the upper path, the goblin with its barrel on that
// path, and the town's citizens, lamps and burning house.

#include <utility>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_patches.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// Used by the stage script and the fire to find the upper path and by the registration as its
// script key, so all three depend on this one string.
constexpr std::string_view k_upper_path = "decal_stage_05_upper_path";
constexpr std::string_view k_hero = "hero_stage_05_veduzez";
constexpr std::string_view k_cat = "soldier_stage_05_veduzez_cat";
constexpr Vec2 k_hero_pos{620, 270};

// Compared without taking the root, so limits must be squared as well: cat_arrives uses 100 for a
// distance of 10.
double dist_sq(Vec2 a, Vec2 b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

void send_cat(const EntityPtr& cat, Vec2 to) {
    if (!cat->nav_rally) return;
    cat->nav_rally->center = to;
    // Centre and position get the same point, and the flag that marks the order as new is raised
    // last. A cat without a rally component is left alone.
    cat->nav_rally->pos = Ref<Pos>::make(Pos{to.x, to.y, {}});
    cat->nav_rally->new_ = true;
}

// Waits until the cat is within 10 units of the point, or has lost its position, and then lets it
// rest for 0.5. The coroutine holds its own pointer, so the cat object outlives the wait.
Task<> cat_arrives(Store& store, EntityPtr cat, Vec2 at) {
    while (cat->pos && dist_sq(pos_of(*cat), at) > 100) co_await next_tick();
    Task<bool> rest = y_wait(store, 0.5);
    co_await std::move(rest);
}

EntityPtr bring_hero(Store& store, bool cinematic) {
    EntityPtr hero = insert_hero(store, k_hero, k_hero_pos);
    // Exactly one of the two flags is set. "in_cinematic" is taken back by intro at its end, while
    // "ignore_in_animation" goes with the plain arrival. The result can be null, which callers
    // have to allow for.
    if (hero) hero->extra.set(cinematic ? "in_cinematic" : "ignore_in_animation", true);
    return hero;
}

// Plays the opening step by step, each wait finishing before the next step starts. stage_05_update
// awaits it, so the wave checks there begin only after the camera has been released.
Task<> intro(Store& store) {
    s35_pan(store, 0, {660, 480}, 2);
    co_await next_tick();
    s35_open_cinematic(store);
    s35_pan(store, 5, {660, 390}, 2);
    Task<bool> w1 = y_wait(store, fts(30));
    co_await std::move(w1);
    EntityPtr cat = s35_spawn(store, k_cat, Vec2{542, 434});
    // Without a cat its two walks are skipped and the hero arrives earlier. The second walk ends
    // at (570, 270), 50 to the left of where the hero is inserted.
    if (cat) {
        send_cat(cat, {464, 363});
        Task<bool> w2 = y_wait(store, fts(10));
        co_await std::move(w2);
        Task<> a1 = cat_arrives(store, cat, {464, 363});
        co_await std::move(a1);
        send_cat(cat, {570, 270});
        Task<> a2 = cat_arrives(store, cat, {570, 270});
        co_await std::move(a2);
    }
    EntityPtr hero = bring_hero(store, true);
    Task<bool> w3 = y_wait(store, 1.75);
    co_await std::move(w3);
    // Worked out once and used for both balloons. Without a hero the fixed point is taken, which
    // gives (620, 320).
    const Vec2 at = (hero && hero->pos ? pos_of(*hero) : k_hero_pos) + Vec2{0, 50};
    const Value balloon_pos(Table::make_record({{"x", at.x}, {"y", at.y}}));
    emit_signal(store, "show-balloon_tutorial-pos", Value("S05_INTRO_01"), Value(false), balloon_pos);
    Task<bool> w4 = y_wait(store, 2);
    co_await std::move(w4);
    emit_signal(store, "show-balloon_tutorial-pos", Value("S05_INTRO_02"), Value(false), balloon_pos);
    Task<bool> w5 = y_wait(store, 2);
    co_await std::move(w5);
    if (cat && cat->reinforcement) cat->reinforcement->duration = 0;
    // Cleared before the cinematic closes. Both the cat and the hero are tested again here, since
    // either insertion may have given nothing.
    if (hero) hero->extra.set("in_cinematic", false);
    s35_close_cinematic(store, 2, {512, 360});
}

Task<> stage_05_update(std::shared_ptr<StageScript>, Store& store) {
    // Found once before the intro. The result may be null, so it is tested again before the flag
    // is set.
    const EntityPtr upper = s35_find(store, k_upper_path);
    const double mode = store.level_mode;
    // Only these two modes bring in the hero and the goblin; any other mode goes straight to
    // waiting for the end.
    const bool goblin_mode = mode == GAME_MODE_CAMPAIGN || mode == GAME_MODE_ZQ1;
    if (mode == GAME_MODE_CAMPAIGN) {
        // A skipped cutscene still has to leave the same basics behind: the hero on the map and
        // the camera near him.
        if (s35_cutscenes_skipped(store)) {
            (void)bring_hero(store, false);
            s35_pan(store, 0, {660, 390}, 1);
        } else {
            Task<> cinematic = intro(store);
            co_await std::move(cinematic);
        }
    } else if (mode == GAME_MODE_ZQ1) {
        (void)bring_hero(store, false);
    }
    if (goblin_mode) {
        while (store.wave_group_number < 9) co_await next_tick();
        // Ends the idle loop of upper_path_update from wave group 9 on, which starts the goblin's
        // scene.
        if (upper) upper->extra.set("goblin_out", true);
    }
    while (!(store.waves_finished && !enemies_remain(store))) co_await next_tick();
    behaviour_log(store).debug("-- WON");
}

// ---- fire ----

void fire_on_event(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    // The flag stays up once raised, so an event that comes before fire_update reaches its wait
    // isn't lost.
    self->extra.set("trigger_fire", true);
}

void restart_tween(Store& store, const EntityPtr& e) {
    // Accepts null, so the results of the lookups can be passed on untested. The new start time
    // makes the tween begin now.
    if (!e || !e->tween) return;
    e->tween->disabled = false;
    e->tween->ts = store.tick_ts;
}

// Waits for the wave event, signals the upper path to open and applies the level patch 139 frames
// later. The other entities are looked up beforehand, and each may be missing without stopping the
// rest.
Task<> fire_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr upper = s35_find(store, k_upper_path);
    const EntityPtr light = s35_find(store, "decal_stage_05_light");
    const EntityPtr spores = s35_find(store, "decal_stage_05_light_spores");
    const EntityPtr tree = s35_find(store, "controller_stage_05_tree");
    while (!self->extra.get("trigger_fire").truthy()) co_await next_tick();
    const bool campaign = store.level_mode == GAME_MODE_CAMPAIGN;
    if (campaign) {
        s35_pan(store, 2, {600, 600}, 1.5);
        s35_open_cinematic(store);
    }
    // Set before the wait, so the barrel scene plays during the 139 frames. upper_path_update
    // sounds its explosion 44 + 45 = 89 frames into that scene, ahead of the patch.
    if (upper) upper->extra.set("open_path", true);
    Task<bool> blast = y_wait(store, fts(139));
    co_await std::move(blast);
    restart_tween(store, light);
    restart_tween(store, spores);
    for (std::string_view fire_t : {"decal_stage_05_fire", "decal_stage_05_fire_light"}) {
        // The tween is set to start at the moment of the spawn, so the fire and its light run in
        // step.
        if (EntityPtr fire = s35_spawn(store, fire_t, Vec2{-189, 770}); fire && fire->tween) fire->tween->ts = store.tick_ts;
    }
    if (EntityPtr ps = s35_spawn(store, "ps_stage_05_fire", Vec2{580, 780}); ps && ps->particle_system)
        ps->particle_system->emit = true;
    s35_shake(store, 0.4, 2, 4);
    apply_patch(store, "fire_explosion");
    // Tree and signal are told only after the patch has been applied, so whoever reacts to them
    // finds the path already changed.
    if (tree) tree->extra.set("path_unlocked", true);
    emit_signal(store, "fire_end");
    if (campaign) s35_close_cinematic(store, 2, {600, 450});
}

// ---- upper path ----

Task<> upper_path_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    const auto idle_wait = [&store] { return static_cast<double>(store_random(store).integer(3, 7)); };
    double idle_ts = store.tick_ts;
    double idle_for = idle_wait();
    // True while the one-shot "anim" is running, so "idlestart" is restarted once when it ends.
    bool one_shot = false;
    while (!self->extra.get("goblin_out").truthy()) {
        if (s35_tapped(*self)) {
            s35_clear_tap(*self);
            s35_set_clickable(*self, false);
            queue_sound(store, name_field(f, "sound_rustle"));
            Task<> tap = y_animation_play(store, self, Name("tap"), std::nullopt, store.tick_ts);
            co_await std::move(tap);
            animation_start(self, Name("idlestart"), std::nullopt, store.tick_ts, true);
            // The tap animation has replaced whatever was playing, so the idle timer starts afresh
            // and one_shot is dropped. Otherwise "anim" could follow the tap at once.
            idle_ts = store.tick_ts;
            idle_for = idle_wait();
            one_shot = false;
            s35_set_clickable(*self, true);
        } else if (self->ui && self->ui->can_click) {
            if (time_passed(store.tick_ts - idle_ts, idle_for)) {
                idle_ts = store.tick_ts;
                idle_for = idle_wait();
                animation_start(self, Name("anim"), std::nullopt, store.tick_ts, false);
                one_shot = true;
            } else if (one_shot && animation_finished(store, self)) {
                animation_start(self, Name("idlestart"), std::nullopt, store.tick_ts, true);
                one_shot = false;
            }
        }
        co_await next_tick();
    }
    animation_start(self, Name("goblinout"), std::nullopt, store.tick_ts, false);
    // Places the barrel sound 134 frames into "goblinout"; the wait after it covers the rest of
    // the same animation.
    Task<bool> barrel = y_wait(store, fts(134));
    co_await std::move(barrel);
    queue_sound(store, name_field(f, "sound_barrel"));
    Task<> out = y_animation_wait(store, self);
    co_await std::move(out);
    // Loops until fire_update sets "open_path". If the flag was set during the goblin's scene, it
    // is still up and the script moves on without a stop.
    animation_start(self, Name("idlebarrel"), std::nullopt, store.tick_ts, true);
    while (!self->extra.get("open_path").truthy()) co_await next_tick();
    animation_start(self, Name("openpath"), std::nullopt, store.tick_ts, false);
    Task<bool> fling = y_wait(store, fts(44));
    co_await std::move(fling);
    queue_sound(store, name_field(f, "sound_fling"));
    Task<bool> boom = y_wait(store, fts(45));
    co_await std::move(boom);
    queue_sound(store, name_field(f, "sound_explosion"));
    Task<> open = y_animation_wait(store, self);
    co_await std::move(open);
    queue_remove(store, self);
}

// ---- town ----

void mirror_by_editor(const EntityPtr& self) {
    if (!self->render || self->render->sprites.empty()) return;
    const double flip = self->editor ? self->editor->extra.get("flip").number_or(0) : 0;
    // Assigned in both directions, so a flip value set back to 0 in the editor also turns the
    // sprite back.
    self->render->sprites.front()->flip_x = flip > 0;
}

bool mirrored_insert(const EntityPtr& self, Store&, MainScript&) {
    mirror_by_editor(self);
    return true;
}

// Shared by citizens and lamps. Repeating the step every tick makes an edited value visible
// without inserting the entity again.
Task<> mirrored_editor_update(EntityPtr self, Store&) {
    while (true) {
        mirror_by_editor(self);
        co_await next_tick();
    }
}

Task<> lamp_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    self->extra.set("tree_stun", false);
    // Holds the name of the stun animation in progress and is empty at all other times, so the
    // finish test below never reacts to an idle or a tap animation.
    std::optional<Name> playing;
    while (true) {
        // can_click doubles as the record that the lamp is whole. Breaking it switches the flag
        // off and nothing here switches it back on, so a lamp breaks only once.
        if (s35_tapped(*self) && self->ui && self->ui->can_click) {
            queue_sound(store, name_field(f, "sound_in"));
            s35_clear_tap(*self);
            s35_set_clickable(*self, false);
            queue_sound(store, name_field(f, "sound_break"));
            Task<> tap = y_animation_play(store, self, Name("tap"), std::nullopt, store.tick_ts);
            co_await std::move(tap);
            animation_start(self, Name("idlebreak"), std::nullopt, store.tick_ts, true);
            // Forgets a stun animation that the tap cut short; otherwise its finish step would
            // restart an idle animation over "idlebreak".
            playing.reset();
        }
        // Also discards taps on a broken lamp, which the branch above doesn't handle.
        s35_clear_tap(*self);
        if (self->extra.get("tree_stun").truthy()) {
            self->extra.set("tree_stun", false);
            // A stun raised while the lamp was breaking is handled here after the break, so it
            // already gets "treestunbreak" and then returns to "idlebreak".
            const bool whole = self->ui && self->ui->can_click;
            playing = Name(whole ? "treestun" : "treestunbreak");
            animation_start(self, playing, std::nullopt, store.tick_ts, false);
        }
        if (playing && animation_finished(store, self)) {
            animation_start(self, Name(*playing == Name("treestun") ? "idle" : "idlebreak"), std::nullopt,
                            store.tick_ts, true);
            playing.reset();
        }
        co_await next_tick();
    }
}

Task<> old_window_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr lamp = s35_find(store, "decal_stage_05_lamp_window");
    // Without a lamp that has sprites there is nothing to watch, and the script ends without
    // playing its scene. Past this test the lamp's front sprite is read on every tick.
    if (!lamp || !lamp->render || lamp->render->sprites.empty()) co_return;
    while (lamp->render->sprites.front()->name != Name("tap")) co_await next_tick();
    // Reached when the lamp's front sprite switches to "tap". The window reacts 0.5 later, plays
    // its scene once and is removed.
    Task<bool> pause = y_wait(store, 0.5);
    co_await std::move(pause);
    queue_sound(store, name_field(self->extra, "sound_break"));
    sprites_show(self);
    Task<> play = y_animation_play(store, self, Name("breakclosestlamp"), std::nullopt, store.tick_ts);
    co_await std::move(play);
    sprites_hide(self);
    queue_remove(store, self);
}

Task<> citizen_loop_update(EntityPtr self, Store& store, Ref<MainScript>) {
    sprites_hide(self);
    while (true) {
        // A new wait is drawn each round and counted from the moment the citizen was hidden, so
        // the length of the animation adds to the gap between two appearances.
        const double wait = fts(static_cast<double>(store_random(store).integer(150, 300)));
        const double since = store.tick_ts;
        while (!time_passed(store.tick_ts - since, wait)) co_await next_tick();
        sprites_show(self);
        Task<> play = y_animation_play(store, self, Name("loopeveryxseconds"), std::nullopt, store.tick_ts);
        co_await std::move(play);
        sprites_hide(self);
    }
}

// Stays hidden until wave group 10 and 6 more, plays its opening animation once and then answers
// taps for as long as it exists.
Task<> house_on_fire_update(EntityPtr self, Store& store, Ref<MainScript>) {
    sprites_hide(self);
    while (store.wave_group_number < 10) co_await next_tick();
    Task<bool> pause = y_wait(store, 6);
    co_await std::move(pause);
    sprites_show(self);
    // Drops taps made while the house was hidden. The same is done after the opening animation, so
    // only a later tap plays "tap".
    s35_clear_tap(*self);
    Task<> first = y_animation_play(store, self, Name("secondsafterexplosion"), std::nullopt, store.tick_ts);
    co_await std::move(first);
    s35_clear_tap(*self);
    while (true) {
        if (s35_tapped(*self)) {
            Task<> tap = y_animation_play(store, self, Name("tap"), std::nullopt, store.tick_ts);
            co_await std::move(tap);
            // Cleared after the animation and not before it, so taps made while it runs don't line
            // up a second one.
            s35_clear_tap(*self);
        }
        co_await next_tick();
    }
}

}  // namespace

StageScript stage_05_script() {
    StageScript s;
    s.init = &insert_stage_locations;
    s.update = &stage_05_update;
    // Marks the cutscenes of this stage as skippable; stage_05_update asks s35_cutscenes_skipped
    // before it plays the intro.
    s.skippable_cutscenes = Value(true);
    return s;
}

// Lamps take three hooks: the mirroring pair shared with the basic citizens and their own update.
// The basic citizens get no update, so outside the editor they are only mirrored on insertion.
void register_stage_05_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t["controller_stage_05_fire"].update = &fire_update;
    t["controller_stage_05_fire"].events["on_event"] = &fire_on_event;
    t[k_upper_path].update = &upper_path_update;
    t["decal_stage_05_citizen_basic"].insert = &mirrored_insert;
    t["decal_stage_05_citizen_basic"].editor_update = &mirrored_editor_update;
    t["decal_stage_05_lamp"].insert = &mirrored_insert;
    t["decal_stage_05_lamp"].editor_update = &mirrored_editor_update;
    t["decal_stage_05_lamp"].update = &lamp_update;
    t["decal_stage_05_citizen_old_window"].update = &old_window_update;
    t["decal_stage_05_citizen_loop"].update = &citizen_loop_update;
    t["decal_stage_05_house_on_fire"].update = &house_on_fire_update;
}

}  // namespace zq::game
