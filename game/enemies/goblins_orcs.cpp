#include "game/enemies/goblins_orcs.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/entity/entity_hint.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/world_members.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::follow;
using modkit::target_of;

// The goblin joins the nearest node where it landed: on its thrower's path
// while that one is active, else on any active path's valid nodes.
void land_on_path(const Store& store, const EntityPtr& self) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !self->nav_path || !self->pos) return;
    NearestQuery query;
    query.lanes = {1, 2, 3};
    const Value& pi = free_field(*self, "path_to_spawn");
    if (pi.is_number() && paths->is_path_active(static_cast<int>(pi.as_number()))) {
        query.paths = std::vector<int>{static_cast<int>(pi.as_number())};
    } else {
        query.valid_only = true;
    }
    const std::vector<NearestNode> found = paths->nearest_nodes(self->pos->x, self->pos->y, query);
    // No node at all: the goblin keeps the address it was made with.
    if (found.empty()) return;
    self->nav_path->pi = found.front().pi;
    self->nav_path->spi = found.front().spi;
    self->nav_path->ni = found.front().ni;
}

Task<> enemy_goblin_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    if (free_field(*self, "spawn_from_bullet").truthy()) {
        const bool flip = free_field(*self, "start_flipped").truthy();
        co_await y_animation_play(store, self, Name("fall"), flip, store.tick_ts, 1, 1);
        land_on_path(store, self);
    }
    co_await y_enemy_plain_loop(store, self);
}

// ---------------------------------------------------------------------------
// Orc warrior

// The entities of the world one kind of scan can keep, in id order, gathered
// once per tick and shared by every unit scanning that tick. The world's
// members change only between ticks (the driver's queues), and what a list
// keeps is fixed when an entity is made, so the scans see what a walk of the
// whole world would. A new run, a restart or a re-started driver is told
// apart by the run's scratch table and the first and last member, held
// weakly so their addresses cannot come back as other entities. The test is
// a parameter so the gather, a walk of the whole world, calls none. `Keep`
// names a record kept beside each member (`KeepHealth`: its Health record),
// taken again from the entities when one of those handles was written.
template <bool (*Keeps)(const Entity&), class Keep = KeepNothing>
class TickList {
    static constexpr bool k_keeps = !std::is_same_v<Keep, KeepNothing>;

public:
    /// The members, index for index: each one's id and handle in the world,
    /// and what `Keep` kept of it as its handle held it when last looked at.
    /// Apart, so that a scan reading only the kept records reads them densely.
    struct Members {
        std::vector<const EntityMap::value_type*> entries;
        [[no_unique_address]] std::conditional_t<k_keeps, std::vector<const typename Keep::Record*>, KeepNothing> kept;

        std::size_t size() const { return entries.size(); }
        const Entity& entity(std::size_t i) const { return *entries[i]->second.get(); }
    };

    const Members& of(const Store& store) {
        if (!current(store)) {
            gather(store);
        } else if constexpr (k_keeps) {
            if (m_kept_writes == Keep::writes()) {
                if (k_sprite_lazy_check) [[unlikely]] check_kept();
            } else {
                // A handle was written since: a kept record may be gone.
                for (std::size_t i = 0; i < m_list.size(); ++i) m_list.kept[i] = Keep::of(m_list.entity(i));
                m_kept_writes = Keep::writes();
            }
        }
        return m_list;
    }

private:
    // Under the checking switch: a kept record that is not its handle's was
    // left by a write that was not counted.
    void check_kept() const {
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            const Entity& e = m_list.entity(i);
            if (m_list.kept[i] != Keep::of(e)) {
                std::fprintf(stderr, "tick list keeps a record its handle no longer holds (entity %lld)\n",
                             static_cast<long long>(e.id));
                std::abort();
            }
        }
    }

    static bool same(const std::weak_ptr<const void>& held, const std::shared_ptr<const void>& now) {
        return !held.owner_before(now) && !now.owner_before(held);
    }

    bool current(const Store& store) const {
        if (m_store != &store || !store.ephemeral || m_tick != store.tick || m_tick_ts != store.tick_ts ||
            m_size != store.entities.size() || m_run.expired() || !same(m_run, store.ephemeral)) {
            return false;
        }
        if (store.entities.empty()) return true;
        return same(m_first, store.entities.begin()->second.shared()) &&
               same(m_last, store.entities.last()->second.shared());
    }

    void gather(const Store& store) {
        m_list.entries.clear();
        if constexpr (k_keeps) {
            m_list.kept.clear();
            m_kept_writes = Keep::writes();
        }
        // By slot address, read once: nothing enters the world during the
        // walk, and the list's growth would otherwise make each step reload it.
        const EntityMap::Slot* slot = store.entities.slot_data();
        const EntityMap::Slot* const end = slot + store.entities.slot_count();
        for (; slot != end; ++slot) {
            if (!slot->live) continue;
            const EntityPtr& e = slot->kv.second;
            if (!Keeps(*e)) continue;
            m_list.entries.push_back(&slot->kv);
            if constexpr (k_keeps) m_list.kept.push_back(Keep::of(*e));
        }
        // Without a scratch table the run cannot be told apart: gathered anew each time.
        m_store = store.ephemeral ? &store : nullptr;
        m_run = store.ephemeral;
        m_tick = store.tick;
        m_tick_ts = store.tick_ts;
        m_size = store.entities.size();
        m_first.reset();
        m_last.reset();
        if (!store.entities.empty()) {
            m_first = store.entities.begin()->second.shared();
            m_last = store.entities.last()->second.shared();
        }
    }

    const Store* m_store = nullptr;
    std::weak_ptr<const void> m_run;
    double m_tick = 0;
    double m_tick_ts = 0;
    std::size_t m_size = 0;
    std::weak_ptr<const void> m_first;
    std::weak_ptr<const void> m_last;
    // The handle writes the kept records stand at.
    [[no_unique_address]] std::conditional_t<k_keeps, std::uint64_t, KeepNothing> m_kept_writes{};
    Members m_list;
};

bool is_placed_enemy(const Entity& e) {
    return e.enemy && e.health && e.pos;
}

// has_modifiers' finding without its copied list: the rage check asks it
// every tick its source rages.
bool carries_modifier(const Store& store, EntityId target, Name mod) {
    const auto is_it = [&](const EntityPtr& m) {
        return m->modifier && m->modifier->target_id == target && m->template_name == mod;
    };
    if (SpatialIndex* index = live_index(store)) {
        // Only the target's own: every raging warrior asks each tick, and a
        // walk of all modifiers would grow with the square of a crowd.
        static const Name by_target{SSO_MODIFIER_TARGETS};
        for (const EntityPtr& m : index->get_keyed_list(by_target).of(target)) {
            if (is_it(m)) return true;
        }
        return false;
    }
    for (const auto& [id, m] : store.entities) {
        if (is_it(m)) return true;
    }
    return false;
}

bool raging(const Store& store, const Entity& self, const std::optional<Name>& mod) {
    return mod && carries_modifier(store, self.id, *mod);
}

bool raging(const Store& store, const Entity& self, const Value& rage) {
    return raging(store, self, name_of(rec(rage, "mod")));
}

Task<> enemy_orc_warrior_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Value rage = free_field(*self, "rage");
    if (const std::optional<Name> aura_name = name_of(rec(rage, "aura"))) {
        if (EntityPtr aura = make_at(store, aura_name->view(), where(*self))) {
            if (aura->aura) {
                aura->aura->source_id = self->id;
                aura->aura->ts = store.tick_ts;
            }
            queue_insert(store, aura);
        }
    }
    // Asked every walking and fighting tick; the field changes rarely.
    EnemyBreakFn triggered = [rage, trigger = KeptField("trigger_rage")](Store& s, const EntityPtr& e) mutable {
        return trigger.of(*e).truthy() && can_do_magic(*e) && !raging(s, *e, rage);
    };
    EnemyCastFn cast = [rage](Store& s, EntityPtr e) -> Task<bool> {
        e->extra.set("trigger_rage", Value());
        Task<bool> casting =
            y_enemy_cast(s, e, name_of(rec(rage, "animation")), rec(rage, "sound"), num(rec(rage, "cast_time")));
        const bool cast_done = co_await std::move(casting);
        if (!cast_done) co_return false;
        if (const std::optional<Name> mod_name = name_of(rec(rage, "mod"))) {
            if (EntityPtr mod = make_at(s, mod_name->view(), where(*e))) {
                if (mod->modifier) {
                    mod->modifier->target_id = e->id;
                    mod->modifier->source_id = e->id;
                }
                queue_insert(s, mod);
            }
        }
        // A fall seen during the cast belongs to this rage: the modifier is
        // not in the world before the next tick, so the trigger would
        // otherwise start a second one at once.
        e->extra.set("trigger_rage", Value());
        const bool broken = co_await y_enemy_animation_wait(s, e);
        co_return !broken;
    };
    EnemyLoop loop;
    loop.specials.push_back({triggered, cast});
    loop.walk_break = triggered;
    loop.melee_break = triggered;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// Whether one of `members` has fallen inside the aura's ellipse around
// `centre`. Out of the routine, whose frame would keep the walk's locals in
// memory: every due check walks every enemy.
template <class Members>
bool fallen_inside(const Members& members, Vec2 centre, const Aura& aura) {
    // Most members stand: the walk to the next that may have fallen reads
    // only the kept records. An emptied handle is looked at on the entity,
    // where it still raises as it did.
    const auto standing = [](const Health& h) { return !h.dead && h.hp.value_or(h.hp_max) > 0; };
    const auto may_have_fallen = [&](const Health* h) { return !h || !standing(*h); };
    const Health* const* const first = members.kept.data();
    const Health* const* const end = first + members.size();
    for (const Health* const* at = std::find_if(first, end, may_have_fallen); at != end;
         at = std::find_if(at + 1, end, may_have_fallen)) {
        const Entity& e = members.entity(static_cast<std::size_t>(at - first));
        if (!*at && standing(*e.health)) continue;
        if (!is_inside_ellipse(where(e), centre, aura.radius)) continue;
        if (aura.allowed_templates) {
            const auto& allowed = *aura.allowed_templates;
            if (std::find(allowed.begin(), allowed.end(), e.template_name) == allowed.end()) continue;
        }
        return true;
    }
    return false;
}

// The aura stops with its source; fallen enemies inside its ellipse set
// the warrior's trigger, at most every cycle and never while it rages.
Task<> aura_orc_warrior_rage_check_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Aura& aura = *self->aura;
    double last_check = -std::numeric_limits<double>::infinity();
    // The source's rage record is template data: its modifier name is read
    // once per source, and the modifier search runs only when a check is due.
    EntityId named_source = 0;
    std::optional<Name> rage_mod;
    EntityHint source_at;
    for (;;) {
        // Held for this tick only, in which nothing leaves the world: no shared count is taken.
        Entity* source = source_at.get(store.entities, aura.source_id);
        if (aura.track_source && aura.source_id) {
            if (!source || (is_dead(*source) && !aura.track_dead)) break;
            // Already sharing the position: assigning it again would only touch its count.
            if (source->pos && !(self->pos == source->pos)) {
                follow(self, source_at.find(store.entities, aura.source_id));
            }
        }
        if (source && source->id != named_source) {
            named_source = source->id;
            rage_mod = name_of(rec(free_field(*source, "rage"), "mod"));
        }
        // The source's magic is asked only once a check is due: most ticks
        // then read no enemy record of the source.
        const bool due = source && time_reached(store.tick_ts - last_check, aura.cycle_time);
        if (due && !(aura.requires_magic && (!source->enemy || !source->enemy->can_do_magic)) &&
            !raging(store, *source, rage_mod)) {
            last_check = store.tick_ts;
            // One list a tick, shared by every aura that checks in it: a crowd
            // of warriors would otherwise walk the whole world once each.
            thread_local TickList<&is_placed_enemy, KeepHealth> enemies;
            if (fallen_inside(enemies.of(store), where(*self), aura)) source->extra.set("trigger_rage", Value(true));
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool past_last_node(const Modifier& m, const Entity& target) {
    return m.last_node && target.nav_path && target.nav_path->ni > *m.last_node;
}

Task<> mod_orc_warrior_rage_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Modifier& m = *self->modifier;
    m.ts = store.tick_ts;
    EntityPtr target = target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    follow(self, target);
    if (self->tween) self->tween->ts = store.tick_ts;
    // The first handle stands for each tick's lookup: the id names one
    // entity, and the handle goes when the loop ends, as the last lookup's did.
    EntityHint target_at;
    for (;;) {
        const Entity* t = target_at.get(store.entities, m.target_id);
        const double duration = m.duration.value_or(-1);
        if (!t || is_dead(*t) || (duration >= 0 && time_passed(store.tick_ts - m.ts, duration)) ||
            past_last_node(m, *t)) {
            break;
        }
        co_await next_tick();
    }
    target.reset();
    if (self->tween) {
        self->tween->remove = true;
        self->tween->reverse = true;
        self->tween->ts = store.tick_ts;
    } else {
        queue_remove(store, self);
    }
}

// The entities of `members` whose `tested` value (one a member, index for
// index) `keep`, the search's filter, keeps: searching only these finds the
// same ones, and most ticks there are none, so the range search is skipped.
template <class Members, class T, class Keep>
EntityMap kept_by(const Members& members, const std::vector<T>& tested, const Keep& keep) {
    EntityMap kept;
    const auto first = tested.begin();
    for (auto it = std::find_if(first, tested.end(), keep); it != tested.end();
         it = std::find_if(it + 1, tested.end(), keep)) {
        const auto i = static_cast<std::size_t>(it - first);
        kept.emplace(members.entries[i]->first, members.entries[i]->second);
    }
    return kept;
}

bool has_health(const Entity& e) {
    return static_cast<bool>(e.health);
}

// ---------------------------------------------------------------------------
// Orc shaman

bool hurt_enemies_near(Store& store, const EntityPtr& self, const Attack& heal) {
    const double limit = heal.extra.get("max_target_hp").number_or(1);
    const auto hurt_record = [limit](const Health* h) { return h && h->hp.value_or(h->hp_max) / h->hp_max < limit; };
    thread_local TickList<&has_health, KeepHealth> with_health;
    const auto& members = with_health.of(store);
    const EntityMap candidates = kept_by(members, members.kept, hurt_record);
    const TargetFilter hurt = [hurt_record](const EntityPtr& e, Vec2) { return hurt_record(e->health.get()); };
    if (candidates.empty()) return heal.extra.get("min_targets").number_or(1) <= 0;
    const std::uint32_t flags = self->vis ? self->vis->flags : 0;
    const std::vector<EntityPtr> found = find_enemies_in_range(store, candidates, where(*self), 0,
                                                               heal.extra.get("range").number_or(heal.max_range.value_or(0)),
                                                               flags, 0, hurt);
    return static_cast<double>(found.size()) >= heal.extra.get("min_targets").number_or(1);
}

Task<> enemy_orc_shaman_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> heal = first_timed_attack(*self);
    if (!heal) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    auto latch = std::make_shared<LatchedTrigger>(
        [heal](Store& s, const EntityPtr& e) { return hurt_enemies_near(s, e, *heal); },
        [heal](const Store& s, const EntityPtr&) { return !cooldown_reached(s, *heal); },
        -std::numeric_limits<double>::infinity());
    EnemyCastFn cast = [heal, latch](Store& s, EntityPtr e) -> Task<bool> {
        latch->take();
        heal->ts = s.tick_ts;
        const Value sound = heal->sound ? Value(heal->sound->view()) : Value();
        Task<bool> casting = y_enemy_cast(s, e, heal->animation, sound, heal->cast_time.value_or(0));
        const bool cast_done = co_await std::move(casting);
        if (!cast_done) co_return false;
        if (const std::optional<Name> aura_name = name_of(heal->extra.get("aura"))) {
            if (EntityPtr aura = make_at(s, aura_name->view(), where(*e))) {
                if (aura->aura) {
                    aura->aura->source_id = e->id;
                    aura->aura->ts = s.tick_ts;
                }
                queue_insert(s, aura);
            }
        }
        const bool broken = co_await y_enemy_animation_wait(s, e);
        co_return !broken;
    };
    EnemyLoop loop;
    loop.specials.push_back({[latch](Store&, const EntityPtr&) { return latch->latched(); }, cast});
    loop.walk_break = LatchedTrigger::as_break(latch);
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

Task<> aura_orc_shaman_heal_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (self->aura->track_source) {
        if (EntityPtr source = find_entity(store, self->aura->source_id)) follow(self, source);
    }
    if (self->render && !self->render->sprites.empty()) {
        co_await y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1);
        animation_start(self, Name("Idle"), std::nullopt, store.tick_ts, true);
    }
    co_await aura_apply_mod_update(self, store, script);
}

bool mod_orc_shaman_heal_insert(const EntityPtr& self, Store& store, MainScript& script) {
    EntityPtr target = target_of(store, self);
    if (!target || !self->hps) return false;
    follow(self, target);
    const double every = self->hps->heal_every;
    self->hps->heal_min = get_difficulty_field_value(store, self->hps->extra.get("heal_per_second_min")) * every;
    self->hps->heal_max = get_difficulty_field_value(store, self->hps->extra.get("heal_per_second_max")) * every;
    const InsertHook hps = store.services.db->scripts().get("mod_hps").insert;
    return hps ? hps(self, store, script) : true;
}

Task<> mod_orc_shaman_heal_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (self->render && self->render->sprites.size() >= 2) {
        co_await y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1, 2);
        animation_start(self, Name("Idle"), std::nullopt, store.tick_ts, true, 2);
    }
    const UpdateHook hps = store.services.db->scripts().get("mod_hps").update;
    if (hps) {
        Task<> rest = hps(self, store, script);
        co_await std::move(rest);
    }
}

// ---------------------------------------------------------------------------
// Orc wildling

struct WorgMode {
    bool mounted = false;
    bool pending = false;
    double last_check = -std::numeric_limits<double>::infinity();
    EntityId mod_id = 0;
};

const Name k_worg("enemy_worg");
const Name k_rider("enemy_rider_goblin");

bool is_worg(const Entity& e) {
    return e.template_name == k_worg || e.template_name == k_rider;
}

bool is_worg_with_health(const Entity& e) {
    return e.health && is_worg(e);
}

bool worg_near(Store& store, const EntityPtr& self, double range) {
    const TargetFilter worgs = [](const EntityPtr& e, Vec2) { return is_worg(*e); };
    thread_local TickList<&is_worg_with_health> worgs_with_health;
    const auto& members = worgs_with_health.of(store);
    const EntityMap candidates =
        kept_by(members, members.entries, [](const EntityMap::value_type* m) { return is_worg(*m->second); });
    if (candidates.empty()) return false;
    const std::uint32_t flags = self->vis ? self->vis->flags : 0;
    return !find_enemies_in_range(store, candidates, where(*self), 0, range, flags, 0, worgs).empty();
}

Task<> enemy_orc_wildling_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Value worg = free_field(*self, "worg_mode");
    Value own_walk;
    if (self->render && !self->render->sprites.empty()) {
        const Value& angles = self->render->sprites.front()->angles;
        own_walk = rec(angles, "walk").deep_copy();
    }
    const std::optional<Name> mod_name = name_of(rec(worg, "mod"));
    if (mod_name && store.services.db) {
        // Every speed modifier made afterwards carries this stage's factor.
        if (EntityPtr t = store.services.db->find_template(mod_name->view()); t && t->slow)
            t->slow->factor = get_difficulty_field_value(store, rec(worg, "speed"));
    }
    const double range = num(rec(worg, "range"));
    auto state = std::make_shared<WorgMode>();
    EnemyBreakFn check = [state, range](Store& s, const EntityPtr& e) {
        if (!time_reached(s.tick_ts - state->last_check, LATCH_CHECK_INTERVAL)) return false;
        state->last_check = s.tick_ts;
        const bool mounted = worg_near(s, e, state->mounted ? range * 1.2 : range);
        if (mounted == state->mounted) return false;
        state->mounted = mounted;
        state->pending = true;
        return true;
    };
    EnemyCastFn change = [state, worg, own_walk, mod_name](Store& s, EntityPtr e) -> Task<bool> {
        state->pending = false;
        Sprite* sprite = e->render && !e->render->sprites.empty() ? e->render->sprites.front().get() : nullptr;
        if (state->mounted) {
            queue_sounds(s, rec(worg, "sound_in"));
            if (sprite && sprite->angles.if_table()) sprite->angles.as_table()->set("walk", rec(worg, "angles_walk").deep_copy());
            if (mod_name) {
                if (EntityPtr mod = make_at(s, mod_name->view(), where(*e))) {
                    mod->modifier->target_id = e->id;
                    mod->modifier->source_id = e->id;
                    state->mod_id = mod->id;
                    queue_insert(s, mod);
                }
            }
        } else {
            if (sprite && sprite->angles.if_table()) sprite->angles.as_table()->set("walk", own_walk.deep_copy());
            if (EntityPtr mod = find_entity(s, state->mod_id)) mod->modifier->duration = 0;
            state->mod_id = 0;
        }
        co_return true;
    };
    EnemyLoop loop;
    loop.specials.push_back({[state](Store&, const EntityPtr&) { return state->pending; }, change});
    loop.walk_break = check;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

}  // namespace

void register_goblin_orc_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_goblin"].update = &enemy_goblin_update;
    s["enemy_orc_warrior"].update = &enemy_orc_warrior_update;
    s["aura_orc_warrior_rage_check"].update = &aura_orc_warrior_rage_check_update;
    s["mod_orc_warrior_rage"].update = &mod_orc_warrior_rage_update;
    s["enemy_orc_shaman"].update = &enemy_orc_shaman_update;
    s["aura_orc_shaman_heal"].update = &aura_orc_shaman_heal_update;
    s["mod_orc_shaman_heal"].insert = &mod_orc_shaman_heal_insert;
    s["mod_orc_shaman_heal"].update = &mod_orc_shaman_heal_update;
    s["enemy_orc_wildling"].update = &enemy_orc_wildling_update;
}

}  // namespace zq::game
