// The tap-driven objects of stages 13 to 15 reached through the GUI's
// input on the game's own data: rings of the stage buildings and taps on
// the decorations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::SignalCount;
using gui_play_kit::tap;

// Looks the power up by name in the tower's extra powers and returns its level. A tower without
// powers, a name with no table and a table without a numeric level all give 0, so a power not yet
// bought and a misspelled name read the same; a caller has to expect 1 or more to tell them apart.
double level_of(const EntityPtr& t, const char* power) {
    const Table* p = t->powers ? t->powers->extra.get(power).if_table() : nullptr;
    return p ? p->get("level").number_or(0) : 0;
}

// Presses a ring button and its confirmation, as a player does.
void press(GuiPlay& play, const std::string& button) {
    play.click_view(button);
    play.click_view(button);
    // The purchase is played out over these two frames, so a caller can read the new level or look
    // for a new entity as soon as this returns.
    play.frames(2);
}

// Two buildings are played in one game because the community signal is counted over both. The
// forge is raised through its three levels first, then the broken armory is repaired and upgraded;
// the gold set at the start has to pay for all of it.
TEST(Stage14Rings, TheBlacksmithIsRepairedAndRaisedOnItsRingAndTheArmoryRebuiltOnItsOwn) {
    GuiPlay play(GuiPlayOptions{.level = "level14"});
    SignalCount signals(play, {"community-building-stage14"});
    play.store().player_gold = 5000;
    const EntityPtr smith = play.find("tower_stage_14_blacksmith");
    ASSERT_TRUE(smith);
    tap(play, smith);
    ASSERT_EQ(play.gui->menu_entity(), smith) << "a tap on the forge opens its ring";
    const std::string power = "tower_menu_upgrade_power_skill_a";
    ASSERT_TRUE(play.view(power));
    for (int level = 1; level <= 3; ++level) {
        // Opens the ring only when it isn't already showing for the forge, so the loop holds
        // whether or not a purchase closes it.
        if (play.gui->menu_entity() != smith) tap(play, smith);
        press(play, power);
        EXPECT_EQ(level_of(smith, "skill_a"), level);
        // Each level has an aura template of its own, its name ending in the level: after the
        // second purchase the wait is for aura_stage_14_blacksmith_2.
        ASSERT_TRUE(play.play_until([&] { return play.find("aura_stage_14_blacksmith_" + std::to_string(level)) != nullptr; }, 3))
            << "level " << level << " brings its aura";
    }
    // Puts the forge's ring away before the next building is tapped.
    play.key("escape");

    const EntityPtr broken = play.find("tower_stage_14_broken_armory");
    ASSERT_TRUE(broken);
    tap(play, broken);
    ASSERT_EQ(play.gui->menu_entity(), broken) << "a tap on the broken armory opens its ring";
    press(play, "tower_menu_tw_upgrade");
    ASSERT_TRUE(play.play_until([&] { return play.find("tower_stage_14_armory") != nullptr; }, 3)) << "the repair";
    // The repair swaps one entity for another instead of changing it in place. From here on the
    // old handle refers to something no longer in the store, so the armory has to be looked up
    // afresh.
    EXPECT_EQ(play.find("tower_stage_14_broken_armory"), nullptr);
    const EntityPtr armory = play.find("tower_stage_14_armory");
    // The first squad must be complete before any power is bought; the later wait for three
    // soldiers of the second template then shows a squad that came after the upgrades.
    ASSERT_TRUE(play.play_until([&] { return play.find_all("soldier_stage_14_armory").size() == 3; }, 10));
    tap(play, armory);
    ASSERT_EQ(play.gui->menu_entity(), armory);
    press(play, "tower_menu_upgrade_power_skill_a");
    // Three purchases of the second power on top of one of the first give the levels 3 and 1
    // checked below.
    for (int i = 0; i < 3; ++i) {
        if (play.gui->menu_entity() != armory) tap(play, armory);
        press(play, "tower_menu_upgrade_power_skill_b");
    }
    EXPECT_EQ(level_of(armory, "skill_a"), 1);
    EXPECT_EQ(level_of(armory, "skill_b"), 3);
    ASSERT_TRUE(play.play_until([&] { return play.find_all("soldier_stage_14_armory_2").size() == 3; }, 3));
    play.frames(30);
    // Counted after thirty further frames, so a second signal from the repair or the upgrades
    // would show up as 2.
    EXPECT_EQ(signals["community-building-stage14"], 1);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// What the forge's glow adds to the drawn frame: the frame drawn with the
// glows shown, against the same frame with them left out; summed colour
// difference and where it lies.
struct GlowSeen {
    // Sum of the absolute red, green and blue differences over the whole frame; exactly 0 when
    // both drawings are alike.
    double amount = 0;
    // Mean position of the difference in frame pixels, weighted by its strength. It stays at the
    // origin when amount is 0 and means nothing then.
    Vec2 centre{0, 0};
};

// Draws the same moment of the game twice without playing a frame in between, so the glow is all
// that can differ. If either drawing can't be read back the result is an amount of 0, the same as
// for no glow.
GlowSeen glow_seen(GuiPlay& play, Renderer& renderer) {
    std::vector<std::shared_ptr<RenderFrame>> glows;
    for (const EntityPtr& m : play.find_all("mod_stage_14_blacksmith_towers"))
        for (const std::shared_ptr<RenderFrame>& f : m->render->frames)
            if (f && !f->hidden) glows.push_back(f);
    std::optional<RgbaImage> frame[2];
    for (int without = 0; without < 2; ++without) {
        // Pass 0 draws with the glows, pass 1 without them.
        for (const std::shared_ptr<RenderFrame>& f : glows) f->hidden = without == 1;
        renderer.clear({0, 0, 0, 255});
        play.game->draw(renderer);
        frame[without] = renderer.read_pixels();
    }
    // The second pass left the glows hidden; they must be shown again or the next call would skip
    // them and measure nothing.
    for (const std::shared_ptr<RenderFrame>& f : glows) f->hidden = false;
    GlowSeen seen;
    if (!frame[0] || !frame[1]) return seen;
    const int w = frame[0]->w;
    // Pixels are stored four channels apiece, and the fourth is left out of the sum.
    for (std::size_t i = 0; i < frame[0]->pixels.size(); i += 4) {
        double d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(frame[0]->pixels[i + c] - frame[1]->pixels[i + c]);
        if (d == 0) continue;
        // Turns the channel index into a column and a row: with a width of 1024, i = 8200 is pixel
        // 2050, which lies at column 2, row 2.
        const int px = static_cast<int>(i / 4) % w, py = static_cast<int>(i / 4) / w;
        seen.centre.x += d * px;
        seen.centre.y += d * py;
        seen.amount += d;
    }
    // Divides the weighted sums by the total weight. A difference of 30 at x = 10 and one of 10 at
    // x = 50 give (300 + 500) / 40 = 20, nearer the stronger pixel. The check on amount keeps an
    // unchanged frame from dividing by zero.
    if (seen.amount > 0) seen.centre = {seen.centre.x / seen.amount, seen.centre.y / seen.amount};
    return seen;
}

// The forge's strength shows on each tower it reaches: a glow at the
// tower's foot that fades in when the forge is raised and fades out when
// the tower is sold, after which nothing of it is drawn.
TEST(Stage14Rings, TheForgesGlowFadesInAtTheFootOfTheTowerItStrengthensAndOutWhenItGoes) {
    // The hub, renderer, atlases and image sources are declared ahead of the play, which is handed
    // pointers to them. Locals are destroyed in reverse order, so the play goes first and its
    // pointers stay valid for as long as it lives.
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    SdlContext sdl;
    std::unique_ptr<Renderer> renderer = make_software_renderer({1024, 768});
    AtlasDb atlases{hub, ZQ_ART_DIR, renderer.get()};
    for (const char* group : {"go_stage14_bg", "go_stage14", "go_commons", "go_towers"})
        ASSERT_FALSE(atlases.load_group(group)) << group;
    AtlasImageDb images{atlases};
    AtlasDbTextures textures{atlases};
    // The window has the renderer's size, so positions from screen_of can be compared with pixel
    // positions in the frames read back.
    GuiPlay play(GuiPlayOptions{.level = "level14", .width = 1024, .height = 768, .stage_images = &images,
                                .draw_images = {&textures, &images, nullptr, &hub}});
    play.store().player_gold = 5000;
    const EntityPtr tower = gui_play_kit::build_by_ring(play, "5");  // beside the forge
    // A build spot still holding its placeholder would have tower_holder set; the test needs a
    // finished tower for the forge to strengthen.
    ASSERT_TRUE(tower && tower->tower && !tower->tower_holder);
    play.frames(15);
    // Also proves the measure itself: two drawings of one moment must match to the last pixel, or
    // the comparisons below would be measuring noise.
    EXPECT_EQ(glow_seen(play, *renderer).amount, 0) << "no glow before the forge is raised";

    const EntityPtr smith = play.find("tower_stage_14_blacksmith");
    ASSERT_TRUE(smith);
    tap(play, smith);
    press(play, "tower_menu_upgrade_power_skill_a");
    ASSERT_EQ(level_of(smith, "skill_a"), 1);
    ASSERT_TRUE(play.play_until([&] { return play.find("mod_stage_14_blacksmith_towers") != nullptr; }, 3));
    std::vector<double> rising;
    for (int i = 0; i < 12; ++i) {
        play.frames(1);
        rising.push_back(glow_seen(play, *renderer).amount);
    }
    // Faded in, its flicker goes on at full strength.
    double low = 1e18, high = 0;
    GlowSeen full;
    // Sampled over sixteen frames because the flicker makes a single one unreliable; the weakest
    // sample is the yardstick for the fade.
    for (int i = 0; i < 16; ++i) {
        play.frames(1);
        full = glow_seen(play, *renderer);
        low = std::min(low, full.amount);
        high = std::max(high, full.amount);
    }
    EXPECT_GT(low, 0);
    // With a weakest steady sample of 9000, the first rising sample has to be under 3000 and the
    // twelfth at least 8550.
    EXPECT_LT(rising.front(), low / 3) << "it starts faint";
    // Samples six frames apart are compared, so a flicker between neighbouring frames doesn't
    // decide the result.
    EXPECT_LT(rising[2], rising[8]) << "and grows";
    EXPECT_GE(rising.back(), low * 0.95) << "faded in by 0.4 s";
    const Vec2 foot = play.screen_of({tower->pos->x, tower->pos->y});
    EXPECT_LT(distance(full.centre, foot), 40) << "at the tower's foot, not at the forge";
    EXPECT_GT(distance(full.centre, play.screen_of({smith->pos->x, smith->pos->y})), 60);

    tap(play, tower);
    press(play, "tower_menu_tw_sell");
    std::vector<double> falling;
    for (int i = 0; i < 15; ++i) {
        play.frames(1);
        falling.push_back(glow_seen(play, *renderer).amount);
    }
    // Takes the strongest sample after the sale: at least one frame must still show the glow
    // although its tower has been sold.
    EXPECT_GT(*std::max_element(falling.begin(), falling.end()), 0) << "it fades rather than vanishing";
    EXPECT_EQ(falling.back(), 0);
    EXPECT_TRUE(play.find_all("mod_stage_14_blacksmith_towers").empty()) << "gone once faded";
    for (const std::string& line : play.lines(LogLevel::error)) ADD_FAILURE() << line;
}

// The pad walks its focus to the forge and A opens its ring; the power is
// bought on the ring with A twice.
TEST(Stage14Rings, TheGamepadReachesTheForgeAndBuysItsRepair) {
    GuiPlay play(GuiPlayOptions{.level = "level14"});
    play.store().player_gold = 5000;
    const EntityPtr smith = play.find("tower_stage_14_blacksmith");
    ASSERT_TRUE(smith);
    // A tower on a spot of its own takes the focus at its position, as a build spot does.
    const std::optional<Vec2> target = Vec2{smith->pos->x, smith->pos->y};
    // Bounded at forty presses, so a focus that gets stuck ends in the assertion below instead of
    // an endless loop.
    for (int i = 0; i < 40; ++i) {
        const std::optional<Vec2> at = play.gui->focus_point();
        if (at && distance(*at, *target) < 1) break;
        const Vec2 d = at ? *target - *at : Vec2{};
        // Steps along the axis with the greater distance left: an offset of (120, -40) presses
        // right, (30, 50) presses up, since y grows upwards here. With no focus yet the offset is
        // zero and the press is down, which gives the pad a first focus to steer from.
        play.pad(std::abs(d.x) > std::abs(d.y) ? (d.x > 0 ? "dpright" : "dpleft") : (d.y > 0 ? "dpup" : "dpdown"));
    }
    ASSERT_TRUE(play.gui->focus_point());
    ASSERT_LT(distance(*play.gui->focus_point(), *target), 1) << "the focus reaches the forge";
    play.pad("a");
    ASSERT_EQ(play.gui->menu_entity(), smith) << "A opens its ring";
    // Stops at the first press that raises the level, so a spare press can't buy level 2 and spoil
    // the check for exactly 1.
    for (int i = 0; i < 3 && level_of(smith, "skill_a") == 0; ++i) {
        play.pad("a");
        play.frames(2);
    }
    EXPECT_EQ(level_of(smith, "skill_a"), 1) << "the ring's one button, pressed and confirmed";
    EXPECT_TRUE(play.play_until([&] { return play.find("aura_stage_14_blacksmith_1") != nullptr; }, 3));
}

// One row of the table below: the level to load, the template to tap and the outcome to expect. A
// row may name a signal, a successor, or neither, in which case the taps and a clean error log are
// all that is checked.
struct TapCase {
    const char* name;
    const char* level;
    const char* object;
    int taps;                     ///< taps until the reaction ends
    std::string signal;           ///< the signal the taps earn; empty: none
    const char* gone_into = "";   ///< the template the object leaves behind; empty: none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TapCase; failures then show the row's name instead of its raw bytes.
void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class StageTaps1315 : public ::testing::TestWithParam<TapCase> {};

// Each tap waits a second and a half, as a player watching the reaction would.
TEST_P(StageTaps1315, TappingTheObjectPlaysItsReactionToItsEnd) {
    const TapCase& c = GetParam();
    GuiPlay play(GuiPlayOptions{.level = c.level});
    play.store().lives = 1000;
    SignalCount signals(play, {c.signal});
    const EntityPtr e = play.find(c.object);
    ASSERT_TRUE(e && e->ui);
    for (int i = 0; i < c.taps; ++i) {
        // The object has to survive until its last tap. For the goat with five taps this is
        // checked before the fifth, which may then remove it.
        ASSERT_TRUE(play.store().entities.contains(e->id)) << "gone after " << i << " taps";
        tap(play, e);
        EXPECT_EQ(play.gui->menu_entity(), nullptr) << "a tap opened a ring";
        play.frames(45);
    }
    play.frames(120);
    if (!c.signal.empty()) {
        EXPECT_EQ(signals[c.signal], 1);
        // One tap beyond the reaction's end shows that the signal isn't earned again.
        tap(play, e);
        play.frames(60);
        EXPECT_EQ(signals[c.signal], 1) << "once";
    }
    // Looks at the first character, so gone_into may be empty but must not be null.
    if (*c.gone_into) {
        EXPECT_FALSE(play.store().entities.contains(e->id)) << "it burst";
        EXPECT_TRUE(play.play_until([&] { return play.find(c.gone_into) != nullptr; }, 5))
            << "the graveyard takes it";
    }
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The lambda makes each row's name part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    StageFourteen, StageTaps1315,
    ::testing::Values(TapCase{"old_cart", "level14", "easter_egg_stage_14_old_cart", 2, "engine-trouble-stage14"},
                      TapCase{"goat_fall", "level14", "easter_egg_stage_14_goat_fall", 2, ""},
                      TapCase{"graveyard_goat", "level14", "stage_14_goat_graveyard", 5, "", "enemy_skeleton_goat"}),
    [](const ::testing::TestParamInfo<TapCase>& p) { return std::string(p.param.name); });

// Stage 15's taps through the GUI, in heroic (no story to wait through):
// the cauldron plays its tap and idles again, the old well opens once, and
// a three-eyed fish tapped twice counts for its achievement once.
TEST(Stage15Taps, TheCauldronTheWellAndAFishAnswerTheGuisTaps) {
    GuiPlay play(GuiPlayOptions{.level = "level15", .mode = GAME_MODE_HEROIC});
    play.store().lives = 1000;
    SignalCount signals(play, {"three-eyes-on-every-fish-stage15"});
    // Reads the animation name of the first sprite, the one the three objects are judged by.
    const auto anim = [](const EntityPtr& e) { return std::string(e->render->sprites[0]->name.get().view()); };
    const EntityPtr cauldron = play.find("decal_stage_15_cauldron");
    ASSERT_TRUE(cauldron && cauldron->ui);
    tap(play, cauldron);
    play.frames(2);
    EXPECT_EQ(anim(cauldron), "tap");
    ASSERT_TRUE(play.play_until([&] { return anim(cauldron) == "idle"; }, 3)) << "it idles again";

    const EntityPtr well = play.find("easter_egg_stage_15_old_well");
    ASSERT_TRUE(well && well->ui);
    tap(play, well);
    play.frames(2);
    EXPECT_EQ(anim(well), "tap");
    ASSERT_TRUE(play.play_until([&] { return anim(well) == "loop_3"; }, 10)) << "the lid stays open";
    // Once open the well takes no more clicks, which is what limits it to a single opening.
    EXPECT_FALSE(well->ui->can_click);

    // The fish is made by hand instead of waiting for the stage to bring one. Its position is set
    // before it is queued, so it enters the store already in place.
    EntityPtr fish = play.store().services.db->create_entity("easter_egg_stage_15_three_eyed_fish");
    ASSERT_TRUE(fish && fish->pos);
    fish->pos->x = 600;
    fish->pos->y = 640;
    queue_insert(play.store(), fish);
    // Taps start once it idles, after its way up has been played.
    ASSERT_TRUE(play.play_until([&] { return anim(fish) == "idle"; }, 5)) << "it swims up";
    tap(play, fish);
    play.frames(10);
    tap(play, fish);
    // The held pointer keeps the fish's id readable after the store has let go of it.
    ASSERT_TRUE(play.play_until([&] { return !play.store().entities.contains(fish->id); }, 5));
    EXPECT_EQ(signals["three-eyes-on-every-fish-stage15"], 1);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
