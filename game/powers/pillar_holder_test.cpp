/*
 * Plays the breakable pillar on a live scene and calls its editor hooks directly. The first two
 * tests share a scene that edits the pillar's template, spawns it and taps it by setting the click
 * flag, then look at the sounds requested, the build spot, the signal and the landing decal. The
 * editor test builds its own scene for each case and follows the two markers from insertion to
 * removal. Much of the work is queued or spread over ticks, so results are read only after
 * stepping the scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// The signal log is tied to the scene's signals, so the scene has to be declared, and thus built,
// before it.
struct PillarScene {
    PowerScene scene;
    SignalLog removed{scene.stage.signals, "tower-removed"};
    EntityPtr pillar;
    explicit PillarScene(int taps_to_break) {
        Entity& t = *scene.tpl("tower_holder_pillar_terrain_2_1");
        // Equal bounds of 0 make the random delay zero, so the pillar takes taps from the start
        // and the tick counts in the tests stay fixed.
        t.extra.set("random_min", 0);
        t.extra.set("random_max", 0);
        Table& p = *t.extra.get("pillar").as_table();
        p.set("taps_to_break", taps_to_break);
        p.set("pillar_damage_center", Value(Table::make_record({{"x", 340}, {"y", 360}})));
        p.set("default_rally_pos", Value(Table::make_record({{"x", 320}, {"y", 330}})));
        p.set("holder_id", "7");
        pillar = scene.spawn_at("tower_holder_pillar_terrain_2_1", Vec2{300, 350});
        // Lets the pillar enter the world and its script reach the tap loop before a test taps it.
        scene.ticks(2);
    }
    // Stands in for a player's click: the script sees the flag during the tick and clears it, so
    // calling this again makes a new tap.
    void tap() {
        pillar->ui->clicked = true;
        scene.ticks(1);
    }
    std::vector<std::string> sounds() const {
        std::vector<std::string> out;
        for (const auto& r : scene.sounds.requests) out.push_back(r.id);
        return out;
    }
    // Finds the spot by its template among the entities in the store, and is empty until the
    // queued spot has been inserted.
    EntityPtr holder() {
        for (const auto& [id, e] : scene.store().entities) {
            if (e->template_name.view() == "tower_holder_pillar_spot") return e;
        }
        return {};
    }
};

// Compares the whole list of sounds in order, so a repeated or extra sound fails as surely as a
// missing one. With three taps, the second is the last but one and gives the warning.
TEST(PillarHolder, CrumblesOnTheLastTapWithTheWarningOnlyOnALaterTap) {
    struct Case {
        int taps_to_break;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {1, {"PillarTap", "PillarCrumble"}},
        {2, {"PillarTap", "PillarCrumble"}},  // the warning tap is the first: no warning
        {3, {"PillarTap", "PillarPreCrumble", "PillarCrumble"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taps_to_break);
        PillarScene s(c.taps_to_break);
        // One tap a tick: each cuts the tap animation before it short.
        for (int n = 1; n < c.taps_to_break; ++n) {
            s.tap();
            EXPECT_FALSE(s.holder()) << "no spot before the last tap";
        }
        s.tap();
        if (c.taps_to_break == 1) {
            EXPECT_FALSE(s.holder()) << "a single tap plays its animation to the end first";
        }
        // The single-tap case needs this wait, since its tap animation must end before the crumble
        // starts; with more taps the last one crumbles straight away.
        s.scene.ticks(12 + 3);
        const EntityPtr holder = s.holder();
        ASSERT_TRUE(holder);
        EXPECT_EQ(s.sounds(), c.sounds);
        EXPECT_TRUE(s.pillar->render->sprites[0]->hidden);
    }
}

TEST(PillarHolder, TheSpotTakesThePillarsRecordAndTheFallLandsAfterItsTime) {
    PillarScene s(2);
    s.tap();
    s.tap();  // cuts the first tap's animation short: the second tap crumbles at once
    s.scene.ticks(2);
    const EntityPtr holder = s.holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(pos_of(*holder), (Vec2{300, 350}));
    EXPECT_EQ(holder->tower->holder_id, std::optional<std::string>("7"));
    // The style isn't set by the scene, so this 2 comes from the pillar's own template and shows
    // that it was handed on.
    EXPECT_EQ(holder->tower->terrain_style, std::optional<double>(2));
    ASSERT_TRUE(holder->tower->default_rally_pos);
    EXPECT_EQ(holder->tower->default_rally_pos->x, 320);
    EXPECT_EQ(holder->tower->level, std::optional<double>(1));
    EXPECT_FALSE(holder->tower->can_be_mod);
    ASSERT_EQ(s.removed.calls.size(), 1u);
    EXPECT_EQ(s.removed.calls[0][0], Value(static_cast<double>(s.pillar->id)));
    EXPECT_EQ(s.removed.calls[0][1], Value(static_cast<double>(holder->id)));
    // Looks for the decal at the chosen landing point (340, 360), not at the pillar's place (300,
    // 350), so a fall landing on the pillar itself would fail.
    const auto landed = [&] {
        for (const auto& [id, e] : s.scene.store().entities) {
            if (e->template_name.view() == "decal_pillar_terrain_2_1_fallen") return pos_of(*e) == Vec2{340, 360};
        }
        return false;
    };
    EXPECT_FALSE(landed()) << "the fall takes its hit time";
    s.scene.ticks(13);
    EXPECT_TRUE(landed());
    // Later taps change nothing, and the pillar goes once its animation ends.
    const std::size_t heard = s.sounds().size();
    s.tap();
    s.scene.ticks(12 + 2);
    EXPECT_EQ(s.sounds().size(), heard);
    EXPECT_EQ(s.removed.calls.size(), 1u);
    // The test still holds the pillar entity, so only a search by id in the store shows that it
    // left the world.
    EXPECT_FALSE(find_entity(s.scene.store(), s.pillar->id));
}

TEST(PillarHolder, TheEditorPlacesBothMarkersAtThePointsOrBesideThePillarAndTakesThemAway) {
    struct Case {
        const char* name;
        Value landing;  // pillar_damage_center
        Vec2 marker;
    };
    const auto point = [](double x, double y) { return Value(Table::make_record({{"x", x}, {"y", y}})); };
    const Case cases[] = {
        {"unset", Value(), Vec2{350, 400}},
        {"a zero coordinate counts as unset", point(0, 380), Vec2{350, 400}},
        {"set", point(340, 360), Vec2{340, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene;
        // The landing point is changed on the template before the pillar is created from it; an
        // empty value stands for a point that was not set.
        Table& p = *scene.tpl("tower_holder_pillar_terrain_2_1")->extra.get("pillar").as_table();
        p.set("pillar_damage_center", c.landing);
        EntityPtr pillar = scene.db().create_entity("tower_holder_pillar_terrain_2_1");
        pillar->pos->x = 300;
        pillar->pos->y = 350;
        ASSERT_TRUE(pillar->editor_script && pillar->editor_script->insert);
        // The hook is called directly and only queues the markers, so a tick must pass before they
        // can be found.
        ASSERT_TRUE(pillar->editor_script->insert(pillar, scene.store()));
        scene.ticks(1);
        const auto marker = [&](const char* key) {
            return find_entity(scene.store(), static_cast<EntityId>(pillar->editor->extra.get(key).number_or(0)));
        };
        const EntityPtr landing = marker("pillar_point_id");
        const EntityPtr rally = marker("rally_point_id");
        ASSERT_TRUE(landing && rally);
        EXPECT_EQ(landing->template_name.view(), "editor_pillar_rally_point");
        EXPECT_EQ(landing->extra.get("tower_id").number_or(0), static_cast<double>(pillar->id));
        EXPECT_EQ(pos_of(*landing), c.marker);
        // This test gives no rally point, and its marker is expected beside the pillar in every
        // case: (300, 350) plus (50, 50).
        EXPECT_EQ(pos_of(*rally), (Vec2{350, 400}));
        const Table& now = *pillar->extra.get("pillar").as_table();
        EXPECT_EQ(now.get("holder_id"), Value(std::to_string(pillar->id)));
        // The table must hold the marker's position too, including the default chosen for an unset
        // point; otherwise the marker and the saved data would disagree.
        EXPECT_EQ(now.get("pillar_damage_center").as_table()->get("x").number_or(0), c.marker.x);
        // Removal is queued as well, hence the tick before both ids are looked up again.
        ASSERT_TRUE(pillar->editor_script->remove(pillar, scene.store()));
        scene.ticks(1);
        EXPECT_FALSE(find_entity(scene.store(), landing->id));
        EXPECT_FALSE(find_entity(scene.store(), rally->id));
    }
}

}  // namespace
}  // namespace zq::game
