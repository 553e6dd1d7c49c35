/*
 * Drives a hero whose loop deals on each tick with death, stun, rally orders and level-ups first,
 * then with the ultimate, then with basic attacks. A step that returns true has used up the tick.
 * Skill B, skill C and talent 1 act through separate entities that make_on creates at her
 * position, and these find her again by the ids stored in them. Cooldowns are kept as time stamps,
 * set back at the start where a skill should be ready at once. Changes to armour are made in an
 * insert hook and undone in the matching remove hook, so the two must stay in step.
 */
#include "game/heroes/hero_ravazu.hpp"

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/waits.hpp"
#include "framework/world/paths.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {
namespace {

void ravazu_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.ranged = true;
    hero_level_up_common(self, store, initial, form);
}

// Insertion, the frame's start and the ready check all use this index, so they must go on meaning
// the same attack.
constexpr std::size_t k_ultimate = 1;

bool ravazu_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Set before the common insertion runs, so that the level-up function is already in place for
    // it.
    self->hero->fn_level_up = &ravazu_level_up;
    // The arcane burst is her second blow, on once skill A is learnt.
    if (self->melee && self->melee->attacks.size() > 1 && self->melee->attacks[1])
        self->melee->attacks[1]->disabled = !hero_skill_on(*self, "skill_a");
    return hero_insert_common(self, store, k_ultimate);
}

// Talent 2: a critical chance on her basic blow and on her bolt template.
void apply_talent_2(Store& store, const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_2")) return;
    const double chance = hero_skill(*self, "talent_2")->get("crit_chance").number_or(0);
    if (self->melee && !self->melee->attacks.empty()) self->melee->attacks.front()->extra.set("critical_chance", chance);
    if (self->ranged && !self->ranged->attacks.empty() && self->ranged->attacks.front()->bullet && store.services.db) {
        // The chance is written to the template and not to a bolt in flight, so it concerns the
        // bolts created from it later.
        const EntityPtr bolt = store.services.db->find_template(self->ranged->attacks.front()->bullet->view());
        if (bolt && bolt->bullet) bolt->bullet->extra.set("critical_chance", chance);
    }
}

EntityPtr make_on(Store& store, std::string_view tmpl, const EntityPtr& hero) {
    // An empty or unknown name gives a null pointer, so callers can pass a missing field straight
    // in. Those that keep the result must check it.
    if (tmpl.empty() || !store.services.db || !store.services.db->find_template(tmpl)) return {};
    EntityPtr e = store.services.db->create_entity(tmpl);
    // A modifier made here has her as both source and target: it is for effects on herself, not on
    // enemies.
    if (e->modifier) {
        e->modifier->source_id = hero->id;
        e->modifier->target_id = hero->id;
    }
    if (e->aura) {
        e->aura->source_id = hero->id;
        e->aura->extra.set("target_id", static_cast<double>(hero->id));
    }
    // The coordinates are copied, so the entity does not move with her unless its own routine sees
    // to that.
    if (e->pos && hero->pos) {
        e->pos->x = hero->pos->x;
        e->pos->y = hero->pos->y;
    }
    queue_insert(store, e);
    return e;
}

// Skill C: a damage buff once a teleport ends, no oftener than its cooldown.
void skill_c_after_teleport(Store& store, const EntityPtr& self) {
    Table* c = hero_skill(*self, "skill_c");
    if (!c || c->get("level").number_or(0) <= 0) return;
    if (!time_passed(now(store) - c->get("ts").number_or(0), c->get("cooldown").number_or(0))) return;
    // Stamped only once both checks have passed, so a teleport that comes too early does not push
    // the next buff back.
    c->set("ts", now(store));
    hero_skill_xp(store, self, "skill_c");
    make_on(store, c->get("mod").string_or(""), self);
}

// The ultimate: a row of spears rising along the road toward the enemies
// still coming at her. True when the tick ends here.
Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    PathDb* paths = store.services.path_db;
    if (!paths) co_return false;
    const Vec2 at{self->pos->x, self->pos->y};
    // Must be at least 1: the code below takes the first of the coming enemies without checking
    // that there is one.
    const double min_targets = u->extra.get("min_targets").number_or(1);
    const std::vector<EntityPtr> near = find_enemies_in_range(store, store.entities, at, u->min_range.value_or(0),
                                                              u->max_range.value_or(0), u->vis_flags, u->vis_bans, {},
                                                              NF_NO_BACKWARDS);
    std::vector<EntityPtr> coming;
    for (const EntityPtr& e : near) {
        // Node numbers can be compared only within one path, so her nearest node is looked up on
        // each enemy's own path. If that node is 40, an enemy at 35 is still coming, while one at
        // 40 or 42 is not.
        NearestQuery q;
        q.paths = std::vector<int>{static_cast<int>(e->nav_path->pi)};
        const std::vector<NearestNode> n = paths->nearest_nodes(at.x, at.y, q);
        if (!n.empty() && e->nav_path->ni < n.front().ni) coming.push_back(e);
    }
    if (static_cast<double>(near.size()) < min_targets || static_cast<double>(coming.size()) < min_targets) {
        // Too few targets puts the next try off by ten frames, which spares a search on every
        // tick. Returning false lets her use a basic attack in this same tick.
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    // The path index is copied before the wait, so the row of spears does not depend on that enemy
    // surviving the cast.
    const int pi = static_cast<int>(coming.front()->nav_path->pi);
    const double start = now(store);
    queue_sound(store, u->sound);
    queue_sound(store, name_field(u->extra, "sound_taunt"));
    if (u->animation)
        animation_start(self, u->animation, coming.front()->pos->x < at.x, now(store), false, 1);
    // An interrupted cast leaves here before the stamp, so the ultimate's cooldown is not spent.
    if (co_await y_hero_wait(store, self, u->cast_time.value_or(0))) co_return true;
    // The cooldown counts from the start of the cast: one begun at 50 and lasting a second is
    // stamped 50, not 51.
    u->ts = start;
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    const std::vector<NearestNode> mine = paths->nearest_nodes(at.x, at.y, q);
    const std::string spear_t(u->extra.get("spear_t").string_or(""));
    const bool flip = self->render && !self->render->sprites.empty() && self->render->sprites.front()->flip_x;
    // Puts one spear near a node, shifted a little at random so that the row looks uneven. A
    // missing node or template just leaves a gap. The captured locals live in the coroutine's
    // frame and so outlast the waits between spears.
    const auto spear = [&](int lane, int ni) {
        const std::optional<Vec2> p = paths->node_pos({pi, lane, ni});
        if (!p || !store.services.db || !store.services.db->find_template(spear_t)) return;
        EntityPtr s = store.services.db->create_entity(spear_t);
        s->pos->x = p->x + static_cast<double>(store_random(store).integer(-4, 4));
        s->pos->y = p->y + static_cast<double>(store_random(store).integer(-5, 5));
        if (s->render && !s->render->sprites.empty()) s->render->sprites.front()->flip_x = flip;
        queue_insert(store, s);
    };
    if (!mine.empty()) {
        // Lower node numbers lie toward the enemies still coming, so the row starts one node ahead
        // of her and counts down.
        const int n = mine.front().ni - 1;
        // Each pass places up to three spears and the fraction is dropped, so a count of 10 gives
        // 3 passes and at most 9 spears.
        const int passes = static_cast<int>(u->extra.get("spears_count").number_or(0) / 3);
        for (int i = 1; i <= passes; ++i) {
            // If her node is 41, n is 40: the first pass uses node 38 on lane 1 and node 37 on
            // lanes 2 and 3, the second uses 36 and 34. The outer lanes thus reach further. The
            // short waits do not watch her state, so a row once begun is carried through.
            if (paths->is_node_valid(pi, n - 2 * i, NF_NO_BACKWARDS)) {
                spear(1, n - 2 * i);
                co_await y_wait(store, fts(1));
            }
            if (paths->is_node_valid(pi, n - 3 * i, NF_NO_BACKWARDS)) {
                spear(2, n - 3 * i);
                co_await y_wait(store, fts(1));
                spear(3, n - 3 * i);
                co_await y_wait(store, fts(1));
            }
        }
    }
    queue_sound(store, name_field(u->extra, "sound_out"));
    hero_skill_xp(store, self, "ultimate");
    co_await y_hero_cast_end(store, self);
    co_return true;
}

// A spear of the ultimate: hits what stands on it as it rises, stays a
// second and sinks.
Task<> spear_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    if (self->render) animation_start(self, Name("in"), std::nullopt, now(store), false, 1, true);
    // This is the spear's one search, made before its first wait, so enemies that step onto it
    // later are not hurt.
    for (const EntityPtr& e : find_enemies_in_range(
             store, store.entities, Vec2{self->pos->x, self->pos->y}, 0, f.get("damage_radius").number_or(0),
             static_cast<std::uint32_t>(f.get("vis_flags").number_or(0)),
             static_cast<std::uint32_t>(f.get("vis_bans").number_or(0)))) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->target_id = e->id;
        d->damage->source_id = self->id;
        d->damage->damage_type = static_cast<std::uint32_t>(f.get("damage_type").number_or(DAMAGE_MAGICAL));
        // Both bounds lose their fraction before the draw, so a minimum of 30.7 counts as 30. Each
        // enemy gets a draw of its own.
        d->damage->value = static_cast<double>(
            store_random(store).integer(static_cast<std::int64_t>(f.get("damage_min").number_or(0)),
                                        static_cast<std::int64_t>(f.get("damage_max").number_or(0))));
        queue_damage(store, d);
    }
    // The decal is an entity of its own and is not removed together with the spear.
    if (const std::optional<Name> decal = name_field(f, "decal_t"); decal && store.services.db->find_template(decal->view())) {
        EntityPtr d = store.services.db->create_entity(decal->view());
        d->pos->x = self->pos->x;
        d->pos->y = self->pos->y;
        if (d->render && !d->render->sprites.empty()) d->render->sprites.front()->ts = now(store);
        queue_insert(store, d);
    }
    // Each look is bounded in time, so a spear without art still sinks.
    const auto play_for = [&](double most) -> Task<> {
        // This lambda is a coroutine that reads its captures after each suspension, so it has to
        // stay a named local that outlives every await on it.
        const double from = now(store);
        while (self->render && !animation_finished(store, self) && !time_reached(now(store) - from, most))
            co_await next_tick();
    };
    co_await play_for(1);
    if (self->render) animation_start(self, Name("loop"), std::nullopt, now(store), true, 1);
    co_await y_wait(store, fts(30));
    if (self->render) animation_start(self, Name("out"), std::nullopt, now(store), false, 1, true);
    co_await play_for(1);
    queue_remove(store, self);
}

// Her death, the stun, the rallies and the level-up, in the loop's order;
// true when the tick ends here. A routine of its own: nearly every tick has
// none of them, and their awaits inline would spread the loop's code over
// more lines.
Task<bool> y_fall_hold_level(Store& store, EntityPtr self, HeroFrameState st, EntityPtr talent_aura) {
    // After the death routine the code runs on, so a stun, an order or a level that is waiting by
    // then is still handled in this call.
    if (self->health->dead) {
        // The shred pauses while she is down; the aura itself lives on.
        const double cycle = talent_aura && talent_aura->aura ? talent_aura->aura->cycle_time : 0;
        // A cycle this long never falls due, which silences the aura without removing it. The old
        // length is kept in a local and put back afterwards.
        if (talent_aura && talent_aura->aura) talent_aura->aura->cycle_time = 1e99;
        co_await y_hero_frame_death(store, self, st);
        if (talent_aura && talent_aura->aura) talent_aura->aura->cycle_time = cycle;
    }
    // Comes before the rally, so an order given during a stun stays pending until the stun is
    // over.
    if (is_stunned(*self)) {
        soldier_idle(store, self);
        co_return true;
    }
    // A loop, because another order may arrive while she carries out the first. It is then taken
    // up before she does anything else.
    while (rally_pending(*self)) {
        // Must be asked before the order is carried out, since the answer depends on where she
        // stands now and on the order still being there.
        const bool teleport =
            self->nav_rally->pos && hero_will_teleport(self, Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y});
        const std::optional<bool> r = co_await y_hero_new_rally(store, self);
        if (teleport && !self->health->dead) skill_c_after_teleport(store, self);
        if (r && *r) co_return true;
    }
    // The result is dropped on purpose: after a level-up the tick goes on to the attacks.
    if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("level_up"));
    co_return false;
}

Task<> ravazu_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {k_ultimate});
    // Sets the stamp one full cooldown back, so her first blow need not wait.
    if (self->melee && !self->melee->attacks.empty()) {
        Attack& blow = *self->melee->attacks.front();
        blow.ts = now(store) - blow.cooldown.value_or(0);
    }
    apply_talent_2(store, self);
    // Ready from the start as well: at time 5 with a cooldown of 20 the stamp is -15, and 20
    // seconds count as passed.
    if (Table* c = hero_skill(*self, "skill_c")) c->set("ts", now(store) - c->get("cooldown").number_or(0));
    if (hero_skill_on(*self, "skill_b")) make_on(store, hero_skill(*self, "skill_b")->get("aura_check").string_or(""), self);
    // Kept for the whole loop so that her death can pause the aura. It stays null when the talent
    // is off or its template is missing.
    EntityPtr talent_aura;
    if (hero_skill_on(*self, "talent_1"))
        talent_aura = make_on(store, hero_skill(*self, "talent_1")->get("aura").string_or(""), self);
    while (true) {
        hero_ultimate_lock(store, self, st);
        // These tests decide whether the routine is entered at all, so they must cover each case
        // it handles. A case left out here would go unnoticed.
        if (self->health->dead || hero_frame_holds(*self) || hero_frame_levels(*self)) [[unlikely]] {
            if (co_await y_fall_hold_level(store, self, st, talent_aura)) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> u = hero_ready_timed(store, *self, k_ultimate)) {
            // A refused ultimate falls through to the basic attacks. Like every way round this
            // loop, the path that ends the tick awaits the next one, without which the loop would
            // spin forever.
            if (co_await y_ultimate(store, self, u)) {
                co_await next_tick();
                continue;
            }
        }
        StepResult basic;
        // The starter hands back a step to await only when there is one to run. Otherwise its
        // outcome is already in basic.
        if (auto step = start_hero_basic_attacks(store, self, true, basic)) basic = co_await std::move(*step);
        co_await next_tick();
    }
}

// The skill-C buff's look: in, loop while it lasts, out.
Task<> skill_c_buff_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Stamped before the opening animation, so the time that animation takes counts toward the
    // duration.
    self->modifier->ts = now(store);
    EntityPtr target = modkit::target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    if (self->render) {
        co_await y_animation_play(store, self, Name("in"), std::nullopt, now(store), 1, 1);
        animation_start(self, Name("loop"), std::nullopt, now(store), true, 1);
    }
    const auto over = [&] {
        return time_reached(now(store) - self->modifier->ts, self->modifier->duration.value_or(0));
    };
    while (true) {
        // Looked up afresh on each tick, so the buff notices when its target has gone or died.
        target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        // A negative duration means no time limit, and the buff then lasts as long as its target.
        // A missing one counts as 0 and ends right after the opening animation.
        if (self->modifier->duration.value_or(0) >= 0 && over()) break;
        co_await next_tick();
    }
    if (self->render) co_await y_animation_play(store, self, Name("out"), std::nullopt, now(store), 1, 1);
    queue_remove(store, self);
}

// Skill B's watcher: while she blocks an enemy and enough stand near, it
// calls up the damage aura, no oftener than its cooldown.
Task<> skill_b_check_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Unlike skill C, this starts with a full cooldown to wait out.
    double last = now(store);
    const EntityPtr hero = find_entity(store, self->aura->source_id);
    if (!hero) co_return;
    // Shares her position object instead of copying it, so later searches are centred on her
    // without any update here.
    if (self->aura->track_source && hero->pos) self->pos = hero->pos;
    const double cooldown = self->extra.get("cooldown").number_or(18);
    const double min_targets = self->extra.get("min_targets").number_or(1);
    while (true) {
        // The cheap checks come first, so the search for enemies runs only when the cooldown is
        // over and she really holds an enemy.
        if (time_passed(now(store) - last, cooldown) && hero->soldier && hero->soldier->target_id &&
            get_blocked(store, *hero)) {
            // Templates on the aura's exclusion list do not count toward the number needed.
            const TargetFilter filter = [&](const EntityPtr& e, Vec2) {
                for (const Name& n : self->aura->excluded_templates) {
                    if (e->template_name == n) return false;
                }
                return !(self->aura->filter_source && e == hero);
            };
            const std::vector<EntityPtr> near = find_enemies_in_range(
                store, store.entities, Vec2{self->pos->x, self->pos->y}, 0, self->aura->radius, self->aura->vis_flags,
                self->aura->vis_bans, filter);
            if (static_cast<double>(near.size()) >= min_targets) {
                hero_skill_xp(store, hero, "skill_b");
                make_on(store, self->extra.get("aura_t").string_or(""), hero);
                // Moves only when the aura is called up. With too few enemies near, the watcher
                // looks again on the next tick instead of waiting out another cooldown.
                last = now(store);
                queue_sound(store, name_field(self->extra, "sound_cast"));
            }
        }
        co_await next_tick();
    }
}

// Skill B's damage aura: armour for her while it lasts, a hit on every
// enemy near her each cycle.
bool skill_b_aura_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Refuses before any armour is given if she is gone. The remove hook reads the same two fields
    // again, so they must not change while the aura lives.
    const EntityPtr hero = find_entity(store, self->aura->source_id);
    if (!hero) return false;
    armor_inc(hero, self->extra.get("armor_inc").number_or(0));
    magic_armor_inc(hero, self->extra.get("magic_armor_inc").number_or(0));
    self->aura->ts = now(store);
    return true;
}

bool skill_b_aura_remove(const EntityPtr& self, Store& store, MainScript&) {
    // She is looked up again by id, because she may have left the stage before the aura did.
    if (const EntityPtr hero = find_entity(store, self->aura->source_id)) {
        armor_dec(hero, self->extra.get("armor_inc").number_or(0));
        magic_armor_dec(hero, self->extra.get("magic_armor_inc").number_or(0));
    }
    return true;
}

Task<> skill_b_aura_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr hero = find_entity(store, self->aura->source_id);
    if (hero && self->aura->track_source && hero->pos) self->pos = hero->pos;
    if (self->render) animation_start(self, Name("loop"), std::nullopt, now(store), true, 1);
    // A stamp this far back makes the first hit fall due at once. With a cycle of 0.5 and a
    // duration of 3, hits come at 0, 0.5 and so on up to about 2.5.
    double hit_ts = -1e9;
    // Her death ends the aura early. Leaving the loop queues its removal, and the remove hook
    // takes the armour back.
    while (hero && !hero->health->dead && !time_reached(now(store) - self->aura->ts, self->aura->duration)) {
        if (time_reached(now(store) - hit_ts, self->aura->cycle_time)) {
            hit_ts = now(store);
            for (const EntityPtr& e : find_enemies_in_range(store, store.entities, Vec2{self->pos->x, self->pos->y}, 0,
                                                            self->aura->radius, self->aura->vis_flags,
                                                            self->aura->vis_bans)) {
                EntityPtr d = store.services.db->create_entity("damage");
                d->damage->target_id = e->id;
                d->damage->source_id = self->id;
                d->damage->damage_type = self->aura->damage_type.value_or(DAMAGE_MAGICAL);
                d->damage->value = static_cast<double>(store_random(store).integer(
                    static_cast<std::int64_t>(self->aura->damage_min.value_or(0)),
                    static_cast<std::int64_t>(self->aura->damage_max.value_or(0))));
                // The source of the damage is the aura, so she has to be named here for the
                // experience to go to her.
                d->damage->xp_dest_id = hero->id;
                queue_damage(store, d);
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Talent 1's shred: a share of the enemy's armour off while it stands near
// her, the amounts kept so exactly they come back.
bool talent_mod_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    // Every refusal comes before the first change, so a rejected modifier leaves the enemy's
    // armour as it was.
    if (modkit::gone_or_dead(target) || !target->health) return false;
    if (target->enemy && !target->enemy->can_accept_magic) return false;
    if (modkit::vis_filter_fails(store, *self, *target)) return false;
    const double armor = target->health->raw_armor.value_or(target->health->armor);
    const double magic = target->health->raw_magic_armor.value_or(target->health->magic_armor);
    const double armor_red = armor * self->extra.get("armor_factor").number_or(0);
    const double magic_red = magic * self->extra.get("magic_armor_factor").number_or(0);
    // The amounts are stored because they cannot be worked out again later. Armour of 0.5 with a
    // factor of 0.2 loses 0.1 and stands at 0.4; a fifth of that would give back only 0.08.
    self->extra.set("_armor_red", armor_red);
    self->extra.set("_magic_armor_red", magic_red);
    armor_dec(target, armor_red);
    magic_armor_dec(target, magic_red);
    modkit::mod_applied(store, self, target);
    return true;
}

bool talent_mod_remove(const EntityPtr& self, Store& store, MainScript&) {
    // If the enemy is gone there is nothing to give back, and the removal still goes through.
    if (const EntityPtr target = modkit::target_of(store, self)) {
        armor_inc(target, self->extra.get("_armor_red").number_or(0));
        magic_armor_inc(target, self->extra.get("_magic_armor_red").number_or(0));
    }
    return true;
}

Task<> talent_mod_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr target = modkit::target_of(store, self);
    if (target) modkit::follow(self, target);
    // Ends when the enemy dies or disappears or the duration is up. The queued removal is what
    // gives the armour back.
    while (target && !modkit::gone_or_dead(target) &&
           !time_reached(now(store) - self->modifier->ts, self->modifier->duration.value_or(0))) {
        co_await next_tick();
        target = modkit::target_of(store, self);
    }
    queue_remove(store, self);
}

}  // namespace

void register_ravazu_behaviours(EntityDb& db) {
    BehaviourRecord& talent = db.scripts()["mod_ravazu_talent"];
    // The insert and remove hooks belong together: without the second, the enemy would keep the
    // reduced armour after leaving her reach.
    talent.insert = &talent_mod_insert;
    talent.update = &talent_mod_update;
    talent.remove = &talent_mod_remove;
    db.scripts()["decal_ravazu_ultimate_spear"].update = &spear_update;
    BehaviourRecord& buff = db.scripts()["mod_ravazu_skill_c_dmg_buff"];
    buff.update = &skill_c_buff_update;
    db.scripts()["aura_ravazu_skill_b_check"].update = &skill_b_check_update;
    BehaviourRecord& aura = db.scripts()["aura_ravazu_skill_b"];
    aura.insert = &skill_b_aura_insert;
    aura.update = &skill_b_aura_update;
    aura.remove = &skill_b_aura_remove;
    BehaviourRecord& hero = db.scripts()["hero_ravazu"];
    hero.insert = &ravazu_insert;
    hero.update = &ravazu_update;
}

HeroLevelUpFn ravazu_level_up_fn() {
    // The same function that insertion installs on her, so a caller outside the stage levels her
    // by the same rules.
    return &ravazu_level_up;
}

}  // namespace zq::game
