/*
 * Runs a potion-throwing tower and the entities its attacks create. The tower's update loop
 * answers purchases, then awaits at most one basic throw, one volley and one gold potion in turn,
 * so casts never overlap. A thrown potion carries its puddle or transforming aura as a prebuilt
 * payload, which is how the tower's damage factor and the list of chosen enemies reach the place
 * of landing. Helpers are linked by entity ids kept in extra fields: the tower holds its
 * controller and soldier, and the soldier reports its death back to the controller.
 */
#include "game/towers/alchemist_tower.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/behaviours/shooting_towers.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

// Goes through fts at each use, as the delay before an attack that found nothing to do is tried
// again.
constexpr double k_retry = 5;

// The index counts from 1, so timed(t, 1) is list[0]; 0 must not be passed. A tower without that
// many timed attacks gives an empty Ref, which callers test before use.
Ref<Attack> timed(const EntityPtr& t, std::size_t i) {
    if (!t->timed_attacks || t->timed_attacks->list.size() < i) return {};
    return t->timed_attacks->list[i - 1];
}

std::size_t alchemist_sid(const EntityPtr& t) { return tk::sid(t, "sid_alchemist", 3); }
// A tower without a stored level counts as level 1. Level 4 is where the coloured animations
// begin.
bool level4(const EntityPtr& t) { return t->tower->level.value_or(1) >= 4; }

// The puddle's damage aura behind a basic bullet template.
EntityPtr puddle_aura_template(const Store& store, std::string_view bullet) {
    // The chain is bullet template, its hit payload's template, then that template's "dmg_aura"
    // name. A break at any link gives an empty pointer, so callers have one case to handle.
    if (!store.services.db) return {};
    const EntityPtr b = store.services.db->find_template(bullet);
    if (!b || !b->bullet || b->bullet->hit_payload.template_name.empty()) return {};
    const EntityPtr puddle = store.services.db->find_template(b->bullet->hit_payload.template_name.view());
    if (!puddle) return {};
    // The field may be absent or hold something other than a string; both mean there is no aura.
    const Value& aura = puddle->extra.get("dmg_aura");
    return aura.is_string() ? store.services.db->find_template(aura.as_string()) : EntityPtr();
}

// Names the first modifier that the bullet's puddle aura applies. The throw uses it to prefer an
// enemy not yet slowed, and as it is looked up from the bullet's name, a purchase that changes the
// bullet changes the mark too.
std::optional<Name> slow_mark(const Store& store, std::string_view bullet) {
    const EntityPtr aura = puddle_aura_template(store, bullet);
    if (!aura) return std::nullopt;
    // The list can sit under the template's own "aura.mods" or in the aura component's extra
    // fields; the first place wins when both have one.
    const Table* mods = aura->extra.get("aura.mods").if_table();
    if (!mods) mods = aura->aura ? aura->aura->extra.get("mods").if_table() : nullptr;
    if (!mods || mods->length() == 0) return std::nullopt;
    return Name(mods->get(1).string_or(""));
}

// Lives in the frame of the tower's update loop and is passed by reference to the casts. Those are
// coroutines, so they must be awaited before that frame ends.
struct AlchemistState {
    std::string colour = "green";
    // Stays 0 until skill_a is bought; the volley throws this many potions.
    double projectiles = 0;
    // Time of the last finished throw or idle reset, against which the long idle cooldown is
    // measured.
    double last_action = 0;
    PowerWatch powers;
};

// Does nothing below level 4. The key is looked up in "common_animations", or used as it stands
// when no entry is found. A name ending in an underscore takes the colour: "throw_" becomes
// "throw_green", while "throw" is played unchanged.
void group_animation(Store& store, const EntityPtr& t, std::string_view key, const AlchemistState& st) {
    if (!level4(t)) return;
    const Table* names = t->extra.get("common_animations").if_table();
    std::string name(names ? names->get(key).string_or(key) : key);
    if (!name.empty() && name.back() == '_') name += st.colour;
    tk::play(store, t, alchemist_sid(t), name);
}

// Holds references to the attack and the state across its waits, so the caller has to keep both
// alive until it finishes; throw_potion does so by awaiting it at once.
Task<> reload(Store& store, EntityPtr t, const Attack& basic, const AlchemistState& st) {
    const std::size_t as = alchemist_sid(t);
    const double splash = t->extra.get("reload_splash_time").number_or(0.3);
    // A green level 4 tower plays "reload_green"; lower levels take the attack's own reload
    // animation, or "reload".
    std::string name = level4(t) ? "reload_" + st.colour : tk::text_field(basic.extra.get("reload_animation"), "reload");
    tk::play(store, t, as, name);
    // The cauldron effect starts part of the way into the reload, 0.3 after it begins unless the
    // tower sets another time.
    Task<> w = tk::wait_for(store, splash);
    co_await std::move(w);
    tk::play(store, t, tk::sid(t, "sid_fx_cauldron", 4), level4(t) ? st.colour + "_run" : std::string("run"));
    Task<> end = y_animation_wait(store, t, as);
    co_await std::move(end);
    // Read after the waits, from the field that colour_switch rewrites, so the loop settles in the
    // current colour's idle.
    tk::play(store, t, as, tk::text_field(t->extra.get("idle_animation"), "idle"), true);
}

// Finds where an enemy will be: its path address moved on by `advance` nodes. Without a path, a
// path database or a position for that node it falls back to where the enemy stands, so there is
// always a point to aim at.
Vec2 node_point(const Store& store, const EntityPtr& e, int advance, std::optional<int> lane = std::nullopt) {
    if (!e->nav_path || !store.services.path_db) return pos_of(*e);
    PathAddress a = path_address(*e->nav_path);
    a.ni += advance;
    if (lane) a.spi = *lane;
    return store.services.path_db->node_pos(a).value_or(pos_of(*e));
}

// Turns a flight time into a number of path nodes. An enemy without a path advances by 0, which
// makes node_point return its present position.
int predicted_advance(const Store& store, const EntityPtr& e, double seconds) {
    return e->nav_path && store.services.path_db ? store.services.path_db->predict_enemy_node_advance(*e, seconds) : 0;
}

// The basic throw; false when no target was found.
Task<bool> throw_potion(Store& store, EntityPtr t, Ref<Attack> a, double range, AlchemistState& st) {
    for (;;) {
        const std::string bullet = a->bullet ? std::string(a->bullet->view()) : std::string();
        const double prediction = a->node_prediction.value_or(0);
        // The search allows for the prediction time, so an enemy is judged by more than its
        // present place; the result's `sorted` list gives the order of preference used below.
        auto found = find_foremost_enemy(store, store.entities, tpos(t), 0, range, prediction, a->vis_flags, a->vis_bans);
        if (!found) co_return false;
        EntityPtr target = found->sorted.front();
        // The first enemy in the list without the slow is taken, which spreads the effect. If all
        // of them carry it, or the bullet has no mark, the foremost stays the target.
        if (const std::optional<Name> mark = slow_mark(store, bullet)) {
            for (const EntityPtr& e : found->sorted)
                if (!has_modifiers(store, e, *mark).found) {
                    target = e;
                    break;
                }
        }
        // Fixed before the throwing animation's wait, so the potion flies to this point even if
        // the enemy turns out elsewhere.
        const Vec2 aim = node_point(store, target, predicted_advance(store, target, prediction));
        const std::size_t as = alchemist_sid(t);
        if (level4(t)) group_animation(store, t, "throw", st);
        else tk::play(store, t, as, a->animation ? a->animation->view() : "attack");
        Task<> w = tk::wait_for(store, a->shoot_time.value_or(0));
        co_await std::move(w);
        const Vec2 from = tpos(t) + (a->bullet_start_offset.empty() ? Vec2{0, 0} : a->bullet_start_offset[0]);
        if (EntityPtr b = tk::make_at(store, bullet, from); b && b->bullet) {
            b->bullet->damage_factor = t->tower->damage_factor;
            // The payload's template name is replaced by an entity made here, because the puddle
            // has to carry this tower's damage factor. bullet_alchemist_update reads
            // "_damage_factor" back when it creates the damage aura.
            if (!b->bullet->hit_payload.template_name.empty()) {
                if (EntityPtr p = tk::make_at(store, b->bullet->hit_payload.template_name.view(), aim)) {
                    p->extra.set("_damage_factor", t->tower->damage_factor);
                    b->bullet->hit_payload = BulletPayload{Name(), p};
                }
            }
            b->bullet->from = from;
            b->bullet->to = aim;
            b->bullet->source_id = t->id;
            b->bullet->target_id = target->id;
            queue_insert(store, b);
            queue_sound(store, a->sound);
        }
        Task<> end = y_animation_wait(store, t, as);
        co_await std::move(end);
        Task<> r = reload(store, t, *a, st);
        co_await std::move(r);
        const double chance = a->extra.get("double_proj_chance").number_or(-1);
        // A lucky roll repeats the whole throw, with a new search and a new reload, before any
        // cooldown starts. The repeat rolls again, so a chain can be longer than two. A missing
        // chance is read as -1 and never repeats.
        if (chance >= 0 && frandom(store, 0, 1) <= chance) continue;
        // The cooldown runs from the end of the reload, not from the moment the potion leaves.
        a->ts = now(store);
        st.last_action = now(store);
        co_return true;
    }
}

// Skill a: a volley of sticky potions on and around a group.
Task<bool> volley(Store& store, EntityPtr t, Ref<Attack> a, const AlchemistState& st) {
    const auto enemies = find_enemies_in_range(store, store.entities, pos_of(*t), a->min_range.value_or(0),
                                               a->max_range.value_or(0), a->vis_flags, a->vis_bans);
    // The first test is needed even with a minimum count of 0: the code below relies on at least
    // one enemy, and so on at least one point in `main`.
    if (enemies.empty() || static_cast<double>(enemies.size()) < a->min_count.value_or(1)) co_return false;
    group_animation(store, t, "sticky_spillage", st);
    const std::string bullet = a->bullet ? std::string(a->bullet->view()) : std::string();
    const EntityPtr bt = store.services.db ? store.services.db->find_template(bullet) : EntityPtr();
    // The template's flight time is used to lead the targets; an unknown bullet gives 0 and aims
    // at present positions.
    const double flight = bt && bt->bullet ? bt->bullet->flight_time.value_or(0) : 0;
    const int between = static_cast<int>(a->extra.get("distance_between_shots").number_or(0));
    std::vector<Vec2> main, extra;
    for (const EntityPtr& e : enemies) {
        const int adv = predicted_advance(store, e, flight);
        main.push_back(node_point(store, e, adv));
        // Each enemy offers two side points, one ahead of it and one behind. With an advance of 6
        // and a distance of 4, the point ahead is at offset 8 to 12, because of the random shift,
        // and the one behind at exactly 2.
        for (int side : {1, -1}) {
            const int off = adv + side * between + (side > 0 ? static_cast<int>(store_random(store).integer(-2, 2)) : 0);
            // The side points are scattered over lanes 1 to 3, whichever lane the enemy walks on.
            const int lane = static_cast<int>(store_random(store).integer(1, 3));
            PathAddress addr = path_address(*e->nav_path);
            addr.ni += off;
            addr.spi = lane;
            // Near either end of a path the offset can leave it, so such points are dropped and
            // `extra` may hold fewer than two per enemy, or none.
            if (store.services.path_db && store.services.path_db->is_node_valid(addr.pi, addr.ni))
                if (auto p = store.services.path_db->node_pos(addr)) extra.push_back(*p);
        }
    }
    if (EntityPtr d = tk::make_at(store, tk::text_field(a->extra.get("cast_decal")),
                                  pos_of(*t) + tk::vec_field(a->extra.get("cast_decal_offset"))))
        queue_insert(store, d);
    // A working copy: points are drawn from it without repeats, and `extra` is kept to fill it
    // again.
    std::vector<Vec2> pool = extra;
    const Vec2 from = tpos(t) + (a->bullet_start_offset.empty() ? Vec2{0, 0} : a->bullet_start_offset[0]);
    // Enemies come first, then side points at random. With 2 enemies, 4 side points and 7 potions,
    // potions 0 and 1 go to the enemies, 2 to 5 use up the side points, and 6 draws from the
    // refilled pool.
    for (int k = 0; k < static_cast<int>(st.projectiles); ++k) {
        Vec2 point;
        if (k < static_cast<int>(main.size())) {
            point = main[static_cast<std::size_t>(k)];
        } else if (!pool.empty()) {
            const auto i = static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(pool.size()) - 1));
            point = pool[i];
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            // Reached only when there are no side points at all; the potions then go round the
            // enemies again, so with 2 enemies potion 2 goes to the first.
            point = main[static_cast<std::size_t>(k) % main.size()];
        }
        if (EntityPtr b = tk::make_at(store, bullet, from); b && b->bullet) {
            b->bullet->from = from;
            b->bullet->to = point;
            b->bullet->source_id = t->id;
            b->bullet->level = power_level(*t, "skill_a");
            queue_insert(store, b);
        }
        queue_sound(store, a->sound);
        Task<> w = tk::wait_for(store, fts(5));
        co_await std::move(w);
        // Refilled straight after the last point is used, so the next potion again finds something
        // to draw.
        if (pool.empty()) pool = extra;
    }
    group_animation(store, t, "idle", st);
    a->ts = now(store);
    co_return true;
}

// The ultimate: a gold potion on a set of enemies of capped total health.
Task<bool> gold_potion(Store& store, EntityPtr t, Ref<Attack> u, const AlchemistState& st) {
    const double prediction = u->node_prediction.value_or(0);
    auto found = find_foremost_enemy(store, store.entities, pos_of(*t), 0, u->max_range.value_or(0), prediction,
                                     u->vis_flags, u->vis_bans);
    if (!found) co_return false;
    // A health component without a current value counts as full.
    auto hp = [](const EntityPtr& e) { return e->health->hp.value_or(e->health->hp_max); };
    const double min_total = u->extra.get("min_total_hp").number_or(0);
    // Without a cap in the data this limit is so high that it excludes nobody.
    const double cap = u->extra.get("hp_cap").number_or(1e99);
    std::vector<EntityPtr> list = found->sorted;
    double sum = 0;
    for (const EntityPtr& e : list) sum += hp(e);
    // A cheap first test: when everyone in reach together falls short of the minimum, no choice
    // among them can meet it.
    if (sum < min_total) co_return false;
    // Sorting by health lets the loop below pair the weakest with the strongest; the stable sort
    // keeps the search's order among equals.
    std::stable_sort(list.begin(), list.end(), [&](const EntityPtr& a, const EntityPtr& b) { return hp(a) < hp(b); });
    std::vector<EntityPtr> chosen;
    double total = 0;
    // Skips an enemy already chosen, which happens once the two ends have crossed, and one that
    // would push the total over the cap. A total exactly equal to the cap is allowed.
    auto take = [&](const EntityPtr& e) {
        if (std::find(chosen.begin(), chosen.end(), e) != chosen.end() || hp(e) + total > cap) return;
        chosen.push_back(e);
        total += hp(e);
    };
    // Takes from both ends in turn. With health 100, 300, 500 and 900 and a cap of 1000, it takes
    // 100, then 900 for a total of 1000, and the 300 and 500 no longer fit.
    for (std::size_t i = 0; i < list.size(); ++i) {
        take(list[i]);
        take(list[list.size() - 1 - i]);
    }
    // Tested again on the chosen ones, since the cap may have left out so much that their total is
    // below the minimum.
    if (chosen.empty() || total < min_total) co_return false;
    Vec2 aim{0, 0};
    for (const EntityPtr& e : chosen) aim += node_point(store, e, predicted_advance(store, e, prediction));
    // The potion lands at the average of the predicted positions; `chosen` is not empty here, so
    // the division is defined.
    aim = aim * (1.0 / static_cast<double>(chosen.size()));
    queue_sound(store, u->sound);
    group_animation(store, t, "gold", st);
    Task<> w = tk::wait_for(store, u->cast_time.value_or(0.3));
    co_await std::move(w);
    const Vec2 from = tpos(t) + (u->bullet_start_offset.empty() ? Vec2{0, 0} : u->bullet_start_offset[0]);
    if (EntityPtr b = tk::make_at(store, u->bullet ? u->bullet->view() : "", from); b && b->bullet) {
        b->bullet->from = from;
        b->bullet->to = aim;
        b->bullet->source_id = t->id;
        b->bullet->target_id = chosen.front()->id;
        // Ids are handed over, not pointers: the aura looks each one up on landing and passes over
        // enemies that are gone by then.
        TablePtr targets = Table::make();
        for (const EntityPtr& e : chosen) targets->push(static_cast<double>(e->id));
        // The transforming aura rides in the potion and lands with it.
        if (EntityPtr aura = tk::make_at(store, tk::text_field(u->extra.get("aura")), aim); aura && aura->aura) {
            aura->aura->source_id = t->id;
            aura->extra.set("ult_targets", Value(targets));
            b->bullet->hit_payload = BulletPayload{Name(), aura};
        }
        queue_insert(store, b);
    }
    Task<> end = y_animation_wait(store, t, alchemist_sid(t));
    co_await std::move(end);
    group_animation(store, t, "idle", st);
    // Set only after a completed cast. The early exits return false, and the update loop then
    // schedules a short retry instead of a full cooldown.
    u->ts = now(store);
    emit_signal(store, "tower-ultimate-used", t->id);
    co_return true;
}

// One way only: nothing in this code sets the colour back to green. The colour and the idle name
// change before the first wait, so the swap animation and whatever follows it use purple.
Task<> colour_switch(Store& store, EntityPtr t, AlchemistState& st) {
    st.colour = "purple";
    t->extra.set("idle_animation", "idle_purple");
    queue_sound(store, Name(tk::text_field(t->extra.get("skill_c_sound"), "AlchemistSwap")));
    group_animation(store, t, "purple_swap", st);
    Task<> w = tk::wait_for(store, t->extra.get("skill_c_switch_time").number_or(0.5));
    co_await std::move(w);
    tk::play(store, t, tk::sid(t, "sid_bubbles", 6), "idle_purple", true);
    Task<> end = y_animation_wait(store, t, alchemist_sid(t));
    co_await std::move(end);
    tk::play(store, t, alchemist_sid(t), "idle_purple", true);
}

}  // namespace

// Shows the damage of the first attack's puddle aura times the tower's factor, rounded up: 3 at a
// factor of 1.1 gives 3.3 and is shown as 4. Without such an aura the common values stay.
TablePtr tower_alchemist_get_info(const EntityPtr& t, const Store& store) {
    TablePtr info = tower_common_get_info(t, store);
    info->set("type", STATS_TYPE_TOWER);
    info->set("damage_type", DAMAGE_TRUE);
    const Ref<Attack> a = t->attacks && !t->attacks->list.empty() ? t->attacks->list[0] : Ref<Attack>();
    if (const EntityPtr aura = a && a->bullet ? puddle_aura_template(store, a->bullet->view()) : EntityPtr();
        aura && aura->aura) {
        info->set("damage_min", std::ceil(aura->aura->damage_min.value_or(0) * t->tower->damage_factor));
        info->set("damage_max", std::ceil(aura->aura->damage_max.value_or(0) * t->tower->damage_factor));
    }
    return info;
}

Task<> tower_alchemist_update(EntityPtr t, Store& store, Ref<MainScript>) {
    const double range = t->attacks->range;
    Ref<Attack> basic = t->attacks->list.at(0);
    // Dates the last throw one cooldown back, so a new tower need not wait through it first.
    basic->ts = now(store) - basic->cooldown.value_or(0);
    Ref<Attack> ult = timed(t, 2);
    const Table* up = tower_power(*t, "ultimate");
    // Without an active "ultimate" power the Ref is cleared, and the later tests of `ult` skip the
    // gold potion entirely.
    if (!(up && up->get("active").truthy())) ult = {};
    bool gate = false;
    if (ult) {
        ult->ts = now(store);
        // A tower standing before the first wave holds its ultimate back; the cooldown starts
        // afresh when the first wave group comes, so none of it is spent in the preparation time.
        gate = store.wave_group_number == 0;
    }
    AlchemistState st;
    if (level4(t)) t->extra.set("idle_animation", "idle_green");
    st.last_action = now(store);
    for (;;) {
        if (gate && store.wave_group_number > 0) {
            gate = false;
            ult->ts = now(store);
        }
        if (t->tower->blocked) {
            co_await next_tick();
            co_await next_tick();
            // Neither purchases nor attacks are handled while blocked; purchases are looked at
            // again once the block ends.
            continue;
        }
        bool switch_colour = false;
        answer_purchases(t, st.powers, [&](std::string_view key, double level, Table& power) {
            // The level becomes part of a template name: level 2 of skill_a gives
            // "bullet_alchemist_skill_a_lvl2", so a template is needed for each level on sale.
            const std::string l = std::to_string(static_cast<int>(level));
            if (key == "skill_a") {
                if (Ref<Attack> a = timed(t, 1)) {
                    enable_skill_attack(store, *a, level, power);
                    a->bullet = Name("bullet_alchemist_skill_a_lvl" + l);
                }
                st.projectiles = power_value(power, "projectile_count", level);
            } else if (key == "skill_b") {
                EntityPtr ctl = tk::by_id_field(store, *t, "controller_skill_b");
                // The controller is made at the first purchase only. Later levels find it by the
                // kept id and just rewrite the two fields below, which it reads anew whenever it
                // uses them.
                if (!ctl) {
                    ctl = tk::make_at(store, tk::text_field(t->extra.get("controller_skill_b_t")), pos_of(*t));
                    if (!ctl) return;
                    ctl->extra.set("tower_id", static_cast<double>(t->id));
                    ctl->extra.set("book_sid", tk::sid(t, "sid_book", 5));
                    queue_insert(store, ctl);
                    // The id is also what tower_alchemist_remove uses to take the controller away
                    // with the tower.
                    tk::keep_id(*t, "controller_skill_b", ctl);
                }
                ctl->extra.set("cooldown", power_value(power, "cooldown", level));
                ctl->extra.set("soldier_t", "soldier_alchemist_skill_b_lvl" + l);
            } else if (key == "skill_c") {
                // True only for the first purchase; later levels change just the bullet. The swap
                // itself has to wait, which this plain callback cannot do, so it is left to the
                // loop.
                switch_colour = st.colour == "green";
                basic->bullet = Name("bullet_alchemist_skill_c_lvl" + l);
            }
        });
        if (switch_colour) {
            Task<> c = colour_switch(store, t, st);
            co_await std::move(c);
        }
        if (time_passed(now(store) - basic->ts, t->attacks->cooldown.value_or(basic->cooldown.value_or(0)))) {
            Task<bool> th = throw_potion(store, t, basic, range, st);
            // A failed search is retried after a short delay rather than on every tick.
            if (!co_await std::move(th)) retry_attack(store, *basic, fts(k_retry));
        }
        if (Ref<Attack> a = timed(t, 1); a && !a->disabled && attack_ready(store, *a)) {
            Task<bool> v = volley(store, t, a, st);
            if (!co_await std::move(v)) retry_attack(store, *a, fts(k_retry));
        }
        if (ult && !gate && attack_ready(store, *ult)) {
            Task<bool> g = gold_potion(store, t, ult, st);
            if (!co_await std::move(g)) retry_attack(store, *ult, fts(k_retry));
        }
        if (time_passed(now(store) - st.last_action, t->tower->long_idle_cooldown)) {
            tk::play(store, t, alchemist_sid(t), tk::text_field(t->extra.get("idle_animation"), "idle"), true);
            st.last_action = now(store);
        }
        co_await next_tick();
    }
}

// Also drops the soldier, whose id the controller stores on the tower at each spawn and clears at
// its death.
bool tower_alchemist_remove(const EntityPtr& t, Store& store, MainScript&) {
    tk::drop_held(store, *t, "controller_skill_b");
    tk::drop_held(store, *t, "soldier_id");
    return true;
}

// The puddle a potion leaves: a damage aura for a while.
Task<> bullet_alchemist_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (tk::has_sprite(self, 1)) sprite_at(self, 1).hidden = true;
    Task<> d = tk::wait_for(store, self->extra.get("delay_animation_start").number_or(0));
    co_await std::move(d);
    if (tk::has_sprite(self, 1)) sprite_at(self, 1).hidden = false;
    // Taken after the delay, so the delay does not shorten the puddle's life, but the "in"
    // animation does count. With a duration of 4 and an "in" of 0.5, the idle part lasts about
    // 3.5.
    const double start = now(store);
    EntityPtr aura = tk::make_at(store, tk::text_field(self->extra.get("dmg_aura")), pos_of(*self));
    if (aura && aura->aura) {
        // Set by throw_potion; a puddle made without it keeps the aura template's damage.
        if (const Value& f = self->extra.get("_damage_factor"); f.is_number()) {
            aura->aura->damage_min = aura->aura->damage_min.value_or(0) * f.as_number();
            aura->aura->damage_max = aura->aura->damage_max.value_or(0) * f.as_number();
        }
        aura->aura->source_id = self->id;
        queue_insert(store, aura);
    }
    Task<> in = tk::play_wait(store, self, 1, tk::text_field(self->extra.get("animation_start"), "in"));
    co_await std::move(in);
    tk::play(store, self, 1, tk::text_field(self->extra.get("animation_idle"), "idle"), true);
    while (!time_passed(now(store) - start, self->extra.get("duration").number_or(0))) co_await next_tick();
    // The aura is a separate entity and is removed here together with its puddle.
    if (aura) queue_remove(store, aura);
    queue_remove(store, self);
}

// Returns false before touching the speed when the target is gone, dead, cannot move or is
// invulnerable in its motion, when its template is on the exclusion list, or when the flags forbid
// it.
bool mod_slow_alchemist_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target) || !target->motion || target->motion->invulnerable) return false;
    if (const Table* ex = modkit::mod_field(*self, "excluded_templates").if_table())
        for (const Value& v : ex->array())
            if (v.string_or("") == target->template_name.view()) return false;
    const Modifier& m = *self->modifier;
    // The flags are compared in both directions, the modifier's against the target's bans and the
    // reverse, but only if the modifier has both set; with either at 0 this test is skipped.
    if (m.vis_flags && m.vis_bans && target->vis &&
        ((m.vis_flags & target->vis->bans) || (m.vis_bans & target->vis->flags)))
        return false;
    modkit::apply_factor(target->motion->max_speed, target->motion->extra, "max_speed", self->slow->factor);
    self->modifier->ts = now(store);
    modkit::mod_applied(store, self, target);
    return true;
}

// ---- skill b ----

Task<> controller_alchemist_skill_b_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr tower = tk::by_id_field(store, *self, "tower_id");
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    const auto book = static_cast<std::size_t>(self->extra.get("book_sid").number_or(5));
    // Dated one cooldown back, so the first soldier can come as soon as there are enough enemies.
    double spawn_ts = now(store) - self->extra.get("cooldown").number_or(0);
    bool out = false;
    Task<> s = tk::play_wait(store, tower, book, "subject_spawn");
    co_await std::move(s);
    tk::play(store, tower, book, "subject_idle", true);
    for (;;) {
        if (!out && time_passed(now(store) - spawn_ts, self->extra.get("cooldown").number_or(0)) &&
            !tower->tower->blocked) {
            const auto enemies = find_enemies_in_range(store, store.entities, pos_of(*self), 0,
                                                       self->extra.get("max_range").number_or(0), 0, F_FLYING, {},
                                                       NF_NO_BACKWARDS);
            // Stays empty unless every condition below holds, and the soldier is then not sent on
            // this tick.
            std::optional<Vec2> at;
            int pi = 1;
            if (static_cast<double>(enemies.size()) >= self->extra.get("min_targets").number_or(1) &&
                store.services.path_db) {
                const EntityPtr first = enemies.front();
                pi = static_cast<int>(first->nav_path->pi);
                const auto near = store.services.path_db->nearest_nodes(
                    pos_of(*self).x, pos_of(*self).y, {.paths = std::vector<int>{pi}});
                // The first enemy must be at least five nodes short of the node nearest the
                // controller. With that node at 40, an enemy at 35 is accepted and one at 36 is
                // too close.
                if (!near.empty() && first->nav_path->ni <= near.front().ni - 5)
                    at = store.services.path_db->node_pos(PathAddress{pi, 1, near.front().ni});
            }
            if (at) {
                Task<> drink = tk::play_wait(store, tower, book, "soldier_spawn");
                co_await std::move(drink);
                tk::play(store, tower, book, "idle", true);
                if (EntityPtr fx = tk::make_at(store, tk::text_field(self->extra.get("soldier_spawn_decal")), *at))
                    queue_insert(store, fx);
                Task<> w = tk::wait_for(store, self->extra.get("spawn_time").number_or(0.3));
                co_await std::move(w);
                if (EntityPtr soldier = tk::make_at(store, tk::text_field(self->extra.get("soldier_t")), *at)) {
                    // The link back by which the soldier reports its death; the path index tells
                    // it which road to walk.
                    soldier->extra.set("controller", static_cast<double>(self->id));
                    soldier->extra.set("pi", static_cast<double>(pi));
                    queue_insert(store, soldier);
                    tk::keep_id(*tower, "soldier_id", soldier);
                    out = true;
                    self->extra.set("soldier_dead", false);
                }
            }
        }
        if (out && self->extra.get("soldier_dead").truthy()) {
            // The cooldown starts at the soldier's death, not at its arrival: with a cooldown of
            // 10, a soldier sent at 20 that dies at 35 can be followed from 45 on. `out` keeps it
            // to one soldier at a time.
            spawn_ts = now(store);
            out = false;
            tower->extra.set("soldier_id", Value());
            tk::play(store, tower, book, "idle", true);
        }
        co_await next_tick();
    }
}

Task<> soldier_alchemist_skill_b_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Taken before the opening animation, so that animation uses up part of the soldier's
    // duration.
    const double start = now(store);
    const int pi = static_cast<int>(self->extra.get("pi").number_or(1));
    if (self->nav_rally) {
        // The rally point starts where the soldier stands, so it has nowhere to walk before the
        // first patrol step.
        self->nav_rally->center.reset();
        self->nav_rally->pos = Ref<Pos>::make();
        self->nav_rally->pos->x = pos_of(*self).x;
        self->nav_rally->pos->y = pos_of(*self).y;
    }
    const std::uint32_t bans = self->vis ? self->vis->bans : 0;
    // Everything is banned from it while it shows off; the earlier bans come back before the
    // fighting loop.
    if (self->vis) set_bans(*self->vis, F_ALL);
    for (int i = 0; i < 2; ++i) {
        Task<> p = tk::play_wait(store, self, 1, "pecs");
        co_await std::move(p);
    }
    tk::play(store, self, 1, "idle", true);
    if (self->vis) set_bans(*self->vis, bans);
    const PathDb* paths = store.services.path_db;
    int walk = 0;
    if (paths) {
        const auto near = paths->nearest_nodes(pos_of(*self).x, pos_of(*self).y, {.paths = std::vector<int>{pi}});
        // Enemies move towards higher node numbers, so going down from the nearest node leads the
        // soldier against their stream.
        if (!near.empty()) walk = near.front().ni - 3;
    }
    const double duration = self->reinforcement ? self->reinforcement->duration : 10;
    for (;;) {
        const bool ground_ok = paths && paths->is_node_valid(pi, walk, NF_NO_BACKWARDS);
        // Three things end it: death, a patrol node that is no longer valid on the road, or the
        // end of its duration. All three lead to the same cleanup below.
        if (is_dead(*self) || !ground_ok || time_passed(now(store) - start, duration)) break;
        if (self->unit->is_stunned) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        Task<StepResult> m = y_soldier_melee_block_and_attacks(store, self);
        const StepResult r = co_await std::move(m);
        // The patrol goes on only when the melee step is idle for want of a target, so a fight
        // holds the soldier in place.
        if (!r.busy && r.ended(A_NO_TARGET)) {
            // Compares squares, so 25 means within 5 of the rally point. On arrival the point
            // moves three nodes on, for example from 37 to 34.
            if (distance_sq(pos_of(*self), Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y}) < 25 && paths) {
                walk -= 3;
                if (auto p = paths->node_pos(PathAddress{pi, 1, walk})) {
                    self->nav_rally->pos->x = p->x;
                    self->nav_rally->pos->y = p->y;
                }
            }
            // Health is regained only when there is no walking left to do.
            if (!soldier_go_back_step(store, self)) soldier_regen_step(store, self);
        }
        co_await next_tick();
    }
    if (self->health_bar) self->health_bar->hidden = true;
    // Lets go of the blocked enemy before the death animation, so it is not held up while that
    // plays.
    unblock_target(store, *self);
    Task<> d = tk::play_wait(store, self, 1, "death");
    co_await std::move(d);
    // Looked up by id, since the controller may have been removed with the tower in the meantime.
    if (EntityPtr c = tk::by_id_field(store, *self, "controller")) c->extra.set("soldier_dead", true);
    queue_remove(store, self);
}

// ---- the ultimate's transformation ----

Task<> aura_alchemist_ult_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Aura& a = *self->aura;
    const double cycle = a.cycle_time;
    // Dated one cycle back, so the first application happens on the first pass and not a cycle
    // after landing.
    double last = now(store) - cycle;
    double cycles = 0;
    double victims = 0;
    const double max_count = self->extra.get("max_count").number_or(1e99);
    const double start = now(store);
    for (;;) {
        // Ends after the set number of cycles or after the duration, whichever comes first. An
        // absent cycle count or a negative duration sets no limit of its own.
        if (a.cycles && cycles >= *a.cycles) break;
        if (a.duration >= 0 && time_passed(now(store) - start, a.duration)) break;
        if (time_reached(now(store) - last, cycle)) {
            last = now(store);
            ++cycles;
            if (const Table* targets = self->extra.get("ult_targets").if_table()) {
                for (const Value& v : targets->array()) {
                    // The count runs on over all cycles, so the maximum holds for the aura's whole
                    // life.
                    if (victims >= max_count) break;
                    const EntityPtr e = find_entity(store, static_cast<EntityId>(v.number_or(0)));
                    // A chosen enemy that is gone, or has walked out of the radius by the time the
                    // potion lands, is spared and does not count as a victim.
                    if (!e || !is_inside_ellipse(pos_of(*e), pos_of(*self), a.radius)) continue;
                    if (EntityPtr m = tk::make_at(store, a.mod ? a.mod->view() : "", pos_of(*e)); m && m->modifier) {
                        m->modifier->level = a.level;
                        m->modifier->target_id = e->id;
                        m->modifier->source_id = self->id;
                        queue_insert(store, m);
                        ++victims;
                    }
                }
            }
        }
        co_await next_tick();
    }
    emit_signal(store, "aura-apply-mod-victims", self->id, victims);
    queue_remove(store, self);
}

// The enemy leaves the world for a while; a creature walks its path with its
// health. The enemy and the creature are held in the modifier's bullet
// payloads, the one record here that keeps an entity out of the world.
bool mod_alchemist_ult_polymorph_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target) || !self->bullet) return false;
    // Only the modifier's flags against the target's bans are tested here, not the reverse.
    if (target->vis && (self->modifier->vis_flags & target->vis->bans)) return false;
    const EntityPtr pig = store.services.db ? store.services.db->create_entity(tk::text_field(self->extra.get("entity_t")))
                                            : EntityPtr();
    // Checked before the enemy is touched, so a missing template leaves it as it was.
    if (!pig) return false;
    // Stored before the enemy is taken out of the store; the remove hook takes it from here to
    // bring it back.
    self->bullet->payload = BulletPayload{Name(), target};
    for (const Ref<Sprite>& s : target->render->sprites) s->hidden = true;
    remove_modifiers(store, target, std::nullopt, Name(self->template_name.view()));
    remove_auras(store, target);
    unblock_all(store, *target);
    target->main_script->runs = 0;
    if (target->count_group) target->count_group->in_limbo = true;
    queue_remove(store, target);
    pig->pos = target->pos;
    pig->nav_path = target->nav_path;
    // The creature takes over the enemy's health: one hurt to 120 of 400 becomes a creature with
    // 120 of 400.
    pig->health->hp_max = target->health->hp_max;
    pig->health->hp = target->health->hp.value_or(target->health->hp_max);
    // Killing the creature pays the enemy's own gold plus the creature's "extra_gold", 0 if unset.
    if (pig->enemy && target->enemy) pig->enemy->gold = target->enemy->gold + pig->extra.get("extra_gold").number_or(0);
    queue_insert(store, pig);
    self->bullet->hit_payload = BulletPayload{Name(), pig};
    modkit::mod_applied(store, self, target);
    return true;
}

Task<> mod_alchemist_ult_polymorph_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->modifier->ts = now(store);
    if (const EntityPtr pig = self->bullet->hit_payload.entity) self->pos = pig->pos;
    for (;;) {
        const double d = self->modifier->duration.value_or(-1);
        // A missing duration is read as -1 and means the transformation does not end by time.
        if (d >= 0 && time_passed(now(store) - self->modifier->ts, d)) break;
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Brings the enemy back if the creature still lives. It takes over the creature's place, path
// progress and health, so damage dealt to the creature lasts.
bool mod_alchemist_ult_polymorph_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr enemy = self->bullet->payload.entity;
    const EntityPtr pig = self->bullet->hit_payload.entity;
    // Emptied before the tests, so both early and late exits leave no entity held, and a second
    // call finds nothing to restore.
    self->bullet->payload = {};
    self->bullet->hit_payload = {};
    // If the creature died or has left the store, the enemy stays out of the world for good.
    if (!enemy || !pig || !find_entity(store, pig->id) || is_dead(*pig)) return true;
    for (const Ref<Sprite>& s : enemy->render->sprites) s->hidden = false;
    // Undoes the 0 set when the enemy was taken out, before it is queued for insertion again.
    enemy->main_script->runs = 1;
    enemy->pos = Ref<Pos>::make();
    enemy->pos->x = pig->pos->x;
    enemy->pos->y = pig->pos->y;
    enemy->nav_path = pig->nav_path;
    enemy->health->hp = pig->health->hp.value_or(pig->health->hp_max);
    queue_insert(store, enemy);
    pig->extra.set("trigger_deselect", true);
    queue_sound(store, Name(tk::text_field(self->extra.get("sound_transform_out"), "AlchemistTransformOut")));
    if (EntityPtr fx = tk::make_at(store, tk::text_field(self->extra.get("transform_fx")),
                                   pos_of(*enemy) + hit_offset_of(*enemy)))
        queue_insert(store, fx);
    queue_remove(store, pig);
    return true;
}

// Ties each script name to the functions above. Hooks that an entry does not name keep their
// defaults, so a new hook has to be added here as well as written.
void register_alchemist_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_alchemist",
         {.update = &tower_alchemist_update, .remove = &tower_alchemist_remove, .get_info = &tower_alchemist_get_info}},
        {"bullet_alchemist", {.update = &bullet_alchemist_update}},
        {"mod_slow_alchemist", {.insert = &mod_slow_alchemist_insert}},
        {"controller_alchemist_skill_b", {.update = &controller_alchemist_skill_b_update}},
        {"soldier_alchemist_skill_b", {.update = &soldier_alchemist_skill_b_update}},
        {"aura_alchemist_ult", {.update = &aura_alchemist_ult_update}},
        {"mod_alchemist_ult_polymorph",
         {.insert = &mod_alchemist_ult_polymorph_insert,
          .update = &mod_alchemist_ult_polymorph_update,
          .remove = &mod_alchemist_ult_polymorph_remove}},
    });
}

}  // namespace zq::game
