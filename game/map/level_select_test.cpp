// The level select window over a small map screen of the test, on the
// game's layouts, texts, art and new-slot table, driven by clicks, keys and
// the pad: the modes and their locks, the difficulty picker, the rosters
// and equipping, one step back per close request, and the start.
#include "game/map/level_select.hpp"

#include <gtest/gtest.h>

#include <set>

#include "framework/core/constants.hpp"
#include "game/map/difficulty_room.hpp"
#include "game/map/level_select_rules.hpp"
#include "game/map/level_select_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_play_test_kit.hpp"

namespace zq {
namespace {

using level_select_kit::centre;
using level_select_kit::Player;
using level_select_kit::win;

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

std::string label_text(ZView* v) {
    auto* l = dynamic_cast<ZLabel*>(v);
    return l ? l->text : std::string("<none>");
}

// Runs on the plainest player: nothing won, and the "difficulty" mark that Player puts into the
// slot keeps the difficulty room from opening over the window.
TEST(LevelSelect, TheFlagOpensTheStagesWindowInTheCampaign) {
    Player pl;
    LevelSelectView& w = pl.open_flag();
    EXPECT_EQ(w.level(), 1);
    EXPECT_EQ(w.mode(), GAME_MODE_CAMPAIGN);
    EXPECT_TRUE(pl.p.shown("group_mode_campaign_info"));
    EXPECT_FALSE(pl.p.shown("group_mode_iron_info"));
    EXPECT_EQ(pl.p.view_at("image_stage_preview").image_name, "level_select_stage_preview0001");
    EXPECT_EQ(label_text(pl.p.view("label_level_select_title")), "1. LINDEN GATE") << "the stage's title in capitals";
    EXPECT_TRUE(pl.p.shown("button_select"));
    EXPECT_FALSE(pl.p.shown("button_select_locked"));
    EXPECT_FALSE(pl.p.shown("image_badge_star_1")) << "a stage never won shows no star";
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list of errors.
    EXPECT_TRUE(pl.p.lines(LogLevel::error).empty()) << pl.p.lines(LogLevel::error).front();
}

// The parchment's column is its header's: the story wrapped wider ran past
// the parchment's right edge.
TEST(LevelSelect, TheStagesStoryKeepsToItsHeadersColumnOnTheParchment) {
    Player pl;
    pl.open_flag();
    ZView* group = pl.p.view("group_mode_campaign_info");
    ASSERT_TRUE(group);
    // Both labels are looked up inside the campaign's group, since other panels hold views of the
    // same ids; the iron panel has its own "label_mode_title", for one.
    const PixelRect head = group->ci("label_mode_title")->screen_rect();
    const PixelRect story = group->ci("label_level_select_description")->screen_rect();
    EXPECT_FALSE(label_text(group->ci("label_level_select_description")).empty());
    // Half a pixel of slack on either side absorbs the rounding of scaled positions, while a story
    // that really leaves the column still fails.
    EXPECT_GE(story.x, head.x - 0.5);
    EXPECT_LE(story.x + story.w, head.x + head.w + 0.5);
}

// Which of a mode's two toggles shows, and what its panel's button says.
TEST(LevelSelect, TheModesOpenByProgressAndAClosedOneSaysWhy) {
    // One row of the table: what the player did before, the mode looked at and the state expected
    // of it. The locked text is read only for a closed mode, so the open rows leave it empty.
    struct Case {
        const char* why;
        std::function<void(Table&)> prepare;
        const char* mode;  ///< the toggle's word
        bool open;
        const char* locked;  ///< the locked button's text
    };
    // The rows part the two conditions, stars and a campaign win on this stage. With the threshold
    // at 3, two stars on stage 1 leave blitz short of stars. Three stars won on stage 2 reach the
    // threshold, yet the hero party stays closed because stage 1, the flag's stage, has no
    // campaign win. Iron opens with two stars, so it depends on the win alone.
    const std::vector<Case> cases = {
        {"a fresh slot: iron waits for the campaign", {}, "iron", false, "WIN THE CAMPAIGN FIRST"},
        {"won in the campaign: iron opens", [](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 2); }, "iron", true, ""},
        {"too few stars: blitz asks for them", [](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 2); }, "blitz", false,
         "GET 3 STARS TO UNLOCK"},
        {"stars but no campaign win here", [](Table& s) { win(s, 2, GAME_MODE_CAMPAIGN, 2, 3); }, "extra_heroes", false,
         "WIN THE CAMPAIGN FIRST"},
        {"stars and the campaign: the hero party opens", [](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 3); },
         "extra_heroes", true, ""},
        {"the campaign is open from the start", {}, "campaign", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The last argument swaps a single "modes_unlock" reward at 3 stars into a copy of the
        // settings, which is where the "GET 3 STARS" text gets its number. An empty prepare is
        // skipped by Player, leaving a fresh slot.
        Player pl(c.prepare, {}, true);
        pl.open_flag();
        const std::string toggle = std::string("toggle_level_select_") + c.mode;
        EXPECT_EQ(pl.p.shown(toggle), c.open);
        EXPECT_EQ(pl.p.shown(toggle + "_disabled"), !c.open);
        // A closed mode shows a twin toggle with the suffix "_disabled". It can still be tapped:
        // that brings up the mode's panel with the locked button in place of the fight button.
        pl.tap(c.open ? toggle : toggle + "_disabled");
        EXPECT_EQ(pl.p.shown("button_select"), c.open);
        EXPECT_EQ(pl.p.shown("button_select_locked"), !c.open);
        if (!c.open) {
            EXPECT_EQ(label_text(pl.p.view("label_button_fight_locked")), c.locked);
        }
    }
}

// The campaign's own star rewards (data/progression_rewards.tbl) open the
// team modes at the stars of their "modes_unlock" reward.
TEST(LevelSelect, TheCampaignsStarRewardsOpenTheOtherModesAtTheirStars) {
    {
        Player pl([](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 3); });
        pl.open_flag();
        for (const char* mode : {"blitz", "towers_only", "extra_heroes", "zq1"}) {
            SCOPED_TRACE(mode);
            EXPECT_TRUE(pl.p.shown(std::string("toggle_level_select_") + mode + "_disabled"));
            pl.tap(std::string("toggle_level_select_") + mode + "_disabled");
            EXPECT_EQ(label_text(pl.p.view("label_button_fight_locked")), "GET 34 STARS TO UNLOCK");
        }
        // Same player, same three stars: iron opens where the four modes above did not, so the
        // star threshold does not apply to it.
        pl.tap("toggle_level_select_iron");
        EXPECT_TRUE(pl.p.shown("button_select")) << "iron needs only the campaign";
    }
    // Twelve stages won with three stars each: 36 stars open them.
    Player pl([](Table& s) {
        // Twelve times three is 36, above the 34 asked for; eleven stages would give 33 and fall
        // one short. Stage 1 has to be among them, because the flag opens stage 1 and blitz also
        // needs the campaign won there.
        for (int stage = 1; stage <= 12; ++stage) win(s, stage, GAME_MODE_CAMPAIGN, 2, 3);
    });
    pl.open_flag();
    EXPECT_TRUE(pl.p.shown("toggle_level_select_blitz"));
    pl.tap("toggle_level_select_blitz");
    EXPECT_TRUE(pl.p.shown("button_select"));
}

// Follows a start from the slot to the result: the fight button leads to FlagMap::start_level,
// which builds the start from the saved slot and packs level, mode, difficulty, heroes and towers
// into the table read here as the outcome.
TEST(LevelSelect, TheFightButtonStartsTheShownModeWithTheSlotsDifficultyHeroesAndTowers) {
    Player pl([](Table& s) {
        win(s, 1, GAME_MODE_CAMPAIGN, 2, 3);
        // One above the stage's highest of 3, so that the shown value, the saved value and the
        // started value can be told apart at every step.
        s.set("difficulty", 4.0);
        TablePtr towers = Table::make({Value("archers"), Value("crossbows"), Value("tree"), Value("sniper")});
        s.get("towers").as_table()->set("selected", towers);
    });
    // The same as FlagMap's default, but written out because the expected drop from 4 to 3 rests
    // on it.
    pl.map->max_difficulty = 3;
    pl.open_flag();
    EXPECT_EQ(pl.p.view_at("image_level_select_difficulty").image_name, "level_select_difficulty_icons_0003")
        << "shown at the stage's highest";
    // Opening the window must not write the lowered value back. The picture already says 3 while
    // the slot still holds 4; a write here would cost the player their setting just by looking at
    // a stage.
    EXPECT_EQ(pl.slot()->get("difficulty").number_or(0), 4) << "the slot is lowered only by a start";
    pl.tap("toggle_level_select_iron");
    pl.tap("button_select");
    ASSERT_TRUE(pl.p.outcome);
    const Table& out = *pl.p.outcome->as_table();
    EXPECT_EQ(out.get("level").number_or(0), 1);
    EXPECT_EQ(out.get("mode").number_or(0), GAME_MODE_IRON);
    // The start uses the smaller of the two, 3 out of 4 and 3, and the next line checks that the
    // slot has now been lowered with it.
    EXPECT_EQ(out.get("difficulty").number_or(0), 3);
    EXPECT_EQ(pl.slot()->get("difficulty").number_or(0), 3);
    std::vector<std::string> towers, heroes;
    // An entry that is no string becomes "" and so fails the comparison below. The vectors are
    // compared in order, which makes the order of the selection part of what a start has to keep.
    for (const Value& v : out.get("towers").as_table()->array()) towers.emplace_back(v.string_or(""));
    for (const Value& v : out.get("heroes").as_table()->array()) heroes.emplace_back(v.string_or(""));
    EXPECT_EQ(towers, (std::vector<std::string>{"archers", "crossbows", "tree", "sniper"}));
    EXPECT_EQ(heroes, (std::vector<std::string>{"hero_zudova", "hero_ravazu"}));
}

// On a 4:3 window the whole window stays on the screen: its widest parts
// lie inside, and the fight button starts the stage by a click.
TEST(LevelSelect, OnANarrowWindowTheWindowFitsAndFightStarts) {
    Player pl([](Table& s) { s.set("difficulty", 2.0); }, MenuPlayOptions{.width = 1024, .height = 768});
    pl.open_flag();
    for (const char* id : {"label_level_select_title", "button_select", "image_stage_preview"}) {
        const ZView* v = pl.p.view(id);
        ASSERT_TRUE(v) << id;
        const PixelRect r = v->screen_rect();
        // The left and right edges are compared with the screen's width, the 1024 passed to the
        // player above.
        EXPECT_GE(r.x, 0) << id;
        EXPECT_LE(r.x + r.w, 1024) << id;
    }
    pl.tap("button_select");
    ASSERT_TRUE(pl.p.outcome);
    EXPECT_EQ(pl.p.outcome->as_table()->get("level").number_or(0), 1);
}

// Hiding the fight button is not enough, since keys and the pad could still reach a start by
// another way. Both are pressed with the locked panel showing, and neither an outcome nor a call
// of start_level may follow.
TEST(LevelSelect, AClosedModeCannotBeStartedByKeysEither) {
    Player pl;
    pl.open_flag();
    pl.tap("toggle_level_select_iron_disabled");
    EXPECT_FALSE(pl.p.shown("button_select"));
    pl.p.key("return");
    pl.p.pad("a");
    EXPECT_FALSE(pl.p.outcome);
    EXPECT_TRUE(pl.map->started.empty());
}

TEST(LevelSelect, ThePickerHidesDifficultiesAboveTheStagesAndSavesTheChoice) {
    // The slot asks for 3 on a stage that allows 2, so the window shows 2. The campaign win was at
    // 2 as well, which is why the check mark belongs to the shown difficulty.
    Player pl([](Table& s) {
        win(s, 1, GAME_MODE_CAMPAIGN, 2, 3);
        s.set("difficulty", 3.0);
    });
    pl.map->max_difficulty = 2;
    LevelSelectView& w = pl.open_flag();
    EXPECT_EQ(pl.p.view_at("image_level_select_difficulty").image_name, "level_select_difficulty_icons_0002");
    EXPECT_TRUE(pl.p.shown("image_difficulty_check")) << "won at normal, shown at normal";
    pl.tap("button_difficulty");
    EXPECT_EQ(w.step(), LevelSelectStep::difficulty);
    EXPECT_TRUE(pl.p.shown("image_difficulty_overlay"));
    pl.p.frames(10);
    for (const char* tag : {"casual", "normal"}) {
        EXPECT_TRUE(pl.p.shown(std::string("toggle_level_select_difficulty_") + tag)) << tag;
        // A win counts for the easier difficulties too: the stage was won at 2 only, yet casual,
        // 1, carries its check mark as well.
        EXPECT_TRUE(pl.p.shown(std::string("image_difficulty_check_") + tag)) << tag;
    }
    for (const char* tag : {"veteran", "impossible"}) {
        EXPECT_FALSE(pl.p.shown(std::string("toggle_level_select_difficulty_") + tag)) << tag;
        EXPECT_TRUE(pl.p.shown(std::string("image_level_select_difficulty_") + tag + "_disabled")) << tag;
        // The 5 comes from the map, not from the window: FlagMap answers get_stage_max_difficulty
        // with the highest difficulty and the stage 5 beside it.
        EXPECT_EQ(label_text(pl.p.view(std::string("label_difficulty_locked_") + tag)), "BEAT\nSTAGE 5");
    }
    pl.p.key("down");  // the first step shows the focus where the picker put it
    EXPECT_EQ(pl.p.focused(), "toggle_level_select_difficulty_normal") << "the current difficulty takes the focus";
    // A choice closes the picker and goes to the slot at once, without a start: the saved 3
    // becomes 1.
    pl.tap("toggle_level_select_difficulty_casual");
    EXPECT_EQ(w.step(), LevelSelectStep::none);
    EXPECT_EQ(pl.slot()->get("difficulty").number_or(0), 1);
    EXPECT_EQ(pl.p.view_at("image_level_select_difficulty").image_name, "level_select_difficulty_icons_0001");
    // The iron mode was never won: no check marks there.
    pl.tap("toggle_level_select_iron");
    EXPECT_FALSE(pl.p.shown("image_difficulty_check"));
}

// A close request takes back the innermost step first. The first one ends the picker and leaves
// the window open; only the next, with no step left, closes the window. A new player for each way
// keeps one way's result from leaking into the next.
TEST(LevelSelect, TheOverlayTheButtonAndEscapeEachCloseThePickerAndOnlyThePicker) {
    for (const char* how : {"overlay", "button", "escape", "pad"}) {
        SCOPED_TRACE(how);
        Player pl;
        LevelSelectView& w = pl.open_flag();
        pl.tap("button_difficulty");
        ASSERT_EQ(w.step(), LevelSelectStep::difficulty);
        const std::string h = how;
        if (h == "overlay") pl.p.click({40, 700});
        if (h == "button") pl.tap("button_difficulty");
        if (h == "escape") pl.p.key("escape");
        if (h == "pad") pl.p.pad("b");
        EXPECT_EQ(w.step(), LevelSelectStep::none);
        EXPECT_TRUE(w.is_open()) << "the window stays";
        pl.p.key("escape");
        EXPECT_FALSE(w.is_open()) << "a second close request closes the window";
    }
}

TEST(LevelSelect, TheFirstWindowAsksForTheDifficultyOnce) {
    // Player marks "difficulty" as seen before it calls prepare, so an empty table set here wins
    // and the player counts as one who has not been asked yet.
    Player pl([](Table& s) { s.set("seen", Table::make()); });
    pl.open_flag();
    auto* room = dynamic_cast<DifficultyRoomView*>(pl.map->view("difficulty_room_view"));
    ASSERT_TRUE(room);
    EXPECT_TRUE(room->is_shown());
    pl.tap("toggle_difficulty_level_3");
    EXPECT_FALSE(room->is_shown());
    pl.p.frames(15);  // the room fades out, then the window takes its choice
    EXPECT_EQ(pl.slot()->get("difficulty").number_or(0), 3);
    EXPECT_EQ(pl.p.view_at("image_level_select_difficulty").image_name, "level_select_difficulty_icons_0003")
        << "the window shows the room's choice";
    pl.p.key("escape");
    // The second visit finds the seen mark in the slot. Were the mark kept only in the window or
    // not saved, the room would come up again here.
    pl.tap("flag_01");
    EXPECT_FALSE(room->is_shown()) << "later windows do not ask";
}

// The longest path through the window: slot, roster, confirmation, equipped team, start. The steps
// share one player, so each depends on the state the one before it left.
TEST(LevelSelect, ASlotOpensTheRosterAndAConfirmedUnitTakesItsPlace) {
    // Five stages won: the campaign expects level-4 heroes by now.
    Player pl([](Table& s) { for (int i = 1; i <= 5; ++i) win(s, i, GAME_MODE_CAMPAIGN, 2, 3); }, {}, true);
    // Filled before the window opens, so that the map already answers that this hero is locked
    // when the roster is first built.
    pl.map->locked_units = {"hero_oni"};
    LevelSelectView& w = pl.open_flag();
    pl.tap("toggle_level_select_extra_heroes");
    const std::vector<std::string> before = mode_team(pl.slot().get(), GAME_MODE_EXTRA_HEROES);
    // An ASSERT, not an EXPECT, because entries 0 to 3 are indexed further down.
    ASSERT_EQ(before.size(), 4u);
    ZView* party = pl.map->view("group_mode_hero_party_info");
    // Slot ids count from 1 and the team from 0: slot 02 shows before[1], and that is the entry
    // replaced below.
    ZView* slot2 = party->ci("button_equipped_slot_02");
    EXPECT_EQ(slot2->ci("image_equipped")->image_name, "icon_room_" + before[1]);
    pl.p.click(centre(*slot2));
    EXPECT_EQ(w.step(), LevelSelectStep::roster);
    pl.p.frames(10);
    ZView* slider = party->ci("level_select_roster_slider");
    ASSERT_TRUE(slider);
    std::vector<std::string> listed;
    RosterButton* pick = nullptr;
    for (const auto& c : slider->children()) {
        auto* b = dynamic_cast<RosterButton*>(c.get());
        ASSERT_TRUE(b);
        listed.push_back(b->unit_name);
        if (b->unit_name == "hero_myriath") pick = b;
    }
    // Eleven listed and four in the team make fifteen heroes in the order. The locked one is
    // counted, as it is listed too. A hero added to the order changes this number.
    EXPECT_EQ(listed.size(), 11u) << "every hero of the order but the team's four";
    for (const std::string& h : before) EXPECT_EQ(std::ranges::count(listed, h), 0) << h;
    EXPECT_EQ(listed.back(), "hero_oni") << "a locked hero comes last";
    ASSERT_TRUE(pick);
    pl.p.key("down");
    EXPECT_EQ(pl.p.focused(), "roster_" + listed.front()) << "the first free hero takes the focus";
    pl.p.click(centre(*pick));
    EXPECT_EQ(w.step(), LevelSelectStep::equip);
    pl.p.frames(10);
    ZView* bubble = party->ci("timeline_equip_confirm");
    // Without a default on the bubble's button, keys and the pad would have to search for it
    // before they could confirm.
    EXPECT_EQ(pl.p.root()->next_focus(), bubble->ci("button_select")) << "the bubble's button is the default";
    EXPECT_TRUE(pl.p.shown("roster_hero_myriath") && !pick->ci("group_xp_small_portrait")->hidden)
        << "a hero below the level the campaign expects shows the +XP mark";
    // Drops the cues of the clicks so far, so that those collected below come from the
    // confirmation alone.
    pl.p.sounds.requests.clear();
    // Looked up inside the bubble, because the fight button has the same id and a lookup by id
    // from the window finds that one.
    pl.p.click(centre(*bubble->ci("button_select")));
    EXPECT_EQ(w.step(), LevelSelectStep::none);
    std::vector<std::string> cues;
    for (const auto& r : pl.p.sounds.requests) cues.push_back(r.id);
    // The line is searched for among the cues and not compared with the whole list, so other
    // sounds of the same click do not matter.
    EXPECT_NE(std::ranges::find(cues, "MyriathUltimateTaunt"), cues.end()) << "the hero says its line";
    // The slot's new face glows, then is plain again.
    const auto tint = [&] {
        const auto& colors = slot2->ci("image_equipped")->colors;
        const auto it = colors.find("tint");
        return it == colors.end() ? 255.0 : static_cast<double>(it->second.r);
    };
    EXPECT_GT(tint(), 255);
    pl.p.frames(30);
    EXPECT_EQ(tint(), 255);
    const std::vector<std::string> after = mode_team(pl.slot().get(), GAME_MODE_EXTRA_HEROES);
    // Only the second entry changes; the other three heroes keep their places.
    EXPECT_EQ(after, (std::vector<std::string>{before[0], "hero_myriath", before[2], before[3]}));
    EXPECT_EQ(slot2->ci("image_equipped")->image_name, "icon_room_hero_myriath");
    // The replaced hero is back in the roster, the new one gone.
    listed.clear();
    // The roster is looked up and read anew, since equipping changes which buttons it holds;
    // pointers taken before the confirmation, such as pick, are not relied on here.
    for (const auto& c : party->ci("level_select_roster_slider")->children())
        listed.push_back(dynamic_cast<RosterButton&>(*c).unit_name);
    EXPECT_EQ(std::ranges::count(listed, before[1]), 1);
    EXPECT_EQ(std::ranges::count(listed, "hero_myriath"), 0);
    // The hero party now starts with the new team.
    pl.tap("button_select");
    ASSERT_TRUE(pl.p.outcome);
    std::vector<std::string> heroes;
    for (const Value& v : pl.p.outcome->as_table()->get("heroes").as_table()->array()) heroes.emplace_back(v.string_or(""));
    EXPECT_EQ(heroes, after);
    EXPECT_EQ(pl.p.outcome->as_table()->get("mode").number_or(0), GAME_MODE_EXTRA_HEROES);
    EXPECT_TRUE(pl.p.lines(LogLevel::error).empty()) << pl.p.lines(LogLevel::error).front();
}

TEST(LevelSelect, ALockedHeroCannotBePickedAndCloseStepsBackOnePanelAtATime) {
    // Three stars and the campaign win, with the threshold lowered to 3, open the hero party; its
    // slots would not react otherwise.
    Player pl([](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 3); }, {}, true);
    pl.map->locked_units = {"hero_oni"};
    LevelSelectView& w = pl.open_flag();
    pl.tap("toggle_level_select_extra_heroes");
    ZView* party = pl.map->view("group_mode_hero_party_info");
    pl.p.click(centre(*party->ci("button_equipped_slot_01")));
    pl.p.frames(10);
    RosterButton* oni = nullptr;
    RosterButton* free_hero = nullptr;
    for (const auto& c : party->ci("level_select_roster_slider")->children()) {
        auto* b = &gui_play_kit::found<RosterButton>(c.get(), "a roster button");
        if (b->unit_name == "hero_oni") oni = b;
        // Keeps the first unlocked hero in the list. Any free one would do, as the confirmation is
        // left again without equipping.
        if (!b->locked && !free_hero) free_hero = b;
    }
    // Both pointers are used from here on, so a roster without a locked or without a free hero has
    // to stop the test.
    ASSERT_TRUE(oni && free_hero);
    EXPECT_TRUE(oni->ci("image_towr_locked_padlock") && !oni->ci("image_towr_locked_padlock")->hidden);
    pl.p.click(centre(*oni));
    EXPECT_EQ(w.step(), LevelSelectStep::roster) << "a locked hero opens no confirmation";
    pl.p.click(centre(*free_hero));
    EXPECT_EQ(w.step(), LevelSelectStep::equip);
    // Three requests undo three layers, from equip to roster, from roster to no step, then the
    // window itself. Escape and the pad's button take turns, so both have to follow the same
    // order.
    pl.p.key("escape");
    EXPECT_EQ(w.step(), LevelSelectStep::roster);
    pl.p.pad("b");
    EXPECT_EQ(w.step(), LevelSelectStep::none);
    EXPECT_TRUE(w.is_open());
    pl.p.key("escape");
    EXPECT_FALSE(w.is_open());
    // The first slot was the one opened, so its hero would be the one changed if backing out had
    // equipped anything.
    EXPECT_EQ(mode_team(pl.slot().get(), GAME_MODE_EXTRA_HEROES)[0], "hero_zudova") << "nothing was equipped";
}

TEST(LevelSelect, AClosedTeamModesSlotsAreLockedAndOpenNoRoster) {
    Player pl;  // nothing won: the hero party is closed
    LevelSelectView& w = pl.open_flag();
    pl.tap("toggle_level_select_extra_heroes_disabled");
    ZView* party = pl.map->view("group_mode_hero_party_info");
    for (int i = 1; i <= 4; ++i) {
        ZView* s = party->ci("button_equipped_slot_0" + std::to_string(i));
        EXPECT_TRUE(s->disabled());
        EXPECT_FALSE(s->ci("image_equippe_hero_locked")->hidden);
        // The click lands on a disabled button. The step is checked once after the loop, which is
        // enough: a roster opened by any of the four slots would still show as a step there.
        pl.p.click(centre(*s));
    }
    EXPECT_EQ(w.step(), LevelSelectStep::none);
    // Compared with the text the locale gives for the key, so a reworded translation does not
    // break the check.
    EXPECT_EQ(label_text(party->ci("label_tap_to_swap")), pl.p.locale.lookup()("MAP_TOWER_ROOM_LOCKED"));
}

TEST(LevelSelect, TheIronPanelShowsTheStagesTowersInTheirSlots) {
    Player pl([](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 3); });
    pl.open_flag();
    pl.tap("toggle_level_select_iron");
    ZView* iron = pl.map->view("group_mode_iron_info");
    // Stage 1 gives iron two towers, archers and catapult. They fill the pair groups and leave the
    // trio group hidden. Both pairs hold an icon of the same id, so each icon is looked up through
    // its own group.
    EXPECT_TRUE(pl.p.shown("image_equipped_towers_bg_02"));
    EXPECT_EQ(iron->ci("group_towers_available_pair_1")->ci("image_tower_icon_iron")->image_name, "icon_room_tower_archers");
    EXPECT_EQ(iron->ci("group_towers_available_pair_2")->ci("image_tower_icon_iron")->image_name, "icon_room_tower_catapult");
    EXPECT_TRUE(iron->ci("group_towers_available_trio_1")->hidden);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// Several views in the window share an id, and a lookup gives just one of them. The parent's id
// tells which one was found, so a change in the order of the layout's children that redirects a
// lookup shows up here.
TEST(LevelSelectLayouts, TheWindowsLookupsFindTheRightOfTheirRepeatedIds) {
    Player pl;
    pl.open_flag();
    ZView* window = pl.map->view("level_select_view");
    ZView* fight = window->ci("button_select");
    ASSERT_TRUE(fight);
    EXPECT_EQ(fight->parent()->id, "contents") << "the fight button, not an equip button";
    ZView* bg = window->ci("image_equipped_towers_bg_03");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->parent()->id, "group_mode_available_towers") << "the iron group's background";
}

TEST(LevelSelectLayouts, TheFirstWindowHoldsThePanelAloneAndTheDebugWindowItsLevelButtons) {
    Player pl;
    // Builds the layout by itself, without opening the window through the flag. The test owns the
    // built tree, which lives to the end of the scope along with the pointers taken from it.
    std::unique_ptr<ZView> first = pl.map->build("level_select");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->ci("contents"));
    EXPECT_FALSE(first->ci("group_toggles_modes"));
    EXPECT_FALSE(first->ci("button_select_locked"));
    for (const LevelSelectMode& m : level_select_modes()) {
        // The tags follow the groups' spelling, which can differ from the toggle's word: the
        // "blitz" toggle, for one, belongs to "group_mode_bltz_info".
        ZView* g = first->ci("group_mode_" + std::string(m.tag) + "_info");
        ASSERT_TRUE(g) << m.tag;
        EXPECT_EQ(g->parent(), first.get()) << "the groups are the window's own children";
        EXPECT_FALSE(g->hidden) << "loaded alone, every group shows";
    }
    ZView* zq1 = first->ci("group_mode_zq1_info");
    EXPECT_TRUE(zq1->ci("button_equipped_slot_01"));
    // This mode's panel has a single slot, unlike the hero party's four.
    EXPECT_FALSE(zq1->ci("button_equipped_slot_02"));
    EXPECT_TRUE(first->ci("button_difficulty") && first->ci("timeline_group_difficulty"));
    std::unique_ptr<ZView> debug = pl.map->build("level_select_debug");
    ASSERT_TRUE(debug);
    ZView* group = debug->ci("group_level_select_debug");
    ASSERT_TRUE(group);
    for (int i = 1; i <= 8; ++i) EXPECT_TRUE(group->ci("button_level_debug_0" + std::to_string(i))) << i;
    EXPECT_TRUE(pl.p.lines(LogLevel::error).empty()) << pl.p.lines(LogLevel::error).front();
}

TEST(LevelSelect, TheWindowIsPlayedWithKeysAndThePadAlone) {
    // Two stars are enough here, since iron asks only for the campaign win.
    Player pl([](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 2); });
    LevelSelectView& w = pl.open_flag();
    pl.p.key("down");
    EXPECT_EQ(pl.p.focused(), "button_select") << "the fight button takes the focus";
    // Walk the focus to the iron toggle and press it.
    bool reached = false;
    // Up to twenty steps up, then up to twenty to the left, stopping as soon as the toggle has the
    // focus. The limit turns an unreachable toggle into a failed check instead of an endless loop.
    for (int i = 0; i < 40 && !reached; ++i) {
        pl.p.key(i < 20 ? "up" : "left");
        reached = pl.p.focused() == "toggle_level_select_iron";
    }
    ASSERT_TRUE(reached) << "the focus reaches the iron toggle";
    pl.p.key("return");
    EXPECT_EQ(w.mode(), GAME_MODE_IRON);
    // No picker or roster is open, so a single press closes the window.
    pl.p.pad("b");
    EXPECT_FALSE(w.is_open());
}

TEST(LevelSelect, OnAPhoneTapsOpenTheWindowChooseAModeAndStartIt) {
    // The phone target runs the window with touches in place of clicks. For that reason the test
    // does not use open_flag and tap, which click, and finds the window itself.
    Player pl([](Table& s) { win(s, 1, GAME_MODE_CAMPAIGN, 2, 2); }, MenuPlayOptions{.target = "phone"});
    pl.p.touch(pl.p.centre_of("flag_01"));
    auto* w = dynamic_cast<LevelSelectView*>(pl.map->view("level_select_view"));
    // The pointer is used below, so a window that did not open ends the test here.
    ASSERT_TRUE(w && w->is_open());
    pl.p.touch(centre(*pl.p.view("toggle_level_select_iron")));
    EXPECT_EQ(w->mode(), GAME_MODE_IRON);
    EXPECT_EQ(label_text(pl.map->view("group_mode_iron_info")->ci("label_mode_title")), "Iron challenge");
    pl.p.touch(centre(*pl.p.view("button_select")));
    ASSERT_TRUE(pl.p.outcome);
    EXPECT_EQ(pl.p.outcome->as_table()->get("mode").number_or(0), GAME_MODE_IRON);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

using level_select_kit::drawn_over;
using level_select_kit::Player;
using menu_play_kit::MenuPlayOptions;

// At both desktop sizes, with every mode open: each mode toggle, each panel's
// lives figure and the first edition's hint and rewards heading are drawn
// with nothing over them; the window dims what lies behind it.
TEST(LevelSelectLayouts, NothingIsDrawnOverTheTogglesTheLivesOrTheHint) {
    const std::pair<int, int> sizes[] = {{1280, 800}, {1024, 768}};
    const char* toggles[] = {"campaign", "iron", "blitz", "towers_only", "extra_heroes", "zq1"};
    // Pairs each toggle's word with its panel's id, written out because the panel's id cannot be
    // derived from the word.
    const std::pair<const char*, const char*> lives[] = {{"blitz", "group_mode_bltz_info"},
                                                         {"towers_only", "group_mode_tower_rush_info"},
                                                         {"extra_heroes", "group_mode_hero_party_info"},
                                                         {"zq1", "group_mode_zq1_info"}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Player pl([](Table& s) { level_select_kit::win(s, 1, GAME_MODE_CAMPAIGN, 2, 3); },
                  MenuPlayOptions{.width = w, .height = h}, true);
        pl.open_flag();
        ZView& root = *pl.p.root();
        for (const char* t : toggles) {
            ZView* toggle = pl.p.view("toggle_level_select_" + std::string(t));
            ASSERT_TRUE(toggle && pl.p.shown(toggle->id)) << t;
            // drawn_over gives the ids of what covers the target, so a failure names the culprits.
            // A target not drawn at all gives "(itself not drawn)" and fails as well. Only the
            // middle counts: for a view of 80 by 30 at (100, 100) that is x 120 to 160 and y 110
            // to 120, so a neighbour touching an edge is no cover.
            EXPECT_EQ(drawn_over(root, *toggle), std::vector<std::string>{}) << t;
        }
        for (const auto& [toggle, panel] : lives) {
            SCOPED_TRACE(panel);
            pl.tap("toggle_level_select_" + std::string(toggle));
            ZView* info = pl.p.view(panel);
            ASSERT_TRUE(info && pl.p.shown(panel));
            EXPECT_EQ(drawn_over(root, *info->ci("label_rules_life_number")), std::vector<std::string>{});
            // The rating is the stage's flames in words, not a difficulty's name.
            const std::string rating = dynamic_cast<ZLabel&>(*info->ci("label_difficulty_level")).text;
            for (int d = 1; d <= 4; ++d)
                EXPECT_NE(rating, pl.p.locale.lookup()("LEVEL_SELECT_MODE_DIFFICULTY_" + std::to_string(d)));
        }
        ZView* zq1 = pl.p.view("group_mode_zq1_info");
        EXPECT_EQ(drawn_over(root, *zq1->ci("label_rewards")), std::vector<std::string>{});
        EXPECT_EQ(drawn_over(root, *zq1->ci("label_tap_to_swap")), std::vector<std::string>{});
        // The roster board: every portrait whole, the title not through its top.
        pl.tap("toggle_level_select_extra_heroes");
        // The click on the slot opens the roster, which the checks below need on the screen.
        pl.p.click(level_select_kit::centre(*pl.p.view_at("group_mode_hero_party_info").ci("button_equipped_slot_01")));
        pl.p.frames(10);
        ZView* slider = pl.p.view_at("group_mode_hero_party_info").ci("level_select_roster_slider");
        // Asks for a filled roster first, as the loop below would pass without checking anything
        // on an empty one.
        ASSERT_TRUE(slider && slider->children().size() >= 6u);
        for (const auto& b : slider->children())
            for (const char* part : {"image_portrait_small", "label_portrait_small_lvl_number"})
                EXPECT_EQ(drawn_over(root, *b->ci(part), slider), std::vector<std::string>{}) << b->id << " " << part;
        // The title gives way while the roster is open and has to come back with the one step that
        // escape takes.
        EXPECT_FALSE(pl.p.shown("label_level_select_title"));
        pl.p.key("escape");
        EXPECT_TRUE(pl.p.shown("label_level_select_title"));
        pl.tap("toggle_level_select_zq1");
        // Stage 1's first-edition sheet plays seven waves.
        EXPECT_EQ(dynamic_cast<ZLabel&>(*zq1->ci("label_rules_waves_number")).text, "7");
        // The dim lies under the window and over the whole screen.
        ZView* dim = pl.p.view("image_window_overlay");
        ASSERT_TRUE(dim && pl.p.shown("image_window_overlay"));
        const PixelRect r = dim->screen_rect();
        // The dim may reach past the screen but not stop short of it: its box has to contain
        // everything from (0, 0) to (w, h), at both sizes.
        EXPECT_TRUE(r.x <= 0 && r.y <= 0 && r.x + r.w >= w && r.y + r.h >= h);
        EXPECT_TRUE(pl.p.lines(LogLevel::error).empty()) << pl.p.lines(LogLevel::error).front();
    }
}

}  // namespace
}  // namespace zq
