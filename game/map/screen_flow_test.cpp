// The screens one after another as the director shows them, on the build's
// flow table and the game's real screens (start screen, map, loading
// screen, end-of-chapter screens, credits) over a real save folder, driven
// by the player's input through the director: a chapter's last stage won
// and continued plays its end screen and lands on the map with the win in
// the slot; the map's main menu and the credits lead where the player
// expects, and the screen there takes input.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "framework/core/constants.hpp"
#include "framework/shell/director_test_rig.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/map/map_screen.hpp"
#include "game/map/map_screens.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/menu_screens.hpp"
#include "game/menus/start_screen.hpp"
#include "game/screens/comic_screen.hpp"
#include "game/screens/credits_data.hpp"
#include "game/screens/credits_screen.hpp"
#include "game/screens/data_tables.hpp"
#include "game/screens/end_screens.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// The director's stage screen over a stage played through its GUI: the
// director's input reaches the stage's screen, and the screen's end (the
// GUI's continue) reaches the director, after the stage's save went to the
// save folder as the program's slots adapter writes it.
class PlayedStage final : public GameScreenItem {
public:
    PlayedStage(GuiPlay& play, Storage& storage) : m_play(play), m_storage(storage) {}
    void set_stage(std::shared_ptr<StageHandle> stage) override { m_stage = std::move(stage); }
    const std::shared_ptr<StageHandle>& stage() const override { return m_stage; }
    void init(int, int, DoneCallback done) override { m_done = std::move(done); }
    void update(double dt) override {
        m_play.game->update(dt);
        if (!m_done || m_play.done.is_nil()) return;
        m_storage.save_slot(m_play.slots->load_slot());
        std::exchange(m_done, nullptr)(m_play.done);
    }
    void draw(Renderer& r) override { m_play.game->draw(r); }
    ItemWindow* window() override { return m_play.game->window(); }
    const IsmState* get_ism_state() override { return m_play.game->get_ism_state(); }
    bool keypressed_consumed(std::string_view k, bool repeat) override {
        return m_play.game->keypressed_consumed(k, repeat);
    }
    void keyreleased(std::string_view k) override { m_play.game->keyreleased(k); }
    void mousepressed(double x, double y, int b, bool t) override { m_play.game->mousepressed(x, y, b, t); }
    void mousereleased(double x, double y, int b, bool t) override { m_play.game->mousereleased(x, y, b, t); }
    void mousemoved(double x, double y, double dx, double dy, bool t) override {
        m_play.game->mousemoved(x, y, dx, dy, t);
    }
    void gamepadpressed(int j, std::string_view b) override { m_play.game->gamepadpressed(j, b); }
    void gamepadreleased(int j, std::string_view b) override { m_play.game->gamepadreleased(j, b); }

private:
    GuiPlay& m_play;
    Storage& m_storage;
    std::shared_ptr<StageHandle> m_stage;
    DoneCallback m_done;
};

// The end screens' parts as the program makes them: our comic and credits
// screens, the credits rows of the game's table, the comic texts of its data.
EndScreenServices end_screen_parts(MenuPlay& p) {
    EndScreenServices end;
    end.features = Value(p.features);
    end.comic_text = [](int comic) { return load_comic_text({"data"}, comic); };
    end.comics = std::make_shared<PlaceholderComicScreen>();
    LoadedTable credits = load_data_table("data/credits.tbl");
    EXPECT_TRUE(credits.table) << credits.error;
    std::vector<std::string> warnings, raw_keys;
    const auto text = [&p, &raw_keys](std::string_view k) {
        std::string t = p.locale.text(k);
        if (t == k) raw_keys.emplace_back(k);
        return t;
    };
    end.credits = std::make_shared<PlaceholderCreditsScreen>(
        credits.table ? read_credits(*credits.table, text, &warnings) : std::vector<CreditsRow>{});
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(raw_keys, std::vector<std::string>{}) << "the credits would show these keys";
    return end;
}

// The window's input as the program hands it to the director.
struct DirectorInput {
    Director& d;
    void mousemoved(double x, double y, double dx, double dy, bool t) { d.mousemoved(x, y, dx, dy, t); }
    void mousepressed(double x, double y, int b, bool t) { d.mousepressed(x, y, b, t); }
    void mousereleased(double x, double y, int b, bool t) { d.mousereleased(x, y, b, t); }
    void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pr) {
        d.touchpressed(id, x, y, dx, dy, pr);
    }
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pr) {
        d.touchreleased(id, x, y, dx, dy, pr);
    }
    bool keypressed_consumed(std::string_view k, bool repeat) {
        d.keypressed(k, repeat);
        return true;
    }
    void keypressed(std::string_view k, bool repeat) { d.keypressed(k, repeat); }
    void keyreleased(std::string_view k) { d.keyreleased(k); }
    void gamepadpressed(int j, std::string_view b) { d.gamepadpressed(j, b); }
    void gamepadreleased(int j, std::string_view b) { d.gamepadreleased(j, b); }
};

// The director over the game's screens, and the player in front of it.
class Flow : public gui_play_kit::PlayerInput<Flow> {
public:
    Flow() {
        rig.setup.target = p.target();
        add_menu_screens(rig.setup.screens, p.services);
        add_map_screens(rig.setup.screens, p.services);
        add_end_screens(rig.setup.screens, *rig.flow, end_screen_parts(p));
    }
    ~Flow() {
        rig.director.reset();
        stage.reset();
    }

    // A player's slot 1 with the stages won so far, the active one.
    void slot_with_stages_won(int won) {
        TablePtr slot = p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        Table& levels = *slot->get("levels").if_table();
        for (int i = 1; i <= won; ++i) {
            TablePtr won_stage = Table::make_record({{"stars", 3}});
            won_stage->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
            levels.set(Key(static_cast<double>(i)), Value(won_stage));
        }
        slot->set("difficulty", 2);
        p.storage->save_slot(slot);
    }

    void start(TablePtr params = Table::make()) {
        params->set("width", p.options.width);
        params->set("height", p.options.height);
        rig.start(std::move(params));
    }

    /// Frames until `name` is the item shown with nothing queued behind it.
    bool until_shown(std::string_view name, double max_seconds = 40) {
        return play_until([&] { return shown_item() == name && !rig.director->queued_item(); }, max_seconds);
    }
    template <class F>
    bool play_until(F until, double max_seconds) {
        for (int i = 0; i < static_cast<int>(max_seconds * 30); ++i) {
            if (until()) return true;
            frames(1);
        }
        return until();
    }
    std::string shown_item() const {
        const auto& a = rig.director->active_item();
        return a ? a->item_name : std::string();
    }
    MenuScreen* menu() const { return dynamic_cast<MenuScreen*>(rig.director->active_item().get()); }

    // What one frame draws: the textures it submits.
    std::set<TextureId> drawn_textures() {
        rig.renderer.ops.clear();
        rig.frame(1.0 / 30);
        std::set<TextureId> out;
        for (const auto& op : rig.renderer.ops)
            if (op.kind == RecordingRenderer::Op::submit && op.vertices > 0) out.insert(op.texture);
        return out;
    }

    // For the player's input: the director, its frames, the window shown.
    DirectorInput& screen_input() {
        input.emplace(DirectorInput{*rig.director});
        return *input;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            rig.frame(1.0 / 30);
            p.storage->update(1.0 / 30);
        }
    }
    ZWindow* root() const {
        if (MenuScreen* m = menu()) return m->root();
        if (stage && rig.director->active_item() && rig.director->active_item()->item_name == "game")
            return stage->root();
        return nullptr;
    }

    MenuPlay p{MenuPlayOptions{.capture = LogLevel::error}};
    DirectorRig rig;
    std::unique_ptr<GuiPlay> stage;
    std::optional<DirectorInput> input;
};

// A view of the screen shown that the player sees and can press: it, and
// everything above it, is shown.
void expect_pressable(Flow& f, std::string_view id) {
    EXPECT_TRUE(f.shown(id)) << id << " is not shown on " << f.shown_item();
}

// The start screen shown, and answering: its start control brings in the slots.
void expect_start_screen_answers(Flow& f) {
    ASSERT_TRUE(f.until_shown("slots")) << "showing " << f.shown_item();
    f.frames(15);
    auto* start = dynamic_cast<StartScreen*>(f.menu());
    ASSERT_TRUE(start);
    expect_pressable(f, "button_start_desktop");
    f.click_view("button_start_desktop");
    EXPECT_EQ(start->stage(), StartScreen::Stage::slots) << "the start screen takes the click";
}

// The map shown, and answering: its options open over it.
void expect_map_answers(Flow& f) {
    ASSERT_TRUE(f.until_shown("map")) << "showing " << f.shown_item();
    ASSERT_TRUE(f.play_until([&] { return f.shown("button_map_options"); }, 20)) << "the map's HUD never came";
    MenuScreen* map = f.menu();
    ASSERT_TRUE(map);
    const std::size_t before = map->popups().size();
    f.click_view("button_map_options");
    ASSERT_EQ(f.menu(), map) << "the map stays up";
    EXPECT_EQ(map->popups().size(), before + 1) << "the map takes the click";
}

// From the start screen with slot 1 chosen, on to the map.
void to_the_map(Flow& f) {
    ASSERT_TRUE(f.until_shown("slots", 60)) << "showing " << f.shown_item();
    f.frames(15);
    f.click_view("button_start_desktop");
    f.frames(15);
    ZView* slot = f.view("slot_1");
    ASSERT_TRUE(slot && slot->ci("slot_used"));
    const PixelRect r = slot->ci("slot_used")->screen_rect();
    f.click({r.x + r.w / 2, r.y + r.h / 2});
    ASSERT_TRUE(f.until_shown("map")) << "showing " << f.shown_item();
    ASSERT_TRUE(f.play_until([&] { return f.shown("button_map_options"); }, 20));
}

// The map's main menu goes back to the start screen, where another slot
// can be chosen in the same sitting.
TEST(ScreenFlow, TheMapsMainMenuLeadsBackToTheStartScreenWhichTakesAnotherSlot) {
    Flow f;
    f.slot_with_stages_won(2);
    f.start();
    to_the_map(f);
    f.click_view("button_map_options");
    f.frames(10);
    f.click_view("button_main_menu");
    expect_start_screen_answers(f);
    f.frames(15);
    ZView* empty = f.view("slot_2") ? f.view("slot_2")->ci("slot_empty") : nullptr;
    ASSERT_TRUE(empty);
    const PixelRect r = empty->screen_rect();
    f.click({r.x + r.w / 2, r.y + r.h / 2});
    ASSERT_TRUE(f.until_shown("map")) << "a new game in slot 2 opens the map";
    EXPECT_EQ(f.p.storage->active_slot_idx(), std::optional<int>(2));
    EXPECT_TRUE(f.p.lines(LogLevel::error).empty()) << f.p.lines(LogLevel::error).front();
}

// The credits roll over their own picture and, when they end (by
// themselves or at a press), the screen that opened them is back.
TEST(ScreenFlow, TheCreditsRollAndGoBackToTheScreenThatOpenedThem) {
    struct Case {
        const char* from;  ///< "slots" or "map"
        const char* how;   ///< "key", "click" or "wait"
    };
    for (const Case c : {Case{"slots", "key"}, Case{"map", "click"}, Case{"map", "wait"}}) {
        SCOPED_TRACE(std::string(c.from) + " " + c.how);
        Flow f;
        f.slot_with_stages_won(1);
        f.start();
        const bool map = std::string_view(c.from) == "map";
        if (map) {
            to_the_map(f);
            f.click_view("button_map_options");
        } else {
            ASSERT_TRUE(f.until_shown("slots", 60));
            f.frames(15);
            f.click_view("button_options");
        }
        f.frames(10);
        const std::set<TextureId> before = f.drawn_textures();
        f.click_view("button_credits");
        ASSERT_TRUE(f.until_shown("credits")) << "showing " << f.shown_item();
        f.frames(30);
        const std::set<TextureId> rolling = f.drawn_textures();
        EXPECT_FALSE(rolling.empty()) << "the credits draw";
        EXPECT_NE(rolling, before) << "the credits' picture is not the screen's beneath";
        if (std::string_view(c.how) == "key") f.key("return");
        if (std::string_view(c.how) == "click") f.click({640, 360});
        if (std::string_view(c.how) == "wait") {
            EXPECT_TRUE(f.play_until([&] { return f.shown_item() != "credits"; }, 600)) << "they end by themselves";
        }
        if (map) expect_map_answers(f);
        else expect_start_screen_answers(f);
        EXPECT_TRUE(f.p.lines(LogLevel::error).empty()) << f.p.lines(LogLevel::error).front();
    }
}


// The stage record of slot 1, read back from the save folder.
Value saved_stars(Flow& f, int stage) {
    const Table* levels = f.p.storage->load_slot()->get("levels").if_table();
    const Table* record = levels ? levels->get(Key(static_cast<double>(stage))).if_table() : nullptr;
    return record ? record->get("stars") : Value();
}

// Stage 4 closes the first chapter: its victory's continue plays the
// chapter's comic in place of the stage, a key moves it on, and the map
// follows with the stage won in the slot.
TEST(ScreenFlow, AChaptersLastStageWonAndContinuedPlaysItsComicThenTheMapWithTheWinInTheSlot) {
    struct Case {
        const char* how;  ///< what moves the victory and the comic on: "keys", "click", "pad"
    };
    for (const Case c : {Case{"click"}, Case{"keys"}, Case{"pad"}}) {
        SCOPED_TRACE(c.how);
        const std::string how = c.how;
        Flow f;
        f.slot_with_stages_won(3);
        f.stage = std::make_unique<GuiPlay>(GuiPlayOptions{.level = "level04", .slot = f.p.storage->load_slot()});
        auto item = std::make_shared<PlayedStage>(*f.stage, *f.p.storage);
        f.rig.setup.screens.game = [item] { return item; };
        f.start(Table::make_record({{"level", 4}}));
        ASSERT_TRUE(f.until_shown("game")) << "showing " << f.shown_item();
        // The waves are over and no enemy is left, as after the last wave.
        f.stage->store().waves_finished = true;
        ASSERT_TRUE(f.play_until([&] { return f.shown("button_vd_continue"); }, 30)) << "no victory";
        f.frames(160);  // the victory's cards and buttons come in
        const std::set<TextureId> stage_frame = f.drawn_textures();
        if (how == "click") f.click_view("button_vd_continue");
        if (how == "keys") f.key("down"), f.key("return");
        if (how == "pad") f.pad("dpdown"), f.pad("a");
        ASSERT_TRUE(f.until_shown("level_04_end", 2)) << "showing " << f.shown_item();
        auto* end = dynamic_cast<EndOfChapterScreen*>(f.rig.director->active_item().get());
        ASSERT_TRUE(end);
        EXPECT_EQ(end->phase(), "comic3");
        const std::set<TextureId> comic = f.drawn_textures();
        EXPECT_FALSE(comic.empty()) << "the comic draws";
        EXPECT_NE(comic, stage_frame) << "the comic's picture is not the stage's";
        if (how == "click") f.click({640, 360});
        if (how == "keys") f.key("return");
        if (how == "pad") f.pad("a");
        EXPECT_TRUE(f.rig.director->queued_item() || f.shown_item() != "level_04_end") << "the press ends the comic";
        expect_map_answers(f);
        EXPECT_EQ(saved_stars(f, 4), Value(3)) << "the slot holds the win";
        EXPECT_TRUE(f.p.lines(LogLevel::error).empty()) << f.p.lines(LogLevel::error).front();
    }
}

// The last chapter's end: a comic, the credits, a second comic, each moved
// on by a key and each drawn; the map follows on the next stage.
TEST(ScreenFlow, TheStoryEndPlaysItsComicTheCreditsAndItsLastComicThenTheMap) {
    Flow f;
    f.slot_with_stages_won(18);
    f.start(Table::make_record({{"screen", "level_18_end"}}));
    ASSERT_TRUE(f.until_shown("level_18_end")) << "showing " << f.shown_item();
    auto* end = dynamic_cast<EndOfChapterScreen*>(f.rig.director->active_item().get());
    ASSERT_TRUE(end);
    std::set<TextureId> last;
    for (const char* phase : {"comic11", "credits", "comic12"}) {
        SCOPED_TRACE(phase);
        EXPECT_EQ(end->phase(), phase);
        f.frames(10);
        const std::set<TextureId> drawn = f.drawn_textures();
        EXPECT_FALSE(drawn.empty());
        EXPECT_NE(drawn, last) << "each step draws its own picture";
        last = drawn;
        f.key("return");
    }
    expect_map_answers(f);
    const Table* args = f.rig.director->active_item()->args.if_table();
    ASSERT_TRUE(args);
    EXPECT_EQ(args->get("level_idx"), Value(19)) << "the map is told the stage that follows";
    EXPECT_TRUE(f.p.lines(LogLevel::error).empty()) << f.p.lines(LogLevel::error).front();
}


// Every texture group an end screen or the credits ask the director for is
// in the build's art, so none rolls over a missing group's error.
TEST(ScreenFlow, EveryGroupTheEndScreensAndTheCreditsLoadIsInTheBuiltArt) {
    std::vector<std::shared_ptr<DirectorItem>> items;
    for (const EndScreenPlan& plan : end_screen_plans()) items.emplace_back(make_end_screen(plan.item, {}));
    items.push_back(std::make_shared<CreditsItem>(std::make_shared<PlaceholderCreditsScreen>(std::vector<CreditsRow>{})));
    std::vector<std::string> missing;
    for (const auto& item : items) {
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->required_textures.empty());
        for (const std::string& g : item->required_textures)
            if (!std::filesystem::exists(std::filesystem::path(ZQ_ART_DIR) / (g + ".atlas"))) missing.push_back(g);
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
