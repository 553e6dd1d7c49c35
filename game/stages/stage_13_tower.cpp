// Stage 13's sunray tower: its four ritual slots, the charge the standing
// sorcerers give it, the ray a tap fires at the boss or at the strongest
// enemy in reach, its reaction to the boss's strikes and its fall; and the
// health controller that ends the stage once no strike is left.

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_13.hpp"
#include "game/stages/stage_13_obelisks.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

// One standing place of the ritual. A slot is free, reserved for a sorcerer still walking to it,
// or occupied once `sorcerer` is set. tower_update makes four: slots 1 and 2 are on the left, 3
// and 4 on the right, and 1 and 3 are the top ones.
struct Slot {
    EntityPtr sorcerer;
    Vec2 pos;
    bool left = false;
    // Set by s13_determine_spot and cleared on arrival or by s13_kill_sorcerer, so that two
    // walkers are not sent to the same place.
    bool reserved = false;
    bool top = false;
};

// What the tower's routine and the functions it publishes share.
struct Sunray {
    // Empty until tower_update first runs. It is not resized after that, so loops over it can wait
    // between elements.
    std::vector<Slot> slots;
    // Runs from 0 to the `points_to_charge` field. It grows in the loop of tower_update and goes
    // back to 0 when a ray is fired.
    double charge = 0;
    // Guards the one-time summoning of the broken obelisks, so a later recharge does not repeat
    // it.
    bool ever_charged = false;
    // True from the start of boss_ray until the ray's end animation is over. It keeps
    // s13_on_lose_health from replacing the shot's animations.
    bool shooting_boss = false;
    // The last shake queued by s13_on_lose_health, held so that the next strike can remove it
    // before it adds its own.
    EntityPtr shake;
};

// One per tower, made at its insertion and dropped at its removal.
std::map<const Entity*, std::shared_ptr<Sunray>>& sunrays() {
    static std::map<const Entity*, std::shared_ptr<Sunray>> all;
    return all;
}

// Null before the tower's insertion and after its removal, so functions called from outside the
// routine have to test the result.
Sunray* state_of(const Entity& tower) {
    const auto it = sunrays().find(&tower);
    return it == sunrays().end() ? nullptr : it->second.get();
}

void s13_log(const Store& store, LogLevel level, std::string_view fmt, const auto&... args) {
    if (store.services.logs) Logger(*store.services.logs, "level13").log(level, fmt, args...);
}

const Value& sunray_field(const Entity& e, std::string_view key) {
    return rec(free_field(e, "sunray"), key);
}

std::string sunray_text(const Entity& e, std::string_view key) {
    return std::string(sunray_field(e, key).string_or(""));
}

// Turns the 1-based slot number used by scripts into an element of `slots`. Zero, negative
// numbers, numbers past the end and a tower without state all give null.
Slot* slot_at(const Entity& tower, int slot) {
    Sunray* s = state_of(tower);
    if (!s || slot < 1 || slot > static_cast<int>(s->slots.size())) return nullptr;
    return &s->slots[static_cast<std::size_t>(slot - 1)];
}

bool standing(const Slot& s) {
    return s.sorcerer != nullptr;
}

// Counts arrived sorcerers; those on the way have a reserved slot but no `sorcerer`, so they add
// nothing.
int standing_count(const Entity& tower) {
    const Sunray* s = state_of(tower);
    int n = 0;
    if (s)
        for (const Slot& slot : s->slots) n += standing(slot);
    return n;
}

// Reaches just the sorcerers standing in a slot. One that arrives later gets its own value in
// s13_on_sorcerer_arrived.
void set_arms(const Entity& tower, bool up) {
    if (const Sunray* s = state_of(tower))
        for (const Slot& slot : s->slots)
            if (slot.sorcerer) slot.sorcerer->extra.set("raise_arms", up);
}

void sound(Store& store, const Entity& e, std::string_view key) {
    if (e.sound_events) queue_sounds(store, e.sound_events->extra.get(key));
}

// Starts `anim` on both sprites, looping or once.
void start_both(Store& store, const EntityPtr& e, std::string_view anim, bool loop) {
    animation_start(e, Name(anim), std::nullopt, store.tick_ts, loop, std::nullopt, true);
}

// Plays `anim` once on both sprites until either has finished it.
Task<> play_both(Store& store, EntityPtr e, std::string anim) {
    start_both(store, e, anim, false);
    while (!animation_finished(store, e, 1) && !animation_finished(store, e, 2)) co_await next_tick();
}

Task<> charge_start_sequence(Store& store, EntityPtr self, bool& charging);

// `charging` is a local of tower_update, passed by reference through the sequences. It tells which
// animation state the tower is in, while s13_is_charging tells which state the sorcerers call for;
// the loop compares the two.
Task<> charge_stop_sequence(Store& store, EntityPtr self, bool& charging) {
    charging = false;
    set_arms(*self, false);
    sound(store, *self, "ray_end");
    co_await play_both(store, self, sunray_text(*self, "charge_cancel_anim"));
    start_both(store, self, sunray_text(*self, "off_anim"), true);
}

Task<> charge_start_sequence(Store& store, EntityPtr self, bool& charging) {
    // Set before the first wait, so the flag already matches the animation that is starting.
    charging = true;
    set_arms(*self, true);
    sound(store, *self, "charge_start");
    co_await play_both(store, self, sunray_text(*self, "charge_start_anim"));
    // A sorcerer can die while the start animation plays. The count is looked at again here, and
    // the tower then goes through the stop sequence instead of entering the loop.
    if (!s13_is_charging(*self)) {
        co_await charge_stop_sequence(store, self, charging);
    } else {
        start_both(store, self, sunray_text(*self, "charge_loop_anim"), true);
    }
}

// Without a terrain grid each position counts as land, so the terrain test in ray_targets still
// has a value to work with.
double terrain_of(const Store& store, Vec2 at) {
    return store.services.grid ? store.services.grid->cell_type(at.x, at.y).value : TERRAIN_LAND;
}

// Gives the enemies in range in the order find_foremost_enemy sorted them, or an empty list. The
// boss is left out because boss_ray deals with it. An enemy fits when its terrain shares at least
// one bit with `accepted_terrains`, which is land if not given.
std::vector<EntityPtr> ray_targets(Store& store, const Entity& self, const Attack& a) {
    const std::uint32_t accepted = static_cast<std::uint32_t>(num(a.extra.get("accepted_terrains"), TERRAIN_LAND));
    const auto fits = [&](const EntityPtr& e, Vec2) {
        return e->template_name != Name(k_s13_boss) && e->pos &&
               (static_cast<std::uint32_t>(terrain_of(store, where(*e))) & accepted) != 0;
    };
    const std::optional<ForemostEnemy> found =
        find_foremost_enemy(store, store.entities, where(self), a.min_range.value_or(0), a.max_range.value_or(300),
                            a.node_prediction, a.vis_flags, a.vis_bans, fits);
    return found ? found->sorted : std::vector<EntityPtr>{};
}

// Queues the ray as a bullet from `from` to `to`. With no target the ray is aimed at a bare point.
// The result is null, and nothing is queued, when the attack names no bullet or the template can't
// be made into one.
EntityPtr queue_ray(Store& store, const EntityPtr& self, const Attack& a, Vec2 from, Vec2 to,
                    std::optional<EntityId> target, double duration) {
    if (!a.bullet) return nullptr;
    EntityPtr b = make_at(store, a.bullet->view(), from);
    if (!b || !b->bullet) return nullptr;
    b->bullet->from = from;
    b->bullet->to = to;
    b->bullet->target_id = target;
    b->bullet->source_id = self->id;
    b->bullet->damage_factor = self->tower ? self->tower->damage_factor : 1;
    b->bullet->damage_min = Value(a.damage_min.value_or(0));
    b->bullet->damage_max = Value(a.damage_max.value_or(0));
    b->extra.set("ray_duration", duration);
    queue_insert(store, b);
    return b;
}

// Places the mark where the ray lands. `r` turns its sprite and is left alone when not given.
EntityPtr queue_hit_decal(Store& store, const Attack& a, Vec2 at, double bullet_y, std::optional<double> r) {
    if (!a.hit_decal) return nullptr;
    EntityPtr d = make_at(store, a.hit_decal->view(), at);
    if (!d) return nullptr;
    if (d->render && !d->render->sprites.empty()) {
        Sprite& s = *d->render->sprites.front();
        // Makes at.y plus the offset come to bullet_y + 1 wherever the hit is. With the ray
        // starting at y 400 and the hit at y 300 the offset is 101, and 300 + 101 = 401.
        s.sort_y_offset = bullet_y - at.y + 1;
        if (r) s.r = *r;
        s.ts = store.tick_ts;
    }
    queue_insert(store, d);
    return d;
}

Vec2 start_offset(const Entity& self, const Attack& a) {
    Vec2 off = point_of(a.extra.get("ray_start_offset")).value_or(Vec2{});
    // The offset is given for the unflipped sprite, so a flipped tower mirrors it: (12, 40)
    // becomes (-12, 40).
    if (self.render && !self.render->sprites.empty() && self.render->sprites.front()->flip_x) off.x = -off.x;
    return off;
}

// After the shot: the ray lasts its time, then goes, and the tower returns to its state.
Task<> ray_tail(Store& store, EntityPtr self, const Attack& a, EntityPtr decal, double duration) {
    while (!animation_finished(store, self, 1)) co_await next_tick();
    start_both(store, self, std::string(a.extra.get("loop_anim").string_or("ray_loop")), true);
    const double start_len = num(a.extra.get("start_anim_duration"), 0);
    // The ray was queued at `shoot_time`, but this point is reached after the start animation, so
    // the part already spent is taken off. With a duration of 1.5, a start animation of 1.0 and a
    // shot at 0.4, 0.6 has passed and 0.9 is left.
    co_await y_wait(store, duration - (start_len - a.shoot_time.value_or(0)));
    if (decal) queue_remove(store, decal);
    if (self->sound_events) stop_sounds(store, self->sound_events->extra.get("ray_loop"));
    sound(store, *self, "ray_end");
    co_await play_both(store, self, std::string(a.extra.get("end_anim").string_or("ray_end")));
}

// Back to charging, or off, once the ray has gone.
Task<> after_shot(Store& store, EntityPtr self, Attack& attack, bool& charging) {
    // Sorcerers may have died or arrived during the shot, so the next state comes from the present
    // count and not from what `charging` held before it.
    if (s13_is_charging(*self)) {
        co_await charge_start_sequence(store, self, charging);
    } else {
        start_both(store, self, sunray_text(*self, "off_anim"), true);
        charging = false;
    }
    attack.ts = store.tick_ts;
}

// Fires at the enemy with the highest maximum health. Returns false when nobody was in reach at
// the start, and then no animation or sound has been played and tower_update keeps the charge.
// Once the start animation has begun it returns true, even if all targets are gone by the time of
// the shot.
Task<bool> enemy_ray(Store& store, EntityPtr self, Ref<Attack> attack, bool& charging) {
    const Attack& a = *attack;
    std::vector<EntityPtr> found = ray_targets(store, *self, a);
    if (found.empty()) {
        // Looked again in 10 frames.
        attack->ts = store.tick_ts - attack->cooldown.value_or(0) + fts(10);
        co_return false;
    }
    // Kept as a place to aim at in case the second search, after the wait, finds nobody.
    const Vec2 remembered = where(*found.front());
    sound(store, *self, "ray_fire");
    start_both(store, self, std::string(a.extra.get("start_anim").string_or("ray_start")), false);
    co_await y_wait(store, a.shoot_time.value_or(0));
    sound(store, *self, "ray_loop");
    // Searched again because enemies move, die or come into reach during `shoot_time`.
    found = ray_targets(store, *self, a);
    EntityPtr best;
    for (const EntityPtr& e : found)
        if (!best || (e->health && best->health && e->health->hp_max > best->health->hp_max)) best = e;
    const double duration = num(sunray_field(*self, "ray_duration"), 1.5);
    const Vec2 from = where(*self) + start_offset(*self, a);
    const Vec2 to = best ? where(*best) : remembered;
    // With no enemy left the ray goes to the remembered place and carries no target id.
    queue_ray(store, self, a, from, to, best ? std::optional<EntityId>(best->id) : std::nullopt, duration);
    EntityPtr decal = queue_hit_decal(store, a, to, from.y, std::nullopt);
    co_await ray_tail(store, self, a, decal, duration);
    co_await after_shot(store, self, *attack, charging);
    co_return true;
}

// Fires at the boss, following its position up to the moment of the shot. The caller has already
// emptied the charge, so the shot is spent even if the boss goes away during the start animation.
Task<> boss_ray(Store& store, EntityPtr self, Ref<Attack> attack, EntityPtr boss, bool& charging) {
    const Attack& a = *attack;
    Sunray& st = *state_of(*self);
    const Vec2 remembered = where(*boss);
    st.shooting_boss = true;
    sound(store, *self, "ray_fire");
    start_both(store, self, std::string(a.extra.get("start_anim").string_or("ray_start")), false);
    co_await y_wait(store, a.shoot_time.value_or(0));
    sound(store, *self, "ray_loop");
    const double duration = num(sunray_field(*self, "boss_ray_duration"), 2);
    const Vec2 from = where(*self) + start_offset(*self, a);
    EntityPtr decal;
    // The boss may have left the store during the wait. The pointer still holds the entity, so its
    // presence is asked of the store by id. If it is gone, the ray goes to where it stood when the
    // tower was tapped.
    if (store.entities.contains(boss->id) && !boss->pending_removal) {
        boss->extra.set("tanking_ray", true);
        const Vec2 to = where(*boss) + (boss->unit ? boss->unit->hit_offset : Vec2{});
        queue_ray(store, self, a, from, to, boss->id, duration);
        // Turns the decal to the direction of the ray plus a quarter turn. For a boss level with
        // the start and to its right, atan2 gives 0 and the sprite gets pi / 2.
        decal = queue_hit_decal(store, a, to, from.y, std::atan2(to.y - from.y, to.x - from.x) + M_PI / 2);
    } else {
        queue_ray(store, self, a, from, remembered, std::nullopt, duration);
        decal = queue_hit_decal(store, a, remembered, from.y, std::nullopt);
    }
    co_await ray_tail(store, self, a, decal, duration);
    // Cleared before after_shot, so a strike from here on may restart the tower's state animation
    // again.
    st.shooting_boss = false;
    co_await after_shot(store, self, *attack, charging);
}

// Kills the sorcerers one after another while the tower falls, and returns when the animation on
// sprite 2 is over. tower_update ends after it, so the tower no longer charges or answers taps.
Task<> destruction(Store& store, EntityPtr self) {
    if (self->user_selection) {
        // Selection is closed before the first wait, so the tower can't be picked while it falls.
        self->user_selection->allowed = false;
        self->user_selection->in_progress = false;
    }
    animation_start(self, Name(sunray_text(*self, "destroyed_anim")), std::nullopt, store.tick_ts, false, 2, true);
    co_await y_wait(store, fts(10));
    Sunray& st = *state_of(*self);
    for (Slot& slot : st.slots) {
        // Looked at when its turn comes, since s13_kill_sorcerer can empty a slot during the waits
        // between them.
        if (!slot.sorcerer || !slot.sorcerer->health) continue;
        slot.sorcerer->health->hp = 0;
        // A random gap of 0 to 6 frames keeps the deaths from falling on the same frame.
        co_await y_wait(store, fts(kit::irand(store, 0, 6)));
    }
    if (const std::optional<Name> t = name_of(free_field(*self, "sorcerer_t"))) {
        // The second pass goes by template and so reaches sorcerers still walking, which stand in
        // no slot. Those killed above are skipped by their zero health.
        for (const EntityPtr& s : find_all_t(&store, t->view())) {
            if (!s->health || s->health->dead || s->health->hp <= 0) continue;
            s->health->hp = 0;
            co_await y_wait(store, fts(kit::irand(store, 0, 6)));
        }
    }
    while (!animation_finished(store, self, 2)) co_await next_tick();
}

// ---- the events the other families call: (argument, answer table) ----

TablePtr answer_of(std::span<const Value> params) {
    for (const Value& v : params)
        if (const TablePtr* t = v.is_table() ? &v.as_table() : nullptr) return *t;
    return nullptr;
}

void ev_is_charged(const EntityPtr& self, Store&, std::string_view, std::span<const Value> params) {
    if (const TablePtr out = answer_of(params)) out->set("answer", s13_is_charged(*self));
}

void ev_is_charging(const EntityPtr& self, Store&, std::string_view, std::span<const Value> params) {
    if (const TablePtr out = answer_of(params)) out->set("answer", s13_is_charging(*self));
}

// Looks at arrived sorcerers only; a reserved slot does not count for its side.
bool side_has(const Entity& tower, bool left) {
    const Sunray* s = state_of(tower);
    if (s)
        for (const Slot& slot : s->slots)
            if (slot.left == left && slot.sorcerer) return true;
    return false;
}

void ev_has_sorcerers(const EntityPtr& self, Store&, std::string_view, std::span<const Value> params) {
    const TablePtr out = answer_of(params);
    if (!out) return;
    const Value side = params.empty() ? Value() : params[0];
    // A boolean first parameter asks about one side, true being left. With anything else there,
    // such as the answer table itself, the question is whether anyone stands at all.
    out->set("answer", side.is_bool() ? side_has(*self, side.as_bool()) : standing_count(*self) > 0);
}

// Gives the first standing sorcerer of the wanted side, as a 1-based slot number and the slot's
// position. The answer table is left untouched when nobody stands.
void ev_get_sorcerer_position(const EntityPtr& self, Store&, std::string_view, std::span<const Value> params) {
    const TablePtr out = answer_of(params);
    const Sunray* s = state_of(*self);
    if (!out || !s || standing_count(*self) == 0) return;
    bool left = !params.empty() && params[0].truthy();
    // Falls back to the other side. At least one sorcerer stands, as tested above, so the loop
    // below finds a slot after this swap.
    if (!side_has(*self, left)) left = !left;
    for (std::size_t i = 0; i < s->slots.size(); ++i) {
        const Slot& slot = s->slots[i];
        if (slot.left != left || !slot.sorcerer) continue;
        out->set("slot", static_cast<double>(i + 1));
        out->set("pos", Value(Table::make_record({{"x", slot.pos.x}, {"y", slot.pos.y}})));
        return;
    }
}

void ev_get_sorcerer(const EntityPtr& self, Store&, std::string_view, std::span<const Value> params) {
    const TablePtr out = answer_of(params);
    if (!out || params.empty()) return;
    // A parameter that is no number becomes slot 0, which slot_at turns down, so no id is written.
    // The same holds for an empty slot.
    const Slot* slot = slot_at(*self, static_cast<int>(params[0].number_or(0)));
    if (slot && slot->sorcerer) out->set("id", static_cast<double>(slot->sorcerer->id));
}

// Appends a handler to the template's event list, making the list if there is none and leaving
// earlier events in place. An unknown template is passed over.
void add_event(EntityDb& db, std::string_view template_name, std::string_view event, EventHook hook) {
    const EntityPtr t = db.find_template(template_name);
    if (!t) return;
    if (!t->events) t->events = Ref<Events>::make();
    Ref<Event> ev = Ref<Event>::make();
    ev->name = Name(event);
    ev->on_event = hook;
    t->events->list.push_back(ev);
}

// Calls the entity's own handler of `event`, with no parameter.
void call_event(Store& store, const EntityPtr& e, std::string_view event) {
    if (!e->events) return;
    for (const Ref<Event>& ev : e->events->list)
        if (ev && ev->name == Name(event) && ev->on_event) ev->on_event(e, store, event, {});
}

// ---- the routines ----

bool tower_insert(const EntityPtr& self, Store&, MainScript&) {
    // The state must exist before other functions reach the tower. Its slots come later, in
    // tower_update; until then slot_at gives null and no sorcerer can be placed.
    sunrays()[self.get()] = std::make_shared<Sunray>();
    return true;
}

bool tower_remove(const EntityPtr& self, Store&, MainScript&) {
    sunrays().erase(self.get());
    return true;
}

// Each round first checks for the fall, then adds charge, then brings the animation in line with
// the state, then handles a tap. The sequences are awaited, so while one plays no charge is added
// and the fall is not checked.
Task<> tower_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (!state_of(*self)) sunrays()[self.get()] = std::make_shared<Sunray>();
    Sunray& st = *state_of(*self);
    const Table* offsets = free_field(*self, "sorcerer_slots_offsets").if_table();
    for (std::size_t i = 0; i < 4; ++i) {
        // Script tables count from 1, hence i + 1. A missing offset puts the slot at the tower's
        // own position.
        const Vec2 off = offsets && i < offsets->length() ? point_of(offsets->at(i + 1)).value_or(Vec2{}) : Vec2{};
        st.slots.push_back(Slot{nullptr, where(*self) + off, i < 2, false, i % 2 == 0});
    }
    const std::string obelisk_t(free_field(*self, "obelisk_t").string_or(""));
    const std::string broken_t(free_field(*self, "broken_obelisk_t").string_or(""));
    const std::string health_t(free_field(*self, "controller_health").string_or(""));
    const std::size_t expected = static_cast<std::size_t>(num(free_field(*self, "expected_obelisks"), 0));
    const double points = num(sunray_field(*self, "points_to_charge"), 100);
    const Table* rates = sunray_field(*self, "points_per_second").if_table();
    const std::string boss_t = sunray_text(*self, "boss_t");
    std::vector<EntityPtr> obelisks;
    bool was_charged = false;
    bool charging = false;
    while (true) {
        if (obelisks.size() < expected) obelisks = find_all_t(&store, obelisk_t);
        const EntityPtr health = s35_find(store, health_t);
        // The default of 1 keeps the tower standing when the controller exists but has not yet
        // written its count.
        if (health && num(health->extra.get("current_health_boss_hits"), 1) <= 0) {
            co_await destruction(store, self);
            co_return;
        }
        const bool want = s13_is_charging(*self);
        if (st.charge < points && want) {
            if (!st.ever_charged) {
                st.ever_charged = true;
                for (const EntityPtr& b : find_all_t(&store, broken_t)) b->extra.set("summoned", true);
            }
            const int n = standing_count(*self);
            // The rate is looked up by the number of sorcerers standing. A number beyond the
            // table's length gives 0, so the table needs an entry for each count that should
            // charge.
            const double rate = rates && n >= 1 && static_cast<std::size_t>(n) <= rates->length()
                                    ? rates->at(static_cast<std::size_t>(n)).number_or(0)
                                    : 0;
            // Adds one tick's share and stops at the limit. At 20 points per second and a tick of
            // 0.05 each round adds 1, so 100 points take 100 rounds.
            st.charge = std::min(points, st.charge + store.tick_length * rate);
            // Reached once per filling, because the block around it is skipped as soon as the
            // charge is full. The obelisks are therefore told once for each charge.
            if (st.charge >= points) {
                if (self->ui) self->ui->can_select = false;
                for (const EntityPtr& o : find_all_t(&store, obelisk_t)) call_event(store, o, k_stage_13_set_charged);
                set_arms(*self, false);
            }
        }
        const bool charged = s13_is_charged(*self);
        const Sprite* body = self->render && self->render->sprites.size() > 1 ? self->render->sprites[1].get() : nullptr;
        // was_charged holds the value from the end of the last round, so this plays on the change
        // to charged and not on each round after it.
        if (!was_charged && charged) {
            set_arms(*self, false);
            sound(store, *self, "charge_end");
            co_await play_both(store, self, sunray_text(*self, "charged_start_anim"));
            start_both(store, self, sunray_text(*self, "charged_loop_anim"), true);
        } else if (body && body->name == Name(sunray_text(*self, "charged_loop_anim"))) {
            // charged: the loop runs on
        } else if (!charging && s13_is_charging(*self)) {
            co_await charge_start_sequence(store, self, charging);
        } else if (charging && !s13_is_charging(*self)) {
            co_await charge_stop_sequence(store, self, charging);
        }
        if (self->user_selection) self->user_selection->allowed = s13_is_charged(*self);
        if (s13_is_charged(*self) && kit::tapped(*self)) {
            kit::clear_tap(*self);
            if (self->ui) self->ui->can_select = true;
            const std::vector<EntityPtr> bosses = boss_t.empty() ? std::vector<EntityPtr>{} : find_all_t(&store, boss_t);
            const EntityPtr boss = bosses.empty() ? nullptr : bosses.front();
            const std::vector<Ref<Attack>>& list = self->attacks->list;
            // The boss comes first, but only while it is on the ground and not dead and the tower
            // has a second attack. Otherwise the tap goes to the first attack, against ordinary
            // enemies.
            if (boss && boss->extra.get("on_ground").truthy() && !(boss->health && boss->health->dead) &&
                list.size() > 1) {
                st.charge = 0;
                co_await boss_ray(store, self, list[1], boss, charging);
            } else if (!list.empty()) {
                // The charge is spent only if a ray was fired. A tap with no enemy in reach leaves
                // the tower charged for another try.
                if (co_await enemy_ray(store, self, list[0], charging)) st.charge = 0;
            }
        }
        // No tap is kept for later.
        kit::clear_tap(*self);
        // Read after the tap was handled: a fired ray gives false here, which lets the charged
        // animation play again at the next filling.
        was_charged = s13_is_charged(*self);
        co_await next_tick();
    }
}

// Sets up the count of strikes, waits until it reaches zero, then shows the fallen tower and takes
// the player's lives. tower_update watches the same count and starts the fall by itself.
Task<> health_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->extra.set("current_health_boss_hits", num(self->extra.get("health_boss_hits"), 3));
    while (num(self->extra.get("current_health_boss_hits"), 1) > 0) co_await next_tick();
    // The broken tower is preferred as the camera's target, then the whole one. With neither
    // found, a fixed point is used.
    EntityPtr target = s35_find(store, self->extra.get("broken_sunray_tower_t").string_or(""));
    if (!target) target = s35_find(store, self->extra.get("sunray_tower_t").string_or(""));
    const Vec2 at = target ? where(*target) : Vec2{512, 384};
    const BuildTarget build = store.services.db ? store.services.db->target : BuildTarget{};
    s35_open_cinematic(store);
    s35_pan(store, 1.5, {at.x, at.y + 70}, OVm<double>(build, 1.0, 1.5));
    co_await y_wait(store, 3);
    emit_signal(store, "end-cinematic");
    // Set after the wait and the end of the cinematic, so the stage is not lost while the camera
    // is still showing the tower.
    store.lives = 0;
    queue_remove(store, self);
}

}  // namespace

void s13_hide_info_if_shown(Store& store, const Entity& e) {
    // The key the GUI keeps the entity of its bottom panel under.
    const Value shown = store.ephemeral ? store.ephemeral->get("selected_entity_id") : Value();
    // The signal names no entity, so it is sent only when the panel is showing `e`; otherwise it
    // would close the panel of something else.
    if (shown.is_number() && static_cast<EntityId>(shown.as_number()) == e.id) emit_signal(store, "hide-bottom-info");
}

EntityPtr s13_tower(Store& store) {
    return s35_find(store, k_s13_tower);
}

// False for a right-hand slot and also for a number that names no slot.
bool s13_spot_is_left_side(const Entity& tower, int slot) {
    const Slot* s = slot_at(tower, slot);
    return s && s->left;
}

// Picks and reserves a place for a sorcerer coming by `path`. The first free slot on that path's
// side wins, then the first free one on the other side. With left path 9, slot 1 taken and slot 2
// free, path 9 gives 2; with both taken it gives 3. Nothing is returned when all slots are taken
// or reserved.
std::optional<int> s13_determine_spot(const Entity& tower, int path) {
    Sunray* s = state_of(tower);
    if (!s) return std::nullopt;
    const bool left = path == static_cast<int>(num(free_field(tower, "left_path"), 9));
    std::optional<int> own, other;
    for (std::size_t i = 0; i < s->slots.size(); ++i) {
        const Slot& slot = s->slots[i];
        if (slot.sorcerer || slot.reserved) continue;
        std::optional<int>& pick = slot.left == left ? own : other;
        if (!pick) pick = static_cast<int>(i + 1);
    }
    const std::optional<int> found = own ? own : other;
    // Reserving changes the state, so each successful call uses up a slot until the sorcerer
    // arrives or is reported dead.
    if (found) s->slots[static_cast<std::size_t>(*found - 1)].reserved = true;
    return found;
}

// Makes a sorcerer at the start of its path and gives it the place to walk to. It does not reserve
// the slot; that is done by s13_determine_spot.
void s13_spawn_sorcerer(Store& store, const EntityPtr& tower, std::optional<int> slot, std::string_view side) {
    const Slot* s = slot ? slot_at(*tower, *slot) : nullptr;
    if (!s) {
        s13_log(store, LogLevel::info, "Tried to spawn an extra sorcerer (we already have %s). Spawning cancelled.",
                num(sunray_field(*tower, "sorcerers_to_charge"), 0));
        return;
    }
    // `side` decides the path when it names one; otherwise the slot's own side does. The walker
    // can thus come along one side and end in a slot on the other.
    const bool left = side == "ov_left" ? true : side == "ov_right" ? false : s->left;
    const int path = static_cast<int>(num(free_field(*tower, left ? "left_path" : "right_path"), left ? 9 : 10));
    const std::optional<Vec2> start =
        store.services.path_db ? store.services.path_db->node_pos({path, 1, 1}) : std::nullopt;
    EntityPtr e = make_at(store, sunray_text(*tower, "sorcerer_t"), start.value_or(where(*tower)));
    if (!e) return;
    if (e->nav_path) {
        e->nav_path->pi = path;
        e->nav_path->spi = 1;
        e->nav_path->ni = 1;
    }
    e->extra.set("path_id", path);
    e->extra.set("left_path", left);
    e->extra.set("is_top", s->top);
    // s13_on_sorcerer_arrived reads this number back to find the slot.
    e->extra.set("ritual_spot", *slot);
    e->extra.set("final_destination", Value(Table::make_record({{"x", s->pos.x}, {"y", s->pos.y}})));
    queue_insert(store, e);
    s13_log(store, LogLevel::info, "Summoned sorcerer. Left path: %s, path id: %s, Ritual spot: %s, destination: %s",
            left, path, *slot, std::to_string(s->pos.x) + "," + std::to_string(s->pos.y));
}

void s13_on_sorcerer_arrived(Store& store, const EntityPtr& tower, const EntityPtr& sorcerer) {
    const int spot = static_cast<int>(num(sorcerer->extra.get("ritual_spot"), 0));
    Slot* slot = slot_at(*tower, spot);
    if (!slot) return;
    // Filled before the count below is taken, so the newcomer is included in it.
    slot->sorcerer = sorcerer;
    slot->reserved = false;
    s13_log(store, LogLevel::info, "Sorcerer arrived on spot %s.", spot);
    const Sunray& st = *state_of(*tower);
    // Sets the arms of the newcomer alone. The charge start sequence raises them for those already
    // standing, but it does not run again when a third sorcerer joins a tower that is charging, so
    // that one gets its value here.
    sorcerer->extra.set("raise_arms", st.charge < num(sunray_field(*tower, "points_to_charge"), 100) &&
                                          standing_count(*tower) >= num(sunray_field(*tower, "sorcerers_to_charge"), 2));
}

// Covers a sorcerer on its way, whose reservation is released, and one standing in the slot.
void s13_kill_sorcerer(Store& store, const EntityPtr& tower, int spot) {
    if (Slot* slot = slot_at(*tower, spot)) {
        if (slot->reserved) {
            slot->reserved = false;
            s13_log(store, LogLevel::info, "Sorcerer on the way to spot %s dead.", spot);
        }
        if (slot->sorcerer) {
            if (slot->sorcerer->health && !slot->sorcerer->health->dead) slot->sorcerer->health->hp = 0;
            // Emptying the slot lowers the standing count. If too few are left, tower_update stops
            // the charging on its own; the charge gathered so far stays.
            slot->sorcerer = nullptr;
            s13_log(store, LogLevel::info, "Sorcerer on spot %s dead.", spot);
        }
    }
    // Marked whatever the slot held, even when `spot` names no slot.
    if (const EntityPtr a = s35_find(store, k_s13_achievement)) a->extra.set("sorcerer_died", true);
}

// Says whether enough sorcerers stand, whatever the charge. It therefore stays true for a full
// tower, and callers that care must ask s13_is_charged first.
bool s13_is_charging(const Entity& tower) {
    return standing_count(tower) >= num(sunray_field(tower, "sorcerers_to_charge"), 2);
}

bool s13_is_charged(const Entity& tower) {
    const Sunray* s = state_of(tower);
    return s && s->charge >= num(sunray_field(tower, "points_to_charge"), 100);
}

// Reacts to a boss strike, `left` being the strikes still to go. At zero there is no shake and no
// restarted animation, since the fall plays its own.
void s13_on_lose_health(Store& store, const EntityPtr& tower, int left) {
    Sunray* st = state_of(*tower);
    if (!st) return;
    if (left > 0) {
        // The earlier shake may have ended by itself, so it is removed only if the store still
        // holds it. This way two shakes don't run on the tower together.
        if (st->shake && store.entities.contains(st->shake->id)) queue_remove(store, st->shake);
        if (EntityPtr a = make_at(store, "aura_shake_entity", where(*tower)); a && a->aura) {
            a->aura->source_id = tower->id;
            a->aura->duration = num(free_field(*tower, "shake_duration"), 0.5);
            a->aura->ts = store.tick_ts;
            a->aura->extra.set("target_id", static_cast<double>(tower->id));
            a->aura->extra.set("amplitude", num(free_field(*tower, "shake_amplitude"), 1));
            a->aura->extra.set("freq_factor", num(free_field(*tower, "shake_frequency"), 1));
            a->aura->extra.set("sprites_to_shake", Value(Table::make({Value(2)})));
            queue_insert(store, a);
            st->shake = a;
        }
    }
    if (tower->render && tower->render->sprites.size() > 1) {
        Sprite& body = *tower->render->sprites[1];
        // Two strikes left gives the damaged look and one left the very damaged one; other values
        // keep the present prefix.
        if (left == 2) body.prefix = Name(sunray_text(*tower, "damaged_health_prefix"));
        if (left == 1) body.prefix = Name(sunray_text(*tower, "very_damaged_health_prefix"));
    }
    if (!st->shooting_boss && left > 0) {
        const char* key = s13_is_charged(*tower) ? "charged_loop_anim" : s13_is_charging(*tower) ? "charge_loop_anim"
                                                                                                : "off_anim";
        // Starts the loop of the present state again after the prefix change. Charged is tested
        // before charging because a full tower with its sorcerers standing meets both.
        start_both(store, tower, sunray_text(*tower, key), true);
    }
}

void register_stage_13_tower_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s13_tower].insert = &tower_insert;
    s[k_s13_tower].update = &tower_update;
    s[k_s13_tower].remove = &tower_remove;
    s[k_s13_health].update = &health_update;
}

// Binds the questions other entities can put to the tower. The handlers sit on the template, so it
// has to be in `db` before this is called.
void bind_stage_13_tower_events(EntityDb& db) {
    add_event(db, k_s13_tower, k_stage_13_is_charged, &ev_is_charged);
    add_event(db, k_s13_tower, "is_charging", &ev_is_charging);
    add_event(db, k_s13_tower, "has_sorcerers", &ev_has_sorcerers);
    add_event(db, k_s13_tower, "get_sorcerer_position", &ev_get_sorcerer_position);
    add_event(db, k_s13_tower, "get_sorcerer", &ev_get_sorcerer);
}

}  // namespace zq::game
