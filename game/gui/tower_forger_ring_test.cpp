// The forger's stock through the ring's clicks on the game's data: the
// weapons hovering over the tower pass to the tower it is upgraded into,
// remade from that level's weapon with their letters, and a sale takes
// them away with it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

constexpr const char* k_spot = "2";

EntityPtr tower_named(GuiPlay& play, const std::string& name) {
    EntityPtr t;
    play.play_until(
        [&] {
            t = tower_on_holder(play.store(), k_spot);
            return t && t->template_name.view() == name && play.store().entities.contains(t->id);
        },
        5);
    return t && t->template_name.view() == name ? t : EntityPtr();
}

std::vector<EntityPtr> stock_of(GuiPlay& play, const EntityPtr& t) {
    std::vector<EntityPtr> out;
    const Table* s = t->tower_upgrade_persistent_data->extra.get("current_bullets").if_table();
    if (!s) return out;
    for (const Value& v : s->array())
        if (EntityPtr w = find_entity(play.store(), static_cast<EntityId>(v.number_or(0)))) out.push_back(w);
    return out;
}

// Two clicks on a ring item: the first arms it, the second confirms.
void ring_item(GuiPlay& play, const EntityPtr& t, const std::string& item) {
    play.click_entity(t);
    ASSERT_EQ(play.gui->menu_entity(), t) << "a click on the tower opens its ring";
    play.click_view(item);
    play.click_view(item);
}

TEST(ForgerRing, TheStockPassesThroughAnUpgradeAndASaleTakesItAway) {
    // A player with the forger in their deck, on stage 3 before its first wave.
    GuiPlay play(gui_play_kit::with_deck(GuiPlayOptions{.level = "level03"}, "forger"));
    play.store().player_gold = 5000;
    ASSERT_TRUE(upgrade_tower(play.store(), k_spot, "tower_forger_lvl3").ok());
    EntityPtr t = tower_named(play, "tower_forger_lvl3");
    ASSERT_TRUE(t);
    ASSERT_TRUE(play.play_until([&] { return stock_of(play, t).size() == 3; }, 12)) << "three weapons forged";
    std::vector<std::string> letters;
    for (const EntityPtr& w : stock_of(play, t)) letters.emplace_back(w->extra.get("suffix").string_or(""));

    ring_item(play, t, "tower_menu_tw_upgrade");
    const EntityPtr up = tower_named(play, "tower_forger_lvl4");
    ASSERT_TRUE(up) << "the click upgraded the tower";
    play.frames(2);
    const std::vector<EntityPtr> kept = stock_of(play, up);
    ASSERT_EQ(kept.size(), 3u) << "the stock survived the upgrade";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i]->template_name.view(), "bullet_forger_lvl4") << "remade from the new level's weapon";
        EXPECT_EQ(kept[i]->extra.get("suffix").string_or(""), letters[i]) << "with its letter";
        EXPECT_FALSE(kept[i]->bullet->target_id);
    }
    EXPECT_TRUE(play.find_all("bullet_forger_lvl3").empty()) << "the old weapons are gone";
    ASSERT_TRUE(play.play_until([&] { return stock_of(play, up).size() == 4; }, 6)) << "the fourth slot is forged";

    const std::vector<EntityPtr> stocked = stock_of(play, up);
    ring_item(play, up, "tower_menu_tw_sell");
    play.frames(5);
    EXPECT_NE(tower_on_holder(play.store(), k_spot)->template_name.view(), "tower_forger_lvl4") << "sold";
    for (const EntityPtr& w : stocked) EXPECT_FALSE(play.store().entities.contains(w->id)) << "the sale took the stock";
    EXPECT_TRUE(play.find_all("bullet_forger_lvl4").empty());
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
