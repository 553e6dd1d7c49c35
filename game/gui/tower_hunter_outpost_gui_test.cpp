// The hunter outpost on a real stage, driven through its ring: it keeps its
// three hunter slots filled, a slot refilled only once its hunter is dead
// and gone; the owls power bought by clicks brings crows in slots 1 and 2;
// the ranged power arms every hunter, and a hunter that comes back later
// comes back armed; when the waves come the crows dive on them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

constexpr const char* k_spot = "2";

EntityPtr unit(GuiPlay& play, const EntityPtr& tower, std::size_t i) {
    const std::vector<EntityId>& list = tower->barrack->soldiers;
    return i < list.size() ? find_entity(play.store(), list[i]) : EntityPtr{};
}

double slot_of(const EntityPtr& u) {
    return u->soldier->extra.get("tower_soldier_idx").number_or(0);
}

void buy(GuiPlay& play, const EntityPtr& tower, const std::string& power) {
    play.click_entity(tower);
    ASSERT_EQ(play.gui->menu_entity(), tower) << "a click on the outpost opens its ring";
    const std::string button = "tower_menu_upgrade_power_" + power;
    ASSERT_TRUE(play.shown(button));
    play.click_view(button);  // arms
    play.click_view(button);  // buys
    play.key("escape");
}

TEST(HunterOutpostThroughTheRing, KeepsItsSlotsAndTakesCrowsAndAxesFromTheRing) {
    GuiPlay play(GuiPlayOptions{.level = "level03", .extra_texture_groups = {"go_stage20"}});
    play.store().player_gold = 5000;
    ASSERT_TRUE(upgrade_tower(play.store(), k_spot, "tower_update1_hunter_outpost").ok());
    EntityPtr tower;
    ASSERT_TRUE(play.play_until(
        [&] {
            tower = tower_on_holder(play.store(), k_spot);
            return tower && tower->template_name == Name("tower_update1_hunter_outpost") &&
                   play.store().entities.contains(tower->id);
        },
        5));
    ASSERT_TRUE(play.play_until([&] { return unit(play, tower, 0) && unit(play, tower, 1) && unit(play, tower, 2); }, 5))
        << "three hunters stand";
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(slot_of(unit(play, tower, i)), static_cast<double>(i + 1));

    // A dead hunter keeps its slot until it has left the store.
    play.frames(90);  // at their posts
    const EntityPtr fallen = unit(play, tower, 1);
    EntityPtr d = play.session->store->services.db->create_entity("damage");
    d->damage->target_id = fallen->id;
    d->damage->value = 1e6;
    d->damage->damage_type = DAMAGE_TRUE;
    queue_damage(play.store(), d);
    ASSERT_TRUE(play.play_until([&] { return fallen->health->dead; }, 2));
    EXPECT_EQ(unit(play, tower, 1), fallen) << "the slot holds its dead hunter";
    ASSERT_TRUE(play.play_until([&] { return unit(play, tower, 1) && unit(play, tower, 1) != fallen; }, 30));
    EXPECT_FALSE(play.store().entities.contains(fallen->id)) << "refilled only once the dead one was gone";
    EXPECT_EQ(slot_of(unit(play, tower, 1)), 2);

    // Crows by the ring's owls button: one, then a second in slot 2.
    buy(play, tower, "owls");
    ASSERT_TRUE(play.play_until([&] { return unit(play, tower, 3) != nullptr; }, 5)) << "a crow came";
    buy(play, tower, "owls");
    ASSERT_TRUE(play.play_until([&] { return unit(play, tower, 4) != nullptr; }, 5)) << "a second crow came";
    EXPECT_EQ(slot_of(unit(play, tower, 3)), 1);
    EXPECT_EQ(slot_of(unit(play, tower, 4)), 2);

    // Axes for every hunter, and for one who comes back later.
    buy(play, tower, "ranged");
    ASSERT_TRUE(play.play_until([&] { return !unit(play, tower, 0)->ranged->attacks[0]->disabled; }, 2));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(unit(play, tower, i)->ranged->attacks[0]->disabled);
        EXPECT_EQ(sprite_at(unit(play, tower, i), 1).prefix, Name("celtic_tower_hunter_lvl2"));
    }
    const EntityPtr second = unit(play, tower, 0);
    d = play.session->store->services.db->create_entity("damage");
    d->damage->target_id = second->id;
    d->damage->value = 1e6;
    d->damage->damage_type = DAMAGE_TRUE;
    queue_damage(play.store(), d);
    ASSERT_TRUE(play.play_until([&] { return unit(play, tower, 0) && unit(play, tower, 0) != second; }, 30));
    EXPECT_FALSE(unit(play, tower, 0)->ranged->attacks[0]->disabled) << "the new hunter comes armed";
    EXPECT_EQ(sprite_at(unit(play, tower, 0), 1).prefix, Name("celtic_tower_hunter_lvl2"));

    // The waves come: the crows dive on them.
    if (play.play_until([&] { return play.shown("wave_flag"); }, 20)) play.click_view("wave_flag");
    const auto crow_struck = [&] {
        for (const EntityPtr& dmg : play.store().damage_queue) {
            const EntityPtr src = find_entity(play.store(), dmg->damage->source_id);
            if (src && src->template_name == Name("crow_tower_update1_hunter_outpost")) return true;
        }
        return false;
    };
    EXPECT_TRUE(play.play_until(crow_struck, 90)) << "a crow struck an enemy";
    EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
