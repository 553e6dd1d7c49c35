// The renderer leaves out the draws that cannot change a pixel (views whose
// fill is transparent, bars outside the window): a frame of a real stage in
// play, with the generated art, its enemies and the HUD, is the same pixel
// for pixel whether those draws are left out or handed to SDL's software
// renderer, and some are left out.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "framework/core/format.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

TEST(StageFrameDraws, LeavingOutWhatShowsNothingChangesNoPixelOfAStageInPlay) {
    for (const char* level : {"level08", "level18"}) {
        SCOPED_TRACE(level);
        LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
        SdlContext sdl;
        std::unique_ptr<Renderer> renderer = make_software_renderer({1024, 768});
        AtlasDb atlases{hub, ZQ_ART_DIR, renderer.get()};
        const std::string stage = std::string("go_stage") + (level + 5);
        for (const std::string& group : {stage + "_bg", stage, std::string("go_enemies_common"),
                                         std::string("go_commons"), std::string("go_towers"), std::string("gui")})
            ASSERT_FALSE(atlases.load_group(group)) << group;
        AtlasImageDb images{atlases};
        AtlasDbTextures textures{atlases};
        GuiPlay play(GuiPlayOptions{.level = level, .width = 1024, .height = 768, .stage_images = &images,
                                    .draw_images = {&textures, &images, nullptr, &hub}});
        play.frames(60);
        ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 90));
        // Enemies on the roads.
        gui_play_kit::play_calling_waves(play, [] { return false; }, 25);
        std::optional<RgbaImage> drawn[2];
        std::size_t skipped[2] = {};
        for (const bool skip : {false, true}) {
            renderer->set_skip_invisible(skip);
            renderer->reset_stats();
            renderer->clear({0, 0, 0, 255});
            play.game->draw(*renderer);
            skipped[skip] = renderer->stats().skipped;
            drawn[skip] = renderer->read_pixels();
            ASSERT_TRUE(drawn[skip]);
        }
        EXPECT_EQ(skipped[false], 0u);
        EXPECT_GT(skipped[true], 0u) << "the frame has draws that show nothing";
        std::set<std::uint32_t> colours;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < drawn[0]->pixels.size(); i += 4) {
            const std::uint8_t* p = &drawn[1]->pixels[i];
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
            differ += std::memcmp(p, &drawn[0]->pixels[i], 4) != 0;
        }
        EXPECT_GE(colours.size(), 500u) << "the stage's art is drawn";
        EXPECT_EQ(differ, 0u) << "pixels changed by leaving out draws";
        for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
    }
}

}  // namespace
}  // namespace zq
