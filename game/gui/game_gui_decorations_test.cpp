// Every clickable decoration of stages 1-7 (stage 8's goblin cart comes
// with its waves: game_gui_taps_test.cpp), tapped through the GUI on the
// game's own data and animation tables: each tap plays an animation the
// tables hold, and the decoration takes the next tap again (or is gone, its
// show over) instead of waiting for good on a key its sheet lacks.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

bool takes_taps(GuiPlay& play, const EntityPtr& e) {
    return e && e->ui && e->ui->can_click && !e->ui->clicked && !e->pending_removal &&
           play.store().entities.contains(e->id);
}

bool alive(GuiPlay& play, const EntityPtr& e) { return play.store().entities.contains(e->id) && !e->pending_removal; }

// The middle of the click rectangle, where a player aims.
Vec2 rect_centre(const Entity& e) {
    const Rect& r = e.ui->click_rect;
    return {e.pos->x + r.pos.x + r.size.x / 2, e.pos->y + r.pos.y + r.size.y / 2};
}

// The key sprite 1 asks the tables for.
std::string key_of(const EntityPtr& e) {
    const Sprite& s = *e->render->sprites.front();
    return animation_key(s.prefix.get(), s.name.get());
}

// Clickable decorations in the world now, one of each template.
std::map<std::string, EntityPtr> decorations(GuiPlay& play) {
    std::map<std::string, EntityPtr> out;
    for (const auto& [id, e] : play.store().entities) {
        const std::string name = e->template_name.str();
        if (name.starts_with("decal_") && e->ui && e->ui->can_click && e->render && !e->render->sprites.empty())
            out.emplace(name, e);
    }
    return out;
}

struct DecorationCase {
    const char* level;
    std::size_t at_least;  ///< clickable decorations the stage shows
};

void PrintTo(const DecorationCase& c, std::ostream* os) { *os << c.level; }

class StageDecorations : public ::testing::TestWithParam<DecorationCase> {};

// Each decoration is tapped up to four times (the stage-3 sheep takes three):
// every tap plays a key the tables hold, and within 20 s the decoration
// takes a tap again, or has left, or shows a key the tables hold (its show
// over, as a one-tap decoration's is, or running on, as the mine cart's
// laps), never one its sheet lacks, on which its routine would wait for good.
TEST_P(StageDecorations, EveryTapPlaysAKnownAnimationAndTheDecorationReturns) {
    const DecorationCase& c = GetParam();
    GuiPlay play(GuiPlayOptions{.level = c.level, .start_switches = {"skip_cutscenes"}});
    play.store().lives = 1000;  // enemies walk through while the player taps
    play.frames(60);
    const std::map<std::string, EntityPtr> found = decorations(play);
    EXPECT_GE(found.size(), c.at_least);
    for (const auto& [name, e] : found) {
        for (int tap = 1; tap <= 4; ++tap) {
            const bool ready = play.play_until([&] { return takes_taps(play, e) || !alive(play, e); }, 20);
            if (!alive(play, e)) break;
            if (!ready) {
                EXPECT_TRUE(play.animations.has_animation(key_of(e))) << name << " after tap " << tap - 1 << " shows " << key_of(e)
                                            << " and takes no tap";
                break;
            }
            const std::string before = key_of(e);
            play.click_world(rect_centre(*e));
            play.frames(3);
            if (!alive(play, e)) break;
            EXPECT_TRUE(play.animations.has_animation(key_of(e)))
                << name << " tap " << tap << " plays " << key_of(e) << " (before: " << before << ")";
        }
    }
    play.frames(300);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(StagesOneToSeven, StageDecorations,
                         ::testing::Values(DecorationCase{"level01", 5}, DecorationCase{"level02", 5},
                                           DecorationCase{"level03", 2}, DecorationCase{"level04", 1},
                                           DecorationCase{"level05", 2}, DecorationCase{"level06", 2},
                                           DecorationCase{"level07", 2}),
                         [](const ::testing::TestParamInfo<DecorationCase>& i) { return std::string(i.param.level); });

}  // namespace
}  // namespace zq
