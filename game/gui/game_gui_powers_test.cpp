// The powers played through the in-game GUI on the game's real data: every
// launcher from its button, key or pad button, the signals stage scripts
// hear, the cooldown a power starts and the one it gives back, the
// experience on the buttons, moving what the powers summon with its dotted
// line, and the power templates whose effects held only at the stage's start.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/xp_tracking_systems.hpp"
#include "framework/world/paths.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// The game's new slot with `powers` equipped, in button order.
TablePtr slot_with_powers(const std::vector<std::string>& powers, const std::map<std::string, double>& xp = {}) {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    // A fatal ASSERT can only stand in a function returning void, so a failed load is recorded
    // with EXPECT and the caller gets an empty table.
    EXPECT_TRUE(slot) << why;
    if (!slot) return Table::make();
    // The edits go into a deep copy, so the selection and experience written below stay out of the
    // table the loader returned.
    slot = slot->deep_copy();
    TablePtr list = Table::make();
    // The order of the pushes becomes the button order: {"reinforcements", "roravi"} puts roravi
    // on button 2.
    for (const std::string& p : powers) list->push(Value(p));
    Table& table = *slot->get("powers").as_table();
    table.set("selected", list);
    for (const auto& [power, amount] : xp) {
        // The power must already have its table under the slot's "status"; this sets one field in
        // it and creates no entry.
        table.get("status").as_table()->get(power).as_table()->set("xp", amount);
    }
    return slot;
}

// Every option not named here keeps its default. The slot is built anew on each call, so two plays
// share no selection.
GuiPlayOptions stage_with(const std::vector<std::string>& powers, std::string level = "level03") {
    return GuiPlayOptions{.level = std::move(level), .slot = slot_with_powers(powers)};
}

// Every argument list of `signal` the stage's bus carries while the play runs.
struct Heard {
    // The callback captures this object's address, so a Heard must stay where it was built and
    // must not be copied or moved. The arguments arrive as a span, which owns nothing, so each
    // call copies them into a vector of its own.
    Heard(GuiPlay& play, std::string_view signal)
        : sub(play.signals.subscribe(std::string(signal),
                                     [this](std::span<const Value> a) { calls.emplace_back(a.begin(), a.end()); })) {}
    Subscription sub;
    // One inner list per emission, in order of arrival: calls.size() counts the signals and
    // calls[i].at(0) is the first argument of one of them.
    std::vector<std::vector<Value>> calls;
};

bool walking_enemy(const Entity& e) {
    // The component pointers are tested before they are read, so this may be asked of any entity.
    // One without a vis component counts as walking, since only a set F_FLYING flag rules an enemy
    // out.
    return e.enemy && e.pos && e.health && !e.health->dead && !e.pending_removal &&
           !(e.vis && (e.vis->flags & F_FLYING));
}

// Calls the first wave from the flag's key and plays until a walking enemy
// stands within `near` of a build spot, some seconds into the stage; that
// enemy's spot, none when none came.
std::pair<EntityPtr, EntityPtr> enemy_by_a_spot(GuiPlay& play, double near = 120) {
    // A second call in the same test presses the wave key again, then searches from scratch.
    play.key("n");
    EntityPtr enemy, spot;
    play.play_until(
        [&] {
            // No enemy is accepted before the stage clock reads 8, however close it stands. The
            // late aura cases lean on this, as they assert a clock past 5 before they begin.
            if (play.store().tick_ts < 8) return false;
            for (const auto& [id, e] : play.store().entities) {
                if (!walking_enemy(*e)) continue;
                for (const auto& [sid, s] : play.store().entities) {
                    if (!s->tower_holder || !s->pos) continue;
                    // The first pair under the limit wins, which need not be the closest one. With
                    // near at 120, offsets of 90 and 70 give about 114 and pass, while 100 and 70
                    // give about 122 and do not.
                    if (std::hypot(s->pos->x - e->pos->x, s->pos->y - e->pos->y) < near) {
                        enemy = e;
                        spot = s;
                        return true;
                    }
                }
            }
            return false;
        },
        240);
    // Both pointers are null when the time limit ran out, so callers assert on the first before
    // they read a position from it.
    return {enemy, spot};
}

Vec2 at(const EntityPtr& e) {
    // The entity must have a position; it is read without a check.
    return {e->pos->x, e->pos->y};
}

// An enemy by a build spot as enemy_by_a_spot finds it, with the first
// power cast at it from its key.
std::pair<EntityPtr, EntityPtr> cast_at_an_enemy(GuiPlay& play) {
    const auto found = enemy_by_a_spot(play);
    if (found.first) {
        // The key comes first because it arms the power, and the click then gives it its point.
        // Nothing is checked here: a null first in the result means nothing was cast, and the
        // caller judges the cast by its effects.
        play.key("1");
        play.click_world(at(found.first));
    }
    return found;
}

// The centre of the enemy's path `nodes` nodes ahead of it.
Vec2 ahead_of(GuiPlay& play, const EntityPtr& enemy, int nodes) {
    // The enemy must be following a path. Its own path and node index are the base, so with ni at
    // 40 and nodes at 30 the lookup asks for node 70 of that path's lane 1.
    const NavPath& p = *enemy->nav_path;
    const std::optional<Vec2> v =
        play.store().services.path_db->node_pos(PathAddress{static_cast<int>(p.pi), 1, static_cast<int>(p.ni) + nodes});
    EXPECT_TRUE(v) << "no node " << nodes << " ahead";
    // Past the path's end there is no node; the failure is already recorded, and the enemy's own
    // spot keeps the test running without reading an empty optional.
    return v.value_or(at(enemy));
}

// ---- every launcher

struct LauncherCase {
    // It also becomes the case's test name, so it may hold only letters, digits and underscores.
    const char* power;
    const char* brings;  ///< a template the cast puts into the world
};

// An empty fixture: it gives the parameterised tests their suite name and the type of their
// parameter.
class GuiPowerPlayLauncher : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(GuiPowerPlayLauncher, ItsButtonAndABattlefieldClickBringItsEffectAndStartTheCooldown) {
    const LauncherCase c = GetParam();
    GuiPlay play(stage_with({c.power}));
    ASSERT_TRUE(play.shown("power_button_1")) << "an equipped power has its button";
    const auto [enemy, spot] = enemy_by_a_spot(play);
    ASSERT_TRUE(enemy) << "no enemy came near a build spot";
    // The power is a const char*, so it is made a string to compare its text; == on the bare
    // pointer would compare addresses.
    if (std::string(c.power) == "royal_edict") {
        // The edict lifts the towers about its point: one stands there.
        play.store().player_gold += 1000;
        // The tower goes on the very spot the enemy was found beside, so the point clicked later,
        // at the enemy, has a tower close by. The gold is added first so that the price does not
        // decide the outcome.
        ASSERT_TRUE(build_tower(play.store(), *spot->tower->holder_id, "tower_archers_lvl1").ok());
        play.frames(3);
    }
    play.click_view("power_button_1");
    // Fatal, because without the aim the next click would not be a cast and every later check
    // would mislead.
    ASSERT_EQ(play.gui->aim(), GuiAim::power);
    play.click_world(at(enemy));
    EXPECT_EQ(play.gui->aim(), GuiAim::none) << "the point was taken";
    EXPECT_GT(play.gui->power_cooldown_left(1), 0) << "the use starts the cooldown";
    // Names pile up over all the checks instead of being read once at the end, so an effect that
    // lives for a moment still counts. The same set tells a failing case what did appear.
    std::set<std::string> seen;
    const bool came = play.play_until(
        [&] {
            for (const auto& [id, e] : play.store().entities) seen.insert(e->template_name.str());
            return seen.contains(c.brings);
        },
        4);
    std::string names;
    for (const std::string& n : seen) names += n + " ";
    EXPECT_TRUE(came) << c.power << " brought no " << c.brings << "; the world held: " << names;
    EXPECT_TRUE(play.view_at("power_button_1").disabled()) << "the button waits out its cooldown";
    // These 600 frames run before the log is read, so an error raised while the effect acts or
    // expires fails the case too.
    play.frames(20 * 30);  // what it brought lives its life out
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The lambda names each case after its power, so one reads
// Launchers/GuiPowerPlayLauncher.<test>/roravi and can be picked by a filter.
INSTANTIATE_TEST_SUITE_P(Launchers, GuiPowerPlayLauncher,
                         ::testing::Values(LauncherCase{"reinforcements", "re_current"},
                                           LauncherCase{"rain_of_fire", "bullet_power_rain_of_fire"},
                                           LauncherCase{"royal_edict", "mod_power_royal_edict_towerbuff"},
                                           LauncherCase{"soaring_shop", "soldier_soaring_shop"},
                                           LauncherCase{"aspect_of_sol", "soldier_aspect_of_sol"},
                                           LauncherCase{"teleportation_sigil", "aura_teleportation_sigil"},
                                           LauncherCase{"thunder_zapper", "thunder_zapper"},
                                           LauncherCase{"wintersongs_wrath", "wintersongs_wrath"},
                                           LauncherCase{"musketeers", "soldier_musketeers"},
                                           LauncherCase{"knight_patrol", "soldier_knight_patrol"},
                                           LauncherCase{"regeneration_circle", "decal_power_regeneration_circle"},
                                           LauncherCase{"sheepmorph", "mod_power_sheepmorph"},
                                           LauncherCase{"roravi", "decal_power_roravi"}),
                         [](const ::testing::TestParamInfo<LauncherCase>& i) { return std::string(i.param.power); });

// ---- keys, pad and the signals

TEST(GuiPowerPlay, KeysAndPadPickEachButtonAndTheStageHearsPickedUsedAndDropped) {
    GuiPlay play(stage_with({"reinforcements", "rain_of_fire", "musketeers"}));
    // The listeners are in place before the wave is called, so the exact counts below also prove
    // that nothing was picked, used or dropped while waiting for the enemy.
    Heard selected(play, "power-selected"), used(play, "power-used"), deselected(play, "power-deselected");
    const auto [enemy, spot] = enemy_by_a_spot(play);
    ASSERT_TRUE(enemy);

    // The key is looked up by its binding's name, so a changed default key does not break the
    // test.
    play.key(std::string(default_gui_key("key_pow_2")));
    ASSERT_EQ(selected.calls.size(), 1u);
    EXPECT_EQ(selected.calls[0].at(0), Value(std::string(GUI_MODE_POWER_2)));
    play.key("escape");
    EXPECT_EQ(deselected.calls.size(), 1u) << "escape drops the power";

    play.key(std::string(default_gui_key("key_pow_1")));
    ASSERT_EQ(selected.calls.size(), 2u);
    EXPECT_EQ(selected.calls[1].at(0), Value(std::string(GUI_MODE_POWER_1)));
    // Another power picked drops the first.
    play.game->gamepadaxis(1, "lefttrigger", 1);
    // One frame passes with the trigger pulled so that the game can see it; it is then let go so
    // that it is not still held during the steps that follow.
    play.frames(1);
    play.game->gamepadaxis(1, "lefttrigger", 0);
    ASSERT_EQ(selected.calls.size(), 3u) << "the left trigger picks the third power";
    EXPECT_EQ(selected.calls[2].at(0), Value(std::string(GUI_MODE_POWER_3)));
    // The two drops so far are power 2 by escape and power 1 when power 3 replaced it. The three
    // picks were 2, 1 and 3.
    EXPECT_EQ(deselected.calls.size(), 2u);

    play.click_world(at(enemy));
    ASSERT_EQ(used.calls.size(), 1u);
    // This signal carries the button as a number, unlike the picked signal, whose first argument
    // is the name of a GUI mode.
    EXPECT_EQ(used.calls[0].at(0), Value(3.0)) << "the button's number";
    EXPECT_EQ(deselected.calls.size(), 2u) << "a use is no drop";
    EXPECT_GT(play.gui->power_cooldown_left(3), 0);

    // Power 1 was aimed earlier but not cast, so no cooldown stands in the way of picking it
    // again.
    play.key(std::string(default_gui_key("key_pow_1")));
    play.click(Vec2{5, 5}, 2);
    EXPECT_EQ(deselected.calls.size(), 3u) << "the other mouse button drops it";
    // The musketeers come from the click on the enemy above; dropping power 1 afterwards does not
    // touch them.
    EXPECT_TRUE(play.find("soldier_musketeers"));
}

TEST(GuiPowerPlay, OnStageOneThePickedPowerShowsTheTutorialMarkerAndTheUseRetiresIt) {
    GuiPlay play(GuiPlayOptions{.level = "level01"});
    // Both listeners start before the first wave, because the balloon may show while
    // enemy_by_a_spot is still waiting and would otherwise be missed.
    Heard steps(play, "ftue-step"), balloons(play, "show-balloon_tutorial");
    const auto [enemy, spot] = enemy_by_a_spot(play, 200);
    ASSERT_TRUE(enemy);
    // The tutorial comes to the power it teaches with its balloon.
    ASSERT_TRUE(play.play_until(
        [&] {
            // All the balloons heard so far are searched, not just the latest, so it does not
            // matter if another followed. The empty check guards c[0] against a signal sent
            // without arguments.
            for (const auto& c : balloons.calls)
                if (!c.empty() && c[0] == Value(std::string("TB_POWER1"))) return true;
            return false;
        },
        240));
    // The steps counted up to here belong to earlier parts of the tutorial. Clearing them makes
    // the single step expected below the one the power's use caused.
    steps.calls.clear();
    // It points at the foremost enemy: one is on the field.
    const EntityPtr foe = enemy_by_a_spot(play, 300).first;
    ASSERT_TRUE(foe);
    // The stage's build marker stands for its tutorial's other steps too.
    const std::vector<EntityPtr> before = play.find_all("stage_01_tower_build_indicator");
    play.key("1");
    ASSERT_EQ(play.gui->aim(), GuiAim::power);
    play.frames(2);
    EntityPtr marker;
    for (const EntityPtr& m : play.find_all("stage_01_tower_build_indicator"))
        if (std::find(before.begin(), before.end(), m) == before.end()) marker = m;
    EXPECT_TRUE(marker) << "the tutorial points where the picked power would help";
    play.click_world(at(foe));
    // The use is checked before the fatal check on the marker, so a missing marker does not hide
    // whether the step was counted.
    EXPECT_EQ(steps.calls.size(), 1u) << "the stage counted the power used through its button";
    ASSERT_TRUE(marker);
    // A marker with a tween leaves by playing it backwards and being removed at its end, so both
    // flags must be set. One without a tween must be marked for removal at once.
    const bool leaving = marker->tween ? marker->tween->reverse && marker->tween->remove : marker->pending_removal;
    EXPECT_TRUE(leaving) << "the use retires the marker";
}

// ---- the cooldown given back and the experience

TEST(GuiPowerPlay, RoraviWithNoOneNearGivesItsCooldownBackByItsPowerId) {
    GuiPlay play(stage_with({"reinforcements", "roravi"}));
    Heard back(play, "power-cooldown-reduce");
    play.frames(10);
    // No wave called: nobody stands by the middle of the first path.
    const Lane* lane = play.store().services.path_db->path(1);
    ASSERT_TRUE(lane && !lane->empty());
    play.key("2");
    // The middle is found by integer division: a lane of 81 nodes gives index 40. The emptiness
    // check above keeps the index valid.
    play.click_world((*lane)[lane->size() / 2]);
    ASSERT_EQ(play.gui->aim(), GuiAim::none) << "the point was taken";
    // The result of the wait is dropped on purpose: the count on the next line fails if the signal
    // did not come, and also if it came twice.
    play.play_until([&] { return !back.calls.empty(); }, 6);
    ASSERT_EQ(back.calls.size(), 1u);
    EXPECT_EQ(back.calls[0].at(0), Value(std::string("roravi"))) << "the launcher names its power";
    EXPECT_EQ(play.gui->power_cooldown_left(2), 0) << "the button is ready again";
    EXPECT_FALSE(play.view_at("power_button_2").disabled());
}

TEST(GuiPowerPlay, CooldownReduceByIdShortensOnlyThatPowersButton) {
    GuiPlay play(stage_with({"reinforcements", "rain_of_fire"}));
    // Both powers are cast so that both cooldowns are running; a change to the wrong button would
    // then show.
    const auto [enemy, spot] = cast_at_an_enemy(play);
    ASSERT_TRUE(enemy);
    play.key("2");
    play.click_world(at(enemy));
    // No frame runs from here to the end of the test, so time takes nothing off either cooldown
    // and the tolerance can be tiny. Any difference comes from the signals.
    const double one = play.gui->power_cooldown_left(1), two = play.gui->power_cooldown_left(2);
    ASSERT_GT(one, 0);
    // More than the 10 taken off below, so the result stays above zero: 40 left would become 30,
    // where 6 left could not show the full reduction.
    ASSERT_GT(two, 10);
    emit_signal(play.store(), "power-cooldown-reduce", std::string("rain_of_fire"), 10.0);
    EXPECT_NEAR(play.gui->power_cooldown_left(2), two - 10, 1e-9);
    EXPECT_NEAR(play.gui->power_cooldown_left(1), one, 1e-9);
    emit_signal(play.store(), "power-cooldown-reduce", std::string("sheepmorph"));
    EXPECT_NEAR(play.gui->power_cooldown_left(2), two - 10, 1e-9) << "a power not equipped touches no button";
}

TEST(GuiPowerPlay, ThePowerButtonShowsItsLevelAndGrowsItsBarWithAUse) {
    const TablePtr slot = slot_with_powers({"rain_of_fire"}, {{"rain_of_fire", 1600}});
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    // The cast gives null if the child is missing or is not a label, which the next line catches.
    auto* level = dynamic_cast<ZLabel*>(play.view_at("power_button_1").ci("xp_level"));
    ASSERT_TRUE(level);
    // 1600 lies past the second threshold (1500), 100 of 2000 into level 3.
    EXPECT_EQ(level->text, "3");
    ZView* bar = play.view_at("power_button_1").ci("xp_bar");
    EXPECT_NEAR(bar->scale.x, 0.05, 1e-9);
    const auto [enemy, spot] = cast_at_an_enemy(play);
    ASSERT_TRUE(enemy);
    play.frames(2);
    // What a use earns is kept in the stage's ephemeral table, apart from the 1600 in the slot, so
    // the two are added for the expected bar.
    const Table& status = *play.store().ephemeral->get("powers_xp").as_table()->get("rain_of_fire").as_table();
    EXPECT_GT(status.get("xp_gain").number_or(0), 0) << "the use earned experience";
    const std::vector<double> thresholds = settings_list(play.store().services.settings, "powers_xp_thresholds");
    // The expected share is computed from the game's own thresholds. A gain of 50, for instance,
    // would make 150 of 2000 and a scale of 0.075.
    EXPECT_NEAR(bar->scale.x,
                unit_level(1600 + status.get("xp_gain").number_or(0), thresholds, POWER_MAX_LEVEL).progress, 1e-9);
    EXPECT_GT(bar->scale.x, 0.05);
}

TEST(GuiPowerPlay, AHeroPortraitFillsItsExperienceBar) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.play_until([&] { return play.shown("hero_portrait_1"); }, 10);
    ASSERT_TRUE(play.shown("hero_portrait_1")) << "the stage brings the slot's hero";
    std::vector<EntityPtr> heroes;
    for (const auto& [id, e] : play.store().entities)
        if (e->hero && !e->hero->stage_hero) heroes.push_back(e);
    ASSERT_FALSE(heroes.empty());
    ZView* bar = play.view_at("hero_portrait_1").ci("xp_bar");
    EXPECT_EQ(bar->scale.x, 0);
    // What their blows earned this stage; each hero counts it by its own factors.
    for (const EntityPtr& h : heroes) h->hero->xp_queued = 250;
    play.frames(2);
    const std::vector<double> thresholds = settings_list(play.store().services.settings, "hero_xp_thresholds");
    std::vector<double> progress;
    // The queued experience counts on top of what the hero already has, just as a power's gain
    // does on its button.
    for (const EntityPtr& h : heroes)
        progress.push_back(unit_level(h->hero->xp + h->hero->xp_queued, thresholds).progress);
    // Needed beside the match below: a bar stuck at zero could otherwise agree with a hero whose
    // progress is zero.
    EXPECT_GT(bar->scale.x, 0);
    // The test does not know which hero the first portrait shows, so agreeing with one of them is
    // enough.
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](double p) {
        return std::abs(p - bar->scale.x) < 1e-9;
    })) << "the bar shows its hero's share of the way to the next level";
}

// ---- moving what the powers summon

TEST(GuiPowerPlay, AClickOnASummonedSquadSelectsItTheDotsFollowThePointerAndTheNextClickMovesIt) {
    GuiPlay play(stage_with({"reinforcements"}));
    const auto [enemy, spot] = cast_at_an_enemy(play);
    ASSERT_TRUE(enemy);
    // The cast must bring both soldiers, since the squad list taken next is used to check that
    // they move together.
    ASSERT_TRUE(play.play_until([&] { return play.find_all("re_current").size() == 2; }, 2));
    const std::vector<EntityPtr> squad = play.find_all("re_current");
    play.frames(20);
    play.click_entity(squad[0]);
    ASSERT_EQ(play.gui->aim(), GuiAim::unit) << "a click on a summoned soldier selects it";
    EXPECT_EQ(play.gui->selected_entity(), squad[0]);
    const Vec2 far = at(squad[0]) + Vec2{120, 0};
    // The mouse works in screen coordinates, so the world point is converted first.
    play.move_mouse(play.screen_of(far));
    play.frames(3);
    const EntityPtr line = play.find("controller_path_direction");
    ASSERT_TRUE(line) << "aiming a move draws the dotted line";
    int shown = 0;
    for (const EntityPtr& d : play.find_all("decal_path_direction_dot"))
        if (d->render && !d->render->sprites.empty() && !d->render->sprites[0]->hidden) ++shown;
    // At that spacing 120 units hold about 8 dots; asking for 5 leaves room for the ends of the
    // line.
    EXPECT_GE(shown, 5) << "about one dot every 15 units of the 120 to the pointer";

    // A point the squad may stand on: on the path, ahead of the enemy.
    const Vec2 point = ahead_of(play, enemy, 30);
    play.click_world(point);
    EXPECT_EQ(play.gui->aim(), GuiAim::none);
    // One click on one soldier must move the whole squad: every member's rally centre becomes the
    // clicked point, whichever soldier was selected.
    for (const EntityPtr& s : squad) {
        ASSERT_TRUE(s->nav_rally->center);
        EXPECT_NEAR(s->nav_rally->center->x, point.x, 1e-6);
        EXPECT_NEAR(s->nav_rally->center->y, point.y, 1e-6);
    }
    play.frames(2);
    for (const auto& d : play.find_all("decal_path_direction_dot"))
        EXPECT_TRUE(d->render->sprites[0]->hidden) << "the line goes with the aim";
    EXPECT_TRUE(play.play_until(
        [&] {
            // Within 40 units is close enough, as the rally centre is shared and a soldier need
            // not stand exactly on it. Death also ends the wait, because the enemy is near and a
            // lost fight is no fault of the move.
            return std::hypot(squad[0]->pos->x - point.x, squad[0]->pos->y - point.y) < 40 || squad[0]->health->dead;
        },
        6))
        << "the soldier walks to its new place";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiPowerPlay, TheSoaringShopFliesWhereTheSecondClickPoints) {
    GuiPlay play(stage_with({"soaring_shop"}));
    const auto [enemy, spot] = cast_at_an_enemy(play);
    ASSERT_TRUE(enemy);
    ASSERT_TRUE(play.play_until([&] { return play.find("soldier_soaring_shop") != nullptr; }, 2));
    // The pointer is kept so that the same shop is clicked, ordered and followed to its goal.
    const EntityPtr shop = play.find("soldier_soaring_shop");
    play.frames(45);  // down from the sky
    play.click_entity(shop);
    ASSERT_EQ(play.gui->aim(), GuiAim::unit);
    const Vec2 to = ahead_of(play, enemy, 30);
    play.click_world(to);
    ASSERT_TRUE(shop->nav_rally->center);
    EXPECT_NEAR(shop->nav_rally->center->x, to.x, 1e-6) << "the second click sets where it flies";
    // The limit is tighter than for the squad, 10 units against 40, as a single flyer heads for
    // the point itself.
    EXPECT_TRUE(play.play_until([&] { return std::hypot(shop->pos->x - to.x, shop->pos->y - to.y) < 10; }, 8))
        << "it flies there";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiPowerPlay, MoveUnitRefusesWhatThePlayerCannotMove) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    // A missing unit must come back as an ordinary refusal, not a crash.
    EXPECT_EQ(move_unit(play.store(), nullptr, {}).refusal, Refusal::no_choice);
    const EntityPtr spot = tower_on_holder(play.store(), "2");
    ASSERT_TRUE(spot);
    EXPECT_EQ(move_unit(play.store(), spot, at(spot)).refusal, Refusal::no_choice) << "a tower does not walk";
    play.store().player_gold += 1000;
    ASSERT_TRUE(build_tower(play.store(), "2", "tower_knights_lvl1").ok());
    EntityPtr soldier;
    play.play_until(
        [&] {
            for (const auto& [id, e] : play.store().entities)
                if (e->soldier && e->soldier->tower_id) soldier = e;
            return soldier != nullptr;
        },
        10);
    ASSERT_TRUE(soldier) << "the barrack sends out its soldiers";
    {
        const CommandResult r = move_unit(play.store(), soldier, at(soldier));
        EXPECT_EQ(r.refusal, Refusal::no_choice) << "a barrack's soldier follows its tower";
        // The same refusal code answers every case in this test, so the message is what shows that
        // the soldier was refused because of its tower.
        EXPECT_NE(r.message.find("tower"), std::string::npos) << r.message;
    }
    for (const auto& [id, e] : play.store().entities) {
        if (!e->hero) continue;
        EXPECT_EQ(move_unit(play.store(), e, at(e)).refusal, Refusal::no_choice) << "a hero walks by move_hero";
    }
}

// ---- the power templates whose effects held only at the stage's start

struct AuraCase {
    // Also the case's test name, as with the launchers.
    const char* aura;
    const char* mod;  ///< what it hands out
};

// Another empty fixture, kept apart from the launchers because its cases take a different
// parameter type.
class GuiPowerPlayLateAura : public ::testing::TestWithParam<AuraCase> {};

TEST_P(GuiPowerPlayLateAura, AnAuraPutDownLongAfterTheStartHandsOutItsModifier) {
    const AuraCase c = GetParam();
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const auto [enemy, spot] = enemy_by_a_spot(play);
    ASSERT_TRUE(enemy);
    ASSERT_GT(play.store().tick_ts, 5) << "past every aura's own duration";
    EntityPtr aura = play.db.create_entity(c.aura);
    ASSERT_TRUE(aura);
    // The aura is made directly, without a button or a launcher, so a failure points at its
    // template. It gets its place before it is queued, so it enters the world already on the
    // enemy.
    aura->pos->x = enemy->pos->x;
    aura->pos->y = enemy->pos->y;
    play.store().services.simulation->queue_insert_entity(aura);
    EXPECT_TRUE(play.play_until([&] { return play.find(c.mod) != nullptr; }, 1))
        << c.aura << " handed out no " << c.mod;
}

INSTANTIATE_TEST_SUITE_P(Auras, GuiPowerPlayLateAura,
                         ::testing::Values(AuraCase{"aura_time_prison", "mod_power_time_prison"},
                                           AuraCase{"aura_rain_of_fire_slow_floor", "mod_rain_of_fire_slow"},
                                           AuraCase{"aura_wintersongs_wrath_l6", "mod_wintersongs_wrath_global_ice"}),
                         [](const ::testing::TestParamInfo<AuraCase>& i) { return std::string(i.param.aura); });

TEST(GuiPowerPlay, TheTimePrisonFromItsButtonImprisonsLateInTheStage) {
    GuiPlay play(stage_with({"time_prison"}));
    ASSERT_TRUE(play.shown("power_button_1"));
    const auto [enemy, spot] = cast_at_an_enemy(play);
    ASSERT_TRUE(enemy);
    // The cast happens at a stage clock of 8 or later, because enemy_by_a_spot accepts no enemy
    // earlier; this is the late case for the whole way from key to modifier.
    EXPECT_TRUE(play.play_until([&] { return play.find("mod_power_time_prison") != nullptr; }, 2));
}

TEST(GuiPowerPlay, TheTeleportationSigilStaysOpenPastItsFirstCatch) {
    GuiPlay play(stage_with({"teleportation_sigil"}));
    const auto [enemy, spot] = cast_at_an_enemy(play);
    ASSERT_TRUE(enemy);
    ASSERT_TRUE(play.play_until([&] { return play.find("aura_teleportation_sigil") != nullptr; }, 1));
    // Holding the pointer lets the portal's state be read even after it has left the store.
    const EntityPtr portal = play.find("aura_teleportation_sigil");
    // Each catch marks its enemy: the portal never takes one enemy twice
    // in a row and closes only after four catches or its time.
    std::set<EntityId> caught;
    // The highest number of marks seen on each enemy at one moment, over the whole watch.
    std::map<EntityId, int> held_at_once;
    play.play_until(
        [&] {
            // Counted anew at each check, so an enemy caught, released and caught again later
            // still reads 1. Two marks at the same moment read 2, and the maximum keeps that even
            // after one of them ends.
            std::map<EntityId, int> now;
            for (const EntityPtr& m : play.find_all("power_teleportation_sigil_mod")) {
                if (m->modifier->target_id) {
                    caught.insert(*m->modifier->target_id);
                    ++now[*m->modifier->target_id];
                }
            }
            for (const auto& [id, n] : now) held_at_once[id] = std::max(held_at_once[id], n);
            // The watch ends early once the portal closes, whether it is only marked for removal
            // or already out of the store.
            return portal->pending_removal || !play.store().entities.contains(portal->id);
        },
        3);
    EXPECT_FALSE(caught.empty()) << "the portal caught someone";
    for (const auto& [id, n] : held_at_once) EXPECT_EQ(n, 1) << "enemy " << id << " caught twice at once";
    const bool open = !portal->pending_removal && play.store().entities.contains(portal->id);
    // A portal still open after the watch passes with one catch; a closed one must have caught at
    // least two different enemies, which shows that the first catch did not shut it.
    EXPECT_TRUE(open || caught.size() >= 2) << "closed after catching " << caught.size() << " enemy";
}

}  // namespace
}  // namespace zq
