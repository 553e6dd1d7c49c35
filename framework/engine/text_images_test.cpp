/*
 * Checks text images against a recording renderer, with no font files: canvas size and scale,
 * release of dropped canvases, and shrinking to fit. The renderer's text count stands for the
 * number of lines printed.
 */
#include "framework/engine/text_images.hpp"

#include <gtest/gtest.h>

#include "framework/engine/recording_renderer.hpp"

namespace zq {
namespace {

// Opens nothing: every face falls back to the database's fixed metrics.
struct NoLoader final : FontLoader {
    std::shared_ptr<Font> open(const std::filesystem::path&, double, FontStyle) override { return nullptr; }
};

// Member order matters: texts is declared last and so destroyed first, while the renderer its
// destructor calls is still alive.
class TextImages : public ::testing::Test {
protected:
    LogHub hub{LogOptions{LogLevel::info, false}};
    NoLoader loader;
    FontDb fonts{hub, loader, {}};
    RecordingRenderer renderer;
    CanvasTextRenderer texts{renderer, fonts};
};

TEST_F(TextImages, DrawsIntoACanvasOfTheBoxAtTheScreenScale) {
    TextImageRequest req;
    req.text = "two words";
    req.size = {100, 20};
    req.font_size = 10;
    req.screen_scale = 2;
    const TextureId target_before = renderer.target();
    const auto image = texts.make_text_image(req);
    ASSERT_NE(image, nullptr);
    // The 100 x 20 box at scale 2 gives 200 x 40 pixels, and ref_scale 1 / 2 maps them back.
    EXPECT_EQ(image->quad, (std::array<double, 4>{0, 0, 200, 40}));
    EXPECT_DOUBLE_EQ(image->ref_scale, 0.5);
    const TextureId canvas = texts.texture(image->atlas);
    ASSERT_NE(canvas, 0u);
    EXPECT_EQ(renderer.texture_size(canvas), (PixelSize{200, 40}));
    EXPECT_EQ(renderer.target(), target_before) << "the target is given back";
    EXPECT_EQ(renderer.stats().texts, 1u);
    EXPECT_NE(texts.make_text_image(req)->atlas, image->atlas) << "each request has its own canvas";
}

TEST_F(TextImages, ACanvasGoesWhenItsRecordIsDropped) {
    TextImageRequest req;
    req.text = "x";
    req.size = {10, 10};
    req.font_size = 8;
    auto image = texts.make_text_image(req);
    const std::string atlas = image->atlas;
    // Counted while the canvas still exists, so the final comparison shows that the texture itself
    // was freed, not just the map entry.
    const std::size_t textures = renderer.live_textures();
    image.reset();
    // Asked before collect(), to show that the lookup fails as soon as the record is dropped.
    EXPECT_EQ(texts.texture(atlas), 0u);
    texts.collect();
    EXPECT_EQ(texts.live(), 0u);
    EXPECT_LT(renderer.live_textures(), textures);
}

TEST_F(TextImages, FittingLowersTheSizeUntilTheLinesFitTheBox) {
    // Fixed metrics: a size of p pixels is p/2 wide a letter and 1.2 p a line.
    struct Case {
        bool fit;
        std::size_t lines;
    };
    // Unfitted, 8 px letters put five characters on a 40 px line, giving three lines. Fitted, the
    // size falls to 6.5, where two lines take 15.6 of the 16 px; at 7 they would take 16.8.
    for (const Case c : {Case{false, 3}, Case{true, 2}}) {
        TextImageRequest req;
        req.text = "a b c d e f g h";
        req.size = {40, 16};
        req.font_size = 16;  // three lines of 19.2 px at first
        req.fit_height = c.fit;
        // Clears the count so that each case sees only its own lines.
        renderer.reset_stats();
        texts.make_text_image(req);
        EXPECT_EQ(renderer.stats().texts, c.lines) << (c.fit ? "fitted" : "as asked");
    }
}

}  // namespace
}  // namespace zq
