/*
 * Runs a stage tick by tick and checks what the sprites and their render frames hold afterwards. A
 * test fills the fake databases it needs before start(), spawns entities, changes their sprites'
 * fields and then ticks. Start times are set relative to next_ts(), the time of the coming tick,
 * so the expected frame can be counted in whole ticks.
 */
#include "framework/sim/render_sprites.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "framework/sim/render_test_stage.hpp"

namespace zq {
namespace {

using namespace render_test;
using RenderSprites = RenderStage;

TEST_F(RenderSprites, AnimatedSpritesCountRunsAndRaiseTheSyncFlag) {
    // Four frames, one per tick, make a pass of four ticks. Only the first gets an image, for the
    // checks of ss at the end.
    animations.db["walker_walk"] = range("walker", 1, 4);
    add_image("walker_0001");
    start();
    EntityPtr plain = spawn("fx_deco", 10, 20);
    EntityPtr synced = spawn("fx_deco");
    EntityPtr once = spawn("fx_deco");
    for (const EntityPtr& e : {plain, synced, once}) {
        sprite(e).prefix = Name("walker");
        sprite(e).name = "walk";
        // The clock is then zero at the first tick, which shows frame 1.
        sprite(e).ts = next_ts();
    }
    sprite(synced).sync_idx = 3;
    sprite(once).hide_after_runs = 1;

    // Tick n shows frame n of the pass; tick 5 starts the second pass.
    const struct {
        // The plain flag is up on tick 1 because it was never set, and on ticks 5 and 9 because
        // the runs went up. The synced one follows frame 3 of each pass instead. The third sprite
        // hides once its runs reach 1 and stays hidden, as nothing clears the flag.
        double runs, index;
        bool plain_sync, synced_sync, once_hidden;
    } ticks[] = {
        {0, 1, true, false, false},  {0, 2, false, false, false}, {0, 3, false, true, false},
        {0, 4, false, false, false}, {1, 1, true, false, true},   {1, 2, false, false, true},
        {1, 3, false, true, true},   {1, 4, false, false, true},  {2, 1, true, false, true},
    };
    for (std::size_t t = 0; t < std::size(ticks); ++t) {
        stage.ticks(1);
        const auto& c = ticks[t];
        EXPECT_EQ(sprite(plain).runs, c.runs) << "tick " << t + 1;
        EXPECT_EQ(sprite(plain).frame_idx, c.index) << "tick " << t + 1;
        EXPECT_EQ(sprite(plain).sync_flag, c.plain_sync) << "tick " << t + 1;
        EXPECT_EQ(sprite(synced).sync_flag, c.synced_sync) << "tick " << t + 1;
        EXPECT_EQ(sprite(once).hidden, c.once_hidden) << "tick " << t + 1;
        EXPECT_EQ(frame(once).hidden, c.once_hidden) << "tick " << t + 1;
    }
    // The ninth tick is frame 1 of the third pass, so the one image that exists is showing again.
    EXPECT_EQ(sprite(plain).frame_name, Name("walker_0001"));
    EXPECT_EQ(frame(plain).ss, images.s("walker_0001"));
    EXPECT_EQ(frame(plain).pos, (Vec2{10, 20}));
    stage.ticks(1);
    EXPECT_EQ(frame(plain).ss, nullptr);  // walker_0002 is not an image
}

TEST_F(RenderSprites, StillImagesInlineAnimationsAndFutureStarts) {
    add_image("tower_base");
    add_image("banner_0004");
    start();
    EntityPtr still = spawn("fx_deco");
    sprite(still).animated = false;
    sprite(still).name = "tower_base";
    EntityPtr banner = spawn("fx_deco");
    sprite(banner).animation = Table::make_record({{"prefix", "banner"}, {"from", 3}, {"to", 6}});
    // Five ticks into the four frames 3 to 6 is one full run and one frame more: runs is 1 and the
    // second frame, banner_0004, shows.
    sprite(banner).ts = next_ts() - 5 * k_tick;
    EntityPtr later = spawn("fx_deco");
    // A start between two ticks avoids an exact comparison of times: the ticks at 0 and 1 come
    // before 1.5 and hide the frame, the one at 2 shows it.
    sprite(later).ts = next_ts() + 1.5 * k_tick;
    sprite(later).pos = Vec2{7, 8};
    stage.ticks(1);

    EXPECT_EQ(frame(still).ss, images.s("tower_base"));
    EXPECT_EQ(sprite(still).runs, 0);
    EXPECT_EQ(sprite(still).frame_idx, 1);
    // A still sprite always stands on frame 1, so its flag goes up at the first refresh.
    EXPECT_EQ(sprite(still).sync_flag, true);
    EXPECT_EQ(frame(banner).ss, images.s("banner_0004"));
    EXPECT_EQ(sprite(banner).runs, 1);
    // The transform is written while the frame is hidden too, and the sprite's own pos goes before
    // the entity's.
    EXPECT_EQ(frame(later).pos, (Vec2{7, 8}));
    EXPECT_TRUE(frame(later).hidden);
    stage.ticks(1);
    EXPECT_TRUE(frame(later).hidden);
    stage.ticks(1);
    EXPECT_FALSE(frame(later).hidden);
}

// Skeletal frames are shared by every entity that shows them, so the parts a
// sprite hides are marked on its own render frame.
TEST_F(RenderSprites, HiddenSkeletalPartsArePerSprite) {
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->name = "knight";
    skeleton->parts = {{"body", {}}, {"hat_red", {}}, {"sword", {}}};
    auto walk = std::make_shared<SkeletalFrame>();
    walk->name = "knight_walk_0001";
    walk->exo = skeleton;
    // The second hat placement comes from a delta line (type 2): still a part.
    walk->entries = {{1, 1}, {1, 2}, {1, 3}, {8, 1}, {2, 2}};
    skeletons.add(walk);
    animations.db["knight_walk"] = range("knight_walk", 1, 1);
    // The animation exists but no skeletal frame of that name does, so the lookup fails at the
    // skeletons and not earlier.
    animations.db["knight_missing"] = range("knight_missing", 1, 1);
    start();

    const auto knight = [&](std::optional<std::vector<std::string>> hide) {
        EntityPtr e = spawn("fx_deco");
        sprite(e).exo = true;
        sprite(e).prefix = Name("knight");
        sprite(e).name = "walk";
        sprite(e).exo_hide_prefix = std::move(hide);
        return e;
    };
    EntityPtr shows_all = knight(std::nullopt);
    EntityPtr no_hat = knight(std::vector<std::string>{"hat"});
    // Refreshed with the same shared frame as the sprite that hides the hat, it would show marks
    // that had leaked into that frame.
    EntityPtr after = knight(std::nullopt);
    EntityPtr bare = knight(std::vector<std::string>{"sword", "body"});
    stage.ticks(1);

    for (const EntityPtr& e : {shows_all, no_hat, after, bare}) {
        EXPECT_EQ(frame(e).exo_frame, walk);
        EXPECT_EQ(frame(e).exo, skeleton);
        // A skeletal sprite takes no plain image.
        EXPECT_EQ(frame(e).ss, nullptr);
    }
    EXPECT_TRUE(frame(shows_all).exo_hidden.empty());
    EXPECT_TRUE(frame(after).exo_hidden.empty());
    EXPECT_EQ(frame(no_hat).exo_hidden, (std::vector<bool>{false, true, false, false, true}));
    // The fourth entry also has index 1, the number of the body, but as an attach point it is
    // never marked.
    EXPECT_EQ(frame(bare).exo_hidden, (std::vector<bool>{true, false, true, false, false}));

    // An unknown skeletal frame is logged and the previous one stays.
    sprite(no_hat).name = "missing";
    stage.ticks(1);
    EXPECT_EQ(frame(no_hat).exo_frame, walk);
    EXPECT_EQ(frame(no_hat).exo_hidden, (std::vector<bool>{false, true, false, false, true}));
    // Only the lookup that failed is listed, and the marks made for the earlier frame still fit
    // it.
    EXPECT_EQ(skeletons.missing, std::vector<std::string>{"knight_missing_0001"});
    const auto errors = stage.logs(LogLevel::error);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Could not find exo_frame called: knight_missing_0001"),
              errors.end());
}

// Nothing draws, yet a skeletal sprite still takes its frame, whichever way
// it names it: by animation key, as a still image or by an inline record.
TEST_F(RenderSprites, AnUndrawnSkeletalSpriteTakesItsFrameEachWayItIsNamed) {
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->name = "knight";
    skeleton->parts = {{"body", {}}, {"hat_red", {}}};
    auto walk = std::make_shared<SkeletalFrame>();
    walk->name = "knight_walk_0001";
    walk->exo = skeleton;
    walk->entries = {{1, 1}, {1, 2}};
    skeletons.add(walk);
    animations.db["knight_walk"] = range("knight_walk", 1, 1);
    // A skeletal sprite is not of the lazy kind, so even in a store nothing draws it is refreshed
    // eagerly at each tick.
    stage.store.drawn = false;
    start();

    const struct {
        const char* what;
        // Each way sets only the fields that name the frame; all three have to lead to the same
        // shared frame.
        void (*name)(Sprite&);
    } ways[] = {
        {"key",
         [](Sprite& s) {
             s.prefix = Name("knight");
             s.name = "walk";
         }},
        {"still",
         [](Sprite& s) {
             s.animated = false;
             s.name = "knight_walk_0001";
         }},
        {"record",
         [](Sprite& s) { s.animation = Table::make_record({{"prefix", "knight_walk"}, {"from", 1}, {"to", 1}}); }},
    };
    std::vector<EntityPtr> knights;
    for (const auto& way : ways) {
        EntityPtr e = spawn("fx_deco");
        sprite(e).exo = true;
        sprite(e).exo_hide_prefix = std::vector<std::string>{"hat"};
        way.name(sprite(e));
        knights.push_back(e);
    }
    stage.ticks(1);
    for (std::size_t i = 0; i < knights.size(); ++i) {
        EXPECT_EQ(frame(knights[i]).exo_frame, walk) << ways[i].what;
        // The marks are made along with the frame, so they are there without drawing: body stays,
        // hat_red goes.
        EXPECT_EQ(frame(knights[i]).exo_hidden, (std::vector<bool>{false, true})) << ways[i].what;
    }

    // An unknown frame is asked for, and the previous one stays.
    sprite(knights[1]).name = "knight_missing_0001";
    // The second knight is the still one, whose name is looked up as it stands, without a frame
    // number added.
    stage.ticks(1);
    EXPECT_EQ(frame(knights[1]).exo_frame, walk);
    EXPECT_EQ(skeletons.missing, std::vector<std::string>{"knight_missing_0001"});
}

// ---------------------------------------------------------------------------
// Following sprites.

TEST_F(RenderSprites, AFollowingSpriteTakesTheAttachPointsTransform) {
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->name = "horse";
    skeleton->parts = {{"body", {}}};
    skeleton->attach_points = {"saddle"};
    // The name leads to attach number 1, and the frame's table below sends 1 to its second entry,
    // the saddle.
    skeleton->attach_idx = {{"saddle", 1}};
    auto idle = std::make_shared<SkeletalFrame>();
    idle->name = "horse_idle_0001";
    idle->exo = skeleton;
    SkeletalEntry saddle;
    saddle.type = 8;
    saddle.alpha = 0.5;
    saddle.x = 10;
    saddle.y = 5;
    saddle.sx = 2;
    saddle.sy = 1;
    saddle.r = 0.2;
    idle->entries = {{1, 1}, saddle};
    idle->a = {{1, 2}};
    skeletons.add(idle);
    animations.db["horse_idle"] = range("horse_idle", 1, 1);
    start();

    const double pi = std::numbers::pi;
    const struct {
        const char* what;
        bool ignore_scale, ignore_rotation;
        // The saddle lies at (10, -5), its y negated. The rider's own offset (1, 0) is doubled and
        // turned by 0.2 before it is added; when both are ignored it is added as it is, which
        // gives (11, -5).
        Vec2 offset;  // in the horse's frame, before its mirror and turn
        double r;
        Vec2 scale;
    } cases[] = {
        {"inherits all", false, false, Vec2{10 + 2 * std::cos(0.2), -5 + 2 * std::sin(0.2)}, 0.3 - 0.2, {2, 1}},
        {"ignores scale and rotation", true, true, Vec2{11, -5}, 0.3, {1, 1}},
    };
    for (const auto& c : cases) {
        EntityPtr horse = spawn("fx_deco", 100, 50);
        Sprite& h = sprite(horse);
        h.exo = true;
        h.prefix = Name("horse");
        // A mirror together with a quarter turn shows whether the two are applied in the right
        // order; with either one alone a swap could go unseen.
        h.flip_x = true;
        h.offset = {3, 4};
        h.r = pi / 2;
        h.draw_order = 7;
        // Spawned at the origin, so the position checked below can only come from the horse.
        EntityPtr rider = spawn("fx_deco", 0, 0);
        Sprite& s = sprite(rider);
        s.track_id = horse->id;
        s.track_sprite_id = 1;
        s.track_attach_point = Name("saddle");
        s.track_ignore_scale = c.ignore_scale;
        s.track_ignore_rotation = c.ignore_rotation;
        s.offset = {1, 0};
        s.r = 0.3;
        stage.ticks(1);

        const RenderFrame& f = frame(rider);
        // Mirrored by the horse: x flips, then the horse's quarter turn.
        EXPECT_EQ(f.pos, (Vec2{100, 50})) << c.what;
        // The mirror turns (x, y) into (-x, y) and the quarter turn makes that (-y, -x), to which
        // the horse's own offset (3, 4) is added.
        EXPECT_NEAR(f.offset.x, 3 - c.offset.y, 1e-12) << c.what;
        EXPECT_NEAR(f.offset.y, 4 - c.offset.x, 1e-12) << c.what;
        // With one axis flipped the rider's turn counts backwards before the horse's is added.
        EXPECT_NEAR(f.r, -c.r + pi / 2, 1e-12) << c.what;
        // The mirror is kept in the flip flags, so the scale stays positive.
        EXPECT_EQ(f.scale, c.scale) << c.what;
        EXPECT_TRUE(f.flip_x) << c.what;
        EXPECT_DOUBLE_EQ(f.alpha, 127.5) << c.what;
        // The rider has no draw order of its own and takes the horse's slot 7, but the id added to
        // it is its own.
        EXPECT_EQ(f.draw_order, 700000 + static_cast<double>(rider->id)) << c.what;
    }
}

TEST_F(RenderSprites, AFollowingSpriteTakesThePositionAndKeepsItWhenTheTargetLeaves) {
    start();
    EntityPtr target = spawn("fx_deco", 40, 60);
    EntityPtr follower = spawn("fx_deco", 1, 2);
    // With no sprite number given, only the target's position is taken.
    sprite(follower).track_id = target->id;
    stage.ticks(1);
    EXPECT_EQ(frame(follower).pos, (Vec2{40, 60}));
    target->pos->x = 45;
    stage.ticks(1);
    EXPECT_EQ(frame(follower).pos, (Vec2{45, 60}));

    stage.sim.queue_remove_entity(target);
    stage.ticks(1);
    // The target is no longer found, so the position from the first pass stands: the follower's
    // own place, not the last one it followed to.
    EXPECT_EQ(frame(follower).pos, (Vec2{1, 2}));
}

TEST_F(RenderSprites, AFollowingSpriteIsHiddenUntilBothClocksStarted) {
    start();
    EntityPtr target = spawn("fx_deco", 40, 60);
    EntityPtr early = spawn("fx_deco");
    EntityPtr late = spawn("fx_deco");
    for (const EntityPtr& e : {early, late}) {
        sprite(e).track_id = target->id;
        sprite(e).track_sprite_id = 1;
    }
    // The late sprite waits for its own start at 1.5 ticks, while the early one is held back only
    // by the target's at 0.5. So the early one appears on the second tick and the late one on the
    // third.
    sprite(late).ts = next_ts() + 1.5 * k_tick;
    sprite(target).ts = next_ts() + 0.5 * k_tick;
    stage.ticks(1);
    EXPECT_TRUE(frame(early).hidden);
    EXPECT_TRUE(frame(late).hidden);
    stage.ticks(1);
    EXPECT_FALSE(frame(early).hidden);
    EXPECT_TRUE(frame(late).hidden);
    stage.ticks(1);
    EXPECT_FALSE(frame(late).hidden);
}

}  // namespace
}  // namespace zq
