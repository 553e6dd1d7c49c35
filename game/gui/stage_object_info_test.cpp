// The info bar of every stage: each tower, object and boss a player can tap
// on the 24 stages shows its own numbers, the ones its own info record
// gives (a druid his rocks, not a bear he has yet to call; a boss its own
// hit points and blow).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/core/constants.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;

std::string level_name(int n) {
    return (n < 10 ? "level0" : "level") + std::to_string(n);
}

std::string label_text(ZView* group, const char* id) {
    auto* label = group ? dynamic_cast<ZLabel*>(group->ci(id)) : nullptr;
    return label ? label->text : std::string("<no label " + std::string(id) + ">");
}

std::string whole(double v) {
    return std::to_string(static_cast<long long>(std::ceil(v)));
}

// Once the opening is over the player may call the first wave.
bool in_play(GuiPlay& play) {
    return play.play_until([&] { return !play.gui->gui_hidden() && play.shown("wave_flag"); }, 120);
}

// Whether `e` is the one unit a tap in the middle of its click rectangle
// meets (a hero standing on a soldier takes the tap, rightly).
bool alone_under_its_middle(GuiPlay& play, const EntityPtr& e) {
    const Vec2 at = gui_play_kit::rect_centre(*e);
    for (const auto& [id, o] : play.store().entities) {
        if (o == e || !o->ui || !o->ui->can_click || !o->pos || o->tower_holder) continue;
        const Rect& r = o->ui->click_rect;
        if (at.x >= o->pos->x + r.pos.x && at.x <= o->pos->x + r.pos.x + r.size.x && at.y >= o->pos->y + r.pos.y &&
            at.y <= o->pos->y + r.pos.y + r.size.y)
            return false;
    }
    return true;
}

// Taps the unit where a player aims and checks the bar against the unit's
// own record, read before the tap.
void expect_own_numbers(GuiPlay& play, const EntityPtr& e) {
    SCOPED_TRACE(e->template_name.str());
    const TablePtr record = e->info->fn(e, play.store());
    ASSERT_TRUE(record);
    const int type = static_cast<int>(record->get("type").number_or(0));
    tap(play, e);
    play.frames(2);
    ASSERT_EQ(play.gui->selected_entity(), e) << "the tap reaches the unit";
    ASSERT_EQ(play.gui->infobar_type(), type) << "the bar takes its record's kind";
    ZView* group = play.view("infobar_stats_type_" + std::to_string(type));
    ASSERT_TRUE(group && !group->hidden);
    const double lo = record->get("damage_min").number_or(0), hi = record->get("damage_max").number_or(0);
    if (hi > 0) {
        const std::string shown = label_text(group, "damage");
        EXPECT_NE(shown.find(whole(lo) + "-" + whole(hi)), std::string::npos) << shown;
    }
    // The numbers the bar's group has a place for.
    if (record->has("lives") && group->ci("lives")) {
        EXPECT_EQ(label_text(group, "lives"), whole(record->get("lives").number_or(0)));
    }
    if (record->has("respawn") && group->ci("respawn")) {
        EXPECT_EQ(label_text(group, "respawn").rfind(whole(record->get("respawn").number_or(0)), 0), 0u)
            << label_text(group, "respawn");
    }
    if (record->has("hp_max") && e->health) {
        const std::string hp = label_text(play.view("with_health"), "health");
        EXPECT_TRUE(hp.ends_with("/" + whole(record->get("hp_max").number_or(0)))) << hp;
    }
    play.key("escape");
    play.frames(2);
}

// An entity that the player can tap and that tells its own numbers, not
// the towers' shared reading.
bool tells_its_own(const Entity& e) {
    return !e.enemy && !e.soldier && e.ui && e.ui->can_click && e.pos && !e.tower_holder && e.info && e.info->fn &&
           e.info->fn != &tower_common_get_info;
}

TEST(StageObjectInfo, EveryTappableStageUnitShowsItsOwnRecord) {
    std::set<std::string> met;
    for (int n = 1; n <= 24; ++n) {
        SCOPED_TRACE(level_name(n));
        GuiPlay play(GuiPlayOptions{.level = level_name(n)});
        ASSERT_TRUE(in_play(play)) << "the stage's opening ends";
        std::vector<EntityPtr> units;
        for (const auto& [id, e] : play.store().entities)
            if (tells_its_own(*e)) units.push_back(e);
        for (const EntityPtr& e : units) {
            if (!play.store().entities.contains(e->id) || !tells_its_own(*e)) continue;
            // One the camera does not show yet is tapped once the player pans to it.
            const Vec2 at = play.screen_of(gui_play_kit::rect_centre(*e));
            if (at.x < 0 || at.y < 0 || at.x > play.options.width || at.y > play.options.height) continue;
            if (!alone_under_its_middle(play, e)) continue;
            expect_own_numbers(play, e);
            met.insert(e->template_name.str());
        }
    }
    // The stage towers and units that bring their own record.
    for (const char* t : {"tower_stage_23_druid", "tower_update1_hunter_outpost",
                          "tower_wizard_lvl1_stage_02"})
        EXPECT_TRUE(met.contains(t)) << t << " was not met on its stage";
}

// A boss on the road of its own stage, tapped as it walks: the bosses a
// sheet sends down a road as it sends any enemy. The others come in
// through their stages' scripts (a cart, strings, a swamp, a balcony, the
// sea) and only those scripts put them where a tap reaches them.
struct BossCase {
    int stage;
    const char* boss;
};

const BossCase k_bosses[] = {
    {10, "enemy_boss_stage_10"},
    {13, "enemy_boss_stage_13"},
    {21, "enemy_boss_bandit"},
};

TEST(StageObjectInfo, EachBossShowsItsOwnHitPointsAndBlow) {
    for (const BossCase& c : k_bosses) {
        SCOPED_TRACE(c.boss);
        GuiPlay play(GuiPlayOptions{.level = level_name(c.stage)});
        ASSERT_TRUE(in_play(play)) << "the stage's opening ends";
        // The road node nearest the middle of the stage, well inside the view.
        const EntityPtr boss = gui_play_kit::stand_on_road(play, c.boss, {512, 384});
        ASSERT_TRUE(boss);
        play.frames(3);
        ASSERT_TRUE(play.store().entities.contains(boss->id));
        ASSERT_TRUE(boss->ui && boss->ui->can_click && boss->info && boss->info->fn) << "a player can tap it";
        expect_own_numbers(play, boss);
    }
}

}  // namespace
}  // namespace zq
