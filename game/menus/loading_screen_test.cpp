// The loading screen under the director: it closes over the old screen, its
// sword (phones) or bar (desktop) fills as the next screen's groups load,
// and it opens on that screen once they have.
#include "game/menus/loading_screen.hpp"

#include <gtest/gtest.h>

#include "framework/shell/director_test_rig.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/widgets/gg_popups.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// The share of the lit sword that shows, 0 to 1.
double sword_fill(LoadingScreen& l) {
    ZView* clip = l.screen().view("loading_sword_clip");
    ZView* on = l.screen().view("loading_sword_on");
    if (!clip || !on || clip->hidden || on->size.y <= 0) return 0;
    return clip->size.y / on->size.y;
}

double bar_fill(LoadingScreen& l) {
    ZView* bar = l.screen().view("loading_bar");
    return bar && !bar->hidden ? bar->scale.x : 0;
}

TEST(LoadingScreen, ItFillsWithTheQueueAndOpensOnTheLoadedScreen) {
    for (const char* target : {"phone", "desktop"}) {
        SCOPED_TRACE(target);
        const bool phone = std::string_view(target) == "phone";
        MenuPlay p(MenuPlayOptions{.target = target, .capture = LogLevel::error});
        DirectorRig rig;
        std::shared_ptr<LoadingScreen> loading;
        rig.setup.screens.loading = [&] { return loading = std::make_shared<LoadingScreen>(p.services); };
        // The start screen's stand-in with four groups to load, one a frame.
        rig.setup.screens.screens["screen_slots"] = [&rig] {
            auto s = std::make_shared<StandInScreen>("screen_slots", Value(), std::nullopt, &rig.journal);
            s->required_textures = {"slots_a", "slots_b", "slots_c", "slots_d"};
            return s;
        };
        rig.start(Table::make_record({{"width", 1280}, {"height", 720}}));
        bool closed_seen = false;
        std::vector<double> fills;
        for (int i = 0; i < 400; ++i) {
            rig.frame(1.0 / 30);
            const auto& active = rig.director->active_item();
            if (active && active->item_name == "slots" && !rig.director->queued_item()) break;
            if (!loading || active != loading) continue;
            if (loading->transition_state() == "closed") closed_seen = true;
            if (loading->transition_state() == "closed" || loading->transition_state() == "closing")
                fills.push_back(phone ? sword_fill(*loading) : bar_fill(*loading));
        }
        const auto& active = rig.director->active_item();
        ASSERT_TRUE(active && active->item_name == "slots") << "the cover never opened on the slots";
        EXPECT_TRUE(closed_seen);
        ASSERT_FALSE(fills.empty());
        // Nothing shows while the cover closes; then it rises with each group to the sword's 0.75.
        EXPECT_EQ(fills.front(), 0);
        EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end()));
        const double full = phone ? 0.75 : 1.0;
        EXPECT_NEAR(fills.back(), full, 1e-9);
        std::vector<double> steps = fills;
        steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
        EXPECT_GE(steps.size(), 4u) << "the fill jumped instead of following the groups";
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
    }
}

TEST(LoadingScreen, ProgressBeforeTheDoorsCloseChangesNothing) {
    MenuPlay p(MenuPlayOptions{.target = "tablet"});
    LoadingScreen l(p.services);
    l.init(1280, 720, {});
    l.close();
    l.set_load_progress(0.6);
    EXPECT_EQ(sword_fill(l), 0);
    for (int i = 0; i < 30 && l.transition_state() != "closed"; ++i) l.update(1.0 / 30);
    ASSERT_EQ(l.transition_state(), "closed");
    l.set_load_progress(2);
    EXPECT_NEAR(sword_fill(l), 0.75, 1e-9);
    l.open();
    EXPECT_EQ(sword_fill(l), 0);
    for (int i = 0; i < 30 && l.transition_state() != "open"; ++i) l.update(1.0 / 30);
    EXPECT_EQ(l.transition_state(), "open");
    EXPECT_FALSE(l.hold_enabled());
}

}  // namespace
}  // namespace zq
