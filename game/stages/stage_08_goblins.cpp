/*
 * Runs two goblin attacks of the stage. For the catapult, an event writes a count on a controller,
 * which queues a cart; the cart rolls in, throws goblins onto the nearest road and rolls out,
 * unless taps break it on the way. For the tower strikes, a timed controller spawns a short-lived
 * one that marks a tower, plays the bomb and applies a modifier, which blocks the tower until the
 * player pays or time runs out. The strike routines share state through the tower itself: the
 * _to_be_stunned mark, the saved _type, the repair record and the block count.
 */
#include "game/stages/stage_08_goblins.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/routine_sleep.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using namespace stage_08_kit;
using stage_object_kit::irand;

// ---- the catapult cart ----

Task<> controller_goblin_catapult_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // Written by a wave event now and then: asleep until its fields are.
    KeptField spawn_goblins("spawn_goblins");
    while (true) {
        if (spawn_goblins.of(*self).truthy()) {
            set(*self, "spawn_goblins", Value(false));
            const std::optional<Name> cart_t = name_of(free_field(*self, "catapult_t"));
            // The cart receives its goblin count before it is queued, because its own coroutine
            // reads spawn_count from the cart. Without a usable catapult_t the order is simply
            // used up.
            if (EntityPtr cart = cart_t ? make_at(store, cart_t->view(), k_stage_08_cart_start) : EntityPtr()) {
                set(*cart, "source_id", Value(static_cast<double>(self->id)));
                set(*cart, "spawn_count", Value(field(*self, "enemy_count")));
                queue_insert(store, cart);
            }
        }
        co_await y_fields_written(store, *self, script);
    }
}

// The particle entities of one cart, switched together. The cart's coroutine owns the list and
// queues their removal at its end.
struct Emitters {
    std::vector<EntityPtr> list;
    void emit(bool on) {
        for (const EntityPtr& e : list)
            if (e->particle_system) e->particle_system->emit = on;
    }
    // Flips the offset in place, so it is called once for a turn of the cart; a second call would
    // put the particles back on the old side.
    void mirror() {
        for (const EntityPtr& e : list)
            if (e->particle_system && e->particle_system->emit_offset) e->particle_system->emit_offset->x *= -1;
    }
};

Emitters make_emitters(Store& store, const Entity& cart) {
    Emitters out;
    if (const Table* names = free_field(cart, "particles_name").if_table()) {
        for (const Value& n : names->array()) {
            const std::optional<Name> name = name_of(n);
            EntityPtr ps = name ? make_at(store, name->view(), where(cart)) : EntityPtr();
            // A name that yields no particle system is skipped, so the list can be shorter than
            // particles_name.
            if (!ps || !ps->particle_system) continue;
            // Ties the particle system to the cart by id, as the cart moves after this.
            ps->particle_system->track_id = cart.id;
            ps->particle_system->emit = true;
            queue_insert(store, ps);
            out.list.push_back(ps);
        }
    }
    return out;
}

// A pending tap counts, shows its effect and says whether the cart breaks.
bool cart_tap_breaks(Store& store, const EntityPtr& cart, int& taps) {
    if (!stage_object_kit::tapped(*cart)) return false;
    // Cleared at once, so that one tap isn't counted again on the next tick.
    stage_object_kit::clear_tap(*cart);
    ++taps;
    play_sound(store, *cart, "sound_tap");
    if (const std::optional<Name> fx = name_of(free_field(*cart, "tap_fx_t"))) {
        // The effect lands at random 10 left to 30 right of the cart's position in x, and 0 to 40
        // from it in y.
        const Vec2 at = where(*cart) + Vec2{10.0 + irand(store, -20, 20), 20.0 + irand(store, -20, 20)};
        (void)s35_spawn(store, fx->view(), at);
    }
    // The counter belongs to the caller and runs through both rolls: with taps_to_explode at 5,
    // two taps on the way in and three on the way out break the cart. Without the field the first
    // tap is enough.
    return taps >= static_cast<int>(field(*cart, "taps_to_explode", 1));
}

// Rolls toward `to`; true when tapped to pieces on the way.
Task<bool> y_roll(Store& store, EntityPtr cart, Vec2 to, int& taps) {
    set_destination(cart, to);
    while (true) {
        // Checked before the step, so a tap still pending from the time the cart stood counts at
        // the start of the way back, and a breaking tap wins over arriving on the same tick.
        if (cart_tap_breaks(store, cart, taps)) co_return true;
        if (walk(cart, store.tick_length)) co_return false;
        co_await next_tick();
    }
}

void throw_goblins(Store& store, const EntityPtr& cart) {
    const std::optional<NearestNode> near = nearest_valid_node(store, where(*cart));
    const std::optional<Name> bullet_t = name_of(free_field(*cart, "bullet_t"));
    if (!near || !bullet_t) return;
    play_sound(store, *cart, "sound_fire");
    const Vec2 from = where(*cart) + point_of(free_field(*cart, "bullet_spawn_offset")).value_or(Vec2{});
    const int ahead = static_cast<int>(field(*cart, "nodes_ahead"));
    const int count = static_cast<int>(field(*cart, "spawn_count"));
    for (int i = 1; i <= count; ++i) {
        // Lanes go round 1, 2, 3 and the targets lie two nodes apart. With the nearest node at 40
        // and nodes_ahead at 5, goblins 1 to 4 aim at nodes 47, 49, 51 and 53 on lanes 1, 2, 3 and
        // 1.
        const std::optional<Vec2> to = node_at(store, near->pi, (i - 1) % 3 + 1, near->ni + ahead + 2 * i);
        EntityPtr b = to ? make_at(store, bullet_t->view(), from) : EntityPtr();
        // A goblin without a target node or a bullet is left out; the rest are still thrown.
        if (!b || !b->bullet) continue;
        b->bullet->from = from;
        b->bullet->to = *to;
        b->bullet->source_id = cart->id;
        // The random part runs from fts(0) to fts(10), so a flight is never shorter than the
        // template's and the goblins don't land all together.
        b->bullet->flight_time = b->bullet->flight_time.value_or(0) + fts(irand(store, -5, 5) + 5);
        b->bullet->rotation_speed = b->bullet->rotation_speed.value_or(0) + irand(store, -5, 5);
        set(*b, "path_to_spawn", Value(static_cast<double>(near->pi)));
        queue_insert(store, b);
    }
}

Task<> decal_goblin_catapult_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Kept because the cart rolls back to the point where it came in.
    const Vec2 start = where(*self);
    const Vec2 stop = point_of(free_field(*self, "stop_pos")).value_or(start);
    Emitters emitters = make_emitters(store, *self);
    int taps = 0;
    animation_start(self, Name("walk_right"), false, store.tick_ts, true);
    // Taps can break the cart only inside y_roll; while it stands, aims and throws, nothing looks
    // at them.
    if (co_await y_roll(store, self, stop, taps)) {
        emitters.emit(false);
        play_sound(store, *self, "sound_death");
        co_await y_animation_play(store, self, Name("death"), false, store.tick_ts);
    } else {
        emitters.emit(false);
        co_await y_animation_play(store, self, Name("in"), false, store.tick_ts);
        animation_start(self, Name("idle"), false, store.tick_ts, true);
        co_await y_wait(store, field(*self, "delay_before_hit"));
        animation_start(self, Name("attack"), false, store.tick_ts, false);
        // The goblins leave in the middle of the attack animation, hit_time after its start; the
        // wait after the throw lets the rest of it play.
        co_await y_wait(store, field(*self, "hit_time"));
        throw_goblins(store, self);
        co_await y_animation_wait(store, self);
        animation_start(self, Name("idle_2"), false, store.tick_ts, true);
        play_sound(store, *self, "sound_out");
        co_await y_animation_play(store, self, Name("out"), false, store.tick_ts);
        animation_start(self, Name("walk_left"), false, store.tick_ts, true);
        // Turned before emission starts again, so no particle appears on the wrong side of the
        // cart.
        emitters.mirror();
        emitters.emit(true);
        if (co_await y_roll(store, self, start, taps)) {
            emitters.emit(false);
            co_await y_animation_play(store, self, Name("death"), true, store.tick_ts);
        }
    }
    // Also reached when the cart rolled out unbroken, with its particles still being emitted.
    emitters.emit(false);
    const EntityPtr last = emitters.list.size() > 1 ? emitters.list[1] : EntityPtr();
    // Emission has stopped, but particles already out live on; the wait uses the second emitter's
    // particle_lifetime[1] and is 0 when there is no second emitter.
    co_await y_wait(store, last && last->particle_system ? last->particle_system->particle_lifetime[1] : 0);
    for (const EntityPtr& e : emitters.list) queue_remove(store, e);
    queue_remove(store, self);
}

// ---- tower strikes ----

std::vector<EntityPtr> eligible_towers(const Store& store) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities)
        if (stage_08_tower_can_be_struck(*e)) out.push_back(e);
    return out;
}

Task<> controller_tower_stun_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Draws whole seconds anew at each call, 10 to 20 unless the controller's fields say
    // otherwise.
    const auto pause = [&] {
        return static_cast<double>(irand(store, static_cast<int>(field(*self, "cooldown_min", 10)),
                                         static_cast<int>(field(*self, "cooldown_max", 20))));
    };
    while (store.wave_group_number < 1) co_await next_tick();
    // With the default range the first strike comes 13 to 23 seconds after the first wave group
    // has begun.
    co_await y_wait(store, pause() + 3);
    const std::optional<Name> stun_t = name_of(free_field(*self, "stun_t"));
    while (true) {
        // With no tower to strike, the controller looks again every 3 seconds instead of spending
        // a full pause.
        if (eligible_towers(store).empty() || !stun_t) {
            co_await y_wait(store, 3);
            continue;
        }
        (void)s35_spawn(store, stun_t->view(), where(*self));
        co_await y_wait(store, pause());
    }
}

// The part of the test that is also used for a replacement tower. A tower without a vis component
// passes, since it has no stun ban.
bool strikable_near_bomb(const Entity& e) {
    return e.tower && !e.tower->blocked && e.tower->can_be_mod && e.tower->type != Name("holder") &&
           !e.tower->upgrade_to && !(e.vis && (e.vis->bans & F_STUN));
}

Task<> controller_tower_stun_moment_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::vector<EntityPtr> towers = eligible_towers(store);
    if (towers.empty()) {
        co_await y_wait(store, 3);
        queue_remove(store, self);
        co_return;
    }
    // The index range is valid because the empty list has returned above. The mark set next keeps
    // another strike from choosing the same tower during the long waits that follow.
    EntityPtr tower = towers[static_cast<std::size_t>(irand(store, 0, static_cast<int>(towers.size()) - 1))];
    set(*tower, "_to_be_stunned", Value(true));
    const std::optional<Name> bomb_t = name_of(free_field(*self, "bomb_t"));
    const EntityPtr bomb = bomb_t ? s35_spawn(store, bomb_t->view(), where(*tower)) : EntityPtr();
    // With skip_goblin_anim set, the bomb goes straight to its last animation and wait_time is
    // left out.
    if (bomb && !flag(*self, "skip_goblin_anim")) {
        co_await y_animation_play(store, bomb, Name("start"), std::nullopt, store.tick_ts);
        animation_start(bomb, Name("loop"), std::nullopt, store.tick_ts, true);
        co_await y_wait(store, field(*self, "wait_time"));
    }
    if (bomb) animation_start(bomb, Name("bomb"), std::nullopt, store.tick_ts, false);
    play_sound(store, *self, "sound_fire");
    co_await y_wait(store, field(*self, "hit_time"));
    play_sound(store, *self, "sound_hit");
    const Vec2 at = bomb ? where(*bomb) : where(*tower);
    EntityPtr target = tower;
    // The tower may have been removed or put up for an upgrade during the waits. Then the first
    // strikable tower within the ellipse of 20 around the bomb takes the hit, and if there is
    // none, the bomb goes off without a modifier.
    if (tower->pending_removal || !store.entities.count(tower->id) || (tower->tower && tower->tower->upgrade_to)) {
        target.reset();
        for (const auto& [id, e] : store.entities) {
            if (e->pending_removal || !strikable_near_bomb(*e) || !is_inside_ellipse(where(*e), at, 20)) continue;
            target = e;
            break;
        }
    }
    if (const std::optional<Name> mod_t = name_of(free_field(*self, "mod_t")); target && mod_t)
        (void)s35_modifier(store, mod_t->view(), self->id, target->id);
    s35_shake(store, 0.5, 1, 3);
    // The bomb's animation outlasts the hit, so the bomb is removed only after it has played out.
    if (bomb) {
        co_await y_animation_wait(store, bomb);
        queue_remove(store, bomb);
    }
    set(*tower, "_to_be_stunned", Value(false));
    queue_remove(store, self);
}

bool is_holder(const Entity& tower) {
    return tower.tower && tower.tower->type == Name("holder");
}

Table& repair_of(Entity& tower) {
    // Makes an empty record when none is there; its missing cost then reads as 0 and its missing
    // active as false.
    if (!tower.extra.get("repair").is_table()) tower.extra.set("repair", Table::make());
    return *tower.extra.get("repair").if_table();
}

void block(const Entity& mod, Entity& tower) {
    if (!tower.tower) return;
    Tower& t = *tower.tower;
    t.block_count += 1;
    t.blocked = t.block_count > 0;
    if (!is_holder(tower)) t.can_be_sold = false;
    // The real type is saved only once. A second block on the same tower would otherwise store the
    // broken type as the one to restore. False stands for a tower that had no type, because nil
    // means nothing is saved.
    if (t.extra.get("_type").is_nil()) {
        t.extra.set("_type", t.type ? Value(t.type->view()) : Value(false));
        t.type = Name(k_stage_08_broken_tower);
        set(tower, "trigger_deselect", Value(true));
        // The player pays for the repair through the tower's selection, so a tower without that
        // component gets one.
        if (!tower.user_selection) tower.user_selection = Ref<UserSelection>::make();
    }
    // An existing record is kept, so its cost and active flag aren't reset by another block.
    if (!tower.extra.get("repair").is_table())
        tower.extra.set("repair", Value(Table::make_record({{"cost", field(mod, "repair_cost")}, {"active", false}})));
}

// Opens the tower for use and selling again and drops the repair record. The type isn't restored
// here but in mod_tower_stun_remove, when the modifier goes.
void unblock(Entity& tower) {
    if (!tower.tower) return;
    tower.tower->block_count = 0;
    tower.tower->blocked = false;
    tower.tower->can_be_sold = true;
    set(tower, "trigger_deselect", Value(true));
    if (tower.user_selection) tower.user_selection->allowed = true;
    tower.extra.set("repair", Value());
}

void fade(Store& store, Entity& mod) {
    if (!mod.tween) return;
    mod.tween->disabled = false;
    mod.tween->reverse = true;
    mod.tween->ts = store.tick_ts;
}

// Reads the time from the second key of the first tween property. A modifier without such a key
// gives 0 and is removed without a fade.
double fade_time(const Entity& mod) {
    if (!mod.tween || mod.tween->props.empty() || mod.tween->props.front()->keys.size() < 2) return 0;
    const Table* key = mod.tween->props.front()->keys[1].if_table();
    return key ? key->at(1).number_or(0) : 0;
}

// Finds the tower that now stands where the old one stood; blocked towers and those about to be
// removed don't count.
EntityPtr tower_near(const Store& store, Vec2 at) {
    for (const auto& [id, e] : store.entities)
        if (e->tower && !e->tower->blocked && !e->pending_removal && is_inside_ellipse(where(*e), at, 20)) return e;
    return {};
}

// Takes back the pending choice and forbids new ones, so no second repair can be started during
// the fade; unblock allows the selection again.
void stop_choice(Entity& tower) {
    if (!tower.user_selection) return;
    tower.user_selection->in_progress = false;
    tower.user_selection->allowed = false;
}

Task<> mod_tower_stun_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr tower = self->modifier ? find_entity(store, self->modifier->target_id) : EntityPtr();
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    block(*self, *tower);
    // The modifier takes the tower's position, which is later the only clue for finding a
    // successor.
    put_at(*self, where(*tower));
    const double start = store.tick_ts;
    const double hand_delay = irand(store, 4, 10);
    EntityPtr hand;
    KeptField auto_repair_time("auto_repair_time");
    // The tower's repair record, found again only when its fields changed.
    Table* repair_record = nullptr;
    TableStamp repair_seen;
    while (true) {
        // The tower entity can be replaced while the modifier runs. The one found on the spot is
        // blocked in its place, and target_id follows, because the remove handler looks the tower
        // up by that id.
        if (!alive_in_world(store, *tower)) {
            if (EntityPtr other = tower_near(store, where(*self))) {
                tower = other;
                self->modifier->target_id = tower->id;
                block(*self, *tower);
            }
        }
        if (!repair_seen.holds(tower->extra.view())) {
            repair_record = &repair_of(*tower);
            repair_seen = TableStamp::of(tower->extra.view());
        }
        Table& repair = *repair_record;
        // The player has picked the repair. The active flag makes sure that the cost is taken once
        // only.
        if (tower->user_selection && tower->user_selection->in_progress && !repair.get("active").truthy()) {
            stop_choice(*tower);
            store.player_gold -= repair.get("cost").number_or(0);
            repair.set("active", Value(true));
            if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("repair"));
            fade(store, *self);
            break;
        }
        // After auto_repair_time, 30 seconds by default, the tower comes back without any gold
        // being taken.
        if (time_passed(store.tick_ts - start, num(auto_repair_time.of(*self), 30))) {
            stop_choice(*tower);
            fade(store, *self);
            break;
        }
        // The hand appears once, 4 to 10 seconds after the strike, provided the repair hasn't
        // begun by then.
        if (!hand && time_passed(store.tick_ts - start, hand_delay)) {
            if (const std::optional<Name> hand_t = name_of(free_field(*self, "hand_decal_t"))) {
                hand = s35_spawn(store, hand_t->view(), where(*self));
                if (hand && hand->tween) hand->tween->ts = store.tick_ts;
            }
        }
        co_await next_tick();
    }
    if (hand) queue_remove(store, hand);
    // The tower stays blocked until the modifier has faded from view.
    co_await y_wait(store, fade_time(*self));
    unblock(*tower);
    queue_remove(store, self);
}

// Puts back the type that block saved: a text becomes the type again, false clears it, and nil
// means that nothing was saved and the type stays as it is.
bool mod_tower_stun_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr tower = self->modifier ? find_entity(store, self->modifier->target_id) : EntityPtr();
    if (!tower || !tower->tower) return true;
    const Value saved = tower->tower->extra.get("_type");
    if (const std::string* t = saved.if_string()) tower->tower->type = Name(*t);
    else if (!saved.is_nil()) tower->tower->type.reset();
    // Cleared, so that the next strike on this tower saves its type afresh.
    tower->tower->extra.set("_type", Value());
    return true;
}

}  // namespace

// Adds the mark to the shared test: a tower already chosen by a strike in progress is no target
// for a second one.
bool stage_08_tower_can_be_struck(const Entity& e) {
    return !e.pending_removal && strikable_near_bomb(e) && !flag(e, "_to_be_stunned");
}

void stage_08_goblin_catapult_on_event(const EntityPtr& self, Store& store, std::string_view,
                                       std::span<const Value> args) {
    const std::optional<int> count = args.empty() ? std::nullopt : whole(args[0]);
    // A missing or broken count leaves the fields alone, so the controller isn't given an order.
    if (!count) {
        game_log(store).error("stage 08 goblin catapult: the event needs a whole count");
        return;
    }
    set(*self, "spawn_goblins", Value(true));
    set(*self, "enemy_count", Value(static_cast<double>(*count)));
    game_log(store).info("EVENT CATAPULT SPAWN. COUNT: %s", *count);
}

void bind_stage_08_goblin_events(EntityDb& db) {
    bind_event(db, "controller_stage_08_goblin_catapult", k_stage_08_catapult_event, &stage_08_goblin_catapult_on_event);
}

void register_stage_08_goblin_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_08_goblin_catapult"].update = &controller_goblin_catapult_update;
    s["decal_stage_08_goblin_catapult"].update = &decal_goblin_catapult_update;
    s["controller_stage_08_tower_stun"].update = &controller_tower_stun_update;
    s["controller_stage_08_tower_stun_moment"].update = &controller_tower_stun_moment_update;
    s["mod_stage_08_tower_stun"].update = &mod_tower_stun_update;
    // The only behaviour here with a remove handler: it has to give the tower its type back.
    s["mod_stage_08_tower_stun"].remove = &mod_tower_stun_remove;
}

}  // namespace zq::game
