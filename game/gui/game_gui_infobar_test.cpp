// The info bar's portrait on the game's real data, driven by clicks: the
// selected hero shows its own portrait, a tower the picture of the ring
// button that builds it, an enemy the icon its notification shows; tapping
// one enemy after another turns the heading and the portrait to the second.

#include <gtest/gtest.h>

#include <string>

#include "framework/stage/player_commands.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/gui/game_gui_texts.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// The portrait the bar shows under the heading it uses for units with health.
std::string portrait_of(GuiPlay& play) {
    ZView* heading = play.view("with_health");
    ZView* portrait = heading ? heading->ci("portrait") : nullptr;
    return portrait ? portrait->image_name : std::string("<no portrait view>");
}

std::string title_of(GuiPlay& play) {
    ZView* heading = play.view("with_health");
    auto* title = heading ? dynamic_cast<ZLabel*>(heading->ci("title")) : nullptr;
    return title ? title->text : std::string("<no title>");
}

// The notification icon the game's GUI data gives an enemy template.
std::string notification_icon(const std::string& enemy) {
    const Value data = gui_play_kit::read_game_table("data/game_gui_data.tbl");
    const Table* rows = data.is_table() ? data.as_table()->get("notifications").if_table() : nullptr;
    const Table* row = rows ? rows->get(enemy).if_table() : nullptr;
    return row ? std::string(row->get("icon").string_or("")) : std::string();
}

TEST(GuiInfoBar, ThePortraitShowsTheClickedHeroTowerAndEnemy) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    ASSERT_TRUE(play.play_until([&] { return play.shown("hero_portrait_1"); }, 30)) << "the stage brings its hero";
    const auto loaded = [&](const std::string& name) { return play.images.find(name, false).has_value(); };

    // The hero, picked by its portrait button.
    play.click_view("hero_portrait_1");
    play.frames(2);
    ASSERT_EQ(play.gui->infobar_type(), 2);
    const EntityPtr hero = play.gui->selected_entity();
    ASSERT_TRUE(hero && hero->hero && hero->info && hero->info->portrait);
    EXPECT_EQ(portrait_of(play), std::string(hero->info->portrait->view()));
    EXPECT_TRUE(loaded(portrait_of(play))) << portrait_of(play) << " is drawn by the game's art";
    play.key("escape");
    play.frames(20);

    // A tower the player builds from the spot's ring: the first build button is the archers'.
    play.store().player_gold = 5000;
    play.click_entity(tower_on_holder(play.store(), "2"));
    play.click_view("tower_menu_tw_upgrade");
    play.click_view("tower_menu_tw_upgrade");
    EntityPtr tower;
    ASSERT_TRUE(play.play_until([&] {
        tower = tower_on_holder(play.store(), "2");
        return tower && tower->template_name.view() == "tower_archers_lvl1" && play.store().entities.contains(tower->id);
    }, 10)) << "the building site turns into the archers";
    play.click_entity(tower);
    play.frames(2);
    ASSERT_EQ(play.gui->infobar_type(), 3);
    ZView* tower_portrait = play.view("with_portrait") ? play.view("with_portrait")->ci("portrait") : nullptr;
    ASSERT_TRUE(tower_portrait);
    EXPECT_EQ(tower_portrait->image_name, "quickmenu_main_icon_archers");
    EXPECT_TRUE(loaded(tower_portrait->image_name));
    play.click_entity(tower);  // closes the ring
    play.frames(20);

    // Two enemies of different kinds, tapped one after the other.
    EntityPtr first, second;
    ASSERT_TRUE(gui_play_kit::play_calling_waves(play, [&] {
        first = second = nullptr;
        for (const auto& [id, e] : play.store().entities) {
            if (!e->enemy || !e->ui || !e->pos || !e->health || e->health->dead || e->pos->x < 60 || e->pos->x > 960) continue;
            if (!first) first = e;
            else if (e->template_name.view() != first->template_name.view()) second = e;
        }
        return first && second && !notification_icon(first->template_name.str()).empty() &&
               !notification_icon(second->template_name.str()).empty();
    }, 240)) << "the stage's waves bring two kinds of enemy the GUI data can announce";
    play.key("escape");  // a notice of a new enemy may be up
    for (const EntityPtr& e : {first, second}) {
        SCOPED_TRACE(e->template_name.str());
        gui_play_kit::tap(play, e);
        play.frames(1);
        ASSERT_EQ(play.gui->infobar_type(), 1);
        EXPECT_EQ(portrait_of(play), notification_icon(e->template_name.str()));
        EXPECT_TRUE(loaded(portrait_of(play)));
        EXPECT_EQ(title_of(play), play.locale.text(unit_name_key(*e)));
    }
    EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
