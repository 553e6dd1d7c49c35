/*
 * Runs the gargoyle, the dark disciple with its thrown book, and the dark knight as coroutines
 * that the registration at the end ties to script names. Each enemy loops over death and
 * special-state checks, then one walking or fighting step; the break tests given to those steps
 * cannot wait, so they leave a note in shared state and the loop does the waiting part. The
 * disciple steers its book, the book decal and the tower cage through its own `recall_book` field,
 * which they poll along with the disciple being alive. The gargoyle keeps its base look, armour
 * and stone count in its extra fields, so a restarted routine picks them up again.
 */
#include "game/enemies/dark_army.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/death_spawns.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::target_of;

// An entity queued for removal can still be found in the store, so it has to be ruled out here
// along with a null pointer and a dead unit.
bool gone_pending_or_dead(const EntityPtr& e) {
    return !e || e->pending_removal || is_dead(*e);
}

// Source and target must not be null. The result is empty when the template gives no entity or one
// without a modifier part; otherwise the id can be kept at once, though the modifier is only
// queued for insertion.
EntityPtr modifier_at(Store& store, std::string_view name, const EntityPtr& source, const EntityPtr& target) {
    EntityPtr m = make_at(store, name, where(*target));
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = source->id;
    queue_insert(store, m);
    return m;
}

// ---------------------------------------------------------------------------
// Gargoyle

EaseKind ease_of(const Value& v) {
    // A missing value and a name that does not parse both end as linear easing, so a data record
    // may leave its easing out.
    if (const std::string* s = v.if_string())
        if (const std::optional<EaseKind> k = parse_ease(*s)) return *k;
    return EaseKind::linear;
}

// Moves all that depends on the flying height together, while the ground position stays as it is.
// A height of 60 puts the sprite at 60, the health bar at 100, the click area at 65, the hit point
// at 75 and the modifier point at 76.
void place_height(const EntityPtr& self, double h) {
    self->extra.set("_current_height", h);
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->offset.y = h;
    if (self->health_bar) self->health_bar->offset.y = h + 40;
    if (self->ui) self->ui->click_rect.pos.y = h + 5;
    if (self->unit) {
        self->unit->hit_offset.y = h + 15;
        self->unit->mod_offset.y = h + 16;
    }
}

void set_prefix(const EntityPtr& self, const Value& prefix) {
    if (!self->render || self->render->sprites.empty()) return;
    self->render->sprites.front()->prefix = name_of(prefix);
}

// State of one gargoyle routine, held by shared pointer because the main loop, the walk's break
// test and the stone form coroutine all use it across waits. The two handles are ban rows still to
// be popped; an empty handle means there is nothing to undo.
struct StoneForm {
    Value sf;
    double duration = 0;
    BanHandle immune;
    BanHandle blockable;
};

// True while stone uses are left and health is strictly below `trigger_hp`; unset health counts as
// full. With a trigger of 100, 99 passes and 100 does not, which matters because the stone form
// sets health to exactly the trigger value. A pending instant kill rules the stone form out.
bool stone_test(const EntityPtr& self, const StoneForm& st) {
    return !free_field(*self, "_instakill_pending").truthy() &&
           num(free_field(*self, "_sf_heal_uses")) < num(rec(st.sf, "max_heal_uses")) &&
           self->health->hp.value_or(self->health->hp_max) < num(rec(st.sf, "trigger_hp"));
}

// Comes before the rise, so the gargoyle counts as a flier again while it is still climbing. The
// handle is cleared so that a second call cannot pop the same row twice.
void restore_flying(Store& store, const EntityPtr& self, StoneForm& st) {
    self->vis->flags = flag_set(self->vis->flags, F_FLYING);
    if (st.blockable) pop_bans(store, *self->vis, st.blockable);
    st.blockable = {};
}

// Puts back the values saved in the entity's extra fields at the first run, so it also works for a
// restarted routine whose handles are empty.
void restore_base(Store& store, const EntityPtr& self, StoneForm& st) {
    self->extra.set("_in_stone_form", Value());
    if (st.immune) pop_bans(store, *self->vis, st.immune);
    st.immune = {};
    set_prefix(self, free_field(*self, "_sf_base_prefix"));
    self->health->armor = num(free_field(*self, "_sf_base_armor"));
    self->health->magic_armor = num(free_field(*self, "_sf_base_magic_armor"));
}

// With a duration of zero or less the height is set at once and no tick passes. The setter holds
// its own pointer to the entity for as long as the easing runs.
Task<> y_ease_height(Store& store, EntityPtr self, double from, double to, double duration, EaseKind ease) {
    if (duration <= 0) {
        place_height(self, to);
        co_return;
    }
    EaseSetter setter = [self](double h) { place_height(self, h); };
    co_await y_ease_key(store, setter, from, to, duration, ease);
}

// The stone form; true when the gargoyle died on the ground.
Task<bool> y_stone_form(Store& store, EntityPtr self, std::shared_ptr<StoneForm> st) {
    const Value& sf = st->sf;
    Health& h = *self->health;
    // Has to be read before `dead` is cleared below, as it decides whether the gold has already
    // been paid.
    const bool from_death = h.dead;
    self->extra.set("_in_stone_form", true);
    st->immune = push_bans(store, *self->vis, F_POLYMORPH | F_TWISTER).value_or(BanHandle{});
    // The use is counted on entry, before the first wait, so a death on the ground already finds
    // it spent.
    self->extra.set("_sf_heal_uses", num(free_field(*self, "_sf_heal_uses")) + 1);
    h.hp = num(rec(sf, "trigger_hp"));
    h.dead = false;
    // Its gold was paid when it fell: the final death pays nothing more.
    if (from_death && self->enemy) self->enemy->gold = 0;
    if (self->health_bar) self->health_bar->hidden = false;
    if (self->sound_events) queue_sounds(store, self->sound_events->death);
    // Damage is ignored from here until the gargoyle has come down, so nothing can kill it during
    // the fall. The stone armour is set before damage counts again.
    h.ignore_damage = true;
    co_await y_animation_play(store, self, name_of(rec(sf, "fall_in_anim")), std::nullopt, store.tick_ts, 1, 1);
    h.armor = num(rec(sf, "armor"));
    h.magic_armor = num(rec(sf, "magic_armor"));
    animation_start(self, name_of(rec(sf, "fall_loop_anim")), std::nullopt, store.tick_ts, true, 1);
    const double flight = num(free_field(*self, "flight_height"));
    co_await y_ease_height(store, self, flight, num(rec(sf, "floor_height")), num(rec(sf, "lower_duration")),
                           ease_of(rec(sf, "ease_down")));
    h.ignore_damage = false;
    queue_sounds(store, rec(sf, "sound"));
    self->vis->flags = flag_clear(self->vis->flags, F_FLYING);
    // The mask has every bit set but the block one, so this row takes a ban away instead of adding
    // one: on the ground, soldiers may block it. `restore_flying` pops the row.
    st->blockable = push_bans(store, *self->vis, ~F_BLOCK, "band").value_or(BanHandle{});
    co_await y_animation_play(store, self, name_of(rec(sf, "fall_out_anim")), std::nullopt, store.tick_ts, 1, 1);
    animation_start(self, name_of(rec(sf, "heal_anim")), std::nullopt, store.tick_ts, true, 1);
    if (const std::optional<Name> mod = name_of(rec(sf, "mod"))) modifier_at(store, mod->view(), self, self);
    set_prefix(self, rec(sf, "anim_prefix"));
    // The clock starts after the landing animation, so `duration` measures the time spent healing
    // on the ground and not the fall.
    const double grounded = store.tick_ts;
    while (!time_passed(store.tick_ts - grounded, st->duration)) {
        // A death here returns with the stone flag, prefix and ban rows still in place. The caller
        // reads the flag to choose the death animation.
        co_await next_tick();
        if (is_dead(*self)) co_return true;
    }
    restore_flying(store, self, *st);
    animation_start(self, name_of(rec(sf, "heal_out_anim")), std::nullopt, store.tick_ts, false, 1, true);
    co_await y_wait(store, fts(12));
    co_await y_ease_height(store, self, 0, flight, num(rec(sf, "rise_duration")), ease_of(rec(sf, "ease_up")));
    co_await y_animation_wait(store, self);
    // Set only after a full recovery; the remove handler reads it to tell whether the gargoyle
    // ever got back into the air.
    if (Table* t = sf.if_table()) t->set("used", true);
    restore_base(store, self, *st);
    animation_start(self, Name("walk"), std::nullopt, store.tick_ts, true, 1);
    co_return false;
}

Task<> enemy_gargoyle_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    auto st = std::make_shared<StoneForm>();
    st->sf = free_field(*self, "stone_form");
    st->duration = get_difficulty_field_value(store, rec(st->sf, "duration"));
    // An unset use count marks the first run. Saving again after a restart on the ground would
    // record the stone armour and prefix as the base values.
    if (free_field(*self, "_sf_heal_uses").is_nil()) {
        const Sprite* s = self->render && !self->render->sprites.empty() ? self->render->sprites.front().get() : nullptr;
        self->extra.set("_sf_base_prefix", s && s->prefix ? Value(s->prefix->view()) : Value());
        self->extra.set("_sf_base_armor", self->health->armor);
        self->extra.set("_sf_base_magic_armor", self->health->magic_armor);
        self->extra.set("_sf_heal_uses", 0);
    }
    if (free_field(*self, "_in_stone_form").truthy()) {
        // A routine restarted on the ground leaves the stone at once; the
        // ban rows of the lost routine went with it.
        self->health->ignore_damage = false;
        self->vis->flags = flag_set(self->vis->flags, F_FLYING);
        restore_base(store, self, *st);
        place_height(self, num(free_field(*self, "flight_height")));
    }
    const double max_uses = num(rec(st->sf, "max_heal_uses"));
    for (;;) {
        // Low health and a killing blow enter by the same branch. With `max_heal_uses` at 1, the
        // first killing blow finds 0 uses and turns to stone; the second finds 1, so `died` stays
        // true and the normal death follows. An eaten gargoyle is removed without either, and an
        // instant kill goes straight to the death.
        if (is_dead(*self) || stone_test(self, *st)) {
            const std::uint32_t types = self->health->last_damage_types;
            if (is_dead(*self) && flag_has(types, DAMAGE_EAT)) {
                queue_remove(store, self);
                co_return;
            }
            const bool outright = is_dead(*self) && flag_has(types, DAMAGE_INSTAKILL);
            bool died = true;
            if (!outright && num(free_field(*self, "_sf_heal_uses")) < max_uses) {
                Task<bool> stone = y_stone_form(store, self, st);
                died = co_await std::move(stone);
            }
            if (died) {
                // The stone prefix is still on the sprite after a death on the ground, and the
                // special death animation is looked up under the base one.
                if (free_field(*self, "_in_stone_form").truthy()) {
                    set_prefix(self, free_field(*self, "_sf_base_prefix"));
                    if (const std::optional<Name> anim = name_of(rec(st->sf, "death_anim")))
                        self->unit->death_animation = *anim;
                }
                co_await y_enemy_death(store, self);
                co_return;
            }
        }
        EnemyBreakFn stop = [st](Store&, const EntityPtr& e) { return stone_test(e, *st); };
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false, stop);
        co_await std::move(walking);
        co_await next_tick();
    }
}

// The signal needs both no health left and no completed stone form, so a gargoyle removed alive,
// or killed after it had recovered once, does not send it.
bool enemy_gargoyle_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const bool used = rec(free_field(*self, "stone_form"), "used").truthy();
    if (self->health && self->health->hp.value_or(self->health->hp_max) <= 0 && !used)
        emit_signal(store, "stone-cold-dead");
    return true;
}

// ---------------------------------------------------------------------------
// Dark disciple

struct Disciple {
    // The first timed attack, shared with the entity, so changes to its `ts` are changes to the
    // attack's real cooldown.
    Ref<Attack> throw_rec;
    bool in_hand = true;
    double block_ts = 0;
    EntityId pending = 0;  ///< the tower of a pending throw
    EntityId mark = 0;     ///< the mark modifier placed
    // Set by the walk's break test when the book must come back; the main loop clears it and plays
    // the recall.
    bool recall_walking = false;
};

// Flags and bans are checked in both directions, the attack against the tower and the tower
// against the attack. A tower that already bears the mark is passed over, whichever disciple
// placed it.
bool cageable(const Store& store, const EntityPtr& t, const Attack& a, std::optional<Name> mark) {
    if (!t->tower || !t->tower->can_be_mod) return false;
    if (t->tower->type && (*t->tower->type == Name("holder") || *t->tower->type == Name("build_animation")))
        return false;
    if (t->vis && (flag_has(t->vis->flags, a.vis_bans) || flag_has(t->vis->bans, a.vis_flags))) return false;
    if (t->tower_holder && t->tower_holder->blocked) return false;
    if (mark && has_modifiers(store, t, mark).found) return false;
    return !has_modifier_types(store, t, {Name(MOD_TYPE_PROTECTION)}).found;
}

// Picks the nearest tower that can be caged, or null if there is none. Between equal distances the
// first one found stays: of 120, 90 and 90 the second is taken.
EntityPtr choose_tower(Store& store, const EntityPtr& self, const Attack& a) {
    const std::optional<Name> mark = name_of(a.extra.get("mark_mod"));
    TargetFilter ok = [&store, &a, mark](const EntityPtr& t, Vec2) { return cageable(store, t, a, mark); };
    const std::vector<EntityPtr> towers =
        find_towers(store, store.entities, where(*self), a.min_range.value_or(0), a.max_range.value_or(0), ok);
    EntityPtr best;
    double best_d = std::numeric_limits<double>::infinity();
    for (const EntityPtr& t : towers) {
        const double d = distance(where(*self), where(*t));
        if (d < best_d) {
            best_d = d;
            best = t;
        }
    }
    return best;
}

void drop_mark(Store& store, Disciple& d) {
    if (EntityPtr m = find_entity(store, d.mark)) queue_remove(store, m);
    d.mark = 0;
}

// The recall for a disciple in a fight. It runs inside a break test, so the animation is started
// but not waited for. The recall flag stays up until the next walk test clears it, and the throw
// cooldown counts from now.
void call_back_fighting(Store& store, const EntityPtr& self, Disciple& d) {
    self->extra.set("recall_book", true);
    animation_start(self, Name("attack_in"), std::nullopt, store.tick_ts, false, 1, true);
    d.in_hand = true;
    set_prefix(self, Value("dark_disciple_creep_book"));
    d.throw_rec->ts = store.tick_ts;
    drop_mark(store, d);
}

// A break test can only say yes or no, so the chosen tower is left in `pending` for `y_throw`. The
// throw needs the book in hand, no blockers, and both the attack's cooldown and the block cooldown
// to be over.
bool throw_due(Store& store, const EntityPtr& self, Disciple& d) {
    if (!can_do_magic(*self)) return false;
    EntityPtr tower = choose_tower(store, self, *d.throw_rec);
    if (tower && d.in_hand && cooldown_passed(store, *d.throw_rec) && self->enemy->blockers.empty() &&
        time_passed(store.tick_ts - d.block_ts, d.throw_rec->extra.get("block_cooldown").number_or(0))) {
        d.pending = tower->id;
        return true;
    }
    return false;
}

// The prefix is cut off by its length, without a comparison. With the prefix `tower_`, a tower
// `tower_archer` is looked up as `archer` in `custom_heights`; without a number there, the default
// height is used.
double book_height(const Entity& disciple, const Entity& tower) {
    const std::string prefix = free_field(disciple, "tower_prefix").if_string() ? free_field(disciple, "tower_prefix").as_string() : "";
    const std::string full(tower.template_name.view());
    const std::string name = full.size() > prefix.size() ? full.substr(prefix.size()) : std::string();
    const Value& custom = rec(free_field(disciple, "custom_heights"), name);
    return custom.is_number() ? custom.as_number() : num(free_field(disciple, "default_height"));
}

Task<> y_throw(Store& store, EntityPtr self, std::shared_ptr<Disciple> d) {
    Attack& a = *d->throw_rec;
    EntityPtr tower = find_entity(store, d->pending);
    // Cleared before anything can fail, so an abandoned throw is not repeated unless `throw_due`
    // picks a tower again.
    d->pending = 0;
    if (!tower) co_return;
    queue_sounds(store, a.extra.get("sound_channel"));
    const std::optional<Name> mark = name_of(a.extra.get("mark_mod"));
    // The mark goes on at the start of the wind-up, so other disciples skip this tower while the
    // book is still in hand.
    if (mark) {
        if (EntityPtr m = modifier_at(store, mark->view(), self, tower)) d->mark = m->id;
    }
    animation_start(self, a.animation, tower->pos->x < self->pos->x, store.tick_ts, false, std::nullopt, true);
    queue_sound(store, a.sound);
    // A broken wind-up leaves the book in hand and the cooldown unchanged. If a death or stun
    // broke it, the main loop drops the mark.
    const bool broken = co_await y_enemy_wait(store, self, a.cast_time.value_or(0));
    if (broken) co_return;
    // The tower may have gone during the wait, so it is looked up again by id. If it is lost, the
    // nearest other tower takes its place; if there is none, the attack is put off by ten frames.
    EntityPtr still = find_entity(store, tower->id);
    if (!still || still->pending_removal) {
        drop_mark(store, *d);
        still = choose_tower(store, self, a);
        if (!still) {
            delay_attack(store, a, fts(10));
            co_return;
        }
    }
    // Worked out again because the replacement tower may stand on the other side. The start offset
    // is mirrored to match: an x of 12 becomes -12 for a leftward throw.
    const bool left = still->pos->x < self->pos->x;
    if (self->render)
        for (auto& s : self->render->sprites) s->flip_x = left;
    if (mark && !has_modifiers(store, still, mark).found && !find_entity(store, d->mark)) {
        if (EntityPtr m = modifier_at(store, mark->view(), self, still)) d->mark = m->id;
    }
    if (a.bullet) {
        Vec2 off = a.bullet_start_offset.empty() ? Vec2{} : a.bullet_start_offset.front();
        if (left) off.x = -off.x;
        const Vec2 from = where(*self) + off;
        if (EntityPtr book = make_at(store, a.bullet->view(), from)) {
            book->bullet->from = from;
            book->bullet->to = where(*still) + Vec2{0, book_height(*self, *still)};
            book->bullet->target_id = still->id;
            book->bullet->source_id = self->id;
            queue_insert(store, book);
        }
    }
    a.ts = store.tick_ts;
    d->in_hand = false;
    co_await y_animation_wait(store, self);
}

Task<> enemy_dark_disciple_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    auto d = std::make_shared<Disciple>();
    d->throw_rec = first_timed_attack(*self);
    if (!d->throw_rec) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    // Dated back by the whole block cooldown, so a fresh disciple does not have to wait it out
    // before its first throw.
    d->block_ts = store.tick_ts - d->throw_rec->extra.get("block_cooldown").number_or(0);
    self->extra.set("recall_book", Value());
    const double tether = get_difficulty_field_value(store, d->throw_rec->extra.get("tether_range"));
    // Runs while walking. It lowers the recall flag, then asks for a recall if the marked tower is
    // outside the tether ellipse or the mark or its tower is gone; failing that, it checks whether
    // a new throw is due.
    EnemyBreakFn walk_break = [d, tether](Store& s, const EntityPtr& e) {
        e->extra.set("recall_book", Value());
        if (d->mark) {
            EntityPtr m = find_entity(s, d->mark);
            EntityPtr t = m ? target_of(s, m) : EntityPtr{};
            if (!t || !is_inside_ellipse(where(*t), where(*e), tether)) {
                d->recall_walking = true;
                return true;
            }
        }
        return throw_due(s, e, *d);
    };
    // Called for its effect alone: a fight calls a thrown book back, and returning false lets the
    // fight go on.
    EnemyBreakFn fight_break = [d](Store& s, const EntityPtr& e) {
        if (!d->in_hand) call_back_fighting(s, e, *d);
        return false;
    };
    for (;;) {
        if (is_dead(*self)) {
            self->extra.set("recall_book", true);
            drop_mark(store, *d);
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            self->extra.set("recall_book", true);
            drop_mark(store, *d);
            co_await y_enemy_stun(store, self);
            continue;
        }
        if (d->recall_walking) {
            // The call back made while walking, waited out here: a break
            // test cannot wait.
            d->recall_walking = false;
            // The flag stays up through both animations, which gives the book, decal and cage time
            // to see it before the next walk test lowers it.
            self->extra.set("recall_book", true);
            co_await y_animation_play(store, self, Name("attack_in"), std::nullopt, store.tick_ts, 1, 1);
            d->in_hand = true;
            d->throw_rec->ts = store.tick_ts;
            drop_mark(store, *d);
            co_await y_animation_play(store, self, Name("attack_out"), std::nullopt, store.tick_ts, 1, 1);
            continue;
        }
        if (d->pending) {
            Task<> throwing = y_throw(store, self, d);
            co_await std::move(throwing);
            if (enemy_interrupted(*self)) continue;
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, walk_break, fight_break, fight_break);
        const bool completed = co_await std::move(step);
        if (completed) {
            // Each completed step restarts the block cooldown that `throw_due` checks.
            d->block_ts = store.tick_ts;
            co_await next_tick();
        }
    }
}

bool enemy_dark_disciple_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // The routine's own mark is gone with it; any mark it placed is found by source.
    for (const auto& [id, e] : store.entities) {
        // Cages have the disciple as their source too, so the template name is compared as well.
        // They are left to end by themselves once they see that their source is gone.
        if (e->modifier && e->modifier->source_id == self->id && !e->pending_removal) {
            const std::optional<Name> mark = self->timed_attacks && !self->timed_attacks->list.empty()
                                                 ? name_of(self->timed_attacks->list.front()->extra.get("mark_mod"))
                                                 : std::nullopt;
            if (mark && e->template_name == *mark) queue_remove(store, e);
        }
    }
    return true;
}

// The common end test of the book, its decal and the cage. A missing source counts as a recall, so
// none of them waits on a disciple that no longer exists.
bool book_recalled(const Store& store, const Entity& holder, std::optional<EntityId> source_id) {
    EntityPtr source = find_entity(store, source_id);
    (void)holder;
    return gone_pending_or_dead(source) || free_field(*source, "recall_book").truthy();
}

Task<> bullet_dark_disciple_tower_stun_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Bullet& b = *self->bullet;
    Vec2 to = b.to.value_or(where(*self));
    double rotation = b.rotation_speed.value_or(0);
    // The spin follows the throw: a speed of 10 becomes -10 for a target on the right, and stays
    // 10 with a mirrored sprite for one on the left.
    if (b.rotation_speed) {
        if (to.x > self->pos->x) rotation = -rotation;
        if (rotation > 0 && self->render && !self->render->sprites.empty()) self->render->sprites.front()->flip_x = true;
    }
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get(b.target_id ? "travel" : "summon"));
    const double min_speed = b.min_speed.value_or(0);
    const double max_speed = b.max_speed.value_or(min_speed);
    const double accel = b.acceleration_factor.value_or(0);
    double speed = min_speed;
    std::optional<EntityId> target_id = b.target_id;
    // Ends a failed flight and tells the disciple's other objects to go. It captures by reference,
    // so its task must be awaited inside this routine, while the locals are alive.
    auto end = [&]() -> Task<> {
        if (EntityPtr source = find_entity(store, b.source_id)) source->extra.set("recall_book", true);
        if (self->render && !self->render->sprites.empty())
            co_await y_animation_play(store, self, Name("death"), std::nullopt, store.tick_ts, 1, 1);
        queue_remove(store, self);
    };
    // Stops once the rest of the way fits into one tick's movement: at speed 300 and a tick of
    // 1/30 second, within 10 units.
    while (distance(where(*self), to) > speed * store.tick_length) {
        EntityPtr target = find_entity(store, target_id);
        if (book_recalled(store, *self, b.source_id) || !target) {
            Task<> ending = end();
            co_await std::move(ending);
            co_return;
        }
        // With a limit set, the aim point stays fixed and the target is dropped once it is too far
        // from it on either axis. The aim includes the height added by `y_throw`, so the limit
        // must be larger: a height of 40 and a limit of 30 would lose a tower that never moved.
        // Without a limit the book follows the target's position.
        if (b.max_track_distance > 0) {
            const Vec2 gap = where(*target) - to;
            if (std::max(std::abs(gap.x), std::abs(gap.y)) > b.max_track_distance) target_id.reset();
        } else {
            to = where(*target);
            b.to = to;
        }
        const Vec2 step_dir = to - where(*self);
        if (self->render && !self->render->sprites.empty()) {
            Sprite& s = *self->render->sprites.front();
            if (b.rotation_speed)
                s.r += rotation * store.tick_length;
            else
                s.r = angle(step_dir);
        }
        // Speed grows in whole multiples of FPS. If FPS is 30, a speed of 90 and a factor of 0.1
        // give 0.3, rounded up to 1, so the next speed is 120 before clamping. A speed of 0 gains
        // nothing, so `min_speed` has to be above zero.
        speed = std::clamp(speed + FPS * std::ceil(speed / FPS * accel), min_speed, max_speed);
        const double len = length(step_dir);
        if (len > 0) {
            // The shorter of the two lengths is used so the book cannot overshoot its aim.
            const Vec2 move = step_dir * (std::min(len, speed * store.tick_length) / len);
            self->pos->x += move.x;
            self->pos->y += move.y;
        }
        co_await next_tick();
    }
    EntityPtr tower = find_entity(store, target_id);
    if (tower) {
        if (const std::optional<Name> cage = name_of(b.mod)) {
            // The cage gets the disciple as its source, not the book: the book is removed just
            // below, and the cage polls its source for the recall.
            if (EntityPtr source = find_entity(store, b.source_id)) modifier_at(store, cage->view(), source, tower);
        }
        if (!b.hit_payload.template_name.empty()) {
            if (EntityPtr decal = make_at(store, b.hit_payload.template_name.view(), to)) {
                decal->extra.set("source_id", b.source_id ? Value(static_cast<double>(*b.source_id)) : Value());
                queue_insert(store, decal);
            }
        }
    }
    queue_remove(store, self);
}

// Without a numeric `source_id` the end test holds at once, and the decal goes straight to its
// death animation.
Task<> decal_dark_disciple_book_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Value& id = free_field(*self, "source_id");
    const std::optional<EntityId> source = id.is_number() ? std::optional<EntityId>(static_cast<EntityId>(id.as_number())) : std::nullopt;
    while (!book_recalled(store, *self, source)) co_await next_tick();
    if (self->render && !self->render->sprites.empty())
        co_await y_animation_play(store, self, Name("death"), std::nullopt, store.tick_ts, 1, 1);
    queue_remove(store, self);
}

Task<> mod_enemy_dark_disciple_cage_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Modifier& m = *self->modifier;
    EntityPtr tower = target_of(store, self);
    // Leaves before the tower is blocked, so there is no block to undo.
    if (!tower || !find_entity(store, m.source_id)) {
        queue_remove(store, self);
        co_return;
    }
    m.ts = store.tick_ts;
    // Paired with `tower_block_dec` at the end of this routine. To end a cage early, set its
    // `remove` field, so that the routine runs on to the unblocking.
    tower_block_inc(tower);
    modkit::follow(self, tower);
    if (self->tween && !self->tween->disabled) self->tween->ts = store.tick_ts;
    const bool drawn = modkit::has_render(*self);
    queue_sounds(store, free_field(*self, "sound_in"));
    if (drawn) animation_start(self, Name("in"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    co_await y_wait(store, fts(10));
    if (drawn) animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
    while (!book_recalled(store, *self, m.source_id) && !free_field(*self, "remove").truthy()) co_await next_tick();
    if (drawn) animation_start(self, Name("out"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    queue_sounds(store, free_field(*self, "sound_out"));
    co_await y_wait(store, fts(11));
    tower_block_dec(tower);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Dark knight

Task<> enemy_dark_knight_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // Without `kills_to_transform` the number needed is infinite, and the knight never transforms.
    const double kills_needed = num(free_field(*self, "kills_to_transform"), std::numeric_limits<double>::infinity());
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false);
        const bool completed = co_await std::move(step);
        if (!completed) continue;
        // Checked after a completed step, not after a broken one. With 3 kills needed, 2 lead to
        // another round and 3 start the change. Damage is ignored from then on so it cannot die
        // halfway, and its death spawns appear before it is removed.
        if (self->track_kills && static_cast<double>(self->track_kills->killed.size()) >= kills_needed) {
            // Not a death: no death sequence and no gold.
            self->health->ignore_damage = true;
            queue_sounds(store, free_field(*self, "transformation_sound"));
            co_await y_animation_play(store, self, Name("transform"), std::nullopt, store.tick_ts, 1, 1);
            do_death_spawns(store, self);
            queue_remove(store, self);
            co_return;
        }
        co_await next_tick();
    }
}

}  // namespace

// The keys are the script names under which the behaviours are looked up; the gargoyle and the
// disciple also have a handler for their removal.
void register_dark_army_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_gargoyle"].update = &enemy_gargoyle_update;
    s["enemy_gargoyle"].remove = &enemy_gargoyle_remove;
    s["enemy_dark_disciple"].update = &enemy_dark_disciple_update;
    s["enemy_dark_disciple"].remove = &enemy_dark_disciple_remove;
    s["bullet_dark_disciple_tower_stun"].update = &bullet_dark_disciple_tower_stun_update;
    s["decal_dark_disciple_book"].update = &decal_dark_disciple_book_update;
    s["mod_enemy_dark_disciple_cage"].update = &mod_enemy_dark_disciple_cage_update;
    s["enemy_dark_knight"].update = &enemy_dark_knight_update;
}

}  // namespace zq::game
