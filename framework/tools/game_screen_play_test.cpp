// The runner's test stage played through the game screen and drawn with the
// SDL software renderer: the enemies walk their path and show where they
// stand. The frame is also written as a PNG into the build folder, to be
// looked at.

#include <gtest/gtest.h>

#include "framework/core/random.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/engine/sprite_batch.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/tools/stage_fixture.hpp"

namespace zq {
namespace {

// One small atlas: the white corner block health bars draw, a red block
// for walking units, a blue one for standing towers and a yellow one for arrows.
constexpr PixelRect k_unit_quad{8, 8, 24, 32};
// The three quads must not overlap and must fit the 64 by 64 atlas. The unit covers rows 8 to 39
// and the tower rows 44 to 59, while the arrow starts at column 40, right of the unit's last
// column 31.
constexpr PixelRect k_tower_quad{8, 44, 40, 16};
constexpr PixelRect k_arrow_quad{40, 8, 16, 4};

// Paints the atlas in memory, so the test needs no image files. Pixels not filled here keep
// whatever RgbaImage starts with.
RgbaImage play_atlas() {
    RgbaImage img(64, 64);
    const auto fill = [&](const PixelRect& r, std::array<std::uint8_t, 4> c) {
        for (int y = static_cast<int>(r.y); y < r.y + r.h; ++y) {
            for (int x = static_cast<int>(r.x); x < r.x + r.w; ++x) std::copy(c.begin(), c.end(), img.at(x, y));
        }
    };
    fill({0, 0, double(kCornerDotBlock), double(kCornerDotBlock)}, {255, 255, 255, 255});
    fill(k_unit_quad, {230, 30, 30, 255});
    fill(k_tower_quad, {40, 80, 230, 255});
    fill(k_arrow_quad, {250, 220, 40, 255});
    return img;
}

// Answers image lookups with three fixed records chosen by sprite name, and ignores add and
// remove. The same shared record is handed out each time, which lets the test recognise a drawn
// frame by comparing pointers.
class PlayImages final : public ImageDb {
public:
    std::shared_ptr<const ImageDesc> s(std::string_view name) const override {
        if (name.starts_with("walking")) return unit;
        if (name.starts_with("idle")) return tower;
        if (name.find("arrow") != std::string_view::npos) return arrow;
        // Other sprite names have no image here, so only units, towers and arrows get a picture
        // from this database.
        return nullptr;
    }
    void add(std::string_view, std::shared_ptr<const ImageDesc>, std::string_view, double) override {}
    void remove(std::string_view) override {}

    std::shared_ptr<const ImageDesc> unit = record(k_unit_quad, "unit");
    std::shared_ptr<const ImageDesc> tower = record(k_tower_quad, "tower");
    std::shared_ptr<const ImageDesc> arrow = record(k_arrow_quad, "arrow");

private:
    // The size equals the quad, so the image is untrimmed and the middle of the quad is also the
    // middle of the sprite. The atlas name must match the one OneAtlas knows.
    static std::shared_ptr<const ImageDesc> record(const PixelRect& q, const char* name) {
        auto d = std::make_shared<ImageDesc>();
        d->name = name;
        d->atlas = "play";
        d->quad = {q.x, q.y, q.w, q.h};
        d->size = {q.w, q.h};
        return d;
    }
};

// Maps the single atlas name "play" to the texture made by the test; other names give 0. The id is
// filled in after the renderer has created the texture.
class OneAtlas final : public AtlasTextures {
public:
    TextureId texture(std::string_view atlas) const override { return atlas == "play" ? id : 0; }
    TextureId id = 0;
};

// Plays about eight seconds of the fixture stage, draws one frame and looks up the pixel in the
// middle of each unit and tower sprite.
TEST(GameScreenPlay, UnitsOfTheTestStageAreDrawnWhereTheyStand) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    StageProgram program = stage_fixture_program();
    EntityDb db(hub, program.registrations);
    db.load();
    SignalBus signals{Logger(hub, "signals")};
    // A fixed seed makes the run repeatable, so the units stand in the same places each time.
    Random random = Random::from_seed(5);
    MemorySlots slots;
    RecordingSoundDb sounds;
    FixedAnimationDb animations;
    PlayImages images;
    std::unique_ptr<Renderer> renderer = make_software_renderer({1024, 768});
    OneAtlas atlas;
    atlas.id = renderer->create_texture(play_atlas());

    // The services hold plain pointers to the locals above. Those are declared before the session
    // and the game, so they are destroyed after them.
    StageServices shared;
    shared.db = &db;
    shared.signals = &signals;
    shared.random = &random;
    shared.logs = &hub;
    shared.slots = &slots;
    shared.sounds = &sounds;
    shared.animations = &animations;
    shared.images = &images;
    const std::filesystem::path dir = k_stage_fixture_dir;
    StageSession session = make_stage_session(hub, StageFolders{dir, dir / "levels", {dir / "waves", dir / "levels"}},
                                              program.scripts, shared, StageIdentity{"level01", 1, 1, 2});
    ASSERT_TRUE(session.store->level);

    GameScreenSetup setup;
    setup.logs = &hub;
    setup.draw_fps = 60;
    setup.images = RenderBatchSources{&atlas, &images, nullptr, &hub};
    GameScreen game(setup);
    game.stage = &session;
    game.init(1024, 768, [](const Value&) {});
    Store& store = *session.store;
    store.send_next_wave = true;  // the player taps the first wave's flag
    // Both towers go into the queue before the first update, so they are there from the start of
    // play. Each takes a holder id of its own.
    for (auto [holder, x] : {std::pair{"1", 300.0}, std::pair{"2", 620.0}}) {
        EntityPtr tower = db.create_entity("tower_archer_fixture");
        tower->pos->x = x;
        tower->pos->y = 390;
        tower->tower->holder_id = holder;
        game.simulation().queue_insert_entity(tower);
    }
    game.update(2.0 / 60);
    // 8 * 30 = 240 steps of 1/30 second make 8 seconds. With the first step of 2/60 the clock must
    // read 8 + 2/60, which shows that no time was dropped or counted twice.
    for (int frame = 0; frame < 8 * 30; ++frame) game.update(1.0 / 30);
    EXPECT_NEAR(store.tick_ts, 8 + 2.0 / 60, 1e-9);
    EXPECT_EQ(sounds.requests.front().id, "MusicBattlePrep_01");

    renderer->clear({40, 60, 40, 255});
    game.draw(*renderer);
    const std::optional<RgbaImage> pixels = renderer->read_pixels();
    ASSERT_TRUE(pixels);
    // The picture is saved before the pixel checks, so it can be looked at when they fail.
    const std::filesystem::path shot = std::filesystem::current_path() / "build" / "game_screen_play.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(save_png(*pixels, shot.string()));

    // Every unit on the screen shows its colour at the middle of its sprite.
    const ViewTransform view = game.camera_view();
    // Counts the visible frames that use the given record and checks the pixel in the middle of
    // each. The channel is the one that dominates the block's colour: 0 for the red unit, 2 for
    // the blue tower.
    const auto count_shown = [&](const std::shared_ptr<const ImageDesc>& record, int channel) {
        int seen = 0;
        for (const auto& f : store.render_frames) {
            if (f->hidden || f->ss != record) continue;
            const FrameSprite s = frame_draw_params(*f, {});
            const Affine m = sprite_affine(s.xform);
            // The middle of the quad, such as (12, 16) for the 24 by 32 unit, is first placed by
            // the sprite's transform and then moved and scaled by the camera into screen pixels.
            const double rx = m.apply_x(s.quad.w / 2, s.quad.h / 2), ry = m.apply_y(s.quad.w / 2, s.quad.h / 2);
            const int px = static_cast<int>(view.origin.x + view.scale * rx);
            const int py = static_cast<int>(view.origin.y + view.scale * ry);
            // A sprite whose middle lies off the screen has no pixel to read, so it is neither
            // checked nor counted.
            if (px < 0 || py < 0 || px >= pixels->w || py >= pixels->h) continue;
            const std::uint8_t* p = pixels->at(px, py);
            // Units have red 230 and towers blue 230, while the background has 40 in both, so a
            // sprite that was not drawn fails here. The green limit of 90 admits unit and tower
            // (30 and 80) but not white (255) or the arrow (220).
            EXPECT_GT(p[channel], 200) << px << "," << py;
            EXPECT_LT(p[1], 90) << px << "," << py;
            ++seen;
        }
        return seen;
    };
    // The minimum counts keep the test from passing when no sprite was checked at all.
    EXPECT_GE(count_shown(images.unit, 0), 2);
    EXPECT_GE(count_shown(images.tower, 2), 2);
    // Away from the path the background stays.
    const std::uint8_t* corner = pixels->at(5, 5);
    // The corner must still have the clear colour, so the blocks were not smeared over the whole
    // frame.
    EXPECT_EQ(corner[0], 40);
    EXPECT_EQ(corner[1], 60);
    game.destroy();
}

}  // namespace
}  // namespace zq
