#include "framework/sim/render_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "framework/core/notation.hpp"
#include "framework/core/property_path.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/sim/particle_system.hpp"
#include "framework/sim/render_order.hpp"
#include "framework/sim/render_test_stage.hpp"
#include "framework/sim/tween_system.hpp"

namespace zq {
namespace {

using namespace render_test;
using RenderSystemTest = RenderStage;

// ---------------------------------------------------------------------------
// Insertion and removal.

TEST_F(RenderSystemTest, DrawOrderIsTheSlotTimes100000PlusTheId) {
    stage.db.get_template("fx_unit")->health_bar->black_bar_hp = 2000;
    start();
    EntityPtr e = spawn("fx_deco");
    auto& sprites = e->render->sprites;
    sprites.push_back(Ref<Sprite>::make());
    sprites.push_back(Ref<Sprite>::make());
    sprites[1]->draw_order = 5;
    EntityPtr bar = spawn("fx_unit");
    EntityPtr slotted = spawn("fx_unit");
    slotted->health_bar->draw_order = 4;
    stage.ticks(1);

    const auto id = static_cast<double>(e->id);
    EXPECT_EQ(frame(e, 1).draw_order, 100000 + id);
    EXPECT_EQ(frame(e, 2).draw_order, 500000 + id);
    EXPECT_EQ(frame(e, 3).draw_order, 300000 + id);
    const struct {
        EntityPtr e;
        double bg, fg, black;
    } bars[] = {{bar, 200002, 200003, 200001}, {slotted, 400001, 400002, 400000}};
    for (const auto& c : bars) {
        const auto& frames = c.e->health_bar->frames;
        ASSERT_EQ(frames.size(), 3u);
        const auto bid = static_cast<double>(c.e->id);
        EXPECT_EQ(frames[0]->draw_order, c.bg + bid);
        EXPECT_EQ(frames[1]->draw_order, c.fg + bid);
        EXPECT_EQ(frames[2]->draw_order, c.black + bid);
    }
}

TEST_F(RenderSystemTest, InsertionMakesOneFramePerSpriteAndBarPart) {
    stage.store.services.settings =
        Table::make_record({{"health_bar_colors", Table::make_record({{"black", Table::make({0, 0, 0, 255})},
                                                                      {"bg", Table::make({208, 0, 23, 255})},
                                                                      {"fg", Table::make({0, 186, 0, 255})}})}});
    start();
    EntityPtr deco = spawn("fx_deco");
    sprite(deco).random_ts = 2;
    sprite(deco).extra.set("color", Table::make({10, 20, 30}));
    sprite(deco).extra.set("shader", "glow");
    sprite(deco).extra.set("shader_args", Table::make_record({{"strength", 2}}));
    EntityPtr unit = spawn("fx_unit");
    unit->health_bar->black_bar_hp = 2000;
    unit->health_bar->colors = Table::make_record({{"fg", Table::make({1, 2, 3})}});
    stage.ticks(1);

    ASSERT_EQ(deco->render->frames.size(), 1u);
    const RenderFrame& f = frame(deco);
    EXPECT_EQ(f.color, (std::array<double, 3>{10, 20, 30}));
    ASSERT_TRUE(f.shader);
    EXPECT_EQ(f.shader->name, "glow");
    EXPECT_EQ(f.shader_args.if_table()->get("strength"), Value(2));
    EXPECT_GE(sprite(deco).ts, -2);
    EXPECT_LE(sprite(deco).ts, 0);

    // The bar keeps background, foreground and black backing; drawn black first.
    const auto& bar = unit->health_bar->frames;
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(list(), (std::vector<std::shared_ptr<RenderFrame>>{deco->render->frames[0], unit->render->frames[0],
                                                                 bar[2], bar[0], bar[1]}));
    EXPECT_EQ(bar[0]->color, (std::array<double, 3>{208, 0, 23}));
    EXPECT_EQ(bar[1]->color, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(bar[2]->color, (std::array<double, 3>{0, 0, 0}));
    for (const auto& part : bar) {
        EXPECT_EQ(part->bar_width, 20);
        ASSERT_TRUE(part->ss);
        EXPECT_TRUE(part->ss->atlas.empty());
        EXPECT_EQ(part->ss->size, (Vec2{1, 1}));
    }
}

// A copy of an entity in the world carries its frame handles; inserting and
// removing the copy must leave the source's frames in the drawing list.
TEST_F(RenderSystemTest, RemovalTakesExactlyTheEntitysFrames) {
    start();
    EntityPtr source = spawn("fx_unit", 100, 100);
    stage.ticks(1);
    auto particle = std::make_shared<RenderFrame>();
    list().push_back(particle);
    const std::vector<std::shared_ptr<RenderFrame>> source_frames{
        source->render->frames[0], source->health_bar->frames[0], source->health_bar->frames[1]};

    EntityPtr copy = stage.db.clone_entity(source);
    ASSERT_EQ(copy->render->frames[0], source->render->frames[0]);
    stage.sim.queue_insert_entity(copy);
    stage.ticks(1);
    EXPECT_EQ(list().size(), 7u);
    EXPECT_NE(copy->render->frames[0], source->render->frames[0]);
    for (const auto& f : source_frames) EXPECT_TRUE(listed(f));

    stage.sim.queue_remove_entity(copy);
    stage.ticks(1);
    EXPECT_EQ(list().size(), 4u);
    EXPECT_TRUE(copy->render->frames.empty());
    EXPECT_TRUE(copy->health_bar->frames.empty());
    for (const auto& f : source_frames) EXPECT_TRUE(listed(f));

    stage.sim.queue_remove_entity(source);
    stage.ticks(1);
    EXPECT_EQ(list(), (std::vector<std::shared_ptr<RenderFrame>>{particle}));
}

// Undrawn, the list keeps the order frames were made in; the frames of
// entities leaving from its start, its middle and its end take only
// themselves out.
TEST_F(RenderSystemTest, RemovalLeavesTheOtherFramesInTheirOrder) {
    stage.store.drawn = false;
    start();
    std::vector<EntityPtr> units;
    for (int i = 0; i < 6; ++i) units.push_back(spawn(i % 2 == 0 ? "fx_unit" : "fx_deco", i, i));
    stage.ticks(1);
    std::vector<std::shared_ptr<RenderFrame>> kept = list();
    ASSERT_EQ(kept.size(), 12u);
    for (const std::size_t i : {0u, 3u, 5u}) {
        stage.sim.queue_remove_entity(units[i]);
        std::erase_if(kept, [&](const std::shared_ptr<RenderFrame>& f) { return f->owner == units[i]->id; });
    }
    stage.ticks(1);
    EXPECT_EQ(list(), kept);
}

TEST_F(RenderSystemTest, AnInsertionRefusedLaterLeavesNoFrames) {
    start();
    EntityPtr kept = spawn("fx_deco");
    EntityPtr refused = spawn("fx_unit");
    refused->extra.set("refuse", true);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(refused));
    EXPECT_EQ(list(), (std::vector<std::shared_ptr<RenderFrame>>{kept->render->frames[0]}));
}

// The refresh walks the world a few entities at a time; none may be skipped
// or refreshed from another's components, wherever it stands in the walk,
// with removed entities leaving holes between the others.
TEST_F(RenderSystemTest, EveryEntityOfACrowdIsRefreshedFromItsOwnComponents) {
    start();
    const char* kinds[] = {"fx_unit", "fx_deco", "fx_bar_only"};
    std::vector<EntityPtr> crowd;
    for (int i = 0; i < 41; ++i) crowd.push_back(spawn(kinds[i % 3], i, 2.0 * i));
    stage.ticks(1);
    for (std::size_t i = 0; i < crowd.size(); i += 5) stage.sim.queue_remove_entity(crowd[i]);
    stage.ticks(1);
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        crowd[i]->pos->x = 500.5 - static_cast<double>(i);
        crowd[i]->pos->y = 3.5 * static_cast<double>(i);
    }
    stage.ticks(1);

    for (std::size_t i = 0; i < crowd.size(); ++i) {
        const EntityPtr& e = crowd[i];
        if (i % 5 == 0) {
            EXPECT_FALSE(stage.in_world(e)) << i;
            continue;
        }
        const Vec2 at{e->pos->x, e->pos->y};
        if (e->render) {
            EXPECT_EQ(frame(e).pos, at) << i;
        }
        if (e->health_bar) {
            for (const auto& f : e->health_bar->frames) EXPECT_EQ(f->pos.x, std::floor(at.x)) << i;
        }
    }
    EXPECT_TRUE(std::is_sorted(list().begin(), list().end(),
                               [](const auto& a, const auto& b) { return render_frame_before(*a, *b); }));
}


// ---------------------------------------------------------------------------
// A store nothing draws.

void register_scene_fixtures(EntityDb& db) {
    register_render_fixtures(db);
    EntityPtr faded = db.register_t("fx_faded");
    db.add_comps(faded, {"pos", "render", "tween"});
    faded->tween->remove = false;
    faded->tween->props[0]->loop = true;
    faded->tween->props[0]->keys = {Value(Table::make({0, 0})), Value(Table::make({1, 255}))};
    EntityPtr sparks = db.register_t("fx_sparks");
    db.add_comps(sparks, {"pos", "particle_system"});
    sparks->particle_system->emission_rate = 12;
    sparks->particle_system->particle_lifetime = {0.4, 1.2};
}

// Units walking at different speeds (so they overtake), hurt and healed, one
// hiding after its runs, one removed and one added mid-run, a sprite that
// follows another's, a looping fade and particles following a unit.
struct Scene {
    TestStage stage{{&register_components, &register_scene_fixtures}};
    FixedAnimationDb animations{4};
    MemoryImageDb images;
    SystemTable systems;
    std::vector<EntityPtr> units;
    EntityPtr sparks;

    /// `asked`: the animations come from there instead of `animations`.
    explicit Scene(bool drawn, AnimationDb* asked = nullptr) {
        stage.store.drawn = drawn;
        stage.store.services.animations = asked ? asked : &animations;
        stage.store.services.images = &images;
        for (const char* name : {"walker_walk_1", "walker_walk_3"}) {
            images.images[name] = MemoryImageDb::Entry{std::make_shared<ImageDesc>(), "test", 1};
        }
        systems["tween"] = make_tween_system(stage.hub);
        systems["particle_system"] = make_particle_system(stage.hub);
        systems["render"] = make_render_system(stage.hub);
        stage.start(systems, {"tween", "particle_system", "render"}, k_tick);
        for (int k = 0; k < 6; ++k) units.push_back(unit(100 + 40 * k, 300 - 10 * k));
        sprite(units[1]).loop = false;
        sprite(units[1]).hide_after_runs = 1;
        sprite(units[2]).hide_after_runs = 2;
        sprite(units[3]).random_ts = 1;
        EntityPtr follower = spawn("fx_deco", 0, 0);
        sprite(follower).track_id = units[2]->id;
        sprite(follower).track_sprite_id = 1;
        spawn("fx_faded", 500, 500);
        sparks = spawn("fx_sparks", 0, 0);
        sparks->particle_system->track_id = units[0]->id;
    }
    EntityPtr spawn(std::string_view name, double x, double y) { return spawn_at(stage, name, x, y); }
    EntityPtr unit(double x, double y) {
        EntityPtr e = spawn("fx_unit", x, y);
        sprite(e).prefix = Name("walker");
        sprite(e).name = "walk";
        return e;
    }
    void tick() {
        const double n = stage.store.tick;
        for (std::size_t k = 0; k < units.size(); ++k) {
            units[k]->pos->x += 0.5 + 0.3 * static_cast<double>(k);
            units[k]->pos->y += k % 2 ? 0.7 : -0.4;
        }
        if (n == 30) units[3]->health->hp = 400;
        if (n == 90) units[3]->health->hp = 1000;
        if (n == 60) stage.sim.queue_remove_entity(units[4]);
        if (n == 120) units.push_back(unit(50, 50));
        stage.ticks(1);
    }
    // Every entity's fields and every particle, by id.
    std::string state() const {
        std::string out;
        for (const auto& [id, e] : stage.store.entities) {
            out += std::to_string(id) + " " + write_notation(Value(record_to_table(schema_of<Entity>(), e.get())));
            if (e->particle_system) {
                for (const auto& p : e->particle_system->particles) {
                    out += " (" + write_notation(Value(Table::make({p->pos.x, p->pos.y, p->r, p->ts, p->lifetime}))) +
                           ")";
                }
            }
            out += "\n";
        }
        return out;
    }
};

// What a drawer reads of a frame.
std::string drawn_fields(const RenderFrame& f) {
    const Vec2 scale = f.scale.value_or(Vec2{1, 1});
    return write_notation(Value(Table::make({static_cast<double>(f.owner), f.z, f.draw_order, f.pos.x, f.pos.y,
                                             f.offset.x, f.offset.y, f.r, f.alpha, scale.x, scale.y, f.hidden,
                                             f.flip_x, f.ss != nullptr, f.sort_y_offset.value_or(-1)})));
}

TEST(UndrawnStore, PlaysAsTheDrawnOneAndKeepsEveryFrame) {
    Scene drawn(true);
    Scene undrawn(false);
    for (int t = 1; t <= 300; ++t) {
        drawn.tick();
        undrawn.tick();
        if (t % 10) continue;
        ASSERT_EQ(undrawn.state(), drawn.state()) << "tick " << t;
        ASSERT_EQ(undrawn.stage.store.render_frames.size(), drawn.stage.store.render_frames.size()) << "tick " << t;
    }
    // The scene did what it is there for.
    EXPECT_TRUE(sprite(drawn.units[1]).hidden);
    EXPECT_GT(drawn.units[0]->render->sprites[0]->runs, 10);
    EXPECT_FALSE(drawn.sparks->particle_system->particles.empty());
}

// The stand-in asked by key on every tick, without the sprite's memo.
class AskedEveryTick final : public AnimationDb {
public:
    explicit AskedEveryTick(const FixedAnimationDb& db) : m_db(db) {}
    std::optional<AnimationFrame> fn(std::string_view name, double time, bool loop,
                                     std::optional<double> fps) const override {
        return m_db.fn(name, time, loop, fps);
    }
    std::optional<InternedFrame> sprite_frame(const std::optional<Name>& prefix, Name name, double time, bool loop,
                                              std::optional<double> fps) const override {
        return m_db.sprite_frame(prefix, name, time, loop, fps);
    }
    std::optional<AnimationFrame> fni(const Value& animation, double time, bool loop,
                                      std::optional<double> fps) const override {
        return m_db.fni(animation, time, loop, fps);
    }
    std::optional<double> duration(std::string_view name) const override { return m_db.duration(name); }

private:
    const FixedAnimationDb& m_db;
};

// A sprite's members as text, to compare two of them whole.
std::string sprite_fields(const Ref<Sprite>& s) {
    return write_notation(Value(record_to_table(schema_of<Sprite>(), s.get())));
}

// A change made to a scene at a tick.
struct SceneChange {
    int tick;
    const char* what;
    void (*change)(Scene&);
};

// The headless walk with its lists beside the walk of every entity (the
// stand-in asked by key), for the same scene.
struct ListedBesideEvery {
    FixedAnimationDb fixed{4};
    AskedEveryTick asked_db{fixed};
    Scene listed{false};
    Scene every{false, &asked_db};

    // Makes the changes due at `t` in both, then ticks both; whether any was due.
    bool tick(std::span<const SceneChange> changes, int t) {
        bool changed = false;
        for (const SceneChange& c : changes) {
            if (c.tick != t) continue;
            c.change(listed);
            c.change(every);
            changed = true;
        }
        listed.tick();
        every.tick();
        return changed;
    }
};

// The undrawn refresh asks the stand-in directly, through the memo of each
// sprite's key. Behaviours changing the animation mid-frame (key, rate, loop,
// start, clock offset, sync frame), loops wrapping, runs ending (sync_flag,
// hide_after_runs) and the frame count changing must leave every sprite as
// asking by key on every tick leaves it.
TEST(UndrawnStore, TheMemoPlaysAsAskingByKeyEveryTick) {
    FixedAnimationDb fixed(4);
    AskedEveryTick asked_db(fixed);
    Scene kept(false);  // the memo
    Scene asked(false, &asked_db);
    int synced = 0;
    for (int t = 1; t <= 240; ++t) {
        for (Scene* scene : {&kept, &asked}) {
            const double now = scene->stage.store.tick * k_tick;
            Sprite& walker = sprite(scene->units[0]);
            Sprite& runner = sprite(scene->units[5]);
            if (t == 17) walker.name = "attack";
            if (t == 23) runner.fps = 7.5;
            if (t == 41) runner.loop = false;
            if (t == 50) walker.ts = now - 0.01;
            if (t == 61) walker.time_offset = 0.02;
            if (t == 70) sprite(scene->units[2]).sync_idx = 3;
            if (t == 80) walker.prefix.reset();
            if (t == 95) runner.loop = true;
            if (t == 130) runner.fps.reset();
            if (t == 150) walker.ts = now + 0.5;
        }
        if (t == 110) kept.animations.frames = fixed.frames = 6;
        kept.tick();
        asked.tick();
        ASSERT_EQ(kept.state(), asked.state()) << "tick " << t;
        synced += sprite(kept.units[2]).sync_flag.value_or(false);
    }
    EXPECT_GT(synced, 10);
    EXPECT_TRUE(sprite(kept.units[1]).hidden);
}

// Headless, the state is worked out when it is read. Read only now and then,
// with starts, key and rate changes, state writes, a sprite out of its list
// for a while, one listed twice and copies between reads, it must hold what
// the refresh of every tick leaves (the stand-in asked by key, which is
// refreshed every tick), new sprites' first refreshes included.
TEST(UndrawnStore, AStateReadNowAndThenIsTheOneEveryTickLeaves) {
    FixedAnimationDb fixed(4);
    AskedEveryTick asked_db(fixed);
    Scene lazy(false);
    Scene eager(false, &asked_db);
    std::vector<Ref<Sprite>> lazy_copies;
    std::vector<Ref<Sprite>> eager_copies;
    int reads = 0;
    for (int t = 1; t <= 260; ++t) {
        for (Scene* scene : {&lazy, &eager}) {
            const double now = scene->stage.store.tick_ts;
            Sprite& walker = sprite(scene->units[0]);
            Sprite& runner = sprite(scene->units[5]);
            Render& render = *scene->units[3]->render;
            if (t == 9) walker.name = "attack";
            if (t == 14 || t == 77) {
                // A start as the helpers make it, after this tick's refresh.
                runner.ts = now;
                runner.runs = 0;
            }
            if (t == 20) runner.fps = 7.5;
            if (t == 33) walker.sync_idx = 2;
            if (t == 40) runner.loop = false;
            if (t == 47) walker.sync_idx.reset();
            if (t == 52) walker.time_offset = 0.02;
            if (t == 58) runner.sync_flag.reset();
            if (t == 63) walker.animated = false;
            if (t == 71) walker.animated = true;
            if (t == 85) walker.prefix.reset();
            if (t == 90) render.sprites.push_back(render.sprites[0]);
            if (t == 90) render.frames.push_back(std::make_shared<RenderFrame>());
            if (t == 99) {
                render.sprites.pop_back();
                render.frames.pop_back();
            }
            if (t == 104) {
                render.sprites.emplace_back();
                std::swap(render.sprites[0], render.sprites.back());
            }
            if (t == 118) std::swap(render.sprites[0], render.sprites.back());
            if (t == 121) render.sprites.pop_back();
            if (t == 130) runner.fps.reset();
            if (t == 140 || t == 190) {
                auto& copies = scene == &lazy ? lazy_copies : eager_copies;
                copies.push_back(scene->units[0]->render->sprites[0].deep_copy());
                copies.push_back(scene->units[5]->render->sprites[0].deep_copy());
            }
            if (t == 150) walker.ts = now + 0.5;
            if (t == 170) runner.runs = runner.runs + 3;
        }
        lazy.tick();
        eager.tick();
        // Reads at uneven gaps, so some span many refreshes.
        if (t % 11 != 0 && t % 17 != 0 && t != 90 && t != 100 && t != 119) continue;
        ++reads;
        ASSERT_EQ(lazy.state(), eager.state()) << "tick " << t;
    }
    ASSERT_EQ(lazy_copies.size(), eager_copies.size());
    for (std::size_t i = 0; i < lazy_copies.size(); ++i) {
        EXPECT_EQ(sprite_fields(lazy_copies[i]), sprite_fields(eager_copies[i])) << "copy " << i;
    }
    EXPECT_GT(reads, 30);
    EXPECT_GT(sprite(lazy.units[5]).runs, 3);
}

// Headless, the walk visits only the sprites that need an eager refresh, the
// following ones and the bars; the rest follow the store's clock. Each way a
// sprite can change what it needs after insertion (its members written,
// through reflection or as a whole, shared with a new entity, its entity
// removed while the sprite is kept) must leave it as the walk of every
// entity does (the stand-in asked by key, which walks every entity).
TEST(UndrawnStore, ASpriteChangedAfterInsertionIsRefreshedAsTheWalkOfEveryEntityDoes) {
    const SceneChange changes[] = {
        {12, "hides after its runs", [](Scene& s) { sprite(s.units[0]).hide_after_runs = 3; }},
        {15, "an inline animation",
         [](Scene& s) {
             sprite(s.units[3]).animation = Table::make_record({{"prefix", "walker_walk"}, {"from", 1}, {"to", 3}});
         }},
        {18, "skeletal", [](Scene& s) { sprite(s.units[5]).exo = true; }},
        {26, "through reflection",
         [](Scene& s) {
             std::string error;
             EXPECT_TRUE(set_property(entity_node(s.units[2]), "render.sprites[1].hide_after_runs", 5, error)) << error;
         }},
        {31, "follows a sprite that hides after its runs",
         [](Scene& s) {
             Sprite& follower = sprite(s.units[6]);
             follower.track_sprite_id = 1;
             follower.track_id = s.units[2]->id;
         }},
        {40, "plain again", [](Scene& s) { sprite(s.units[3]).animation = Value(); }},
        {44, "not skeletal again", [](Scene& s) { sprite(s.units[5]).exo = false; }},
        {52, "assigned as a whole from one that hides",
         [](Scene& s) {
             Sprite other = sprite(s.units[5]);
             other.hide_after_runs.emplace(9);
             sprite(s.units[5]) = other;
         }},
        {57, "follows nothing again", [](Scene& s) { sprite(s.units[6]).track_id.reset(); }},
        {70, "a plain one shared with a new entity",
         [](Scene& s) {
             EntityPtr twin = s.spawn("fx_deco", 0, 0);
             twin->render->sprites[0] = s.units[3]->render->sprites[0];
         }},
        {80, "no longer hides", [](Scene& s) { sprite(s.units[0]).hide_after_runs.reset(); }},
    };
    ListedBesideEvery scenes;
    Scene& listed = scenes.listed;
    Scene& every = scenes.every;
    for (Scene* scene : {&listed, &every}) {
        // A plain sprite to follow another later: units[6].
        scene->units.push_back(scene->unit(20, 20));
    }
    // Kept after its entity leaves (units[4] goes at tick 60).
    const Ref<Sprite> kept_listed = listed.units[4]->render->sprites[0];
    const Ref<Sprite> kept_every = every.units[4]->render->sprites[0];
    for (int t = 1; t <= 150; ++t) {
        const bool changed = scenes.tick(changes, t);
        // Reads right after a change and at uneven gaps, so some span many refreshes.
        if (!changed && t % 13 != 0 && t % 7 != 0) continue;
        ASSERT_EQ(listed.state(), every.state()) << "tick " << t;
        ASSERT_EQ(sprite_fields(kept_listed), sprite_fields(kept_every)) << "tick " << t;
    }
    // The changes did what they are there for.
    EXPECT_TRUE(sprite(listed.units[2]).hidden);
    EXPECT_TRUE(sprite(listed.units[6]).hidden);
    EXPECT_TRUE(sprite(listed.units[0]).hidden);
    EXPECT_GT(sprite(listed.units[5]).runs, 3);
}

// The render's own lists edited after insertion: a sprite put in another's
// place, more sprites than frames or fewer, two swapped, one given through
// reflection, a new render given to the entity, a shown bar given to an
// entity that had none or in place of its faded one, a hurt unit let in. The listed walk checks the
// renders only after a write of some render's lists, visits only the entities
// that came or left and the bars unless a render or bar handle was written,
// and must notice each as the walk of every entity does, one frame per
// sprite or not.
TEST(UndrawnStore, ARendersListsEditedAfterInsertionPlayAsTheWalkOfEveryEntity) {
    const SceneChange changes[] = {
        {10, "a sprite that hides put in a plain one's place",
         [](Scene& s) {
             auto other = Ref<Sprite>::make(sprite(s.units[5]));
             other->hide_after_runs.emplace(4);
             s.units[5]->render->sprites[0] = other;
         }},
        {16, "a sprite more than the frames",
         [](Scene& s) {
             auto extra = Ref<Sprite>::make(sprite(s.units[0]));
             extra->hide_after_runs.emplace(2);
             s.units[0]->render->sprites.push_back(extra);
         }},
        {22, "its frame as well", [](Scene& s) { s.units[0]->render->frames.push_back(std::make_shared<RenderFrame>()); }},
        {30, "the two swapped",
         [](Scene& s) { std::swap(s.units[0]->render->sprites[0], s.units[0]->render->sprites[1]); }},
        {38, "a frame fewer than the sprites", [](Scene& s) { s.units[0]->render->frames.pop_back(); }},
        {46, "no frame at all", [](Scene& s) { s.units[2]->render->frames.clear(); }},
        {55, "no sprite at all", [](Scene& s) { s.units[3]->render->sprites.clear(); }},
        {62, "a sprite that hides given through reflection to the frame left",
         [](Scene& s) {
             std::string error;
             const Value given = Table::make_record({{"prefix", "walker"}, {"name", "walk"}, {"hide_after_runs", 3}});
             EXPECT_TRUE(set_property(entity_node(s.units[3]), "render.sprites[1]", given, error)) << error;
         }},
        {70, "a new render, its sprite hiding, given to a plain one's entity",
         [](Scene& s) {
             Ref<Render> copy = s.units[6]->render.deep_copy();
             copy->sprites[0]->hide_after_runs.emplace(5);
             s.units[6]->render = copy;
         }},
        {76, "a shown bar given to an entity without health, which fades it out",
         [](Scene& s) { s.sparks->health_bar = s.units[3]->health_bar.deep_copy(); }},
        {80, "a full unit's faded bar replaced by a shown one, which fades out",
         [](Scene& s) {
             Ref<HealthBar> shown = s.units[1]->health_bar.deep_copy();
             shown->alpha = 255;
             s.units[1]->health_bar = shown;
         }},
        {84, "a hurt unit let in, its bar fading in",
         [](Scene& s) {
             s.units.push_back(s.unit(60, 60));
             s.units.back()->health->hp = 500;
         }},
        {86, "a full unit's health record replaced by a hurt one, its bar fading in",
         [](Scene& s) {
             Ref<Health> hurt = s.units[2]->health.deep_copy();
             hurt->hp = 1;
             s.units[2]->health = hurt;
         }},
    };
    ListedBesideEvery scenes;
    Scene& listed = scenes.listed;
    Scene& every = scenes.every;
    // A plain sprite's entity: units[6].
    for (Scene* scene : {&listed, &every}) scene->units.push_back(scene->unit(20, 20));
    for (int t = 1; t <= 90; ++t) {
        const bool changed = scenes.tick(changes, t);
        if (!changed && t % 5 != 0) continue;
        ASSERT_EQ(listed.state(), every.state()) << "tick " << t;
    }
    // The edits did what they are there for.
    EXPECT_TRUE(sprite(listed.units[5]).hidden);
    EXPECT_TRUE(sprite(listed.units[0]).hidden);
    EXPECT_TRUE(sprite(listed.units[3]).hidden);
    EXPECT_TRUE(sprite(listed.units[6]).hidden);
    EXPECT_LT(listed.sparks->health_bar->alpha, 255);
    EXPECT_LT(listed.units[1]->health_bar->alpha, 255);
    EXPECT_GT(listed.units.back()->health_bar->alpha, 0);
    EXPECT_GT(listed.units[2]->health_bar->alpha, 0);
}

// A bar's fade fields written after it came to rest: shown, hidden and shown
// again, its opacity given through reflection, a fade started by hand, its
// fade switched off and on, the whole record assigned, and one record held by
// two entities whose health differs, mid-fade or at rest for one of them. The listed walk passes over a bar at
// rest while no fade field was written, and must fade each as the walk of
// every entity does.
TEST(UndrawnStore, ABarsFadeFieldsWrittenAtRestFadeAsTheWalkOfEveryEntity) {
    const SceneChange changes[] = {
        {10, "a full unit's faded bar shown", [](Scene& s) { s.units[0]->health_bar->alpha = 255; }},
        {20, "a faded bar hidden", [](Scene& s) { s.units[5]->health_bar->hidden = true; }},
        {24, "and shown again with a hurt unit",
         [](Scene& s) {
             s.units[5]->health->hp = 10;
             s.units[5]->health_bar->hidden = false;
         }},
        {34, "an opacity given through reflection",
         [](Scene& s) {
             std::string error;
             EXPECT_TRUE(set_property(entity_node(s.units[1]), "health_bar.alpha", 200, error)) << error;
         }},
        {40, "a bar that never fades, at full opacity",
         [](Scene& s) {
             s.units[2]->health_bar->disable_fade = true;
             s.units[2]->health_bar->alpha = 255;
         }},
        {48, "and fades again", [](Scene& s) { s.units[2]->health_bar->disable_fade = false; }},
        {56, "a fade started by hand",
         [](Scene& s) {
             s.units[0]->health_bar->alpha = 255;
             s.units[0]->health_bar->fade_ts = s.stage.store.tick_ts - 0.1;
         }},
        {64, "the whole record assigned a shown one",
         [](Scene& s) {
             HealthBar shown = *s.units[1]->health_bar;
             shown.alpha = 255;
             *s.units[1]->health_bar = shown;
         }},
        {70, "one bar, mid-fade, held by a hurt unit and a full one",
         [](Scene& s) {
             s.units[0]->health->hp = 10;
             s.units[0]->health_bar->alpha = 128;
             s.units[0]->health_bar->fade_ts = s.stage.store.tick_ts - 0.1;
             s.units[5]->health->hp = s.units[5]->health->hp_max;
             s.units[5]->health_bar = s.units[0]->health_bar;
         }},
        {80, "held by one again", [](Scene& s) { s.units[5]->health_bar = s.units[5]->health_bar.deep_copy(); }},
        {86, "a hurt unit's shown bar, at rest, held by a full one too",
         [](Scene& s) {
             s.units[1]->health->hp = 10;
             s.units[1]->health_bar->alpha = 255;
             s.units[2]->health_bar = s.units[1]->health_bar;
         }},
    };
    // One after the other: the fade writes of one scene would move the count
    // the other's listed walk reads, and it would never pass a bar over.
    ListedBesideEvery scenes;
    Scene& listed = scenes.listed;
    Scene& every = scenes.every;
    const auto play = [&](Scene& scene, int t) {
        for (const SceneChange& c : changes) {
            if (c.tick == t) c.change(scene);
        }
        scene.tick();
    };
    std::vector<std::string> states;
    std::vector<double> shared_alphas;
    for (int t = 1; t <= 100; ++t) {
        play(listed, t);
        states.push_back(listed.state());
        if (t > 70 && t < 80) shared_alphas.push_back(listed.units[0]->health_bar->alpha);
    }
    for (int t = 1; t <= 100; ++t) {
        play(every, t);
        ASSERT_EQ(states[static_cast<std::size_t>(t - 1)], every.state()) << "tick " << t;
    }
    // The writes did what they are there for: each bar faded.
    EXPECT_EQ(listed.units[0]->health_bar->alpha, 255);
    EXPECT_EQ(listed.units[1]->health_bar->alpha, 255);
    EXPECT_EQ(listed.units[5]->health_bar->alpha, 0);
    EXPECT_TRUE(std::any_of(shared_alphas.begin(), shared_alphas.end(), [](double a) { return a > 0 && a < 255; }));
}

// A long headless run keeps a bounded clock: the world is listed anew with a
// new clock now and then, and what a sprite reads must not change by it, nor
// for a sprite whose entity left before (it keeps the old clock).
TEST(UndrawnStore, ALongRunsClockKeepsOnlyRecentRefreshes) {
    ListedBesideEvery scenes;
    Scene& listed = scenes.listed;
    Scene& every = scenes.every;
    // units[4] leaves at tick 60.
    const Ref<Sprite> kept_listed = listed.units[4]->render->sprites[0];
    const Ref<Sprite> kept_every = every.units[4]->render->sprites[0];
    std::size_t longest = 0;
    for (int t = 1; t <= 4400; ++t) {
        scenes.tick({}, t);
        longest = std::max(longest, sprite(listed.units[0]).lazy.clock->refreshes.size());
        // Around each new clock, and now and then.
        if (t % 4096 > 3 && t % 4096 < 4093 && t % 397 != 0) continue;
        ASSERT_EQ(listed.state(), every.state()) << "tick " << t;
        ASSERT_EQ(sprite_fields(kept_listed), sprite_fields(kept_every)) << "tick " << t;
    }
    EXPECT_GT(longest, 4000u);
    EXPECT_LE(longest, 4098u);
}

TEST(UndrawnStore, DrawingAgainGivesTheDrawnListOnTheNextTick) {
    Scene drawn(true);
    Scene undrawn(false);
    for (int t = 0; t < 200; ++t) {
        drawn.tick();
        undrawn.tick();
    }
    undrawn.stage.store.drawn = true;
    drawn.tick();
    undrawn.tick();
    const auto& expected = drawn.stage.store.render_frames;
    const auto& got = undrawn.stage.store.render_frames;
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) {
        return render_frame_before(*a, *b);
    }));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(drawn_fields(*got[i]), drawn_fields(*expected[i])) << "frame " << i;
    }
}

}  // namespace
}  // namespace zq
