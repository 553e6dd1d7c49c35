// The tower menus of the game on its real data, driven by clicks: level-4
// skills and named powers bought from the ring, the mode switch, the
// previews while the pointer rests on a skill, the tooltip's stats, the
// stage's tower locks and the tutorial's menus.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

constexpr const char* k_spot = "2";

// Set-up a player would have reached by hand: a tower of `tower` on the
// spot, built through the upgrade command with the gold to pay for it.
EntityPtr stand(GuiPlay& play, const std::string& tower, double gold = 5000) {
    // This overwrites the gold the stage had, and the command then takes its price from it. A test
    // that needs an exact amount sets the gold again after this call.
    play.store().player_gold = gold;
    EXPECT_TRUE(upgrade_tower(play.store(), k_spot, tower).ok());
    EntityPtr t;
    // `t` is looked up anew on each try, because the tower on the holder may be a different entity
    // once the command has run. If the wait runs out, the check below fails but `t` is still
    // returned, possibly null, so callers assert it.
    play.play_until(
        [&] {
            t = tower_on_holder(play.store(), k_spot);
            // In the world, not only queued: a tap picks the world's towers.
            return t && t->template_name.view() == tower && play.store().entities.contains(t->id);
        },
        5);
    EXPECT_TRUE(t && t->template_name.view() == tower) << tower << " does not stand";
    return t;
}

// Null stands for a missing tower, a tower without powers, and a key that is absent or holds no
// table. These are the records that the ring's own refresh reads its levels from.
const Table* power(const EntityPtr& t, const std::string& key) {
    return t && t->powers ? t->powers->extra.get(key).if_table() : nullptr;
}

// -1 means that there is no record or no level in it, which keeps a missing power distinct from
// one not yet bought, at level 0.
double level_of(const EntityPtr& t, const std::string& key) {
    const Table* p = power(t, key);
    return p ? p->get("level").number_or(-1) : -1;
}

// Whether the game ships the animations of the tower type's group; a tower
// without them logs each missing animation, and a barrack without its door's
// waits at the door for good, so its routine answers no purchase.
bool has_art(const std::string& deck) {
    // The empty deck of a classic tower answers false before a path is built, so its art-dependent
    // checks are skipped. The path is relative, so the result depends on the directory the test is
    // run from.
    return !deck.empty() && std::filesystem::exists("data/animations/all/go_towers_" + deck);
}

// The error lines but those of a tower's missing animations.
std::vector<std::string> errors_but_missing_art(const GuiPlay& play) {
    // The filter works on a copy of the log. A line must have both the opening and the ending to
    // be dropped, so another kind of error about an animation still counts.
    std::vector<std::string> out = play.lines(LogLevel::error);
    std::erase_if(out, [](const std::string& l) { return l.starts_with("animation \"") && l.ends_with("\" not found"); });
    return out;
}

// The text of a label, or "<none>".
std::string label_of(const ZView* v) {
    const auto* l = dynamic_cast<const ZLabel*>(v);
    return l ? l->text : std::string("<none>");
}

// Opens the tower's ring with a click on it.
void open_ring(GuiPlay& play, const EntityPtr& t) {
    // A failed assertion below ends this helper only. The calling test carries on and fails at its
    // next look at the ring.
    play.click_entity(t);
    ASSERT_EQ(play.gui->menu_entity(), t) << "a click on the tower opens its ring";
}

struct PowerCase {
    std::string tower;
    std::vector<std::string> powers;
    std::string deck;  ///< the tower type the slot brings to the stage; empty: the classic towers' mode
};

// A player who plays the stage with `deck` among their towers (the stage
// loads the animations of the deck's towers), or the classic towers' mode.
GuiPlayOptions options_for(const PowerCase& c) {
    GuiPlayOptions o{.level = "level03"};
    // A case without a deck changes the game mode and keeps the default slot. A case with one
    // keeps the mode and gets its tower through the slot.
    if (c.deck.empty()) {
        o.mode = GAME_MODE_ZQ1;
        return o;
    }
    return gui_play_kit::with_deck(o, c.deck);
}

TEST(GuiMenus, EachPowerOfEveryLevelFourTowerIsBoughtWithTwoClicksAndItsTowerAnswersThePurchase) {
    // Each row is a tower with the keys of its powers. A key serves three times: to look up the
    // price, as the end of the button's id and to find the record with the level.
    const std::vector<PowerCase> cases = {
        {"tower_archers_lvl4", {"skill_a", "skill_b", "skill_c"}, "archers"},
        {"tower_catapult_lvl4", {"skill_a", "skill_b", "skill_c"}, "catapult"},
        {"tower_culverine_lvl4", {"skill_a", "skill_b", "skill_c"}, "culverine"},
        {"tower_elven_barrack_lvl4", {"skill_a", "skill_b", "skill_c"}, "elven_barrack"},
        {"tower_knights_lvl4", {"skill_a", "skill_b", "skill_c"}, "knights"},
        {"tower_ranger_lvl4", {"skill_a", "skill_b", "skill_c"}, "ranger"},
        {"tower_sunray_master_lvl4", {"skill_a", "skill_b", "skill_c"}, "sunray_master"},
        {"tower_wildcat_lvl4", {"skill_a", "skill_b", "skill_c"}, "wildcat"},
        {"tower_wizard_lvl4", {"skill_a", "skill_b", "skill_c"}, "wizard"},
        {"tower_forger_lvl4", {"skill_a", "skill_b", "skill_c"}, "forger"},
        {"tower_owl_lvl4", {"skill_a", "skill_b", "skill_c"}, "owl"},
        // The classic towers' named powers.
        {"tower_ranger_zq1", {"poison", "thorn"}, ""},
        {"tower_musketeer_zq1", {"sniper", "shrapnel"}, ""},
        {"tower_paladin_zq1", {"healing", "shield", "holystrike"}, ""},
        {"tower_barbarian_zq1", {"dual", "twister", "throwing"}, ""},
        {"tower_arcane_wizard_zq1", {"disintegrate", "teleport"}, ""},
        {"tower_sorcerer_zq1", {"polymorph", "elemental"}, ""},
        {"tower_bfg_zq1", {"missile", "cluster"}, ""},
        {"tower_tesla_zq1", {"bolt", "overcharge"}, ""},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(c.tower);
        // A new play for each tower keeps the deck, the gold and the error log of one row out of
        // the next.
        GuiPlay play(options_for(c));
        const EntityPtr t = stand(play, c.tower);
        ASSERT_TRUE(t);
        for (const std::string& key : c.powers) {
            SCOPED_TRACE(key);
            // The price is taken before the purchase, since it belongs to the level on offer. Read
            // afterwards it would be the next level's, and the gold check below would compare the
            // wrong amount.
            const std::optional<double> price = tower_power_price(*t, key);
            ASSERT_TRUE(price && *price > 0) << "each power has its price";
            open_ring(play, t);
            // The power's key is appended to the id when the button is dressed, which is how
            // several skills in one ring can be told apart: "skill_a" gives
            // "tower_menu_upgrade_power_skill_a".
            const std::string button = "tower_menu_upgrade_power_" + key;
            ASSERT_TRUE(play.shown(button));
            // Gold is noted after the ring is open and right before the clicks, so the difference
            // checked below is the purchase alone.
            const double gold = play.store().player_gold;
            play.click_view(button);
            EXPECT_EQ(level_of(t, key), 0) << "the first click only arms the button";
            auto* title = dynamic_cast<ZLabel*>(play.view_at("tower_menu_tooltip").ci("label_title"));
            EXPECT_TRUE(play.shown("tower_menu_tooltip") && title && !title->text.empty())
                << "the armed skill explains its level on offer";
            play.click_view(button);
            EXPECT_EQ(level_of(t, key), 1);
            EXPECT_EQ(play.store().player_gold, gold - *price);
            EXPECT_EQ(play.gui->menu_entity(), t) << "the ring stays open for the next level";
            // The purchase refreshes the ring itself, so the mark can be read without running
            // another frame first.
            auto* mark = dynamic_cast<ZLabel*>(play.view_at(button).ci("power_level"));
            ASSERT_TRUE(mark);
            // The fallback of 3 matches the one used when the mark is written, so a power that
            // names no maximum shows "1/3" on both sides of the comparison.
            EXPECT_EQ(mark->text, format("1/%s", power(t, key)->get("max_level").number_or(3)));
            // The tower's routine takes the purchase and clears the mark.
            if (has_art(c.deck)) {
                EXPECT_TRUE(play.play_until([&] { return !power(t, key)->get("changed").truthy(); }, 2));
            }
            // A purchase leaves the ring open, so Escape is pressed before the next power's turn,
            // which begins with a click on the tower again.
            play.key("escape");
        }
        // Where the art exists no error at all is accepted. Elsewhere the missing animations are
        // taken out first, and whatever remains still fails the row.
        EXPECT_EQ(has_art(c.deck) ? play.lines(LogLevel::error) : errors_but_missing_art(play), std::vector<std::string>{});
    }
}

TEST(GuiMenus, APowerAtItsTopOrBeyondTheGoldIsGreyedAndTheCommandRefusesIt) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const EntityPtr t = stand(play, "tower_archers_lvl4");
    ASSERT_TRUE(t);
    const double price = *tower_power_price(*t, "skill_a");
    // One gold short is the tightest refusal: it would catch a comparison that lets the purchase
    // through just below the price.
    play.store().player_gold = price - 1;
    EXPECT_EQ(buy_tower_power(play.store(), k_spot, "skill_a").refusal, Refusal::no_gold);
    open_ring(play, t);
    EXPECT_TRUE(play.view_at("tower_menu_upgrade_power_skill_a").disabled());
    // Two clicks would buy on a live button. On the greyed one neither the level nor the gold may
    // move.
    play.click_view("tower_menu_upgrade_power_skill_a");
    play.click_view("tower_menu_upgrade_power_skill_a");
    EXPECT_EQ(level_of(t, "skill_a"), 0);
    EXPECT_EQ(play.store().player_gold, price - 1);

    // The gold is written straight into the store, so a frame has to run before the open ring
    // shows the change.
    play.store().player_gold = 100000;
    play.frames(1);
    EXPECT_FALSE(play.view_at("tower_menu_upgrade_power_skill_a").disabled()) << "the gold came: the button wakes";
    // A purchase disarms the button, so each level takes its own pair of clicks: three rounds
    // bring level 0 to 3, the top.
    for (int i = 0; i < 3; ++i) {
        play.click_view("tower_menu_upgrade_power_skill_a");
        play.click_view("tower_menu_upgrade_power_skill_a");
    }
    EXPECT_EQ(level_of(t, "skill_a"), 3);
    EXPECT_TRUE(play.view_at("tower_menu_upgrade_power_skill_a").disabled());
    EXPECT_EQ(buy_tower_power(play.store(), k_spot, "skill_a").refusal, Refusal::max_level);
    // The command tells a power with no level on offer from a key the tower doesn't know.
    // "ultimate" gets the first answer although this test never bought it, and "no_such" gets the
    // second.
    EXPECT_EQ(buy_tower_power(play.store(), k_spot, "ultimate").refusal, Refusal::max_level);
    EXPECT_EQ(buy_tower_power(play.store(), k_spot, "no_such").refusal, Refusal::unknown);
}

TEST(GuiMenus, ABoughtVolleyFliesAtTheEnemiesOfTheCalledWave) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const EntityPtr t = stand(play, "tower_archers_lvl4");
    ASSERT_TRUE(t);
    open_ring(play, t);
    play.click_view("tower_menu_upgrade_power_skill_a");
    play.click_view("tower_menu_upgrade_power_skill_a");
    ASSERT_EQ(level_of(t, "skill_a"), 1);
    play.key("escape");
    // The flag calls the wave, which gives the skill something to shoot at. The long limit of 120
    // leaves the enemies time to walk into reach.
    play.click_view("wave_flag");
    EXPECT_TRUE(play.play_until([&] { return !play.find_all("arrow_archers_skill_a").empty(); }, 120))
        << "the bought skill shoots its armour-piercing volley";
}

// The towers with a mode (the sunray master's beam, the tree's treant, the
// sniper's targeting) take the ring's mode item by two clicks.
TEST(GuiMenus, EveryTowersModeSwitchesWithTwoClicks) {
    // `powers` is empty in these rows because just the mode button is clicked. The deck makes the
    // stage load the tower's animations, where the data has them.
    for (const PowerCase& c : {PowerCase{.tower = "tower_sunray_master_lvl2", .powers = {}, .deck = "sunray_master"},
                               PowerCase{.tower = "tower_tree_lvl2", .powers = {}, .deck = "tree"},
                               PowerCase{.tower = "tower_sniper_lvl1", .powers = {}, .deck = "sniper"}}) {
        SCOPED_TRACE(c.tower);
        GuiPlay play(options_for(c));
        const EntityPtr t = stand(play, c.tower);
        ASSERT_TRUE(t);
        // A tower without the persistent data reads as mode 0, the same fallback the ring uses
        // when it picks the button's image.
        const auto mode = [&] {
            return t->tower_upgrade_persistent_data
                       ? t->tower_upgrade_persistent_data->extra.get("current_mode").number_or(0)
                       : 0;
        };
        // Comparing with the mode before the clicks lets the test pass from either starting mode.
        const double before = mode();
        open_ring(play, t);
        play.click_view("tower_menu_tw_change_mode");
        play.click_view("tower_menu_tw_change_mode");
        // The command only asks for the switch and the tower's routine carries it out, hence the
        // wait. The request mark must be gone once the mode has changed.
        EXPECT_TRUE(play.play_until([&] { return mode() != before; }, 10)) << "the tower takes the switch";
        EXPECT_FALSE(t->extra.get("change_mode").truthy());
        // The data has no animations for some of these towers yet: only those are missing.
        EXPECT_EQ(errors_but_missing_art(play), std::vector<std::string>{});
    }
}

TEST(GuiMenus, ResttingThePointerOnAnUnboughtEagleShowsItsPreviewOnTheTowersAround) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const EntityPtr t = stand(play, "tower_archers_lvl4");
    ASSERT_TRUE(t);
    // The preview appears on towers near the selected one, so a second tower is built on spot "1";
    // with the archers alone there might be nothing to show.
    ASSERT_TRUE(build_tower(play.store(), "1", "tower_archers_lvl1").ok());
    play.frames(3);
    open_ring(play, t);
    const auto previews = [&] { return play.find_all("decal_archers_skill_b_preview").size(); };
    // The pointer moves without a click. Hovering finds the button under it and writes the
    // button's argument into the tower's `ui`, from which the two checks below read.
    play.move_mouse(play.centre_of("tower_menu_upgrade_power_skill_b"));
    EXPECT_TRUE(t->ui->hover_active);
    EXPECT_EQ(t->ui->args, Value("skill_b"));
    EXPECT_TRUE(play.play_until([&] { return previews() > 0; }, 1)) << "the towers in reach show the preview";
    // A point outside the ring's buttons matches none of them, so the hover is cleared and the
    // decals are expected to go.
    play.move_mouse(Vec2{5, 5});
    EXPECT_FALSE(t->ui->hover_active);
    EXPECT_TRUE(play.play_until([&] { return previews() == 0; }, 1));
    // The gamepad's focus on the button previews as the pointer does.
    while (play.gui->armed_button() == std::nullopt ||
           play.view_at("tower_menu").children()[*play.gui->armed_button()]->id != "tower_menu_upgrade_power_skill_b") {
        play.pad("dpright");
        // The stage's clock is the way out if the focus never lands on the button: at 60 the
        // assertion ends the test.
        ASSERT_LT(play.store().tick_ts, 60) << "the keys never reach the eagle";
    }
    EXPECT_TRUE(t->ui->hover_active);
    EXPECT_EQ(t->ui->args, Value("skill_b"));
}

TEST(GuiMenus, TheBuildTooltipShowsTheStatsOfTheTowerTheBuildMakesWithItsIcons) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const EntityPtr spot = tower_on_holder(play.store(), k_spot);
    play.click_entity(spot);
    // Build buttons share one id, because just powers and a stage tower's choices get their
    // argument appended. The lookup therefore yields one of the builds, and the checks below hold
    // for whichever it is.
    const Vec2 knights = play.centre_of("tower_menu_tw_upgrade");
    play.click(knights);
    ASSERT_TRUE(play.shown("tower_menu_tooltip"));
    ZView* tip = play.view("tower_menu_tooltip");
    // Each visible row adds 1, so the sum is 1 when a single row is shown, 0 when the tooltip has
    // none and 2 or more when rows overlap.
    const int rows = int(!tip->ci("bottom_type_tower")->hidden) + int(!tip->ci("bottom_type_barrack")->hidden) +
                     int(!tip->ci("bottom_type_phrase")->hidden);
    EXPECT_EQ(rows, 1) << "exactly one stats row";
    EXPECT_TRUE(tip->ci("bottom_type_phrase")->hidden) << "a build shows its tower's stats";
    std::vector<std::string> icons;
    // Icons are gathered from both rows, whether or not the row is hidden now, because a tower's
    // row and a barrack's show different stats. An icon that a row doesn't have is skipped.
    for (const char* group : {"bottom_type_tower", "bottom_type_barrack"}) {
        for (const char* id : {"image_tower_stats_icon_damage", "image_tower_stats_icon_cooldown",
                               "image_tower_stats_icon_health", "image_tower_stats_icon_armor"}) {
            if (ZView* icon = tip->ci(group)->ci(id)) {
                EXPECT_TRUE(play.images.find(icon->image_name, false)) << icon->image_name << " is drawn";
                icons.push_back(icon->image_name);
            }
        }
    }
    // `unique` drops neighbouring repeats only, so the names are sorted first. An icon used in
    // both rows then counts once, and four distinct pictures must be left.
    std::sort(icons.begin(), icons.end());
    icons.erase(std::unique(icons.begin(), icons.end()), icons.end());
    EXPECT_EQ(icons.size(), 4u) << "each stat its own picture";
}

TEST(GuiMenus, EachBuildAndUpgradeButtonShowsTheGoldItCosts) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    EntityDb& db = *play.store().services.db;
    // The price comes from the template and loses any fraction in the cast, so 70.0 becomes "70".
    // An unknown name gives "?", which makes the comparison fail.
    const auto price_of = [&](const std::string& name) {
        const EntityPtr t = db.find_template(name);
        return t && t->tower ? std::to_string(static_cast<long long>(t->tower->price)) : std::string("?");
    };
    const auto tags = [&] {
        std::vector<std::string> out;
        for (const auto& b : play.view_at("tower_menu").children())
            if (b->field("action").string_or("") == "tw_upgrade") out.push_back(label_of(b->ci("price")));
        return out;
    };
    play.click_entity(tower_on_holder(play.store(), k_spot));
    ASSERT_TRUE(play.shown("tower_menu"));
    // The new slot's deck, in the ring's order: each build at its first level's price.
    EXPECT_EQ(tags(), (std::vector<std::string>{price_of("tower_archers_lvl1"), price_of("tower_knights_lvl1"),
                                                price_of("tower_wizard_lvl1"), price_of("tower_catapult_lvl1")}));
    // The tower is raised by the command, so the ring has to be opened again with a click on the
    // new entity before its tags are read.
    const EntityPtr t = stand(play, "tower_archers_lvl1");
    ASSERT_TRUE(t);
    play.click_entity(t);
    EXPECT_EQ(tags(), (std::vector<std::string>{price_of("tower_archers_lvl2")})) << "the next level's price";
}

TEST(GuiMenus, ABuildThePlayerCannotPayIsGreyedByItsTowersPriceAndTwoClicksBuildNothing) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const EntityPtr spot = tower_on_holder(play.store(), k_spot);
    EntityDb& db = *play.store().services.db;
    // The build order costs what the tower it turns into costs.
    const EntityPtr archers = db.find_template("tower_archers_lvl1");
    // A price above 1 makes sure that one gold less is still a positive amount, so the refusal
    // below is about being short and not about having nothing.
    ASSERT_TRUE(archers && archers->tower && archers->tower->price > 1);
    play.store().player_gold = archers->tower->price - 1;
    play.click_entity(spot);
    // The pointer is kept and read again after the gold rises, so it counts on the ring keeping
    // this same view throughout.
    ZView* build = play.view("tower_menu_tw_upgrade");
    ASSERT_TRUE(build);
    EXPECT_TRUE(build->disabled()) << "one gold short of the archers";
    play.click_view("tower_menu_tw_upgrade");
    play.click_view("tower_menu_tw_upgrade");
    play.frames(2);
    EXPECT_EQ(tower_on_holder(play.store(), k_spot)->template_name.view(), spot->template_name.view()) << "nothing built";
    EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
    // Exactly the price must be enough: together with the check one gold below, this pins the
    // limit from both sides.
    play.store().player_gold = archers->tower->price;
    play.frames(1);
    EXPECT_FALSE(build->disabled()) << "the gold came: the build wakes";
}

TEST(GuiMenus, ABuildSpotsRingOffersTheTowersOfThePlayersDeckOnly) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.click_entity(tower_on_holder(play.store(), k_spot));
    ZView* ring = play.view("tower_menu");
    ASSERT_TRUE(ring);
    std::vector<std::string> builds;
    // Buttons are sorted by their action and not by their id, so the ring's other entries are kept
    // but don't count towards the four builds.
    for (std::size_t i = 0; i < ring->children().size(); ++i)
        builds.push_back(ring->children()[i]->field("action").string_or("") == "tw_upgrade" ? "build" : "other");
    EXPECT_EQ(std::count(builds.begin(), builds.end(), "build"), 4) << "the new slot's deck: archers, knights, wizard, catapult";
}

TEST(GuiMenus, TheInfoBarGradesATowersRangeByItsRadiusOnce) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const EntityPtr t = stand(play, "tower_archers_lvl1");
    ASSERT_TRUE(t);
    play.click_entity(t);
    play.frames(1);
    ASSERT_EQ(play.gui->infobar_type(), 3);
    auto* range = dynamic_cast<ZLabel*>(play.view_at("infobar_stats_type_3").ci("range"));
    ASSERT_TRUE(range);
    const GuiTr tr = play.locale.lookup();
    // The expected text comes from the same grading function applied to the tower's own radius, so
    // the test doesn't depend on the locale's wording.
    EXPECT_EQ(range->text, range_value_desc(Value(t->attacks->range), tr));
    // This keeps the check above meaningful: if both radii had the same grade, a bar that doubled
    // the range twice would pass unnoticed.
    EXPECT_NE(range->text, range_value_desc(Value(t->attacks->range * 2), tr)) << "the grade doubles the radius itself";
}

TEST(GuiMenus, ALockedUpgradeIsGreyedInTheRingAndRefusedByTheCommand) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    // The stage's data locks the next level, as stage 1's does every tower's.
    TablePtr locked = Table::make();
    locked->push(Value("tower_archers_lvl2"));
    // The lock is in place before the tower is raised. Just level 2 is listed, so the command may
    // still put up level 1.
    play.store().level->locked_towers = Value(locked);
    const EntityPtr t = stand(play, "tower_archers_lvl1");
    ASSERT_TRUE(t);
    open_ring(play, t);
    EXPECT_TRUE(play.view_at("tower_menu_tw_upgrade").disabled()) << "the locked upgrade is greyed";
    play.click_view("tower_menu_tw_upgrade");
    play.click_view("tower_menu_tw_upgrade");
    play.frames(3);
    EXPECT_EQ(tower_on_holder(play.store(), k_spot)->template_name.view(), "tower_archers_lvl1");
    EXPECT_EQ(upgrade_tower(play.store(), k_spot, "tower_archers_lvl2").refusal, Refusal::locked);
    // A skill that the level 1 tower doesn't have is answered as unknown, not as locked.
    EXPECT_EQ(buy_tower_power(play.store(), k_spot, "skill_a").refusal, Refusal::unknown);
}

TEST(GuiMenus, StageOneLocksEveryLevelTwoTowerForTheCommands) {
    GuiPlay play(GuiPlayOptions{.level = "level01", .mode = GAME_MODE_HEROIC});
    const Table* locked = play.store().level->locked_towers.if_table();
    ASSERT_TRUE(locked);
    // The exact count guards the stage's data: adding or removing a level 2 tower there means
    // changing this number too.
    EXPECT_EQ(locked->array().size(), 17u);
    for (const Value& v : locked->array()) {
        SCOPED_TRACE(v.string_or(""));
        EXPECT_TRUE(v.string_or("").ends_with("_lvl2"));
        // The spot still has no tower on it, and the answer is the lock all the same.
        EXPECT_EQ(upgrade_tower(play.store(), k_spot, v.string_or("")).refusal, Refusal::locked);
    }
}

TEST(GuiMenus, StageOnesRingOffersOnlyTheKnightsAndKeepsTheMenuFlagCurrent) {
    GuiPlay play(GuiPlayOptions{.level = "level01", .mode = GAME_MODE_HEROIC});
    // The flag is true while no tower menu is open, so it must turn false on opening and true
    // again on closing.
    EXPECT_TRUE(play.store().level->tower_menu_hiding.truthy());
    const EntityPtr spot = tower_on_holder(play.store(), k_spot);
    play.click_entity(spot);
    ASSERT_EQ(play.gui->menu_entity(), spot);
    EXPECT_FALSE(play.store().level->tower_menu_hiding.truthy()) << "a menu is open";
    std::vector<std::string> live;
    for (const auto& b : play.view_at("tower_menu").children())
        if (!b->disabled()) live.push_back(b->id);
    // Entries that the stage leaves inert are still children of the ring, but disabled. Comparing
    // the whole list shows that exactly one of them can be clicked.
    EXPECT_EQ(live, std::vector<std::string>{"tower_menu_tw_upgrade"});
    play.click_view("tower_menu_tw_upgrade");
    play.click_view("tower_menu_tw_upgrade");
    EXPECT_TRUE(play.store().level->tower_menu_hiding.truthy()) << "the ring closed";
    play.frames(3);
    // A few frames after the clicks the holder carries the build order, which later turns into the
    // tower itself.
    EXPECT_EQ(tower_on_holder(play.store(), k_spot)->template_name.view(), "tower_build_knights");
}

// The first campaign play's build lesson asks for an archers tower on spot
// 6: while it runs, the archers build comes alive beside the knights', and
// two clicks build it, which ends the lesson.
TEST(GuiMenus, StageOnesBuildLessonBringsTheArchersBuildToLifeAndTwoClicksDoIt) {
    // No mode is given here, unlike in the two tests before, since the lesson belongs to the
    // campaign's play.
    GuiPlay play(GuiPlayOptions{.level = "level01"});
    ASSERT_TRUE(play.play_until([&] { return play.find("controller_tutorial_build_tower_sequence") != nullptr; }, 5))
        << "the lesson starts";
    const EntityPtr spot = tower_on_holder(play.store(), "6");
    ASSERT_TRUE(spot);
    // Both conditions are needed: the spot must accept clicks and the GUI must be visible, or the
    // click below would open no ring.
    ASSERT_TRUE(play.play_until([&] { return spot->ui && spot->ui->can_click && !play.gui->gui_hidden(); }, 30))
        << "the lesson's spot takes taps once the hero's entrance is over";
    play.click_entity(spot);
    ASSERT_EQ(play.gui->menu_entity(), spot) << "cinematic " << play.store().cinematic;
    std::vector<ZView*> live;
    for (const auto& b : play.view_at("tower_menu").children())
        if (!b->disabled()) live.push_back(b.get());
    ASSERT_EQ(live.size(), 2u) << "the archers and the knights";
    // The two live builds share an id, so the archers' is picked by its place as the first in the
    // ring. Its centre is worked out once, before the clicks, so that both land on the same point.
    const PixelRect r = live.front()->screen_rect();
    const Vec2 archers{r.x + r.w / 2, r.y + r.h / 2};
    play.click(archers);
    play.click(archers);
    ASSERT_TRUE(play.play_until([&] { return play.find("tower_archers_lvl1") != nullptr; }, 5)) << "the archers stand";
    EXPECT_TRUE(play.play_until([&] { return play.find("controller_tutorial_build_tower_sequence") == nullptr; }, 2))
        << "the lesson is done";
}

}  // namespace
}  // namespace zq
