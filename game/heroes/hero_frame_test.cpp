/*
 * Checks the shared hero routine pieces by stringing them into a small test hero and running it on
 * a simulated stage. The templates bind that hero's insert and update, and tests then change its
 * records, add a motionless enemy, queue damage or rally orders and advance the clock. Blow damage
 * reaches the tests through one global list, which each new stage empties. Tests of single steps
 * switch the hero's own loop off, so that nothing else moves it or strikes before the step under
 * test.
 */
#include "game/heroes/hero_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string_view>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/behaviours/soldiers.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged_test_bows.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// A hero strung from the frame's pieces: skill 1 needs an enemy within its
// range, timed attack 2 is the ultimate, timed attack 3 a revive.
Task<> frame_hero_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Places count from 1: the ultimate is 2, and slots 1 and 2 are made ready at once. Slot 3,
    // the revive, is left out, so a test wanting it ready must also set its `ts`.
    HeroFrameState st = hero_frame_start(store, self, 2, {1, 2});
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) {
            Ref<Attack> revive = hero_timed(*self, 3);
            if (revive && hero_attack_ready(store, *revive)) {
                // Stamped before the wait, so the cooldown runs from the start of the revive. With
                // a cooldown of 30, a second death soon after takes the other branch and respawns
                // normally.
                revive->ts = now(store);
                // Held through the cast time so that no further damage lands on the dead hero; the
                // revive test expects it to be false again once the hero stands.
                self->health->ignore_damage = true;
                (void)co_await y_wait(store, revive->cast_time.value_or(0));
                hero_skill_xp(store, self, "skill_c");
                // `hp_ptg` is a fraction of maximum health: 0.5 of 100 gives 50. A record without
                // it revives at full health.
                hero_stand_up(store, self, revive->extra.get("hp_ptg").number_or(1));
            } else {
                co_await y_hero_frame_death(store, self, st);
            }
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            // The tick must pass before `continue`, or a stunned hero would spin here without the
            // clock moving. The new pass looks at death first, since the hero may have died while
            // stunned.
            co_await next_tick();
            continue;
        }
        while (rally_pending(*self)) {
            const std::optional<bool> killed = co_await y_hero_new_rally(store, self);
            if (killed && *killed) break;
        }
        (void)co_await y_hero_frame_level_up(store, self, Name("level_up"));
        Ref<Attack> skill = hero_timed(*self, 1);
        if (skill && hero_attack_ready(store, *skill)) {
            // `max_range` is dereferenced unchecked, so a skill in slot 1 must set it. The search
            // takes the skill's own flags and bans, which is why a flying enemy in range does not
            // start a cast.
            const auto found = find_enemies_in_range(store, store.entities, pos_of(*self), 0, *skill->max_range,
                                                     skill->vis_flags, skill->vis_bans);
            if (found.empty()) {
                // Nothing to hit: the attack is put off by 10 frames instead of searching every
                // tick, and the pass goes on to the basic attacks.
                delay_attack(store, *skill, fts(10));
            } else {
                // Taken before the cast and written to `ts` only after it succeeds. The cooldown
                // thus counts from the first frame of the cast, and an interrupted cast leaves the
                // old stamp, so the skill can be tried again at once.
                const double start = now(store);
                const bool cast = co_await y_hero_cast(store, self, skill);
                if (!cast) {
                    co_await next_tick();
                    continue;
                }
                skill->ts = start;
                hero_skill_xp(store, self, "skill_a");
                // The skill has no effect of its own; this counter is how the tests see that a
                // cast was completed.
                self->extra.set("casts", self->extra.get("casts").number_or(0) + 1);
                co_await y_hero_cast_end(store, self);
                co_await next_tick();
                continue;
            }
        }
        (void)co_await y_hero_basic_attacks(store, self, false);
        co_await next_tick();
    }
}

void frame_hero_level_up(const EntityPtr& self, Store& store, bool initial) {
    hero_level_up_common(self, store, initial, HeroLevelUpForm{});
}

// `fn_level_up` is set before the common insert, because that insert already carries out the
// initial level-up. The 2 is the ultimate's place in the timed list and must agree with the one
// given to `hero_frame_start`.
bool frame_hero_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &frame_hero_level_up;
    return hero_insert_common(self, store, 2);
}

// Shared by the whole test program; the `FrameStage` constructor clears it, so a stage made inside
// a case loop starts counting from zero.
std::vector<double> g_hits;
bool record_hit(const EntityPtr&, Store&, const EntityPtr& damage) {
    g_hits.push_back(damage->damage->value);
    return true;
}

// The key and the two hooks must match the strings "frame_hero.insert" and "frame_hero.update"
// that the hero template names.
void frame_records(EntityDb& db) {
    register_hero_frame_behaviours(db);
    BehaviourRecord& r = db.scripts()["frame_hero"];
    r.insert = &frame_hero_insert;
    r.update = &frame_hero_update;
}

TablePtr list_of(std::initializer_list<double> v) {
    TablePtr t = Table::make();
    for (double x : v) t->push(x);
    return t;
}

Ref<Attack> timed(double cooldown) {
    Ref<Attack> a = Ref<Attack>::make();
    a->cooldown = cooldown;
    a->animation = Name("cast");
    a->cast_time = 0.2;
    a->max_range = 120;
    a->vis_bans = F_FLYING;
    return a;
}

// The level lists hold one entry per level, 1 to 10, chosen so that the expected stats follow from
// the level: level 4 has 400 health, 4 regeneration and damage 4 to 8.
void frame_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("test_frame_hero", "hero")
        .comps({"melee", "timed_attacks"})
        .set([](Entity& e) {
            // Far longer than the revive's 0.5 second cast time, so the death tests can tell a
            // revive from a respawn by the time it took.
            e.health->dead_lifetime = 2;
            e.motion->max_speed = 90;
            e.hero->tombstone_show_time = 0.5;
            e.hero->level_stats = Value(Table::make_record({
                {"hp_max", Value(list_of({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}))},
                {"armor", Value(list_of({0, 0, 0, 0.1, 0.1, 0.1, 0.2, 0.2, 0.2, 0.3}))},
                {"regen_health", Value(list_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
                {"melee_damage_min", Value(list_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
                {"melee_damage_max", Value(list_of({2, 4, 6, 8, 10, 12, 14, 16, 18, 20}))},
            }));
            // Experience per use is the entry at the skill's level: `skill_a` at level 2 earns
            // 100, `skill_c` at level 1 earns 30.
            e.hero->skills = Value(Table::make_record({
                {"skill_a", Value(Table::make_record({{"level", 2}, {"xp_gain", Value(list_of({50, 100, 150}))}}))},
                {"skill_c", Value(Table::make_record({{"level", 1}, {"xp_gain", Value(list_of({30, 60, 90}))}}))},
                {"ultimate", Value(Table::make_record({{"level", 1}, {"active", true}}))},
            }));
            e.sound_events->extra.set("level_up", "FrameHeroLevelUp");
            Ref<Attack> blow = Ref<Attack>::make();
            blow->type = Name("melee");
            blow->cooldown = 1;
            blow->hit_time = 0.2;
            blow->damage_min = 10;
            blow->damage_max = 10;
            blow->damage_type = DAMAGE_TRUE;
            e.melee->attacks = {blow};
            e.melee->range = 60;
            Ref<Attack> revive = timed(30);
            // Disabled by default, so that a death goes through the common respawn unless a test
            // enables the revive.
            revive->disabled = true;
            revive->cast_time = 0.5;
            revive->extra.set("hp_ptg", 0.5);
            // The order matters: the update and insert above reach these by place, as 1 skill, 2
            // ultimate and 3 revive.
            e.timed_attacks->list = {timed(5), timed(20), revive};
        })
        .main_script({"frame_hero.insert", "frame_hero.update"});
    c.t("test_frame_enemy", "enemy").set([](Entity& e) {
        // Enough health to outlast all the blows of a test, while `on_damage` notes each value.
        // Without an update the enemy neither walks nor strikes back, so distances stay as the
        // test set them.
        e.health->hp_max = 1e9;
        e.health->on_damage = &record_hit;
        e.main_script->update = nullptr;
    });
    // The launchers find their targets by name: the id "test" leads to `power_test_control` here
    // and to `controller_item_test` below.
    c.t("power_test_control").comps({"pos", "main_script", "user_selection"}).set([](Entity& e) {
        e.extra.set("cooldown", 40);
    });
    c.t("controller_item_test").comps({"pos", "main_script"});
    c.t("power_control_custom").comps({"pos", "main_script"}).main_script({"power_control_custom.insert"});
    c.t("item_control_custom").comps({"pos", "main_script"}).main_script({"item_control_custom.insert"});
}

// Answers for lethal focus alone. While `record` is null the hero has no such upgrade, which is
// the state of every test that does not set it.
class FocusTree : public UpgradeTree {
public:
    TablePtr record;
    TablePtr get_upgrade(std::string_view name) const override {
        return name == k_lethal_focus ? record : nullptr;
    }
};

struct FrameStage {
    BehaviourStage b{{&register_soldier_behaviours, &register_modifier_behaviours, &frame_records},
                     {&frame_templates}};
    FocusTree tree;
    FrameStage() {
        g_hits.clear();
        // The store keeps the address of this member, so a stage must stay where it was built; a
        // copy would still point at the first one's tree.
        b.store().services.upgrades = &tree;
        b.start();
    }
    EntityPtr hero(Vec2 at = {300, 400}) {
        EntityPtr h = b.db().create_entity("test_frame_hero");
        h->pos->x = at.x;
        h->pos->y = at.y;
        // The rally point is put under the hero as well, so it has no way back to walk and
        // distances to enemies hold. The tick afterwards inserts it, so level stats are already
        // applied on return.
        h->nav_rally->pos->x = at.x;
        h->nav_rally->pos->y = at.y;
        b.stage.sim.queue_insert_entity(h);
        b.ticks(1);
        return h;
    }
    // A hero whose steps the test takes itself, on its rally point; queued,
    // so the test sets it up before the next tick inserts it.
    EntityPtr stepped_hero() {
        EntityPtr h = b.db().create_entity("test_frame_hero");
        // Only the update is removed; the insert still runs at the next tick and applies the level
        // stats.
        h->main_script->update = nullptr;
        h->pos->x = h->nav_rally->pos->x = 300;
        h->pos->y = h->nav_rally->pos->y = 400;
        b.stage.sim.queue_insert_entity(h);
        return h;
    }
    EntityPtr enemy(Vec2 at) { return b.spawn_at("test_frame_enemy", at); }
    // The damage is only queued, so callers must tick before they look at `dead`. The amount is
    // far above any health the hero can have, and `type` decides whether a tombstone is kept.
    void kill(const EntityPtr& e, std::uint32_t type = DAMAGE_TRUE) {
        EntityPtr d = b.db().create_entity("damage");
        d->damage->target_id = e->id;
        d->damage->value = 1e7;
        d->damage->damage_type = type;
        queue_damage(b.store(), d);
    }
};

TEST(HeroFrameLevels, ExperienceThresholdsGiveLevelsAndTheirStats) {
    struct Case {
        double xp;
        double level;
    };
    // Values on both sides of a threshold, such as 999 and 1000, catch a comparison that is off by
    // one. The last case shows that experience beyond the top leaves the level at 10.
    const Case cases[] = {{0, 1}, {999, 1}, {1000, 2}, {8499, 3}, {8500, 4}, {71999, 9}, {72000, 10}, {500000, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xp);
        FrameStage s;
        EntityPtr h = s.hero();
        EXPECT_EQ(h->hero->level, 1);
        EXPECT_EQ(h->health->hp_max, 100);
        // Experience comes in over time; a level plays its animation.
        for (double left = c.xp; left > 0; left -= 1000) {
            // Fed in pieces of at most 1000: 8499 arrives as eight full pieces and one of 499. The
            // ticks after each piece let the queued experience be applied and the level animation
            // play out.
            hero_gain_xp(s.b.store(), h, std::min(left, 1000.0), "test");
            s.b.ticks(12);
        }
        EXPECT_EQ(h->hero->level, c.level);
        const std::vector<double> armor{0, 0, 0, 0.1, 0.1, 0.1, 0.2, 0.2, 0.2, 0.3};
        EXPECT_EQ(h->health->hp_max, 100 * c.level);
        EXPECT_EQ(h->health->hp, h->health->hp_max);
        EXPECT_DOUBLE_EQ(h->health->armor, armor[static_cast<std::size_t>(c.level) - 1]);
        EXPECT_EQ(h->regen->health, c.level);
        EXPECT_EQ(*h->melee->attacks[0]->damage_min, c.level);
        EXPECT_EQ(*h->melee->attacks[0]->damage_max, 2 * c.level);
        const auto& reqs = s.b.sounds.requests;
        const auto rises = std::count_if(reqs.begin(), reqs.end(), [](const auto& r) { return r.id == "FrameHeroLevelUp"; });
        // One sound for each level gained in play: level 10 is reached with nine.
        EXPECT_EQ(rises, static_cast<long>(c.level) - 1) << "the insertion's level-up makes no sound";
    }
}

// Hero loops skip the stun and rally step when hero_frame_holds finds
// nothing for it: the step must then end at once, without a tick.
TEST(HeroFrameHold, TheStepTakesATickExactlyWhenItIsSaidToHold) {
    const std::vector<std::pair<std::string_view, std::function<void(Entity&)>>> cases = {
        {"free", [](Entity&) {}},
        {"stunned", [](Entity& h) { h.unit->is_stunned = true; }},
        {"rally pending",
         [](Entity& h) {
             h.nav_rally->new_ = true;
             // Moved 100 away so that the walk cannot finish within the single resume below.
             h.nav_rally->pos->x += 100;
         }},
    };
    for (const auto& [what, set] : cases) {
        FrameStage s;
        EntityPtr h = s.hero();
        set(*h);
        const bool holds = hero_frame_holds(*h);
        EXPECT_EQ(holds, what != "free");
        // One resume is enough: a step with nothing to do finishes in it, while one that holds is
        // suspended waiting for its next tick.
        const std::shared_ptr<Routine> step = Routine::start(y_hero_frame_hold(s.b.store(), h));
        EXPECT_EQ(holds, step->resume() == RoutineState::suspended) << what;
    }
}

TEST(HeroFrameSkills, ExperienceOnlyWhenTheSkillTakesEffect) {
    FrameStage s;
    EntityPtr h = s.hero();
    Ref<Attack> skill = h->timed_attacks->list[0];
    s.b.ticks(30);
    EXPECT_EQ(h->hero->xp, 0) << "no target: no cast, no experience";
    EXPECT_FALSE(h->extra.get("casts").truthy());
    // Deferred by 10 frames, not retried every tick.
    EXPECT_NEAR(skill->ts + skill->cooldown.value() - s.b.now(), 0, fts(10) + 1e-9);

    // A flying enemy is banned by the skill; a walking one far from the
    // hero's melee range is found.
    EntityPtr flyer = s.enemy({380, 400});
    flyer->vis->flags |= F_FLYING;
    s.b.ticks(20);
    EXPECT_EQ(h->hero->xp, 0);
    // 100 away: within the skill's range of 120 but outside the melee range of 60, so the cast is
    // not mixed with blows.
    s.enemy({400, 400});
    s.b.ticks_until([&] { return h->extra.get("casts").truthy(); }, 30);
    // Experience is first queued and reaches `xp` only in the level-up step of a later pass, so
    // the cast's end has to play out first.
    s.b.ticks(12);
    EXPECT_EQ(h->hero->xp, 100) << "xp_gain at the skill's level 2";
    // Kept for two uses: the next wait needs the clock over a second past it, so the first cast's
    // animation cannot satisfy it, and the interrupted cast must leave the stamp unchanged.
    const double cast_ts = skill->ts;

    // The next cast is cut by a rally order: no experience, cooldown unspent.
    s.b.ticks_until([&] { return h->render->sprites[0]->name == Name("cast") && s.b.now() - cast_ts > 1; }, 200);
    h->nav_rally->new_ = true;
    s.b.ticks(2);
    EXPECT_EQ(h->hero->xp, 100);
    EXPECT_EQ(skill->ts, cast_ts);
    s.b.ticks_until([&] { return h->extra.get("casts").number_or(0) == 2; }, 60);
    s.b.ticks(12);
    EXPECT_EQ(h->hero->xp, 200);
}

TEST(HeroFrameDeath, RespawnAfterTheDeadLifetimeAndNoTombstoneWhenEaten) {
    struct Case {
        const char* name;
        std::uint32_t type;
        bool tombstone_cleared;
    };
    const Case cases[] = {{"slain", DAMAGE_TRUE, false}, {"eaten", DAMAGE_EAT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameStage s;
        EntityPtr h = s.hero();
        s.b.ticks(2);
        s.kill(h, c.type);
        s.b.ticks(2);
        ASSERT_TRUE(h->health->dead);
        const double died = h->health->death_ts;
        // An eaten hero has its tombstone time emptied while dead, whereas a slain one keeps it.
        EXPECT_EQ(!h->hero->tombstone_show_time.has_value(), c.tombstone_cleared);
        s.b.ticks_until([&] { return !h->health->dead; }, 200);
        EXPECT_GE(s.b.now() - died, h->health->dead_lifetime - 1e-9);
        EXPECT_EQ(h->health->hp, h->health->hp_max);
        EXPECT_TRUE(s.b.in_world(h));
        // The kept tombstone fields are put back after the respawn, so they are checked one tick
        // after the hero stands.
        s.b.ticks(1);
        EXPECT_EQ(h->hero->tombstone_show_time, std::optional<double>(0.5)) << "kept value back for later deaths";
    }
}

TEST(HeroFrameDeath, ReviveStandsUpInPlaceWhileReadyThenTheRespawnFollows) {
    FrameStage s;
    EntityPtr h = s.hero();
    Ref<Attack> revive = h->timed_attacks->list[2];
    revive->disabled = false;
    // Needed because the routine's start does not ready slot 3: at -100 the cooldown of 30 has
    // long passed.
    revive->ts = -100;
    s.b.ticks(2);
    s.kill(h);
    s.b.ticks(2);
    const double died = s.b.now();
    s.b.ticks_until([&] { return !h->health->dead; }, 60);
    EXPECT_NEAR(s.b.now() - died, 0.5, 0.1) << "after the cast time, not the dead lifetime";
    EXPECT_EQ(h->health->hp, 50);
    EXPECT_FALSE(h->health->ignore_damage);
    EXPECT_EQ(h->hero->xp, 30);

    // On cooldown: the plain respawn with full health.
    s.kill(h);
    s.b.ticks(2);
    ASSERT_TRUE(h->health->dead);
    // This wait must fall between the revive's 0.5 second cast time and the 2 second dead
    // lifetime: shorter would prove nothing, longer would meet the respawn.
    s.b.ticks(30);
    EXPECT_TRUE(h->health->dead) << "no second revive within the cooldown";
    s.b.ticks_until([&] { return !h->health->dead; }, 200);
    EXPECT_EQ(h->health->hp, h->health->hp_max);
}

TEST(HeroFrameMelee, LethalFocusAndCriticalsBoostOneBlowAndAreUndone) {
    struct Case {
        const char* name;
        bool basic;
        double trigger, total;
        std::multiset<double> expected;  // ten blows of damage 10, crit every blow
    };
    // A critical doubles 10 to 20, and a triggering card multiplies that by 3 to 60. Ten blows use
    // up a deck of ten cards, so nine give 60 and one gives 20; a multiset is compared because the
    // order of the cards does not matter. The area factor of 5 would show as 100 and must not
    // appear.
    const Case cases[] = {
        {"nine of ten cards trigger", true, 9, 10, {20, 60, 60, 60, 60, 60, 60, 60, 60, 60}},
        {"not a basic attack", false, 9, 10, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20}},
        {"a deck that cannot be made", true, 10, 10, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameStage s;
        s.tree.record = Table::make_record(
            {{"trigger_cards", c.trigger}, {"total_cards", c.total}, {"damage_factor", 3}, {"damage_factor_area", 5}});
        EntityPtr h = s.hero();
        Ref<Attack> blow = h->melee->attacks[0];
        // Set after the insertion, whose level-up has overwritten the template's damage with level
        // 1's range of 1 to 2.
        blow->damage_min = blow->damage_max = 10;
        blow->extra.set("critical_chance", 1.0);
        if (c.basic) blow->extra.set("basic_attack", true);
        blow->pop = {Name("pop_plain")};
        s.enemy({330, 400});
        s.b.ticks_until([&] { return g_hits.size() == 10; }, 600);
        EXPECT_EQ(std::multiset<double>(g_hits.begin(), g_hits.begin() + 10), c.expected);
        // The boost sits on the unit until the blow ends, which is later than its hit, so the
        // undone state is awaited before the pop fields are checked.
        s.b.ticks_until([&] { return h->unit->damage_factor == 1; }, 60);
        EXPECT_EQ(blow->pop, std::vector<Name>{Name("pop_plain")});
        EXPECT_FALSE(blow->pop_chance.has_value());
        const auto errors = s.b.logs(LogLevel::error);
        const auto deck_errors = std::count_if(errors.begin(), errors.end(),
                                               [](const std::string& l) { return l.find("Deck") != std::string::npos; });
        EXPECT_EQ(deck_errors, c.trigger >= c.total ? 1 : 0) << "the deck error is logged once";
    }
}

TEST(HeroFrameMelee, InvulnerableBlowRefusesDamageAndStunsAndDropsItsRowWhenCut) {
    FrameStage s;
    EntityPtr h = s.hero();
    Ref<Attack> blow = h->melee->attacks[0];
    // A late hit leaves the blow running long enough to be struck, and then cut, before it lands.
    blow->hit_time = 1.0;
    blow->extra.set("invulnerable", true);
    const std::uint32_t bans = h->vis->bans;
    s.enemy({330, 400});
    s.b.ticks_until([&] { return h->health->ignore_damage; }, 120);
    EXPECT_TRUE(h->unit->ignore_stun);
    EXPECT_TRUE(h->vis->bans & F_STUN);
    const double hp = *h->health->hp;
    s.kill(h);
    s.b.ticks(1);
    EXPECT_EQ(*h->health->hp, hp);
    EXPECT_FALSE(h->health->dead);
    h->nav_rally->new_ = true;  // cuts the blow
    s.b.ticks(2);
    EXPECT_FALSE(h->health->ignore_damage);
    // The bans are compared only after the rally walk is over, while the damage refusal must
    // already be gone two ticks after the order.
    s.b.ticks_until([&] { return !rally_pending(*h) && h->motion->arrived && h->vis->bans == bans; }, 60);
    EXPECT_FALSE(h->health->ignore_damage);
    EXPECT_FALSE(h->unit->ignore_stun);
    EXPECT_EQ(h->vis->bans, bans);
}

// A pass that plays no blow makes no routine: `ready` says why, and the walk
// to the slot, the forced cooldown it restarts and the blow's stamp on the
// last attack are taken all the same.
TEST(HeroFrameMelee, StartMakesAStepOnlyForABlowToPlay) {
    struct Case {
        const char* what;
        double enemy_x;
        bool on_slot;
        double since_blow;  // cooldown 1
        bool step;
        StepResult result;
    };
    // The hero stands at 300 with a melee range of 60: an enemy at 500 is out of reach and one at
    // 340 is 40 away. With a cooldown of 1, a blow 0.5 seconds old is still cooling and one 10
    // seconds old is ready.
    const Case cases[] = {
        {"no enemy in range", 500, false, 10, false, StepResult::no_target()},
        {"an enemy, off the slot", 340, false, 10, false, StepResult::busy_now()},
        {"on the slot, the blow cooling down", 340, true, 0.5, false, StepResult::in_cooldown()},
        {"on the slot, the blow ready", 340, true, 10, true, StepResult::done()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameStage s;
        Store& store = s.b.store();
        EntityPtr h = s.stepped_hero();
        h->melee->forced_cooldown = 3;
        h->melee->extra.set("force_cooldown_at_slot_walk", true);
        const EntityPtr e = s.enemy({c.enemy_x, 400});
        s.b.ticks(1);
        if (c.on_slot) {
            // The block comes first, since the slot position is worked out for a hero and the
            // enemy it holds.
            block_enemy(store, *h, *e);
            const Vec2 slot = melee_slot_position(*h, *e)->pos;
            h->pos->x = slot.x;
            h->pos->y = slot.y;
        }
        const Vec2 before = pos_of(*h);
        Ref<Attack> blow = h->melee->attacks[0];
        blow->ts = now(store) - c.since_blow;
        h->melee->forced_ts = -100;
        const double start = now(store);

        // Preset to a result that no case without a step expects, so a call that forgot to write
        // `ready` would fail the comparison.
        StepResult ready = StepResult::done();
        std::optional<Task<StepResult>> step = start_hero_melee_attacks(store, h, ready);
        ASSERT_EQ(step.has_value(), c.step);
        const bool walked = pos_of(*h) != before;
        EXPECT_EQ(walked, c.result == StepResult::busy_now());
        // The forced cooldown restarts only on the walk to the slot; otherwise the -100 set above
        // must survive.
        EXPECT_EQ(h->melee->forced_ts, walked ? start : -100);
        if (c.step) {
            EXPECT_EQ(h->melee->last_attack->ts, start);
        }
        const StepResult result = step ? play_task(s.b.stage, std::move(*step), [](int) {}, 200).value_or(StepResult{}) : ready;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(g_hits.size(), c.step ? 1U : 0U);
    }
}

// The ranged step asks the index for each attack in turn before the pick,
// and picks from the first attack it cannot answer for: the step, or why
// there is none, is what a pick over every attack gives without the index.
TEST(HeroFrameRanged, StartAnswersAsThePickWithoutTheIndex) {
    struct Case {
        const char* what;
        double enemy_x;
        // Each bow gives its range, whether it is disabled and whether its cooldown has passed.
        std::vector<ranged_test::Bow> bows;
        StepResult ready;  // without a step; none: a step
    };
    // A default result stands for "a step was made". It has to differ from the results expected
    // without one, because the checks below compare against it.
    const StepResult step{};
    const Case cases[] = {
        {"no enemy near", 900, {{200, false, true}, {200, false, true}}, StepResult::no_target()},
        {"the first short, the second cooling", 650, {{50, false, true}, {400, false, false}},
         StepResult::in_cooldown()},
        {"the first short, the second ready", 650, {{50, false, true}, {400, false, true}}, step},
        {"the first disabled, the second ready", 400, {{200, true, true}, {200, false, true}}, step},
        {"the first cooling, the second ready", 400, {{200, false, false}, {200, false, true}}, step},
        {"out of both", 800, {{50, false, true}, {400, false, true}}, StepResult::no_target()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<bool, StepResult>> seen;
        for (const bool indexed : {true, false}) {
            FrameStage s;
            Store& store = s.b.store();
            EntityPtr h = s.stepped_hero();
            ASSERT_TRUE(s.b.db().add_comps(h, {"ranged"}));
            s.enemy({c.enemy_x, 400});
            s.b.ticks(1);  // inserts both and builds the index
            ranged_test::set_bows(s.b.db(), *h, now(store), c.bows);
            // Without the index the quick answers are not available, so this run gives the plain
            // pick that the indexed run must equal.
            if (!indexed) store.services.index = nullptr;
            StepResult ready;
            const std::optional<Task<StepResult>> made = start_hero_ranged_attacks(store, h, ready);
            seen.emplace_back(made.has_value(), made ? step : ready);
            // Put back before the stage goes out of scope at the end of this pass.
            store.services.index = &s.b.index;
        }
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0].first, c.ready == step);
        EXPECT_EQ(seen[0].second, c.ready);
    }
}

TEST(HeroFrameUltimate, LockedOneCooldownAfterTheFirstWaveForAHeroThatCameBefore) {
    FrameStage s;
    EntityPtr early = s.hero();
    s.b.ticks(1);
    Ref<Attack> ult = early->timed_attacks->list[1];
    EXPECT_FALSE(ult->disabled);
    EXPECT_TRUE(hero_attack_ready(s.b.store(), *ult));
    // Stands for the start of the first wave. The early hero locks its ultimate on the next tick,
    // stamping it with the current time.
    s.b.store().wave_group_number = 1;
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(ult->ts, s.b.now());
    EntityPtr late = s.hero({500, 400});
    s.b.ticks(1);
    EXPECT_TRUE(hero_attack_ready(s.b.store(), *late->timed_attacks->list[1])) << "came after the first wave";

    EntityPtr idle = s.b.db().create_entity("test_frame_hero");
    // Changed before the insertion, because the common insert is what reads `active` and disables
    // the ultimate.
    hero_skill(*idle, "ultimate")->set("active", false);
    s.b.stage.sim.queue_insert_entity(idle);
    s.b.ticks(1);
    EXPECT_TRUE(idle->timed_attacks->list[1]->disabled) << "an ultimate not active is never cast";
}

TEST(HeroFrameLaunchers, PowerAndItemLaunchersCheckQueueAndRefuseThemselves) {
    FrameStage s;
    Store& store = s.b.store();
    const auto launcher = [&](std::string_view tpl, std::string_view key, Value v) {
        EntityPtr e = s.b.db().create_entity(tpl);
        // A nil value leaves the key unset, which is how the cases without an id are made.
        if (!v.is_nil()) e->extra.set(key, v);
        e->pos->x = 123;
        e->pos->y = 45;
        return e;
    };
    struct Case {
        const char* name;
        Value id;
        bool ok;
    };
    const Case cases[] = {{"no power id", Value(), false}, {"unknown power", Value("nothing"), false},
                          {"a power", Value("test"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityPtr p = launcher("power_control_custom", "power_id", c.id);
        EXPECT_EQ(power_control_custom_can_select_point(p, 1, 2, store), c.ok);
        EXPECT_EQ(power_control_custom_get_cooldown(p, store).has_value(), c.ok);
    }
    EntityPtr p = launcher("power_control_custom", "power_id", Value("test"));
    EXPECT_EQ(power_control_custom_get_cooldown(p, store), std::optional<double>(40));
    store.services.settings =
        Table::make_record({{"mode_power_cooldown_factor", Value(list_of({1, 1, 1, 0.5}))}});
    // Modes count from 1, so mode 4 picks the last factor, 0.5, and the cooldown of 40 becomes 20.
    store.level_mode = 4;
    EXPECT_EQ(power_control_custom_get_cooldown(p, store), std::optional<double>(20));
    store.game_outcome = Value(Table::make_record({{"victory", true}}));
    EXPECT_FALSE(power_control_custom_can_select_point(p, 1, 2, store)) << "the stage is over";
    // Cleared again, or the launches below would run on a finished stage.
    store.game_outcome = Value();

    EntityPtr item = launcher("item_control_custom", "item", Value("test"));
    EXPECT_TRUE(item_control_custom_can_select_point(item, 7, 8, store));
    // An accepted item point is written into the controller's template, so entities made from it
    // later start there.
    EXPECT_EQ(s.b.db().find_template("controller_item_test")->pos->x, 7);
    EXPECT_FALSE(item_control_custom_can_select_point(launcher("item_control_custom", "item", Value()), 7, 8, store));

    s.b.stage.sim.queue_insert_entity(p);
    s.b.stage.sim.queue_insert_entity(item);
    // The launchers do their work on insertion: each makes its controller and refuses its own
    // place in the world. The power's controller takes over the launcher's position, 123.
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(p));
    EXPECT_FALSE(s.b.in_world(item));
    const auto controls = s.b.made("power_test_control");
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0]->pos->x, 123);
    EXPECT_EQ(s.b.made("controller_item_test").size(), 1u);
}

}  // namespace
}  // namespace zq::game
