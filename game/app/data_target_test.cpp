// Every kind of data file reads its phone-only entries on a phone build and
// its default on this build's desktop target: the readers take the program's
// target, set once, with no target of their own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "framework/core/data_target.hpp"
#include "framework/core/format.hpp"
#include "framework/core/log.hpp"
#include "framework/core/notation.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/skeletal_files.hpp"
#include "framework/engine/sound_test_folder.hpp"
#include "framework/shell/screen_flow.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/balance/build_target.hpp"
#include "game/balance/debug_pages.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/gui/game_gui_data.hpp"
#include "game/screens/data_tables.hpp"
#include "game/upgrades/game_upgrade_tree.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the files a case writes.
struct Folder {
    // The process id in the name keeps two test processes running at once out of each other's
    // files. Inside one process the path is the same for each Folder, so one has to be destroyed
    // before the next is made.
    fs::path dir = fs::temp_directory_path() / ("zq_data_target_" + std::to_string(::getpid()));
    Folder() { fs::create_directories(dir); }
    // The error_code overload of remove_all reports a failure through ec instead of throwing. An
    // exception leaving a destructor would end the whole test program, so a failed clean-up is
    // dropped here.
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, flushed and closed at the end of this statement, so the text
        // is on disk before the path reaches a reader. Opening it also truncates, so a case that
        // runs twice in one folder simply rewrites its file.
        std::ofstream(dir / name) << text;
        return dir / name;
    }
};

// read runs twice per case, once under each target, and its text is compared with phone and then
// desktop. The two expected texts must differ, or the case could not tell which entry was taken.
struct Case {
    const char* kind;
    // What the reader made of its entry `OVT(<default>, "phone", <phone value>)`.
    std::function<std::string(const Folder&)> read;
    const char* phone;
    const char* desktop;
};

// Gives the short form the expected texts are written in: 9 becomes "9" and 1.5 becomes "1.5",
// where std::to_string would give "9.000000".
std::string number(double v) { return format("%s", v); }

// No reader here is handed a target, so what it returns depends on the scope open when the test
// calls it. Fallbacks such as "unread" or -1 match neither expected text, so a failed read shows
// up as a mismatch under both targets.
const Case k_cases[] = {
    {"screen flow",
     [](const Folder&) {
         const FlowRead r = read_screen_flow(
             R"(return {item_props = {a = {type = "screen", src = OVT("screen_a", "phone", "screen_a_phone")}}})",
             "flow.tbl");
         return r.flow && r.flow->row("a") ? r.flow->row("a")->src : std::string("unread");
     },
     "screen_a_phone", "screen_a"},
    {"animation table",
     [](const Folder&) {
         const AnimationTableText r =
             read_animation_table(R"(return {a_idle = {prefix = "a", from = 1, to = OVT(9, "phone", 4)}})", false);
         const auto it = r.entries.find("a_idle");
         return it == r.entries.end() ? std::string("unread") : number(it->second.to);
     },
     "4", "9"},
    {"tower menus",
     [](const Folder&) {
         const TowerMenusRead r = read_tower_menus(R"(return { holder = { {
             {action = "tw_upgrade", action_arg = "tower_build_archers", type = "archers", preview = "archers",
              image = OVT("ring", "phone", "ring_phone")} } } })",
                                                   "m.tbl", [](std::string_view key) { return std::string(key); });
         // The outer list under holder contains the menus and the inner one its buttons, so this
         // takes menu 1 and then its first button.
         const auto* menu = r.table ? r.table->menu("holder", 1) : nullptr;
         return menu && !menu->empty() ? (*menu)[0].image : std::string("unread");
     },
     "ring_phone", "ring"},
    {"GUI data",
     [](const Folder&) {
         const GameGuiDataRead r = read_game_gui_data(
             R"(return {notifications = {}, tower_menu_buttons_hit_rect_factors = {tw_sell = OVT(1, "phone", 1.5)}})",
             "gui.tbl");
         return r.data ? number(r.data->hit_rect_factor("tw_sell")) : std::string("unread");
     },
     "1.5", "1"},
    {"debug pages",
     [](const Folder&) {
         // Here OVT chooses between whole tables, not single values, so the page count shows the
         // choice: two pages on a phone, one on the desktop.
         const DebugPagesRead r =
             read_debug_pages(R"(return {enemy_pages = OVT({{"a"}}, "phone", {{"a"}, {"b"}})})", "d.tbl");
         return number(static_cast<double>(r.pages.pages.size()));
     },
     "2", "1"},
    {"screen data table",
     [](const Folder& f) {
         const LoadedTable r = load_data_table(f.write("shop.tbl", R"(return {price = OVT(10, "phone", 7)})"));
         return r.table ? number(r.table->get("price").number_or(-1)) : std::string("unread");
     },
     "7", "10"},
    {"upgrade effects",
     [](const Folder& f) {
         LogHub logs;
         const TablePtr t = game::GameUpgradeTree::load_effects(
             f.write("effects.tbl", R"(return {gold = OVT(10, "phone", 20)})"), Logger(logs, "upgrades"));
         return number(t->get("gold").number_or(-1));
     },
     "20", "10"},
    {"waves",
     [](const Folder& f) {
         // The file name has to agree with the "wt" and campaign mode passed to load below. With
         // groups empty, the starting gold is the only thing the case looks at.
         f.write("wt_waves_campaign.tbl", R"(return {cash = OVT(300, "phone", 450), groups = {}})");
         LogHub logs;
         WaveDb db(logs, f.dir, false);
         return db.load("wt", GAME_MODE_CAMPAIGN, {}) ? number(db.initial_gold()) : std::string("unread");
     },
     "450", "300"},
    {"sound settings",
     [](const Folder& f) {
         f.write("settings.tbl", R"(return {source_groups = {SFX = {max_sources = OVT(4, "phone", 2)}}})");
         f.write("sounds.tbl", "return {}");
         f.write("groups.tbl", "return {}");
         sound_test::SoundRig rig;
         // init receives the folder, not a file, so all three tables are written before it runs;
         // two of them are empty because only the SFX limit matters.
         if (!rig.db.init(f.dir.string())) return std::string("unread");
         const auto g = rig.db.source_groups().find("SFX");
         return g == rig.db.source_groups().end() ? std::string("unread") : number(g->second.max_sources);
     },
     "2", "4"},
    {"skeletal animation",
     [](const Folder&) {
         const SkeletalRead r = read_skeletal_text(
             SkeletalForm::exo3, "a", R"(return {fps = OVT(30, "phone", 15), animations = {{name = "idle", frames = {{}}}}})");
         // fps is optional and is dereferenced only once it is known to be set. Otherwise the
         // reader's own error joins the text, so the failed comparison prints the cause.
         return r.ok() && r.definition->fps ? number(*r.definition->fps) : std::string("unread: " + r.error);
     },
     "15", "30"},
    {"skeletal definition",
     [](const Folder&) {
         const SkeletalRead r = read_skeletal_text(
             SkeletalForm::definition, "a",
             R"(return {fps = OVT(30, "phone", 15), parts = {}, animations = {{name = "idle", frames = {{parts = {}}}}}})");
         return r.ok() && r.definition->fps ? number(*r.definition->fps) : std::string("unread: " + r.error);
     },
     "15", "30"},
};

TEST(DataTarget, EachKindOfFileReadsItsPhoneEntryOnlyOnAPhoneBuild) {
    BuildTarget phone = game::zq6_build_target();
    // Only the target field changes, so the phone and desktop runs differ in nothing else.
    phone.target = std::string(OV_PHONE);
    for (const Case& c : k_cases) {
        SCOPED_TRACE(c.kind);
        // Made afresh for each case, so files left by one case cannot feed the next.
        const Folder folder;
        {
            // The inner braces close the phone scope before the desktop one opens. For the screen
            // flow case the first read gives "screen_a_phone" and the second "screen_a".
            const DataTargetScope on(phone);
            EXPECT_EQ(c.read(folder), c.phone);
        }
        const DataTargetScope on(game::zq6_build_target());
        EXPECT_EQ(c.read(folder), c.desktop);
    }
}

// A text checked before the stage loads is taken by the load only when both
// read for the same target.
TEST(DataTarget, AKeptReadIsTakenOnlyForTheTargetItWasCheckedFor) {
    const std::string text = R"(return {v = OVT(1, "phone", 2)})";
    BuildTarget phone = game::zq6_build_target();
    phone.target = std::string(OV_PHONE);
    // Opened before the check, so that the text is checked for the phone, and still in force for
    // both reads below.
    const DataTargetScope on(phone);
    KeptReads kept;
    ASSERT_FALSE(kept.check(text, NotationMode::data));
    // The desktop target passed here outranks the phone scope, so the result is 1; taking the kept
    // phone read would give 2.
    EXPECT_EQ(read_notation(text, NotationMode::data, game::zq6_build_target()).value.as_table()->get("v"), Value(1));
    // With no target argument the read follows the open scope, hence the phone value.
    EXPECT_EQ(read_notation(text, NotationMode::data).value.as_table()->get("v"), Value(2));
}

}  // namespace
}  // namespace zq
