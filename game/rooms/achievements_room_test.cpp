// The achievements room on the game's layouts over a real save folder: the
// cards follow the slot, a claim adds the gems once and saves them, the
// desktop pager and the phone strip reach every card.
#include "game/rooms/achievements_room.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/platform/sdl_renderer.hpp"

#include "game/menus/screen_test_kit.hpp"
#include "game/rooms/rooms_test_screen.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;
using rooms_test::centre;
using rooms_test::expect_comes_in;
using rooms_test::label_text;
using rooms_test::Motion;
using rooms_test::RoomsScreen;

const char* k_content = "content_id = 'group_achievements_room_container', children = {"
                        " { id = 'group_achievements_room_container', template_name = 'room_achievements' } }";

// A player who earned two achievements, claimed the first and counted kills.
void earned_two(Table& slot) {
    slot.get("achievements").if_table()->set("PERFECT_BEGINNING", true);
    slot.get("achievements").if_table()->set("COWARD_SPIES", true);
    slot.get("achievements_claimed").if_table()->push(Value("PERFECT_BEGINNING"));
    slot.get("achievement_counters").if_table()->set("MIGHTY_I", 120);
    slot.set("gems", 7);
}

struct Room {
    explicit Room(std::string target = "desktop", Renderer* renderer = nullptr)
        : p(MenuPlayOptions{.target = std::move(target), .renderer = renderer}) {
        p.services.signals = &p.signals;
        add_room_classes(p.services);
        rooms_test::make_slot(p, earned_two);
        screen = &p.open<RoomsScreen>("achievements_room_view", "AchievementsRoomView", k_content);
        room = dynamic_cast<AchievementsRoomView*>(screen->view("achievements_room_view"));
        EXPECT_TRUE(room);
        p.click_view("button_open");
        p.frames(2);
    }
    AchievementItem* card(std::string_view name) {
        for (AchievementItem* c : room->cards())
            if (c->row().name == name) return c;
        return nullptr;
    }
    MenuPlay p;
    RoomsScreen* screen = nullptr;
    AchievementsRoomView* room = nullptr;
};

TEST(AchievementsRoom, EachCardShowsItsStateFromTheSlot) {
    Room r;
    ASSERT_TRUE(r.room && r.room->is_shown());
    EXPECT_EQ(r.room->page_count(), 5);
    ASSERT_EQ(r.room->cards().size(), 12u);
    AchievementItem* done = r.card("PERFECT_BEGINNING");
    AchievementItem* claim = r.card("COWARD_SPIES");
    AchievementItem* todo = r.card("CHECKMATE");
    ASSERT_TRUE(done && claim && todo);
    EXPECT_TRUE(done->completed && done->claimed);
    EXPECT_TRUE(done->ci("label_achievement_room_completed"));
    EXPECT_TRUE(claim->completed && !claim->claimed);
    EXPECT_TRUE(claim->ci("achievement_room_achievement_claim_button"));
    EXPECT_EQ(label_text(claim, "label_achievement_room_name"), "Coward Spies");
    EXPECT_EQ(label_text(claim, "label_achievement_room_gem_reward"), "30");
    EXPECT_FALSE(todo->completed);
    EXPECT_EQ(todo->ci("image_achievement_icon")->image_name, "achievements_icons_002_disabled");
    EXPECT_EQ(label_text(todo, "label_achievement_room_achievement_progress"), "0/1");
    EXPECT_TRUE(r.p.lines(LogLevel::error).empty()) << r.p.lines(LogLevel::error).front();
}

TEST(AchievementsRoom, AClaimAddsTheGemsOnceSavesThemAndTellsTheMap) {
    Room r;
    AchievementItem* claim = r.card("COWARD_SPIES");
    ASSERT_TRUE(claim);
    ZView* button = claim->ci("achievement_room_achievement_claim_button");
    ASSERT_TRUE(button);
    ZView* reward = claim->ci("label_achievement_room_gem_reward");
    ASSERT_TRUE(reward);
    ZWindow& root = *r.p.root();
    EXPECT_GT(screen_kit::drawn_by(root, *reward), 0U) << "the reward is not drawn before the claim";
    const Vec2 at = centre(*button);
    r.p.click(at);
    r.p.frames(40);
    // The claim button fades with its reward and gem; the gem burst has played.
    for (ZView* gone : {button, reward, claim->ci("animation_achievement_room_claim_gems")}) {
        ASSERT_TRUE(gone);
        EXPECT_EQ(screen_kit::drawn_by(root, *gone), 0U) << gone->id << " is still drawn after the claim";
    }
    r.p.click(at);  // the faded button takes no second claim
    r.p.frames(5);
    EXPECT_TRUE(claim->claimed);
    EXPECT_EQ(r.screen->gems_shown, std::vector<double>{37});
    EXPECT_EQ(std::count_if(r.p.sounds.requests.begin(), r.p.sounds.requests.end(),
                            [](const auto& q) { return q.id == "GUIAchievementClaim"; }),
              1);

    // A new storage on the same folder reads the claim back, once.
    GenericStorageIo io(r.p.fs, r.p.folder, r.p.hub);
    ASSERT_TRUE(io.start());
    Storage again(io, nullptr, r.p.hub, r.p.storage->config());
    const TablePtr slot = again.load_slot(1);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->get("gems"), Value(37));
    const Table* claimed = slot->get("achievements_claimed").if_table();
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->length(), 2u);
    EXPECT_EQ(claimed->at(2), Value("COWARD_SPIES"));

    // Built again from the slot, the card is done and claimed.
    r.room->show_page(1);
    EXPECT_TRUE(r.card("COWARD_SPIES")->claimed);
    EXPECT_FALSE(r.card("COWARD_SPIES")->ci("achievement_room_achievement_claim_button"));
}

TEST(AchievementsRoom, ThePagerShowsEveryPageAndProgressCountsAgainstTheGoal) {
    Room r;
    ASSERT_TRUE(r.p.shown("button_page_04"));
    r.p.click_view("button_page_04");
    EXPECT_EQ(r.room->page_idx(), 4);
    AchievementItem* mighty = r.card("MIGHTY_I");
    ASSERT_TRUE(mighty);
    EXPECT_EQ(label_text(mighty, "label_achievement_room_achievement_progress"), "120/500");
    EXPECT_FALSE(mighty->ci("image_achievements_room_progress_bar_left")->hidden);
    r.room->change_page("next");
    EXPECT_EQ(r.room->page_idx(), 5);
    EXPECT_EQ(r.room->cards().size(), 12u) << "60 rows fill the last page";
    r.room->change_page("next");
    EXPECT_EQ(r.room->page_idx(), 5);
    // The keyboard reaches the close button, which closes the room.
    r.p.key("escape");
    r.p.frames(30);
    EXPECT_EQ(screen_kit::drawn_by(*r.p.root(), *r.room), 0U) << "the room is gone from the screen";
    EXPECT_EQ(r.screen->closed, std::vector<std::string>{"achievements_room_view"});
}

TEST(AchievementsRoom, OnAPhoneOneStripHoldsEveryCardAndTheIndicatorsFindTheClaimable) {
    MenuPlay p(MenuPlayOptions{.target = "phone"});
    add_room_classes(p.services);
    rooms_test::make_slot(p, [](Table& slot) {
        earned_two(slot);
        slot.get("achievements").if_table()->set("HOUSE_OF_THE_MANTIS", true);  // the last card
    });
    auto& s = p.open<RoomsScreen>("achievements_room_view", "AchievementsRoomView", k_content);
    auto* room = dynamic_cast<AchievementsRoomView*>(s.view("achievements_room_view"));
    ASSERT_TRUE(room);
    EXPECT_FALSE(s.view("achievements_page_desktop")) << "phones have no desktop frame";
    EXPECT_EQ(room->cards().size(), 60u);
    p.click_view("button_open");
    p.frames(30);
    ASSERT_TRUE(room->is_shown());
    int claimable = 0;
    for (AchievementItem* c : room->cards()) claimable += c->completed && !c->claimed;
    EXPECT_EQ(claimable, 2);
    // Shown, the strip goes to the claimable card off screen on the right,
    // the last one; the one left behind is counted on the left.
    EXPECT_LT(room->strip_x(), -5000);
    EXPECT_FALSE(p.shown("achievement_room_amount_indicator_button"));
    ASSERT_TRUE(p.shown("achievement_room_amount_indicator_left_button"));
    EXPECT_EQ(label_text(s.view("achievement_room_amount_indicator_left_button"), "label_achievement_room_amount_indicator"), "1");
    p.touch(p.centre_of("achievement_room_amount_indicator_left_button"));
    p.frames(30);
    EXPECT_EQ(room->strip_x(), 0) << "back to the first column";
    // A drag moves the strip, and it springs back from past its start.
    p.drag({900, 400}, {400, 400});
    EXPECT_LT(room->strip_x(), -100);
    p.drag({400, 400}, {1200, 400});
    p.frames(30);
    EXPECT_NEAR(room->strip_x(), 0, 1);
    EXPECT_TRUE(p.lines(LogLevel::error).empty());
}

// On a phone the cards slide in from the right as they fade in and the
// back button from the left edge; back sinks the cards as they fade.
TEST(AchievementsRoom, OnAPhoneTheCardsAndTheBackButtonSlideInAndTheCardsSinkAway) {
    MenuPlay p(MenuPlayOptions{.target = "phone"});
    add_room_classes(p.services);
    rooms_test::make_slot(p, [](Table& slot) { earned_two(slot); });
    auto& s = p.open<RoomsScreen>("achievements_room_view", "AchievementsRoomView", k_content);
    auto* room = dynamic_cast<AchievementsRoomView*>(s.view("achievements_room_view"));
    ASSERT_TRUE(room);
    const auto in = [room](const char* id) { return [room, id] { return room->ci(id); }; };
    p.click_view("button_open");
    ASSERT_TRUE(room->is_shown());
    expect_comes_in(p, {{"the cards", in("group_achievements_room_cards_container"), false, 248.3, 0.5},
                        {"the back button", in("button_room_back"), false, -39.25, 20}},
                    5.0 / 30);
    ZView& cards = p.view_at("group_achievements_room_cards_container");
    p.click_view("button_room_back");
    p.frames(3, 1.0 / 60);
    EXPECT_GT(cards.pos.y, 35.25 + 5) << "the cards sink";
    EXPECT_LT(cards.alpha, 1) << "and fade";
    p.frames(30);
    EXPECT_FALSE(room->is_shown());
    EXPECT_TRUE(p.lines(LogLevel::error).empty());
}

// The desktop pager's background is drawn under every page button, not
// the first alone: hiding it changes pixels between the later buttons.
TEST(AchievementsRoom, ThePagersBackgroundIsDrawnUnderEveryPageButton) {
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    Room room("desktop", r.get());
    room.p.frames(30);
    ZView& bg = room.p.view_at("pager_bg");
    const PixelRect first = room.p.view_at("button_page_01").screen_rect();
    const PixelRect last = room.p.view_at("button_page_05").screen_rect();
    EXPECT_GE(bg.screen_rect().x + bg.screen_rect().w, last.x + last.w - 1) << "it spans the last button";
    const auto drawn = [&] {
        r->clear({0, 0, 0, 255});
        room.p.root()->draw_root(*r);
        std::optional<RgbaImage> px = r->read_pixels();
        return px ? std::move(*px) : RgbaImage(1, 1);
    };
    const RgbaImage with = drawn();
    bg.hidden = true;
    const RgbaImage without = drawn();
    bg.hidden = false;
    // Past the first button, along the background's middle line.
    const PixelRect b = bg.screen_rect();
    const int y = static_cast<int>(b.y + b.h / 2);
    int changed = 0;
    for (int x = static_cast<int>(first.x + first.w) + 1; x < static_cast<int>(last.x + last.w) && x < with.w; ++x)
        changed += std::memcmp(with.at(x, y), without.at(x, y), 3) != 0;
    EXPECT_GT(changed, 8) << "the background shows between the later buttons";
    EXPECT_TRUE(room.p.lines(LogLevel::error).empty()) << room.p.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
