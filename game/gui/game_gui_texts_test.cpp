// The in-game GUI's texts, end views and what follows them, on the game's
// own data and driven through the screen's input: names through the
// locale, every key the GUI shows present in the English table, the
// victory view's cards, eased keyframes and figures, and no dead end after
// a stage.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>

#include "framework/platform/program_fonts_test_kit.hpp"
#include "framework/shell/director_test_rig.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/gui/game_gui_texts.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/widgets/gg_buttons.hpp"
#include "game/widgets/gg_exo.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::read_game_table;

// A null view and a view of another class both give the placeholder, because dynamic_cast passes
// null through. A caller can hand in the result of a failed search and gets a readable mismatch in
// its text comparison.
std::string label_text(ZView* v) {
    auto* l = dynamic_cast<ZLabel*>(v);
    return l ? l->text : std::string("<no label>");
}

// A file that cannot be opened yields an empty string rather than an error, so a scan over it
// simply finds no matches.
std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the archers on stage 3's second spot with two clicks on the ring.
EntityPtr build_archers(GuiPlay& play) {
    const EntityPtr spot = tower_on_holder(play.store(), "2");
    if (!spot) return nullptr;
    play.click_entity(spot);
    // The point is taken once, before the first click, so both clicks land on the same place
    // whatever the first one changes in the ring.
    const Vec2 build = play.centre_of("tower_menu_tw_upgrade");
    play.click(build);
    play.click(build);
    play.frames(60);
    // The holder is looked up again so that the caller gets what stands there after the build, not
    // the spot that was clicked at first.
    return tower_on_holder(play.store(), "2");
}

// Ends the stage as its level system would: the waves are over and no enemy is left.
void win(GuiPlay& play) {
    // The flag alone ends the stage only while no enemy is left, so callers use this before
    // enemies are in play. The assertion below returns from this helper only: after a failure the
    // calling test is marked as failed but runs on.
    play.store().waves_finished = true;
    ASSERT_TRUE(play.play_until([&] { return play.shown("victory_view"); }, 30)) << "the victory view opens";
}

TEST(GuiTexts, ANameKeyIsTheUpperCaseTemplateNameUnlessTheTemplateNamesItsKey) {
    struct Case {
        std::optional<std::string> i18n;
        std::string name, key;
    } cases[] = {
        {std::nullopt, "tower_mage_zq1_lvl1", "TOWER_MAGE_ZQ1_LVL1_NAME"},
        {std::nullopt, "enemy_boss_stage_08", "ENEMY_BOSS_STAGE_08_NAME"},
        {std::string("ENEMY_GOBLIN"), "enemy_goblin_special", "ENEMY_GOBLIN_NAME"},
    };
    // The third case shows the precedence: the template is "enemy_goblin_special", but its own key
    // "ENEMY_GOBLIN" wins and gives "ENEMY_GOBLIN_NAME". A given key is used as it is;
    // upper-casing applies to the template name alone.
    for (const Case& c : cases) EXPECT_EQ(unit_name_key(c.i18n, c.name), c.key) << c.name;
}

TEST(GuiTexts, TheInfoBarNamesAClickedTowerThroughTheLocale) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const EntityPtr tower = build_archers(play);
    // Both halves matter: a null entity means nothing was found on the holder, and an entity
    // without its tower part means the clicks did not build one.
    ASSERT_TRUE(tower && tower->tower);
    play.click_entity(tower);
    play.frames(5);
    // If the portrait bar is absent, null goes to label_text and the comparison below fails on
    // "<no label>" instead of dereferencing a missing view.
    const std::string shown = label_text(play.view("with_portrait") ? play.view("with_portrait")->ci("title") : nullptr);
    // Equality alone would also hold if the locale handed back the key itself, so the two checks
    // after it rule out the template name and a raw "..._NAME" key.
    EXPECT_EQ(shown, play.locale.text(unit_name_key(*tower)));
    EXPECT_NE(shown, tower->template_name.str());
    EXPECT_EQ(shown.find("_NAME"), std::string::npos) << shown << ": the key, not a text";
}

TEST(GuiTexts, TheBossBarTitleIsTheBossNameText) {
    GuiPlay play(GuiPlayOptions{.level = "level08"});
    EntityPtr boss = play.db.create_entity("enemy_boss_stage_08");
    ASSERT_TRUE(boss);
    // The insertion is queued, so frames are played before the signal; the boss must be in the
    // store by the time the signal refers to it by id.
    queue_insert(play.store(), boss);
    play.frames(2);
    // The signal carries the id, not the entity, as a double because that is how it goes into a
    // Value.
    emit_signal(play.store(), "boss_fight_start", Value(static_cast<double>(boss->id)));
    play.frames(2);
    const std::string title = label_text(play.view("boss_health_bar_title"));
    EXPECT_EQ(title, play.locale.text("ENEMY_BOSS_STAGE_08_NAME"));
    EXPECT_EQ(title.find("_NAME"), std::string::npos) << title;
}

// Every key the GUI shows: the menus' tooltips, the layouts' labels, the
// GUI code's fixed keys and the names it builds from the templates the
// stages send or build.
std::set<std::string> keys_the_gui_shows(EntityDb& db) {
    // A set, since the same key turns up in many places and the sources overlap; it also makes the
    // order in which directories are listed irrelevant.
    std::set<std::string> keys;
    // Held in a std::function so that the lambda can call itself by reference. It goes down
    // through nested tables of any depth and returns at once for a value that is no table, which
    // ends the recursion.
    const std::function<void(const Value&)> walk = [&](const Value& v) {
        const Table* t = v.if_table();
        if (!t) return;
        t->for_each([&](const Key& k, const Value& x) {
            // Tooltip fields are recognised by their "tt_" prefix. Empty strings are left out,
            // because they name no text that the locale could hold.
            if (k.is_string() && k.string().starts_with("tt_") && x.is_string() && !x.as_string().empty())
                keys.insert(x.as_string());
            walk(x);
        });
    };
    walk(read_game_table("data/menus/tower_menus.tbl"));
    // Matches quoted literals only, with any spacing around the equals sign. Group 1 is the key
    // without its quotes: text_key = "NOTIFICATION_hero_title" yields NOTIFICATION_hero_title.
    const std::regex text_key(R"re(text_key\s*=\s*"([A-Za-z0-9_]+)")re");
    for (const auto& f : std::filesystem::directory_iterator("data/zui_templates")) {
        // The text needs a name of its own: the regex iterators point into it, so it has to
        // outlive the loop over the matches.
        const std::string text = file_text(f.path());
        for (std::sregex_iterator m(text.begin(), text.end(), text_key), end; m != end; ++m) keys.insert((*m)[1]);
    }
    // These keys are listed by hand because the scans above look at menus and layouts, not at
    // code. A new fixed key in the GUI code has to be added here to be checked. "%d Life" and "%d
    // Lives" are format strings that serve as keys themselves.
    for (const char* k : {"CReload0", "CReload1", "CReload2", "CReload3", "CReload4", "CRange0", "CRange1", "CRange2",
                          "CRange3", "CRange4", "CArmor0", "CArmor1", "CArmor2", "CArmor3", "CArmor9", "CSpeed0",
                          "CSpeed1", "CSpeed2", "None", "%d Life", "%d Lives"})
        keys.insert(k);
    // The notification rows: a popup's name, description and traits.
    std::ifstream data_file("data/game_gui_data.tbl");
    std::stringstream data_text;
    data_text << data_file.rdbuf();
    const std::optional<GameGuiData> data = read_game_gui_data(data_text.str(), "game_gui_data.tbl").data;
    // A fatal assertion cannot be used in a function that returns a value, so a failed parse is
    // reported here and the guard below skips the rows.
    EXPECT_TRUE(data);
    // Takes every word that starts with "enemy_", wherever it stands in the text. An underscore
    // counts as a word character, so the boundary keeps "enemy_x" inside "big_enemy_x" from
    // matching. Words that name no template are dropped later by the database lookup.
    const std::regex enemy_word(R"(\benemy_[a-z0-9_]+)");
    std::set<std::string> shown_templates;
    if (data) {
        for (const auto& [name, row] : data->notifications) {
            // Rows of kind "enemy" build their keys from text_key: "ENEMY_GOBLIN" would add
            // "ENEMY_GOBLIN_NAME" and "ENEMY_GOBLIN_DESCRIPTION". The suffixes are joined here, so
            // the finished keys appear nowhere in the data as literals.
            if (row.kind != "enemy") continue;
            keys.insert(row.text_key + "_NAME");
            keys.insert(row.text_key + "_DESCRIPTION");
        }
    }
    // The enemies the waves and the stages send, and the towers the menus build.
    for (const char* folder : {"data/waves", "data/levels"}) {
        // The listing is not recursive: files in subfolders of these two folders are not scanned.
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            const std::string text = file_text(f.path());
            for (std::sregex_iterator m(text.begin(), text.end(), enemy_word), end; m != end; ++m)
                shown_templates.insert((*m)[0]);
        }
    }
    // The alternation is non-capturing, so group 1 is the template name in either spelling:
    // build_name = "tower_mage_zq1_lvl1" gives tower_mage_zq1_lvl1.
    const std::regex built(R"re((?:action_arg|build_name)\s*=\s*"(tower_[a-z0-9_]+)")re");
    std::vector<std::filesystem::path> tower_files{"data/menus/tower_menus.tbl"};
    for (const auto& f : std::filesystem::directory_iterator("data/templates/towers")) tower_files.push_back(f.path());
    for (const auto& file : tower_files) {
        const std::string text = file_text(file);
        for (std::sregex_iterator m(text.begin(), text.end(), built), end; m != end; ++m)
            shown_templates.insert((*m)[1]);
    }
    // Added by hand so that the boss bar's title is covered whether or not a scan found this name;
    // a duplicate has no effect in the set.
    shown_templates.insert("enemy_boss_stage_08");
    for (const std::string& name : shown_templates) {
        const EntityPtr e = db.find_template(name);
        // Names unknown to the database are passed over. A tower template whose extra data holds a
        // build_name is left out, since it points to another tower, and the pattern above also
        // gathers names from build_name fields. Enemies count without that condition.
        if (e && (e->enemy || (e->tower && !e->extra.get("build_name").is_string()))) keys.insert(unit_name_key(*e));
    }
    // The achievements' notice.
    const Value achievements = read_game_table("data/achievements_data.tbl");
    if (const Table* t = achievements.if_table()) {
        for (const Value& row : t->array()) {
            // A row without a name still adds "ACHIEVEMENT__NAME", so it shows up among the
            // missing keys unless the locale has such a text.
            const std::string name(row.if_table() ? row.if_table()->get("name").string_or("") : "");
            keys.insert("ACHIEVEMENT_" + name + "_NAME");
            keys.insert("ACHIEVEMENT_" + name + "_DESCRIPTION");
        }
    }
    return keys;
}

TEST(GuiTexts, EveryKeyTheGuiShowsHasItsEnglishText) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    const std::set<std::string> keys = keys_the_gui_shows(play.db);
    // Guards against an empty pass: if the scans found no files or the patterns stopped matching,
    // few keys would be left and the loop below would have little to complain about.
    EXPECT_GT(keys.size(), 600u) << "the menus alone name more";
    std::string missing;
    // The second argument is the fallback for an unknown key. A lone control character serves as
    // the marker because it would hardly be a real text. The missing keys are gathered and
    // compared at the end, so one failure lists them all.
    for (const std::string& k : keys)
        if (play.locale.text(k, "\x01") == "\x01") missing += k + "\n";
    EXPECT_EQ(missing, "");
}

TEST(GuiTexts, TheNotificationPopupsCarryTheirPanelTitlesDescriptionsAndDoneButton) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    // The ids and the keys do not always run in step, so each pair is spelled out:
    // "label_hero_desc_1" carries "NOTIFICATION_hero_desc_3", while "label_hero_desc_body_1"
    // carries "NOTIFICATION_hero_desc_1".
    struct Case {
        std::string popup;
        std::vector<std::pair<std::string, std::string>> labels;  // id, key
    } cases[] = {
        {"hero",
         {{"label_hero_title", "NOTIFICATION_hero_title"}, {"label_hero_desc_body_1", "NOTIFICATION_hero_desc_1"},
          {"label_hero_desc", "NOTIFICATION_hero_desc"}, {"label_hero_desc_2", "NOTIFICATION_hero_desc_2"},
          {"label_hero_desc_1", "NOTIFICATION_hero_desc_3"}}},
        {"reinforcements",
         {{"label_title_new_power", "NOTIFICATION_title_new_power"},
          {"label_reinforcements_desc_title", "NOTIFICATION_reinforcements_desc_title"},
          {"label_reinforcements_desc_body", "NOTIFICATION_reinforcements_desc_body"},
          {"label_reinforcements_desc_bullets", "NOTIFICATION_reinforcements_desc_bullets"}}},
        {"rain_of_fire",
         {{"label_title_new_power", "NOTIFICATION_title_new_power"},
          {"label_rain_of_fire_desc_title", "NOTIFICATION_rain_of_fire_desc_title"},
          {"label_rain_of_fire_desc_body", "NOTIFICATION_rain_of_fire_desc_body"},
          {"label_rain_of_fire_desc_bullets", "NOTIFICATION_rain_of_fire_desc_bullets"}}},
        {"armored_enemies", {{"label_armored_enemies_title", "NOTIFICATION_title_armored_enemies"}}},
        {"magic_resistant_enemies", {{"label_magic_resistant_enemies_title", "NOTIFICATION_title_magic_resistance"}}},
        {"rally_point", {{"label_rally_point_desc_body_1", "NOTIFICATION_rally_point_desc_body_1"}}},
        {"enemy", {{"label_enemy_title", "NOTIFICATION_title_enemy"}}},
    };
    for (const Case& c : cases) {
        ZView* popup = play.view("popup_notification_" + c.popup);
        // The check for children has to come first, because front() on an empty container is
        // undefined.
        ASSERT_TRUE(popup && !popup->children().empty()) << c.popup;
        const ZView& bg = *popup->children().front();
        EXPECT_EQ(bg.id, "bg") << c.popup << ": the panel is drawn first";
        // The cast accepts GG9View and whatever derives from it, so the class name is compared as
        // well to pin down the exact kind of panel.
        const auto* nine = dynamic_cast<const GG9View*>(&bg);
        EXPECT_TRUE(nine && nine->ok() && nine->class_name() == "GG59View") << c.popup << ": a nine-slice panel";
        for (const auto& [id, key] : c.labels) {
            auto* label = dynamic_cast<GGLabel*>(popup->ci(id));
            ASSERT_TRUE(label) << c.popup << " lacks " << id;
            // The key shows that the label asks for the right text, and the next check shows that
            // the text was really resolved in the current language.
            EXPECT_EQ(label->text_key, key) << id;
            EXPECT_EQ(label->text, play.locale.text(key)) << id;
            EXPECT_TRUE(label->fit_size) << id << " fits its box";
        }
        auto* done = dynamic_cast<GG5Button*>(popup->ci("button_done"));
        ASSERT_TRUE(done) << c.popup;
        EXPECT_TRUE(done->hit_rect) << c.popup << ": the done button's hit rectangle is its image";
        EXPECT_TRUE(done->ci("label_button_ok")) << c.popup;
    }
    // Checked once after the loop, so an error logged while the screen was set up fails the test
    // even if all the labels are right.
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// A stage's long texts in Chinese and Japanese break by characters, as the
// menus do, at a readable size: the stage's GUI follows the language in
// effect, and none is squeezed onto one line.
TEST(GuiTexts, AStagesLongTextsWrapInEveryScriptAtAReadableSize) {
    constexpr double readable = 12;  // font pixels
    // Declared outside the loop and ahead of each GuiPlay, which receives a pointer to its
    // database and must not outlive it.
    ProgramFonts fonts;
    for (const char* code : {"en", "ja", "zh-Hans", "zh-Hant"}) {
        SCOPED_TRACE(code);
        // The language is set twice, here for the fonts and below for the stage; the two have to
        // agree, or the text would be measured with fonts chosen for another language.
        fonts.db.set_locale(code);
        GuiPlay play(GuiPlayOptions{.level = "level03", .fonts = &fonts.db, .language = code});
        int long_texts = 0;
        for (const auto& [popup, id] : std::vector<std::pair<std::string, std::string>>{
                 {"reinforcements", "label_reinforcements_desc_body"},
                 {"rain_of_fire", "label_rain_of_fire_desc_body"},
                 {"hero", "label_hero_desc"},
                 {"rally_point", "label_rally_point_desc_body_1"}}) {
            ZView* view = play.view("popup_notification_" + popup);
            auto* label = view ? dynamic_cast<GGLabel*>(view->ci(id)) : nullptr;
            ASSERT_TRUE(label) << popup << " " << id;
            // No frame is played in this test, so the text is fitted by hand before its wrapped
            // lines and font size are read.
            label->fit_text();
            const GGWrapLines lines = label->get_wrap_lines();
            EXPECT_GE(label->get_fitted_font_size(), readable) << id << ": " << label->text;
            // Half a unit of slack absorbs rounding: in a box 200 wide, a line of 200.5 still
            // passes.
            EXPECT_LE(lines.width, label->size.x + 0.5) << id << ": a line runs out of the box";
            // Wrapping is demanded only where the text on a single line would be wider than its
            // box; a shorter text may rightly stay on one line in some languages.
            if (label->get_text_width(label->text) > label->size.x) {
                ++long_texts;
                EXPECT_GT(lines.count, 1) << id << ": a long text is wrapped, not squeezed";
            }
        }
        // Counted per language, so that each one proves the wrapping with at least one text and
        // does not pass because all of them happened to be short.
        EXPECT_GT(long_texts, 0) << "the case holds a text longer than its box";
    }
}

TEST(GuiTexts, AchievementIconsComeFromTheAchievementsTable) {
    const Value table = read_game_table("data/achievements_data.tbl");
    // Fatal, because the next line dereferences the table pointer.
    ASSERT_TRUE(table.is_table());
    const auto icon = achievement_icon_lookup(*table.as_table());
    EXPECT_EQ(icon("WELCOME_TO_THE_MASTERCLASS"), std::optional<double>(1));
    // An unknown name gives no value rather than 0, so a caller can tell a missing achievement
    // from an icon number.
    EXPECT_EQ(icon("NOT_AN_ACHIEVEMENT"), std::nullopt);
}

TEST(GuiEndViews, TheVictoryCardsLeaveTheGemCountAndTheButtonsClear) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.frames(300);
    win(play);
    play.frames(200);  // the buttons have fallen and the cards have come in
    ZView* cards = play.view("vd_cards");
    ASSERT_TRUE(cards && !cards->children().empty()) << "the heroes' and powers' cards are dealt";
    // The comparisons are strict, so rectangles that merely touch do not overlap: with a from x 0
    // to 100 and b starting at 100, "b.x < a.x + a.w" is 100 < 100, which is false.
    const auto overlap = [](const PixelRect& a, const PixelRect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    // Measured after the frames above, when the view has come to rest; a rectangle taken earlier
    // would describe a moment of the animation.
    const PixelRect gems = play.view("label_gems_amount")->screen_rect();
    for (const auto& card : cards->children()) {
        const PixelRect r = card->screen_rect();
        EXPECT_FALSE(overlap(r, gems)) << card->id << " covers the gem count";
        for (const char* b : {"button_vd_continue", "button_vd_restart"})
            EXPECT_FALSE(overlap(r, play.view(b)->screen_rect())) << card->id << " covers " << b;
        EXPECT_LE(r.y + r.h, play.options.height) << card->id << " leaves the screen";
    }
}

TEST(GuiEndViews, TheContinueButtonFallsOverItsFramesAndTheCardsTweenOverTheirs) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.frames(300);
    win(play);
    // The views are fetched right after the victory view opens, without frames in between, so that
    // the sampling below catches the animation from near its beginning.
    ZView* button = play.view("l3_group_vd_continue");
    ZView* card = play.view("vd_cards") ? play.view("vd_cards")->ci("group_vd_card") : nullptr;
    ASSERT_TRUE(button);
    ASSERT_TRUE(card) << "a card is dealt";
    // The card's keyframe scales; an eased row shows those between them.
    const std::vector<double> keyframes{1.2277, 0.8888, 1.1282, 1, 0.9019, 1.0719, 0.9389};
    // A set of distinct heights: a button that stands still for many frames adds one entry, not
    // one per frame.
    std::set<double> falling;
    int card_between = 0;
    for (int i = 0; i < 150; ++i) {
        play.frames(1);
        // Both bounds are excluded. A button that jumped straight from -50 to 174.5 would add
        // nothing, and one resting at 174.5 no longer counts.
        if (button->pos.y > -50 && button->pos.y < 174.5) falling.insert(button->pos.y);
        const double sc = card->scale.x;
        // Counts the frames whose scale is none of the keyframes, with a tolerance for
        // floating-point error. A scale of 1.05 counts, as its nearest keyframe, 1.0719, is about
        // 0.022 away; 1.00005 is taken as the keyframe 1.
        if (std::none_of(keyframes.begin(), keyframes.end(), [sc](double k) { return std::abs(k - sc) < 1e-4; }))
            ++card_between;
    }
    EXPECT_GE(falling.size(), 6u) << "between its keyframes the button stands in between";
    EXPECT_GE(card_between, 3) << "the card's scale moves between its keyframes";
}

TEST(GuiEndViews, TheEndViewPlaysItsFiguresFromTheirStart) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.frames(300);
    win(play);
    int figures = 0;
    for (const char* id : {"vd_exo_zudova", "vd_exo_victory_panel", "vd_exo_victory_flag"}) {
        auto* exo = dynamic_cast<GGExo*>(play.view(id));
        ASSERT_TRUE(exo) << id;
        // A figure whose clock had run since the stage began would also have counted the 300
        // frames played before the win, so a small time shows that it started with the view.
        EXPECT_LT(exo->ts, 1.0) << id << " started with the stage, " << exo->ts << " s ago";
        ++figures;
    }
    EXPECT_EQ(figures, 3);
}

// Declared ahead because the defeat test uses it before its definition, which in turn needs the
// OutcomeGame class further down.
void continue_lands_on_a_stage(const Value& outcome, int expected_level);

// The centre of a shown button of the defeat view (the victory view holds the same ids).
Vec2 defeat_button(GuiPlay& play, std::string_view id) {
    // Searching from the defeat group, not from the whole screen, keeps the victory view's button
    // of the same id from being found.
    ZView* group = play.view("group_defeat");
    ZView* b = group ? group->ci(id) : nullptr;
    EXPECT_TRUE(b) << id;
    // The expectation above does not stop the function, so a missing button returns a point off
    // the screen.
    if (!b) return {-1, -1};
    // Walks from the button up to the root, because a button that is not hidden itself is still
    // out of sight when one of its parents is.
    for (ZView* v = b; v; v = v->parent()) EXPECT_FALSE(v->hidden) << id << " is hidden under " << v->id;
    const PixelRect r = b->screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

TEST(GuiEndViews, DefeatRestartPlaysTheStageAgainAndItsContinueLeavesIt) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.frames(30);
    // Setting the lives is enough: the running stage notices that none are left and opens the
    // defeat view by itself.
    play.store().lives = 0;
    ASSERT_TRUE(play.play_until([&] { return play.shown("defeat_view"); }, 10));
    play.frames(260);  // the defeat buttons fall in
    play.click(defeat_button(play, "button_vd_restart"));
    // The restart needs a moment to take effect. The store is asked for anew after it, so the
    // checks look at the restarted stage.
    play.frames(2);
    EXPECT_TRUE(play.store().game_outcome.is_nil()) << "a fresh stage";
    EXPECT_FALSE(play.shown("defeat_view"));
    EXPECT_TRUE(play.done.is_nil()) << "restart stays on the stage";

    // The second defeat happens in the same session, which shows that a restarted stage can be
    // lost and left like the first one.
    play.store().lives = 0;
    ASSERT_TRUE(play.play_until([&] { return play.shown("defeat_view"); }, 10));
    play.frames(260);
    play.click(defeat_button(play, "button_vd_continue"));
    ASSERT_TRUE(play.done.is_table()) << "continue leaves the stage";
    // Not truthy covers both an explicit false and an outcome without the field.
    EXPECT_FALSE(play.done.as_table()->get("victory").truthy());
    // After a defeat the path through the director leads back to the same stage, hence 3 and not
    // 4.
    continue_lands_on_a_stage(play.done, 3);
}

// A game screen that ends its first showing with a given outcome, then
// stays; it counts its draws and the keys it gets.
class OutcomeGame final : public GameScreenItem {
public:
    explicit OutcomeGame(Value outcome) : m_outcome(std::move(outcome)) {}
    void set_stage(std::shared_ptr<StageHandle> stage) override { m_stage = std::move(stage); }
    const std::shared_ptr<StageHandle>& stage() const override { return m_stage; }
    // Called for each showing of the same object. The showings add up, while draws and keys start
    // again from zero, so their counts belong to the current showing.
    void init(int, int, DoneCallback done) override {
        m_done = std::move(done);
        ++showings;
        draws = keys = 0;
    }
    void update(double) override {
        // The exchange empties m_done before the callback runs, so the outcome is delivered once
        // even if update comes again, and a callback stored by a new init during the call is not
        // wiped out. From the second showing on, the screen does not end itself.
        if (showings == 1 && m_done) std::exchange(m_done, nullptr)(m_outcome);
    }
    void draw(Renderer&) override { ++draws; }
    void keypressed(std::string_view, bool) override { ++keys; }
    int showings = 0, draws = 0, keys = 0;

private:
    Value m_outcome;
    std::shared_ptr<StageHandle> m_stage;
    DoneCallback m_done;
};

// What "continue" on the real end view hands the director, on to the next screen.
void continue_lands_on_a_stage(const Value& outcome, int expected_level) {
    DirectorRig rig;
    rig.setup.screens = make_stand_in_screens(*rig.flow, 2, &rig.journal, 8);
    auto game = std::make_shared<OutcomeGame>(outcome);
    // The factory hands out the same object each time. That is what lets showings reach 2 and
    // keeps the counters within reach of this function.
    rig.setup.screens.game = [game] { return game; };
    rig.start(Table::make_record({{"level", 3}}));
    bool landed = false;
    // Stops as soon as the stage has landed; 400 frames is the limit that turns a dead end into a
    // failure instead of an endless loop.
    for (int i = 0; i < 400 && !landed; ++i) {
        rig.frame();
        const auto& active = rig.director->active_item();
        // The second showing alone is not enough: the screen must also be the active one, with
        // nothing queued behind it, and must have drawn. As init clears the draws, the count
        // cannot stem from the first showing.
        landed = game->showings == 2 && active.get() == game.get() && !rig.director->queued_item() && game->draws > 0;
    }
    ASSERT_TRUE(landed) << "after the map's stand-in a stage shows again";
    ASSERT_TRUE(game->stage());
    EXPECT_EQ(game->stage()->request().level_idx, expected_level);
    rig.director->keypressed("a", false);
    // Exactly one, since init cleared the count when the second showing began.
    EXPECT_EQ(game->keys, 1) << "the screen takes input";
}

TEST(GuiEndViews, ContinueAfterAVictoryLeadsToTheNextStage) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.frames(300);
    win(play);
    play.frames(160);
    play.click_view("button_vd_continue");
    ASSERT_TRUE(play.done.is_table()) << "continue ends the stage's screen";
    continue_lands_on_a_stage(play.done, 4);
}

// Without a pointer: the first arrow shows the focus on the end's likely
// button (on after a victory, again after a defeat), return or the pad's A
// presses it; also after a last cinematic that left the HUD away (stage 18's
// end).
TEST(GuiEndViews, TheKeysAndThePadPressTheEndsButtons) {
    // The keys and pad buttons are pressed in the order listed, the first to show the focus and
    // the second to press it. hud_away has a default, so most rows can leave it out.
    struct Case {
        const char* name;
        bool victory;
        std::vector<std::string> keys, pads;
        bool hud_away = false;
    };
    const Case cases[] = {
        {"victory by keys", true, {"down", "return"}, {}},
        {"defeat by the pad", false, {}, {"dpdown", "a"}},
        {"victory by keys with the HUD away", true, {"down", "return"}, {}, true},
        {"victory by the pad with the HUD away", true, {}, {"dpdown", "a"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPlay play(GuiPlayOptions{.level = "level03"});
        play.frames(300);
        // Sent before the stage ends, so the end view has to open and take input while the rest of
        // the HUD is away.
        if (c.hud_away) emit_signal(play.store(), "hide-gui");
        if (c.victory) {
            win(play);
        } else {
            // Unlike win, this does not wait for the view; the wait below does, and after a
            // victory that wait finds the view already shown.
            play.store().lives = 0;
        }
        ASSERT_TRUE(play.play_until([&] { return play.shown(c.victory ? "victory_view" : "defeat_view"); }, 10));
        play.frames(260);  // the buttons fall in
        // The presses follow each other without a frame in between, so the focus set by the arrow
        // must be in force at once for the next press.
        for (const std::string& k : c.keys) play.screen_input().keypressed(k, false);
        for (const std::string& b : c.pads) play.screen_input().gamepadpressed(1, b);
        play.frames(2);
        // The two ends differ in what the likely button does: continue fills done and leaves the
        // screen, while restart leaves done empty and clears the outcome.
        if (c.victory) {
            ASSERT_TRUE(play.done.is_table()) << "continue ends the stage's screen";
            EXPECT_TRUE(play.done.as_table()->get("victory").truthy());
        } else {
            EXPECT_TRUE(play.done.is_nil()) << "restart stays on the stage";
            EXPECT_TRUE(play.store().game_outcome.is_nil()) << "a fresh stage";
        }
    }
}

TEST(GuiEndViews, TheMapsStandInPassesOnAsTheMapWould) {
    struct Case {
        Value args;
        std::string next;
        double level;
    } cases[] = {
        {Value(Table::make_record({{"victory", true}, {"level_idx", 3}, {"level_mode", 1}})), "game", 4},
        {Value(Table::make_record({{"victory", false}, {"level_idx", 3}, {"level_mode", 1}})), "game", 3},
        {Value(Table::make_record({{"level_idx", 1}, {"next_item_name", "map"}})), "game", 2},
        {Value(Table::make_record({{"victory", true}, {"level_idx", 8}})), "credits", 0},
        {Value(), "game", 1},
    };
    for (const Case& c : cases) {
        // The second argument is the last stage. With 8, a victory on 3 leads to 4 and a defeat on
        // 3 stays on 3, but a victory on 8 leads to the credits. Arguments without a victory field
        // move on as well, from 1 to 2, and no arguments at all start at stage 1.
        const Value out = map_stand_in_outcome(c.args, 8);
        ASSERT_TRUE(out.is_table());
        EXPECT_EQ(out.as_table()->get("next_item_name").string_or(""), c.next);
        // A level of 0 in a case means that none is expected, as for the credits. Elsewhere a
        // missing level_idx reads as 0 and fails against the positive number.
        if (c.level > 0) {
            EXPECT_EQ(out.as_table()->get("level_idx").number_or(0), c.level);
        }
    }
}

}  // namespace
}  // namespace zq
