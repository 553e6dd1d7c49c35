// The star rewards room and the reward cards on the game's layouts over a
// real save folder: the bar follows the slot's stars, the cards of the
// rewards reached write the stars claimed as they show and move on by a
// tap after their reveal, and a new storage reads it back.
#include "game/rooms/progression_room.hpp"

#include <gtest/gtest.h>

#include "game/menus/screen_test_kit.hpp"
#include "game/rooms/claim_reward_view.hpp"
#include "game/rooms/rooms_test_screen.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;
using rooms_test::expect_comes_in;
using rooms_test::label_text;
using rooms_test::Motion;
using rooms_test::RoomsScreen;

// Stages won with these stars in the campaign.
void won(Table& slot, std::initializer_list<double> stars) {
    // The slot must already hold a "levels" table, since its pointer is used without a check. Keys
    // run from 1 in the order given, so {3, 3, 2} writes levels 1, 2 and 3 for a total of 8 stars.
    // A slot that already has records under those keys gets them replaced.
    Table* levels = slot.get("levels").if_table();
    int i = 0;
    for (double s : stars) {
        // Each level gets a record of its own. The stars sit under a text key and the mode under
        // the numeric key 1, so both kinds of key live in the same table.
        TablePtr rec = Table::make_record({{"stars", s}});
        rec->set(Key(1.0), 2.0);  // campaign on normal
        levels->set(Key(++i), Value(rec));
    }
}

// Eight stars fall between the levels at 5 and 10, so one test sees a claimed box, a bar piece
// partly filled and pieces still hidden. It then drags the strip past its start and leaves by the
// back button.
TEST(ProgressionRoom, TheBarFillsToTheSlotsStarsAndTheBoxesShowWhatIsReachedAndClaimed) {
    MenuPlay p;
    add_room_classes(p.services);
    rooms_test::make_slot(p, [](Table& slot) {
        won(slot, {3, 3, 2});  // 8 stars: the first level (5) reached and claimed
        // The stars of the last reward claimed. With 5 here the first level counts as claimed,
        // which is what lights its notch below; the check depends on the stars held.
        slot.get("progression").if_table()->set("last_stars", 5);
    });
    auto& s = p.open<RoomsScreen>("progression_room_view", "ProgressionRoomView", "template_name = 'room_progression'");
    auto* room = dynamic_cast<ProgressionRoomView*>(s.view("progression_room_view"));
    ASSERT_TRUE(room);
    ASSERT_EQ(room->rewards().size(), 10u);
    EXPECT_EQ(room->current_stars(), 8);
    // One level is reached because 5 <= 8 < 10. Levels count from 1 here, while level_bar and
    // reward_box take an index from 0, so index 1 is the level still being worked towards.
    EXPECT_EQ(room->current_level(), 1);
    p.click_view("button_open");
    p.frames(2);
    ASSERT_TRUE(room->is_shown());
    const auto bar = [&](std::size_t i) -> ZView& {
        return gui_play_kit::found(room->level_bar(i), "level bar " + std::to_string(i));
    };
    EXPECT_FALSE(bar(0).hidden) << "the claimed level's piece";
    ASSERT_FALSE(bar(1).hidden) << "the piece towards the next level";
    // The share of the way from the previous level to the next, plus a fixed 0.036: 3 / 5 + 0.036
    // = 0.636. The division is done in doubles because 8.0 is one; whole numbers would give 0.
    EXPECT_NEAR(bar(1).scale.x, (8.0 - 5) / (10 - 5) + 0.036, 1e-9);
    // Pieces past the next level stay hidden, so the bar ends at the player's stars.
    for (std::size_t i = 2; i < 10; ++i) EXPECT_TRUE(bar(i).hidden) << i;
    EXPECT_FALSE(room->reward_box(0)->ci("image_tower_selected_check")->hidden);
    EXPECT_FALSE(room->reward_box(0)->ci("image_pr_line_notch")->hidden);
    // Box 1 needs 10 stars and 8 are held, so its check must stay hidden. Together with box 0 this
    // shows that the check follows each level's own need.
    EXPECT_TRUE(room->reward_box(1)->ci("image_tower_selected_check")->hidden);
    EXPECT_EQ(label_text(room->reward_box(1), "label_pr_line_notch_lvl"), "10");
    EXPECT_EQ(label_text(room, "label_pr_stars"), "8");
    // The next level is the one at 10 stars. Its type is the part of the name before the
    // underscore, "reward" out of "reward_gems", and prev_reward_stars is the need of the level
    // before it, 5.
    const NextReward next = room->next_reward();
    EXPECT_EQ(next.reward, "reward_gems");
    EXPECT_EQ(next.type, "reward");
    EXPECT_EQ(next.prev_reward_stars, 5);
    // The first level not claimed stands at the centre.
    const double x = room->slider()->pos.x;
    // The pointer travels 600 to the left, but only a shift of more than 100 is asked for, so the
    // test doesn't depend on the exact ratio between pointer and strip.
    p.drag({900, 300}, {300, 300});
    EXPECT_LT(room->slider()->pos.x, x - 100) << "a drag moves the strip";
    // This drag goes 950 to the right, further than the first went left, to take the strip past
    // its start at 0. spring_back keeps 0.7 of an overrun per call, so after 30 calls even 950
    // would shrink to about 0.02, well under the limit of 1.
    p.drag({300, 300}, {1250, 300});
    p.frames(30);
    EXPECT_LE(room->slider()->pos.x, 1) << "the strip springs back to its start";
    // Pixels must be drawn while the room is open; otherwise the count of 0 after closing would
    // prove nothing.
    EXPECT_GT(screen_kit::drawn_by(*p.root(), *room), 0U);
    p.click_view("button_room_back");
    p.frames(30);
    EXPECT_EQ(screen_kit::drawn_by(*p.root(), *room), 0U) << "the room is gone from the screen";
    // Comparing the whole list also catches a room that reports its closing twice.
    EXPECT_EQ(s.closed, std::vector<std::string>{"progression_room_view"});
    EXPECT_EQ(s.checks, 1) << "the back button asks the map for new units";
    // The text after << is evaluated only when the check fails, and then the list has an entry, so
    // front() is never called on an empty list.
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// The side panel and its tile slide in from the right as they fade in, the
// back button from the left edge, each box slides down into place; back
// sends them out the way they came while the room fades.
TEST(ProgressionRoom, ThePanelTheBackButtonAndTheBoxesSlideInAndOut) {
    MenuPlay p;
    add_room_classes(p.services);
    rooms_test::make_slot(p, [](Table& slot) { won(slot, {3, 3, 2}); });
    auto& s = p.open<RoomsScreen>("progression_room_view", "ProgressionRoomView", "template_name = 'room_progression'");
    auto* room = dynamic_cast<ProgressionRoomView*>(s.view("progression_room_view"));
    ASSERT_TRUE(room);
    // Both helpers return a function that looks the view up when called, not a pointer taken now.
    // The box variant gives null for a missing box instead of calling through it.
    const auto in = [room](const char* id) { return [room, id] { return room->ci(id); }; };
    const auto box = [room](std::size_t i, const char* id) {
        return [room, i, id]() -> ZView* { return room->reward_box(i) ? room->reward_box(i)->ci(id) : nullptr; };
    };
    // Each row ends with the axis of travel (true for the boxes, which move vertically) and the
    // part's resting x and y. These places come from the layout, so moving a part there means
    // changing its row here.
    const std::vector<Motion> parts = {
        {"the side panel", in("group_pr_left_deco"), false, 548.55, -14},
        {"its divider", in("l2_group_pr_blackline"), false, 714.5, 149.75},
        {"its tile", in("l1_image_rewards_bg_tile"), false, 512.6, 0},
        {"the back button", in("button_room_back"), false, -39.25, 20},
        {"the first box", box(0, "group_pr_rewardbox"), true, -275, -170},
        {"the last box's title", box(9, "group_pr_reward_title"), true, -105, 0},
    };
    p.click_view("button_open");
    ASSERT_TRUE(room->is_shown());
    expect_comes_in(p, parts, 5.0 / 30);
    // Every box ends on the bar with its notch lit as the slot says.
    EXPECT_DOUBLE_EQ(gui_play_kit::found(room->reward_box(0)->ci("l8_group_pr_line_notch"), "notch").alpha, 1);
    // Back: the parts leave towards where they came from.
    const double panel = room->ci("group_pr_left_deco")->pos.x, button = room->ci("button_room_back")->pos.x;
    p.click_view("button_room_back");
    // Two frames of 1/60 s, about 0.03 s in all, catch the parts while they are still leaving. The
    // full 30 frames further down would only show the end state, not the direction.
    p.frames(2, 1.0 / 60);
    EXPECT_GT(room->ci("group_pr_left_deco")->pos.x, panel + 5) << "the panel goes right";
    EXPECT_LT(room->ci("button_room_back")->pos.x, button - 2) << "the button goes left";
    // The box rests at y -170 and y grows downwards, so anything below -171 means it has moved up
    // by more than one unit.
    EXPECT_LT(room->reward_box(0)->ci("group_pr_rewardbox")->pos.y, -171) << "the box rises";
    EXPECT_LT(room->reward_box(0)->ci("group_pr_rewardbox")->alpha, 1);
    p.frames(30);
    EXPECT_EQ(screen_kit::drawn_by(*p.root(), *room), 0U) << "the room is gone from the screen";
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// The reward, card and achievements templates that no screen opens build
// by name on every target with the parts their layouts give them, and
// their timelines hold the sequences a view would start.
TEST(RewardTemplates, EachBuildsOnEveryTargetWithItsPartsAndSequences) {
    // One row per layout: ids that must be found, ids that must not, and the sequences its
    // timeline must hold. A null timeline means the layout has none to check, which differs from
    // "".
    struct Layout {
        const char* name;
        std::vector<std::string> ids;
        std::vector<std::string> absent;
        const char* timeline;  ///< the id of its timeline ("" for the root's first child)
        std::vector<std::string> sequences;
    };
    // The absent ids pin down how much a layout holds. group_card_2, for example, must have
    // pictures 2_1 and 2_2 but no 2_3, so a card built with the parts of a larger one fails.
    const Layout layouts[] = {
        {"group_r_reward_card",
         {"timeline_r_chests_rewardcard", "l1_group_gems_items_rewards", "group_pr_rewardbox_chest", "group_pr_rewardboxicon",
          "image_pr_rewardboximage", "image_tower_selected_check", "label_gems_items_reward"},
         {}, "timeline_r_chests_rewardcard", {"get_chest_anim_run"}},
        {"group_r_reward_claim_template",
         {"l2_group_r_claimbox", "image_tooltip_bg", "image_tooltip_arrow_top_03", "l1_group_r_labelclaim", "label_pr_claim"},
         {}, "", {"start", "idle", "claim"}},
        {"group_card_1", {"rewards_overlay", "image_card_1_1", "group_card_txt_1_1", "label_card_amount_1_1", "label_card_title_1_1",
                          "group_txt_continue_1_1", "label_tap_continue_1"}, {"image_card_1_2"}, nullptr, {}},
        {"group_card_2", {"image_card_2_1", "image_card_2_2", "group_card_txt_2_2", "group_txt_continue_2_1"}, {"image_card_2_3"}, nullptr, {}},
        {"group_card_3", {"image_card_3_3", "group_card_txt_3_1", "group_card_txt_3_3", "group_txt_continue_3_1"}, {"image_card_3_4"}, nullptr, {}},
        {"group_card_4", {"image_card_4_1", "image_card_4_4", "group_card_txt_4_4", "group_txt_continue_4_1"}, {"image_card_4_5"}, nullptr, {}},
        {"screen_cards_main", {"group_card_1", "group_card_2", "group_card_3", "group_card_4", "group_card_txt_4_4"}, {}, nullptr, {}},
        {"group_pr_rewardprogression",
         {"l9_image_pr_levelupbackglow", "l8_group_pr_line_notch", "image_pr_line_notch", "label_pr_line_notch_lvl",
          "label_pr_rewardbox_label", "image_pr_rewardbox_bg", "group_pr_rewardbox_bg_golden", "image_pr_rewardboximage",
          "image_tower_selected_check", "l3_image_pr_room_whiteshine", "l2_image_pr_room_whiteshine", "l1_image_pr_line_notch_check2"},
         {}, "timeline_pr_room_reward", {"anim_in", "anim_golden", "anim_claim", "anim_claim2", "anim_out"}},
        {"group_pr_rewardprogression2", {"group_pr_rewardbox", "image_tower_selected_check", "l1_image_pr_line_notch_check2"},
         {"image_pr_rewardboximage", "image_pr_rewardbox_bg", "l3_image_pr_room_whiteshine"}, "timeline_pr_room_reward2",
         {"anim_in", "anim_golden", "anim_claim", "anim_claim2", "anim_out"}},
        {"group_pr_rewardprogression3", {"group_pr_rewardbox", "image_tower_selected_check"},
         {"image_pr_rewardboximage", "l2_image_pr_room_whiteshine"}, "timeline_pr_room_reward3",
         {"anim_in", "anim_golden", "anim_claim", "anim_claim2", "anim_out"}},
        {"group_room_bg_desktop", {"pager", "button_page_01", "button_close_popup", "title_text"}, {}, nullptr, {}},
        {"group_achievements_room",
         {"button_confirm_ok", "label_button_ok", "achievement_room_amount_indicator_left_button",
          "achievement_room_amount_indicator_button", "label_achievement_room_amount_indicator"}, {}, nullptr, {}},
        {"toggle_achievements_desktop_dot", {}, {}, nullptr, {}},
        {"button_achievement_room_amount_indicator",
         {"image_achievement_room_amount_indicator", "label_achievement_room_amount_indicator"}, {}, nullptr, {}},
    };
    for (const char* target : {"desktop", "phone"}) {
        // Each target gets its own play, so layouts, save folder and log lines from one can't
        // affect the other.
        MenuPlay p(MenuPlayOptions{.target = target});
        add_room_classes(p.services);
        rooms_test::make_slot(p, [](Table&) {});
        auto& s = p.open<RoomsScreen>("progression_room_view", "ProgressionRoomView", "template_name = 'room_progression'");
        for (const Layout& l : layouts) {
            // Adds the target and layout to every failure inside this pass of the loop; without it
            // a missing id wouldn't tell which layout lacks it.
            SCOPED_TRACE(std::string(target) + ": " + l.name);
            // The built view belongs to this pass and is destroyed at its end; it isn't added to
            // the open screen.
            std::unique_ptr<ZView> v = s.build(l.name);
            ASSERT_TRUE(v);
            for (const std::string& id : l.ids) EXPECT_TRUE(v->ci(id)) << "no " << id;
            for (const std::string& id : l.absent) EXPECT_FALSE(v->ci(id)) << "a stray " << id;
            // This must come before the next line, which reads the first character of the name and
            // would otherwise go through a null pointer.
            if (!l.timeline) continue;
            ZView* t = *l.timeline ? v->ci(l.timeline) : (v->children().empty() ? nullptr : v->children().front().get());
            // A dynamic_cast of null gives null, so a missing view and a view of another class
            // both stop at the same check.
            auto* timeline = dynamic_cast<GGTimeline*>(t);
            ASSERT_TRUE(timeline) << "a keyframe timeline";
            for (const std::string& seq : l.sequences) EXPECT_TRUE(timeline->has_sequence(seq)) << seq;
        }
        // The dot is a page toggle.
        std::unique_ptr<ZView> dot = s.build("toggle_achievements_desktop_dot");
        ASSERT_TRUE(dot);
        EXPECT_EQ(dot->class_name(), "GG5ToggleButton");
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << target << ": " << p.lines(LogLevel::error).front();
    }
}

// The stars add up to 10, which reaches the levels at 5 and 10 and so gives two cards. A click, a
// key and a touch are each used once along the way.
TEST(ClaimRewardView, EachCardWritesItsStarsAsItShowsAndATapAfterTheRevealMovesOn) {
    MenuPlay p;
    add_room_classes(p.services);
    rooms_test::make_slot(p, [](Table& slot) { won(slot, {3, 3, 3, 1}); });  // 10 stars, nothing claimed
    auto& s = p.open<RoomsScreen>("claim_rewards_view", "ClaimRewardView", "template_name = 'room_claim_rewards'");
    auto* view = dynamic_cast<ClaimRewardView*>(s.view("claim_rewards_view"));
    ASSERT_TRUE(view);
    const std::vector<ProgressionReward> rewards = read_progression_rewards("data/progression_rewards.tbl", s.log());
    // The two numbers are the stars already claimed and the stars held. From 0 to 10 this yields
    // the crossbow tower at 5 and then the gems at 10.
    view->add_sequence(pending_star_rewards(rewards, 0, 10));
    ASSERT_TRUE(view->has_rewards());
    view->show();
    ASSERT_TRUE(view->current());
    EXPECT_EQ(view->current()->name, "tower_crossbows");
    // Read back before any input, so the stars must have been stored by showing the card and not
    // by dismissing it. Only the first card's 5 count so far, not the 10 held.
    EXPECT_EQ(p.storage->load_slot()->get("progression").if_table()->get("last_stars"), Value(5));
    EXPECT_EQ(label_text(view, "label_unlock_tower_title"), "NEW TOWER!");
    // A tap during the reveal is swallowed.
    p.click({640, 360});
    EXPECT_EQ(view->current()->name, "tower_crossbows");
    p.frames(81);
    // Input moves on only once the view is armed. Checking it first separates a reveal that didn't
    // finish from a key press that didn't work.
    ASSERT_TRUE(view->armed());
    p.key("return");  // the keyboard moves on as a tap does
    ASSERT_TRUE(view->current());
    EXPECT_EQ(view->current()->name, "reward_gems");
    EXPECT_EQ(label_text(view, "label_unlock_tower_title"), "100 GEMS");
    p.frames(81);
    EXPECT_GT(screen_kit::drawn_by(*p.root(), *view), 0U);
    p.touch({640, 360});
    p.frames(30);
    EXPECT_EQ(screen_kit::drawn_by(*p.root(), *view), 0U) << "the last card is gone from the screen";
    EXPECT_TRUE(s.popups().empty());
    EXPECT_EQ(s.checks, 1);

    // A second storage over the same folder reads what was written to it, so values held only in
    // the first storage's memory would not show up here.
    GenericStorageIo io(p.fs, p.folder, p.hub);
    ASSERT_TRUE(io.start());
    Storage again(io, nullptr, p.hub, p.storage->config());
    EXPECT_EQ(again.load_slot(1)->get("progression").if_table()->get("last_stars"), Value(10));
    // Paying on both the show and the tap would give 200, so the exact value proves a single
    // payment.
    EXPECT_EQ(again.load_slot(1)->get("gems"), Value(100)) << "the gems reward pays as its card shows, once";
    // Nothing is left to claim.
    EXPECT_TRUE(pending_star_rewards(rewards, 10, 10).empty());
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// A card's reveal over its 162 frames: the small icon first, then the
// beams one after another and the banners closing in from the edges, then
// the flash ring bursting as the picture and the texts come; the ring, the
// beams and the white glow are gone by frame 94, the rest stays. The
// backdrop stands at once and fades when the last card goes.
TEST(ClaimRewardView, TheRevealPlaysItsBeamsBannersAndFlashRingInTurn) {
    MenuPlay p;
    add_room_classes(p.services);
    rooms_test::make_slot(p, [](Table& slot) { won(slot, {3, 2}); });  // 5 stars: one card
    auto& s = p.open<RoomsScreen>("claim_rewards_view", "ClaimRewardView", "template_name = 'room_claim_rewards'");
    auto* view = dynamic_cast<ClaimRewardView*>(s.view("claim_rewards_view"));
    ASSERT_TRUE(view);
    view->add_sequence(pending_star_rewards(read_progression_rewards("data/progression_rewards.tbl", s.log()), 0, 5));
    view->show();
    // Looks the view up by id on each call, so every check reads its present state.
    const auto at = [&](const char* id) -> ZView& { return gui_play_kit::found(view->ci(id), id); };
    const auto shown = [&](const char* id) { return rooms_test::shown_in(view, &at(id)); };
    // Counts the reveal's frames from 1, the state right after show(), so to_frame(2) plays a
    // single frame.
    int frame = 1;
    // Plays forward only: a target at or below the current frame does nothing, so the calls must
    // come in rising order. Each step is 1/30 s, the rate the frame numbers in this test are
    // counted at.
    const auto to_frame = [&](int f) {
        for (; frame < f; ++frame) p.frames(1, 1.0 / 30);
    };
    to_frame(2);
    EXPECT_DOUBLE_EQ(at("l2_9slice_popup_bg").alpha, 1) << "the backdrop stands at once";
    EXPECT_TRUE(shown("l19_group_r_icongroup"));
    EXPECT_LT(at("l19_group_r_icongroup").alpha, 1) << "the icon fades in";
    EXPECT_FALSE(shown("image_portrait_big"));
    EXPECT_DOUBLE_EQ(at("group_r_labels").alpha, 0) << "no text before frame 78";
    EXPECT_FALSE(shown("l18_animation_white_beam"));
    // Where the banners stand near the start, kept to measure their travel at frame 56.
    const double bottom0 = at("l6_group_get_reward_edges_flipped").pos.y, top0 = at("l5_group_get_reward_edges").pos.y;

    to_frame(56);
    EXPECT_FALSE(shown("l19_group_r_icongroup")) << "the icon is gone by frame 34";
    int beams = 0;
    // Counts how many of the ten beams, l9 to l18, are visible. At frame 56 there must be at least
    // two but not all ten, which fails both when none has started and when they all start
    // together.
    for (int n = 9; n <= 18; ++n) {
        std::string name = "l";
        name += std::to_string(n);
        name += "_animation_white_beam";
        // shown_in gives a bool, which adds 1 for a visible beam and 0 for a hidden one.
        beams += rooms_test::shown_in(view, view->ci(name));
    }
    EXPECT_GE(beams, 2) << "the beams start one after another";
    EXPECT_LT(beams, 10);
    // With y growing downwards, the bottom banner rises by losing y and the top one comes down by
    // gaining it. The margin of 50 rules out a banner that has barely moved.
    EXPECT_LT(at("l6_group_get_reward_edges_flipped").pos.y, bottom0 - 50) << "the bottom banner rises";
    EXPECT_GT(at("l5_group_get_reward_edges").pos.y, top0 + 50) << "the top banner comes down";
    EXPECT_TRUE(shown("l7_image_portrait_white_glow"));
    EXPECT_FALSE(shown("l8_image_reward_unlock_oval"));
    EXPECT_DOUBLE_EQ(at("group_r_labels").alpha, 0);

    // The texts start at frame 78, so four frames later their alpha must lie strictly between 0
    // and 1: begun but not finished.
    to_frame(82);
    ASSERT_TRUE(shown("l8_image_reward_unlock_oval")) << "the flash ring bursts";
    EXPECT_GT(at("l8_image_reward_unlock_oval").scale.x, 3.7);
    EXPECT_TRUE(shown("image_portrait_big"));
    EXPECT_GT(at("group_r_labels").alpha, 0) << "the texts come in";
    EXPECT_LT(at("group_r_labels").alpha, 1);

    // Six frames past 94, by which the short-lived parts must be gone. The second list makes sure
    // that the rest wasn't hidden along with them.
    to_frame(100);
    for (const char* gone : {"l8_image_reward_unlock_oval", "l7_image_portrait_white_glow", "l18_animation_white_beam",
                             "l9_animation_white_beam"})
        EXPECT_FALSE(shown(gone)) << gone;
    for (const char* stays : {"l20_image_back_glow_progression", "l19_image_portrait_back_lines",
                              "l6_group_get_reward_edges_flipped", "l5_group_get_reward_edges", "image_portrait_big"})
        EXPECT_TRUE(shown(stays)) << stays;
    EXPECT_DOUBLE_EQ(at("group_r_labels").alpha, 1);
    EXPECT_NEAR(at("image_portrait_big").scale.x, 0.95, 0.05);
    // The banners' resting places, with half a unit of tolerance. Changing the end of their
    // movement in the layout means changing these two numbers.
    EXPECT_NEAR(at("l6_group_get_reward_edges_flipped").pos.y, 582.4, 0.5);
    EXPECT_NEAR(at("l5_group_get_reward_edges").pos.y, -529.65, 0.5);

    // The last card goes: the backdrop fades out.
    to_frame(130);
    p.key("return");
    // Three frames of 1/60 s, 0.05 s in all, land inside the fade, so the alpha must be below 1
    // yet above 0. They don't advance the frame counter, so to_frame no longer matches the reveal
    // after this.
    p.frames(3, 1.0 / 60);
    EXPECT_LT(at("l2_9slice_popup_bg").alpha, 1);
    EXPECT_GT(at("l2_9slice_popup_bg").alpha, 0);
    p.frames(30);
    EXPECT_EQ(screen_kit::drawn_by(*p.root(), *view), 0U);
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
