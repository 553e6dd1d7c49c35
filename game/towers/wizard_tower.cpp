#include "game/towers/wizard_tower.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// Marks on the modifier that it holds one stun of its target.
constexpr std::string_view k_stunned = "_stunned_id";

double boss_damage(const Entity& self) {
    const Table* list = self.extra.get("boss_damage_config").if_table();
    if (!list || list->length() == 0) return 0;
    const auto level = static_cast<std::size_t>(std::max(1.0, self.modifier->level));
    return list->at(std::min(level, list->length())).number_or(0);
}

void strike(Store& store, const EntityPtr& self, const EntityPtr& target, bool boss) {
    EntityPtr d = store.services.db ? store.services.db->create_entity("damage") : EntityPtr();
    if (!d || !d->damage) return;
    Damage& dm = *d->damage;
    dm.source_id = self->id;
    dm.target_id = target->id;
    if (boss) {
        dm.value = boss_damage(*self);
        dm.damage_type = DAMAGE_MAGICAL;
    } else {
        dm.value = modkit::mod_field(*self, "damage").number_or(0);
        dm.damage_type = static_cast<std::uint32_t>(modkit::mod_field(*self, "damage_type").number_or(DAMAGE_TRUE));
        if (const Table* pops = modkit::mod_field(*self, "pop").if_table()) {
            for (const Value& p : pops->array()) dm.pop.emplace_back(p.string_or("pop_zap"));
        }
        if (const Value& c = modkit::mod_field(*self, "pop_chance"); c.is_number()) dm.pop_chance = c.as_number();
        if (const Value& c = modkit::mod_field(*self, "pop_conds"); c.is_number()) dm.pop_conds = static_cast<std::uint32_t>(c.as_number());
    }
    queue_damage(store, d);
}

// Attack places of the wizard: basic bolts, fire book, empowerment, thrown
// book, ultimate.
constexpr std::size_t k_bolts = 1;
constexpr std::size_t k_firebook = 2;

constexpr double k_bolt_gap = 0.15;
constexpr double k_second_target_reach = 50;
constexpr double k_bolt_side_speed = 100;
constexpr double k_firebook_release = 0.5;

const Name k_shootstart("shootstart");
const Name k_shootend("shootend");
const Name k_shootloop("shootloop");
const Name k_firebook_anim("firebook");
const Name k_idle_anim("idle");

struct WizardState {
    bool loading = false;
    double time = 0;
    double last_attack = 0;
    double bolts_fired = 0;
};

Ref<Attack> wizard_attack(const EntityPtr& t, std::size_t i) {
    if (!t->attacks || t->attacks->list.size() < i) return {};
    return t->attacks->list[i - 1];
}

std::size_t shooter_sid(const EntityPtr& t) {
    return static_cast<std::size_t>(t->render->extra.get("sid_shooter").number_or(2));
}

Vec2 shooter_offset(const EntityPtr& t) {
    return modkit::vec_of(t->extra.get("shooter_offset")).value_or(Vec2{});
}

bool excluded(const Attack& a, const EntityPtr& e) {
    const Table* list = a.extra.get("excluded_templates").if_table();
    if (!list) return false;
    for (const Value& v : list->array()) {
        if (v.string_or("") == e->template_name.view()) return true;
    }
    return false;
}

std::optional<ForemostEnemy> wizard_target(Store& store, const EntityPtr& t, const Attack& a) {
    return find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, 0.0, a.vis_flags, a.vis_bans,
                               [&a](const EntityPtr& e, Vec2) { return !excluded(a, e); });
}

// Plays `name` once on the shooter facing `point` and waits for its end.
Task<> shooter_play(Store& store, EntityPtr t, Name name, std::optional<Vec2> point, bool mirror) {
    const std::size_t sid = shooter_sid(t);
    std::optional<bool> flip;
    Name shown = name;
    if (point) {
        if (auto a = animation_name_facing_point(t, name, *point, sid, shooter_offset(t))) {
            shown = a->name;
            if (mirror) flip = a->flip;
        }
    }
    animation_start(t, shown, flip, now(store), false, sid);
    Task<> wait = y_animation_wait(store, t, sid);
    co_await std::move(wait);
}

EntityPtr wizard_bullet(Store& store, const EntityPtr& t, const Attack& a, Vec2 offset, Vec2 aim,
                        const EntityPtr& target) {
    const std::string name = a.bullet ? std::string(a.bullet->view()) : std::string();
    EntityPtr b = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!b || !b->bullet) {
        behaviour_log(store).error("wizard tower: bullet %s not found", name);
        return {};
    }
    const Vec2 from = pos_of(*t) + offset;
    if (b->pos) {
        b->pos->x = from.x;
        b->pos->y = from.y;
    }
    b->bullet->from = from;
    b->bullet->to = aim;
    b->bullet->target_id = target ? std::optional<EntityId>(target->id) : std::nullopt;
    b->bullet->source_id = t->id;
    return b;
}

Vec2 start_offset(const Attack& a, std::size_t i) {
    if (a.bullet_start_offset.empty()) return {};
    return a.bullet_start_offset[std::min(i, a.bullet_start_offset.size()) - 1];
}

void fire_bolt(Store& store, const EntityPtr& t, const Attack& a, const EntityPtr& target, double side) {
    const Vec2 offset = start_offset(a, side < 0 ? 1 : 2);
    EntityPtr b = wizard_bullet(store, t, a, offset, pos_of(*target), target);
    if (!b) return;
    b->bullet->damage_factor = t->tower ? t->tower->damage_factor : 1;
    const double abs = b->extra.get("initial_impulse_angle_abs").number_or(std::numbers::pi / 2);
    b->extra.set("initial_impulse_angle_abs", abs - std::numbers::pi / 4 * side);
    if (!b->force_motion) b->force_motion = Ref<ForceMotion>::make();
    b->force_motion->v.x = k_bolt_side_speed * side;
    queue_insert(store, b);
}

Task<> twin_bolts(Store& store, EntityPtr t, Ref<Attack> a, ForemostEnemy found, WizardState& st, double start) {
    animation_start(t, k_shootloop, std::nullopt, now(store), false, shooter_sid(t));
    a->ts = start;
    EntityPtr left = found.enemy;
    EntityPtr right = found.enemy;
    if (found.sorted.size() > 1 && store_random(store).real() < 0.5 &&
        distance(pos_of(*found.sorted[1]), pos_of(*found.sorted[0])) <= k_second_target_reach) {
        right = found.sorted[1];
    }
    fire_bolt(store, t, *a, left, -1);
    double from = now(store);
    while (!time_reached(now(store) - from, k_bolt_gap)) co_await next_tick();
    if (EntityPtr r = find_entity(store, right->id)) fire_bolt(store, t, *a, r, 1);
    const double every = t->extra.get("_attacks_for_xtra_attack").number_or(0);
    if (every > 0 && ++st.bolts_fired >= every) {
        st.bolts_fired = 0;
        const bool pick_left = store_random(store).real() < 0.5;
        if (EntityPtr x = find_entity(store, (pick_left ? left : right)->id)) fire_bolt(store, t, *a, x, pick_left ? -1 : 1);
    }
    from = now(store);
    while (!time_reached(now(store) - from, k_bolt_gap)) co_await next_tick();
}

Task<> fire_book(Store& store, EntityPtr t, Ref<Attack> a, EntityPtr enemy, double start) {
    animation_start(t, k_firebook_anim, std::nullopt, now(store), false, shooter_sid(t));
    queue_sound(store, a->sound);
    const double from = now(store);
    while (!time_reached(now(store) - from, k_firebook_release)) co_await next_tick();
    if (EntityPtr e = find_entity(store, enemy->id)) {
        if (EntityPtr b = wizard_bullet(store, t, *a, start_offset(*a, 1), pos_of(*e), e)) {
            b->bullet->damage_min = a->damage_min.value_or(0);
            b->bullet->damage_max = a->damage_max.value_or(0);
            b->bullet->level = std::max(1.0, power_level(*t, "skill_a"));
            queue_insert(store, b);
        }
    }
    a->ts = start;
}

void wizard_purchases(Store& store, const EntityPtr& t) {
    answer_purchases(t, [&](std::string_view key, double level, Table& power) {
        const std::size_t place = key == "skill_a" ? 2 : key == "skill_b" ? 3 : 4;
        Ref<Attack> a = wizard_attack(t, place);
        if (!a) return;
        enable_skill_attack(store, *a, level, power);
        if (key == "skill_a") {
            a->damage_min = power_value(power, "damage_min", level);
            a->damage_max = power_value(power, "damage_max", level);
        }
    });
}

// Whether attack `a` may start: its power bought (none for the bolts), a
// cooldown, ready, not disabled, and the shared pause since the last start.
bool wizard_may(const Store& store, const EntityPtr& t, const Ref<Attack>& a, std::string_view power,
                const WizardState& st) {
    if (!a || a->disabled || !a->cooldown || !attack_ready(store, *a)) return false;
    if (!power.empty() && power_level(*t, power) <= 0) return false;
    return time_passed(now(store) - st.last_attack, t->attacks->extra.get("min_cooldown").number_or(0));
}

}  // namespace

Task<> tower_wizard_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> bolts = wizard_attack(self, k_bolts);
    if (!bolts) throw std::runtime_error("wizard tower has no attack");
    WizardState st;
    st.last_attack = now(store) - bolts->cooldown.value_or(0);
    SkillLoop loop = start_skill_loop(store, self, *bolts, wizard_attack(self, 5));
    const std::size_t sid = shooter_sid(self);
    for (;;) {
        skill_loop_first_wave(store, loop);
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        wizard_purchases(store, self);
        if (st.loading) {
            st.time += store.tick_length;
            sprite_at(self, sid).offset.y = 10 + 2.5 * std::sin(1.5 * st.time);
        }
        bool again = false;
        const std::pair<std::size_t, std::string_view> order[] = {{k_firebook, "skill_a"}, {k_bolts, ""}};
        for (const auto& [place, power] : order) {
            Ref<Attack> a = wizard_attack(self, place);
            if (!wizard_may(store, self, a, power, st)) continue;
            const std::optional<ForemostEnemy> found = wizard_target(store, self, *a);
            if (!found) {
                if (st.loading) {
                    Task<> end = shooter_play(store, self, k_shootend, std::nullopt, false);
                    co_await std::move(end);
                    animation_start(self, k_idle_anim, std::nullopt, now(store), true, sid, true);
                    st.loading = false;
                }
                retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
                continue;
            }
            if (!st.loading) {
                st.loading = true;
                Task<> begin = shooter_play(store, self, k_shootstart, pos_of(*found->enemy) + Vec2{}, true);
                co_await std::move(begin);
            }
            const double start = now(store);
            st.last_attack = start;
            if (place == k_firebook) {
                Task<> t = fire_book(store, self, a, found->enemy, start);
                co_await std::move(t);
            } else {
                Task<> t = twin_bolts(store, self, a, *found, st, start);
                co_await std::move(t);
                again = true;  // the steps start over at once after the bolts
            }
            break;
        }
        if (!again) co_await next_tick();
    }
}

bool tower_wizard_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    for (const auto& [id, e] : store.entities) {
        if (e->modifier && e->modifier->source_id == self->id && !e->pending_removal) queue_remove(store, e);
    }
    return true;
}

Task<> disintegrate_mod_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target)) {
        queue_remove(store, self);
        co_return;
    }
    const bool boss = target->vis && (target->vis->flags & (F_BOSS | F_MINIBOSS));
    if (!boss && target->unit) {
        stun_inc(target);
        self->extra.set(k_stunned, static_cast<double>(target->id));
    }
    modkit::follow(self, target);
    self->modifier->ts = now(store);
    for (;;) {
        target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        if (time_passed(now(store) - self->modifier->ts, self->modifier->duration.value_or(0))) {
            strike(store, self, target, boss);
            break;
        }
        if (self->modifier->use_mod_offset && modkit::has_render(*self)) {
            sprite_at(self, 1).offset = hit_offset_of(*target);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool disintegrate_mod_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const Value& stunned = self->extra.get(k_stunned);
    if (stunned.is_number()) {
        if (EntityPtr target = find_entity(store, static_cast<EntityId>(stunned.as_number()))) stun_dec(target);
        self->extra.set(k_stunned, Value());
    }
    return true;
}

void register_wizard_tower_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_wizard"].update = &tower_wizard_update;
    s["tower_wizard"].remove = &tower_wizard_remove;
    s["tower_arcane_wizard_ray_disintegrate_mod"].update = &disintegrate_mod_update;
    s["tower_arcane_wizard_ray_disintegrate_mod"].remove = &disintegrate_mod_remove;
}

}  // namespace zq::game
