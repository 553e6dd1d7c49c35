// Stage 4: the stage script that holds the end back, the crane the player
// repairs for one drop, the wall that a wave event blows up (two level
// patches open the third path) and the mine cart that crashes after taps.

#include <utility>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_patches.hpp"
#include "framework/world/paths.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// Both names serve twice, as registration keys and for the lookups by which the crane and the wall
// find each other, so a change has to fit both uses.
constexpr std::string_view k_crane = "tower_stage_04_crane";
constexpr std::string_view k_wall = "controller_stage_04_wall_explosion";

// Both halves are needed: the last wave can be out with its enemies still walking, and between two
// waves the map can be empty with more to come.
bool no_enemy_left(Store& store) {
    return store.waves_finished && !enemies_remain(store);
}

// Campaign and ZQ1 wait for the last enemy and then 3 more, which leaves time for closing effects.
// Other modes pause first and finish as soon as the map is clear.
Task<> stage_04_update(std::shared_ptr<StageScript>, Store& store) {
    const double mode = store.level_mode;
    if (mode == GAME_MODE_CAMPAIGN || mode == GAME_MODE_ZQ1) {
        while (!no_enemy_left(store)) co_await next_tick();
        Task<bool> pause = y_wait(store, 3);
        co_await std::move(pause);
        if (mode == GAME_MODE_CAMPAIGN) {
            // Set only in the campaign and only after the pause, just before the coroutine ends.
            store.custom_game_outcome = Value(Table::make_record(
                {{"after_victory_screen", true}, {"next_item_name", "level_04_end"}, {"postpone_unload", true}}));
        }
    } else {
        Task<bool> pause = y_wait(store, 3);
        co_await std::move(pause);
        while (!no_enemy_left(store)) co_await next_tick();
    }
}

// ---- crane ----

Table& repair_of(Entity& e) {
    // The table is created on first use, so the dereference below can't meet a null. crane_update
    // keeps the returned reference for its whole life while crane_drop fetches the table again, so
    // the "repair" field must not be replaced by another table in between.
    if (!e.extra.get("repair").is_table()) e.extra.set("repair", Table::make());
    return *e.extra.get("repair").if_table();
}

// The crane uses only its first attack. A non-null result also proves that e.attacks exists, which
// crane_target relies on.
Ref<Attack> drop_of(const Entity& e) {
    return e.attacks && !e.attacks->list.empty() ? e.attacks->list.front() : Ref<Attack>();
}

Ref<Sprite> bubble_sprite(const EntityPtr& bubble) {
    // Accepts a null bubble, so callers need to test only the result. A non-null sprite also means
    // that the bubble itself can be dereferenced, as crane_update does for its tween.
    return bubble && bubble->render && !bubble->render->sprites.empty() ? bubble->render->sprites.front()
                                                                         : Ref<Sprite>();
}

// Must be called only for an entity with an attacks component, since the range is read from it
// unchecked. Both callers pass a drop obtained through drop_of, which guarantees this.
std::optional<ForemostEnemy> crane_target(Store& store, const Entity& crane, const Attack& drop) {
    // The search circle is centred on the tower's range offset from the crane's position, or on
    // the position itself when there is no tower component.
    const Vec2 origin = pos_of(crane) + (crane.tower ? crane.tower->range_offset : Vec2{});
    const std::optional<double> prediction = drop.node_prediction;
    return find_foremost_enemy(store, store.entities, origin, 0, crane.attacks->range, prediction, drop.vis_flags,
                               drop.vis_bans);
}

// The aim moved to the nearest valid centre-lane node of an active path.
Vec2 on_a_path(const Store& store, Vec2 aim) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return aim;
    NearestQuery q;
    q.valid_only = true;
    const std::vector<NearestNode> nodes = paths->nearest_nodes(aim.x, aim.y, q);
    if (nodes.empty()) return aim;
    // Scans for the smallest distance without relying on the order of the results. On a tie the
    // earlier node wins.
    const NearestNode* best = &nodes.front();
    for (const NearestNode& n : nodes) {
        if (n.dist < best->dist) best = &n;
    }
    return paths->node_pos(PathAddress{best->pi, 1, best->ni}).value_or(aim);
}

// Plays one drop from aiming to the return to the broken state. The caller awaits it, so no hint
// and no purchase is handled until it ends.
Task<> crane_drop(Store& store, EntityPtr self, Ref<Attack> drop, ForemostEnemy first) {
    const Vec2 kept = first.pos;
    queue_sound(store, drop->sound);
    animation_start(self, drop->animation, false, store.tick_ts, false);
    Task<bool> aim = y_wait(store, drop->shoot_time.value_or(0));
    co_await std::move(aim);
    // Aims again after the wind-up, because enemies have moved meanwhile. If none is in range any
    // more, the position from the first search is used and the bullet gets no target_id.
    const std::optional<ForemostEnemy> second = crane_target(store, *self, *drop);
    const Vec2 target = second ? second->pos : kept;
    EntityPtr bullet = drop->bullet ? store.services.db->create_entity(drop->bullet->view()) : EntityPtr();
    if (bullet && bullet->bullet) {
        const Vec2 offset = drop->bullet_start_offset.empty() ? Vec2{} : drop->bullet_start_offset.front();
        const Vec2 from = pos_of(*self) + offset;
        // The template may come without a position, so one is made before it is written. All
        // fields are filled in before queue_insert hands the bullet to the store.
        if (!bullet->pos) bullet->pos = Ref<Pos>::make();
        bullet->pos->x = from.x;
        bullet->pos->y = from.y;
        bullet->bullet->from = from;
        // The landing point is moved onto a path node, so the load comes down on the road even
        // when the predicted position lies beside it.
        bullet->bullet->to = on_a_path(store, target);
        bullet->bullet->damage_factor = self->tower ? self->tower->damage_factor : 1;
        bullet->bullet->source_id = self->id;
        if (second) bullet->bullet->target_id = second->enemy->id;
        queue_insert(store, bullet);
    }
    Task<> end = y_animation_wait(store, self);
    co_await std::move(end);
    animation_start(self, Name("idle_1"), false, store.tick_ts, true);
    // These three changes belong together. Clearing "active" and allowing selection makes the
    // repair available again, and disabling the attack keeps the crane from dropping until the
    // next one is paid for.
    repair_of(*self).set("active", false);
    if (self->user_selection) self->user_selection->allowed = true;
    drop->disabled = true;
}

// A single loop polls the hint, the drop and the purchase in turn. A repair passes through fixed
// states: bought sets "active", the end of the reload enables the attack, and crane_drop undoes
// both.
Task<> crane_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr wall = s35_find(store, k_wall, true);
    animation_start(self, Name("idle_1"), false, store.tick_ts, true);
    EntityPtr bubble;
    if (const std::optional<Name> bubble_t = name_field(self->extra, "bubble_t")) {
        bubble = s35_spawn(store, bubble_t->view(), pos_of(*self));
        // The bubble exists from the start but is fully transparent; its tween fades it in and out
        // later.
        if (const Ref<Sprite> s = bubble_sprite(bubble)) s->alpha = 0;
        // The id is stored so that wall_update and crane_remove can find the bubble. If nothing
        // was spawned the field holds no number, and both skip it.
        self->extra.set("bubble", bubble ? Value(static_cast<double>(bubble->id)) : Value());
    }
    double bubble_ts = store.tick_ts;
    double bubble_pause = 5;
    Table& repair = repair_of(*self);
    // Read once. A missing cost counts as 0, which makes the repair free.
    const double cost = repair.get("cost").number_or(0);

    while (true) {
        const Ref<Sprite> bs = bubble_sprite(bubble);
        const bool wall_triggered = wall && wall->extra.get("trigger_explosion").truthy();
        // Show the hint.
        if (bs && bubble->tween && store.wave_group_number > 0 &&
            time_passed(store.tick_ts - bubble_ts, bubble_pause) && bs->alpha <= 0 && !wall_triggered &&
            store.player_gold >= cost) {
            // The hint waits until the first wave group has come, the gold is enough, the bubble
            // is invisible and the wall has not been triggered. Sprite and tween get the same
            // start time, so the fade begins now.
            bs->ts = store.tick_ts;
            bubble->tween->ts = store.tick_ts;
            bubble->tween->reverse = false;
            bubble->tween->disabled = false;
            bubble_ts = store.tick_ts;
        }
        // Drop once on the foremost enemy in range.
        const Ref<Attack> drop = drop_of(*self);
        // "active" alone isn't enough: it is set at the purchase, while the attack stays disabled
        // until the reload animation has finished.
        if (drop && repair.get("active").truthy() && !drop->disabled) {
            if (std::optional<ForemostEnemy> first = crane_target(store, *self, *drop)) {
                Task<> dropping = crane_drop(store, self, drop, std::move(*first));
                co_await std::move(dropping);
            }
        }
        // Hide the hint.
        const bool menu = self->user_selection && self->user_selection->menu_shown;
        // The test on reverse lets the fade-out start once and not anew on every tick.
        if (bs && bubble->tween && !bubble->tween->reverse &&
            (menu || (bs->alpha > 0 && time_passed(store.tick_ts - bubble_ts, 5)))) {
            bubble->tween->ts = store.tick_ts;
            bubble->tween->reverse = true;
            bubble_ts = store.tick_ts;
            // A hint that ran out returns sooner than one followed by an open menu. Shown at 20,
            // it fades at about 25 and may return from about 35, but after a menu opened at 22 not
            // before about 52.
            bubble_pause = menu ? 30 : 10;
        }
        // The bought repair; gold the player lacks buys nothing.
        if (self->user_selection && self->user_selection->in_progress && !repair.get("active").truthy()) {
            // The request is taken down before the gold is checked, so it is handled once either
            // way. With a cost of 100 and 80 gold it simply lapses, and the player can ask again
            // later.
            self->user_selection->in_progress = false;
            if (store.player_gold >= cost) {
                // Stays false until crane_drop has used the load, so a second repair can't be
                // bought on top of the first.
                self->user_selection->allowed = false;
                store.player_gold -= cost;
                repair.set("active", true);
                if (const std::string* s = repair.get("sound").if_string())
                    queue_sound(store, Name(*s), Value(Table::make_record({{"delay", fts(20)}})));
                Task<> reload = y_animation_play(store, self, Name("reload"), false, store.tick_ts);
                co_await std::move(reload);
                animation_start(self, Name("idle_2"), false, store.tick_ts, true);
                // Enabled last, so the earliest drop comes on the pass after the reload animation.
                if (drop) drop->disabled = false;
            }
        }
        co_await next_tick();
    }
}

void crane_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (const double* id = self->extra.get("bubble").if_number()) {
        // Looked up by id rather than through a kept pointer, so a bubble that has already gone is
        // simply not found.
        if (const EntityPtr bubble = find_entity(store, static_cast<EntityId>(*id))) queue_remove(store, bubble);
    }
}

bool crane_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return false;
    for (const NearestNode& n : paths->nearest_nodes(x, y)) {
        // The limit is the path's own width, or the default if it has none. With a width of 40, a
        // point 35 from a valid node is accepted and one 45 away goes on to the next candidate.
        const double width = paths->path_width(n.pi).value_or(PathDb::default_path_width);
        if (n.dist <= width && paths->is_node_valid(n.pi, n.ni)) return true;
    }
    return false;
}

// ---- wall ----

void wall_on_event(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    // The handler only raises a flag, whatever the event carries. wall_update does the work as a
    // coroutine, and crane_update reads the same flag to hold back its hint.
    self->extra.set("trigger_explosion", true);
}

// Runs the explosion once. All its steps are timed against one start time, so that shake, patches
// and signal stay in line with the blast animation.
Task<> wall_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr crane = s35_find(store, k_crane, true);
    while (!self->extra.get("trigger_explosion").truthy()) co_await next_tick();
    const bool campaign = store.level_mode == GAME_MODE_CAMPAIGN;
    if (campaign) {
        s35_pan(store, 2, {300, 450}, 1.3);
        s35_open_cinematic(store);
    }
    if (crane) {
        if (const double* id = crane->extra.get("bubble").if_number()) {
            if (const EntityPtr bubble = find_entity(store, static_cast<EntityId>(*id))) {
                // The tween is stopped before the alpha is set; a fade still running could
                // otherwise make the bubble visible again.
                if (bubble->tween) bubble->tween->disabled = true;
                if (const Ref<Sprite> s = bubble_sprite(bubble)) s->alpha = 0;
            }
        }
    }
    const EntityPtr blast = s35_spawn(store, "decal_stage_04_wall_explosion", Vec2{512, 384});
    if (blast) animation_start(blast, Name("start"), std::nullopt, store.tick_ts, false);
    // The marks at 275, 290 and 295 frames are all measured from here, so they lie 15 and 5 frames
    // apart and a late tick doesn't push back the ones that follow.
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, fts(275))) co_await next_tick();
    s35_shake(store, 0.4, 2, 4);
    while (!time_reached(store.tick_ts - start, fts(290))) co_await next_tick();
    if (crane) crane->extra.set("trigger_deselect", true);
    apply_patch(store, "wall_explosion_d1");
    while (!time_reached(store.tick_ts - start, fts(295))) co_await next_tick();
    // The second patch follows the first by 5 frames, and the signal goes out only once both have
    // been applied.
    apply_patch(store, "wall_explosion_d2");
    emit_signal(store, "wall_explosion_end");
    // Without a blast or its sprites there is no animation to wait for, and the sequence goes
    // straight on to closing the cinematic.
    if (blast && blast->render && !blast->render->sprites.empty()) {
        Task<> rest = y_animation_wait(store, blast);
        co_await std::move(rest);
        animation_start(blast, Name("idle"), std::nullopt, store.tick_ts, true);
    }
    if (campaign) s35_close_cinematic(store, 2, {400, 400});
}

Task<> wall_explosion_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    // The entries must stay in ascending order, because the loop waits for each in turn and an
    // earlier frame placed later would sound late. The last one, at 274, sits one frame before the
    // shake that wall_update sets at 275.
    const std::pair<double, const char*> sounds[] = {{23, "sound_wall"},  {51, "sound_wall"},  {79, "sound_wall"},
                                                     {110, "sound_fling"}, {113, "sound_wall"}, {274, "sound_explosion"}};
    const double start = store.tick_ts;
    for (const auto& [frame, field] : sounds) {
        while (!time_reached(store.tick_ts - start, fts(frame))) co_await next_tick();
        queue_sound(store, name_field(f, field));
    }
}

// ---- mine cart ----

bool cart_insert(const EntityPtr& self, Store& store, MainScript&) {
    const TablePtr& features = store.services.features;
    // Leaves before the loop flag is set. A missing feature table counts as the option being off,
    // and the cart is inserted as usual.
    if (features && features->get("no_copyrighted_easter_eggs").truthy()) return false;
    self->extra.set("_looping_on_top", true);
    return true;
}

void cart_on_appear(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    // Takes effect between laps: cart_update tests the flag only after a lap and its pause are
    // over.
    self->extra.set("_looping_on_top", false);
}

// The cart circles until "on_appear" arrives, makes its second pass, gets stuck, and then needs
// three taps to crash and be removed.
Task<> cart_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    const double first_loop_wait = number_field(f, "first_loop_wait").value_or(1);
    while (self->extra.get("_looping_on_top").truthy()) {
        co_await next_tick();
        queue_sound(store, name_field(f, "sound_lap"));
        Task<> lap = y_animation_play(store, self, Name("first_pass"), std::nullopt, store.tick_ts);
        co_await std::move(lap);
        Task<bool> rest = y_wait(store, first_loop_wait);
        co_await std::move(rest);
    }
    Task<> last_lap = y_animation_wait(store, self);
    co_await std::move(last_lap);
    queue_sound(store, name_field(f, "sound_lap"));
    Task<> second = y_animation_play(store, self, Name("second_pass"), std::nullopt, store.tick_ts);
    co_await std::move(second);

    // Drops any tap made while the cart was still passing, so only taps on the stuck cart count.
    s35_clear_tap(*self);
    // Starts at 1 so that it matches the animation names: the first tap makes it 2, plays tap_1
    // and settles in idle_2. The third makes it 4, plays tap_3 and ends the loop.
    int count = 1;
    bool tapped_once = false;
    while (count < 4) {
        co_await next_tick();
        if (!tapped_once) {
            animation_start(self, Name("stuck_loop"), std::nullopt, store.tick_ts, false);
            while (!animation_finished(store, self) && !s35_tapped(*self)) co_await next_tick();
            // Until the first tap the stuck animation repeats with a pause between runs. Both
            // waits also end on a tap, so the cart answers without finishing them.
            Task<bool> pause = y_wait(store, first_loop_wait, [self] { return s35_tapped(*self); });
            co_await std::move(pause);
        }
        if (!s35_tapped(*self)) continue;
        s35_clear_tap(*self);
        tapped_once = true;
        ++count;
        const Name tap_anim("tap_" + std::to_string(count - 1));
        if (count < 4) {
            queue_sound(store, name_field(f, "sound_tap"));
            Task<> tap = y_animation_play(store, self, tap_anim, std::nullopt, store.tick_ts);
            co_await std::move(tap);
            animation_start(self, Name("idle_" + std::to_string(count)), std::nullopt, store.tick_ts, true);
        } else {
            // Started without waiting for its end, unlike the earlier taps, because the sounds
            // below are timed to play over it. The crash sound falls wait_creeper_loop plus
            // wait_crash after the tap.
            animation_start(self, tap_anim, std::nullopt, store.tick_ts, false);
            queue_sound(store, name_field(f, "sound_last_tap"));
            Task<bool> creep = y_wait(store, number_field(f, "wait_creeper_loop").value_or(0));
            co_await std::move(creep);
            queue_sound(store, name_field(f, "sound_lap"));
            Task<bool> crash = y_wait(store, number_field(f, "wait_crash").value_or(0));
            co_await std::move(crash);
            queue_sound(store, name_field(f, "sound_crash"));
            Task<> end = y_animation_wait(store, self);
            co_await std::move(end);
            // Sent after the animation is over and before the cart is queued for removal.
            emit_signal(store, "off-the-rails-stage04");
        }
    }
    queue_remove(store, self);
}

}  // namespace

// Only the stage-wide hooks go here. The crane, the wall and the cart run their own coroutines,
// registered separately below.
StageScript stage_04_script() {
    StageScript s;
    s.init = &insert_stage_locations;
    s.update = &stage_04_update;
    return s;
}

void register_stage_04_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_crane].update = &crane_update;
    // The hook has to return a bool and crane_remove returns nothing, so the lambda adds the
    // result.
    t[k_crane].remove = [](const EntityPtr& self, Store& store, MainScript& script) {
        crane_remove(self, store, script);
        return true;
    };
    t[k_crane].can_select_point = &crane_can_select_point;
    t[k_wall].update = &wall_update;
    t[k_wall].events["on_event"] = &wall_on_event;
    t["decal_stage_04_wall_explosion"].update = &wall_explosion_update;
    t["decal_stage_04_minecraft"].insert = &cart_insert;
    t["decal_stage_04_minecraft"].update = &cart_update;
    t["decal_stage_04_minecraft"].events["on_appear"] = &cart_on_appear;
}

}  // namespace zq::game
