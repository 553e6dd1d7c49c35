// The barracks tree's node l4b bought in the slot, as the upgrades room's
// purchase leaves it: on a real stage every soldier of a barracks tower
// carries the low-health aura, and a badly hurt soldier gets the modifier
// that softens the blows it takes; without the node neither comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

TablePtr slot_with_barracks(bool l4b) {
    TablePtr slot = load_slot_template("data/slot_template.tbl", nullptr)->deep_copy();
    TablePtr bought = Table::make();
    for (const char* n : {"l1", "l2", "l3a"}) bought->push(Value(n));
    if (l4b) bought->push(Value("l4b"));
    slot->get("upgrades_trees").as_table()->set("barracks", bought);
    return slot;
}

std::vector<EntityPtr> in_world(GuiPlay& play, std::string_view name) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : play.store().entities)
        if (e->template_name.view() == name) out.push_back(e);
    return out;
}

TEST(BarracksNodeL4b, ItsSoldiersCarryTheLowHealthAuraAndAHurtOneIsShielded) {
    for (const bool bought : {false, true}) {
        SCOPED_TRACE(bought ? "l4b bought" : "without l4b");
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with_barracks(bought)});
        play.store().player_gold = 5000;
        ASSERT_TRUE(upgrade_tower(play.store(), "2", "tower_knights_lvl2").ok());
        ASSERT_TRUE(play.play_until([&] { return in_world(play, "soldier_knights_lvl2").size() == 3; }, 10));
        play.frames(60);  // at their posts, past the aura's first wait
        const std::vector<EntityPtr> soldiers = in_world(play, "soldier_knights_lvl2");
        const std::vector<EntityPtr> auras = in_world(play, "aura_upgrades_barracks_l4b");
        ASSERT_EQ(auras.size(), bought ? 3u : 0u) << "one aura a soldier";
        for (const EntityPtr& a : auras) {
            const bool watches_one = std::any_of(soldiers.begin(), soldiers.end(),
                                                 [&](const EntityPtr& s) { return s->id == a->aura->source_id; });
            EXPECT_TRUE(watches_one) << "each watches its soldier";
        }
        // A blow that leaves one soldier at a fifth of its health.
        const EntityPtr hurt = soldiers.front();
        EntityPtr d = play.store().services.db->create_entity("damage");
        d->damage->target_id = hurt->id;
        d->damage->damage_type = DAMAGE_TRUE;
        d->damage->value = hurt->health->hp_max * 0.8;
        queue_damage(play.store(), d);
        const auto shielded = [&] {
            for (const EntityPtr& m : in_world(play, "mod_upgrades_barracks_l4b"))
                if (m->modifier->target_id == hurt->id) return true;
            return false;
        };
        const bool got = play.play_until(shielded, 1);
        EXPECT_EQ(got, bought) << "the modifier comes only with the node";
        EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
    }
}

}  // namespace
}  // namespace zq
