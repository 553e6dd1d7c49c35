/*
 * Tests run the particle system in a small stage whose clock moves in fixed ticks, then compare
 * the emitter's live particles and the store's shared frame list with hand-worked values. The
 * fixture supplies fake image, animation and shader services. A test calls start() first, then
 * builds an emitter, sets its fields, inserts it through the simulation queue and ticks. Tick
 * lengths and rates are mostly binary fractions such as 0.125 and 0.25, so many time stamps can be
 * compared exactly instead of within a tolerance.
 */
#include "framework/sim/particle_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/media_fakes.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Every animation shows its frame "<name>_0001" and remembers the question.
class FakeAnimations final : public AnimationDb {
public:
    // One recorded lookup, kept so that a test can check the time and loop flag the system
    // computed, not just the image that came out.
    struct Ask {
        std::string name;
        double time;
        bool loop;
    };
    std::optional<AnimationFrame> fn(std::string_view name, double time, bool loop,
                                     std::optional<double>) const override {
        asked.push_back({std::string(name), time, loop});
        return AnimationFrame{std::string(name) + "_0001", 0, 1};
    }
    std::optional<AnimationFrame> fni(const Value&, double, bool, std::optional<double>) const override {
        return std::nullopt;
    }
    // Mutable because the lookup method is const and still has to record its arguments; entries
    // stay in call order.
    mutable std::vector<Ask> asked;
};

// Every name is a shader of that name.
class FakeShaders final : public ShaderDb {
public:
    // Builds a new object for each lookup, so tests that go through this database compare the
    // shader's name, while pointer identity only means something for a shader object given
    // directly.
    std::shared_ptr<const Shader> get(std::string_view name) const override {
        return std::make_shared<Shader>(Shader{std::string(name)});
    }
};

// The 10 s lifetime outlasts the ticks run by tests that count births, so there a list size equals
// the number emitted. Tests about death or fading set a shorter lifetime themselves.
void register_particle_fx(EntityDb& db) {
    EntityPtr emitter = db.register_t("fx_emitter");
    db.add_comps(emitter, {"pos", "particle_system"});
    emitter->particle_system->particle_lifetime = {10, 10};
    EntityPtr unit = db.register_t("unit");
    db.add_comps(unit, {"pos", "render"});
}

// SetUp stores raw pointers to the fixture's own members in the store, so those services live as
// long as the fixture. Tests may replace or clear a service afterwards, before the ticks that need
// it.
struct Particles : ::testing::Test {
    TestStage stage{{&register_components, &register_particle_fx}};
    MemoryImageDb images;
    FakeAnimations animations;
    FakeShaders shaders;

    void SetUp() override {
        stage.store.services.images = &images;
        stage.store.services.animations = &animations;
        stage.store.services.shaders = &shaders;
        for (const char* name : {"a", "b", "c", "dust", "spark_0001"}) {
            auto image = std::make_shared<ImageDesc>();
            image->name = name;
            images.add(name, image, "fx", 1);
        }
    }
    // Puts only the particle system in the system table, so what a test sees in the frame list
    // comes from this system or from the test itself. It has to run before entities are inserted
    // or ticks are counted.
    void start(double tick_length) {
        SystemTable systems;
        systems["particle_system"] = make_particle_system(stage.hub);
        stage.start(systems, {"particle_system"}, tick_length);
    }
    EntityPtr make_emitter(double rate, Vec2 at = {}) {
        EntityPtr e = stage.db.create_entity("fx_emitter");
        e->particle_system->emission_rate = rate;
        e->pos->x = at.x;
        e->pos->y = at.y;
        return e;
    }
    EntityPtr make_unit(Vec2 at = {}) {
        EntityPtr u = stage.db.create_entity("unit");
        u->pos->x = at.x;
        u->pos->y = at.y;
        return u;
    }
    void insert(const EntityPtr& e) { stage.sim.queue_insert_entity(e); }
    // Returns a reference to the emitter's own list, which changes with each tick; a test that
    // needs an earlier count copies size() before ticking.
    static const std::vector<std::shared_ptr<Particle>>& live(const EntityPtr& e) {
        return e->particle_system->particles;
    }
    static std::vector<double> births(const EntityPtr& e) {
        std::vector<double> out;
        for (const auto& p : live(e)) out.push_back(p->ts);
        return out;
    }
};

// An unset emit_ts gives a first birth at the insertion itself, while a set one counts as the last
// emission, so the first birth follows one period later. With a tick of 0.375 s and a period of
// 0.25 s that gives births at 0 and 0.25 in the first case, and only at 0.25 in the preset one.
TEST_F(Particles, BirthsAreOnePeriodApartFromTheInsertionOn) {
    start(0.375);  // one and a half periods of 0.25 s per tick
    struct Case {
        double ts_offset;
        std::optional<double> preset;  // emit_ts set by the template, relative to the insertion
        std::vector<double> first_tick;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt, {0, 0.25}},
        // A negative offset pre-fills the emitter with particles born earlier.
        {-1, std::nullopt, {-1, -0.75, -0.5, -0.25, 0, 0.25}},
        {0, 0, {0.25}},
    };
    for (const Case& c : cases) {
        // The cases share one running stage, so the expected births are relative to the clock at
        // each insertion.
        const double t0 = stage.store.tick_ts;
        EntityPtr e = make_emitter(4);
        e->particle_system->ts_offset = c.ts_offset;
        if (c.preset) e->particle_system->emit_ts = t0 + *c.preset;
        insert(e);
        stage.ticks(1);
        std::vector<double> want;
        for (double b : c.first_tick) want.push_back(t0 + b);
        EXPECT_EQ(births(e), want) << "offset " << c.ts_offset;
    }

    // Three ticks reach 1.125 s, which holds births at 0, 0.25, 0.5, 0.75 and 1. The half period
    // left over after a tick must carry into the next one, or the births would drift apart.
    const double t0 = stage.store.tick_ts;
    EntityPtr e = make_emitter(4);
    insert(e);
    stage.ticks(3);
    EXPECT_EQ(births(e), (std::vector<double>{t0, t0 + 0.25, t0 + 0.5, t0 + 0.75, t0 + 1}));
}

// Births are spaced by whole periods along the path. With 3.5 periods elapsed over 30 units, one
// period covers 30 / 3.5, about 8.57 units, so three particles land at about 8.57, 17.14 and
// 25.71, and the last half period stays unspent.
TEST_F(Particles, FollowingEmitterSpreadsBirthsAlongThePathTravelled) {
    start(0.125);
    struct Case {
        double periods;  // accumulated when the emitter has moved 30 units
        std::vector<double> xs;
        double last_x;  // where the next emission's path starts
    };
    const std::vector<Case> cases = {
        {3.0, {10, 20, 30}, 30},
        {3.5, {30 / 3.5, 60 / 3.5, 90 / 3.5}, 90 / 3.5},
    };
    for (const Case& c : cases) {
        EntityPtr unit = make_unit();
        EntityPtr e = make_emitter(4);
        e->particle_system->track_id = unit->id;
        insert(unit);
        insert(e);
        stage.ticks(1);
        // The first tick already emits at the unit's starting place, so the checks below skip
        // these older particles.
        const std::size_t before = live(e).size();

        unit->pos->x = 30;
        // The coming tick ends at tick_ts + 0.125, so setting the last emission back from there by
        // the wanted number of periods makes exactly that many elapse.
        e->particle_system->emit_ts = stage.store.tick_ts + 0.125 - c.periods * 0.25;
        stage.ticks(1);

        ASSERT_EQ(live(e).size(), before + c.xs.size()) << c.periods;
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_NEAR(live(e)[before + i]->pos.x, c.xs[i], 1e-9) << c.periods << " particle " << i;
            EXPECT_NEAR(live(e)[before + i]->f->pos.x, c.xs[i], 1e-9);
        }
        // The next path starts at the last birth, not at the emitter. In the 3.5 case that is
        // about 25.71 while the emitter already stands at 30, so the unspent half period keeps its
        // share of the way.
        EXPECT_NEAR(e->particle_system->last_pos->x, c.last_x, 1e-9);
        EXPECT_EQ(e->pos->x, 30);
    }
}

// A pause must build up neither time nor distance. If emit_ts stood still for the 2 s pause, the
// restart would release eight periods of particles at once, spread over the 100 units moved
// meanwhile.
TEST_F(Particles, StoppedEmitterRestartsWithoutABurst) {
    start(0.125);
    EntityPtr unit = make_unit();
    EntityPtr e = make_emitter(4);
    e->particle_system->track_id = unit->id;
    insert(unit);
    insert(e);
    stage.ticks(8);
    const std::size_t emitted = live(e).size();
    ASSERT_GT(emitted, 0u);

    e->particle_system->emit = false;
    unit->pos->x = 100;
    stage.ticks(16);
    EXPECT_EQ(live(e).size(), emitted);

    const double restart = stage.store.tick_ts;
    e->particle_system->emit = true;
    // Two ticks add up to 0.25 s, exactly one period, and the expected count shows that this does
    // not emit yet. The third tick does, and the birth is dated back to restart + 0.25 rather than
    // to the tick's own time.
    stage.ticks(2);
    EXPECT_EQ(live(e).size(), emitted);  // not even one period since the restart
    stage.ticks(1);
    ASSERT_EQ(live(e).size(), emitted + 1);
    EXPECT_EQ(live(e).back()->ts, restart + 0.25);
    EXPECT_EQ(live(e).back()->pos.x, 100);  // from where it is, not along the paused path
}

// An emitter with a draw_order gives all its particles one shared value, the slot times 100000
// plus the entity id, so slot 2 gives 200000 + id. Without one, each particle's order comes from
// its own birth time: births at 0.125 and 0.375 s give 12 and 37.
TEST_F(Particles, FramesTakeTheEmitterSettingsAndTheirDrawOrder) {
    start(0.375);
    EntityPtr slotted = make_emitter(4);
    slotted->particle_system->draw_order = 2;
    EntityPtr plain = make_emitter(8);
    ParticleSystem& s = *plain->particle_system;
    s.anchor = {0.2, 0.8};
    s.z = Z_OBJECTS;
    s.sort_y = 50;
    s.sort_y_offset = -3;
    s.shader = Name("glow");
    s.shader_args = Table::make({1, 2});
    insert(slotted);
    insert(plain);
    stage.ticks(1);

    ASSERT_EQ(live(slotted).size(), 2u);
    for (const auto& p : live(slotted)) EXPECT_EQ(p->f->draw_order, 200000 + static_cast<double>(slotted->id));
    // Later particles draw over earlier ones: the whole hundredths of the birth time.
    std::vector<double> orders;
    for (const auto& p : live(plain)) orders.push_back(p->f->draw_order);
    EXPECT_EQ(orders, (std::vector<double>{0, 12, 25, 37}));

    const RenderFrame& f = *live(plain)[0]->f;
    EXPECT_EQ(f.anchor, (Vec2{0.2, 0.8}));
    EXPECT_EQ(f.z, Z_OBJECTS);
    EXPECT_EQ(f.sort_y, 50);
    EXPECT_EQ(f.sort_y_offset, -3);
    ASSERT_TRUE(f.shader);
    EXPECT_EQ(f.shader->name, "glow");
    EXPECT_TRUE(same(f.shader_args, s.shader_args));
    EXPECT_EQ(live(slotted)[0]->f->z, Z_BULLET_PARTICLES);
    EXPECT_FALSE(live(slotted)[0]->f->shader);
    // Two frames from the slotted emitter and four from the plain one, each in the shared list
    // once.
    EXPECT_EQ(stage.store.render_frames.size(), 6u);
}

// A shader object is used as it is, without the shader database.
TEST_F(Particles, AShaderObjectIsUsedAsItIs) {
    start(0.375);
    const auto tint = std::make_shared<const Shader>(Shader{"own_tint"});
    EntityPtr e = make_emitter(4);
    e->particle_system->shader = tint;
    // With the database gone, the frame's shader can only be the object set on the emitter, which
    // the pointer comparison confirms.
    stage.store.services.shaders = nullptr;
    insert(e);
    stage.ticks(1);
    ASSERT_FALSE(live(e).empty());
    EXPECT_EQ(live(e)[0]->f->shader, tint);
    // Data can only name one.
    std::string error;
    const FieldInfo* f = schema_of<ParticleSystem>().find("shader");
    // Setting a name through the schema has to drop the shader object held before, otherwise the
    // old object would still be there beside the new name. A number is refused.
    EXPECT_TRUE(f->set(e->particle_system.get(), Value("glow"), error));
    EXPECT_EQ(e->particle_system->shader.name, Name("glow"));
    EXPECT_FALSE(e->particle_system->shader.shader);
    EXPECT_FALSE(f->set(e->particle_system.get(), Value(3), error));
}

// The render system's frames share the list; particle frames come and go
// around them without disturbing their order.
TEST_F(Particles, DeadParticlesLeaveAndAnEmptyTimedEmitterGoes) {
    // One particle is born per 0.125 s tick and the source lasts 1 s, so the list first grows and
    // then drains. The last births need 0.9 to 1 s to die, which puts the emitter's removal
    // between 1.9 s and a few ticks past 2 s.
    start(0.125);
    auto other = std::make_shared<RenderFrame>();
    stage.store.render_frames.push_back(other);
    EntityPtr e = make_emitter(8);
    e->particle_system->source_lifetime = 1;
    e->particle_system->particle_lifetime = {0.9, 1};
    insert(e);

    std::optional<double> gone;
    std::size_t most = 0;
    // The bound of 40 ticks, 5 s, turns an emitter that never leaves into a failed check instead
    // of an endless loop.
    for (int tick = 0; tick < 40 && !gone; ++tick) {
        stage.ticks(1);
        if (!stage.in_world(e)) {
            gone = stage.store.tick_ts;
            break;
        }
        // Rebuilds the whole expected list each tick: the foreign frame first, then the live
        // particles' frames in birth order. This catches both a frame left behind and a removal
        // that reorders its neighbours.
        std::vector<std::shared_ptr<RenderFrame>> want{other};
        for (const auto& p : live(e)) {
            want.push_back(p->f);
            EXPECT_LT(stage.store.tick_ts - p->ts, p->lifetime);
        }
        most = std::max(most, live(e).size());
        EXPECT_EQ(stage.store.render_frames, want) << "at " << stage.store.tick_ts;
    }
    // Makes sure that several particles were alive together, so the order checks above had
    // something to compare.
    EXPECT_GT(most, 5u);
    ASSERT_TRUE(gone);
    EXPECT_GE(*gone, 1.9);
    EXPECT_LE(*gone, 2.3);
    EXPECT_EQ(stage.store.render_frames, (std::vector<std::shared_ptr<RenderFrame>>{other}));
}

TEST_F(Particles, RemovedEmitterTakesItsFramesAlong) {
    start(0.125);
    auto other = std::make_shared<RenderFrame>();
    stage.store.render_frames.push_back(other);
    EntityPtr e = make_emitter(8);
    insert(e);
    stage.ticks(4);
    ASSERT_GT(live(e).size(), 1u);
    // Removal is only queued here; the tick that follows carries it out. The particles are still
    // well within their 10 s, so their frames have to go with the emitter rather than by age.
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(e));
    EXPECT_TRUE(live(e).empty());
    EXPECT_EQ(stage.store.render_frames, (std::vector<std::shared_ptr<RenderFrame>>{other}));
}

// With three values the keyframes sit at phases 0, 0.5 and 1, so phase 0.75 is half way from 255
// to 0 and gives 127.5. A single value needs an answer of its own, since n - 1 would be zero
// there.
TEST(ParticleKeyframe, ValuesSpreadEvenlyOverTheLife) {
    struct Case {
        std::vector<double> list;
        double phase;
        double want;
    };
    const std::vector<Case> cases = {
        {{}, 0.5, 7},  // the default
        {{3}, 0.9, 3},
        {{255, 0}, 0.5, 127.5},
        {{255, 255, 0}, 0.25, 255},
        {{255, 255, 0}, 0.5, 255},
        {{255, 255, 0}, 0.75, 127.5},
        {{0, 10, 30}, 0, 0},
        {{0, 10}, std::nextafter(1.0, 0.0), 10},  // a rounding step short of the end
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(particle_keyframe(c.list, c.phase, 7), c.want, 1e-9) << c.list.size() << " at " << c.phase;
    }
}

// At phase 0.5 the x scale is 2, half way from 1 to 3, and the y scale is the single value 2; the
// fixed scale_var of 2 doubles both to 4. Alpha falls to 127.5 and the sort offset reaches 5.
TEST_F(Particles, ParticlesFadeScaleAndSortOverTheirLife) {
    start(0.25);
    EntityPtr e = make_emitter(4);
    ParticleSystem& s = *e->particle_system;
    s.particle_lifetime = {1, 1};
    s.alphas = {255, 0};
    s.scales_x = {1, 3};
    s.scales_y = {2};
    s.scale_var = MinMax{2, 2};
    s.sort_y_offsets = std::vector<double>{0, 10};
    s.name = Name("dust");
    s.animated = false;
    insert(e);
    stage.ticks(2);  // the first particle, born at 0, is half way through its life
    const RenderFrame& f = *live(e).front()->f;
    EXPECT_EQ(f.alpha, 127.5);
    EXPECT_EQ(f.scale, (Vec2{4, 4}));
    EXPECT_EQ(f.sort_y_offset, 5);
    ASSERT_TRUE(f.ss);
    EXPECT_EQ(f.ss->name, "dust");
}

// Each draw is its own uniform value: lifetime, birth area, direction spread,
// speed, rotation spread, spin, scale (two with scale_same_aspect off), name.
TEST_F(Particles, NewParticlesDrawFromTheirRanges) {
    // The draws give, in order: lifetime 0.5 + 0.5 = 1; birth x centred at 100; birth y 50 - 0.25
    // * 2 = 49.5; direction 1 + 0.5 * 0.5 = 1.25; speed 15; no change of rotation; spin 2; scales
    // 1 and 1.5; and name 2 of 2. One draw more, fewer or in another place shifts every later
    // value, so a change in the drawing order fails here.
    Random draws = Random::scripted({0.5, 0.5, 0.25, 0.75, 0.5, 0.5, 0.5, 0.0, 0.5, 0.75});
    stage.store.services.random = &draws;
    start(1);
    EntityPtr e = make_emitter(1, {100, 50});
    ParticleSystem& s = *e->particle_system;
    s.emit_ts = -0.5;  // one particle, born at 0.5
    s.particle_lifetime = {0.5, 1.5};
    s.emit_area_spread = Vec2{4, 2};
    s.emit_speed = MinMax{10, 20};
    s.emit_spread = 0.5;
    s.emit_direction = 1;
    s.spin = MinMax{1, 3};
    s.scale_var = MinMax{1, 2};
    s.scale_same_aspect = false;
    s.names = std::vector<Name>{"a", "b"};
    insert(e);
    stage.ticks(1);

    ASSERT_EQ(live(e).size(), 1u);
    const Particle& p = *live(e)[0];
    EXPECT_EQ(p.ts, 0.5);
    EXPECT_EQ(p.lifetime, 1);
    const Vec2 speed = polar(15, 1.25);
    EXPECT_NEAR(p.speed.x, speed.x, 1e-12);
    EXPECT_NEAR(p.speed.y, speed.y, 1e-12);
    // Born at (100, 49.5), then moved for the half second since its birth.
    EXPECT_NEAR(p.pos.x, 100 + speed.x * 0.5, 1e-12);
    EXPECT_NEAR(p.pos.y, 49.5 + speed.y * 0.5, 1e-12);
    EXPECT_EQ(p.spin, 2);
    // The particle starts turned to its emission direction, 1.25, and its spin of 2 adds 1 over
    // the half second since its birth.
    EXPECT_NEAR(p.r, 1.25 + 2 * 0.5, 1e-12);
    EXPECT_EQ(p.scale_factor, (Vec2{1, 1.5}));
    EXPECT_EQ(p.name_idx, 2u);
    ASSERT_TRUE(p.f->ss);
    EXPECT_EQ(p.f->ss->name, "b");
}

// The three ticks bear two, two and one particles, so the turn has to be kept on the emitter
// between ticks; starting again each tick would give 1, 2, 1, 2, 1.
TEST_F(Particles, CycleNamesTakesTheNamesInTurnAcrossTicks) {
    start(0.375);
    EntityPtr e = make_emitter(4);
    e->particle_system->names = std::vector<Name>{"a", "b", "c"};
    e->particle_system->cycle_names = true;
    insert(e);
    stage.ticks(3);
    std::vector<std::size_t> idx;
    std::string shown;
    for (const auto& p : live(e)) {
        // Valid indices start at 1, so 0 marks a particle without a name.
        idx.push_back(p->name_idx.value_or(0));
        shown += p->f->ss ? p->f->ss->name : "-";
    }
    EXPECT_EQ(idx, (std::vector<std::size_t>{1, 2, 3, 1, 2}));
    EXPECT_EQ(shown, "abcab");
}

// Particles that die before their first update still take their turn of the
// names: an emitter of short-lived particles names the survivors as one of
// long-lived particles names its newest.
TEST_F(Particles, ParticlesDeadAtBirthStillTakeTheirTurnOfTheNames) {
    start(1.0);  // four periods per tick
    EntityPtr lasting = make_emitter(4);
    EntityPtr brief = make_emitter(4);
    // Births are 0.25 s apart and live only 0.1 s, so those earlier in a tick are already too old
    // when it ends; the one born at the tick's own time is left.
    brief->particle_system->particle_lifetime = {0.1, 0.1};
    for (const EntityPtr& e : {lasting, brief}) {
        e->particle_system->names = std::vector<Name>{"a", "b", "c"};
        e->particle_system->cycle_names = true;
        insert(e);
    }
    for (int tick = 1; tick <= 4; ++tick) {
        SCOPED_TRACE(tick);
        stage.ticks(1);
        ASSERT_FALSE(live(brief).empty());
        ASSERT_LT(live(brief).size(), live(lasting).size());
        // Both emitters have had the same number of births, so the counter must agree although
        // their lists differ in length. Skipping the dead would leave the brief one behind.
        EXPECT_EQ(brief->particle_system->_last_name_idx, lasting->particle_system->_last_name_idx);
        EXPECT_EQ(live(brief).back()->name_idx, live(lasting).back()->name_idx);
    }
}

TEST_F(Particles, AnimatedParticlesPlayFromTheirBirth) {
    start(0.25);
    EntityPtr e = make_emitter(4);
    e->particle_system->animated = true;
    e->particle_system->name = Name("spark");
    e->particle_system->animation_fps = 60;
    e->particle_system->loop = false;
    insert(e);
    stage.ticks(1);
    // One lookup per live particle, oldest first. Playback time is the age scaled by animation_fps
    // / 30, so 0.25 s at 60 becomes 0.5.
    ASSERT_EQ(animations.asked.size(), 2u);
    // Ages 0.25 and 0 s, played at twice the 30 frames per second.
    EXPECT_EQ(animations.asked[0].name, "spark");
    EXPECT_EQ(animations.asked[0].time, 0.5);
    EXPECT_EQ(animations.asked[1].time, 0);
    EXPECT_FALSE(animations.asked[0].loop);
    ASSERT_TRUE(live(e)[0]->f->ss);
    EXPECT_EQ(live(e)[0]->f->ss->name, "spark_0001");
}

// A unit whose sprite 1 shows a skeletal frame with the attach point "hand"
// 5 right and 3 down of its position, scaled 2 and turned a quarter.
EntityPtr skeletal_unit(TestStage& stage, Vec2 at) {
    EntityPtr u = stage.db.create_entity("unit");
    u->pos->x = at.x;
    u->pos->y = at.y;
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->attach_points = {"hand"};
    skeleton->attach_idx["hand"] = 1;
    auto frame = std::make_shared<SkeletalFrame>();
    frame->exo = skeleton;
    SkeletalEntry hand;
    hand.type = 8;
    hand.x = 5;
    hand.y = 3;
    hand.sx = 2;
    hand.sy = 2;
    hand.r = std::numbers::pi / 2;
    frame->entries = {SkeletalEntry{}, hand};
    frame->a[1] = 2;
    auto f = std::make_shared<RenderFrame>();
    f->exo_frame = frame;
    f->exo = skeleton;
    // Replaces the template's frames, so the skeletal frame is the only one on the unit.
    u->render->frames = {f};
    return u;
}

TEST_F(Particles, FollowsAnAttachPointOfTheFollowedSkeleton) {
    start(1);
    struct Case {
        const char* point;
        Vec2 emitter;  // where the emitter stands after the tick
        Vec2 particle;
        double r;
    };
    // For "hand" the emitter's y is 60 - 3 = 57, as skeleton y runs downwards and world y upwards;
    // the particle's is 57 + 2 - 5 = 54. For "foot" the emitter stays at the origin and the
    // particle's x is 1 + 10 * 0.5 = 6.
    const std::vector<Case> cases = {
        // emit_offset (1, 0) scaled by 2 and turned a quarter: (0, 2); speed 10 turned to -pi/2 for 0.5 s.
        {"hand", {55, 57}, {55, 54}, -std::numbers::pi / 2},
        // No such attach point: nothing moves, and the plain offset and rules apply.
        {"foot", {0, 0}, {6, 0}, 0},
    };
    for (const Case& c : cases) {
        EntityPtr unit = skeletal_unit(stage, {50, 60});
        EntityPtr e = make_emitter(1);
        ParticleSystem& s = *e->particle_system;
        // Taken from the current clock because the second case starts when the first has already
        // used a tick. One and a half periods have elapsed at the tick, so one particle is born
        // and is half a second old.
        s.emit_ts = stage.store.tick_ts - 0.5;
        s.track_id = unit->id;
        s.track_sprite_id = 1;
        s.track_attach_point = Name(c.point);
        s.track_rotation = true;
        s.track_direction = true;
        s.emit_offset = Vec2{1, 0};
        s.emit_speed = MinMax{10, 10};
        insert(unit);
        insert(e);
        stage.ticks(1);
        ASSERT_EQ(live(e).size(), 1u) << c.point;
        EXPECT_NEAR(e->pos->x, c.emitter.x, 1e-12) << c.point;
        EXPECT_NEAR(e->pos->y, c.emitter.y, 1e-12) << c.point;
        const Particle& p = *live(e)[0];
        EXPECT_NEAR(p.pos.x, c.particle.x, 1e-12) << c.point;
        EXPECT_NEAR(p.pos.y, c.particle.y, 1e-12) << c.point;
        EXPECT_NEAR(p.r, c.r, 1e-12) << c.point;
    }
}

// The emitter is created at the origin and has to jump to the unit's place plus track_offset, (20,
// 30 + 10), before it emits.
TEST_F(Particles, FollowsAnEntityWithOffsetAndTheRotationOfItsFirstSprite) {
    start(1);
    EntityPtr unit = make_unit({20, 30});
    unit->render->sprites[0]->r = 0.5;
    EntityPtr e = make_emitter(1);
    ParticleSystem& s = *e->particle_system;
    s.emit_ts = -0.5;
    s.track_id = unit->id;
    s.track_offset = Vec2{0, 10};
    s.track_rotation = true;
    insert(unit);
    insert(e);
    stage.ticks(1);
    EXPECT_EQ(e->pos->x, 20);
    EXPECT_EQ(e->pos->y, 40);
    ASSERT_EQ(live(e).size(), 1u);
    // Exactly at the followed place: the first emission is not spread over the jump from the
    // origin.
    EXPECT_EQ(live(e)[0]->pos, (Vec2{20, 40}));
    EXPECT_EQ(live(e)[0]->r, 0.5);
}

// The emitter is not dropped together with its target. It stops emitting, its source lifetime
// becomes 0, the remaining particles live out their 0.5 s, and the empty emitter then leaves the
// world.
TEST_F(Particles, LosingTheFollowedEntityEndsTheEmitterGracefully) {
    start(0.125);
    EntityPtr unit = make_unit();
    EntityPtr e = make_emitter(8);
    e->particle_system->track_id = unit->id;
    e->particle_system->particle_lifetime = {0.5, 0.5};
    insert(unit);
    insert(e);
    stage.ticks(4);
    const std::size_t emitted = live(e).size();
    ASSERT_GT(emitted, 0u);

    stage.sim.queue_remove_entity(unit);
    stage.ticks(1);
    EXPECT_FALSE(e->particle_system->emit);
    EXPECT_EQ(e->particle_system->source_lifetime, 0);
    EXPECT_LE(live(e).size(), emitted);
    stage.ticks(4);
    EXPECT_TRUE(live(e).empty());
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(e));
}

TEST_F(Particles, EmitDurationStopsTheEmission) {
    start(0.125);
    EntityPtr e = make_emitter(8);
    e->particle_system->emit_duration = 0.5;
    insert(e);
    stage.ticks(4);  // 0.5 s: not yet beyond
    EXPECT_TRUE(e->particle_system->emit);
    EXPECT_EQ(e->particle_system->emit_duration_ts, 0.125);
    // The duration counts from the first tick at 0.125 s. The fifth tick is exactly 0.5 s after it
    // and still emits; the sixth, at 0.625 s, is beyond the duration and stops it.
    stage.ticks(1);
    EXPECT_TRUE(e->particle_system->emit);
    stage.ticks(1);
    EXPECT_FALSE(e->particle_system->emit);
    const std::size_t emitted = live(e).size();
    stage.ticks(4);
    EXPECT_EQ(live(e).size(), emitted);
}

// A copy made from an emitter in the world shares that emitter's particle
// records; it must not move or drop them as its own.
TEST_F(Particles, CopyOfALiveEmitterStartsWithoutParticles) {
    start(0.125);
    EntityPtr e = make_emitter(8);
    insert(e);
    stage.ticks(4);
    const std::size_t emitted = live(e).size();
    ASSERT_GT(emitted, 0u);
    EntityPtr copy = stage.db.clone_entity(e);
    insert(copy);
    stage.ticks(1);
    // A tick of one period at this rate gives at most two births, one at each end, so a larger
    // count would mean that inherited particles were kept.
    EXPECT_LE(live(copy).size(), 2u);
    for (const auto& p : live(copy)) {
        EXPECT_EQ(std::count(live(e).begin(), live(e).end(), p), 0);
    }
    // Each live particle owns one frame in the shared list, so the sum fails if the copy dropped
    // the original's frames or added them again.
    std::size_t frames = live(e).size() + live(copy).size();
    EXPECT_EQ(stage.store.render_frames.size(), frames);
}

}  // namespace
}  // namespace zq
