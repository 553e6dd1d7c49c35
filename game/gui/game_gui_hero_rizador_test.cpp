// Rizador on a real stage through the GUI: with her skills learnt in the
// slot, her button and a far tap send her riding on her dragon, the wave
// flag's tap starts the waves, and her ultimate's fire burns up the road.

#include <gtest/gtest.h>

#include <string>

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

TablePtr slot_with_rizador() {
    TablePtr slot = load_slot_template("data/slot_template.tbl", nullptr)->deep_copy();
    Table& heroes = *slot->get("heroes").as_table();
    heroes.set("selected", "hero_rizador");
    TablePtr team = Table::make();
    team->push(Value("hero_rizador"));
    heroes.set("team", Value(team));
    Table& skills = *heroes.get("status").as_table()->get("hero_rizador").as_table()->get("skills").as_table();
    for (const char* key : {"skill_a", "skill_b", "skill_c", "ultimate"}) skills.set(key, 1.0);
    return slot;
}

TEST(RizadorThroughTheGui, SheRidesWhereTheTapSendsHerAndHerUltimateBurnsUpTheRoad) {
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with_rizador()});
    play.frames(2);  // the dragon enters after her
    const EntityPtr rizador = play.find("hero_rizador");
    const EntityPtr dragon = play.find("decal_rizador_dragon");
    ASSERT_TRUE(rizador && dragon);
    EXPECT_FALSE(rizador->timed_attacks->list[2]->disabled) << "the learnt ultimate is on";
    EXPECT_FALSE(dragon->timed_attacks->list[1]->disabled) << "and so is the dragon's side of it";
    EXPECT_FALSE(dragon->ranged->attacks[1]->disabled);
    EXPECT_FALSE(dragon->timed_attacks->list[0]->disabled);

    // Her button, then a point far off on the road: she rides there.
    const Vec2 from{rizador->pos->x, rizador->pos->y};
    const Vec2 to{from.x > 512 ? from.x - 260 : from.x + 260, from.y};
    play.click_view("hero_portrait_1");
    play.click_world(to);
    bool rode = false;
    play.play_until(
        [&] {
            rode = rode || rizador->pos == dragon->pos;
            return rode && rizador->pos != dragon->pos;
        },
        15);
    EXPECT_TRUE(rode) << "the dragon carried her";

    if (play.play_until([&] { return play.shown("wave_flag"); }, 20)) play.click_view("wave_flag");
    const bool burnt = play.play_until([&] { return !play.find_all("aura_rizador_ulti_stream").empty(); }, 200);
    EXPECT_TRUE(burnt) << "her ultimate's fire ran within the stage";
    EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
