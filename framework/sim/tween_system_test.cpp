#include "framework/sim/tween_system.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_tween_fx(EntityDb& db) {
    EntityPtr t = db.register_t("fx_tween");
    db.add_comps(t, {"pos", "render", "tween"});
    // An aura-like area that fades in, stays and fades out over its last half second.
    EntityPtr a = db.register_t("fx_burning_area", "fx_tween");
    db.add_comps(a, {"aura"});
    a->aura->duration = 3;
    a->tween->remove = false;
    a->tween->props[0]->keys = {Value(Table::make({0, 0})), Value(Table::make({10.0 / 30, 255})),
                                Value(Table::make({"this.aura.duration-0.5", 255})),
                                Value(Table::make({"this.aura.duration", 0}))};
}

Value key(double t, Value v, std::optional<std::string> interp = std::nullopt) {
    auto k = Table::make({t, std::move(v)});
    if (interp) k->push(*interp);
    return k;
}
Value vec(double x, double y) {
    return Table::make_record({{"x", x}, {"y", y}});
}

// A stage running the tween system alone, four ticks per second.
struct TweenSystem : ::testing::Test {
    TestStage stage{{&register_components, &register_tween_fx}};
    std::shared_ptr<KeyframeFunctions> functions = std::make_shared<KeyframeFunctions>();

    void SetUp() override {
        SystemTable systems;
        systems["tween"] = make_tween_system(stage.hub, functions);
        stage.start(systems, {"tween"}, 0.25);
    }
    // A tween entity whose first property is `name` over `keys`; queued for insertion.
    EntityPtr make(std::vector<Value> keys, std::string_view name = "alpha", bool remove = false) {
        EntityPtr e = stage.db.create_entity("fx_tween");
        e->tween->remove = remove;
        e->tween->props[0]->name = Name(name);
        e->tween->props[0]->keys = std::move(keys);
        return e;
    }
    Ref<TweenProp> add_prop(const EntityPtr& e, std::string_view name, std::vector<Value> keys) {
        Ref<TweenProp> p = stage.db.clone_c<TweenProp>("tween_prop");
        p->name = Name(name);
        p->keys = std::move(keys);
        e->tween->props.push_back(p);
        return p;
    }
    void insert(const EntityPtr& e) { stage.sim.queue_insert_entity(e); }
    Sprite& sprite(const EntityPtr& e, std::size_t i = 0) { return *e->render->sprites[i]; }
    // Runs ticks until the clock reads `t` seconds.
    void run_to(double t) {
        while (stage.store.tick_ts < t - 1e-9) stage.ticks(1);
    }
    // Each edit on a tween of its own: alpha from 0 to 100 over half a second
    // on the sprite's clock (backwards: from 100 to 0), held a quarter second
    // at its end key, edited, read a tick later.
    template <class Edits>
    void play_held_edits(const Edits& edits, bool backwards) {
        for (const auto& c : edits) {
            EntityPtr e = make({key(0, 0), key(0.5, 100)});
            e->tween->reverse = backwards;
            const double start = stage.store.tick_ts;
            sprite(e).ts = start;
            insert(e);
            run_to(start + 0.75);
            ASSERT_EQ(sprite(e).alpha, backwards ? 0 : 100) << c.edit;
            c.apply(e);
            stage.ticks(1);
            EXPECT_EQ(sprite(e).alpha, c.alpha) << c.edit;
            stage.sim.queue_remove_entity(e);
            stage.ticks(1);
        }
    }
};

TEST_F(TweenSystem, InterpolationsFollowTheirCurves) {
    struct Case {
        std::optional<std::string> key_interp;
        std::optional<std::string> prop_interp;
        double at;
        double alpha;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0.5, 127.5},  // linear when nothing is named
        {std::nullopt, std::nullopt, 1.0, 255},   {std::nullopt, std::nullopt, 1.5, 255},
        {"step", std::nullopt, 0.5, 0},           {"step", std::nullopt, 0.75, 0},
        {"step", std::nullopt, 1.0, 255},         {"quad_out", std::nullopt, 0.5, 191.25},
        {"sine", std::nullopt, 0.5, 127.5},       {"quad", std::nullopt, 0.5, 63.75},
        {std::nullopt, "quad", 0.5, 63.75},  // the property's interpolation
        {"linear", "quad", 0.5, 127.5},      // the keyframe's own wins
    };
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, 0, c.key_interp), key(1, 255)});
        e->tween->props[0]->interp = c.prop_interp ? std::optional<Name>(Name(*c.prop_interp)) : std::nullopt;
        e->tween->ts = stage.store.tick_ts;
        insert(e);
        const double start = stage.store.tick_ts;
        run_to(start + c.at);
        EXPECT_DOUBLE_EQ(sprite(e).alpha, c.alpha) << c.key_interp.value_or("-") << " at " << c.at;
    }
}

TEST_F(TweenSystem, VectorsGoComponentByComponentAndBooleansHold) {
    EntityPtr e = make({key(0, vec(1, 1)), key(1, vec(3, 5))}, "scale");
    add_prop(e, "hidden", {key(0, true), key(1, false)});
    add_prop(e, "offset", {key(0, Table::make({0, 0})), key(1, Table::make({10, -10}))});
    insert(e);
    run_to(0.5);
    EXPECT_EQ(sprite(e).scale, (Vec2{2, 3}));
    EXPECT_TRUE(sprite(e).hidden);
    EXPECT_EQ(sprite(e).offset, (Vec2{5, -5}));
    run_to(1);
    EXPECT_FALSE(sprite(e).hidden);
}

TEST_F(TweenSystem, LoopingClockWrapsBySpanThenClamps) {
    EntityPtr e = make({key(0.2, 0), key(1.2, 100)});
    e->tween->props[0]->loop = true;
    insert(e);
    struct Step {
        double at;
        double alpha;
    };
    for (const Step s : {Step{0.25, 5}, Step{0.5, 30}, Step{1.0, 0}, Step{1.5, 30}, Step{2.25, 5}}) {
        run_to(s.at);
        EXPECT_NEAR(sprite(e).alpha, s.alpha, 1e-9) << "at " << s.at;
    }
    EXPECT_TRUE(stage.in_world(e));
}

// Keys sharing a time, or out of time order, play the key the search meets
// first; a clock clamped to either end must not skip that search.
TEST_F(TweenSystem, ClampedClockPlaysTheKeyTheSearchFinds) {
    struct Case {
        const char* what;
        std::vector<Value> keys;
        std::vector<double> alphas;  // at 0.25, 0.75 and 2 seconds
    };
    const std::vector<Case> cases = {
        {"increasing", {key(0.5, 10), key(1, 30)}, {10, 20, 30}},
        {"last two at one time", {key(0, 10), key(1, 20), key(1, 30)}, {12.5, 17.5, 20}},
        {"first two at one time", {key(0.5, 10), key(0.5, 20), key(1, 30)}, {10, 25, 30}},
        {"out of order", {key(0, 0), key(2, 100), key(1, 70)}, {12.5, 37.5, 50}},
        {"one key", {key(0.5, 40)}, {40, 40, 40}},
    };
    const double start = stage.store.tick_ts;
    std::vector<EntityPtr> entities;
    for (const Case& c : cases) {
        entities.push_back(make(c.keys));
        entities.back()->tween->ts = start;
        insert(entities.back());
    }
    EntityPtr scale = make({key(0.5, vec(1, 1)), key(1, vec(3, 5)), key(1, vec(9, 9))}, "scale");
    scale->tween->ts = start;
    insert(scale);
    const std::vector<double> times = {0.25, 0.75, 2};
    for (std::size_t t = 0; t < times.size(); ++t) {
        run_to(start + times[t]);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_DOUBLE_EQ(sprite(entities[i]).alpha, cases[i].alphas[t]) << cases[i].what << " at " << times[t];
        }
    }
    EXPECT_EQ(sprite(scale).scale, (Vec2{3, 5}));
}

TEST_F(TweenSystem, ReversedTweenStartsAtTheEndAndFinishesASecondLater) {
    EntityPtr e = make({key(0, 0), key(1, 255)}, "alpha", true);
    e->tween->reverse = true;
    e->tween->ts = 0.25;                                                  // started on the first tick
    Ref<TweenProp> forward = add_prop(e, "r", {key(0, 0), key(0.5, 1)});  // done early: holds nothing back
    forward->ignore_reverse = true;
    insert(e);

    run_to(0.25);
    EXPECT_EQ(sprite(e).alpha, 255);
    EXPECT_EQ(sprite(e).r, 0);
    run_to(1.0);
    EXPECT_EQ(sprite(e).alpha, 63.75);
    EXPECT_EQ(sprite(e).r, 1);
    EXPECT_FALSE(e->pending_removal);
    run_to(1.25);
    EXPECT_EQ(sprite(e).alpha, 0);
    EXPECT_EQ(sprite(e).r, 1);
    EXPECT_TRUE(e->pending_removal);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(e));
}

TEST_F(TweenSystem, FinishedTweenIsRemovedOrDisabled) {
    struct Case {
        bool remove;
        bool run_once;
        bool loop;
        bool removed;
        bool disabled;
    };
    const std::vector<Case> cases = {
        {true, false, false, true, false},
        {false, true, false, false, true},
        {false, false, false, false, false},
        // Looping properties never hold a tween back: with remove it goes at once.
        {true, false, true, true, false},
        {false, true, true, false, true},
    };
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, 0), key(0.5, 100)}, "alpha", c.remove);
        e->tween->run_once = c.run_once;
        e->tween->props[0]->loop = c.loop;
        e->tween->ts = stage.store.tick_ts;
        insert(e);
        const double start = stage.store.tick_ts;
        run_to(start + (c.loop ? 0.25 : 0.5));
        stage.ticks(1);
        SCOPED_TRACE(testing::Message() << "remove " << c.remove << " run_once " << c.run_once << " loop " << c.loop);
        EXPECT_EQ(!stage.in_world(e), c.removed);
        EXPECT_EQ(e->tween->disabled, c.disabled);
    }
}

// A behaviour replays a run_once tween by clearing `disabled` and setting `ts`.
TEST_F(TweenSystem, RunOnceTweenPlaysAgainWhenEnabled) {
    EntityPtr e = make({key(0, 0), key(0.5, 100)});
    e->tween->run_once = true;
    insert(e);
    run_to(0.5);
    ASSERT_TRUE(e->tween->disabled);
    run_to(1.0);
    EXPECT_EQ(sprite(e).alpha, 100);

    e->tween->disabled = false;
    e->tween->ts = 1.0;
    run_to(1.25);
    EXPECT_EQ(sprite(e).alpha, 50);
}

TEST_F(TweenSystem, ClockCountsFromThePropertyTweenOrSprite) {
    struct Case {
        std::optional<double> prop_ts;
        std::optional<double> tween_ts;
        double sprite_ts;
        std::optional<double> time_offset;
        double alpha;  // at 1 s
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0, std::nullopt, 100}, {std::nullopt, std::nullopt, 0.5, std::nullopt, 50},
        {std::nullopt, 0.25, 0.5, std::nullopt, 75},        {0.75, 0.25, 0.5, std::nullopt, 25},
        {std::nullopt, std::nullopt, 0.5, 0.25, 75},
    };
    std::vector<EntityPtr> es;
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, 0), key(1, 100)});
        e->tween->props[0]->ts = c.prop_ts;
        e->tween->props[0]->time_offset = c.time_offset;
        e->tween->ts = c.tween_ts;
        sprite(e).ts = c.sprite_ts;
        insert(e);
        es.push_back(e);
    }
    run_to(1);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sprite(es[i]).alpha, cases[i].alpha) << "case " << i;
}

TEST_F(TweenSystem, MultiplyingPropertyScalesTheFreshlySetValue) {
    EntityPtr e = make({key(0, 200), key(1, 200)});
    Ref<TweenProp> half = add_prop(e, "alpha", {key(0, 0.5)});
    half->multiply = true;
    add_prop(e, "scale", {key(0, vec(2, 2))});
    Ref<TweenProp> stretch = add_prop(e, "scale", {key(0, vec(0.5, 3))});
    stretch->multiply = true;
    Ref<TweenProp> keep = add_prop(e, "hidden", {key(0, true)});
    keep->multiply = true;
    Ref<TweenProp> clear = add_prop(e, "flip_x", {key(0, false)});
    clear->multiply = true;
    sprite(e).hidden = true;
    sprite(e).flip_x = true;
    insert(e);
    for (int tick = 0; tick < 3; ++tick) {
        stage.ticks(1);
        EXPECT_EQ(sprite(e).alpha, 100);
        EXPECT_EQ(sprite(e).scale, (Vec2{1, 6}));
    }
    EXPECT_TRUE(sprite(e).hidden);
    EXPECT_FALSE(sprite(e).flip_x);
}

TEST_F(TweenSystem, SpriteListAnimatesEachSpriteOnItsOwnClock) {
    EntityPtr e = make({key(0, 0), key(1, 100)});
    e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
    e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
    sprite(e, 1).ts = 0.5;
    e->tween->props[0]->sprite_id = Table::make({1, 2, 7});  // 7: no such sprite, skipped
    insert(e);
    run_to(0.75);
    EXPECT_EQ(sprite(e, 0).alpha, 75);
    EXPECT_EQ(sprite(e, 1).alpha, 25);
    EXPECT_EQ(sprite(e, 2).alpha, 255);
}

// A single index names one sprite counted from 1; anything else sets none.
TEST_F(TweenSystem, SpriteIndexNamesOneSpriteOfTheEntity) {
    struct Case {
        double index;
        std::size_t sprites;
        std::vector<double> alphas;  // each sprite's after a second
    };
    const std::vector<Case> cases = {
        {1, 2, {100, 255}}, {2, 2, {255, 100}}, {2, 1, {255}},        {3, 3, {255, 255, 100}},
        {3, 2, {255, 255}}, {0, 2, {255, 255}}, {1.5, 2, {255, 255}}, {-1, 2, {255, 255}},
    };
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, 0), key(1, 100)});
        for (std::size_t i = 1; i < c.sprites; ++i) e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
        e->tween->props[0]->sprite_id = c.index;
        e->tween->ts = stage.store.tick_ts;
        insert(e);
        const double start = stage.store.tick_ts;
        run_to(start + 1);
        std::vector<double> alphas;
        for (std::size_t i = 0; i < c.sprites; ++i) alphas.push_back(sprite(e, i).alpha);
        EXPECT_EQ(alphas, c.alphas) << "index " << c.index << " of " << c.sprites;
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
}

// A lone index is read as a list of itself: what is neither a number nor a
// list names no sprite, and a list's entries that are no numbers are skipped.
TEST_F(TweenSystem, SpriteIdsOfOtherKindsNameNoSprite) {
    struct Case {
        const char* what;
        Value sprite_id;
        std::vector<double> alphas;  // each sprite's after a second
    };
    const std::vector<Case> cases = {
        {"text", Value("1"), {255, 255}},
        {"flag", Value(true), {255, 255}},
        {"empty list", Value(Table::make()), {255, 255}},
        {"list with a text", Value(Table::make({"1", 2})), {255, 100}},
    };
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, 0), key(1, 100)});
        e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
        e->tween->props[0]->sprite_id = c.sprite_id;
        e->tween->ts = stage.store.tick_ts;
        insert(e);
        const double start = stage.store.tick_ts;
        run_to(start + 1);
        EXPECT_EQ((std::vector<double>{sprite(e, 0).alpha, sprite(e, 1).alpha}), c.alphas) << c.what;
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
}

// Behaviours rewrite keyframes of a playing tween (frost, the bubble): the
// next tick plays what the keys say then. Linear 0 to 255 over a second,
// edited at 0.25 s (alpha 63.75), read at 0.5 s.
TEST_F(TweenSystem, KeysEditedWhilePlayingTakeEffectOnTheNextTick) {
    struct Case {
        const char* edit;
        std::function<void(TweenProp&)> apply;
        double alpha;
    };
    const auto key_table = [](TweenProp& p, std::size_t i) { return p.keys[i].if_table(); };
    const std::vector<Case> cases = {
        {"nothing", [](TweenProp&) {}, 127.5},
        {"end value in place", [&](TweenProp& p) { key_table(p, 1)->set(2, 100); }, 50},
        {"end time in place", [&](TweenProp& p) { key_table(p, 1)->set(1, 2.0); }, 63.75},
        {"end key replaced", [](TweenProp& p) { p.keys[1] = key(1, 100); }, 50},
        // The old table ends first, so the new one may be made where it lived
        // (only outside the sanitizer build, whose freed blocks wait a while).
        {"end key freed, then another made",
         [](TweenProp& p) {
             p.keys[1] = Value();
             p.keys[1] = key(1, 100);
         },
         50},
        {"key inserted", [](TweenProp& p) { p.keys.insert(p.keys.begin() + 1, key(0.5, 10)); }, 10},
        // The list has room, so an appended key stays in place; its time is the new end.
        {"key appended", [](TweenProp& p) { p.keys.push_back(key(0.25, 0)); }, 63.75},
        {"end key dropped", [](TweenProp& p) { p.keys.pop_back(); }, 0},
        {"keys cleared", [](TweenProp& p) { p.keys.clear(); }, 63.75},
        {"start key dropped", [](TweenProp& p) { p.keys.erase(p.keys.begin()); }, 255},
        {"keys assigned anew in place", [](TweenProp& p) { p.keys.assign(2, key(0, 100)); }, 100},
        // The same tables, unchanged, in each other's place: held back at the start key.
        {"keys swapped", [](TweenProp& p) { std::swap(p.keys[0], p.keys[1]); }, 255},
        // The same tables in a list of its own, the old one freed.
        {"list copied anew", [](TweenProp& p) { p.keys = std::vector<Value>(p.keys.begin(), p.keys.end()); }, 127.5},
        {"interpolation added to the key", [&](TweenProp& p) { key_table(p, 0)->push("step"); }, 0},
        {"property interpolation set", [](TweenProp& p) { p.interp = Name("quad"); }, 63.75},
        // Keys of different kinds give the first.
        {"end value made a vector", [](TweenProp& p) { p.keys[1] = key(1, vec(1, 1)); }, 0},
        {"start key made a number", [](TweenProp& p) { p.keys[0] = Value(3.0); }, 63.75},
        {"multiplying", [](TweenProp& p) { p.multiply = true; }, 63.75 * 127.5},
    };
    for (const Case& c : cases) {
        std::vector<Value> keys;
        keys.reserve(4);
        keys.push_back(key(0, 0));
        keys.push_back(key(1, 255));
        EntityPtr e = make(std::move(keys));
        e->tween->ts = stage.store.tick_ts;
        insert(e);
        const double start = stage.store.tick_ts;
        run_to(start + 0.25);
        ASSERT_EQ(sprite(e).alpha, 63.75) << c.edit;
        c.apply(*e->tween->props[0]);
        run_to(start + 0.5);
        EXPECT_EQ(sprite(e).alpha, c.alpha) << c.edit;
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
}

// An edit of a held tween's inputs, and the alpha read a tick after it.
struct HeldEdit {
    const char* edit;
    std::function<void(const EntityPtr&)> apply;
    double alpha;
};

// The held tween's end key, which the edits write in place.
auto end_key(const EntityPtr& e) { return e->tween->props[0]->keys[1].if_table(); }

// A tween held at its last key writes the same value tick after tick, yet
// every input of that play still counts: a write to any of them, by anyone,
// shows on the next tick. Alpha from 0 to 100 over half a second on the
// sprite's clock, held for a quarter second, edited, read a tick later.
TEST_F(TweenSystem, WritesAfterTheLastKeyTakeEffectOnTheNextTick) {
    const std::vector<HeldEdit> cases = {
        {"nothing", [](const EntityPtr&) {}, 100},
        {"alpha written by another", [&](const EntityPtr& e) { sprite(e).alpha = 7; }, 100},
        // The held clock is a second in; each clock below is a quarter second in.
        {"sprite clock restarted", [&](const EntityPtr& e) { sprite(e).ts = stage.store.tick_ts; }, 50},
        {"tween clock set", [&](const EntityPtr& e) { e->tween->ts = stage.store.tick_ts; }, 50},
        {"property clock set", [&](const EntityPtr& e) { e->tween->props[0]->ts = stage.store.tick_ts; }, 50},
        {"time offset set", [](const EntityPtr& e) { e->tween->props[0]->time_offset = -0.75; }, 50},
        {"reversed", [](const EntityPtr& e) { e->tween->reverse = true; }, 0},
        {"reversed, the property ignoring it",
         [](const EntityPtr& e) {
             e->tween->reverse = true;
             e->tween->props[0]->ignore_reverse = true;
         },
         100},
        {"looping", [](const EntityPtr& e) { e->tween->props[0]->loop = true; }, 0},
        {"multiplying", [](const EntityPtr& e) { e->tween->props[0]->multiply = true; }, 100 * 100},
        {"end value in place", [&](const EntityPtr& e) { end_key(e)->set(2, 40); }, 40},
        {"end time in place", [&](const EntityPtr& e) { end_key(e)->set(1, 2.0); }, 50},
        {"end key replaced", [](const EntityPtr& e) { e->tween->props[0]->keys[1] = key(0.5, 30); }, 30},
        {"property disabled, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween->props[0]->disabled = true;
             sprite(e).alpha = 7;
         },
         7},
        {"tween disabled, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween->disabled = true;
             sprite(e).alpha = 7;
         },
         7},
        {"tween dropped, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween.reset();
             sprite(e).alpha = 7;
         },
         7},
        {"property set the rotation instead, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween->props[0]->name = Name("r");
             sprite(e).alpha = 7;
         },
         7},
        {"property set another sprite, alpha written by another",
         [&](const EntityPtr& e) {
             e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
             e->tween->props[0]->sprite_id = 2;
             sprite(e).alpha = 7;
         },
         7},
        // A new sprite starts at 255 on a clock from 0: the held key at once.
        {"sprite replaced", [&](const EntityPtr& e) { e->render->sprites[0] = stage.db.clone_c<Sprite>("sprite"); }, 100},
        {"render replaced", [&](const EntityPtr& e) { e->render = stage.db.clone_c<Render>("render"); }, 100},
        {"tween replaced",
         [&](const EntityPtr& e) {
             Ref<Tween> t = stage.db.clone_c<Tween>("tween");
             t->props[0]->keys = {key(0, 0), key(0.5, 60)};
             t->ts = stage.store.tick_ts;
             e->tween = t;
         },
         30},
        // The start key in place: past the end, the keys are out of order
        // and the clock is held at the start.
        {"start time in place", [&](const EntityPtr& e) { e->tween->props[0]->keys[0].if_table()->set(1, 0.9); }, 0},
        {"property disabled through its schema, alpha written by another",
         [&](const EntityPtr& e) {
             std::string error;
             schema_of<TweenProp>().find("disabled")->set(e->tween->props[0].get(), true, error);
             sprite(e).alpha = 7;
         },
         7},
        {"end key set through its list's schema entry",
         [](const EntityPtr& e) {
             std::string error;
             schema_of<TweenProp>().find("keys")->index_set(e->tween->props[0].get(), 2, key(0.5, 30), error);
         },
         30},
        {"property assigned another record",
         [](const EntityPtr& e) {
             TweenProp other;
             other.keys = {key(0, 0), key(0.5, 60)};
             *e->tween->props[0] = other;
         },
         60},
        {"tween assigned another record, alpha written by another",
         [&](const EntityPtr& e) {
             *e->tween = Tween{};
             sprite(e).alpha = 7;
         },
         7},
        {"second property on the same field",
         [&](const EntityPtr& e) { add_prop(e, "alpha", {key(0, 20), key(0.5, 20)}); }, 20},
        {"removes its entity once finished", [](const EntityPtr& e) { e->tween->remove = true; }, 100},
    };
    play_held_edits(cases, false);
}

// A tween whose value moves plays tick after tick as its keys, clocks and
// direction say, forwards or backwards, on any clock, however it eases.
// Each shape read every tick for two seconds against the value its keys give.
TEST_F(TweenSystem, MovingTweenPlaysEachTickWhereItsClockStands) {
    struct Case {
        const char* shape;
        std::function<void(const EntityPtr&, double start)> set;
        std::function<double(double seconds)> alpha;
    };
    const auto three_keys = [](const EntityPtr& e, double) {
        e->tween->props[0]->keys = {key(0, 0), key(2, 200), key(4, 400)};
    };
    const std::vector<Case> cases = {
        {"two keys", [](const EntityPtr&, double) {}, [](double t) { return 100 * t; }},
        {"three keys", three_keys, [](double t) { return 100 * t; }},
        {"backwards", [](const EntityPtr& e, double) { e->tween->reverse = true; },
         [](double t) { return 400 - 100 * t; }},
        {"backwards over three keys",
         [&](const EntityPtr& e, double start) {
             three_keys(e, start);
             e->tween->reverse = true;
         },
         [](double t) { return 400 - 100 * t; }},
        {"the first segment eased",
         [](const EntityPtr& e, double) {
             e->tween->props[0]->keys = {key(0, 0, "quad"), key(2, 200), key(4, 400)};
         },
         [](double t) { return t < 2 ? 200 * (t / 2) * (t / 2) : 100 * t; }},
        {"on the tween's clock, a second earlier",
         [](const EntityPtr& e, double start) { e->tween->ts = start - 1; }, [](double t) { return 100 * (t + 1); }},
        {"on the property's clock, a second later",
         [](const EntityPtr& e, double start) { e->tween->props[0]->ts = start + 1; },
         [](double t) { return t < 1 ? 0 : 100 * (t - 1); }},
        {"half a second ahead", [](const EntityPtr& e, double) { e->tween->props[0]->time_offset = 0.5; },
         [](double t) { return 100 * (t + 0.5); }},
        {"removing its entity when it finishes", [](const EntityPtr& e, double) { e->tween->remove = true; },
         [](double t) { return 100 * t; }},
    };
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, 0), key(4, 400)});
        const double start = stage.store.tick_ts;
        sprite(e).ts = start;
        c.set(e, start);
        insert(e);
        while (stage.store.tick_ts < start + 2) {
            stage.ticks(1);
            const double t = stage.store.tick_ts - start;
            EXPECT_EQ(sprite(e).alpha, c.alpha(t)) << c.shape << " at " << t;
        }
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
}

// A tween whose value still moves between a few keys is replayed from its
// keys as they were read, yet every input of that play still counts: a
// write to any of them, by anyone, shows on the next tick. Alpha at 100 a
// second on the sprite's clock over two keys from 0 to 400, or three on the
// same line, edited a second in, read a tick later.
TEST_F(TweenSystem, WritesWhileTheValueMovesTakeEffectOnTheNextTick) {
    struct Case {
        const char* edit;
        std::function<void(const EntityPtr&)> apply;
        double two_keys;
        double three_keys;
    };
    const auto key_at = [](const EntityPtr& e, std::size_t i) { return e->tween->props[0]->keys[i].if_table(); };
    const auto last_key = [&](const EntityPtr& e) { return key_at(e, e->tween->props[0]->keys.size() - 1); };
    const std::vector<Case> cases = {
        {"nothing", [](const EntityPtr&) {}, 125, 125},
        {"alpha written by another", [&](const EntityPtr& e) { sprite(e).alpha = 7; }, 125, 125},
        // Each clock below is a quarter second in.
        {"sprite clock restarted", [&](const EntityPtr& e) { sprite(e).ts = stage.store.tick_ts; }, 25, 25},
        {"tween clock set", [&](const EntityPtr& e) { e->tween->ts = stage.store.tick_ts; }, 25, 25},
        {"property clock set", [&](const EntityPtr& e) { e->tween->props[0]->ts = stage.store.tick_ts; }, 25, 25},
        {"time offset set", [](const EntityPtr& e) { e->tween->props[0]->time_offset = -1.0; }, 25, 25},
        // Past the end: held at the last key, unless the clock wraps.
        {"time offset past the end", [](const EntityPtr& e) { e->tween->props[0]->time_offset = 3.5; }, 400, 400},
        {"looping past the end",
         [](const EntityPtr& e) {
             e->tween->props[0]->time_offset = 3.5;
             e->tween->props[0]->loop = true;
         },
         75, 75},
        {"reversed", [](const EntityPtr& e) { e->tween->reverse = true; }, 275, 275},
        {"reversed, the property ignoring it",
         [](const EntityPtr& e) {
             e->tween->reverse = true;
             e->tween->props[0]->ignore_reverse = true;
         },
         125, 125},
        {"multiplying", [](const EntityPtr& e) { e->tween->props[0]->multiply = true; }, 100 * 125, 100 * 125},
        {"start value in place", [&](const EntityPtr& e) { key_at(e, 0)->set(2, 100); }, 193.75, 162.5},
        {"second value in place", [&](const EntityPtr& e) { key_at(e, 1)->set(2, 800); }, 250, 500},
        {"start time in place", [&](const EntityPtr& e) { key_at(e, 0)->set(1, 1.5); }, 0, 0},
        {"second time in place", [&](const EntityPtr& e) { key_at(e, 1)->set(1, 1.25); }, 400, 200},
        {"end value in place", [&](const EntityPtr& e) { last_key(e)->set(2, 800); }, 250, 125},
        {"end key replaced", [](const EntityPtr& e) { e->tween->props[0]->keys.back() = key(4, 800); }, 250, 125},
        // Three keys become four, one time twice: played from the tables.
        {"key inserted",
         [](const EntityPtr& e) {
             auto& keys = e->tween->props[0]->keys;
             keys.insert(keys.begin() + 1, key(2, 50));
         },
         31.25, 31.25},
        {"end key dropped", [](const EntityPtr& e) { e->tween->props[0]->keys.pop_back(); }, 0, 125},
        {"interpolation added to the start key", [&](const EntityPtr& e) { key_at(e, 0)->push("step"); }, 0, 0},
        {"property interpolation set", [](const EntityPtr& e) { e->tween->props[0]->interp = Name("quad"); }, 39.0625,
         78.125},
        {"property disabled, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween->props[0]->disabled = true;
             sprite(e).alpha = 7;
         },
         7, 7},
        {"tween disabled, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween->disabled = true;
             sprite(e).alpha = 7;
         },
         7, 7},
        {"tween dropped, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween.reset();
             sprite(e).alpha = 7;
         },
         7, 7},
        {"property set the rotation instead, alpha written by another",
         [&](const EntityPtr& e) {
             e->tween->props[0]->name = Name("r");
             sprite(e).alpha = 7;
         },
         7, 7},
        {"property set another sprite, alpha written by another",
         [&](const EntityPtr& e) {
             e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
             e->tween->props[0]->sprite_id = 2;
             sprite(e).alpha = 7;
         },
         7, 7},
        {"sprite replaced",
         [&](const EntityPtr& e) {
             e->render->sprites[0] = stage.db.clone_c<Sprite>("sprite");
             sprite(e).ts = stage.store.tick_ts;
         },
         25, 25},
        {"render replaced",
         [&](const EntityPtr& e) {
             e->render = stage.db.clone_c<Render>("render");
             sprite(e).ts = stage.store.tick_ts;
         },
         25, 25},
        {"tween replaced",
         [&](const EntityPtr& e) {
             Ref<Tween> t = stage.db.clone_c<Tween>("tween");
             t->props[0]->keys = {key(0, 0), key(4, 800)};
             t->ts = stage.store.tick_ts;
             e->tween = t;
         },
         50, 50},
        {"property assigned another record",
         [](const EntityPtr& e) {
             TweenProp other;
             other.keys = {key(0, 0), key(4, 800)};
             *e->tween->props[0] = other;
         },
         250, 250},
        {"tween assigned another record, alpha written by another",
         [&](const EntityPtr& e) {
             *e->tween = Tween{};
             sprite(e).alpha = 7;
         },
         7, 7},
        {"second property on the same field",
         [&](const EntityPtr& e) { add_prop(e, "alpha", {key(0, 20), key(4, 20)}); }, 20, 20},
        {"removes its entity once finished", [](const EntityPtr& e) { e->tween->remove = true; }, 125, 125},
    };
    for (const bool three : {false, true}) {
        for (const Case& c : cases) {
            std::vector<Value> keys;
            keys.reserve(4);
            keys.push_back(key(0, 0));
            if (three) keys.push_back(key(2, 200));
            keys.push_back(key(4, 400));
            EntityPtr e = make(std::move(keys));
            const double start = stage.store.tick_ts;
            sprite(e).ts = start;
            insert(e);
            run_to(start + 1);
            ASSERT_EQ(sprite(e).alpha, 100) << c.edit;
            c.apply(e);
            stage.ticks(1);
            EXPECT_EQ(sprite(e).alpha, three ? c.three_keys : c.two_keys) << c.edit << (three ? ", three keys" : "");
            stage.sim.queue_remove_entity(e);
            stage.ticks(1);
        }
    }
}

// Played backwards, a finished tween holds its first key as a forward one
// holds its last: a write to any input of that play shows on the next tick.
// Alpha from 100 back to 0 over half a second on the sprite's clock, held
// for a quarter second, edited, read a tick later.
TEST_F(TweenSystem, BackwardsTweenHeldAtItsFirstKeyTakesWritesOnTheNextTick) {
    const std::vector<HeldEdit> cases = {
        {"nothing", [](const EntityPtr&) {}, 0},
        {"alpha written by another", [&](const EntityPtr& e) { sprite(e).alpha = 7; }, 0},
        // The held clock is a second in; each clock below is a quarter second from its end.
        {"sprite clock restarted", [&](const EntityPtr& e) { sprite(e).ts = stage.store.tick_ts; }, 50},
        {"tween clock set", [&](const EntityPtr& e) { e->tween->ts = stage.store.tick_ts; }, 50},
        {"last time in place", [&](const EntityPtr& e) { end_key(e)->set(1, 2.0); }, 50},
        {"first value in place", [](const EntityPtr& e) { e->tween->props[0]->keys[0].if_table()->set(2, 30); }, 30},
        {"forwards again", [](const EntityPtr& e) { e->tween->reverse = false; }, 100},
    };
    play_held_edits(cases, true);
}

// A key table written, alone, leaves the sprite a property named as it
// was; each later sprite, render or list edit, on any tick after it or on
// the same one, must still show. One held tween edited step by step, each
// step read a tick later on the sprite at the property's index.
TEST_F(TweenSystem, SpriteEditsBetweenKeyEditsTakeEffectOnTheNextTick) {
    const auto played = [&](const EntityPtr& e) -> Sprite& {
        return sprite(e, static_cast<std::size_t>(e->tween->props[0]->sprite_id.number_or(1)) - 1);
    };
    const std::vector<HeldEdit> steps = {
        {"end value in place", [&](const EntityPtr& e) { end_key(e)->set(2, 40); }, 40},
        // A new sprite starts on a clock from 0: the held key at once.
        {"sprite replaced", [&](const EntityPtr& e) { e->render->sprites[0] = stage.db.clone_c<Sprite>("sprite"); }, 40},
        {"alpha written by another", [&](const EntityPtr& e) { sprite(e).alpha = 7; }, 40},
        {"end value in place", [&](const EntityPtr& e) { end_key(e)->set(2, 60); }, 60},
        {"end value in place and the sprite replaced",
         [&](const EntityPtr& e) {
             end_key(e)->set(2, 70);
             e->render->sprites[0] = stage.db.clone_c<Sprite>("sprite");
         },
         70},
        {"nothing", [](const EntityPtr&) {}, 70},
        {"end key replaced", [](const EntityPtr& e) { e->tween->props[0]->keys[1] = key(0.5, 20); }, 20},
        {"render replaced", [&](const EntityPtr& e) { e->render = stage.db.clone_c<Render>("render"); }, 20},
        {"end value in place", [&](const EntityPtr& e) { end_key(e)->set(2, 30); }, 30},
        {"property set a second sprite",
         [&](const EntityPtr& e) {
             e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
             e->tween->props[0]->sprite_id = 2;
         },
         30},
        {"end value in place", [&](const EntityPtr& e) { end_key(e)->set(2, 90); }, 90},
        {"second sprite dropped, another made in its place",
         [&](const EntityPtr& e) {
             e->render->sprites.pop_back();
             e->render->sprites.push_back(stage.db.clone_c<Sprite>("sprite"));
         },
         90},
    };
    EntityPtr e = make({key(0, 0), key(0.5, 100)});
    const double start = stage.store.tick_ts;
    sprite(e).ts = start;
    insert(e);
    run_to(start + 0.75);
    ASSERT_EQ(sprite(e).alpha, 100);
    for (const HeldEdit& s : steps) {
        s.apply(e);
        stage.ticks(1);
        EXPECT_EQ(played(e).alpha, s.alpha) << s.edit;
        // Held, so another tick plays the same.
        played(e).alpha = 7;
        stage.ticks(1);
        EXPECT_EQ(played(e).alpha, s.alpha) << s.edit << ", a tick later";
    }
}

// An index a bit past a whole one names no sprite, whichever bit: it must
// never pass for the whole index the property's memo was made for.
TEST_F(TweenSystem, IndexesJustPastTheHeldOneNameNoSprite) {
    EntityPtr e = make({key(0, 0), key(0.5, 100)});
    const double start = stage.store.tick_ts;
    sprite(e).ts = start;
    insert(e);
    run_to(start + 0.75);
    TweenProp& prop = *e->tween->props[0];
    for (int bit = 0; bit < 40; ++bit) {
        prop.sprite_id = 1;
        sprite(e).alpha = 7;
        stage.ticks(1);
        ASSERT_EQ(sprite(e).alpha, 100) << "bit " << bit;
        prop.sprite_id = std::bit_cast<double>(std::bit_cast<std::uint64_t>(1.0) | std::uint64_t{1} << bit);
        sprite(e).alpha = 7;
        stage.ticks(1);
        EXPECT_EQ(sprite(e).alpha, 7) << "bit " << bit;
    }
}

// Held tweens go on writing their own entity's sprite while others join and
// leave the world between them: each entity holds its own alpha. All are
// made first, so joining and leaving is all that changes.
TEST_F(TweenSystem, HeldTweensWriteTheirOwnSpritesAsOthersComeAndGo) {
    std::vector<std::pair<EntityPtr, double>> made;
    for (int i = 0; i < 12; ++i) {
        const double alpha = 10 + i;
        made.emplace_back(make({key(0, alpha), key(0.25, alpha)}), alpha);
    }
    std::vector<std::pair<EntityPtr, double>> in(made.begin(), made.begin() + 6);
    for (const auto& [e, a] : in) insert(e);
    run_to(stage.store.tick_ts + 0.5);
    std::size_t next = in.size();
    // At each step the members at these places leave, then the next made one joins.
    for (const std::vector<std::size_t>& leaving :
         std::vector<std::vector<std::size_t>>{{0}, {}, {3, 2}, {1}, {4, 0}, {}}) {
        for (const std::size_t at : leaving) {
            stage.sim.queue_remove_entity(in[at].first);
            in.erase(in.begin() + static_cast<std::ptrdiff_t>(at));
        }
        insert(made[next].first);
        in.push_back(made[next++]);
        for (int tick = 0; tick < 2; ++tick) {
            for (const auto& [e, a] : in) sprite(e).alpha = 7;
            stage.ticks(1);
            for (const auto& [e, a] : in) EXPECT_EQ(sprite(e).alpha, a) << "entity " << e->id;
        }
    }
}

// The ways a second entity gets a tween record: the same record, or a copy.
const std::vector<std::pair<const char*, std::function<Ref<Tween>(const Ref<Tween>&)>>>& tween_givers() {
    static const std::vector<std::pair<const char*, std::function<Ref<Tween>(const Ref<Tween>&)>>> givers = {
        {"shared", [](const Ref<Tween>& t) { return t; }},
        {"copied", [](const Ref<Tween>& t) { return Ref<Tween>::make(*t); }},
    };
    return givers;
}

// A held tween's memo names its entity's sprite, not the record's: a tween
// record shared by two entities, or copied to another, sets each entity's
// own sprite, tick after tick.
TEST_F(TweenSystem, SharedOrCopiedHeldTweenSetsTheSpriteOfEachEntity) {
    for (const auto& [how, give] : tween_givers()) {
        EntityPtr first = make({key(0, 0), key(0.25, 100)});
        insert(first);
        run_to(stage.store.tick_ts + 0.5);
        ASSERT_EQ(sprite(first).alpha, 100) << how;
        EntityPtr second = stage.db.create_entity("fx_tween");
        second->tween = give(first->tween);
        insert(second);
        for (int tick = 0; tick < 3; ++tick) {
            sprite(first).alpha = 7;
            sprite(second).alpha = 8;
            stage.ticks(1);
            EXPECT_EQ(sprite(first).alpha, 100) << how << ", tick " << tick;
            EXPECT_EQ(sprite(second).alpha, 100) << how << ", tick " << tick;
        }
        stage.sim.queue_remove_entity(first);
        stage.sim.queue_remove_entity(second);
        stage.ticks(1);
    }
}

// A moving tween's memo names its entity's sprite and clock, not the
// record's: a tween record shared by two entities, or copied to another,
// plays each entity's own sprite on that sprite's clock, tick after tick.
TEST_F(TweenSystem, SharedOrCopiedMovingTweenPlaysEachSpriteOnItsOwnClock) {
    for (const auto& [how, give] : tween_givers()) {
        // 100 a second, for far longer than the test runs.
        EntityPtr first = make({key(0, 0), key(1000, 100000)});
        const double start = stage.store.tick_ts;
        sprite(first).ts = start;
        insert(first);
        run_to(start + 0.5);
        ASSERT_EQ(sprite(first).alpha, 50) << how;
        EntityPtr second = stage.db.create_entity("fx_tween");
        second->tween = give(first->tween);
        sprite(second).ts = start + 0.25;
        insert(second);
        for (int tick = 0; tick < 4; ++tick) {
            sprite(first).alpha = 7;
            sprite(second).alpha = 8;
            stage.ticks(1);
            const double clock = stage.store.tick_ts - start;
            EXPECT_EQ(sprite(first).alpha, 100 * clock) << how << ", tick " << tick;
            EXPECT_EQ(sprite(second).alpha, 100 * (clock - 0.25)) << how << ", tick " << tick;
        }
        stage.sim.queue_remove_entity(first);
        stage.sim.queue_remove_entity(second);
        stage.ticks(1);
    }
}

// Every write of a tween's or a property's field moves the tween writes,
// through the member, the lists, reflection or a whole record; reads and
// new records do not.
TEST_F(TweenSystem, EveryWriteOfATweenInputMovesTheTweenWrites) {
    struct Case {
        const char* what;
        std::function<void(Entity&)> apply;
        bool counts;
    };
    const auto set_field = [](void* record, const Schema& schema, const char* field, Value v) {
        std::string error;
        ASSERT_TRUE(schema.find(field)->set(record, v, error)) << field << ": " << error;
    };
    const auto prop = [](Entity& e) -> TweenProp& { return *e.tween->props[0]; };
    const std::vector<Case> cases = {
        {"a tween's flag", [](Entity& e) { e.tween->reverse = true; }, true},
        {"a tween's start", [](Entity& e) { e.tween->ts = 2.0; }, true},
        {"a tween's start reset", [](Entity& e) { e.tween->ts.reset(); }, true},
        {"a tween's start emplaced", [](Entity& e) { e.tween->ts.emplace(2.0); }, true},
        {"a tween's property list", [&](Entity& e) { e.tween->props = {Ref<TweenProp>::make()}; }, true},
        {"a tween's property replaced", [](Entity& e) { e.tween->props[0] = Ref<TweenProp>::make(); }, true},
        {"a tween's property added", [](Entity& e) { e.tween->props.push_back(Ref<TweenProp>::make()); }, true},
        {"a property's field name", [&](Entity& e) { prop(e).name = Name("r"); }, true},
        {"a property's flag", [&](Entity& e) { prop(e).loop = true; }, true},
        {"a property's sprite", [&](Entity& e) { prop(e).sprite_id = 2; }, true},
        {"a property's offset", [&](Entity& e) { prop(e).time_offset = 0.5; }, true},
        {"a property's interpolation", [&](Entity& e) { prop(e).interp = Name("quad-in"); }, true},
        {"a property's keys", [&](Entity& e) { prop(e).keys = {key(0, 1)}; }, true},
        {"a property's key replaced", [&](Entity& e) { prop(e).keys[0] = key(0, 1); }, true},
        {"a property's keys from a vector", [&](Entity& e) { prop(e).keys = std::vector<Value>{key(0, 1)}; }, true},
        {"a property's keys cleared", [&](Entity& e) { prop(e).keys.clear(); }, true},
        {"a tween's flag through its schema",
         [&](Entity& e) { set_field(e.tween.get(), schema_of<Tween>(), "disabled", true); }, true},
        {"a property's keys through its schema",
         [&](Entity& e) { set_field(&prop(e), schema_of<TweenProp>(), "keys", Table::make({key(0, 1)})); }, true},
        {"a whole property", [&](Entity& e) { prop(e) = TweenProp{}; }, true},
        {"a whole tween", [](Entity& e) { *e.tween = Tween{}; }, true},
        {"reads",
         [&](Entity& e) {
             EXPECT_FALSE(e.tween->props.empty());
             EXPECT_FALSE(prop(e).loop);
             EXPECT_EQ(prop(e).keys.size(), 2u);
             EXPECT_TRUE(prop(e).sprite_id.if_number() != nullptr);
         },
         false},
        {"a new entity",
         [&](Entity&) { EXPECT_TRUE(static_cast<bool>(stage.db.create_entity("fx_tween")->tween)); }, false},
        {"a deep copy", [](Entity& e) { EXPECT_TRUE(static_cast<bool>(e.tween.deep_copy())); }, false},
    };
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, 0), key(0.5, 100)});
        const std::uint64_t before = tween_writes();
        c.apply(*e);
        EXPECT_EQ(tween_writes() != before, c.counts) << c.what;
    }
}

// A property record shared by the tweens of several entities sets each
// entity's own sprite, also one made after another holder left and was freed.
TEST_F(TweenSystem, SharedPropertySetsTheSpriteOfEachEntity) {
    EntityPtr first = make({key(0, 0), key(0.5, 100)});
    EntityPtr second = make({key(0, 0), key(0.5, 50)});
    const Ref<TweenProp> shared = first->tween->props[0];
    second->tween->props[0] = shared;
    const double start = stage.store.tick_ts;
    insert(first);
    insert(second);
    run_to(start + 0.5);
    ASSERT_EQ(sprite(first).alpha, 100);
    ASSERT_EQ(sprite(second).alpha, 100);
    sprite(first).alpha = 7;
    sprite(second).alpha = 8;
    stage.ticks(1);
    EXPECT_EQ(sprite(first).alpha, 100);
    EXPECT_EQ(sprite(second).alpha, 100);

    stage.sim.queue_remove_entity(first);
    stage.ticks(1);
    first = nullptr;
    for (int i = 0; i < 3; ++i) {
        EntityPtr next = stage.db.create_entity("fx_tween");
        next->tween->props[0] = shared;
        insert(next);
        stage.ticks(1);
        EXPECT_EQ(sprite(next).alpha, 100) << "entity " << i;
        stage.sim.queue_remove_entity(next);
        stage.ticks(1);
    }
    EXPECT_EQ(sprite(second).alpha, 100);
}

// Vector keyframes are kept too, so an edit of a vector inside its key must
// show as an edit of the key. Scale from (0, 0) to (2, 4) over a second,
// edited at 0.25 s, read at 0.5 s.
TEST_F(TweenSystem, VectorKeysEditedWhilePlayingTakeEffectOnTheNextTick) {
    struct Case {
        const char* edit;
        std::function<void(TweenProp&)> apply;
        Vec2 scale;
    };
    const auto value_table = [](TweenProp& p, std::size_t i) { return p.keys[i].if_table()->at(2).if_table(); };
    const std::vector<Case> cases = {
        {"nothing", [](TweenProp&) {}, {1, 2}},
        {"end vector's x in place", [&](TweenProp& p) { value_table(p, 1)->set("x", 4); }, {2, 2}},
        {"start vector's y in place", [&](TweenProp& p) { value_table(p, 0)->set("y", 2); }, {1, 3}},
        {"end vector replaced", [](TweenProp& p) { p.keys[1].if_table()->set(2, vec(8, 8)); }, {4, 4}},
        {"end key replaced", [](TweenProp& p) { p.keys[1] = key(1, Table::make({6, 6})); }, {3, 3}},
        // Keys of different kinds give the first.
        {"end value made a number", [](TweenProp& p) { p.keys[1].if_table()->set(2, 100); }, {0, 0}},
    };
    for (const Case& c : cases) {
        EntityPtr e = make({key(0, vec(0, 0)), key(1, vec(2, 4))}, "scale");
        e->tween->ts = stage.store.tick_ts;
        insert(e);
        const double start = stage.store.tick_ts;
        run_to(start + 0.25);
        ASSERT_EQ(sprite(e).scale, (Vec2{0.5, 1})) << c.edit;
        c.apply(*e->tween->props[0]);
        run_to(start + 0.5);
        EXPECT_EQ(sprite(e).scale, c.scale) << c.edit;
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
}

// A property keeps what it read of its keys in its own record, so a copy,
// an assignment or a swap carries that along: each property must still play
// the keys it holds. Two entities play linear keys over a second, to 255 and
// to 100; the records are copied at 0.25 s and read at 0.5 s.
TEST_F(TweenSystem, CopiedOrSwappedPropertiesPlayTheKeysTheyHold) {
    struct Case {
        const char* what;
        std::function<void(TweenProp& first, TweenProp& second)> apply;
        double first_alpha, second_alpha;
    };
    const std::vector<Case> cases = {
        {"nothing", [](TweenProp&, TweenProp&) {}, 127.5, 50},
        {"first assigned the second", [](TweenProp& a, const TweenProp& b) { a = b; }, 50, 50},
        {"second assigned the first, then its end key replaced",
         [](const TweenProp& a, TweenProp& b) {
             b = a;
             b.keys[1] = key(1, 0);
         },
         127.5, 0},
        {"swapped", [](TweenProp& a, TweenProp& b) { std::swap(a, b); }, 50, 127.5},
        {"second moved into the first, then given keys to 10",
         [](TweenProp& a, TweenProp& b) {
             a = std::move(b);
             b.keys = {key(0, 0), key(1, 10)};
         },
         50, 5},
    };
    for (const Case& c : cases) {
        EntityPtr first = make({key(0, 0), key(1, 255)});
        EntityPtr second = make({key(0, 0), key(1, 100)});
        for (const EntityPtr& e : {first, second}) {
            e->tween->ts = stage.store.tick_ts;
            insert(e);
        }
        const double start = stage.store.tick_ts;
        run_to(start + 0.25);
        ASSERT_EQ(sprite(first).alpha, 63.75) << c.what;
        c.apply(*first->tween->props[0], *second->tween->props[0]);
        run_to(start + 0.5);
        EXPECT_EQ(sprite(first).alpha, c.first_alpha) << c.what;
        EXPECT_EQ(sprite(second).alpha, c.second_alpha) << c.what;
        stage.sim.queue_remove_entity(first);
        stage.sim.queue_remove_entity(second);
        stage.ticks(1);
    }
}

// Many tweens, each on its own keys and some sharing one key table, all
// playing at once.
TEST_F(TweenSystem, ManyTweensEachPlayTheirOwnKeys) {
    std::vector<EntityPtr> es;
    const Value shared_end = key(1, 200);
    for (int i = 0; i < 300; ++i) {
        EntityPtr e = make({key(0, i), i % 3 == 0 ? shared_end : key(1, 2 * i)});
        insert(e);
        es.push_back(e);
    }
    for (const double at : {0.25, 0.5, 0.75, 1.0}) {
        run_to(at);
        for (int i = 0; i < 300; ++i) {
            const double end = i % 3 == 0 ? 200 : 2 * i;
            EXPECT_EQ(sprite(es[i]).alpha, i + (end - i) * at) << "tween " << i << " at " << at;
        }
    }
}

// The burning area's last two key times are texts read from its own aura
// when it is inserted; the template keeps its texts for the next copy.
TEST_F(TweenSystem, KeyframeTextsAreEvaluatedOnceAtInsertion) {
    EntityPtr e = stage.db.create_entity("fx_burning_area");
    e->aura->duration = 2;  // as an upgrade level sets it before insertion
    e->tween->props[0]->keys[0] = key(0, "this.aura.duration * 100");
    insert(e);
    stage.ticks(1);
    e->aura->duration = 10;  // read once: later changes do not move the keys

    const std::vector<Value>& keys = e->tween->props[0]->keys;
    EXPECT_EQ(keys[0].as_table()->at(2), Value(200));
    EXPECT_EQ(keys[2].as_table()->at(1), Value(1.5));
    EXPECT_EQ(keys[3].as_table()->at(1), Value(2));
    const EntityPtr t = stage.db.get_template("fx_burning_area");
    EXPECT_EQ(t->tween->props[0]->keys[2].as_table()->at(1), Value("this.aura.duration-0.5"));

    run_to(1.0);
    EXPECT_EQ(sprite(e).alpha, 255);
    run_to(1.75);
    EXPECT_EQ(sprite(e).alpha, 127.5);
    run_to(2.5);
    EXPECT_EQ(sprite(e).alpha, 0);
    EXPECT_TRUE(stage.in_world(e));  // remove is off for this area
    EXPECT_TRUE(stage.logs(LogLevel::error).empty());
}

TEST_F(TweenSystem, CompiledKeyframeFunctionsServeTemplatesWrittenInCode) {
    functions->add("fade_out_start",
                   [](const EntityPtr& self, const Store&) { return Value(self->aura->duration - 0.5); });
    EntityPtr e = stage.db.create_entity("fx_burning_area");
    e->tween->props[0]->keys[2] = key(0, 255);
    e->tween->props[0]->keys[2].as_table()->set(1, keyframe_fn_text("fade_out_start"));
    insert(e);
    stage.ticks(1);
    EXPECT_EQ(e->tween->props[0]->keys[2].as_table()->at(1), Value(2.5));
}

// A broken keyframe is a data error of the template: it is logged, the text
// stays, the entity is accepted and its other properties play on.
TEST_F(TweenSystem, BadKeyframesAreLoggedAndTheEntityStillPlays) {
    struct Case {
        Value bad;
        const char* log;
    };
    const std::vector<Case> cases = {
        {key(0, "1 + ("), "tween prop 2 key 1: cannot evaluate \"1 + (\": column 6: unexpected end"},
        {key(0, "this.template_name"), "gives a string"},
        {key(0, "@nope"), "no compiled keyframe function named 'nope'"},
        {key(0, 0, "bouncy"), "tween prop 2 key 1: unknown interpolation bouncy"},
        {Value("not a list"), "tween prop 2 key 1 is not a list"},
        {key(0, Table::make()), "value {} is not a number, vector or boolean"},
        // Kinds the field cannot take are dropped at every write: said once.
        {key(0, vec(1, 2)), "tween prop 2 key 1: a vector for field r, which takes a number"},
        {key(0, true), "tween prop 2 key 1: a boolean for field r, which takes a number"},
    };
    for (const Case& c : cases) {
        stage.capture->clear();
        EntityPtr e = make({key(0, 0), key(1, 100)});
        e->tween->ts = stage.store.tick_ts;
        add_prop(e, "r", {c.bad, key(1, 1)});
        insert(e);
        const double start = stage.store.tick_ts;
        run_to(start + 0.5);
        EXPECT_TRUE(stage.in_world(e));
        EXPECT_EQ(sprite(e).alpha, 50) << c.log;
        const std::vector<std::string> errors = stage.logs(LogLevel::error);
        ASSERT_EQ(errors.size(), 1u) << c.log;
        EXPECT_NE(errors[0].find(c.log), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("template fx_tween"), std::string::npos) << errors[0];
    }
    EntityPtr e = make({key(0, 0), key(1, 1)});
    e->tween->props[0]->interp = Name("wobbly");
    insert(e);
    stage.ticks(1);
    EXPECT_NE(stage.logs(LogLevel::error).back().find("tween prop 1: unknown interpolation wobbly"), std::string::npos);
}

TEST_F(TweenSystem, RandomStartLiesUpToRandomTsInThePast) {
    Random draws = Random::scripted({0.25});
    stage.store.services.random = &draws;
    EntityPtr e = make({key(0, 0), key(1, 100)});
    e->tween->random_ts = 2;
    insert(e);
    stage.ticks(1);
    ASSERT_TRUE(e->tween->ts);
    EXPECT_EQ(*e->tween->ts, -1.5);
}

// The driver announces a queued removal at once, so a removal's hooks run
// inside the tween walk: what they write of a later tween's keys, sprite or
// render is what it plays from in the same tick, and a replaced sprite is
// never written again.
TEST(TweenSystemHooks, WritesOfARemovalsHookPlayInTheSameTick) {
    struct Case {
        const char* name;
        double end_alpha;  ///< the later tween's alpha at 1 s after the hook
        std::function<void(TestStage&, const EntityPtr&)> write;
    };
    const std::vector<Case> cases = {
        {"a key written in place", 100,
         [](TestStage&, const EntityPtr& e) { e->tween->props[0]->keys[1].if_table()->set(2, 100); }},
        {"its sprite replaced", 255,
         [](TestStage& st, const EntityPtr& e) { e->render->sprites[0] = st.db.clone_c<Sprite>("sprite"); }},
        {"its render replaced", 255,
         [](TestStage& st, const EntityPtr& e) {
             Ref<Render> r = st.db.clone_c<Render>("render");
             r->sprites.push_back(st.db.clone_c<Sprite>("sprite"));
             e->render = r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStage stage{{&register_components, &register_tween_fx}};
        EntityPtr later;
        double hooked_at = -1;
        System editor;
        editor.name = "editor";
        editor.on_queue = [&](const EntityPtr&, Store& store, bool insertion) {
            if (insertion || !later || hooked_at >= 0) return;
            c.write(stage, later);
            hooked_at = store.tick_ts;
        };
        SystemTable systems;
        systems["tween"] = make_tween_system(stage.hub);
        systems["editor"] = editor;
        stage.start(systems, {"tween", "editor"}, 0.25);
        const auto made = [&](double end, bool remove) {
            EntityPtr e = stage.db.create_entity("fx_tween");
            e->tween->remove = remove;
            e->tween->ts = stage.store.tick_ts;
            e->tween->props[0]->name = Name("alpha");
            e->tween->props[0]->keys = {key(0, 0), key(end, 255)};
            stage.sim.queue_insert_entity(e);
            return e;
        };
        // Made first, so visited first: it finishes after half a second.
        EntityPtr finishing = made(0.5, true);
        later = made(1, false);
        const Ref<Sprite> first_sprite = later->render->sprites[0];
        const double start = stage.store.tick_ts;
        double before_hook = -1;
        while (hooked_at < 0 && stage.store.tick_ts < start + 2) {
            before_hook = first_sprite->alpha;
            stage.ticks(1);
        }
        ASSERT_GE(hooked_at, 0) << "the finished tween was never removed";
        EXPECT_NEAR(later->render->sprites[0]->alpha, c.end_alpha * (hooked_at - start), 1e-9);
        if (later->render->sprites[0] != first_sprite) {
            EXPECT_EQ(first_sprite->alpha, before_hook);
        }
    }
}

// Tweens given to entities already in the world, as fade_out_entity gives
// them, next to tweens that came with their entity; a recorder after the
// tween system sees the order in which finished tweens have their entities removed.
struct TweenGivenLive : ::testing::Test {
    TestStage stage{{&register_components, &register_tween_fx}};
    std::vector<EntityId> removed;

    void SetUp() override {
        System recorder;
        recorder.name = "recorder";
        recorder.on_remove = [this](const EntityPtr& e, Store&) {
            removed.push_back(e->id);
            return true;
        };
        SystemTable systems;
        systems["tween"] = make_tween_system(stage.hub);
        systems["recorder"] = recorder;
        stage.start(systems, {"tween", "recorder"}, 0.25);
    }
    // An alpha fade from 255 at 0 s to 0 at 1 s on the run's clock, removing its entity.
    Ref<Tween> fade() {
        Ref<Tween> t = stage.db.clone_c<Tween>("tween");
        Ref<TweenProp> p = stage.db.clone_c<TweenProp>("tween_prop");
        p->name = Name("alpha");
        p->keys = {key(0, 255), key(1, 0)};
        t->props = {p};
        t->remove = true;
        t->ts = 0;
        return t;
    }
    EntityPtr untweened() {
        EntityPtr e = stage.db.create_entity("fx_tween");
        e->tween.reset();
        return e;
    }
    void give(const EntityPtr& e, Ref<Tween> tween) {
        e->tween = std::move(tween);
        if (stage.store.tween_given) stage.store.tween_given(e);
    }
};

TEST_F(TweenGivenLive, GivenTweenPlaysFromTheNextTickAndRemovesInIdOrder) {
    // Ids ascend in creation order; insertion order and the moment a tween
    // arrives must not change the order of visits.
    EntityPtr live = untweened();
    EntityPtr early = stage.db.create_entity("fx_tween");
    EntityPtr late = stage.db.create_entity("fx_tween");
    early->tween = fade();
    late->tween = fade();
    stage.sim.queue_insert_entity(late);
    stage.sim.queue_insert_entity(live);
    stage.sim.queue_insert_entity(early);
    stage.ticks(1);
    ASSERT_TRUE(stage.in_world(live));
    const double untouched = live->render->sprites[0]->alpha;

    give(live, fade());
    EXPECT_EQ(live->render->sprites[0]->alpha, untouched);
    struct Step {
        double alpha;
        bool removing;
    };
    const std::vector<Step> steps = {{127.5, false}, {63.75, false}, {0, true}};
    for (const Step& s : steps) {
        stage.ticks(1);
        SCOPED_TRACE(testing::Message() << "at " << stage.store.tick_ts);
        for (const EntityPtr& e : {live, early, late}) {
            EXPECT_EQ(e->render->sprites[0]->alpha, s.alpha);
            EXPECT_EQ(e->pending_removal, s.removing);
        }
    }
    EXPECT_TRUE(removed.empty());
    stage.ticks(1);
    EXPECT_EQ(removed, (std::vector<EntityId>{live->id, early->id, late->id}));
    EXPECT_FALSE(stage.in_world(live));
}

TEST_F(TweenGivenLive, ResetTweenStopsAndAGivenOneStartsAgain) {
    EntityPtr e = stage.db.create_entity("fx_tween");
    e->tween = fade();
    stage.sim.queue_insert_entity(e);
    stage.ticks(1);
    ASSERT_EQ(e->render->sprites[0]->alpha, 191.25);

    e->tween.reset();
    stage.ticks(4);
    EXPECT_EQ(e->render->sprites[0]->alpha, 191.25);
    EXPECT_TRUE(stage.in_world(e));

    Ref<Tween> again = fade();
    again->ts = stage.store.tick_ts;
    give(e, again);
    stage.ticks(1);
    EXPECT_EQ(e->render->sprites[0]->alpha, 191.25);
    stage.ticks(3);
    EXPECT_EQ(e->render->sprites[0]->alpha, 0);
    EXPECT_TRUE(e->pending_removal);
}

}  // namespace
}  // namespace zq
