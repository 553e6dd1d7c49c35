// The heroes' skills follow the slot's learnt levels on a real stage: a skill
// the slot has not learnt (level 0) is never cast.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// What the team's skills leave in the world: each names its hero and skill.
std::set<std::string> skill_things_seen(GuiPlay& play, double seconds) {
    std::set<std::string> seen;
    const auto note = [&](const EntityPtr& e) {
        const std::string name = e->template_name.str();
        const bool team = name.find("zudova") != std::string::npos || name.find("ravazu") != std::string::npos;
        const bool skill = name.find("_skill_") != std::string::npos || name.find("_ultimate") != std::string::npos;
        if (team && skill) seen.insert(name);
    };
    play.play_until(
        [&] {
            for (const EntityPtr& e : play.store().pending_inserts) note(e);
            for (const auto& [id, e] : play.store().entities) note(e);
            return !play.store().game_outcome.is_nil();
        },
        seconds);
    return seen;
}

TablePtr slot_with_learnt_skills(double level) {
    TablePtr slot = load_slot_template("data/slot_template.tbl", nullptr)->deep_copy();
    Table& status = *slot->get("heroes").as_table()->get("status").as_table();
    for (const char* hero : {"hero_zudova", "hero_ravazu"}) {
        Table& skills = *status.get(hero).as_table()->get("skills").as_table();
        for (const char* key : {"skill_a", "skill_b", "skill_c", "ultimate"}) skills.set(key, level);
    }
    return slot;
}

TEST(HeroSkillsFromTheSlot, AFreshSlotsTeamCastsNoSkillAndALearntOneDoes) {
    struct Case {
        const char* slot;
        TablePtr table;  // none: the game's new-slot table
        bool casts;
    };
    const Case cases[] = {{"new slot", nullptr, false}, {"every skill at level 1", slot_with_learnt_skills(1), true}};
    for (const Case& c : cases) {
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = c.table});
        const EntityPtr zudova = play.find("hero_zudova");
        ASSERT_TRUE(zudova && zudova->timed_attacks) << c.slot;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(zudova->timed_attacks->list[i]->disabled, !c.casts) << c.slot << ", timed attack " << i + 1;
        // The first wave now: the team meets enemies at once.
        if (play.play_until([&] { return play.shown("wave_flag"); }, 20)) play.click_view("wave_flag");
        const std::set<std::string> seen = skill_things_seen(play, 150);
        if (c.casts) {
            EXPECT_FALSE(seen.empty()) << c.slot << ": the team's skills cast within 150 s";
        } else {
            EXPECT_TRUE(seen.empty()) << c.slot << ": " << *seen.begin();
        }
        EXPECT_TRUE(play.lines(LogLevel::error).empty()) << c.slot;
    }
}

}  // namespace
}  // namespace zq
