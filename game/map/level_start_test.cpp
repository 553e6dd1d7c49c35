// A stage started with what the level select saved in the slot: the ring
// of a build spot offers the slot's equipped towers and no other, and the
// heroes are the slot's team with the skills the slot has learnt.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/constants.hpp"
#include "framework/persist/storage.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// Builds a slot of its own for a test: the template is deep-copied before the edits, so they touch
// only the copy. The towers go in as given, without a check of their count or names.
TablePtr slot_with(const std::vector<std::string>& towers, const std::vector<std::string>& team = {}) {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(slot) << why;
    slot = slot->deep_copy();
    TablePtr list = Table::make();
    for (const std::string& t : towers) list->push(Value(t));
    slot->get("towers").as_table()->set("selected", list);
    // An empty team leaves the template's own heroes in place. Otherwise the first name given also
    // becomes the selected hero, so the selection is a member of the team.
    if (!team.empty()) {
        TablePtr heroes = Table::make();
        for (const std::string& h : team) heroes->push(Value(h));
        slot->get("heroes").as_table()->set("team", heroes);
        slot->get("heroes").as_table()->set("selected", Value(team.front()));
    }
    return slot;
}

// The builds of the ring a tap on the stage's first free spot opens, by icon.
std::vector<std::string> ring_builds(GuiPlay& play, const std::string& holder) {
    // The expectation only records a failure and lets the code run on. The early return is what
    // keeps a missing spot from being dereferenced, and the empty list it gives then differs from
    // the icons the caller expects.
    const EntityPtr spot = tower_on_holder(play.store(), holder);
    EXPECT_TRUE(spot) << "no spot " << holder;
    if (!spot) return {};
    EXPECT_TRUE(play.play_until([&] { return spot->ui && spot->ui->can_click && !play.gui->gui_hidden(); }, 30))
        << "the spot takes taps once the stage's entrance is over";
    // The tap has to follow the wait above: it is sent only after the spot has become clickable
    // and the GUI is no longer hidden.
    play.click_entity(spot);
    EXPECT_EQ(play.gui->menu_entity(), spot) << "a tap on the spot opens its ring";
    std::vector<std::string> out;
    if (ZView* ring = play.view("tower_menu"))
        for (const auto& b : ring->children())
            if (auto* button = dynamic_cast<ZImageButton*>(b.get()); button && b->id == "tower_menu_tw_upgrade")
                out.push_back(button->default_image_name);
    // Sorting makes the result independent of where the ring places its buttons, so the expected
    // lists have to be in alphabetical order as well.
    std::ranges::sort(out);
    return out;
}

TEST(LevelStart, TheRingOfABuildSpotOffersExactlyTheSlotsFourTowers) {
    struct Case {
        std::string level;
        std::vector<std::string> towers;
        std::vector<std::string> icons;
    };
    // Icon names are not always the tower names: "ranger" shows the icon ending in "rangers". The
    // towers are in slot order and the icons in sorted order, so ranger, culverine, sunray_master,
    // wildcat is expected back as culverine, rangers, sunray_master, wildcat.
    const std::vector<Case> cases = {
        {"level02", {"ranger", "culverine", "sunray_master", "wildcat"},
         {"quickmenu_main_icon_culverine", "quickmenu_main_icon_rangers", "quickmenu_main_icon_sunray_master",
          "quickmenu_main_icon_wildcat"}},
        {"level03", {"archers", "knights", "wizard", "catapult"},
         {"quickmenu_main_icon_archers", "quickmenu_main_icon_catapult", "quickmenu_main_icon_knights",
          "quickmenu_main_icon_wizard"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        GuiPlay play(GuiPlayOptions{.level = c.level, .slot = slot_with(c.towers)});
        std::string holder;
        // Takes the lowest holder id on the stage, so the chosen spot does not depend on the order
        // in which the entities are walked. Should none be found, the id stays empty and the
        // lookup in ring_builds reports it.
        for (const auto& [id, e] : play.store().entities)
            if (e->tower_holder && e->tower && e->tower->holder_id && (holder.empty() || *e->tower->holder_id < holder))
                holder = *e->tower->holder_id;
        // The whole lists are compared, so a missing, an extra or a repeated build fails the case.
        EXPECT_EQ(ring_builds(play, holder), c.icons);
    }
}

TEST(LevelStart, TheHeroesAreTheSlotsTeamWithTheSkillsItHasLearnt) {
    TablePtr slot = slot_with({"archers", "knights", "wizard", "catapult"}, {"hero_vizoz", "hero_connor"});
    // The skill is written into the slot before the stage is built from it. Only skill_a is
    // raised, which leaves skill_b at the template's level for the check at the end.
    Table& vizoz = *slot->get("heroes").as_table()->get("status").as_table()->get("hero_vizoz").as_table();
    vizoz.get("skills").as_table()->set("skill_a", 2.0);
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    ASSERT_TRUE(play.play_until([&] { return play.find("hero_vizoz") != nullptr; }, 30))
        << "the team's first hero comes in (the stage takes as many as it allows)";
    const EntityPtr hero = play.find("hero_vizoz");
    // An assertion rather than an expectation, because the lines after it read through the hero's
    // pointer.
    ASSERT_TRUE(hero && hero->hero);
    const Table* skills = hero->hero->skills.if_table();
    ASSERT_TRUE(skills && skills->get("skill_a").is_table());
    // Each fallback differs from the wanted number: a missing level reads as 0 where 2 is wanted,
    // and as -1 where 0 is wanted. An absent value therefore cannot pass for a right one.
    EXPECT_EQ(skills->get("skill_a").as_table()->get("level").number_or(0), 2);
    EXPECT_EQ(skills->get("skill_b").as_table()->get("level").number_or(-1), 0);
    EXPECT_FALSE(play.find("hero_zudova") || play.find("hero_ravazu")) << "the new slot's heroes stay home";
}

}  // namespace
}  // namespace zq
