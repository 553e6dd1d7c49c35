/*
 * Runs a hero and her dragon as two coroutines on two entities, which talk through `extra` fields
 * instead of calling each other. Her insert makes the dragon, and each keeps the other's id. For a
 * far rally point `y_walk` writes `ride_to` and `chase`, `y_pickup` answers with the times of
 * contact, and she then shares the dragon's position until `y_carry` reports the arrival. The
 * ultimate passes back and forth in the same way, with `cast_ult` on both, then `ult_path` and
 * `treat`. Either side can call a move off, so a field has to be cleared by the side that acts on
 * it before the next move begins.
 */
#include "game/heroes/hero_rizador.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/easing_helpers.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/modifiers/game_modifiers.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::num;
using herokit::text;

// Slots among her own timed attacks, as the hero frame's helpers take them. The dragon's records
// are reached apart from these, by plain list positions 0 and 1.
constexpr std::size_t k_skill_b = 2;
constexpr std::size_t k_ultimate = 3;
const Name k_idle("idle");

std::optional<Vec2> point(const Entity& e, std::string_view key) {
    return modkit::vec_of(e.extra.get(key));
}
// No point is stored as nil, which the dragon reads as no order: `y_pickup` gives up without a
// `ride_to` and `y_carry` stops without a `carry_to`.
void set_point(Entity& e, std::string_view key, std::optional<Vec2> p) {
    e.extra.set(key, p ? Codec<Vec2>::get(*p) : Value());
}
bool flag(const Entity& e, std::string_view key) {
    return e.extra.get(key).truthy();
}
// Absence is told by the type and not by the value, since 0 is a valid time. A nil `mount_ts` thus
// means that no contact has been announced.
std::optional<double> time_field(const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// The bullet template of ranged attack 1 of template `name`.
EntityPtr bullet_template_of(Store& store, std::string_view name) {
    const EntityPtr t = store.services.db ? store.services.db->find_template(name) : nullptr;
    if (!t || !t->ranged || t->ranged->attacks.empty() || !t->ranged->attacks[0]->bullet) return {};
    const EntityPtr b = store.services.db->find_template(t->ranged->attacks[0]->bullet->view());
    return b && b->bullet ? b : EntityPtr{};
}

// Her stats and shot; once she holds a dragon, its shot takes the level's
// damage from her own lists.
void rizador_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.ranged = true;
    hero_level_up_common(self, store, initial, form);
    if (self->extra.get("dragon").is_nil()) return;
    if (const EntityPtr b = bullet_template_of(store, text(self->extra.get("dragon_t")))) {
        // The lists are keyed by her level. A missing list or entry gives none, and the bullet
        // then keeps the damage it had.
        const auto at = [&](std::string_view key) -> std::optional<double> {
            const Table* list = self->extra.get(key).if_table();
            const Value& v = list ? list->get(Key(self->hero->level)) : Value();
            return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
        };
        // The numbers go into the bullet's template and not into a shot, so they count for the
        // bolts that `y_dragon_shot` makes afterwards.
        if (auto v = at("dragon_ranged_damage_min")) b->bullet->damage_min = *v;
        if (auto v = at("dragon_ranged_damage_max")) b->bullet->damage_max = *v;
    }
}

bool rizador_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &rizador_level_up;
    // The dragon first, so its shot takes her level from its first bolt.
    EntityPtr dragon = make(store, text(self->extra.get("dragon_t")));
    if (dragon) {
        // The dragon's routine looks her up by this id when it starts, and removes the dragon if
        // it finds nobody.
        dragon->extra.set("id_rizador", Value(static_cast<double>(self->id)));
        // The coordinates are copied and the `Pos` is not shared, so the two move apart from each
        // other until `mount_finish` joins them.
        dragon->pos->x = self->pos->x;
        dragon->pos->y = self->pos->y;
        queue_insert(store, dragon);
        // Has to be set before the common insert below, because `rizador_level_up` returns early
        // while this field is nil and the dragon's bolt would miss her level.
        self->extra.set("dragon", Value(static_cast<double>(dragon->id)));
    }
    const bool ok = hero_insert_common(self, store, k_ultimate, {{"skill_b", k_skill_b}});
    // Her talent: a share of the blows aimed at her miss.
    if (self->dodge && hero_skill_on(*self, "talent_1"))
        self->dodge->chance = hero_skill(*self, "talent_1")->get("dodge_chance").number_or(0);
    // Skills A and C and the fire of her ultimate are the dragon's records:
    // they follow what she has learnt.
    if (dragon) {
        if (dragon->ranged && dragon->ranged->attacks.size() > 1)
            dragon->ranged->attacks[1]->disabled = !hero_skill_on(*self, "skill_a");
        // Position 0 is the bite of skill C and position 1 the fire of the ultimate, the order in
        // which `y_combat` reads them. If she has no ultimate record, the fire counts as disabled.
        if (dragon->timed_attacks && dragon->timed_attacks->list.size() > 1) {
            dragon->timed_attacks->list[0]->disabled = !hero_skill_on(*self, "skill_c");
            const Ref<Attack> u = hero_timed(*self, k_ultimate);
            dragon->timed_attacks->list[1]->disabled = !u || u->disabled;
        }
    }
    return ok;
}

// Looks the dragon up anew by its id, so an entity that has gone comes back as empty. Callers have
// to check the result before they use it.
EntityPtr dragon_of(const Store& store, const Entity& self) {
    const Value& id = self.extra.get("dragon");
    return id.is_number() ? find_entity(store, static_cast<EntityId>(id.as_number())) : EntityPtr{};
}

// What her routine keeps from its start and between passes.
struct Rider {
    HeroFrameState frame;
    // `riding` begins at contact, in `mount_finish`; `ride_shown` follows at `ride_anim_ts`, in
    // `ride_begin`. Between the two she is already carried but hidden, and she does not shoot.
    bool riding = false;
    bool mounting = false;
    bool ride_shown = false;
    // This, `shoot_anim` and `damage_factor` are read once at the start of her routine, before any
    // ride changes them. `y_transfer_out` puts them back from here.
    double z = 0;
    std::optional<Name> shoot_anim;
    double damage_factor = 1;
    EntityPtr ride_ps;
    bool casting = false;
};

// Withdraws the announced contact on her side and shows her again. The dragon learns of it through
// `cancel_transfer`, which `y_pickup` tests after each tick of its approach.
void mount_abort(Entity& self, Entity& dragon) {
    self.extra.set("mount_ts", Value());
    self.extra.set("ride_anim_ts", Value());
    if (self.render && !self.render->sprites.empty()) self.render->sprites[0]->hidden = false;
    dragon.extra.set("cancel_transfer", true);
}

void mount_finish(Store& store, const EntityPtr& self, const EntityPtr& dragon, Rider& r) {
    // Her standing sprite goes out at contact. `ride_begin` shows it again with the riding look
    // once the pick-up animation is over.
    sprite_at(self, 1).hidden = true;
    self->pos = dragon->pos;  // shared: she moves with the dragon
    self->motion->speed = Vec2{};
    r.ride_ps = herokit::trail_on(store, self, Name(self->transfer->extra.get("particles_name").string_or("")));
    // The talent's factor replaces her own for the length of the ride. It must not be read back as
    // her normal one, which is why `Rider` holds the earlier value.
    if (hero_skill_on(*self, "talent_2")) self->unit->damage_factor = hero_skill(*self, "talent_2")->get("damage_factor").number_or(1);
    if (self->ranged && !self->ranged->attacks.empty()) self->ranged->attacks[0]->animation = Name("walk_2_attack");
    r.riding = true;
}

void ride_begin(Store& store, const EntityPtr& self, const EntityPtr& dragon, Rider& r) {
    Sprite& s = sprite_at(self, 1);
    s.prefix = Name("hero_rizador_walk2Def");
    // On the dragon's back her position is the dragon's point on the ground, so the sprite has to
    // be lifted by the flight height.
    s.offset = Vec2{0, dragon->extra.get("flight_height").number_or(0)};
    s.z = Z_FLYING_HEROES;
    sprite_at(dragon, 1).z = Z_FLYING_HEROES;
    // Starts from the announced time and not from the present tick. `y_pickup` starts the dragon's
    // own `walk_2` from the same time, so the two loops run in step even if this tick comes a
    // little late.
    animation_start(self, Name("walk_2"), std::nullopt, time_field(*self, "ride_anim_ts").value_or(now(store)), true, 1, true);
    s.hidden = false;
    r.ride_shown = true;
}

// Off the dragon's back, where it set her down.
Task<> y_transfer_out(Store& store, EntityPtr self, EntityPtr dragon, Rider& r) {
    // `y_walk` calls this at the end of walks on foot too, where there is nothing to undo.
    if (!r.riding) co_return;
    // A new `Pos` with the present coordinates ends the sharing. Without it she would go on moving
    // with the dragon after she has got off.
    self->pos = Ref<Pos>::make(Pos{self->pos->x, self->pos->y, {}});
    self->unit->damage_factor = r.damage_factor;
    self->extra.set("ride_anim_ts", Value());
    if (r.ride_ps && r.ride_ps->particle_system) {
        r.ride_ps->particle_system->emit = false;
        r.ride_ps->particle_system->source_lifetime = 1;
    }
    r.ride_ps.reset();
    Sprite& s = sprite_at(self, 1);
    s.prefix = Name("hero_rizadorDef");
    s.offset = Vec2{};
    s.z = r.z;
    // The dragon goes back to the flying layer, or to her normal layer if that one is higher, so
    // it is not drawn beneath her.
    if (dragon) sprite_at(dragon, 1).z = r.z > Z_FLYING_HEROES ? r.z : Z_FLYING_HEROES;
    s.hidden = false;
    if (self->ranged && !self->ranged->attacks.empty()) self->ranged->attacks[0]->animation = r.shoot_anim;
    r.riding = false;
    r.ride_shown = false;
    animation_start(self, Name("walk_2_out"), std::nullopt, now(store), false, 1);
    // The dismount may be cut short by a new rally order, which `rizador_update` then takes up in
    // its loop, or by her death.
    while (!animation_finished(store, self) && !rally_pending(*self) && !(is_dead(*self) && !self->health->ignore_damage))
        co_await next_tick();
}

// A move to a new rally point: walking, or riding the dragon when far.
Task<> y_walk(Store& store, EntityPtr self, Rider& r) {
    const EntityPtr dragon = dragon_of(store, *self);
    // Kept for the whole move, since `start` may run several times and overwrites both fields each
    // time. Reading them inside `start` would save the values of the move instead of her own.
    const std::uint32_t bans = self->vis->bans;
    const std::uint32_t immune = self->health->immune_to;
    Vec2 dest;
    // Takes up the current rally order. It runs at the start and again for each order that comes
    // in on the way, so it has to cope with the dragon being idle, on its way, or already carrying
    // her.
    const auto start = [&] {
        dest = Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y};
        self->nav_rally->new_ = false;
        self->extra.set("transfer_arrived", false);
        unblock_target(store, *self);
        if (self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
        set_bans(*self->vis, F_ALL);
        self->health->immune_to = self->nav_rally->immune_to;
        if (!dragon) return;
        if (r.riding) {
            // In the air the order is just a change of course: `y_carry` reads `carry_to` afresh
            // each tick and turns toward the new point.
            set_point(*dragon, "ride_to", dest);
            set_point(*dragon, "carry_to", dest);
            return;
        }
        const bool want = hero_will_transfer(self, dest);
        const bool announced = time_field(*self, "mount_ts").has_value();
        if (announced && !want) mount_abort(*self, *dragon);
        // Read a second time on purpose, because `mount_abort` may have cleared it just above. If
        // contact is still announced the dragon only gets the new goal; otherwise it is called or
        // sent off from the start.
        if (time_field(*self, "mount_ts")) {
            set_point(*dragon, "ride_to", dest);
        } else {
            set_point(*dragon, "ride_to", want ? std::optional<Vec2>(dest) : std::nullopt);
            dragon->extra.set("chase", want);
            if (!want) dragon->extra.set("cancel_transfer", true);
        }
    };
    start();
    while (!(self->pos->x == dest.x && self->pos->y == dest.y) && !flag(*self, "transfer_arrived") &&
           !(is_dead(*self) && !self->health->ignore_damage)) {
        const std::optional<double> mount_ts = time_field(*self, "mount_ts");
        // The animation is dated back to the moment the dragon began its own pick-up animation.
        // With a contact time of 0.5 s and a pick-up begun at 10.0, `mount_ts` is 10.5 and her
        // animation starts from 10.0, so both reach contact on the same frame.
        if (mount_ts && !r.mounting && dragon) {
            r.mounting = true;
            animation_start(self, Name("walk_2_in"), herokit::flipped(*dragon),
                            *mount_ts - dragon->extra.get("pickup_contact_time").number_or(0), false, 1, true);
        }
        // The new order is taken up within the same tick; the loop then tests its conditions
        // against the new `dest`.
        if (rally_pending(*self)) {
            start();
            continue;
        }
        if (r.riding) {
            if (!r.ride_shown && time_field(*self, "ride_anim_ts") && time_reached(now(store), *time_field(*self, "ride_anim_ts")))
                ride_begin(store, self, dragon, r);
            if (r.ride_shown) {
                StepResult shot;
                if (auto s = start_hero_ranged_attacks(store, self, shot)) shot = co_await std::move(*s);
            }
        } else if (r.mounting && mount_ts && time_reached(now(store), *mount_ts)) {
            // Cleared at contact, so that the next pass does not take the old time for a new
            // announcement and start the mounting animation again.
            self->extra.set("mount_ts", Value());
            r.mounting = false;
            mount_finish(store, self, dragon, r);
        } else {
            // She walks on toward the goal while the dragon is coming. `y_pickup` counts on this
            // when it works out where she will be at contact.
            set_destination(self, dest);
            if (!r.mounting) animation_start(self, Name("walk"), dest.x < self->pos->x, now(store), true, 1);
            const bool there = walk(self, store.tick_length);
            self->motion->speed = Vec2{};
            if (there) {
                // She got there on foot before contact, so the pick-up is called off and the
                // half-played mounting animation gives way to idle.
                if (r.mounting && dragon) {
                    mount_abort(*self, *dragon);
                    r.mounting = false;
                    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
                }
                break;
            }
        }
        co_await next_tick();
    }
    if (dragon) {
        dragon->extra.set("chase", false);
        if (r.mounting) {
            mount_abort(*self, *dragon);
            r.mounting = false;
        }
        // After a ride that brought her to the goal no cancel is sent, as the dragon has already
        // closed the move itself. On foot, or if she died on the way, it has to be told to give
        // up.
        if (!r.riding || is_dead(*self)) dragon->extra.set("cancel_transfer", true);
    }
    // Comes before the bans and immunity are restored, so she keeps the protection of the move
    // until she has finished getting off.
    co_await y_transfer_out(store, self, dragon, r);
    self->motion->speed = Vec2{};
    set_bans(*self->vis, bans);
    self->health->immune_to = immune;
}

// Skill B: a stunning shot at the middle of a group.
Task<bool> y_stun_shot(Store& store, EntityPtr self, Ref<Attack> b) {
    const auto bans = static_cast<std::uint32_t>(num(*b, "bans"));
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0, b->max_range.value_or(0), 0.0, 0, bans);
    // With no enemy or too few in range the skill is put off by 5 frames, which spares the search
    // on the ticks between. The false result leaves this tick free for a basic attack.
    if (!found || found->sorted.size() < static_cast<std::size_t>(num(*b, "min_targets", 1))) {
        delay_attack(store, *b, fts(5));
        co_return false;
    }
    const EntityPtr tpl = store.services.db->find_template(b->bullet ? b->bullet->view() : "");
    const double flight = tpl && tpl->bullet ? tpl->bullet->flight_time.value_or(0.5) : 0.5;
    std::optional<Vec2> aim = find_center_of_group(store, found->sorted, flight);
    if (!aim) co_return false;
    const bool left = aim->x < self->pos->x;
    if (b->animation) animation_start(self, b->animation, left, now(store), false, 1);
    // An interruption uses up the tick but not the skill: `ts` is left as it was, so the cooldown
    // has not begun.
    if (co_await y_hero_wait(store, self, b->shoot_time.value_or(0))) co_return true;
    // The group has moved on during the wind-up, so the aim is taken again just before the shot,
    // with the earlier one as a fallback. `left` stays as first chosen, to match the animation
    // already playing.
    aim = find_center_of_group(store, found->sorted, flight).value_or(*aim);
    const Vec2 off = modkit::vec_of(b->extra.get("offset")).value_or(Vec2{});
    if (EntityPtr shot = make(store, b->bullet); shot && shot->bullet) {
        // Offsets are given for facing right. Facing left, an offset of (12, 30) becomes (-12,
        // 30).
        const Vec2 from = pos_of(*self) + Vec2{left ? -off.x : off.x, off.y};
        shot->pos->x = from.x;
        shot->pos->y = from.y;
        shot->bullet->from = from;
        shot->bullet->to = *aim;
        shot->bullet->source_id = self->id;
        queue_insert(store, shot);
    }
    hero_skill_xp(store, self, "skill_b");
    (void)co_await y_hero_animation_wait(store, self);
    b->ts = now(store);
    co_return true;
}

// Stores an address as a table with `pi`, `spi` and `ni`, or nil for none. `address` reads it back
// and takes 1 for a number that is missing from the table.
void set_address(Entity& e, std::string_view key, std::optional<PathAddress> a) {
    if (!a) {
        e.extra.set(key, Value());
        return;
    }
    TablePtr t = Table::make();
    t->set("pi", static_cast<double>(a->pi));
    t->set("spi", static_cast<double>(a->spi));
    t->set("ni", static_cast<double>(a->ni));
    e.extra.set(key, Value(t));
}
std::optional<PathAddress> address(const Entity& e, std::string_view key) {
    const Table* t = e.extra.get(key).if_table();
    if (!t) return std::nullopt;
    return PathAddress{static_cast<int>(t->get("pi").number_or(1)), static_cast<int>(t->get("spi").number_or(1)),
                       static_cast<int>(t->get("ni").number_or(1))};
}

// The lane-1 node of path `pi` nearest to `at`; none on a path without one.
std::optional<NearestNode> nearest_on(const Store& store, int pi, Vec2 at) {
    if (!store.services.path_db) return std::nullopt;
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    const std::vector<NearestNode> rows = store.services.path_db->nearest_nodes(at.x, at.y, q);
    return rows.empty() ? std::nullopt : std::optional<NearestNode>(rows.front());
}

// The paths that hold the targets, busiest first (ties in the order first met).
std::vector<std::pair<int, int>> find_most_populated_path(const std::vector<EntityPtr>& enemies) {
    // Counts in the order of first meeting. Targets on paths 2, 1, 1, 2, 3 give (2, 2), (1, 2),
    // (3, 1): paths 2 and 1 tie, and the stable sort keeps 2 in front because it was met first.
    std::vector<std::pair<int, int>> paths;
    for (const EntityPtr& e : enemies) {
        const auto pi = static_cast<int>(e->nav_path->pi);
        auto it = std::find_if(paths.begin(), paths.end(), [pi](const auto& p) { return p.first == pi; });
        if (it == paths.end()) {
            paths.emplace_back(pi, 1);
        } else {
            ++it->second;
        }
    }
    std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return paths;
}

// Opens or closes both ways of fast travel together: the field tested for the dragon's ride and
// the teleport's own switch, which has the opposite sense. The dragon closes them while it bites
// or breathes fire and cannot fetch her.
void set_published(Entity& her, bool free) {
    her.extra.set("can_transfer", free);
    if (her.teleport) her.teleport->extra.set("disabled", !free);
}

// Her side of the ultimate: the dragon makes ready, she throws it the treat
// and shows it where to breathe; the fire is the dragon's. True when the
// tick is used.
Task<bool> y_ultimate(Store& store, EntityPtr self, Rider& r, Ref<Attack> u) {
    const EntityPtr dragon = dragon_of(store, *self);
    if (!dragon) co_return false;
    const Vec2 me = pos_of(*self);
    std::vector<std::pair<int, int>> nearest;  // path, index of its node nearest to her
    // Keeps enemies whose node index is lower than that of the node nearest to her, which means
    // they are still coming. The nearest node is looked up once per path and remembered in
    // `nearest`; a path without one is entered as 0, so an enemy at index 1 or higher on it is
    // left out.
    const auto before_her = [&](const EntityPtr& e, Vec2) {
        const auto pi = static_cast<int>(e->nav_path->pi);
        auto it = std::find_if(nearest.begin(), nearest.end(), [pi](const auto& p) { return p.first == pi; });
        if (it == nearest.end()) {
            const std::optional<NearestNode> n = nearest_on(store, pi, me);
            nearest.emplace_back(pi, n ? n->ni : 0);
            it = nearest.end() - 1;
        }
        return e->nav_path->ni < it->second;
    };
    const std::vector<EntityPtr> targets =
        find_enemies_in_range(store, store.entities, me, 0, num(*u, "detection_range"), u->vis_flags, u->vis_bans,
                              before_her, NF_NO_BACKWARDS);
    const std::vector<std::pair<int, int>> paths = find_most_populated_path(targets);
    if (targets.empty() || static_cast<double>(targets.size()) < num(*u, "min_targets", 1) || paths.empty()) {
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    // Ends the cast on both sides. The dragon, waiting in `y_dragon_ultimate`, sees its own
    // `cast_ult` go false and frees itself; the skill may be tried again after a second.
    const auto stand_down = [&] {
        dragon->extra.set("cast_ult", false);
        self->extra.set("cast_ult", false);
        r.casting = false;
        delay_attack(store, *u, 1);
    };
    dragon->extra.set("cast_ult", true);
    r.casting = true;
    // She waits until the dragon has played its opening animation and sets `cast_ult` on her. An
    // interruption or an enemy to fight hand to hand ends the wait, so that she does not stand
    // idle beside a foe.
    while (!flag(*self, "cast_ult")) {
        if (hero_interrupted(*self) || soldier_pick_melee_target(store, self)) {
            stand_down();
            co_return true;
        }
        soldier_idle(store, self);
        co_await next_tick();
    }
    queue_sounds(store, u->extra.get("taunt"));
    if (u->animation) animation_start(self, u->animation, std::nullopt, now(store), false, 1, true);
    if (co_await y_hero_wait(store, self, u->shoot_time.value_or(0))) {
        stand_down();
        co_return true;
    }
    queue_sound(store, u->sound, u->sound_args);
    const int pi = paths.front().first;
    const std::optional<NearestNode> start = nearest_on(store, pi, pos_of(*self));
    // The fire starts three nodes up the path from her, toward the coming enemies: with 40 as the
    // nearest node it begins at 37. The address also releases the dragon from its wait, so the
    // ultimate goes on even if no treat could be made.
    set_address(*dragon, "ult_path", PathAddress{pi, 1, (start ? start->ni : 1) - 3});
    if (EntityPtr treat = make(store, u->bullet); treat && treat->bullet) {
        const bool left = herokit::flipped(*self);
        const Vec2 off = modkit::vec_of(u->extra.get("shoot_offset")).value_or(Vec2{});
        const Vec2 from = pos_of(*self) + Vec2{left ? -off.x : off.x, off.y};
        const Vec2 mouth = modkit::vec_of(dragon->extra.get("mouth_offset")).value_or(Vec2{});
        // The treat flies to the dragon's place in the air, so the flight height is added to its
        // point on the ground.
        const Vec2 to{dragon->pos->x + (herokit::flipped(*dragon) ? -mouth.x : mouth.x),
                      dragon->pos->y + dragon->extra.get("flight_height").number_or(0)};
        place(treat, from);
        treat->bullet->from = from;
        treat->bullet->to = to;
        treat->bullet->source_id = self->id;
        dragon->extra.set("treat", Value(static_cast<double>(treat->id)));
        queue_insert(store, treat);
    }
    (void)co_await y_soldier_animation_wait(store, self);
    r.casting = false;
    self->extra.set("cast_ult", false);
    u->ts = now(store);
    co_return true;
}

Task<> rizador_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Each pass goes through death, stun, movement, level-up, ultimate, skill B and basic attacks
    // in that order. A step that uses the tick starts a new pass, so the earlier ones get their
    // turn again before a later one runs.
    Rider r;
    r.frame = hero_frame_start(store, self, k_ultimate, {k_skill_b, k_ultimate});
    r.z = sprite_at(self, 1).z;
    r.shoot_anim = self->ranged && !self->ranged->attacks.empty() ? self->ranged->attacks[0]->animation : std::nullopt;
    r.damage_factor = self->unit->damage_factor;
    set_published(*self, true);
    while (true) {
        hero_ultimate_lock(store, self, r.frame);
        if (self->health->dead) [[unlikely]] {
            // Being eaten leaves no body to show, so it takes a different respawn animation. The
            // dragon tests the same damage flag to decide whether to play its death scene.
            const bool eaten = self->health->last_damage_types & DAMAGE_EAT;
            if (!eaten) self->unit->hide_after_death = false;
            self->hero->extra.set("respawn_animation", eaten ? "respawn_instakill" : "respawn");
            co_await y_hero_frame_death(store, self, r.frame);
            self->extra.set("trigger_death_animation", false);
            // Set once she is back. The dragon hid its sprite at the end of its death scene and
            // shows it again on this signal.
            if (const EntityPtr dragon = dragon_of(store, *self)) dragon->extra.set("trigger_respawn_animation", true);
        }
        // The hold comes before the rally orders and the level-up, so both stay pending and are
        // taken up on the first free tick.
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        while (rally_pending(*self)) co_await y_walk(store, self, r);
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("lvl_up"));
        // While the bite is in progress the dragon would not answer, so the ultimate stays ready
        // and is tried again on a later pass.
        if (Ref<Attack> u = hero_ready_timed(store, *self, k_ultimate); u && !flag(*self, "dragon_skill_c_in_progress")) {
            if (co_await y_ultimate(store, self, r, u)) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> b = hero_ready_timed(store, *self, k_skill_b); b && !r.casting) {
            if (co_await y_stun_shot(store, self, b)) {
                co_await next_tick();
                continue;
            }
        }
        StepResult ready;
        if (auto step = start_hero_basic_attacks(store, self, true, ready)) (void)co_await std::move(*step);
        co_await next_tick();
    }
}

// ---- the dragon ----

struct Flight {
    // The dragon's speeds at factor 1, read before any change. `set_speeds` works from these and
    // not from the current values, so factors do not build up: 2 followed by 1.5 gives 1.5 times
    // the base and not 3 times.
    double max_v = 0, a_step = 0, max_a = 0;
};

void set_speeds(Entity& d, const Flight& base, double f) {
    d.force_motion->max_v = base.max_v * f;
    d.force_motion->a_step = base.a_step * f;
    d.force_motion->max_a = base.max_a * f;
}

void fly_toward(Store& store, const EntityPtr& d, Vec2 dest) {
    // The flight's friction is the share of speed lost in a frame of 1/30 s;
    // taken per tick it would slow the dragon at 60 ticks a second.
    ForceMotion& fm = *d->force_motion;
    const double fr = fm.fr;
    // For a friction of 0.1 and half a frame per tick this gives 1 - 0.9^0.5, about 0.051. Two
    // such ticks leave 0.9 of the speed, the same as one full frame. The field is put back after
    // the step, since the next call converts it again.
    fm.fr = 1 - std::pow(1 - fr, store.tick_length * FPS);
    force_motion_step(d, store.tick_length, dest);
    fm.fr = fr;
    sprite_at(d, 1).flip_x = dest.x < d->pos->x;
}

double speed_of(const Entity& d) {
    return std::hypot(d.force_motion->v.x, d.force_motion->v.y);
}

// Flies to her and meets her where she will be at contact. True when she
// was picked up.
Task<bool> y_pickup(Store& store, EntityPtr d, EntityPtr her, Flight base) {
    // Drops a cancel left over from an earlier move, which would otherwise end this approach on
    // its first tick.
    d->extra.set("cancel_transfer", false);
    set_speeds(*d, base, 2);
    const double contact_time = d->extra.get("pickup_contact_time").number_or(0.5);
    bool cancelled = false;
    while (true) {
        animation_start(d, Name("walk_1"), std::nullopt, now(store), true, 1);
        fly_toward(store, d, pos_of(*her));
        if (flag(*d, "cancel_transfer") || is_dead(*her) || !point(*d, "ride_to")) {
            cancelled = true;
            break;
        }
        const double dist = distance(pos_of(*d), pos_of(*her));
        // The approach ends when the dragon can cover the rest within the contact time at its
        // present speed: at 200 units a second and 0.5 s that is 100 units. The test for 5 units
        // covers a dragon that is already beside her and hardly moving.
        if (dist < 5 || dist <= speed_of(*d) * contact_time) break;
        co_await next_tick();
    }
    // From here the pick-up is steered by the announced times and by `cancel_transfer`. If `chase`
    // stayed set, the main loop would start another pick-up after this one.
    d->extra.set("chase", false);
    if (cancelled) {
        d->extra.set("cancel_transfer", false);
        set_speeds(*d, base, 1);
        co_return false;
    }
    const double carry = base.max_v * 1.5;
    // The speed at contact is at least her walking speed and at most the carrying speed. With a
    // carrying speed of 150 and her at 60, an approach at 180 leaves at 150 and one at 40 leaves
    // at 60.
    const double exit_speed = std::min(carry, std::max(speed_of(*d), her->motion->max_speed));
    const double contact = now(store) + contact_time;
    const double ride_anim = now(store) + d->extra.get("pickup_anim_time").number_or(0.6);
    // She reads these two times in `y_walk`: at the first she is joined to the dragon, at the
    // second her riding sprite appears.
    her->extra.set("mount_ts", contact);
    her->extra.set("ride_anim_ts", ride_anim);
    const Vec2 goal = point(*d, "ride_to").value_or(pos_of(*her));
    sprite_at(d, 1).flip_x = goal.x < d->pos->x;
    animation_start(d, Name("walk_2_in"), std::nullopt, now(store), false, 1, true);
    const double dt = store.tick_length;
    while (!time_reached(now(store), contact)) {
        const double rem = contact - now(store);
        // Her velocity is worked out from her destination and top speed, and stays zero if she has
        // arrived. Multiplied by the remaining time it gives `c`, the place where she will be at
        // contact.
        Vec2 hv{};
        if (!her->motion->arrived) {
            const Vec2 to = her->motion->dest - pos_of(*her);
            const double len = std::hypot(to.x, to.y);
            if (len > 1e-9) hv = to * (her->motion->max_speed / len);
        }
        const Vec2 c = pos_of(*her) + hv * rem;
        const Vec2 out = point(*d, "ride_to").value_or(c) - c;
        const double out_len = std::hypot(out.x, out.y);
        // The velocity wanted at contact, pointing from the meeting place to the goal, so the
        // dragon sweeps through her position and onward without stopping.
        const Vec2 e = out_len > 1e-9 ? out * (exit_speed / out_len) : Vec2{};
        // On the last tick the dragon is put exactly on the meeting point, as the two share one
        // position from contact on and a gap would show as a jump.
        if (rem <= dt) {
            d->pos->x = c.x;
            d->pos->y = c.y;
            d->force_motion->v = e;
        } else {
            // One step along a cubic Hermite curve from the present place and velocity to those at
            // contact. `s` is the share of the remaining time that this tick takes. With four
            // ticks left it is 0.25, which weighs the present place by 0.84375 and the meeting
            // place by 0.15625. The curve is laid anew each tick, so a change in her course or
            // goal bends it.
            const double s = dt / rem;
            const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
            const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
            const Vec2 p = pos_of(*d);
            const Vec2 v = d->force_motion->v;
            const Vec2 n = p * h00 + v * (h10 * rem) + c * h01 + e * (h11 * rem);
            // The velocity is taken from the step actually made, because the next tick uses it as
            // the starting slope of its curve and the flight after contact goes on from it.
            d->force_motion->v = (n - p) * (1 / dt);
            d->pos->x = n.x;
            d->pos->y = n.y;
        }
        d->force_motion->a = Vec2{};
        co_await next_tick();
        // Tested after each tick, as she may have died or called the move off in between. The
        // announced times are withdrawn, so she does not mount a dragon that has turned away.
        if (flag(*d, "cancel_transfer") || is_dead(*her)) {
            her->extra.set("mount_ts", Value());
            her->extra.set("ride_anim_ts", Value());
            d->extra.set("cancel_transfer", false);
            set_speeds(*d, base, 1);
            co_return false;
        }
    }
    // Taken at contact and not earlier, so it holds the latest goal if she was given a new order
    // during the approach.
    set_point(*d, "carry_to", point(*d, "ride_to"));
    set_speeds(*d, base, 1.5);
    // The dragon already carries her toward the goal while the rest of the pick-up animation
    // plays. A cancel ends this stretch but is left set, for `y_carry` to see and clear.
    while (!time_reached(now(store), ride_anim) && !flag(*d, "cancel_transfer") && !is_dead(*her)) {
        if (const auto to = point(*d, "carry_to")) fly_toward(store, d, *to);
        co_await next_tick();
    }
    animation_start(d, Name("walk_2"), std::nullopt, ride_anim, true, 1, true);
    co_return true;
}

Task<> y_carry(Store& store, EntityPtr d, EntityPtr her, Flight base) {
    set_speeds(*d, base, 1.5);
    // The goal is read again each tick, since `y_walk` rewrites it when she gets a new order in
    // the air. Within 5 units of it counts as arrived.
    while (const auto to = point(*d, "carry_to")) {
        if (flag(*d, "cancel_transfer") || distance(pos_of(*d), *to) < 5) break;
        animation_start(d, Name("walk_2"), std::nullopt, now(store), true, 1);
        fly_toward(store, d, *to);
        co_await next_tick();
    }
    set_speeds(*d, base, 1);
    // Both points are cleared before the outcome is reported, so the main loop does not start to
    // carry her again on its next pass.
    set_point(*d, "carry_to", std::nullopt);
    set_point(*d, "ride_to", std::nullopt);
    if (flag(*d, "cancel_transfer")) {
        d->extra.set("cancel_transfer", false);
    } else {
        // Ends her loop in `y_walk`, which compares positions exactly and would not be satisfied
        // by a landing up to 5 units off.
        her->extra.set("transfer_arrived", true);
    }
}

// A shot at the foremost enemy in range: the plain one, or the tagging shot
// of her skill A (`her_skill` names the skill credited).
Task<> y_dragon_shot(Store& store, EntityPtr d, EntityPtr her, Ref<Attack> a, std::string_view her_skill = {}) {
    // Returns at once while the cooldown runs, so `y_combat` can call this on each pass.
    if (!time_passed(now(store) - a->ts, a->cooldown.value_or(0))) co_return;
    const std::optional<double> pred = a->node_prediction ? std::optional<double>(*a->node_prediction) : std::nullopt;
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*d), 0, a->max_range.value_or(0), pred,
                                           a->vis_flags, a->vis_bans);
    if (!found || is_dead(*found->enemy)) co_return;
    if (static_cast<double>(found->sorted.size()) < num(*a, "min_targets", 1)) co_return;
    // The dragon stands still for the shot. Leftover speed would otherwise carry on into its next
    // flight.
    d->force_motion->v = Vec2{};
    d->force_motion->a = Vec2{};
    const bool left = found->pos.x < d->pos->x;
    if (a->animation) animation_start(d, a->animation, left, now(store), false, 1, true);
    queue_sounds(store, a->extra.get("start_sound"));
    // A call to fetch her comes before the shot. Leaving here keeps the cooldown unspent, so the
    // shot is ready again when she has been carried.
    if (co_await y_wait(store, a->shoot_time.value_or(0), [&] { return flag(*d, "chase"); })) co_return;
    queue_sound(store, a->sound, a->sound_args);
    if (EntityPtr b = make(store, a->bullet); b && b->bullet) {
        const Vec2 o = a->bullet_start_offset.empty() ? Vec2{} : a->bullet_start_offset[0];
        const Vec2 from = pos_of(*d) + Vec2{left ? -o.x : o.x, o.y};
        b->pos->x = from.x;
        b->pos->y = from.y;
        b->bullet->from = from;
        // Aims at the position the search returned, which allows for the enemy's advance when the
        // attack has a node prediction, raised to the point where the enemy is hit.
        b->bullet->to = found->pos + hit_offset_of(*found->enemy);
        b->bullet->target_id = found->enemy->id;
        b->bullet->source_id = d->id;
        b->bullet->xp_dest_id = d->id;
        queue_insert(store, b);
    }
    // The wait ends on the animation's end too; only a chase leaves the cooldown unspent.
    (void)co_await y_wait(store, 1e9, [&] { return flag(*d, "chase") || animation_finished(store, d); });
    if (flag(*d, "chase")) co_return;
    if (!her_skill.empty()) hero_skill_xp(store, her, her_skill);
    a->ts = now(store);
    animation_start(d, k_idle, std::nullopt, now(store), true, 1, true);
}

// Positions in these lists count from 1. A missing list or entry gives the fallback.
double list_entry(const Attack& a, std::string_view key, std::size_t i, double fallback) {
    const Table* t = a.extra.get(key).if_table();
    return t ? t->get(Key(static_cast<double>(i))).number_or(fallback) : fallback;
}

Vec2 mouth_of(const Entity& d) {
    const Vec2 m = modkit::vec_of(d.extra.get("mouth_offset")).value_or(Vec2{});
    return Vec2{d.pos->x + (herokit::flipped(d) ? -m.x : m.x), d.pos->y + d.extra.get("flight_height").number_or(0) + m.y};
}

Vec2 mirrored(const Entity& d, Vec2 off) {
    return Vec2{herokit::flipped(d) ? -off.x : off.x, off.y};
}

// Her skill C: dives on a stunned enemy and bites. True when it found one
// (the pass ends there).
Task<bool> y_bite(Store& store, EntityPtr d, EntityPtr her, Ref<Attack> a) {
    const std::vector<EntityPtr> stunned =
        find_enemies_in_range(store, store.entities, pos_of(*d), 0, num(*a, "detection_range"), 0, 0,
                              [](const EntityPtr& e, Vec2) { return is_stunned(*e); });
    if (stunned.empty()) {
        // No stunned enemy in reach: the search is put off for 10 frames, and the pass goes on to
        // the other attacks.
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    // Holds back her ultimate, which needs the same dragon. Each way out from here has to clear it
    // again, or the ultimate would stay blocked.
    her->extra.set("dragon_skill_c_in_progress", true);
    const EntityPtr target = stunned.front();
    // The dragon lands on the side it comes from. At x = 200 with the target at 300 and a melee
    // slot of 20 it heads for 280, and from the right for 320.
    const double side = d->pos->x < target->pos->x ? -1 : 1;
    const std::optional<double> max_v = d->force_motion->max_v;
    d->force_motion->max_v = max_v.value_or(0) * 2;
    // Undoes the dive when she calls for a ride: a short delay in place of the full cooldown, the
    // flag on her cleared and the top speed put back.
    const auto called_off = [&] {
        delay_attack(store, *a, fts(10));
        her->extra.set("dragon_skill_c_in_progress", false);
        d->force_motion->max_v = max_v;
    };
    while (true) {
        // Worked out again on each pass, because the target may be moved while the dragon is on
        // its way.
        const double slot = target->enemy ? target->enemy->melee_slot.x : 0;
        const Vec2 to = pos_of(*target) + Vec2{slot * side, 0};
        if (distance(pos_of(*d), to) < 10) break;
        animation_start(d, Name("walk_1"), std::nullopt, now(store), true, 1);
        fly_toward(store, d, to);
        co_await next_tick();
        if (flag(*d, "chase")) {
            called_off();
            co_return true;
        }
    }
    d->force_motion->v = Vec2{};
    d->force_motion->a = Vec2{};
    const bool right = d->pos->x > target->pos->x;
    if (a->animation) animation_start(d, a->animation, right, now(store), false, 1, true);
    if (co_await y_wait(store, num(*a, "lower_time"), [&] { return flag(*d, "chase"); })) {
        called_off();
        co_return true;
    }
    // From here the bite runs to its end. The waits below no longer look for `chase`, so the ride
    // is closed until the dragon has climbed back.
    set_published(*her, false);
    // Entry 1 is the height for normal flight, entry 2 the lowered one and entry 3 the one for the
    // bite itself. A missing entry leaves the sprite at its present height.
    const auto height = [&](std::size_t i) { return list_entry(*a, "flight_heights", i, sprite_at(d, 1).offset.y); };
    sprite_at(d, 1).offset = Vec2{0, height(2)};
    (void)co_await y_wait(store, num(*a, "bite_time"));
    sprite_at(d, 1).offset = Vec2{0, height(3)};
    queue_sound(store, a->sound, a->sound_args);
    // The rolled damage is rounded up to a whole number, so a roll of 10.3 deals 11 before the
    // target's own defences.
    herokit::deal(store, d->id, target->id, a->damage_type.value_or(DAMAGE_PHYSICAL),
                  std::ceil(frandom(store, a->damage_min.value_or(0), a->damage_max.value_or(0))));
    const Vec2 off = a->hit_fx_offset.value_or(Vec2{});
    if (EntityPtr fx = herokit::made_at(store, a->hit_fx ? a->hit_fx->view() : "",
                                        pos_of(*d) + Vec2{right ? -off.x : off.x, off.y})) {
        sprite_at(fx, 1).flip_x = right;
        queue_insert(store, fx);
    }
    (void)co_await y_wait(store, num(*a, "return_time"));
    // Named: a temporary setter holding the dragon inside the co_await would be dropped twice.
    EaseSetter climb = [d](double y) { sprite_at(d, 1).offset.y = y; };
    const double from_y = sprite_at(d, 1).offset.y;
    const double to_y = height(1);
    // At least one frame long, so the climb has a length even when the record gives none or 0.
    const double climb_time = std::max(fts(1), num(*a, "return_duration", fts(1)));
    const EaseKind easing = easing_named(herokit::text(a->extra.get("easing")));
    co_await y_ease_key(store, std::move(climb), from_y, to_y, climb_time, easing);
    co_await y_animation_wait(store, d);
    hero_skill_xp(store, her, "skill_c");
    d->force_motion->max_v = max_v;
    set_published(*her, true);
    // The cooldown counts from the end of the climb and not from the bite.
    a->ts = now(store);
    her->extra.set("dragon_skill_c_in_progress", false);
    co_return true;
}

// One fire on lane 1 for an even count, two on lanes 2 and 3 for an odd one.
void spawn_ground_fire(Store& store, const Attack& u, int pi, Vec2 at, int fires_spawned) {
    const PathDb* paths = store.services.path_db;
    const std::optional<NearestNode> n = nearest_on(store, pi, at);
    if (!paths || !n) return;
    const auto spread = static_cast<std::int64_t>(num(u, "random_for_node"));
    // Counts 0, 1, 2 give lane 1, then lanes 2 and 3, then lane 1 again, which spreads the fires
    // over the width of the path.
    for (int spi : fires_spawned % 2 == 0 ? std::vector<int>{1} : std::vector<int>{2, 3}) {
        // Each fire is shifted by its own random amount: around node 40 with a spread of 2 it
        // lands between 38 and 42. One that falls on an invalid node is left out and not moved.
        const int ni = n->ni + static_cast<int>(store_random(store).integer(-spread, spread));
        if (!paths->is_node_valid(pi, ni, NF_NO_BACKWARDS)) continue;
        const std::optional<Vec2> p = paths->node_pos({pi, spi, ni});
        if (!p) continue;
        for (const char* key : {"decal_fire_ground", "decal_fire_ground_aura"}) {
            if (EntityPtr e = herokit::made_at(store, herokit::text(u.extra.get(key)), *p)) {
                if (e->aura) e->aura->ts = now(store);
                queue_insert(store, e);
            }
        }
    }
}

struct Stream {
    EntityPtr fire, breath, smoke, aura, hit;
};

// The node `ahead` indexes further up the path from `a` (lower index).
std::optional<Vec2> node_up(const Store& store, PathAddress a, int ahead) {
    if (!store.services.path_db) return std::nullopt;
    a.ni -= ahead;
    return store.services.path_db->node_pos(a);
}

// Flies one tick along the stream's path; moves the address 3 nodes on once
// within 20 units. False when the path has no valid node there.
bool stream_step(Store& store, const EntityPtr& d, PathAddress& at, int& covered) {
    const std::optional<Vec2> goal = store.services.path_db ? store.services.path_db->node_pos(at) : std::nullopt;
    if (!goal) return false;
    fly_toward(store, d, *goal);
    const Vec2 to = *goal - pos_of(*d);
    // Compares squares to spare the root: 400 is 20 units squared. The next goal is set before the
    // dragon reaches this one, so it does not slow down at each node.
    if (to.x * to.x + to.y * to.y < 400) {
        // The address moves toward lower indexes, against the enemies' direction. It is checked
        // before it is changed, so after a false result `at` still names the last valid node.
        if (!store.services.path_db->is_node_valid(at.pi, at.ni - 3, NF_NO_BACKWARDS)) return false;
        at.ni -= 3;
        covered += 3;
        set_address(*d, "ult_path", at);
    }
    return true;
}

void point_particles(const Store& store, const EntityPtr& d, const Attack& u, PathAddress at, const Stream& st) {
    const Vec2 mouth{d->pos->x, d->pos->y + d->extra.get("flight_height").number_or(0)};
    // Aims the flames at the path 10 nodes ahead, seen from the dragon's height. Where the path
    // has no such node they keep their previous direction.
    const std::optional<Vec2> aim = node_up(store, at, 10);
    const Vec2 off = mirrored(*d, modkit::vec_of(u.extra.get("fire_stream_cast_offset")).value_or(Vec2{}));
    for (const EntityPtr& ps : {st.fire, st.breath}) {
        if (!ps || !ps->particle_system) continue;
        if (aim) ps->particle_system->emit_direction = std::atan2(aim->y - mouth.y, aim->x - mouth.x);
        ps->particle_system->track_offset = off;
    }
}

// The fire of her ultimate: waits for her treat, bites it and flies back
// along the busiest path breathing fire and leaving ground fires.
Task<> y_dragon_ultimate(Store& store, EntityPtr d, EntityPtr her, Ref<Attack> u, const Flight& base) {
    set_published(*her, false);
    const auto anim = [&](std::string_view key) { return herokit::name_of(u->extra.get(key)); };
    co_await y_animation_play(store, d, anim("anim_in"), std::nullopt, now(store), 1, 1);
    animation_start(d, anim("anim_wait"), std::nullopt, now(store), true, 1);
    // Tells her that the dragon is ready. She throws the treat and sets the path in answer, and
    // either of the two ends the wait below.
    her->extra.set("cast_ult", true);
    while (d->extra.get("treat").is_nil() && !address(*d, "ult_path")) {
        // She stood down or died before the throw, so the dragon gives up with nothing spent and
        // can be called for a ride again.
        if (is_dead(*her) || !flag(*d, "cast_ult")) {
            d->extra.set("cast_ult", false);
            set_published(*her, true);
            co_return;
        }
        co_await next_tick();
    }
    // The treat is on its way: the fire runs to its end whatever she does.
    animation_start(d, anim("anim_bite"), std::nullopt, now(store), false, 1, true);
    const auto fx_at = [&](std::string_view key, Vec2 p) {
        if (EntityPtr fx = herokit::made_at(store, herokit::text(u->extra.get(key)), p)) {
            sprite_at(fx, 1).flip_x = herokit::flipped(*d);
            queue_insert(store, fx);
            return fx;
        }
        return EntityPtr{};
    };
    (void)co_await y_wait(store, num(*u, "bite_time"));
    fx_at("bite_fx", mouth_of(*d));
    (void)co_await y_wait(store, num(*u, "fire_start_fx_time"));
    fx_at("fire_start_fx", mouth_of(*d));
    co_await y_animation_wait(store, d);

    PathAddress at = address(*d, "ult_path").value_or(PathAddress{});
    if (const std::optional<Vec2> goal = store.services.path_db ? store.services.path_db->node_pos(at) : std::nullopt)
        herokit::face(d, *goal);
    animation_start(d, anim("anim_walk"), std::nullopt, now(store), true, 1);
    Stream st;
    st.fire = herokit::trail_on(store, d, anim("fire_particles"));
    st.breath = herokit::trail_on(store, d, anim("breath_particles"));
    const Vec2 hit_off = modkit::vec_of(u->extra.get("fire_stream_hit_offset")).value_or(Vec2{});
    st.hit = fx_at("decal_fire_stream_hit", pos_of(*d) + mirrored(*d, hit_off));
    st.aura = herokit::made_at(store, herokit::text(u->extra.get("stream_aura")), pos_of(*d) + mirrored(*d, hit_off));
    if (st.aura) {
        if (st.aura->aura) st.aura->aura->source_id = d->id;
        // Both entities now hold the same `Pos`, so placing the aura in the loop below moves the
        // glow with it.
        if (st.hit) st.hit->pos = st.aura->pos;  // the flames' glow goes where they burn
        queue_insert(store, st.aura);
    }
    queue_sound(store, u->sound, u->sound_args);

    const double distance_nodes = num(*u, "distance");
    const double between = num(*u, "distance_between_nodes");
    const double began = now(store);
    int covered = 0;
    int fires = 0;
    std::optional<int> last_fire;
    bool ended = false;
    while (covered < distance_nodes) {
        animation_start(d, anim("anim_walk"), std::nullopt, now(store), true, 1);
        ended = !stream_step(store, d, at, covered);
        if (st.aura) {
            const Vec2 probe = pos_of(*d) + mirrored(*d, hit_off);
            // The burning area is set on the lane 1 node nearest to where the flames come down, so
            // it follows the path even when the dragon cuts a bend.
            if (const std::optional<NearestNode> n = nearest_on(store, at.pi, probe)) {
                if (const auto p = store.services.path_db->node_pos({at.pi, 1, n->ni})) place(st.aura, *p);
            }
        }
        point_particles(store, d, *u, at, st);
        // The first ground fire waits for 7 frames of flight. After that one is laid each time the
        // address has moved on by `between` nodes from the last.
        if (time_passed(now(store) - began, fts(7)) && (!last_fire || std::abs(at.ni - *last_fire) >= between)) {
            if (const std::optional<Vec2> p = node_up(store, at, 2)) spawn_ground_fire(store, *u, at.pi, *p, fires);
            // Counted even when no fire could be placed, so the change between one lane and two
            // goes on.
            ++fires;
            last_fire = at.ni;
        }
        // Stops 9 nodes short, as the closing part below flies on along the path. With a distance
        // of 60 the stream is shut off once 51 nodes are covered.
        if (distance_nodes - covered <= 9 || ended) break;
        co_await next_tick();
    }
    for (const EntityPtr& ps : {st.fire, st.breath}) {
        if (ps && ps->particle_system) ps->particle_system->emit = false;
    }
    // With no duration left the aura ends by itself, whereas the particle systems are stopped
    // first and removed after the closing flight, so the last flames can fade.
    if (st.aura && st.aura->aura) st.aura->aura->duration = 0;

    animation_start(d, anim("anim_end"), std::nullopt, now(store), false, 1, true);
    set_speeds(*d, base, 0.25);
    st.smoke = herokit::trail_on(store, d, anim("smoke_particles"));
    if (st.smoke && st.smoke->particle_system) st.smoke->particle_system->emit = false;
    const double end_began = now(store);
    // The closing flight takes 39 frames at a quarter of the normal speed, with smoke between
    // frames 18 and 30. If the path has already run out, the dragon plays this part without
    // steering on.
    while (!time_passed(now(store) - end_began, fts(39))) {
        if (!ended) ended = !stream_step(store, d, at, covered);
        if (st.smoke && st.smoke->particle_system) {
            ParticleSystem& ps = *st.smoke->particle_system;
            const double since = now(store) - end_began;
            ps.emit = time_passed(since, fts(18)) && !time_passed(since, fts(30));
            ps.emit_direction = herokit::flipped(*d) ? std::numbers::pi : 2 * std::numbers::pi;
            ps.track_offset = mirrored(*d, modkit::vec_of(u->extra.get("smoke_offset")).value_or(Vec2{}));
        }
        co_await next_tick();
    }
    set_speeds(*d, base, 1);
    for (const EntityPtr& e : {st.fire, st.breath, st.smoke}) {
        if (e) queue_remove(store, e);
    }
    hero_skill_xp(store, her, "ultimate");
    // All three fields have to be cleared. An old path or treat would end the wait in the next
    // cast at once, before she has thrown anything.
    d->extra.set("cast_ult", false);
    set_address(*d, "ult_path", std::nullopt);
    d->extra.set("treat", Value());
    set_published(*her, true);
}

// Between its moves: the tagging shot, the bite, the fire of her ultimate
// or the plain shot.
Task<> y_combat(Store& store, EntityPtr d, EntityPtr her, const Flight& base) {
    const auto shot = [&](std::size_t i) {
        return d->ranged && d->ranged->attacks.size() > i ? d->ranged->attacks[i] : Ref<Attack>();
    };
    const auto timed = [&](std::size_t i) {
        return d->timed_attacks && d->timed_attacks->list.size() > i ? d->timed_attacks->list[i] : Ref<Attack>();
    };
    // Whether or not the tagging shot was fired, the pass goes on to the attacks below. A bite
    // that found a target ends it.
    if (const Ref<Attack> tag = shot(1); tag && !tag->disabled) co_await y_dragon_shot(store, d, her, tag, "skill_a");
    if (const Ref<Attack> bite = timed(0);
        bite && !bite->disabled && time_passed(now(store) - bite->ts, bite->cooldown.value_or(0))) {
        if (co_await y_bite(store, d, her, bite)) co_return;
    }
    const Ref<Attack> ult = timed(1);
    if (flag(*d, "cast_ult") && ult && !ult->disabled) {
        co_await y_dragon_ultimate(store, d, her, ult, base);
    } else if (const Ref<Attack> plain = shot(0)) {
        co_await y_dragon_shot(store, d, her, plain);
        animation_start(d, k_idle, std::nullopt, now(store), true, 1);
    }
}

Task<> dragon_update(EntityPtr d, Store& store, Ref<MainScript>) {
    if (d->ranged) {
        // Dates the last use back by a full cooldown, so the attacks are ready from the first
        // pass.
        for (const Ref<Attack>& a : d->ranged->attacks) a->ts = now(store) - a->cooldown.value_or(0);
    }
    if (d->timed_attacks && !d->timed_attacks->list.empty()) {
        const Ref<Attack>& bite = d->timed_attacks->list[0];
        bite->ts = now(store) - bite->cooldown.value_or(0);
    }
    const EntityPtr her = find_entity(store, static_cast<EntityId>(d->extra.get("id_rizador").number_or(0)));
    if (!her) {
        queue_remove(store, d);
        co_return;
    }
    // Has to be read before the first `set_speeds`, as each later speed is derived from it.
    Flight base{d->force_motion->max_v.value_or(100), d->force_motion->a_step, d->force_motion->max_a.value_or(600)};
    d->force_motion->a_step += static_cast<double>(store_random(store).integer(-3, 3));
    const Vec2 offset = modkit::vec_of(d->extra.get("offset")).value_or(Vec2{});
    const double follow = d->extra.get("follow_distance").number_or(20);
    bool death_done = false;
    bool last_normal = true;
    while (true) {
        if (is_dead(*her)) {
            last_normal = !(her->health->last_damage_types & DAMAGE_EAT);
            // Played once per death: `death_done` keeps the scene from starting again on the
            // following ticks and is reset when she is alive.
            if (last_normal && !death_done) {
                co_await y_animation_play(store, d, Name("death_in"), std::nullopt, now(store), 1, 1);
                set_speeds(*d, base, 0.25);
                animation_start(d, Name("death_walk"), std::nullopt, now(store), true, 1);
                // Flies to where she fell. The loop also ends if she comes back first, as the
                // dragon would otherwise keep heading for her as a fallen rider.
                while (distance(pos_of(*d), pos_of(*her)) >= 5 && is_dead(*her)) {
                    fly_toward(store, d, pos_of(*her));
                    co_await next_tick();
                }
                set_speeds(*d, base, 1);
                (void)co_await y_wait(store, fts(10));
                co_await y_animation_play(store, d, Name("death_out"), std::nullopt, now(store), 1, 1);
                // Signals that the dragon has reached her and finished its part. She clears the
                // field after her respawn, ready for the next death.
                her->extra.set("trigger_death_animation", true);
                sprite_at(d, 1).hidden = true;
                death_done = true;
            } else if (!last_normal && distance(pos_of(*d), pos_of(*her)) >= 5) {
                animation_start(d, Name("death_walk"), std::nullopt, now(store), true, 1);
                fly_toward(store, d, pos_of(*her));
            }
            co_await next_tick();
            continue;
        }
        death_done = false;
        if (flag(*d, "trigger_respawn_animation")) {
            d->extra.set("trigger_respawn_animation", false);
            sprite_at(d, 1).hidden = false;
            if (last_normal) {
                co_await y_animation_play(store, d, Name("respawn"), !herokit::flipped(*her), now(store), 1, 1);
            }
        }
        // A ride has priority over following and fighting. If the pick-up was called off, the pass
        // starts again, so her death or a new call is seen before anything else.
        if (flag(*d, "chase") && !co_await y_pickup(store, d, her, base)) {
            co_await next_tick();
            continue;
        }
        if (point(*d, "carry_to")) co_await y_carry(store, d, her, base);
        // Follow her; a far one is flown to over as many ticks as it takes.
        while (distance(pos_of(*d), pos_of(*her) + offset) >= follow && !flag(*d, "cast_ult") && !flag(*d, "chase") &&
               !is_dead(*her)) {
            animation_start(d, Name("walk_1"), std::nullopt, now(store), true, 1);
            fly_toward(store, d, pos_of(*her) + offset);
            co_await next_tick();
        }
        // Stops the dragon once it is near her, so old speed does not carry it off on its next
        // flight.
        d->force_motion->v = Vec2{};
        set_published(*her, true);
        if (!flag(*d, "chase") && !is_dead(*her)) co_await y_combat(store, d, her, base);
        co_await next_tick();
    }
}

// Skill A's tag: lowers the enemy's armours while it lasts and fades out.
bool tag_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    // Returning false turns the tag down before any armour was taken, so there is nothing to give
    // back.
    if (modkit::gone_or_dead(target) || !target->enemy) return false;
    if (self->render && !self->render->sprites.empty()) {
        Sprite& s = sprite_at(self, 1);
        // The look is chosen by the target's size and the place by its template name, with a
        // `default` entry for the templates not listed.
        if (const Table* names = self->extra.get("prefix_names").if_table(); names && target->unit) {
            const Value& n = names->get(Key(target->unit->size));
            if (n.is_string()) s.prefix = Name(herokit::text(n));
        }
        if (const Table* offsets = self->extra.get("custom_offsets").if_table()) {
            Value v = offsets->get(target->template_name.view());
            if (v.is_nil()) v = offsets->get("default");
            Vec2 off = modkit::vec_of(v).value_or(Vec2{});
            // Mirrored before the target's own offset is added, so the flip affects the tag's
            // offset alone.
            if (s.flip_x) off.x = -off.x;
            if (self->modifier->use_mod_offset && target->unit) off += target->unit->mod_offset;
            s.offset = off;
        }
    }
    // The amounts stay on the tag, and `tag_remove` reads the same two fields to give them back.
    // They must not change while the tag is on, or the target would end with a different armour.
    armor_dec(target, self->extra.get("armor_red").number_or(0));
    magic_armor_dec(target, self->extra.get("magic_armor_red").number_or(0));
    self->modifier->ts = now(store);
    modkit::mod_applied(store, self, target);
    return true;
}

bool tag_remove(const EntityPtr& self, Store& store, MainScript& script) {
    // The flag lets the armour be returned once, even if the removal is run again while the tag
    // fades out. A second return would leave the target with more than it began with.
    if (!flag(*self, "_armor_back")) {
        self->extra.set("_armor_back", true);
        if (const EntityPtr target = modkit::target_of(store, self)) {
            armor_inc(target, self->extra.get("armor_red").number_or(0));
            magic_armor_inc(target, self->extra.get("magic_armor_red").number_or(0));
        }
    }
    return reverse_remove(self, store, script);
}

}  // namespace

void register_rizador_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_rizador"];
    hero.insert = &rizador_insert;
    hero.update = &rizador_update;
    s["decal_rizador_dragon"].update = &dragon_update;
    BehaviourRecord& tag = s["hero_rizador_mod_skill_a"];
    tag.insert = &tag_insert;
    tag.remove = &tag_remove;
}

HeroLevelUpFn rizador_level_up_fn() {
    // The same function that her insert stores on the hero, so numbers shown elsewhere follow the
    // same rules as those in a stage.
    return &rizador_level_up;
}

}  // namespace zq::game

