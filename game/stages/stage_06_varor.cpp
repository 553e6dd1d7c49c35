/*
 * Runs the wizard as one endless coroutine that takes the spells of `k_cycle` in turn. For each
 * spell a fresh Cycle record is filled by `appear` and then passed by reference through the
 * waiting and casting steps, which share its figure, bubble, pick and hovering books. The wait for
 * a tap also fires the missile volleys. Targets come from `search`, which reads ranges and flags
 * from the spell's own table on the controller entity. Enemies can die or leave during a wait, so
 * picks are searched or tested again before use. The missile's insert step stands apart and sets
 * its first leg.
 */
#include "game/stages/stage_06_varor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/constants.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_06_books.hpp"

namespace zq::game {
namespace {

// Every search looks around the clearing, wherever the wizard stands.
constexpr Vec2 k_centre{512, 350};
// Where a spell without a target goes.
constexpr Vec2 k_no_target{575, 242};

// `missiles` is absent from `k_cycle`: volleys are fired inside the wait for a tap and get no turn
// of their own.
enum class Spell { books, disintegrate, brooms, missiles };
constexpr Spell k_cycle[] = {Spell::books, Spell::disintegrate, Spell::brooms};

const char* key_of(Spell s) {
    switch (s) {
        case Spell::books: return "books";
        case Spell::disintegrate: return "disintegrate";
        case Spell::brooms: return "brooms";
        case Spell::missiles: return "magic_missiles";
    }
    return "";
}

double hp_of(const Entity& e) {
    return e.health ? e.health->hp.value_or(e.health->hp_max) : 0;
}

bool tapped(const Entity& e) {
    return e.ui && e.ui->clicked;
}

void clear_tap(Entity& e) {
    if (e.ui) e.ui->clicked = false;
}

// Alive and still in the store.
bool alive_on_stage(const Store& store, const EntityPtr& e) {
    // A held pointer outlives the entity's stay in the store, and an entity in the store may be
    // dead already, so both are tested.
    return e && store.entities.count(e->id) && alive(*e);
}

Ref<Sprite> sprite1(const EntityPtr& e) {
    return e && e->render && !e->render->sprites.empty() ? e->render->sprites.front() : Ref<Sprite>();
}

void move_to(const EntityPtr& e, Vec2 p) {
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = p.x;
    e->pos->y = p.y;
}

EntityPtr spawn(Store& store, const Value& name, Vec2 at) {
    const std::optional<Name> t = name_of(name);
    EntityPtr e = t ? make_at(store, t->view(), at) : EntityPtr();
    if (!e) return e;
    if (e->render)
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = store.tick_ts;
    queue_insert(store, e);
    return e;
}

std::optional<Name> anim(const Value& spell, std::string_view key) {
    return name_of(rec(spell, key));
}

// A spell's pick: the target, the candidates it heads and where it will be.
struct Pick {
    EntityPtr target;
    std::vector<EntityPtr> candidates;
    std::optional<Vec2> pos;
};

// Reads the position that the foremost search leaves on an enemy it has tested, so it is meant for
// use right after such a search.
std::optional<Vec2> tested_pos(const Entity& e) {
    return point_of(e.extra.get(FFE_POS));
}

// Distances are measured from `k_centre`, not from the figure, and a table without `vis_flags`
// searches as a ranged attack.
std::optional<ForemostEnemy> foremost(const Store& store, const Value& spell, double prediction,
                                      const TargetFilter& filter = {}) {
    return find_foremost_enemy(store, store.entities, k_centre, num(rec(spell, "min_range")),
                               num(rec(spell, "max_range")), prediction,
                               static_cast<std::uint32_t>(num(rec(spell, "vis_flags"), F_RANGED)),
                               static_cast<std::uint32_t>(num(rec(spell, "vis_bans"))), filter);
}

Pick pick_of(const std::optional<ForemostEnemy>& f) {
    if (!f) return {};
    return {f->enemy, f->sorted, f->pos};
}

// Disintegrate looks first for enemies whose health lies in the window, both ends included, and
// otherwise takes the healthiest in reach. Brooms first want an enemy with enough road left, and
// otherwise take the foremost like the remaining spells. The result is empty when nobody is in
// reach.
Pick search(const Store& store, const EntityPtr& self, Spell spell) {
    const Value& r = free_field(*self, key_of(spell));
    if (spell == Spell::disintegrate) {
        const double lo = num(rec(r, "min_hp"));
        const double hi = num(rec(r, "max_hp"), std::numeric_limits<double>::max());
        const TargetFilter window = [&](const EntityPtr& e, Vec2) { return hp_of(*e) >= lo && hp_of(*e) <= hi; };
        if (std::optional<ForemostEnemy> f = foremost(store, r, 0, window)) return pick_of(f);
        const std::optional<ForemostEnemy> any = foremost(store, r, 0);
        if (!any) return {};
        // The filtered search has just failed, so the call comes down to its fallback, the
        // healthiest. Its position is read separately because `any` carries that of the foremost.
        const EntityPtr healthiest = stage_06_disintegrate_target(store, any->sorted, lo, hi);
        return {healthiest, any->sorted, tested_pos(*healthiest)};
    }
    const double prediction = num(rec(r, "time_to_hit"));
    if (spell == Spell::brooms) {
        const double min_nodes = num(rec(r, "min_nodes"));
        const TargetFilter far = [&](const EntityPtr& e, Vec2) {
            return nodes_left(store, *e).value_or(0) >= min_nodes;
        };
        if (std::optional<ForemostEnemy> f = foremost(store, r, prediction, far)) return pick_of(f);
    }
    return pick_of(foremost(store, r, prediction));
}

// The search the player's tap asks for: without a target the figure flashes.
Pick search_or_flash(Store& store, const EntityPtr& self, Spell spell, const EntityPtr& figure) {
    Pick p = search(store, self, spell);
    // Switches the figure's tween on and restarts it from now. A target without a position flashes
    // too.
    if ((!p.target || !p.pos) && figure && figure->tween) {
        figure->tween->disabled = false;
        figure->tween->ts = store.tick_ts;
    }
    return p;
}

void hit(Store& store, const EntityPtr& target, EntityId source, double value, std::uint32_t type) {
    Attack attack;
    attack.damage_min = value;
    attack.damage_max = value;
    attack.damage_type = type;
    if (EntityPtr d = create_attack_damage(store, attack, target->id, source)) queue_damage(store, d);
}

// One cycle's figure and bubble, and what the player's taps picked.
struct Cycle {
    EntityPtr self;
    Spell spell;
    EntityPtr figure;
    EntityPtr bubble;
    Pick picked;
    // Hovering charge books in the order they came; y_cast_books swaps them for flying ones and
    // empties the list.
    std::vector<EntityPtr> books;

    const Value& record() const { return free_field(*self, key_of(spell)); }
};

Task<> y_play(Store& store, const EntityPtr& e, const std::optional<Name>& name) {
    if (e && name) co_await y_animation_play(store, e, *name, std::nullopt, store.tick_ts);
}

void start_once(Store& store, const EntityPtr& e, const std::optional<Name>& name) {
    if (e && name) animation_start(e, *name, std::nullopt, store.tick_ts, false);
}

void loop_idle(Store& store, const EntityPtr& e) {
    if (e) animation_start(e, Name("idle"), std::nullopt, store.tick_ts, true);
}

// Volley: `count` missiles, each at a random enemy still alive among those
// in reach when the volley began.
Task<> y_missile_volley(Store& store, Cycle& c) {
    const Value& mm = free_field(*c.self, key_of(Spell::missiles));
    Pick p = search(store, c.self, Spell::missiles);
    if (!p.target || p.candidates.empty() || !c.figure) co_return;
    co_await y_play(store, c.figure, anim(mm, "animation_in"));
    const int count = static_cast<int>(num(rec(mm, "count"), 1));
    const Vec2 off = point_of(rec(mm, "bullet_start_offset")).value_or(Vec2{});
    for (int shot = 1; shot <= count; ++shot) {
        start_once(store, c.figure, anim(mm, "animation_shoot"));
        co_await y_wait(store, num(rec(mm, "shoot_time")));
        // Done after the shot's wait, as enemies may have died meanwhile. The random index below
        // needs a list that is not empty, and leaving the loop still plays the closing animation.
        std::erase_if(p.candidates, [&](const EntityPtr& e) { return !alive_on_stage(store, e); });
        if (p.candidates.empty()) break;
        const auto i = static_cast<std::size_t>(
            game_random(store).integer(0, static_cast<std::int64_t>(p.candidates.size()) - 1));
        const EntityPtr& target = p.candidates[i];
        const Vec2 from = where(*c.figure) + off;
        const std::optional<Name> bullet_t = name_of(rec(mm, "bullet"));
        if (EntityPtr b = bullet_t ? make_at(store, bullet_t->view(), from) : EntityPtr(); b && b->bullet) {
            b->bullet->from = from;
            // For the magic missile this aim is replaced on insertion by the first leg that
            // magic_missile_insert draws.
            b->bullet->to = hit_point(*target);
            b->bullet->target_id = target->id;
            b->bullet->shot_index = 1;
            b->bullet->loop_index = shot;
            b->bullet->source_id = c.self->id;
            queue_insert(store, b);
        }
        co_await y_animation_wait(store, c.figure);
    }
    co_await y_play(store, c.figure, anim(mm, "animation_out"));
    loop_idle(store, c.figure);
}

// A tap while charging: with a target the charge ends early.
bool tap_ends_charge(Store& store, Cycle& c) {
    if (!tapped(*c.self)) return false;
    // Cleared before the search, so a tap without a target is used up as well, and one that ends
    // the charge does not also cast: y_wait_for_tap needs a further tap.
    clear_tap(*c.self);
    c.picked = search_or_flash(store, c.self, Spell::books, c.figure);
    return c.picked.target != nullptr;
}

// The books fly in from the charge effect to their places beside the wizard,
// turning (book 2 and 3 by their own turns, book 3 mirrored), then hover.
Task<> y_charge_books(Store& store, Cycle& c) {
    const Value& r = c.record();
    const Table* offsets = rec(r, "offsets").if_table();
    // At most three books, and fewer if the table lists fewer offsets; no table means none. The
    // loop counts from 1 to match the table's indices.
    const std::size_t n = offsets ? std::min<std::size_t>(offsets->length(), 3) : 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const double start = store.tick_ts;
        start_once(store, c.figure, anim(r, "animation_charge"));
        co_await y_wait(store, fts(11));
        const Vec2 at = where(*c.figure);
        const Vec2 fx_at = at + Vec2{0, 50};
        spawn(store, rec(r, "book_charge_fx_t"), fx_at);
        const Vec2 book_at = at + point_of(offsets->at(i)).value_or(Vec2{});
        const std::optional<Name> book_t = name_of(rec(r, "book_charge_t"));
        EntityPtr book = book_t ? make_at(store, book_t->view(), book_at) : EntityPtr();
        if (book && book->tween) {
            book->tween->ts = store.tick_ts;
            // The book stands at its final place from the start, and its sprites begin shifted
            // back to the effect. With an offset of (30, 20) the shift is (0, 50) - (30, 20) =
            // (-30, 30), shrinking to (0, 0).
            const Vec2 d = fx_at - book_at;
            for (int sprite = 1; sprite <= 2; ++sprite) {
                auto fly = Ref<TweenProp>::make();
                fly->name = Name("offset");
                fly->sprite_id = Value(static_cast<double>(sprite));
                fly->keys = {Value(Table::make({0.0, Value(Table::make_record({{"x", d.x}, {"y", d.y}}))})),
                             Value(Table::make({1.0, Value(Table::make_record({{"x", 0.0}, {"y", 0.0}}))}))};
                book->tween->props.push_back(fly);
            }
            TweenList<Ref<TweenProp>>& props = book->tween->props;
            // Book 2 turns 342 degrees and book 3 turns 324 the other way. Book 1 keeps the keys
            // of its template, as the test below skips it.
            const double turn = i == 2 ? 1.9 * std::numbers::pi : i == 3 ? -1.8 * std::numbers::pi : 0;
            if (i >= 2 && props.size() >= 4) {
                for (std::size_t k : {std::size_t{1}, std::size_t{3}})
                    props[k]->keys = {Value(Table::make({0.0, 0.0})), Value(Table::make({1.0, turn}))};
            }
            if (i == 3 && book->render)
                for (const Ref<Sprite>& s : book->render->sprites) s->flip_x = true;
            queue_insert(store, book);
            c.books.push_back(book);
        }
        co_await y_animation_wait(store, c.figure);
        loop_idle(store, c.figure);
        while (!time_reached(store.tick_ts - start, 1 + fts(11))) co_await next_tick();
        if (book && book->tween) {
            TweenList<Ref<TweenProp>>& props = book->tween->props;
            // The flight is over: of the first six properties just the first stays on for the
            // hover. With four in the template, the two appended above are at 4 and 5 and so are
            // switched off.
            for (std::size_t k = 0; k < props.size() && k < 6; ++k) props[k]->disabled = k != 0;
            book->tween->ts = store.tick_ts;
        }
        // Taps are looked at when a book has arrived and again when the delay is over, so a book
        // already on its way completes its flight. A tap during the second book's flight therefore
        // leaves two books.
        if (tap_ends_charge(store, c)) co_return;
        const double between = num(rec(r, "delay_between_books"));
        while (!time_reached(store.tick_ts - start, between)) co_await next_tick();
        if (tap_ends_charge(store, c)) co_return;
    }
}

// Bubble out while an enemy is in reach: it comes out for 3 s, then stays
// in for at least 8 s. Missile volleys meanwhile, every `cooldown`.
Task<> y_wait_for_tap(Store& store, Cycle& c) {
    const Ref<Sprite> bubble = sprite1(c.bubble);
    Tween* tween = c.bubble && c.bubble->tween ? &*c.bubble->tween : nullptr;
    if (search(store, c.self, c.spell).target && !(c.picked.target && c.picked.pos) && bubble && tween) {
        bubble->hidden = false;
        tween->ts = store.tick_ts;
    }
    if (tween) tween->reverse = true;
    const double cooldown = num(rec(free_field(*c.self, key_of(Spell::missiles)), "cooldown"), 17);
    double missiles = store.tick_ts;
    double bubble_ts = store.tick_ts;
    // The first change can come after 2 s. Volleys aside, with an enemy in reach throughout the
    // bubble comes out at about 2 s, goes in at 5 s and comes out again at 13 s.
    double period = 2;
    while (!tapped(*c.self)) {
        if (time_passed(store.tick_ts - missiles, cooldown)) {
            // Reset before the volley, so the cooldown runs from one volley's start to the next.
            // It is used up even when nobody is in reach.
            missiles = store.tick_ts;
            // The volley is awaited in this loop, so a tap made during it is acted on when it
            // ends.
            co_await y_missile_volley(store, c);
        }
        if (tween && bubble && time_passed(store.tick_ts - bubble_ts, period)) {
            const bool forwards = !tween->reverse;
            if (forwards || search(store, c.self, c.spell).target) {
                bubble->hidden = false;
                period = forwards ? 8 : 3;
                tween->ts = store.tick_ts;
                tween->reverse = forwards;
                bubble_ts = store.tick_ts;
            }
        }
        co_await next_tick();
    }
}

Task<> y_cast_books(Store& store, Cycle& c) {
    const Value& r = c.record();
    start_once(store, c.figure, anim(r, "animation_shoot"));
    co_await y_wait(store, num(rec(r, "cast_time")));
    // When the pick made at the tap lacks a target or a position, one more search is made at the
    // moment of release. If that fails too, the landings are worked out without an aim.
    if (!c.picked.target || !c.picked.pos) c.picked = search(store, c.self, Spell::books);
    const std::vector<Vec2> to =
        stage_06_book_landings(store, c.picked.pos, static_cast<int>(c.books.size()));
    const std::optional<Name> bullet_t = name_of(rec(r, "bullet_t"));
    int flown = 0;
    for (std::size_t i = 0; i < c.books.size(); ++i) {
        const EntityPtr& book = c.books[i];
        const Vec2 from = where(*book);
        spawn(store, rec(r, "book_charge_fx_t"), from);
        if (EntityPtr b = bullet_t && i < to.size() ? make_at(store, bullet_t->view(), from) : EntityPtr();
            b && b->bullet) {
            b->bullet->from = from;
            b->bullet->to = to[i];
            b->bullet->source_id = c.self->id;
            queue_insert(store, b);
            ++flown;
        }
        queue_remove(store, book);
        co_await y_wait(store, fts(3));
    }
    c.books.clear();
    // `flown` counts the books that really took off, which is how many the squad controller is
    // told of; with none, no controller is made.
    if (const std::optional<Name> squad_t = name_of(rec(r, "squad_controller_t")); squad_t && flown > 0) {
        if (EntityPtr squad = make_at(store, squad_t->view(), where(*c.self))) {
            squad->extra.set("books_spawned", Value(static_cast<double>(flown)));
            queue_insert(store, squad);
        }
    }
    co_await y_animation_wait(store, c.figure);
}

void put_figure(const EntityPtr& figure, Vec2 at, bool mirrored, double z, double sort_y_offset) {
    move_to(figure, at);
    if (const Ref<Sprite> s = sprite1(figure)) {
        s->flip_x = mirrored;
        s->z = z;
        s->sort_y_offset = sort_y_offset;
    }
}

// The wizard teleports beside the target, holds it untouchable and erases
// it, then teleports back.
Task<> y_cast_disintegrate(Store& store, Cycle& c) {
    const Value& r = c.record();
    const EntityPtr target = c.picked.target && store.entities.count(c.picked.target->id) ? c.picked.target
                                                                                            : EntityPtr();
    Vec2 dest = k_no_target;
    bool right = false;
    if (target) {
        if (const std::optional<Name> stun = name_of(rec(r, "mod_stun"))) {
            if (EntityPtr m = make_at(store, stun->view(), where(*target)); m && m->modifier) {
                m->modifier->target_id = target->id;
                m->modifier->source_id = c.self->id;
                queue_insert(store, m);
            }
        }
        // Keeps other damage from killing the target while the wizard travels. It is switched off
        // again before `hit`, so that the erasing damage counts.
        if (target->health) target->health->ignore_damage = true;
        // One frame for the queued stun to go in before the bans are set to F_ALL.
        co_await y_wait(store, fts(1));
        if (target->vis) set_bans(*target->vis, F_ALL);
        // std::remainder brings the angle into -pi to pi, so 1.9 pi becomes -0.1 pi and counts as
        // facing right.
        const double a = std::remainder(target->heading ? target->heading->angle : 0, 2 * std::numbers::pi);
        right = std::abs(a) < std::numbers::pi / 2;
        const Vec2 slot = target->enemy ? target->enemy->melee_slot : Vec2{};
        // The wizard stands in front of the target. With a melee slot of (10, 0), a target at x
        // 300 gets him at 330 when it faces right and at 270 when it faces left.
        dest = where(*target) + Vec2{(slot.x + 20) * (right ? 1 : -1), slot.y};
    }
    const std::optional<Name> teleport = name_of(rec(r, "sound_teleport"));
    queue_sound(store, teleport);
    co_await y_play(store, c.figure, anim(r, "animation_out"));
    co_await y_wait(store, fts(10));
    put_figure(c.figure, dest, target && right, Z_OBJECTS, 0);
    queue_sound(store, teleport);
    co_await y_play(store, c.figure, anim(r, "animation_in"));
    start_once(store, c.figure, anim(r, "animation_cast"));
    co_await y_wait(store, num(rec(r, "cast_time")));
    queue_sound(store, name_of(rec(r, "sound_cast")));
    if (target && store.entities.count(target->id)) {
        if (target->health) target->health->ignore_damage = false;
        hit(store, target, c.self->id, 1e99, DAMAGE_EAT);
        spawn(store, rec(r, "vanish_fx_t"), hit_point(*target));
    }
    co_await y_animation_wait(store, c.figure);
    co_await y_wait(store, fts(10));
    queue_sound(store, teleport);
    co_await y_play(store, c.figure, anim(r, "animation_out"));
    const Vec2 home = point_of(rec(r, "spawn_pos")).value_or(where(*c.self));
    put_figure(c.figure, home, false, Z_FLYING_HEROES, 384 - home.y - 101);
    queue_sound(store, teleport);
    co_await y_play(store, c.figure, anim(r, "animation_in"));
}

// The ray from the wizard to the target, with sparks along it one a frame;
// the rays of the cast record whom they hit in `chain_targets`.
Task<> y_cast_brooms(Store& store, Cycle& c) {
    const Value& r = c.record();
    start_once(store, c.figure, anim(r, "animation"));
    co_await y_wait(store, num(rec(r, "cast_time")));
    // The enemy may have moved or died during the cast time. A new search replaces the pick when
    // it finds someone; otherwise the old pick is used if it is still alive.
    if (Pick again = search(store, c.self, Spell::brooms); again.target) c.picked = again;
    const EntityPtr target = alive_on_stage(store, c.picked.target) ? c.picked.target : EntityPtr();
    const Vec2 aim = target ? hit_point(*target) : k_no_target;
    // A new table for the cast, so ids recorded by earlier casts do not count. `hit_ids` and the
    // controller's field share it, and the push further down is what the chaining rays read.
    TablePtr hit_ids = Table::make();
    c.self->extra.set("chain_targets", Value(hit_ids));
    const Vec2 start = where(*c.figure) + point_of(rec(r, "bullet_start_offset")).value_or(Vec2{});
    const std::optional<Name> ray_t = name_of(rec(r, "ray_t"));
    if (EntityPtr ray = ray_t ? make_at(store, ray_t->view(), start) : EntityPtr(); ray && ray->bullet) {
        ray->bullet->from = start;
        ray->bullet->to = aim;
        // With no target id the ray goes to `k_no_target`, and broom_ray_update neither chains nor
        // applies modifiers.
        if (target) ray->bullet->target_id = target->id;
        ray->bullet->source_id = c.self->id;
        ray->extra.set("chain_pos", Value(1.0));
        queue_insert(store, ray);
        if (target) hit_ids->push(Value(static_cast<double>(target->id)));
    }
    // The distance is cut into `n` parts with a spark at each inner joint: 250 units give 3 parts
    // and sparks at 1/3 and 2/3. Under 160 units the loop does not run, which also keeps a zero
    // `n` out of the division.
    const int n = static_cast<int>(std::floor(std::hypot(aim.x - start.x, aim.y - start.y) / 80));
    for (int k = 1; k < n; ++k) {
        const double f = static_cast<double>(k) / n;
        if (EntityPtr fx = spawn(store, rec(r, "magic_fx_t"), start + (aim - start) * f)) {
            if (const Ref<Sprite> s = sprite1(fx)) s->flip_x = game_random(store).integer(0, 1) == 1;
        }
        co_await next_tick();
    }
    co_await y_animation_wait(store, c.figure);
}

// The wizard's figure comes out at the spell's spot with the spell's bubble;
// the controller's click rectangle moves onto it.
void appear(Store& store, Cycle& c) {
    const Value& r = c.record();
    const Vec2 at = point_of(rec(r, "spawn_pos")).value_or(where(*c.self));
    if (const std::optional<Name> t = name_of(free_field(*c.self, "varor_t")))
        c.figure = make_at(store, t->view(), at);
    if (c.figure) {
        if (const Ref<Sprite> s = sprite1(c.figure)) {
            s->hidden = false;
            s->ts = store.tick_ts;
            s->sort_y_offset = 384 - at.y + num(free_field(*c.self, "varor_sort_y_offset"));
        }
        queue_insert(store, c.figure);
    }
    const Vec2 bubble_at = at + point_of(free_field(*c.self, "bubble_offset")).value_or(Vec2{});
    if (const std::optional<Name> t = name_of(rec(r, "bubble_t")); t && (c.bubble = make_at(store, t->view(), bubble_at))) {
        if (const Ref<Sprite> s = sprite1(c.bubble)) s->hidden = true;
        if (c.bubble->tween) c.bubble->tween->ts = store.tick_ts;
        queue_insert(store, c.bubble);
    }
    if (c.self->ui) {
        Rect& rect = c.self->ui->click_rect;
        const Vec2 home = where(*c.self);
        // The rectangle is relative to the controller and centred on the figure. With the figure
        // at (512, 300), the controller at (500, 290) and a width of 60, it starts at (512 - 30 -
        // 500, 300 - 290) = (-18, 10).
        rect.pos = {at.x - rect.size.x / 2 - home.x, at.y - home.y};
    }
    c.picked = {};
    clear_tap(*c.self);
}

Task<> controller_varor_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (std::size_t i = 0;; i = (i + 1) % std::size(k_cycle)) {
        Cycle c{self, k_cycle[i], {}, {}, {}, {}};
        appear(store, c);
        co_await y_play(store, c.figure, Name("in"));
        loop_idle(store, c.figure);
        if (c.spell == Spell::books) co_await y_charge_books(store, c);
        co_await y_wait_for_tap(store, c);
        clear_tap(*self);
        // Replaces any pick from the charge, since that target may have moved or died during the
        // wait.
        c.picked = search(store, self, c.spell);
        if (c.bubble) queue_remove(store, c.bubble);
        switch (c.spell) {
            case Spell::books: co_await y_cast_books(store, c); break;
            case Spell::disintegrate: co_await y_cast_disintegrate(store, c); break;
            case Spell::brooms: co_await y_cast_brooms(store, c); break;
            case Spell::missiles: break;
        }
        loop_idle(store, c.figure);
        co_await y_wait(store, fts(15));
        co_await y_play(store, c.figure, Name("out"));
        if (const Ref<Sprite> s = sprite1(c.figure)) s->hidden = true;
        if (c.figure) queue_remove(store, c.figure);
        co_await y_wait(store, num(free_field(*self, "delay_between_spells"), 15));
    }
}

// The missile first flies up and aside from the wizard's hand, then homes in.
bool magic_missile_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    // Returning false keeps the missile out of the store when its target is unset or gone.
    if (!b.target_id || !find_entity(store, *b.target_id)) return false;
    Random& rng = game_random(store);
    const Vec2 here = where(*self);
    const double side = rng.integer(0, 1) == 1 ? 1 : -1;
    const double dx = static_cast<double>(rng.integer(10, 90));
    const double dy = static_cast<double>(rng.integer(100, 300));
    // From (500, 400), a left draw of 40 and 200 gives a first leg to (460, 600).
    b.to = Vec2{here.x + side * dx, here.y + dy};
    create_trail(store, self);
    return true;
}

}  // namespace

// One pass keeps two candidates: the foremost inside the health window and the healthiest of all.
// With a window of 200 to 500, enemies at 100 health with 5 nodes left, 300 with 20 and 400 with
// 30 give the one at 300; enemies at 100 and 150 alone give the one at 150. An empty list gives an
// empty result.
EntityPtr stage_06_disintegrate_target(const Store& store, const std::vector<EntityPtr>& candidates, double min_hp,
                                       double max_hp) {
    EntityPtr foremost;
    int fewest = std::numeric_limits<int>::max();
    EntityPtr healthiest;
    for (const EntityPtr& e : candidates) {
        const double hp = hp_of(*e);
        if (!healthiest || hp > hp_of(*healthiest)) healthiest = e;
        if (hp < min_hp || hp > max_hp) continue;
        const int left = nodes_left(store, *e).value_or(std::numeric_limits<int>::max());
        // The comparison is strict, so of two equally far along the earlier in the list wins. An
        // enemy with an unknown node count is chosen only if no other in the window has a known
        // one.
        if (!foremost || left < fewest) {
            foremost = e;
            fewest = left;
        }
    }
    return foremost ? foremost : healthiest;
}

void register_stage_06_varor_behaviours(EntityDb& db) {
    db.scripts()["controller_stage_06_varor"].update = &controller_varor_update;
    db.scripts()["bullet_varor_magic_missiles"].insert = &magic_missile_insert;
}

}  // namespace zq::game
