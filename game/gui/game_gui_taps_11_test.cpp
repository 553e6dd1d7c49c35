// Taps on stage 11's objects, played through the GUI's input on the game's
// own data: the web the giant spider spins on a tower and the fire arrow
// bought on a nest's ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/sim/behaviour_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::call_wave_if_offered;
using gui_play_kit::play_calling_waves;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;
using game::where;

// A web comes down on the archers of spot 1, as the spider controller sends it.
EntityPtr web_on_spot_one(GuiPlay& play) {
    // The tower must already stand in the store, since its position is read at once. Call this
    // only after a build has gone through and a few frames have run, as SpunTower::spun does.
    EntityPtr tower = play.find("tower_archers_lvl1");
    const EntityPtr web = play.db.create_entity("decal_stage_11_zedivodi_tower_block");
    web->pos->x = tower->pos->x;
    // The web starts 600 units above the tower, while target_pos below is the tower's own
    // position. For a tower at y 300 it starts at y 900 and has 300 as its target.
    web->pos->y = tower->pos->y + 600;
    // The holder id is the string "1", the same id that spun() passes to build_tower, and not a
    // number.
    web->extra.set("holder_id", "1");
    web->extra.set("target_pos", Value(Table::make_record({{"x", tower->pos->x}, {"y", tower->pos->y}})));
    // Position, holder and target are set before the web is queued, so it enters the world with
    // all of them in place.
    queue_insert(play.store(), web);
    return web;
}

// Sets up a tower caught by a web. Both pointers stay null until spun() has run, so a test must
// assert its result before using them.
struct SpunTower {
    GuiPlay play{GuiPlayOptions{.level = "level11"}};
    EntityPtr tower;
    EntityPtr web;
    bool spun() {
        // The gold is set outright, so the build does not hang on what the level starts the player
        // with.
        play.store().player_gold = 1000;
        if (!build_tower(play.store(), "1", "tower_archers_lvl1").ok()) return false;
        // A few frames run before the lookup to let the new tower enter the world. If it is still
        // not found, the setup fails here instead of web_on_spot_one reading a null tower.
        play.frames(3);
        tower = play.find("tower_archers_lvl1");
        if (!tower) return false;
        web = web_on_spot_one(play);
        // Both conditions are needed: the block shows that the web has caught the tower, and
        // can_click that the web now takes taps. A tap sent earlier could go to waste and leave
        // the count one short.
        return play.play_until([&] { return tower->tower->blocked && web->ui->can_click; }, 5);
    }
};

TEST(Stage11Web, TappingTheWebInTimeFreesTheTowerAndLeavesNoWeb) {
    SpunTower t;
    ASSERT_TRUE(t.spun()) << "the web wraps the tower";
    EXPECT_FALSE(t.tower->ui->can_click) << "a webbed tower takes no taps";
    // Two frames pass after each tap, so the three are handled as separate taps and not as one.
    for (int i = 0; i < 3; ++i) {
        tap(t.play, t.web);
        t.play.frames(2);
    }
    ASSERT_TRUE(t.play.play_until([&] { return !t.tower->tower->blocked; }, 2)) << "three taps tear the web";
    // This modifier is what an untapped web leaves on the tower, as the next test shows. Finding
    // none means the taps tore the web before it took hold.
    EXPECT_TRUE(t.play.find_all("mod_stage_11_tower_web").empty());
    EXPECT_TRUE(t.tower->ui->can_click);
    // The tower is freed first and the web's decal may linger, so it gets up to five more seconds
    // to go.
    EXPECT_TRUE(t.play.play_until([&] { return t.play.find("decal_stage_11_zedivodi_tower_block") == nullptr; }, 5));
    EXPECT_EQ(t.play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(Stage11Web, AnUntappedWebHoldsTheTowerUntilItWears) {
    SpunTower t;
    ASSERT_TRUE(t.spun());
    ASSERT_TRUE(t.play.play_until([&] { return t.play.find("mod_stage_11_tower_web") != nullptr; }, 6));
    EXPECT_TRUE(t.tower->tower->blocked) << "the web left behind holds the tower";
    // Had the spin kept its own block beside the one of the web left behind, the count would read
    // 2, and the tower would still be held once that web wore off.
    EXPECT_EQ(t.tower->tower->block_count, 1) << "the spin's own block went back before the web took over";
    ASSERT_TRUE(t.play.play_until([&] { return t.play.find("mod_stage_11_tower_web") == nullptr; }, 15));
    EXPECT_FALSE(t.tower->tower->blocked);
}

// The camp at its third level and an egg on the first nest.
struct EggOnNest {
    GuiPlay play{GuiPlayOptions{.level = "level11"}};
    EntityPtr nest;
    EntityPtr egg;
    // Brings the stage to the point where the nest offers its arrow. The steps depend on each
    // other: a wave has begun, the camp climbs two levels, the egg is laid, and the nest opens for
    // choice. A false result leaves nest possibly null.
    bool laid() {
        if (!play_calling_waves(play, [&] { return play.store().wave_group_number >= 1; }, 60)) return false;
        // Setting upgrade_to raises the camp without its ring. Each level is a template of its
        // own, so the camp is looked up again under its new name before the next upgrade.
        play.find("tower_stage_11_camp_lvl1")->tower->upgrade_to = Name("tower_stage_11_camp_lvl2");
        if (!play.play_until([&] { return play.find("tower_stage_11_camp_lvl2") != nullptr; }, 2)) return false;
        play.find("tower_stage_11_camp_lvl2")->tower->upgrade_to = Name("tower_stage_11_camp_lvl3");
        if (!play.play_until([&] { return play.find("tower_stage_11_camp_lvl3") != nullptr; }, 2)) return false;
        const EntityPtr spiders = play.find("controller_stage_11_spider_block_and_spawn");
        const Ref<Event> event = spiders->events->list.front();
        const std::vector<Value> cells{Value("1"), Value("1"), Value("spiderling")};
        // The handler is called directly, so the egg does not wait for a wave to reach this event.
        event->on_event(spiders, play.store(), "stage_11_spider_eggs", cells);
        for (const EntityPtr& n : play.find_all("tower_stage_11_spider_eggs_nest"))
            if (n->extra.get("nest_id").number_or(0) == 1) nest = n;
        // Many lives keep enemies that slip through from ending the game during the wait below.
        play.store().lives = 1000;
        // The egg alone is not enough: the nest must also allow selection, or a tap on it would
        // not open the ring.
        return nest && play.play_until([&] { return nest->extra.get("has_eggs").truthy() && nest->user_selection->allowed; }, 20);
    }
};

TEST(Stage11Nest, AFireArrowBoughtOnTheNestsRingBurnsItsEggOnce) {
    EggOnNest s;
    ASSERT_TRUE(s.laid()) << "the egg is laid and the nest offers the arrow";
    const gui_play_kit::SignalCount signals(s.play, {"protein-rich"});
    const std::string buy = "tower_menu_tw_buy_attack";
    const double price = s.nest->attacks->list.front()->extra.get("price").number_or(0);
    // Five gold over the price makes the charge easy to read. With a price of 100 the purse starts
    // at 105 and must end at 5; any other remainder means the arrow was not paid exactly once.
    s.play.store().player_gold = price + 5;
    tap(s.play, s.nest);
    ASSERT_EQ(s.play.gui->menu_entity(), s.nest) << "a tap on the nest opens its ring";
    ASSERT_FALSE(s.play.view_at(buy).disabled());
    // The first click arms the button and the second confirms it.
    s.play.click_view(buy);
    s.play.click_view(buy);
    EXPECT_EQ(s.play.gui->aim(), GuiAim::none) << "the arrow falls on the nest: no point to pick";
    s.play.frames(2);
    EXPECT_EQ(s.play.store().player_gold, 5) << "the arrow is paid once";
    ASSERT_TRUE(s.play.play_until([&] { return signals["protein-rich"] > 0; }, 5));
    ASSERT_TRUE(s.play.play_until([&] { return !s.nest->extra.get("has_eggs").truthy(); }, 5)) << "the fire burns the egg";
    // Thirty frames are one second, long enough for a repeated signal or a late hatching to show.
    s.play.frames(30);
    EXPECT_EQ(signals["protein-rich"], 1);
    const std::vector<EntityPtr> spiderlings = s.play.find_all("enemy_spiderling");
    // Only spiderlings within 30 units of the nest count, as others may be walking elsewhere on
    // the stage.
    EXPECT_TRUE(std::none_of(spiderlings.begin(), spiderlings.end(),
                             [&](const EntityPtr& e) { return distance(where(*e), where(*s.nest)) < 30; }))
        << "no spiderling hatched from the burnt egg";
}

// The keys and the pad alone: the arrows walk the field to the nest, the
// confirm key opens its ring, walks to the arrow and buys it.
TEST(Stage11Nest, TheKeysAndThePadReachTheNestAndBuyItsArrow) {
    // Each device gets a game of its own, so the pad does not inherit an open ring or a burnt egg
    // from the keys.
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "the pad" : "the keys");
        EggOnNest s;
        ASSERT_TRUE(s.laid());
        const gui_play_kit::SignalCount signals(s.play, {"protein-rich"});
        const double price = s.nest->attacks->list.front()->extra.get("price").number_or(0);
        s.play.store().player_gold = price + 5;
        const auto press = [&](const char* key, const char* button) { pad ? s.play.pad(button) : s.play.key(key); };
        const auto at_nest = [&] {
            const std::optional<Vec2> f = s.play.gui->focus_point();
            // No focus yet counts as not being at the nest, so the walk goes on. It ends within 60
            // units of the nest or after 16 presses.
            return f && std::hypot(f->x - s.nest->pos->x, f->y - s.nest->pos->y) < 60;
        };
        // The first nest lies west of the camp, about level with it.
        for (int i = 0; i < 16 && !at_nest(); ++i) press("left", "dpleft");
        ASSERT_TRUE(at_nest()) << "the walk reaches the nest";
        press("return", "a");
        s.play.frames(1);
        ASSERT_EQ(s.play.gui->menu_entity(), s.nest) << "the confirm key opens the nest's ring";
        // The ring's one button: armed, then chosen and confirmed.
        press("right", "dpright");
        press("return", "a");
        press("return", "a");
        s.play.frames(2);
        EXPECT_EQ(s.play.store().player_gold, 5) << "the arrow is bought, and paid once";
        ASSERT_TRUE(s.play.play_until([&] { return signals["protein-rich"] > 0; }, 5));
        EXPECT_TRUE(s.play.play_until([&] { return !s.nest->extra.get("has_eggs").truthy(); }, 5)) << "the fire burns the egg";
    }
}

// Without the gold the ring offers no arrow, and the nest takes none.
TEST(Stage11Nest, AnArrowThePlayerCannotPayForIsRefused) {
    EggOnNest s;
    ASSERT_TRUE(s.laid());
    const std::string buy = "tower_menu_tw_buy_attack";
    // The purse is set after laid(), because the waves played there may change it.
    s.play.store().player_gold = 10;
    tap(s.play, s.nest);
    ASSERT_EQ(s.play.gui->menu_entity(), s.nest);
    EXPECT_TRUE(s.play.view_at(buy).disabled());
    // A request that reaches the nest anyway (a stale choice) is not paid on credit.
    (void)tap_stage_object(s.nest);
    s.play.frames(2);
    EXPECT_EQ(s.play.store().player_gold, 10);
    // The camp must hold -1, no nest targeted. A missing field would read as 0 and fail the check,
    // so it cannot pass for a refusal.
    EXPECT_EQ(s.play.find("tower_stage_11_camp_lvl3")->extra.get("_target_nest_id").number_or(0), -1);
}

}  // namespace
}  // namespace zq
