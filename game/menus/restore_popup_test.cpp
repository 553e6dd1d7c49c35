// The restore popup on the start screen's real layout: a restore link from
// the deep-link service opens it while the data comes from a loopback
// HTTPS restore service; the four states, the slot chosen by a click, and
// the refusals (bad or used tokens, a plain-http address, error answers,
// data for another game or that would run), with the data's values
// clamped and unknown achievements dropped.
#include "game/menus/restore_popup.hpp"

#include <gtest/gtest.h>

#include "framework/ui/kit_views.hpp"
#include "game/menus/client_popups_test_kit.hpp"

namespace zq {
namespace {

using client_popups_kit::ClientPopups;

constexpr const char* k_link = "https://links.zq6.invalid/restore?token=";

LoopbackReply text(std::string body, int code = 200) {
    return LoopbackReply{.code = code, .headers = {{"Content-Type", "text/plain"}}, .body = std::move(body)};
}

struct Restore : ::testing::Test, ClientPopups {
    StartScreen* screen = nullptr;

    void open() {
        start_services();
        screen = &play.open<StartScreen>();
        run(0.5);
    }
    RestorePopup::State state() const { return screen->restore()->state(); }
    std::string label(const char* id) const {
        auto* l = dynamic_cast<ZLabel*>(play.view(id));
        return l ? l->text : "(none)";
    }
    // The state nodes shown now.
    std::vector<std::string> shown_nodes() const {
        std::vector<std::string> out;
        for (const char* id : {"restore_in_progress", "restore_error_label", "restore_error_code_label",
                               "restore_pick_slot_label", "restore_new_stats", "restore_slots",
                               "restore_pick_slot_add_gems_label", "restore_add_gems", "restore_view_close_button"})
            if (play.shown(id)) out.emplace_back(id);
        return out;
    }
    // A click on the shown plate of the restore popup's slot view.
    void click_slot(int n) {
        ZView* slot = play.view("restore_slot_" + std::to_string(n));
        ASSERT_TRUE(slot);
        ZView* plate = slot->ci("slot_used");
        if (!plate || plate->hidden) plate = slot->ci("slot_empty");
        const PixelRect r = plate->screen_rect();
        play.click({r.x + r.w / 2, r.y + r.h / 2});
    }
    // Frames until the popup shows `s`, at most 5 s.
    bool play_until_state(RestorePopup::State s) {
        for (int i = 0; i < 150 && state() != s; ++i) run(1.0 / 30);
        return state() == s;
    }
    // A link arrives and the popup fetches: the progress state until the answer.
    void arrive_and_fetch(const std::string& token) {
        arrive(k_link + token);
        run(3.5);  // the deep-link service looks every 3 s
    }
};

TEST_F(Restore, AFullRestoreReplacesTheChosenSlotAndTheLinkPaysOnce) {
    serve("/restore/Tok-en_0123", text(R"(return { game = "zq6", restore_gems = 40,
        restore_levels = { last_unlocked_index = 5 }, restore_achievements = { "SPILLED_PRODUCE" } })"));
    open();
    EXPECT_EQ(state(), RestorePopup::State::closed);
    arrive(k_link + std::string("Tok-en_0123"));
    ASSERT_TRUE(play_until_state(RestorePopup::State::fetching));
    EXPECT_EQ(shown_nodes(), (std::vector<std::string>{"restore_in_progress", "restore_view_close_button"}));
    run(1.5);
    ASSERT_EQ(state(), RestorePopup::State::full) << screen->restore()->error_code();
    EXPECT_EQ(shown_nodes(), (std::vector<std::string>{"restore_pick_slot_label", "restore_new_stats", "restore_slots",
                                                       "restore_view_close_button"}));
    const std::string stars = label("l_stars");
    EXPECT_TRUE(links->get_link().is_nil());  // accepted
    click_slot(2);
    EXPECT_EQ(state(), RestorePopup::State::closed);
    const TablePtr slot = play.storage->load_slot(2);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->get("gems"), Value(40));
    EXPECT_EQ(slot->get("levels").as_table()->size(), 6u);
    EXPECT_EQ(slot->get("achievements").as_table()->get("SPILLED_PRODUCE"), Value(true));
    EXPECT_FALSE(play.storage->load_slot(1));
    // The count shown is the one the slots window shows for the saved slot.
    play.click_view("button_start_desktop");
    run(0.5);
    auto* listed = dynamic_cast<ZLabel*>(play.view("slot_2")->ci("label_stars"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(stars, listed->text);
    EXPECT_NE(stars, "0");
    play.click_view("button_close_popup");
    run(0.5);
    // The same link again: refused as used, and no slot changes.
    arrive_and_fetch("Tok-en_0123");
    EXPECT_EQ(state(), RestorePopup::State::failed);
    EXPECT_EQ(label("restore_error_code_label"), "used");
    EXPECT_EQ(shown_nodes(),
              (std::vector<std::string>{"restore_error_label", "restore_error_code_label", "restore_view_close_button"}));
    EXPECT_EQ(server.requests().size(), 1u);
    // The save keeps what was paid, not the token itself.
    const std::string saved = play.storage->serialize_table(play.storage->load_global());
    EXPECT_EQ(saved.find("Tok-en_0123"), std::string::npos) << saved;
    EXPECT_EQ(play.storage->load_global()->get("restore_used_tokens").as_table()->length(), 1u);
    play.click_view("restore_view_close_button");
    EXPECT_EQ(state(), RestorePopup::State::closed);
}

TEST_F(Restore, GemsOnlyAddsTheGemsToTheSlotChosenByKeys) {
    serve("/restore/gems-only-1", text(R"(return { game = "zq6", restore_gems = 250 })"));
    open();
    ASSERT_TRUE(play.storage->create_slot(1));
    TablePtr mine = play.storage->load_slot(1);
    mine->set("gems", 10);
    ASSERT_TRUE(play.storage->save_slot(mine, 1));
    arrive_and_fetch("gems-only-1");
    run(1.5);
    ASSERT_EQ(state(), RestorePopup::State::gems) << screen->restore()->error_code();
    EXPECT_EQ(shown_nodes(), (std::vector<std::string>{"restore_slots", "restore_pick_slot_add_gems_label",
                                                       "restore_add_gems", "restore_view_close_button"}));
    EXPECT_EQ(label("l_gems"), "250");
    // The keys: the first step shows the focus, waiting on the first slot;
    // return chooses it.
    play.key("down");
    EXPECT_EQ(play.focused(), "slot_used");
    play.key("return");
    EXPECT_EQ(play.storage->load_slot(1)->get("gems"), Value(260));
    EXPECT_EQ(state(), RestorePopup::State::closed);
}

TEST_F(Restore, RefusalsShowTheErrorStateAndLeaveEverySlot) {
    open();
    ASSERT_TRUE(play.storage->create_slot(3));
    const TablePtr before = play.storage->load_slot(3)->deep_copy();
    struct Case {
        std::string token;
        std::optional<LoopbackReply> reply;
        const char* code;
        bool asked;  // whether the service was asked at all
    } cases[] = {
        {"short", std::nullopt, "token", false},
        {"..%2F..%2Fadmin00", std::nullopt, "token", false},
        {"abc%0D%0AHost:x", std::nullopt, "token", false},
        {"missing-token-1", std::nullopt, "404", true},
        {"server-error-1", text("return {}", 500), "500", true},
        {"other-game-01", text(R"(return { game = "zz9", restore_gems = 5 })"), "data", true},
        {"runs-code-001", text(R"(return { game = os.execute("rm") })"), "data", true},
        {"not-a-table-1", text("return 5"), "data", true},
        {"too-deep-0001", text(R"(return { game = "zq6", a = {b = {c = {d = {e = {f = {g = {h = {}}}}}}}} })"), "data", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        if (c.reply) serve("/restore/" + c.token, *c.reply);
        const std::size_t asked = server.requests().size();
        arrive_and_fetch(c.token);
        run(1.5);
        EXPECT_EQ(state(), RestorePopup::State::failed);
        EXPECT_EQ(screen->restore()->error_code(), c.code);
        EXPECT_EQ(label("restore_error_code_label"), c.code);
        EXPECT_EQ(server.requests().size(), asked + (c.asked ? 1 : 0));
        play.key("escape");
        EXPECT_EQ(state(), RestorePopup::State::closed);
    }
    EXPECT_TRUE(play.storage->load_slot(3)->deep_equals(*before));
    // An address that is not https is never asked.
    remote["restore_url_fmt"] = Value(server.url("/restore/%s").replace(0, 5, "http"));
    arrive_and_fetch("plain-http-01");
    EXPECT_EQ(screen->restore()->error_code(), "url");
}

// A restore link of a megabyte is no link of ours: the start screen shows no
// popup (not even the bad-token error), the service is never asked, and the
// next real link still restores.
TEST_F(Restore, AnOverlongLinkOpensNothingAndTheNextLinkStillWorks) {
    serve("/restore/Tok-en_0123", text(R"(return { game = "zq6", restore_gems = 40 })"));
    open();
    arrive(k_link + std::string(std::size_t{1} << 20, 'a'));
    run(3.5);
    run(1.5);
    EXPECT_EQ(state(), RestorePopup::State::closed);
    EXPECT_EQ(shown_nodes(), std::vector<std::string>{});
    EXPECT_TRUE(server.requests().empty());
    arrive(k_link + std::string("Tok-en_0123"));
    ASSERT_TRUE(play_until_state(RestorePopup::State::fetching));
    run(1.5);
    EXPECT_EQ(state(), RestorePopup::State::gems) << screen->restore()->error_code();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Restore, TheDataIsClampedAndUnknownAchievementsDropped) {
    serve("/restore/clamped-0001", text(R"(return { game = "zq6", restore_gems = 5000000000,
        restore_levels = { last_unlocked_index = 99, stars = 7, difficulty = 9 },
        restore_achievements = { "SPILLED_PRODUCE", "NO_SUCH_ACHIEVEMENT" } })"));
    open();
    arrive_and_fetch("clamped-0001");
    run(1.5);
    ASSERT_EQ(state(), RestorePopup::State::full) << screen->restore()->error_code();
    click_slot(1);
    const TablePtr slot = play.storage->load_slot(1);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->get("gems"), Value(1000000));
    EXPECT_EQ(slot->get("difficulty"), Value(DIFFICULTY_IMPOSSIBLE));
    const Table& levels = *slot->get("levels").as_table();
    EXPECT_EQ(levels.size(), 24u);
    EXPECT_EQ(levels.get(Key(24)).as_table()->get("stars"), Value(3));
    const Table& won = *slot->get("achievements").as_table();
    EXPECT_EQ(won.get("SPILLED_PRODUCE"), Value(true));
    EXPECT_TRUE(won.get("NO_SUCH_ACHIEVEMENT").is_nil());
}

}  // namespace
}  // namespace zq
