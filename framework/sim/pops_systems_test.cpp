/*
 * Runs the health, pops and damage text systems in that order on a small stage and checks which
 * entities the last two queue, where they stand and how they look. The fixture puts an enemy, a
 * soldier and a tower at fixed points; hit() appends a damage record to the queue, a tick resolves
 * it, and made() reads the store's pending inserts before the next tick takes them. Expected
 * places are therefore sums of a fixture position, a unit offset and the template's lift. One test
 * calls the two systems directly, to hand them a record the health system has not touched.
 */
#include "framework/sim/pops_systems.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "framework/sim/health_system.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Makes a pop template whose one sprite receives the tilt and start time that the tests read back.
// `pop_over_target` is set only when true, so other pops lack the field instead of holding false.
void register_pop(EntityDb& db, const char* name, double y_offset, bool over_target) {
    EntityPtr t = db.register_t(name);
    db.add_comps(t, {"pos", "render", "tween"});
    t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
    t->extra.set("pop_y_offset", y_offset);
    if (over_target) t->extra.set("pop_over_target", true);
}

void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("damage"), {"damage"});
    EntityPtr enemy = db.register_t("enemy");
    db.add_comps(enemy, {"pos", "health", "unit", "enemy"});
    enemy->unit->hit_offset = {0, 12};
    // Far above the default hit of 10, so a record conditioned on DR_KILL alone finds no kill.
    enemy->health->hp_max = 1000;
    db.add_comps(db.register_t("soldier"), {"pos", "health", "unit", "soldier"});
    db.add_comps(db.register_t("tower"), {"pos"});
    register_pop(db, "pop_pow", 40, false);
    register_pop(db, "pop_splat", 30, true);

    EntityPtr text = db.register_t("debug_damage_text");
    db.add_comps(text, {"pos", "render", "tween", "texts"});
    text->texts->list.push_back(db.clone_c<Text>("text"));
    // Black is what a text keeps when no entry of the colour settings matches its damage type, as
    // the DAMAGE_POISON case checks.
    text->texts->list[0]->color = Table::make({0, 0, 0});
}

struct PopsSystemsTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    EntityPtr enemy, soldier, tower;

    void SetUp() override {
        SystemTable systems{{"health", make_health_system(stage.hub)},
                            {"pops", make_pops_system(stage.hub)},
                            {"damage_texts", make_damage_texts_system(stage.hub)}};
        // Health must come first: the other two read what it wrote into the records in the same
        // tick.
        stage.start(systems, {"health", "pops", "damage_texts"});
        enemy = at(stage.spawn("enemy"), 200, 50);
        soldier = at(stage.spawn("soldier"), 100, 100);
        tower = at(stage.spawn("tower"), 300, 300);
        stage.ticks(1);
    }
    static EntityPtr at(EntityPtr e, double x, double y) {
        e->pos->x = x;
        e->pos->y = y;
        return e;
    }
    // Queues a record for the next tick and returns it, so that a test can still set `pop_conds`
    // or `pop_chance` before ticking. A null source leaves `source_id` at its default.
    EntityPtr hit(const EntityPtr& target, const EntityPtr& source, std::vector<Name> pops,
                  std::uint32_t type = DAMAGE_TRUE, double value = 10) {
        EntityPtr d = stage.db.create_entity("damage");
        d->damage->damage_type = type;
        d->damage->value = value;
        d->damage->target_id = target->id;
        if (source) d->damage->source_id = source->id;
        d->damage->pop = std::move(pops);
        stage.store.damage_queue.push_back(d);
        return d;
    }
    // The entities queued during the last tick.
    std::vector<EntityPtr> made() {
        std::vector<EntityPtr> out = stage.store.pending_inserts;
        return out;
    }
    std::vector<Vec2> made_at() {
        std::vector<Vec2> out;
        for (const EntityPtr& e : made()) out.push_back({e->pos->x, e->pos->y});
        return out;
    }
};

TEST_F(PopsSystemsTest, PopsStandOverTheirAnchor) {
    struct Case {
        const char* what;
        const char* pop;
        bool from_tower;
        Vec2 where;
    };
    // Expected heights: 100 + 40 = 140 over the soldier; 50 + 12 + 30 = 92 over the enemy for
    // pop_splat; 50 + 12 + 40 = 102 when the source is the tower, which has no unit component.
    const Case cases[] = {
        {"a soldier's melee pop over the soldier", "pop_pow", false, {100, 140}},
        {"over the target when the pop says so, raised by its hit offset", "pop_splat", false, {200, 92}},
        {"over the target when the source is no unit", "pop_pow", true, {200, 102}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hit(enemy, c.from_tower ? tower : soldier, {c.pop});
        stage.ticks(1);
        ASSERT_EQ(made().size(), 1u);
        EXPECT_EQ(made()[0]->template_name, Name(c.pop));
        EXPECT_EQ(made_at(), (std::vector<Vec2>{c.where}));
        stage.ticks(1);
    }
}

TEST_F(PopsSystemsTest, UnitPopOffsetReplacesTheHitOffset) {
    // A point, of which pops read only the height.
    soldier->unit->pop_offset = Vec2{40, 25};
    enemy->unit->pop_offset = Vec2{-9, 5};
    hit(enemy, soldier, {"pop_pow"});
    hit(enemy, tower, {"pop_pow"});
    stage.ticks(1);
    // Soldier: 100 + 25 + 40 = 165. Enemy: 50 + 5 + 40 = 95, where adding its hit offset of 12 as
    // well would give 107.
    EXPECT_EQ(made_at(), (std::vector<Vec2>{{100, 165}, {200, 95}}));
}

TEST_F(PopsSystemsTest, PopIsTiltedAndStartsNow) {
    for (int i = 0; i < 20; ++i) hit(enemy, soldier, {"pop_pow"});
    stage.ticks(1);
    ASSERT_EQ(made().size(), 20u);
    bool some_tilt = false;
    for (const EntityPtr& pop : made()) {
        const Sprite& s = *pop->render->sprites[0];
        EXPECT_EQ(s.ts, stage.store.tick_ts);
        const double degrees = s.r * 180 / std::numbers::pi;
        // The sprite holds radians, but tilts are whole degrees, so converting back must land on
        // an integer within rounding error.
        EXPECT_NEAR(degrees, std::round(degrees), 1e-9);
        EXPECT_LE(std::abs(degrees), 21.0 + 1e-9);
        // A tilt of 0 is a legal draw, so it is enough that one of the twenty differs.
        some_tilt = some_tilt || s.r != 0;
    }
    EXPECT_TRUE(some_tilt);
}

TEST_F(PopsSystemsTest, PopWithoutAnchorOrFailingItsConditionsIsNotShown) {
    // Created but never spawned, so its id leads to no entity in the store; as the tower is no
    // unit either, the pop has nothing to stand over.
    EntityPtr gone = stage.db.create_entity("enemy");
    hit(gone, tower, {"pop_pow"});
    hit(enemy, tower, {"pop_pow"})->damage->pop_conds = DR_KILL;
    hit(enemy, tower, {"no_such_pop"});
    hit(enemy, tower, {});
    stage.ticks(1);
    EXPECT_TRUE(made().empty());
}

TEST_F(PopsSystemsTest, HitsThatApplyNothingStillPop) {
    enemy->health->immune_to = DAMAGE_TRUE;
    EntityPtr plain = hit(enemy, soldier, {"pop_pow"});
    // Immunity leaves `damage_applied` at 0, so this DR_DAMAGE condition fails while the record
    // without conditions still pops.
    hit(enemy, soldier, {"pop_pow"})->damage->pop_conds = DR_DAMAGE;
    stage.ticks(1);
    EXPECT_EQ(plain->damage->damage_applied, 0);
    EXPECT_EQ(made().size(), 1u);

    enemy->health->immune_to = 0;
    // The condition bits are alternatives: this hit damages without killing, and DR_DAMAGE alone
    // is enough.
    hit(enemy, soldier, {"pop_pow"})->damage->pop_conds = DR_KILL | DR_DAMAGE;
    stage.ticks(1);
    EXPECT_EQ(made().size(), 1u);
}

TEST_F(PopsSystemsTest, PopChanceIsRolledOncePerHit) {
    // A roll of 0.7 misses a 0.5 chance; 0.3 makes it, then the pop and its tilt are drawn.
    stage.random = Random::scripted({0.7, 0.3, 0.0, 0.5});
    hit(enemy, soldier, {"pop_pow"})->damage->pop_chance = 0.5;
    hit(enemy, soldier, {"pop_pow"})->damage->pop_chance = 0.5;
    stage.ticks(1);
    ASSERT_EQ(made().size(), 1u);
    // The scripted 0.5 is the middle of the tilt range, hence exactly 0; an extra or missing draw
    // would shift which number reaches the tilt.
    EXPECT_EQ(made()[0]->render->sprites[0]->r, 0);
}

TEST_F(PopsSystemsTest, RecordsNotYetResolvedShowNothing) {
    // As a spiked-armour return stands on the queue after the health system's pass.
    EntityPtr late = stage.db.create_entity("damage");
    late->damage->target_id = enemy->id;
    late->damage->source_id = soldier->id;
    late->damage->pop = {"pop_pow"};
    stage.store.damage_queue.push_back(late);
    stage.store.services.dev.show_damages = true;
    // Called directly because a stage tick would run the health system first and resolve the
    // record.
    make_pops_system(stage.hub).on_update(0, stage.store.tick_ts, stage.store);
    make_damage_texts_system(stage.hub).on_update(0, stage.store.tick_ts, stage.store);
    EXPECT_TRUE(made().empty());
}

TEST_F(PopsSystemsTest, DamageTextsOnlyWhileTheSwitchIsOn) {
    enemy->health->hp = 1000;
    hit(enemy, soldier, {});
    stage.ticks(1);
    EXPECT_TRUE(made().empty());

    stage.store.services.dev.show_damages = true;
    enemy->health->armor = 0.5;
    struct Case {
        std::uint32_t type;
        double value;
        const char* text;
        std::vector<Value> color;
    };
    // At armour 0.5 the physical 100 applies 50 and its red is expected at 255 * 0.65 = 165.75,
    // while hits applied in full keep the full colour. The mixed type turns blue because the
    // magical entry stands before the spiked armour one.
    const Case cases[] = {
        {DAMAGE_PHYSICAL, 100, "50", {255 * 0.65, 0, 0}},
        {DAMAGE_TRUE, 30, "30", {255, 255, 0}},
        {DAMAGE_MAGICAL | DAMAGE_SPIKED_ARMOR, 12, "12", {0, 0, 255}},
        {DAMAGE_POISON, 7, "7", {0, 0, 0}},
    };
    for (const Case& c : cases) hit(enemy, soldier, {}, c.type, c.value);
    stage.ticks(1);
    const std::vector<EntityPtr> texts = made();
    ASSERT_EQ(texts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Newest records are resolved first, but the queue keeps its order.
        SCOPED_TRACE(cases[i].text);
        const EntityPtr& t = texts[i];
        EXPECT_EQ(t->texts->list[0]->text, cases[i].text);
        TablePtr color = Table::make();
        for (const Value& channel : cases[i].color) color->push(channel);
        EXPECT_EQ(t->texts->list[0]->color, Value(color));
        EXPECT_EQ(t->pos->x, 200);
        EXPECT_EQ(t->pos->y, 70);
        EXPECT_EQ(t->tween->ts, stage.store.tick_ts);
    }
}

TEST_F(PopsSystemsTest, DamageTextNeedsItsTarget) {
    stage.store.services.dev.show_damages = true;
    hit(stage.db.create_entity("enemy"), soldier, {});
    stage.ticks(1);
    EXPECT_TRUE(made().empty());
}

}  // namespace
}  // namespace zq
