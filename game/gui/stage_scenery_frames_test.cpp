// What the player sees of two stage moments, on frames of the real stage
// drawn with the generated art by SDL's software renderer: stage 16's first
// corruption turns its own half of the grove and leaves the other as it
// was, and stage 18's bottom bar, widened for a hero who joins while a
// cinematic has the HUD away, adds nothing to the frame until it is back;
// stage 18's lava demon rises on open ground, clear of every build spot;
// the end views darken the stage behind them; stage 21's picture-in-picture
// sits in the lower-left corner of the GUI's frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "game/script/game_utils.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// A stage drawn as the window draws it: its atlases on a software renderer.
// `target`: the build target laid out for; empty, the desktop.
struct DrawnStage {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    SdlContext sdl;
    std::unique_ptr<Renderer> renderer;
    AtlasDb atlases;
    AtlasImageDb images{atlases};
    AtlasDbTextures textures{atlases};
    EffectShaderDb shaders;
    std::unique_ptr<GuiPlay> play;

    explicit DrawnStage(const std::string& level, PixelSize window = {1024, 768}, const std::string& target = "")
        : renderer(make_software_renderer(window)), atlases{hub, ZQ_ART_DIR, renderer.get()} {
        const std::string stage = "go_stage" + level.substr(5);
        for (const std::string& group : {stage + "_bg", stage, std::string("go_commons"), std::string("go_towers"),
                                         std::string("go_enemies_common"), std::string("gui")})
            EXPECT_FALSE(atlases.load_group(group)) << group;
        play = std::make_unique<GuiPlay>(GuiPlayOptions{.level = level, .target = target, .width = window.w,
                                                        .height = window.h, .stage_images = &images,
                                                        .draw_images = {&textures, &images, &shaders, &hub},
                                                        .gui_renderer = renderer.get()});
        // The stage's shaders, as the program gives them: a corruption's
        // masks stay unseen until their front sweeps them in.
        play->store().services.shaders = &shaders;
    }
    RgbaImage frame() {
        renderer->clear({0, 0, 0, 255});
        play->game->draw(*renderer);
        std::optional<RgbaImage> px = renderer->read_pixels();
        EXPECT_TRUE(px);
        return px ? *px : RgbaImage{};
    }
};

// Pixels that differ between two frames within columns [x0, x1).
std::size_t changed(const RgbaImage& a, const RgbaImage& b, int x0, int x1) {
    std::size_t n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = x0; x < x1; ++x) n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
    return n;
}

// The box round the pixels that differ between two frames; none when alike.
std::optional<PixelRect> changed_box(const RgbaImage& a, const RgbaImage& b) {
    int x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            if (std::memcmp(a.at(x, y), b.at(x, y), 3) == 0) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return std::nullopt;
    return PixelRect{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// Pixels that differ between two frames inside `box`.
std::size_t changed_in(const RgbaImage& a, const RgbaImage& b, const PixelRect& box) {
    std::size_t n = 0;
    for (int y = std::max(0, int(box.y)); y < std::min(a.h, int(box.y + box.h)); ++y)
        for (int x = std::max(0, int(box.x)); x < std::min(a.w, int(box.x + box.w)); ++x)
            n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
    return n;
}

// Takes what an entity put in the drawing list out of the frame, or puts it
// back as it was, until the next tick writes it again: the frames compared
// are of one moment.
struct DrawingList {
    Store& store;
    std::map<const RenderFrame*, bool> was_hidden;
    explicit DrawingList(Store& s) : store(s) {
        for (const std::shared_ptr<RenderFrame>& f : store.render_frames) was_hidden[f.get()] = f->hidden;
    }
    void show(const Entity& e, bool shown) {
        for (const std::shared_ptr<RenderFrame>& f : store.render_frames)
            if (f->owner == static_cast<std::int64_t>(e.id)) f->hidden = shown ? was_hidden[f.get()] : true;
    }
};

TEST(StageSceneryFrames, StageEighteensLavaDemonRisesClearOfEveryBuildSpot) {
    DrawnStage s("level18");
    GuiPlay& play = *s.play;
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 5));
    ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 60)) << "the opening never ends";
    // The third phase calls him up: he rises where the level data puts his controller.
    const std::vector<EntityPtr> demon = game::find_all_t(&play.store(), "controller_stage_18_rurudu");
    ASSERT_EQ(demon.size(), 1u);
    demon.front()->extra.set("_appear", true);
    EntityPtr body;
    ASSERT_TRUE(play.play_until([&] {
        const std::vector<EntityPtr> b = game::find_all_t(&play.store(), "decal_stage_18_rurudu_body");
        if (b.empty()) return false;
        body = b.front();
        const Name at = body->render->sprites.front()->name;
        return at == Name("idle") || at == Name("idle2");
    }, 20)) << "he never stands risen";
    std::vector<EntityPtr> spots;
    for (const auto& [id, e] : play.store().entities)
        if (e->tower && e->tower->holder_id && e->render) spots.push_back(e);
    ASSERT_GE(spots.size(), 40u);
    DrawingList list(play.store());
    const RgbaImage with = s.frame();
    list.show(*body, false);
    const RgbaImage without = s.frame();
    for (const EntityPtr& e : spots) list.show(*e, false);
    const RgbaImage bare = s.frame();
    if (const char* dump = std::getenv("ZQ_DUMP_FRAMES")) save_png(with, std::string(dump) + "_risen.png");
    const std::optional<PixelRect> him = changed_box(with, without);
    ASSERT_TRUE(him) << "he draws nothing";
    // No build spot is drawn within his box: none stands over or under him.
    const std::size_t under = changed_in(without, bare, *him);
    std::string near;
    for (const EntityPtr& e : spots) {
        const Vec2 at = play.screen_of({e->pos->x, e->pos->y});
        if (at.x > him->x - 40 && at.x < him->x + him->w + 40 && at.y > him->y - 40 && at.y < him->y + him->h + 40)
            near += " " + *e->tower->holder_id;
    }
    EXPECT_EQ(under, 0u) << "build spots drawn within his box " << him->w << "x" << him->h << " at " << him->x
                         << "," << him->y << "; the spots by it:" << near;
    for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
}

TEST(StageSceneryFrames, StageSixteensFirstCorruptionTurnsTheEastHalfOfTheGroveAlone) {
    // Two runs of the same start, one corrupted at once by its first step:
    // every difference between their frames is the corruption's.
    DrawnStage plain("level16"), corrupt("level16");
    for (DrawnStage* s : {&plain, &corrupt}) {
        s->play->frames(30);
        ASSERT_TRUE(s->play->play_until([&] { return !s->play->store().cinematic; }, 30));
    }
    const std::vector<EntityPtr> steps = game::find_all_t(&corrupt.play->store(), "decal_stage_16_bg_corrupt");
    ASSERT_FALSE(steps.empty());
    steps.front()->extra.set("skip_anim", true);
    steps.front()->extra.set("triggered", true);
    plain.play->frames(30);
    corrupt.play->frames(30);
    const RgbaImage before = plain.frame(), after = corrupt.frame();
    if (const char* dump = std::getenv("ZQ_DUMP_FRAMES")) {
        save_png(before, std::string(dump) + "_before.png");
        save_png(after, std::string(dump) + "_after.png");
    }
    // The west half (the west oak at 170, its spots up to 390) stays golden;
    // the east half (from 520: the east oak at 880, its spots) turns.
    const std::size_t west = changed(before, after, 0, 400), east = changed(before, after, 520, 1024);
    EXPECT_EQ(west, 0u) << "the west half looks corrupt a step early";
    EXPECT_GT(east, static_cast<std::size_t>((1024 - 520) * 768 * 0.6)) << "the east half barely changes";
    for (DrawnStage* s : {&plain, &corrupt})
        for (const std::string& line : s->play->lines(LogLevel::error)) ADD_FAILURE() << line;
}

TEST(StageSceneryFrames, StageEighteensBarWidenedDuringACinematicAddsNothingToTheFrame) {
    DrawnStage s("level18");
    GuiPlay& play = *s.play;
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 5));
    ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 60)) << "the opening never ends";
    play.frames(30);
    ZView* bar = play.view("hero_powers_bg");
    ASSERT_NE(bar, nullptr);
    const double laid_w = bar->size.x;
    // The night cinematic puts the HUD away; Dazir joins as a third portrait.
    emit_signal(play.store(), "hide-gui");
    ASSERT_TRUE(insert_hero(play.store(), "hero_stage_18_dazir", Vec2{512, 234}));
    play.frames(60);
    ASSERT_GT(bar->size.x, laid_w) << "the bar widened for the third portrait";
    const RgbaImage shown = s.frame();
    const bool was_hidden = bar->hidden;
    bar->hidden = true;
    const RgbaImage without = s.frame();
    bar->hidden = was_hidden;
    EXPECT_EQ(changed(shown, without, 0, 1024), 0u) << "an empty bar over the cinematic";
    // Back with the HUD, the bar is drawn under the portraits.
    emit_signal(play.store(), "show-gui");
    play.frames(2);
    const RgbaImage back = s.frame();
    bar->hidden = true;
    EXPECT_GT(changed(back, s.frame(), 0, 1024), 1000u) << "the bar is back with the HUD";
    bar->hidden = false;
}

// Stage 21's intro bombing opens with a picture-in-picture in the lower-left
// corner of the GUI's frame, its offset in from the screen's left edge and
// up from the GUI's bottom: on a desktop window wider than the stage (which
// the screen centres), and on a phone window narrower than the phone's
// bounds (bars above and below the GUI).
TEST(StageSceneryFrames, StageTwentyOnesPictureInPictureSitsInTheGuisLowerLeftCorner) {
    struct Case {
        const char* target;
        PixelSize window;
    };
    for (const Case& c : {Case{"desktop", {1280, 720}}, Case{"phone", {1024, 768}}}) {
        SCOPED_TRACE(c.target);
        DrawnStage s("level21", c.window, c.target);
        GuiPlay& play = *s.play;
        EntityPtr pip;
        ASSERT_TRUE(play.play_until([&] {
            const std::vector<EntityPtr> all = game::find_all_t(&play.store(), "fx_stage_21_cine_pip");
            if (!all.empty()) pip = all.front();
            return pip != nullptr;
        }, 90)) << "the intro shows no picture-in-picture";
        play.frames(20);  // well into its animation
        ASSERT_TRUE(play.store().entities.contains(pip->id));
        DrawingList list(play.store());
        const RgbaImage with = s.frame();
        list.show(*pip, false);
        const RgbaImage without = s.frame();
        if (const char* dump = std::getenv("ZQ_DUMP_FRAMES")) save_png(with, std::string(dump) + "_pip_" + c.target + ".png");
        const std::optional<PixelRect> drawn = changed_box(with, without);
        ASSERT_TRUE(drawn) << "the picture-in-picture draws nothing";
        // Its centre: the offset, in the GUI's units, from the screen's left
        // edge and from the GUI's bottom.
        const Table& offset = *play.db.find_template("fx_stage_21_cine_pip")->extra.get("screen_offset").as_table();
        const VirtualScreen& gui = play.gui->screen_units();
        const double x = offset.get("x").as_number() * gui.scale;
        const double y = gui.origin.y + (gui.sh - offset.get("y").as_number()) * gui.scale;
        EXPECT_NEAR(drawn->x + drawn->w / 2, x, 2) << "drawn at " << drawn->x << "," << drawn->y << " " << drawn->w << "x" << drawn->h;
        EXPECT_NEAR(drawn->y + drawn->h / 2, y, 2) << "drawn at " << drawn->x << "," << drawn->y << " " << drawn->w << "x" << drawn->h;
        for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
    }
}

// Stage 6's wizard shows the spell he holds in a bubble over his head: it
// is drawn with the stage, where he stands.
TEST(StageSceneryFrames, StageSixsSpellBubbleIsDrawnOverTheWizard) {
    DrawnStage s("level06");
    GuiPlay& play = *s.play;
    EntityPtr bubble;
    const auto shown = [&] {
        for (const char* name : {"decal_stage_06_varor_bubble_books", "decal_stage_06_varor_bubble_disintegrate",
                                 "decal_stage_06_varor_bubble_brooms"})
            for (const EntityPtr& e : game::find_all_t(&play.store(), name))
                if (const auto& f = e->render->frames.empty() ? nullptr : e->render->frames.front();
                    f && !f->hidden && f->alpha > 200) {
                    bubble = e;
                    return true;
                }
        return false;
    };
    ASSERT_TRUE(gui_play_kit::play_calling_waves(play, shown, 240)) << "the wizard never shows a spell";
    DrawingList list(play.store());
    const RgbaImage with = s.frame();
    list.show(*bubble, false);
    const RgbaImage without = s.frame();
    const std::optional<PixelRect> drawn = changed_box(with, without);
    ASSERT_TRUE(drawn) << "the bubble draws nothing";
    const Vec2 at = play.screen_of({bubble->pos->x, bubble->pos->y});
    EXPECT_NEAR(drawn->x + drawn->w / 2.0, at.x, drawn->w) << "drawn at " << drawn->x << "," << drawn->y;
    EXPECT_NEAR(drawn->y + drawn->h / 2.0, at.y, drawn->h + 10) << "drawn at " << drawn->x << "," << drawn->y;
    for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
}

// The skip button of a cutscene is drawn as a button: its picture fills
// most of its tap area, not a strip over its word.
TEST(StageSceneryFrames, ACutscenesSkipButtonIsDrawnOverItsWholeTapArea) {
    DrawnStage s("level15");
    GuiPlay& play = *s.play;
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic && play.shown("skip_cinematic_button"); }, 10));
    play.frames(20);
    ZView* button = play.view("skip_cinematic_button");
    ASSERT_TRUE(button);
    const RgbaImage with = s.frame();
    button->hidden = true;
    const RgbaImage without = s.frame();
    button->hidden = false;
    const PixelRect area = play.view_at("label_skip").screen_rect();
    const std::size_t drawn = changed_in(with, without, area);
    // The tap area as it lies on the screen.
    const int w = std::min(with.w, static_cast<int>(area.x + area.w)) - std::max(0, static_cast<int>(area.x));
    const int h = std::min(with.h, static_cast<int>(area.y + area.h)) - std::max(0, static_cast<int>(area.y));
    ASSERT_TRUE(w > 0 && h > 0);
    const std::size_t inside = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    EXPECT_GT(static_cast<double>(drawn) / static_cast<double>(inside), 0.5)
        << drawn << " of the tap area's " << inside << " pixels are the button's";
    for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
}

// A pixel's brightness, 0 to 765.
int brightness(const RgbaImage& img, int x, int y) {
    const std::uint8_t* p = img.at(x, y);
    return p[0] + p[1] + p[2];
}

// The share of the frame's lit pixels the end view shows darker than the
// stage under it, at one moment: the end view drawn, then put away.
double darkened_share(DrawnStage& s, ZView& end) {
    ZView* modal = s.play->view("modal_bg_transparent_view");
    const bool modal_was = modal ? modal->hidden : true;
    const RgbaImage with = s.frame();
    end.hidden = true;
    if (modal) modal->hidden = true;
    const RgbaImage without = s.frame();
    end.hidden = false;
    if (modal) modal->hidden = modal_was;
    std::size_t lit = 0, darker = 0;
    for (int y = 0; y < with.h; ++y)
        for (int x = 0; x < with.w; ++x) {
            const int b = brightness(without, x, y);
            if (b < 60) continue;
            ++lit;
            darker += brightness(with, x, y) * 4 < b * 3;
        }
    return lit ? static_cast<double>(darker) / static_cast<double>(lit) : 0;
}

// The stage under a victory or a defeat goes dark round the end view's
// panel, so the outcome and its buttons stand out from the battle.
TEST(StageSceneryFrames, TheEndViewsDarkenTheStageBehindThem) {
    for (const bool victory : {true, false}) {
        SCOPED_TRACE(victory ? "victory" : "defeat");
        DrawnStage s("level01");
        GuiPlay& play = *s.play;
        play.frames(60);
        Store& st = play.store();
        if (!victory) st.lives = 0;
        const char* id = victory ? "victory_view" : "defeat_view";
        ASSERT_TRUE(play.play_until([&] {
            if (victory && st.game_outcome.is_nil()) {
                st.waves_finished = true;
                for (const auto& [eid, e] : st.entities)
                    if (e->enemy && !e->pending_removal) queue_remove(st, e);
            }
            return play.shown(id);
        }, 30)) << id << " opens";
        play.frames(260);
        ZView* end = play.view(id);
        ASSERT_NE(end, nullptr);
        EXPECT_GT(darkened_share(s, *end), 0.6) << "the stage shows as bright behind the end view";
        for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
    }
}

}  // namespace
}  // namespace zq
