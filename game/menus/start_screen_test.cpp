// The start screen on the game's own layouts and a real save folder: the
// start control brings in the slots window; a slot is created, continued or
// deleted through clicks, taps, keys and the pad; what was set aside is told
// once; the slot chosen is the active one and the screen goes on to the map.
#include "game/menus/start_screen.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/core/signal.hpp"
#include "framework/persist/memory_file_system.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_play_test_kit.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// A missing view fails the test but does not stop it; the point returned then lies off the screen
// instead of coming from a null pointer.
Vec2 centre(const ZView* v) {
    EXPECT_TRUE(v);
    if (!v) return {-1, -1};
    const PixelRect r = v->screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// The view `id` inside the slot view `slot_N`.
ZView* in_slot(StartScreen& s, int n, std::string_view id) {
    // The search begins at the slot's own view because the same ids occur in more than one slot.
    // The result is null if either the slot or the id is missing.
    ZView* slot = s.view("slot_" + std::to_string(n));
    return slot ? slot->ci(id) : nullptr;
}

std::string label(ZView* v) {
    auto* l = dynamic_cast<ZLabel*>(v);
    return l ? l->text : std::string("(no label)");
}

// Hidden parents count too, so a button inside a hidden group is not visible. A null view comes
// out as visible, so test the pointer first where the view may be absent.
bool visible(const ZView* v) {
    for (; v; v = v->parent())
        if (v->hidden) return false;
    return true;
}

// Presses `key` until the focus is on `id`.
bool focus_on(MenuPlay& p, std::string_view id, std::string_view key = "down") {
    // The focus is checked after each press, so at least one press is always made, even if the
    // focus was already on `id`. Names beginning with "dp" go to the pad, others to the keyboard.
    // It gives up after eight presses.
    for (int i = 0; i < 8; ++i) {
        if (key.starts_with("dp")) p.pad(key);
        else p.key(key);
        if (p.focused() == id) return true;
    }
    return false;
}

// The moves of the window take a third of a second.
void settle(MenuPlay& p) { p.frames(15); }

// Empty while the screen has no outcome, and also when the outcome is no table or names no next
// item.
std::string next_item(const MenuPlay& p) {
    const Table* o = p.outcome ? p.outcome->if_table() : nullptr;
    return o ? std::string(o->get("next_item_name").string_or("")) : std::string();
}

TEST(StartScreen, ANewGameInSlotOneByClickTapKeysAndPad) {
    // Each way of playing gets a fresh MenuPlay, so a slot created in one pass cannot be found by
    // the next. The tap runs on the phone target, the others on the desktop one.
    for (const char* how : {"click", "tap", "keys", "pad"}) {
        SCOPED_TRACE(how);
        const std::string h = how;
        MenuPlay p(MenuPlayOptions{.target = h == "tap" ? "phone" : "desktop"});
        std::vector<std::string> steps;
        // Subscribed before the screen opens, because the first step is sent on the screen's first
        // tick. The subscription is held in a variable so that it lasts for the whole pass.
        Subscription sub = p.signals.subscribe("ftue-step", [&](std::span<const Value> a) {
            steps.emplace_back(a.empty() ? "" : a[0].string_or(""));
        });
        auto& s = p.open<StartScreen>();
        // Lets the intro run out, so the stage has moved from intro to start before anything is
        // pressed.
        settle(p);
        EXPECT_EQ(s.stage(), StartScreen::Stage::start);
        EXPECT_FALSE(visible(s.view("group_slots_list")));
        if (h == "click") p.click_view("button_start_desktop");
        if (h == "tap") p.touch({640, 400});  // almost anywhere presses the phone's start
        if (h == "keys") {
            p.key("down");  // the first step shows the focus on the start button
            ASSERT_EQ(p.focused(), "button_start_desktop");
            p.key("return");
        }
        if (h == "pad") {
            p.pad("dpdown");  // the first step shows the focus on the start button
            ASSERT_EQ(p.focused(), "button_start_desktop");
            p.pad("a");
        }
        ASSERT_EQ(s.stage(), StartScreen::Stage::slots);
        settle(p);
        ZView* plate = in_slot(s, 1, "slot_empty");
        ASSERT_TRUE(visible(plate)) << "slot 1 shows no new game";
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(s.slots()->state(n), SlotState::empty);
        EXPECT_EQ(label(plate->ci("label_slot_new")), "NEW GAME");
        if (h == "click") p.click(centre(plate));
        if (h == "tap") p.touch(centre(plate));
        if (h == "keys") {
            p.key("down");  // the first step shows the focus the window gave slot 1
            ASSERT_EQ(p.focused(), "slot_empty");
            p.key("return");
        }
        if (h == "pad") {
            p.pad("dpdown");
            ASSERT_EQ(p.focused(), "slot_empty");
            p.pad("a");
        }
        EXPECT_EQ(next_item(p), "map");
        EXPECT_EQ(p.storage->active_slot_idx(), std::optional<int>(1));
        EXPECT_TRUE(std::filesystem::exists(p.folder / "slot_1.tbl"));
        // Only the slot that was chosen may be written.
        EXPECT_FALSE(std::filesystem::exists(p.folder / "slot_2.tbl"));
        // Comparing the whole list also proves that "screen_slots" was sent once, not on every
        // frame.
        EXPECT_EQ(steps, (std::vector<std::string>{"screen_slots", "click_on_slot"}));
        // front() is evaluated only when the check fails, that is, when the list has at least one
        // line.
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
    }
}

TEST(StartScreen, AUsedSlotShowsItsNameAndStarsAndContinues) {
    MenuPlay p;
    TablePtr slot = p.storage->create_slot(2);
    ASSERT_TRUE(slot);
    // The table is changed in place through this reference, so the save below writes the two
    // levels with it.
    Table& levels = *slot->get("levels").if_table();
    levels.set(Key(1.0), Value(Table::make_record({{"stars", 3}})));
    levels.set(Key(2.0), Value(Table::make_record({{"stars", 2}})));
    ASSERT_TRUE(p.storage->save_slot(slot, 2, true));
    auto& s = p.open<StartScreen>();
    settle(p);
    p.click_view("button_start_desktop");
    settle(p);
    EXPECT_EQ(s.slots()->state(1), SlotState::empty);
    ASSERT_EQ(s.slots()->state(2), SlotState::used);
    EXPECT_EQ(label(in_slot(s, 2, "label_slot_name")), "SLOT 2");
    // The stars of both levels are added up: 3 + 2 = 5.
    EXPECT_EQ(label(in_slot(s, 2, "label_stars")), "5");
    EXPECT_TRUE(visible(in_slot(s, 2, "slot_stars")));
    p.click(centre(in_slot(s, 2, "slot_used")));
    EXPECT_EQ(next_item(p), "map");
    EXPECT_EQ(p.storage->active_slot_idx(), std::optional<int>(2));
    // Loads the slot again through the storage, which shows that the active slot is the one
    // prepared above and that continuing kept its levels.
    EXPECT_EQ(p.storage->load_slot()->get("levels").if_table()->get(Key(2.0)).if_table()->get("stars"), Value(2));
    EXPECT_FALSE(std::filesystem::exists(p.folder / "slot_1.tbl")) << "continuing made another slot";
}

// A save folder that cannot be written to: NEW GAME and a settings change
// tell the player in the message popup, once; the saved slot stays as it was
// and can still be continued.
TEST(StartScreen, AFolderThatCannotBeWrittenToIsToldAndLosesNothing) {
    MenuPlay p;
    // A file system in memory stands in for the folder, because its failures can be switched on in
    // the middle of the test.
    MemoryFileSystem fs;
    GenericStorageIo io(fs, "/saves", p.hub);
    ASSERT_TRUE(io.start());
    std::string why;
    Storage storage(io, &p.signals, p.hub,
                    StorageConfig{p.game_settings, load_slot_template("data/slot_template.tbl", &why), nullptr, false,
                                  "zq6-desktop-test", "zq6"});
    TablePtr kept = storage.create_slot(2);
    ASSERT_TRUE(kept);
    kept->get("levels").if_table()->set(Key(1.0), Value(Table::make_record({{"stars", 3}})));
    ASSERT_TRUE(storage.save_slot(kept, 2, true));
    // A full copy of names and contents, so the later comparisons notice a changed, added or
    // removed file.
    const std::map<std::string, std::string> before = fs.files;
    // Switched on only now: the slot created and saved above needed a file system that works.
    fs.fail_matching = "open";  // no file can be made from now on
    // Must come before open, since the screen takes its storage from the services while it is
    // being built.
    p.services.storage = &storage;

    auto& s = p.open<StartScreen>();
    settle(p);
    p.click_view("button_start_desktop");
    settle(p);
    p.click(centre(in_slot(s, 1, "slot_empty")));
    ASSERT_TRUE(p.shown("popup_message"));
    EXPECT_EQ(label(p.view("popup_message")->ci("label_desc")), p.locale.text("SLOT_NOT_CREATED"));
    // The failed creation must leave the player on the screen, with the other slots still to
    // choose from.
    EXPECT_FALSE(p.outcome) << "the game went on without a slot";
    p.click_view("button_popup_yes");
    EXPECT_FALSE(p.shown("popup_message"));
    // The saved slot is as it was, and continues.
    EXPECT_EQ(fs.files, before);
    // Continuing works although no file can be opened for writing, and the three stars read back
    // below show that the slot came through whole.
    p.click(centre(in_slot(s, 2, "slot_used")));
    EXPECT_EQ(next_item(p), "map");
    EXPECT_EQ(storage.load_slot()->get("levels").if_table()->get(Key(1.0)).if_table()->get("stars"), Value(3));

    // The options: the first change that cannot be saved is told, the next not again.
    MenuPlay q;
    // A second game on the same failing storage, so the settings are tried on a screen that has
    // not finished.
    q.services.storage = &storage;
    q.open<StartScreen>();
    settle(q);
    q.click_view("button_options");
    q.click(q.centre_of("volume_music_input"));
    ASSERT_TRUE(q.shown("popup_message"));
    EXPECT_EQ(label(q.view("popup_message")->ci("label_desc")), q.locale.text("SETTINGS_NOT_SAVED"));
    q.click_view("button_popup_yes");
    // A second change that cannot be saved either. It must pass without a popup, because the first
    // one has already been told.
    q.click_view("toggle_music");
    EXPECT_FALSE(q.shown("popup_message"));
    EXPECT_EQ(fs.files, before);
}

TEST(StartScreen, DeleteAsksOnTheSlotItselfAndCancelKeepsIt) {
    struct Case {
        const char* answer;
        bool kept;
    };
    for (const Case& c : {Case{"slot_delete_cancel", true}, Case{"slot_delete_confirm", false}}) {
        SCOPED_TRACE(c.answer);
        MenuPlay p;
        // All three slots are filled, so the check on slots 1 and 3 further down can show that
        // only slot 2 is touched.
        for (int n : {1, 2, 3}) ASSERT_TRUE(p.storage->create_slot(n));
        auto& s = p.open<StartScreen>();
        settle(p);
        p.click_view("button_start_desktop");
        settle(p);
        // The delete button lies on the plate: its press is only its own.
        p.click(centre(in_slot(s, 2, "slot_delete_request")));
        EXPECT_FALSE(p.outcome) << "the press went through to the plate";
        // The first press only turns the slot into a question. Its file is still there, as checked
        // below, until the answer is given.
        ASSERT_EQ(s.slots()->state(2), SlotState::confirm);
        EXPECT_EQ(label(in_slot(s, 2, "label_slot_delete")), "DELETE SLOT?");
        EXPECT_TRUE(std::filesystem::exists(p.folder / "slot_2.tbl"));
        p.click(centre(in_slot(s, 2, c.answer)));
        // Cancel takes the slot from confirm back to used; confirm takes it to empty, and its file
        // goes with it.
        EXPECT_EQ(s.slots()->state(2), c.kept ? SlotState::used : SlotState::empty);
        EXPECT_EQ(std::filesystem::exists(p.folder / "slot_2.tbl"), c.kept);
        for (int n : {1, 3}) {
            EXPECT_EQ(s.slots()->state(n), SlotState::used);
            EXPECT_TRUE(std::filesystem::exists(p.folder / ("slot_" + std::to_string(n) + ".tbl")));
        }
        EXPECT_FALSE(p.outcome);
        // Neither answer may make a slot the active one; only choosing a slot does that.
        EXPECT_EQ(p.storage->active_slot_idx(), std::nullopt);
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
    }
}

TEST(StartScreen, DeleteByKeysFocusesCancelFirst) {
    MenuPlay p;
    ASSERT_TRUE(p.storage->create_slot(1));
    auto& s = p.open<StartScreen>();
    settle(p);
    p.click_view("button_start_desktop");
    settle(p);
    // The first key press shows the focus that open_slots already gave to slot 1 and does not move
    // it.
    p.key("down");
    ASSERT_EQ(p.focused(), "slot_used");
    // The delete button is reached by going right from the plate, which takes at most the eight
    // presses focus_on allows.
    ASSERT_TRUE(focus_on(p, "slot_delete_request", "right"));
    p.key("return");
    ASSERT_EQ(s.slots()->state(1), SlotState::confirm);
    p.key("down");  // shows the focus on the safe answer
    // Cancel has the focus first, so pressing return twice in a row on the delete button keeps the
    // slot.
    EXPECT_EQ(p.focused(), "slot_delete_cancel");
    p.key("return");
    EXPECT_EQ(s.slots()->state(1), SlotState::used);
    EXPECT_TRUE(std::filesystem::exists(p.folder / "slot_1.tbl"));
}

TEST(StartScreen, AnUnreadableSlotIsSetAsideAndToldOnce) {
    MenuPlay p;
    // No slot has been saved yet, so the folder may not exist and the stream below could not
    // create its file.
    std::filesystem::create_directories(p.folder);
    {
        // The inner block closes the stream at its end, so the text is on disk before the screen
        // opens.
        std::ofstream broken(p.folder / "slot_3.tbl");
        // A table that breaks off in the middle, which cannot be read as a save.
        broken << "return { levels = {";
    }
    auto& s = p.open<StartScreen>();
    settle(p);
    // The slot may already be set aside by now, but the screen keeps the news in m_untold until
    // the slots window opens.
    EXPECT_FALSE(visible(s.view("popup_message"))) << "told before the window showed";
    p.click_view("button_start_desktop");
    settle(p);
    EXPECT_EQ(s.slots()->state(3), SlotState::empty);
    ASSERT_TRUE(visible(s.view("popup_message")));
    // One message has to name both the slot and the file it was kept in, the two parts
    // tell_set_aside fills in.
    const std::string told = label(s.view("popup_message")->ci("label_desc"));
    EXPECT_NE(told.find("SLOT 3"), std::string::npos) << told;
    EXPECT_NE(told.find("slot_3_unreadable_"), std::string::npos) << told;
    EXPECT_FALSE(visible(s.view("button_popup_no"))) << "a notice has nothing to decline";
    // The file is kept whole beside the saves.
    int kept = 0;
    for (const auto& f : std::filesystem::directory_iterator(p.folder))
        kept += f.path().filename().string().starts_with("slot_3_unreadable_");
    // Exactly one copy: opening the window must not set the same file aside a second time.
    EXPECT_EQ(kept, 1);
    p.click_view("button_popup_yes");
    EXPECT_FALSE(visible(s.view("popup_message")));
    // Closed and opened again: not told again, here nor on the next start screen.
    p.click_view("button_close_popup");
    settle(p);
    p.click_view("button_start_desktop");
    settle(p);
    EXPECT_FALSE(visible(s.view("popup_message")));
    // A second screen on the same storage. It starts with an empty m_untold, so silence here shows
    // that the storage does not hand the slot out again.
    auto& again = p.open<StartScreen>();
    settle(p);
    p.click_view("button_start_desktop");
    settle(p);
    EXPECT_FALSE(visible(again.view("popup_message")));
    // Slot 3 takes a new game.
    p.click(centre(in_slot(again, 3, "slot_empty")));
    // Setting the bad file aside frees the slot, so a new game can be created in it and becomes
    // the active one.
    EXPECT_EQ(p.storage->active_slot_idx(), std::optional<int>(3));
}

TEST(StartScreen, CloseEscapeAndThePadsBGoBackToTheStartControls) {
    for (const char* how : {"close", "escape", "pad_b"}) {
        SCOPED_TRACE(how);
        const std::string h = how;
        MenuPlay p;
        auto& s = p.open<StartScreen>();
        settle(p);
        p.click_view("button_start_desktop");
        settle(p);
        ASSERT_EQ(s.stage(), StartScreen::Stage::slots);
        // The corners are hidden only when their timed fade ends, so the settle above is needed
        // before this check.
        EXPECT_FALSE(visible(s.view("button_options"))) << "the corner buttons stay during the slots";
        if (h == "close") p.click_view("button_close_popup");
        if (h == "escape") p.key("escape");
        if (h == "pad_b") p.pad("b");
        // The stage changes at once, but the list is hidden only at the end of its move, so the
        // checks below need these frames.
        settle(p);
        EXPECT_EQ(s.stage(), StartScreen::Stage::start);
        EXPECT_FALSE(visible(s.view("group_slots_list")));
        EXPECT_TRUE(visible(s.view("button_start_desktop")));
        EXPECT_TRUE(visible(s.view("button_options")));
        EXPECT_FALSE(p.outcome);
    }
}

// As the options' help pages say: Escape and the pad's START show the
// options on the start screen, and hide them again.
TEST(StartScreen, EscapeAndThePadsStartShowAndHideTheOptions) {
    for (const char* how : {"escape", "start"}) {
        SCOPED_TRACE(how);
        MenuPlay p;
        auto& s = p.open<StartScreen>();
        settle(p);
        // The same press is used twice: first to open the options, then to close them.
        const auto press = [&] { std::string_view(how) == "escape" ? p.key("escape") : p.pad("start"); };
        press();
        settle(p);
        ASSERT_EQ(s.popups().size(), 1u);
        // The pointer is tested first because visible() accepts a null view.
        EXPECT_TRUE(s.view("button_language") && visible(s.view("button_language")));
        press();
        settle(p);
        EXPECT_TRUE(s.popups().empty());
        // Holds whether closing the popup removes its views or only hides them.
        EXPECT_FALSE(s.view("button_language") && visible(s.view("button_language")));
        EXPECT_EQ(s.stage(), StartScreen::Stage::start);
        EXPECT_FALSE(p.outcome);
    }
}

TEST(StartScreen, QuitEndsTheProgramAndTheCornerButtonsOpenTheirPages) {
    MenuPlay p;
    // The remote configuration before any fetch: its defaults.
    const TablePtr defaults = menu_play_kit::read_table_or_fail("data/remote_config_defaults.tbl");
    // The lambda holds its own shared pointer to the defaults, so the table lives as long as the
    // service uses it.
    p.services.remote_value = [defaults](std::string_view name) { return defaults->get(name); };
    auto& s = p.open<StartScreen>();
    settle(p);
    p.click_view("button_options");
    EXPECT_EQ(s.popups().size(), 1u) << "the options open over the screen";
    p.key("escape");
    EXPECT_TRUE(s.popups().empty());
    EXPECT_FALSE(visible(s.view("button_news"))) << "no news service runs in this build";
    p.click_view("button_privacy_policy");
    EXPECT_EQ(p.opened_urls, std::vector<std::string>{"https://www.zq6.invalid/PrivacyPolicy"});
    // No address for this build: nothing opens, and the log names the build.
    p.services.bundle_id = "com.zq6.desktop";
    p.click_view("button_more_games");
    // Still only the privacy policy page from before.
    EXPECT_EQ(p.opened_urls.size(), 1u);
    p.click_view("button_quit_desktop");
    ASSERT_TRUE(p.outcome);
    // Quitting is told through the outcome: a table with `quit` set and no next item.
    EXPECT_TRUE(p.outcome->if_table()->get("quit").truthy());
    // The whole list is compared, so none of the earlier steps may have logged an error either.
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{"link_more_games[com.zq6.desktop] is nil"});
}

TEST(StartScreenLayouts, TheOlderStartLayoutIsForPhonesAndTabletsAndHoldsNoPopup) {
    for (const char* target : {"desktop", "phone", "tablet"}) {
        SCOPED_TRACE(target);
        const bool mobile = std::string_view(target) != "desktop";
        MenuPlay p(MenuPlayOptions{.target = target});
        auto& s = p.open<StartScreen>();
        // The table is asked for with the context of the open screen, so the layout's own
        // conditions for the target decide whether there is one.
        const std::optional<TablePtr> tree = s.zui().get_table("UI_main_menu", Value(s.layout_ctx()));
        ASSERT_EQ(tree.has_value(), mobile);
        // On the desktop the absence is the whole result; there is no tree to build.
        if (!mobile) continue;
        // Built on its own beside the screen's layout, so the lookups below search only this older
        // tree and not the views on show.
        std::unique_ptr<ZView> older = s.build("UI_main_menu");
        ASSERT_TRUE(older);
        EXPECT_TRUE(older->ci("group_start"));
        EXPECT_TRUE(older->ci("group_slots_list"));
        EXPECT_TRUE(older->ci("group_restore"));
        EXPECT_FALSE(older->ci("group_start_desktop"));
        for (const char* popup : {"popup_message", "popup_message_long", "error_report_view", "popup_options"})
            EXPECT_FALSE(older->ci(popup)) << popup;
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
    }
}

TEST(StartScreenLayouts, EachTargetHasItsStartControlAndTheSlotsHeightOfItsTarget) {
    struct Case {
        const char* target;
        double shown_y;
    };
    // The tablet shares the desktop's height for the slots window, 514, although it has the
    // phone's start control; only the phone uses 336.
    for (const Case& c : {Case{"desktop", 514}, Case{"phone", 336}, Case{"tablet", 514}}) {
        SCOPED_TRACE(c.target);
        const bool mobile = std::string_view(c.target) != "desktop";
        MenuPlay p(MenuPlayOptions{.target = c.target});
        auto& s = p.open<StartScreen>();
        // Exactly one of the two start controls exists on each target, which is why built tests
        // for the buttons before binding them.
        EXPECT_EQ(s.view("group_start") != nullptr, mobile);
        EXPECT_EQ(s.view("group_start_desktop") != nullptr, !mobile);
        EXPECT_FALSE(s.view("group_8plus")) << "only the censored edition shows the age sign";
        ZView* list = s.view("group_slots_list");
        ASSERT_TRUE(list);
        EXPECT_DOUBLE_EQ(ui_vec_of(list->field("pos_shown"))->y, c.shown_y);
        // The hidden place is worked out from the height in the layout context: with an `sh` of
        // 768 it would be y = 868, 100 below the bottom edge.
        EXPECT_DOUBLE_EQ(ui_vec_of(list->field("pos_hidden"))->y, s.layout_ctx()->get("sh").as_number() + 100);
    }
}

}  // namespace
}  // namespace zq
