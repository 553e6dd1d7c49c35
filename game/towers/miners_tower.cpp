/*
 * Runs a tower that earns gold while no enemy is near and sends out tunnelling soldiers when one
 * comes into range. Its update loop moves between working, capped, fighting and disabled modes
 * through change_mode, which waits for the miners to go under before the new mode counts. Gold is
 * charged to one cap controller shared through the ephemeral store, and its count restarts when
 * the wave group changes. Miners, the cart controller and the cart run their own coroutines and
 * signal each other through flags and ids in the extra tables, so those key names must agree on
 * both sides.
 */
#include "game/towers/miners_tower.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/barracks.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

constexpr double k_detect_interval = 6;  // frames between two enemy searches
constexpr const char* k_cap_key = "miners_gold_cap_controller";
constexpr double k_idle_burrow = 1.5;    // seconds a miner idles before it leaves

// Indexed directly by the mode value with no range check, so the mode constants must stay below 5
// and a new mode needs its own entry here.
const char* const k_mode_animation[] = {"", "farm_loop", "idle", "idle", "idle"};

Table& pd(const EntityPtr& t) { return tk::persistent(t); }
// A missing mode reads as working, so callers get a usable value even before the update has
// written one.
int mode_of(const EntityPtr& t) { return static_cast<int>(pd(t).get("mode").number_or(MINERS_WORKING_MODE)); }

// ---- the shared cap ----

EntityPtr cap_controller(Store& store, const EntityPtr& t) {
    // The tower's own link is tried first, then the id published in the ephemeral store. The
    // second lookup also accepts a controller that is still queued for insertion.
    if (EntityPtr c = tk::by_id_field(store, *t, "gold_cap_controller")) return c;
    const Value& held = store.ephemeral->get(k_cap_key);
    if (held.is_number())
        if (EntityPtr c = find_live_or_queued(store, static_cast<EntityId>(held.as_number()))) return c;
    return {};
}

// Starts a fresh count the first time it is called in a new wave group and does nothing on later
// calls in that group. Several callers can therefore use it in the same tick without wiping gold
// already counted.
void sync_wave(Store& store, const EntityPtr& c) {
    if (!c) return;
    if (c->extra.get("wave").number_or(-1) != store.wave_group_number) {
        c->extra.set("wave", store.wave_group_number);
        c->extra.set("gold_accum", 0.0);
    }
}

bool capped(Store& store, const EntityPtr& t) {
    const EntityPtr c = cap_controller(store, t);
    // Without a controller there is no cap at all, and gold is then unlimited.
    if (!c) return false;
    sync_wave(store, c);
    // A missing cap reads as 0, and 0 >= 0 holds, so a controller without gold_cap_per_wave makes
    // its towers count as capped from the start.
    return c->extra.get("gold_accum").number_or(0) >= c->extra.get("gold_cap_per_wave").number_or(0);
}

const Table* ultimate_of(const EntityPtr& t) { return tower_power(*t, "ultimate"); }
bool rushing(const EntityPtr& t) { return pd(t).get("gold_rush").truthy(); }

// Pays out one batch of gold when the interval has run out and the cap has room. The factor scales
// the random range: 1 while working, the skill's gold_factor while fighting.
void check_generate_gold(Store& store, const EntityPtr& t, double factor) {
    const Table* ult = ultimate_of(t);
    // The rush needs both the flag and the ultimate's table, because its interval and gold range
    // are read from that table.
    const bool rush = rushing(t) && ult;
    const Value& gen = t->extra.get("gold_generation");
    const Table* g = gen.if_table();
    const double interval = rush ? ult->get("tick_cooldown").number_or(1) : g ? g->get("tick_cooldown").number_or(10) : 10;
    // A missing timestamp counts as no time elapsed. The cap test also brings the controller up to
    // the current wave, so the room computed below is above zero for this wave.
    if (capped(store, t) || !time_reached(now(store) - pd(t).get("gold_ts").number_or(now(store)), interval)) return;
    const double lo = rush ? ult->get("min_gold").number_or(0) : g ? g->get("min_gold").number_or(0) : 0;
    const double hi = rush ? ult->get("max_gold").number_or(0) : g ? g->get("max_gold").number_or(0) : 0;
    const EntityPtr c = cap_controller(store, t);
    const double left = c ? c->extra.get("gold_cap_per_wave").number_or(0) - c->extra.get("gold_accum").number_or(0) : 1e99;
    // The roll is rounded and raised to at least 1, then cut to the room left. A roll of 7.6
    // becomes 8, but with 3 left under the cap it pays 3 and lands exactly on the cap.
    const double amount = std::min(std::max(1.0, std::round(frandom(store, lo * factor, hi * factor))), left);
    const Vec2 at = pos_of(*t) + tk::vec_field(t->extra.get("gold_effect_offset"));
    // The amount leaves through this signal; here it is only added to the shared count.
    emit_signal(store, "got-gold", Value(Table::make_record({{"x", at.x}, {"y", at.y}})), Value(amount));
    queue_sound(store, Name("MinersGold"));
    if (c) c->extra.set("gold_accum", c->extra.get("gold_accum").number_or(0) + amount);
    pd(t).set("gold_ts", now(store));
}

// ---- enemies and miners ----

bool blockable(const Store& store, const EntityPtr& e, bool free_only) {
    if (!e->enemy) return false;
    const double blockers = static_cast<double>(e->enemy->blockers.size());
    // With free_only a single blocker rules the enemy out. Otherwise it is refused only when full:
    // with max_blockers 2, one blocker still passes and two do not. An enemy without a maximum
    // passes.
    if (free_only ? blockers > 0 : (e->enemy->max_blockers && blockers >= *e->enemy->max_blockers && blockers > 0))
        return false;
    const Vec2 p = pos_of(*e);
    // Enemies on ground that cannot be walked are skipped, since a miner would have to surface
    // there. Without a terrain grid the whole map counts as walkable.
    return !(store.services.grid && store.services.grid->cell_is(p.x, p.y, TERRAIN_NOWALK));
}

// Working state of one tower's update loop. It lives in the coroutine and not in the persistent
// table, so it starts afresh with each new update.
struct MinersState {
    // Far in the past, so the first call searches at once instead of returning the default.
    double detect_ts = -1e99;
    bool detected = false;
    double spawn_ts = 0;
    double boss_spawn_ts = 0;
    int return_mode = MINERS_WORKING_MODE;
    PowerWatch powers;
};

// Searches at most once per k_detect_interval frames and gives the stored answer in between, so
// the result can be a few frames old.
bool detect_enemies(Store& store, const EntityPtr& t, MinersState& st) {
    if (!time_reached(now(store) - st.detect_ts, fts(k_detect_interval))) return st.detected;
    st.detect_ts = now(store);
    // Enemies that are already blocked but have room for more still count, so the tower stays
    // alert while its miners hold them.
    st.detected = find_foremost_enemy(store, store.entities, tpos(t), 0, t->barrack->rally_range, std::nullopt, F_BLOCK,
                                      F_FLYING | F_CLIFF,
                                      [&store](const EntityPtr& e, Vec2) { return blockable(store, e, false); })
                      .has_value();
    return st.detected;
}

// Returns a snapshot of owning pointers, skipping ids that no longer resolve. Callers can wait
// between miners while the tower's own list changes.
std::vector<EntityPtr> listed_miners(const Store& store, const EntityPtr& t) {
    std::vector<EntityPtr> out;
    for (EntityId id : t->barrack->soldiers)
        if (EntityPtr m = find_entity(store, id)) out.push_back(m);
    return out;
}

// Tells whether a living miner still has a reason to stay out: a target, a trip under way or a
// stun. The tower does not stop fighting until this is false.
bool miners_busy(const Store& store, const EntityPtr& t) {
    for (const EntityPtr& m : listed_miners(store, t)) {
        if (!m->health || is_dead(*m)) continue;
        if (m->soldier->target_id || m->extra.get("_in_transit").truthy() || m->unit->is_stunned) return true;
    }
    return false;
}

void prune_soldiers(const Store& store, const EntityPtr& t, double dead_lifetime) {
    std::vector<EntityId>& list = t->barrack->soldiers;
    // Walks backwards so that erasing an entry does not shift the ones still to be visited.
    for (std::size_t i = list.size(); i-- > 0;) {
        const EntityPtr m = find_entity(store, list[i]);
        // A dead miner gives up its slot after 70% of its dead lifetime. With a lifetime of 10
        // seconds a replacement may come 7 seconds after the death.
        const bool gone = !m || (is_dead(*m) && time_reached(store.tick_ts - m->health->death_ts,
                                                             0.7 * dead_lifetime));
        if (gone) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void check_spawn_soldier(Store& store, const EntityPtr& t, MinersState& st, double dead_lifetime) {
    prune_soldiers(store, t, dead_lifetime);
    // The interval runs from the last spawn. If no enemy is found the timestamp stays put, so the
    // search is repeated on the next tick.
    if (!time_passed(now(store) - st.spawn_ts, t->extra.get("spawn_soldier_interval").number_or(1))) return;
    if (static_cast<double>(t->barrack->soldiers.size()) >= t->barrack->max_soldiers) return;
    const double boss_interval = t->extra.get("boss_spawn_soldier_interval").number_or(5);
    const auto found = find_foremost_enemy(
        store, store.entities, tpos(t), 0, t->barrack->rally_range, std::nullopt, F_BLOCK, F_FLYING | F_CLIFF,
        [&](const EntityPtr& e, Vec2) {
            // Stricter than detection: a new miner is sent only to an enemy nobody blocks yet, so
            // miners spread out. Bosses also have their own, separate interval.
            if (!blockable(store, e, true)) return false;
            const bool boss = e->vis && (e->vis->flags & F_BOSS);
            return !boss || time_passed(now(store) - st.boss_spawn_ts, boss_interval);
        });
    if (!found) return;
    // The timestamps are set before the miner is built, so a template that cannot be made is
    // retried once per interval and not every tick.
    st.spawn_ts = now(store);
    if (found->enemy->vis && (found->enemy->vis->flags & F_BOSS)) st.boss_spawn_ts = now(store);
    const Vec2 door = pos_of(*t) + tk::vec_field(t->extra.get("respawn_offset"));
    EntityPtr m = tk::make_at(store, t->barrack->soldier_type.view(), door);
    if (!m || !m->soldier) return;
    m->soldier->tower_id = t->id;
    // The miner reads this id when its update starts and tunnels towards that enemy.
    m->extra.set("first_enemy_id", static_cast<double>(found->enemy->id));
    // The rally is left blank on purpose; the miner sets it to the spot where it comes up.
    if (m->nav_rally) {
        m->nav_rally->pos = Ref<Pos>::make();
        m->nav_rally->center = Vec2{0, 0};
    }
    // The level is copied at spawn, so miners already out keep the level they left with when the
    // skill is upgraded.
    if (const double b = power_level(*t, "skill_b"); b > 0)
        if (Table* p = tower_power(*m, "skill_b")) p->set("level", b);
    t->barrack->soldiers.push_back(m->id);
    queue_insert(store, m);
    emit_signal(store, "tower-spawn", t->id, m->id);
}

// The miners go under at once when the tower stops fighting.
Task<> leave_fighting_mode(Store& store, EntityPtr t, double tunneling_time) {
    bool any = false;
    for (const EntityPtr& m : listed_miners(store, t)) {
        if (is_dead(*m)) continue;
        any = true;
        // Tells the miner's own coroutine to stand aside. Without it, its loop would play other
        // animations over this one and treat the death set below as a real one.
        m->extra.set("_tower_will_remove", true);
        // Miners already below ground, or stunned, get no burying animation and add no delay.
        if (!m->extra.get("_burrowed").truthy() && !m->unit->is_stunned) {
            tk::play(store, m, 1, tk::text_field(m->extra.get("bury_in_anim"), "buriedIn"));
            if (m->health_bar) m->health_bar->hidden = true;
            // Waits 1 to 10 random frames after each miner, so they go down one after another and
            // not in step.
            Task<> w = tk::wait_for(store, fts(static_cast<double>(store_random(store).integer(1, 10))));
            co_await std::move(w);
        }
    }
    if (any) {
        // Looks the miners up again on each pass, so one that dies or disappears during the wait
        // cannot hold the tower up.
        auto playing = [&] {
            for (const EntityPtr& m : listed_miners(store, t))
                if (!is_dead(*m) && tk::has_sprite(m, 1) && !animation_finished(store, m, 1)) return true;
            return false;
        };
        while (playing()) co_await next_tick();
    }
    for (const EntityPtr& m : listed_miners(store, t)) {
        if (is_dead(*m)) continue;
        // Marked dead as well as queued for removal, so code that still holds the miner this tick
        // does not treat it as alive.
        m->health->dead = true;
        if (tk::has_sprite(m, 1)) sprite_at(m, 1).hidden = true;
        queue_remove(store, m);
    }
    // Also drops the ids of miners that had died earlier, so the next fight starts with all slots
    // free.
    t->barrack->soldiers.clear();
    if (any) {
        // Stands for the way back through the tunnel: tunnelling time plus 15 frames. If no living
        // miner was out, the mode changes at once.
        Task<> w = tk::wait_for(store, tunneling_time + fts(15));
        co_await std::move(w);
    }
}

// The only way to switch modes once the loop runs. Leaving a fight comes first, while the stored
// mode still says fighting, and the update loop stays suspended until it is over.
Task<> change_mode(Store& store, EntityPtr t, int mode, double tunneling_time) {
    // A switch to any mode ends a running gold rush; the charge for the next one begins again from
    // zero.
    pd(t).set("gold_rush", false);
    if (mode_of(t) == MINERS_FIGHTING_MODE) {
        Task<> r = leave_fighting_mode(store, t, tunneling_time);
        co_await std::move(r);
    }
    if (mode == MINERS_FIGHTING_MODE) {
        // The deploy animation sits on sprite 4 from level 4 up and on sprite 3 below that; an
        // unset level counts as 1.
        const std::size_t deploy = t->tower->level.value_or(1) >= 4 ? 4 : 3;
        tk::play(store, t, deploy, "unit_deploy");
    }
    pd(t).set("mode", static_cast<double>(mode));
    // The gold timer restarts, so time already gathered is lost: 8 seconds into a 10 second
    // interval, a switch means waiting the full 10 again.
    pd(t).set("gold_ts", now(store));
    pd(t).set("mode_switch_ts", now(store));
    tk::play(store, t, 2, k_mode_animation[mode], mode == MINERS_WORKING_MODE);
}

}  // namespace

bool tower_miners_insert(const EntityPtr& t, Store& store, MainScript& script) {
    // If the barrack part refuses the insert, nothing has been set up here that would need
    // undoing.
    if (!tower_barrack_insert(t, store, script)) return false;
    EntityPtr c;
    if (const Value& held = store.ephemeral->get(k_cap_key); held.is_number())
        c = find_live_or_queued(store, static_cast<EntityId>(held.as_number()));
    const std::string name = tk::text_field(t->extra.get("gold_cap_controller_t"));
    // Falls back to a scan by template name, in case a controller is in the world but its id was
    // not published.
    if (!c)
        for (const auto& [id, e] : store.entities)
            if (e->template_name.view() == name) {
                c = e;
                break;
            }
    if (!c) {
        c = tk::make_at(store, name, pos_of(*t));
        if (c) queue_insert(store, c);
    }
    if (c) {
        tk::keep_id(*t, "gold_cap_controller", c);
        // Published at once, while the controller may still be queued, so another tower inserted
        // in the same tick finds it and does not create a second one.
        store.ephemeral->set(k_cap_key, static_cast<double>(c->id));
        sync_wave(store, c);
    }
    return true;
}

Task<> tower_miners_update(EntityPtr t, Store& store, Ref<MainScript>) {
    // A template without a first mode starts working.
    if (!pd(t).get("mode").is_number()) pd(t).set("mode", static_cast<double>(MINERS_WORKING_MODE));
    // Drops zero ids, which stand for empty slots. Spawning compares the list's size with
    // max_soldiers, so they would otherwise take up places.
    std::vector<EntityId> kept;
    for (EntityId id : t->barrack->soldiers)
        if (id != 0) kept.push_back(id);
    t->barrack->soldiers = kept;
    tk::play(store, t, 2, k_mode_animation[mode_of(t)], mode_of(t) == MINERS_WORKING_MODE);
    // Filled in only when absent, so a timer or charge already in the persistent table carries on.
    if (!pd(t).get("gold_ts").is_number()) pd(t).set("gold_ts", now(store));
    if (!pd(t).get("ult_acum").is_number()) pd(t).set("ult_acum", 0.0);
    pd(t).set("gold_rush", false);
    MinersState st;
    // Both spawn times are set back by a full interval, so the first miner does not have to wait
    // for one.
    st.spawn_ts = now(store) - t->extra.get("spawn_soldier_interval").number_or(1);
    st.boss_spawn_ts = now(store) - t->extra.get("boss_spawn_soldier_interval").number_or(5);
    // The template supplies timings the tower needs while no miner is out. Without it, a dead
    // lifetime of 10 seconds and a trip of 1 second are assumed.
    const EntityPtr miner_t =
        store.services.db ? store.services.db->find_template(t->barrack->soldier_type.view()) : EntityPtr();
    const double dead_lifetime = miner_t && miner_t->health ? miner_t->health->dead_lifetime : 10;
    const double tunneling = miner_t ? miner_t->extra.get("tunneling_time").number_or(1) : 1;
    for (;;) {
        // Runs before the mode checks, so a purchase takes effect even while the tower is
        // disabled.
        answer_purchases(t, st.powers, [&](std::string_view key, double level, Table& power) {
            if (key == "skill_a") {
                // The first purchase creates the cart controller. Later levels find it by id and
                // only rewrite its fields, so a cart already out and its cooldown are not
                // disturbed.
                EntityPtr ctl = tk::by_id_field(store, *t, "controller_skill_a");
                if (!ctl) {
                    ctl = tk::make_at(store, tk::text_field(power.get("controller_t")), pos_of(*t));
                    if (!ctl) return;
                    ctl->extra.set("tower_id", static_cast<double>(t->id));
                    queue_insert(store, ctl);
                    tk::keep_id(*t, "controller_skill_a", ctl);
                }
                ctl->extra.set("cooldown", power_value(power, "cooldown", level));
                const Value& names = power.get("templates_levels");
                if (const Table* n = names.if_table()) ctl->extra.set("soldier_t", n->get(level));
                ctl->extra.set("cart_level", level);
            } else if (key == "skill_c") {
                tk::play(store, t, 5, "reserve_miners_loop", true);
            }
        });
        const int mode = mode_of(t);
        // Blocking overrides the other modes. The current mode is kept in return_mode before the
        // switch, because change_mode overwrites it.
        if (mode != MINERS_DISABLED_MODE && t->tower->blocked) {
            st.return_mode = mode;
            Task<> c = change_mode(store, t, MINERS_DISABLED_MODE, tunneling);
            co_await std::move(c);
            co_await next_tick();
            continue;
        }
        if (mode == MINERS_DISABLED_MODE) {
            // Two conditions to come back: the tower is unblocked and the first wave group has
            // begun. A tower that starts out disabled therefore waits for the waves.
            if (store.wave_group_number > 0 && !t->tower->blocked) {
                Task<> c = change_mode(store, t, st.return_mode, tunneling);
                co_await std::move(c);
            }
            co_await next_tick();
            continue;
        }
        const Table* ult = ultimate_of(t);
        const double skill_c = power_level(*t, "skill_c");
        // The ultimate charges only while it is active, no rush is running and the cap has room,
        // so no charge builds up when there is no gold to earn.
        if (ult && ult->get("active").truthy() && !rushing(t) && !capped(store, t)) {
            double acum = pd(t).get("ult_acum").number_or(0);
            if (mode == MINERS_WORKING_MODE) {
                acum += store.tick_length;
                // A missing cooldown reads as 1e99, which keeps the rush from ever starting.
                if (time_reached(acum, ult->get("cooldown").number_or(1e99))) {
                    acum = 0;
                    pd(t).set("gold_rush", true);
                    pd(t).set("gold_rush_acum", 0.0);
                    tk::play(store, t, 2, "ultimate");
                    emit_signal(store, "tower-ultimate-used", t->id);
                }
            } else if (skill_c > 0) {
                // Outside working mode the skill lets the charge grow at a reduced or changed
                // rate: with a factor of 0.5, 10 seconds add 5 to it.
                acum += store.tick_length * ult->get("skill_c_cooldown_factor").number_or(0);
            }
            pd(t).set("ult_acum", acum);
        }
        if (mode == MINERS_WORKING_MODE) {
            // Gold is settled before the mode tests, so a payment due on this tick is made before
            // a switch resets the timer.
            check_generate_gold(store, t, 1);
            // Enemies are tested before the cap, so a capped tower still goes to fight.
            if (detect_enemies(store, t, st)) {
                Task<> c = change_mode(store, t, MINERS_FIGHTING_MODE, tunneling);
                co_await std::move(c);
            } else if (capped(store, t)) {
                Task<> c = change_mode(store, t, MINERS_CAPPED_MODE, tunneling);
                co_await std::move(c);
            } else if (rushing(t) && ult) {
                // The rush is timed by adding up ticks. When it runs out, the looping work
                // animation has to be started again because the ultimate's animation replaced it.
                const double r = pd(t).get("gold_rush_acum").number_or(0) + store.tick_length;
                pd(t).set("gold_rush_acum", r);
                if (time_reached(r, ult->get("duration").number_or(0))) {
                    pd(t).set("gold_rush", false);
                    pd(t).set("ult_acum", 0.0);
                    pd(t).set("gold_rush_acum", 0.0);
                    tk::play(store, t, 2, "farm_loop", true);
                }
            }
        } else if (mode == MINERS_CAPPED_MODE) {
            if (detect_enemies(store, t, st)) {
                Task<> c = change_mode(store, t, MINERS_FIGHTING_MODE, tunneling);
                co_await std::move(c);
            } else if (!capped(store, t)) {
                // The cap opens again when the wave group changes, since capped syncs the
                // controller before it compares.
                Task<> c = change_mode(store, t, MINERS_WORKING_MODE, tunneling);
                co_await std::move(c);
            }
        } else if (mode == MINERS_FIGHTING_MODE) {
            // While fighting, gold comes in only with this skill, scaled by its gold_factor.
            if (skill_c > 0)
                if (const Table* p = tower_power(*t, "skill_c"))
                    check_generate_gold(store, t, power_value(*p, "gold_factor", skill_c, 1));
            check_spawn_soldier(store, t, st, dead_lifetime);
            // Both must hold: no enemy in range and no miner occupied. Testing only for enemies
            // would pull back miners that are still travelling or fighting.
            if (!detect_enemies(store, t, st) && !miners_busy(store, t)) {
                Task<> c = change_mode(store, t, MINERS_WORKING_MODE, tunneling);
                co_await std::move(c);
            }
        }
        co_await next_tick();
    }
}

bool tower_miners_remove(const EntityPtr& t, Store& store, MainScript& script) {
    tk::drop_held(store, *t, "controller_skill_a");
    // Carts and the soldiers they release are not in the barrack's list, so they are found by the
    // tower id they carry. The name test keeps other entities with the same tower_id out of it.
    for (const auto& [id, e] : store.entities) {
        const std::string_view name = e->template_name.view();
        if (e->extra.get("tower_id").number_or(-1) == static_cast<double>(t->id) &&
            (name == "decal_miners_cart_skill_a" || name.find("soldier_miners_skill_a_lvl") != std::string_view::npos))
            queue_remove(store, e);
    }
    for (const EntityPtr& m : listed_miners(store, t)) {
        m->health->dead = true;
        queue_remove(store, m);
    }
    // The barrack's own removal comes last, after the listed miners have been looked up and marked
    // dead.
    return tower_barrack_remove(t, store, script);
}

Task<> controller_miners_global_gold_cap_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        // Keeps the count in step with the waves even when no tower asks for it.
        sync_wave(store, self);
        co_await next_tick();
    }
}

// ---- the miner ----

namespace {

void stash_bans(const EntityPtr& m) {
    // Does nothing if bans are already stashed. A second stash would save F_ALL as the original
    // value, and the miner could never get its own bans back.
    if (!m->vis || !m->vis->extra.get("_bans").is_nil()) return;
    m->vis->extra.set("_bans", static_cast<double>(m->vis->bans));
    set_bans(*m->vis, F_ALL);
}

void restore_bans(const EntityPtr& m) {
    if (!m->vis || m->vis->extra.get("_bans").is_nil()) return;
    // The bans were stored as a double, which holds any 32-bit value exactly, so the cast brings
    // back the same flags.
    set_bans(*m->vis, static_cast<std::uint32_t>(m->vis->extra.get("_bans").as_number()));
    // Clearing the stash is what allows the next stash_bans to work.
    m->vis->extra.set("_bans", Value());
}

void trigger_skill_b(Store& store, const EntityPtr& m) {
    const Table* p = tower_power(*m, "skill_b");
    // Uses the level copied from the tower at spawn; without the power, or at level 0, nothing
    // happens.
    const double level = p ? p->get("level").number_or(0) : 0;
    if (level <= 0) return;
    if (const Table* auras = p->get("auras").if_table())
        if (EntityPtr a = tk::make_at(store, auras->get(level).string_or(""), pos_of(*m))) {
            if (a->aura) a->aura->source_id = m->id;
            queue_insert(store, a);
        }
}

void surface(Store& store, const EntityPtr& m) {
    m->extra.set("_burrowed", Value());
    restore_bans(m);
    queue_sound(store, Name(tk::text_field(m->extra.get("sound_surface"), "MinersSurface")));
}

}  // namespace

Task<> soldier_miners_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr tower = find_entity(store, self->soldier->tower_id);
    restore_bans(self);
    const double tunnel = self->extra.get("tunneling_time").number_or(1);
    const double speed = self->extra.get("normal_speed").number_or(self->motion->max_speed);
    // If the tower cannot be found, the miner's own position serves as the door, and the test
    // below then treats it as underground.
    const Vec2 door = tower ? pos_of(*tower) + tk::vec_field(tower->extra.get("respawn_offset")) : pos_of(*self);
    // Less than 2 units from the door, compared squared, counts as starting in the tunnel. A miner
    // placed elsewhere skips the trip and goes straight to its main loop.
    const bool underground = distance_sq(pos_of(*self), door) < 4;
    if (underground) {
        self->extra.set("_burrowed", true);
        self->extra.set("_in_transit", true);
        stash_bans(self);
        if (tk::has_sprite(self, 1)) sprite_at(self, 1).hidden = true;
        EntityPtr target = tk::by_id_field(store, *self, "first_enemy_id");
        // The trip: always `tunneling_time` long, to where the enemy will be.
        const double start = now(store);
        // Without a target the miner aims at its own position and comes up where it is once the
        // time has run out.
        Vec2 aim = target ? pos_of(*target) : pos_of(*self);
        while (!self->extra.get("_tower_will_remove").truthy() && !is_dead(*self)) {
            const double left = tunnel - (now(store) - start);
            // The aim follows the enemy while it lives. After that the last known position is kept
            // and the trip goes on to there.
            if (target && find_entity(store, target->id) && !is_dead(*target)) aim = pos_of(*target);
            // The last tick jumps straight to the aim. This also keeps the division below from
            // working with a time left of zero or less.
            if (left <= store.tick_length) {
                self->pos->x = aim.x;
                self->pos->y = aim.y;
                break;
            }
            const Vec2 d = aim - pos_of(*self);
            // The pace is worked out anew each tick from the distance and time left. With 60 units
            // and 0.5 seconds to go it is 120 a second, or 4 units in a tick of 1/30 second.
            const double step = length(d) / left * store.tick_length;
            if (length(d) > 0) {
                self->pos->x += d.x / length(d) * step;
                self->pos->y += d.y / length(d) * step;
            }
            co_await next_tick();
        }
        // A recalled miner stays hidden and keeps its bans, since the tower is about to remove it.
        if (!self->extra.get("_tower_will_remove").truthy()) {
            if (tk::has_sprite(self, 1)) sprite_at(self, 1).hidden = false;
            // The bans come off before the skill and the rising animation, so the miner can
            // already be affected while it climbs out.
            surface(store, self);
            trigger_skill_b(store, self);
            Task<> up = tk::play_wait(store, self, 1, tk::text_field(self->extra.get("bury_out_anim"), "buriedOut"));
            co_await std::move(up);
            self->motion->max_speed = speed;
        }
        // Cleared only after the rising animation, so miners_busy keeps the tower in fighting mode
        // for the whole trip.
        self->extra.set("_in_transit", Value());
    }
    // The rally becomes the place where the miner stands, so after a fight it walks back here and
    // not to the tower.
    if (self->nav_rally) {
        self->nav_rally->pos = Ref<Pos>::make();
        self->nav_rally->pos->x = pos_of(*self).x;
        self->nav_rally->pos->y = pos_of(*self).y;
        self->nav_rally->center = pos_of(*self);
    }
    double idle_since = now(store);
    bool idle = true;
    for (;;) {
        // Must come before the death check: the tower marks recalled miners dead, and they would
        // otherwise go through revival and the death animation.
        if (self->extra.get("_tower_will_remove").truthy()) {
            co_await next_tick();
            continue;
        }
        if (is_dead(*self)) {
            // Revival is tried first. Only when it fails does the death sequence run and end the
            // coroutine for good.
            Task<bool> rv = y_soldier_revive(store, self);
            if (!co_await std::move(rv)) {
                Task<> d = y_soldier_death(store, self);
                co_await std::move(d);
                co_return;
            }
        }
        if (self->unit->is_stunned) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        Task<StepResult> melee = y_soldier_melee_block_and_attacks(store, self);
        const StepResult r = co_await std::move(melee);
        // Only a plain lack of targets counts as idle; any other outcome means the miner was
        // occupied this tick.
        if (r.busy || !r.ended(A_NO_TARGET)) {
            idle = false;
            co_await next_tick();
            continue;
        }
        // The idle clock starts at the first tick without a target and is not moved by the idle
        // ticks that follow.
        if (!idle) {
            idle = true;
            idle_since = now(store);
        }
        // Walking back uses up idle time too, but the miner does not leave before it has arrived.
        if (soldier_go_back_step(store, self)) {
            co_await next_tick();
            continue;
        }
        // After 1.5 idle seconds the miner goes under and is removed, which frees it to be sent
        // out again elsewhere. The _removing flag keeps the removal from being queued on each
        // further tick.
        if (time_passed(now(store) - idle_since, k_idle_burrow) && !self->extra.get("_removing").truthy()) {
            if (!self->extra.get("_burrowed").truthy()) {
                self->extra.set("_burrowed", true);
                stash_bans(self);
                tk::play(store, self, 1, tk::text_field(self->extra.get("bury_in_anim"), "buriedIn"));
            }
            self->extra.set("_removing", true);
            queue_remove(store, self);
        }
        soldier_regen_step(store, self);
        soldier_idle(store, self);
        co_await next_tick();
    }
}

// ---- the cart skill ----

Task<> controller_miners_skill_a_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr tower = tk::by_id_field(store, *self, "tower_id");
    if (!tower || !store.services.path_db) co_return;
    const PathDb& paths = *store.services.path_db;
    // Collects the paths close to the tower once, at the start. The list is not refreshed, so it
    // relies on the tower staying where it is.
    std::vector<int> own;
    for (const NearestNode& n : paths.nearest_nodes(pos_of(*tower).x, pos_of(*tower).y, {.valid_only = true}))
        if (n.dist <= self->extra.get("path_detection_range").number_or(100)) own.push_back(n.pi);
    // Set back by a full cooldown, so the first cart need not wait for one.
    double last = now(store) - self->extra.get("cooldown").number_or(0);
    bool out = false;
    for (;;) {
        // The cooldown counts from the moment the cart reports that it is done, not from its
        // launch, so a long ride delays the next cart.
        if (out && self->extra.get("cart_done").truthy()) {
            out = false;
            last = now(store);
        }
        // The cooldown is read afresh each tick, so a purchase that changes it applies to a wait
        // already under way.
        if (!out && time_passed(now(store) - last, self->extra.get("cooldown").number_or(0)) &&
            mode_of(tower) != MINERS_DISABLED_MODE) {
            const auto targets = find_enemies_in_range(
                store, store.entities, pos_of(*self), 0, self->extra.get("max_range").number_or(0), 0,
                static_cast<std::uint32_t>(self->extra.get("bans").number_or(0)),
                [&](const EntityPtr& e, Vec2) {
                    return std::find(own.begin(), own.end(), static_cast<int>(e->nav_path->pi)) != own.end();
                },
                NF_NO_BACKWARDS);
            std::optional<PathAddress> start;
            if (static_cast<double>(targets.size()) >= self->extra.get("min_targets").number_or(1)) {
                for (const EntityPtr& e : targets) {
                    const int pi = static_cast<int>(e->nav_path->pi);
                    const auto near = paths.nearest_nodes(pos_of(*self).x, pos_of(*self).y, {.paths = std::vector<int>{pi}});
                    // The cart runs towards lower node numbers, so it only starts for an enemy
                    // that has not reached it yet. With the nearest node at 60, an enemy at node
                    // 40 qualifies and one at 70 has already passed.
                    if (!near.empty() && e->nav_path->ni < near.front().ni) {
                        start = PathAddress{pi, 1, near.front().ni};
                        break;
                    }
                }
            }
            if (start) {
                Task<> launch = tk::play_wait(store, tower, 3, "skill03");
                // The start address was chosen before this wait and is not checked again, even if
                // the enemy moves on or dies during the animation.
                co_await std::move(launch);
                tk::play(store, tower, 3, "idle", true);
                const double level = self->extra.get("cart_level").number_or(1);
                EntityPtr cart = tk::make_at(store, tk::text_field(self->extra.get("cart_t")),
                                             pos_of(*tower) + tk::vec_field(tower->extra.get("cart_start_offset")));
                // If the cart cannot be made, out stays false and no cooldown starts, so the
                // launch is tried again.
                if (cart) {
                    cart->extra.set("pi", start->pi);
                    cart->extra.set("ni", start->ni);
                    cart->extra.set("damage_min", tk::level_value(self->extra.get("cart_damage_min"), level));
                    cart->extra.set("damage_max", tk::level_value(self->extra.get("cart_damage_max"), level));
                    cart->extra.set("soldiers_count", tk::level_value(self->extra.get("cart_soldiers_count"), level));
                    cart->extra.set("soldier_t", self->extra.get("soldier_t"));
                    // The cart uses this id to report back; without that report no further cart
                    // would be launched.
                    cart->extra.set("controller", static_cast<double>(self->id));
                    cart->extra.set("tower_id", static_cast<double>(tower->id));
                    queue_insert(store, cart);
                    queue_sound(store, Name("MinersCart"));
                    out = true;
                    self->extra.set("cart_done", false);
                }
            }
        }
        co_await next_tick();
    }
}

Task<> decal_miners_cart_skill_a_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    PathAddress at{static_cast<int>(self->extra.get("pi").number_or(1)), 1,
                   static_cast<int>(self->extra.get("ni").number_or(1))};
    const double speed = self->motion ? self->motion->max_speed : 120;
    const double max_nodes = self->extra.get("max_nodes").number_or(20);
    const double hit_radius = self->extra.get("hit_radius").number_or(20);
    int nodes = 0;
    // Without a path database the ride is skipped and the explosion happens on the spot.
    while (paths) {
        PathAddress next = at;
        next.ni -= 1;
        const std::optional<Vec2> p = paths->node_pos(next);
        // The ride also ends where the path has no next node or the current one is not valid, so
        // the cart explodes there instead of leaving the path.
        if (!p || !paths->is_node_valid(at.pi, at.ni, NF_NO_TELEPORT)) break;
        const Vec2 d = *p - pos_of(*self);
        const double step = speed * store.tick_length;
        // A node counts as reached once it is within one tick's travel. At speed 120 and a tick of
        // 1/30 second that is 4 units.
        if (length(d) <= step) {
            at = next;
            if (++nodes >= max_nodes) break;
        }
        if (length(d) > 0) {
            // The step is cut to the distance left, so the cart does not overshoot the node and
            // turn back.
            const double s = std::min(step, length(d));
            self->pos->x += d.x / length(d) * s;
            self->pos->y += d.y / length(d) * s;
            if (tk::has_sprite(self, 1)) sprite_at(self, 1).flip_x = d.x < 0;
        }
        // Flying and cliff enemies neither stop the cart nor take damage from the explosion, which
        // uses the same bans.
        if (!find_enemies_in_range(store, store.entities, pos_of(*self), 0, hit_radius, 0, F_FLYING | F_CLIFF).empty())
            break;
        co_await next_tick();
    }
    // The explosion, then the soldiers it releases.
    if (EntityPtr fx = tk::make_at(store, tk::text_field(self->extra.get("explosion_fx_t")), pos_of(*self)))
        queue_insert(store, fx);
    const double lo = self->extra.get("damage_min").number_or(0), hi = self->extra.get("damage_max").number_or(lo);
    const double radius = self->extra.get("damage_radius").number_or(60);
    const auto type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_EXPLOSION));
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*self), 0, radius, 0, F_FLYING | F_CLIFF)) {
        // Damage falls evenly from the maximum at the centre to the minimum at the edge. With 30
        // to 50 damage and a radius of 60, an enemy 30 away gets 40. The lower bound of 1 avoids
        // dividing by zero.
        const double f = std::min(1.0, distance(pos_of(*self), pos_of(*e)) / std::max(1.0, radius));
        tk::deal(store, self->id, e->id, std::floor(hi - (hi - lo) * f), type);
    }
    const int count = static_cast<int>(self->extra.get("soldiers_count").number_or(0));
    for (int i = 1; i <= count && paths; ++i) {
        PathAddress a = at;
        // Soldiers go alternately two nodes behind and two nodes ahead of the cart's node. With
        // three of them the first and third share the same node.
        a.ni += i % 2 == 0 ? 2 : -2;
        const Vec2 p = paths->node_pos(a).value_or(pos_of(*self));
        EntityPtr s = tk::make_at(store, tk::text_field(self->extra.get("soldier_t")), p);
        if (!s) continue;
        // Each soldier's rally is its own spot, while the centre is the place of the explosion.
        // Clearing new_ marks the rally as already dealt with, so the soldier does not set off on
        // a fresh order.
        if (s->nav_rally) {
            s->nav_rally->pos = Ref<Pos>::make();
            s->nav_rally->pos->x = p.x;
            s->nav_rally->pos->y = p.y;
            s->nav_rally->center = pos_of(*self);
            s->nav_rally->new_ = false;
        }
        // Lets tower_miners_remove find these soldiers when the tower goes.
        s->extra.set("tower_id", self->extra.get("tower_id"));
        queue_insert(store, s);
    }
    // Reported only after the explosion and the release, and this starts the next cooldown. If the
    // controller is already gone there is nobody to tell.
    if (EntityPtr ctl = tk::by_id_field(store, *self, "controller")) ctl->extra.set("cart_done", true);
    queue_remove(store, self);
}

void register_miners_behaviours(EntityDb& db) {
    // Only the tower has insert and remove hooks, so the clean-up for the miners, carts and
    // controller depends on the tower's remove and on their own updates.
    db.scripts().add({
        {"tower_miners", {.insert = &tower_miners_insert, .update = &tower_miners_update, .remove = &tower_miners_remove}},
        {"controller_miners_global_gold_cap", {.update = &controller_miners_global_gold_cap_update}},
        {"soldier_miners", {.update = &soldier_miners_update}},
        {"controller_miners_skill_a", {.update = &controller_miners_skill_a_update}},
        {"decal_miners_cart_skill_a", {.update = &decal_miners_cart_skill_a_update}},
    });
}

}  // namespace zq::game
