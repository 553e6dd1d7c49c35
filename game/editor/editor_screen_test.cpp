#include "game/editor/editor_screen.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "framework/core/notation.hpp"
#include "framework/engine/platform_services.hpp"
#include "framework/engine/recording_renderer.hpp"
#include "framework/ui/ui_env.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/level_patches.hpp"
#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"
#include "framework/sim/test_stage.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/screen_test_kit.hpp"
#include "game/registration/game_registration.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;
using menu_play_kit::MenuPlay;

std::string slurp(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const fs::path& f) {
    struct ::stat st {};
    return ::stat(f.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0u;
}

const std::vector<std::string> k_files{"_data.tbl", "_loc.tbl", "_paths.tbl", "_grid.tbl"};

// The editor on a copy of stage 3's files, in a 1024 x 768 window.
struct EditorPlay : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("zq_editor_screen_" + std::to_string(::getpid()));
    std::unique_ptr<MenuPlay> play;
    EditorScreen* editor = nullptr;

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const std::string& f : k_files) fs::copy_file("data/levels/level03" + f, dir / ("level03" + f));
        play = std::make_unique<MenuPlay>(menu_play_kit::MenuPlayOptions{.width = 1024, .height = 768});
        EditorScreenSetup setup;
        setup.levels = dir;
        setup.level = 3;
        editor = &play->open<EditorScreen>(setup);
    }
    void TearDown() override {
        play.reset();
        fs::remove_all(dir);
    }
    Vec2 screen_of(Vec2 world) const { return editor->gui()->g2u(world); }
    void ctrl_key(std::string_view k) {
        editor->keypressed_consumed("lctrl", false);
        play->key(k);
        editor->keyreleased("lctrl");
        play->frames(1);
    }
    /// The layout's view `id` as a T; the test ends with a failure when there is none.
    template <class T>
    T& the(const std::string& id) const {
        T* v = dynamic_cast<T*>(play->view(id));
        if (!v) throw std::runtime_error("the editor shows no " + id);
        return *v;
    }
    std::string original(const std::string& f) const { return slurp("data/levels/level03" + f); }
    std::string saved(const std::string& f) const { return slurp(dir / ("level03" + f)); }
};

TEST_F(EditorPlay, TheLayoutHoldsEveryControlOnceAndEachPanelsTitleSecond) {
    std::map<std::string, int> ids;
    std::function<void(const ZView&)> walk = [&](const ZView& v) {
        if (!v.id.empty() && v.id != "scroll_content") ++ids[v.id];  // the scroll lists' own
        for (const auto& c : v.children()) walk(*c);
    };
    walk(*play->root());
    for (const auto& [id, n] : ids) EXPECT_EQ(n, 1) << id;
    for (const char* panel : {"tools", "entities", "inspector", "paths", "grid", "flags", "nav", "overrides", "patches",
                              "particles", "settings"}) {
        const ZView* p = play->view(panel);
        ASSERT_TRUE(p) << panel;
        ASSERT_GE(p->children().size(), 2u);
        EXPECT_EQ(p->children()[1]->id, std::string(panel) + "_title");
        EXPECT_EQ(p->children()[0]->id, std::string(panel) + "_close");
    }
    for (std::size_t k = 1; k <= NF_LIST.size(); ++k) EXPECT_TRUE(play->view("flags_flag_" + std::to_string(k))) << k;
    EXPECT_TRUE(play->shown("tools"));
    EXPECT_FALSE(play->shown("entities"));
    EXPECT_TRUE(play->lines(LogLevel::error).empty()) << play->lines(LogLevel::error).front();
}

// E opens the entities panel and the template field then takes the typing;
// Escape with an entity selected only clears the selection.
TEST_F(EditorPlay, ToolKeysOpenPanelsAndAFieldTakesTheTyping) {
    play->key("e");
    EXPECT_TRUE(play->shown("entities"));
    EXPECT_EQ(editor->gui()->active_tool(), "entities");
    editor->textinput("x");
    play->key("e");
    EXPECT_TRUE(play->shown("entities")) << "a second E goes into the template field";
    EXPECT_EQ(the<ZEProp>("entities_insert_template").value, "tower_holderx");
    play->click(screen_of({480, 360}));
    ASSERT_TRUE(editor->entity_selected);
    EXPECT_TRUE(play->shown("inspector"));
    // The visibility switch hides the marker, not the level's data.
    play->click_view("inspector_visible");
    EXPECT_TRUE(editor->hidden_entities.contains(*editor->entity_selected));
    EXPECT_FALSE(editor->is_changed());
    play->key("escape");
    EXPECT_FALSE(editor->entity_selected);
    EXPECT_TRUE(play->shown("entities"));
    play->key("escape");
    EXPECT_FALSE(play->shown("entities"));
    EXPECT_EQ(editor->gui()->active_tool(), "tools");
    // G then Q/E/W: the paint type; - and = the brush, kept within 1 and 21.
    play->key("g");
    play->key("w");
    EXPECT_EQ(editor->gui()->paint().grid_paint, TERRAIN_WATER);
    play->key("s");
    play->key("e");
    EXPECT_EQ(editor->gui()->paint().grid_paint, TERRAIN_LAND | TERRAIN_SHALLOW) << "the flags survive a new type";
    play->key("-");
    EXPECT_EQ(editor->gui()->paint().grid_brush_size, 1);
    for (int i = 0; i < 12; ++i) play->key("=");
    EXPECT_EQ(editor->gui()->paint().grid_brush_size, 21);
}

// A holder dragged on the level and saved with Ctrl+S: the locations file
// holds its new place and nothing else changed.
TEST_F(EditorPlay, AHolderDraggedAndSavedChangesOnlyItsPlace) {
    play->key("e");
    play->click(screen_of({480, 360}));  // holder 4 of stage 3
    ASSERT_TRUE(editor->entity_selected);
    const EditorEntity* e = editor->level().entity(*editor->entity_selected);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->item->get("id"), Value("4"));
    EXPECT_EQ(the<ZEProp>("inspector_template").value, "tower_holder");
    play->drag(screen_of({480, 360}), screen_of({530, 300}));
    EXPECT_TRUE(editor->is_changed());
    EXPECT_EQ(the<ZELabel>("tools_level_title").text, "Level (*)");
    play->key("right");  // one more unit along +x
    auto* rally = dynamic_cast<ZEPropCoords*>(play->view("inspector_rally_pos"));
    ASSERT_TRUE(rally) << "the inspector shows the spot's rally point";
    EXPECT_EQ(rally->value, (Vec2{546, 382}));
    ctrl_key("s");
    EXPECT_FALSE(editor->is_changed());
    EXPECT_EQ(the<ZELabel>("tools_level_title").text, "Level");
    for (const std::string f : {"_data.tbl", "_paths.tbl", "_grid.tbl"}) EXPECT_EQ(saved(f), original(f)) << f;

    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(3, 1));
    const ReadResult before = read_notation(original("_loc.tbl"), NotationMode::literal);
    ASSERT_TRUE(before.ok());
    const Table& hb = *before.value.as_table()->get("holders").as_table();
    const Table& ha = *back.locations()->get("holders").as_table();
    ASSERT_EQ(ha.length(), hb.length());
    for (std::size_t i = 1; i <= hb.length(); ++i) {
        const TablePtr b = hb.at(i).as_table()->deep_copy();
        if (b->get("id") == Value("4")) {
            b->set("pos", Value(Table::make_record({{"x", 531}, {"y", 300}})));
            // Its soldiers' rally point came along, 51 right and 60 down.
            b->set("rally_pos", Value(Table::make_record({{"x", 546}, {"y", 382}})));
        }
        EXPECT_TRUE(b->deep_equals(*ha.at(i).as_table())) << "holder " << i;
    }
    // Undo after a save puts the holder back (and marks the level changed again).
    ctrl_key("z");
    ctrl_key("z");
    EXPECT_TRUE(editor->is_changed());
}

// A point added on path 1 with the right button and saved: the paths file
// has it, its lanes are made again, the other paths and files stay.
TEST_F(EditorPlay, APathNodeAddedWithTheRightButtonIsSavedWithItsLanes) {
    play->key("p");
    ASSERT_TRUE(play->shown("paths"));
    EXPECT_EQ(editor->path_selected, 1) << "showing the panel selects path 1";
    const PathCurve before = editor->level().paths().curves[0];
    // A press on node 7 of path 1 selects it; a right press then subdivides after it.
    const Vec2 node4 = before.nodes[6];
    editor->mousemoved(screen_of(node4).x, screen_of(node4).y, 0, 0, false);
    editor->mousepressed(screen_of(node4).x, screen_of(node4).y, 1, false);
    editor->mousereleased(screen_of(node4).x, screen_of(node4).y, 1, false);
    play->frames(1);
    ASSERT_EQ(editor->gui()->path_nodes_selected().size(), 1u);
    EXPECT_EQ(editor->gui()->path_nodes_selected().front(), (std::pair<int, int>{1, 7}));
    EXPECT_EQ(the<ZEProp>("path_node_id").value, "7 / node");
    const Vec2 mid = bezier_point(before.nodes[6], before.nodes[7], before.nodes[8], before.nodes[9], 0.5);
    const Vec2 at = screen_of(mid);
    editor->mousepressed(at.x, at.y, 2, false);
    editor->mousereleased(at.x, at.y, 2, false);
    play->frames(1);
    ctrl_key("s");
    for (const std::string f : {"_data.tbl", "_loc.tbl", "_grid.tbl"}) EXPECT_EQ(saved(f), original(f)) << f;
    std::string error;
    const std::optional<PathFile> was = read_paths_file(original("_paths.tbl"), error);
    const std::optional<PathFile> now = read_paths_file(saved("_paths.tbl"), error);
    ASSERT_TRUE(was && now) << error;
    ASSERT_EQ(now->curves.size(), was->curves.size());
    EXPECT_EQ(now->curves[0].nodes.size(), was->curves[0].nodes.size() + 3);
    const Vec2 added = now->curves[0].nodes[9];
    const Vec2 pressed = editor->gui()->u2g(at);
    EXPECT_NEAR(added.x, pressed.x, 0.01);
    EXPECT_NEAR(added.y, pressed.y, 0.01);
    for (std::size_t i = 1; i < was->curves.size(); ++i) EXPECT_EQ(now->curves[i], was->curves[i]) << i;
    ASSERT_TRUE(now->paths && was->paths);
    for (std::size_t i = 1; i < was->paths->size(); ++i) EXPECT_EQ((*now->paths)[i], (*was->paths)[i]) << "lanes " << i;
    EXPECT_NE((*now->paths)[0], (*was->paths)[0]) << "path 1's lanes follow its new point";
    EXPECT_EQ(now->active, was->active);
    EXPECT_EQ(now->connections, was->connections);
}

// Painting with the grid tool: a click paints the brush's cells, the right
// button land with no-walk; painting what is there already changes nothing.
TEST_F(EditorPlay, GridPaintingWritesTheCellsUnderTheBrush) {
    play->key("g");
    ASSERT_TRUE(play->shown("grid"));
    play->click_view("paint_type_water");
    TerrainGrid& grid = editor->level().grid();
    ASSERT_EQ(grid.cell_type(700, 150).value, TERRAIN_LAND);
    play->click(screen_of({700, 150}));
    EXPECT_EQ(grid.cell_type(700, 150).value, TERRAIN_WATER);
    EXPECT_EQ(grid.cell_type(700 + 16, 150).value, TERRAIN_LAND) << "brush 1 paints one cell";
    EXPECT_TRUE(editor->is_changed());
    play->click(screen_of({760, 150}), 2);
    EXPECT_EQ(grid.cell_type(760, 150).value, TERRAIN_LAND | TERRAIN_NOWALK);
    ctrl_key("s");
    EXPECT_EQ(saved("_loc.tbl"), original("_loc.tbl"));
    const GridFileRead back = read_grid_file(saved("_grid.tbl"));
    ASSERT_TRUE(back.file);
    const CellType c = grid.cell_type(700, 150);
    EXPECT_EQ((*back.file->main.grid)[c.i - 1][c.j - 1], TERRAIN_WATER);
    play->click(screen_of({700, 150}));
    EXPECT_FALSE(editor->is_changed()) << "painting what is there changes nothing";
}

// The nav tool on stage 1, whose holders are data items with mesh numbers:
// a click selects a holder, its pickers show its links, a picker's step
// rewrites the link, and "nearest selected" links it to its neighbours.
TEST_F(EditorPlay, TheNavToolShowsAndEditsAHoldersLinks) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level01" + f, dir / ("level01" + f));
    ASSERT_TRUE(editor->level_load(1, 1));
    play->key("n");
    ASSERT_TRUE(play->shown("nav"));
    play->click(screen_of({498, 264}));  // holder 2: right 4, left 1
    ASSERT_TRUE(editor->nav_entity_selected);
    EXPECT_EQ(the<ZEProp>("nav_holder_id").value, "2");
    auto* right = dynamic_cast<ZEEnum*>(play->view("nav_id_right"));
    auto* left = dynamic_cast<ZEEnum*>(play->view("nav_id_left"));
    auto* top = dynamic_cast<ZEEnum*>(play->view("nav_id_top"));
    EXPECT_EQ(right->get_value(), Value(4));
    EXPECT_EQ(left->get_value(), Value(1));
    EXPECT_TRUE(top->get_value().is_nil());
    EXPECT_FALSE(editor->is_changed()) << "showing the links changes nothing";
    right->children()[1]->on_click(1, 0, 0);  // "+": from holder 4 to the next number, 5
    play->frames(1);
    const Table& mesh = *editor->level().data()->get("nav_mesh").as_table();
    EXPECT_EQ(mesh.get(Key(2.0)).as_table()->get(Key(1.0)), Value(5));
    EXPECT_TRUE(editor->is_changed());
    play->click_view("nav_nearest_sel");
    EXPECT_EQ(mesh.get(Key(2.0)).as_table()->get(Key(1.0)), Value(4)) << "holder 4 at (602, 263) is the nearest to the right";
    EXPECT_EQ(mesh.get(Key(2.0)).as_table()->get(Key(3.0)), Value(1));
    ctrl_key("s");
    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(1, 1));
    EXPECT_EQ(back.data()->get("nav_mesh").as_table()->get(Key(2.0)).as_table()->get(Key(1.0)), Value(4));
    EXPECT_EQ(back.data()->get("nav_mesh").as_table()->get(Key(2.0)).as_table()->get(Key(2.0)), Value(3)) << "holder 3 lies above";
    EXPECT_EQ(slurp(dir / "level01_loc.tbl"), slurp("data/levels/level01_loc.tbl"));
}

// Renumbering gives holders standing at one spot one number and drops every link.
TEST_F(EditorPlay, RenumberingSharesANumberPerSpotAndClearsTheLinks) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level01" + f, dir / ("level01" + f));
    ASSERT_TRUE(editor->level_load(1, 1));
    play->key("n");
    play->click_view("nav_renumber_holders");
    std::map<std::string, std::set<int>> numbers;
    for (const EditorEntity& e : editor->level().entities()) {
        if (!EditorGui::is_holder(e)) continue;
        const std::optional<int> n = EditorGui::holder_number(e);
        ASSERT_TRUE(n) << e.template_name;
        numbers[EditorGui::entity_row_text(e)].insert(*n);
    }
    for (const auto& [spot, ns] : numbers) EXPECT_EQ(ns.size(), 1u) << spot;
    editor->level().data()->get("nav_mesh").as_table()->for_each(
        [](const Key&, const Value& row) { EXPECT_EQ(row.as_table()->size(), 0u); });
}

Vec2 centre(const ZView& v) {
    const PixelRect r = v.screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// In a mode without an override entry, a start patch added from the
// dropdown makes the entry; removing it again removes the list and the entry.
TEST_F(EditorPlay, AStartPatchAddedAndRemovedLeavesNoEntryBehind) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level04" + f, dir / ("level04" + f));
    ASSERT_TRUE(editor->level_load(4, GAME_MODE_IRON));
    play->key("m");
    ASSERT_TRUE(play->shown("overrides"));
    auto* add = dynamic_cast<ZEPropDropdown*>(play->view("overrides_patch_add"));
    ASSERT_EQ(add->options.size(), 3u);
    play->click(centre(*add->lv));
    ASSERT_TRUE(add->open);
    play->click(centre(*add->options[1]));
    const TablePtr& data = editor->level().data();
    const Table* entry = data->get("level_mode_overrides").as_table()->get(Key(GAME_MODE_IRON)).if_table();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get("start_level_patches").as_table()->at(1), Value("wall_explosion_d1"));
    ASSERT_EQ(add->options.size(), 2u) << "a patch in the list is not offered again";
    EXPECT_EQ(add->list[1].name, "wall_explosion_d2");
    EXPECT_TRUE(play->shown("overrides_patch_remove"));
    EXPECT_FALSE(play->shown("overrides_patch_up")) << "the first row cannot go up";
    play->click_view("overrides_patch_remove");
    EXPECT_TRUE(data->get("level_mode_overrides").as_table()->get(Key(GAME_MODE_IRON)).is_nil());
    // The upgrade switch: on writes the default 6, off takes it away again.
    play->click_view("overrides_upgrade_active");
    EXPECT_EQ(data->get("level_mode_overrides").as_table()->get(Key(GAME_MODE_IRON)).as_table()->get("max_upgrade_level"),
              Value(6));
    EXPECT_TRUE(play->shown("overrides_max_upgrade_level"));
    play->click_view("overrides_upgrade_active");
    EXPECT_TRUE(data->get("level_mode_overrides").as_table()->get(Key(GAME_MODE_IRON)).is_nil());
    EXPECT_FALSE(play->shown("overrides_max_upgrade_level"));
}

// A patch named in the patches panel, a path switched off inside it, saved:
// the data file holds the patch and the paths file's activity is untouched.
TEST_F(EditorPlay, ANewPatchRecordsItsPathSwitchAndIsSaved) {
    play->key("l");
    ASSERT_TRUE(play->shown("patches"));
    ZEProp* name = &the<ZEProp>("patches_name");
    play->click(centre(*name->lv));
    editor->textinput("2bad");
    play->key("return");
    EXPECT_FALSE(editor->level().data()->has("level_patches")) << "a name may not begin with a digit";
    EXPECT_FALSE(play->lines(LogLevel::error).empty());
    name->set_value("", true);
    play->click(centre(*name->lv));
    editor->textinput("boss_phase");
    play->key("return");
    ASSERT_EQ(editor->gui()->patch(), std::optional<std::string>("boss_phase"));
    EXPECT_EQ(the<ZEProp>("patches_editing").value, "boss_phase");
    auto* active = dynamic_cast<ZEList*>(play->view("patches_paths_active"));
    ASSERT_EQ(active->rows().size(), 2u);
    play->click(centre(*active->rows()[1]));  // path 2
    play->click_view("patches_path_deactivate");
    const Table& patch = *editor->level().data()->get("level_patches").as_table()->get("boss_phase").as_table();
    EXPECT_EQ(patch.get("paths").as_table()->get(Key(2.0)), Value(false));
    EXPECT_TRUE(editor->level().paths().active.at(2)) << "the base level's path stays active";
    ctrl_key("s");
    EXPECT_EQ(saved("_paths.tbl"), original("_paths.tbl"));
    EXPECT_EQ(saved("_loc.tbl"), original("_loc.tbl"));
    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(3, 1));
    EXPECT_EQ(back.data()->get("level_patches").as_table()->get("boss_phase").as_table()->get("paths").as_table()->get(
                  Key(2.0)),
              Value(false));
    const std::string text = saved("_data.tbl");
    EXPECT_TRUE(text.starts_with("-- Stage 3")) << "the file keeps its header";
}

// A patch made by typing its name into the patches panel; the panel stays shown.
void create_patch_by_typing(MenuPlay& play, EditorScreen& editor, const std::string& text) {
    if (!play.shown("patches")) play.click_view("tools_patches");
    auto* name = dynamic_cast<ZEProp*>(play.view("patches_name"));
    ASSERT_TRUE(name);
    play.click(centre(*name->lv));
    editor.textinput(text);
    play.key("return");
}

// A click on the patches panel's row of that name ("(base)" for the level).
void click_patch_row(MenuPlay& play, const std::string& text) {
    auto* list = dynamic_cast<ZEList*>(play.view("patches_list"));
    ASSERT_TRUE(list);
    for (ZELabel* row : list->rows()) {
        if (row->text == text) {
            play.click(centre(*row));
            return;
        }
    }
    FAIL() << "no patch row " << text;
}

const Table* entity_items(const EditorLevel& level) { return level.data()->get("entities_list").if_table(); }

// The base item of the data's entity list with that template and place.
const Table* base_item(const EditorLevel& level, std::string_view tmpl, Vec2 at) {
    for (const Value& v : entity_items(level)->array()) {
        const Table* t = v.if_table();
        const Table* p = t ? t->get("pos").if_table() : nullptr;
        if (t && p && t->get("template") == Value(std::string(tmpl)) && p->get("x") == Value(at.x) &&
            p->get("y") == Value(at.y))
            return t;
    }
    return nullptr;
}

// The fisherman dragged while a patch is edited: the move is the patch's
// `set` of the fisherman's new `_patch_id`, the base item keeps its place,
// the saved file reads back so, and the base level shows him where he was.
// An entity inserted there is the patch's `add`; a deleted one the patch's
// `removed`, undone by Ctrl+Z.
TEST_F(EditorPlay, AnEntityMovedWhileAPatchIsEditedLandsInThatPatchOnly) {
    create_patch_by_typing(*play, *editor, "boss_phase");
    ASSERT_EQ(editor->gui()->patch(), std::optional<std::string>("boss_phase"));
    play->click_view("tools_entities");
    ASSERT_EQ(editor->gui()->active_tool(), "entities");
    play->click(screen_of({330, 250}));
    ASSERT_TRUE(editor->entity_selected);
    EXPECT_EQ(editor->level().entity(*editor->entity_selected)->template_name, "decal_stage_03_fisherman");
    EXPECT_FALSE(editor->level().patch_change(*editor->entity_selected)) << "selecting changes nothing";
    play->drag(screen_of({330, 250}), screen_of({360, 280}));
    const int id = *editor->entity_selected;
    EXPECT_TRUE(editor->level().patch_change(id)) << "the moved entity is marked";
    EXPECT_EQ(editor->level().entity(id)->pos(), (Vec2{360, 280})) << "the level shows the patch";
    const Table* base = base_item(editor->level(), "decal_stage_03_fisherman", {330, 250});
    ASSERT_TRUE(base) << "the base item keeps its place";
    EXPECT_EQ(base->get("_patch_id"), Value(1));

    // Inserted and deleted inside the patch.
    ZEProp* tmpl = &the<ZEProp>("entities_insert_template");
    play->click(centre(*tmpl->lv));
    for (std::size_t i = tmpl->value.size(); i > 0; --i) play->key("backspace");
    editor->textinput("decal_stage_03_cow");
    ASSERT_EQ(tmpl->value, "decal_stage_03_cow");
    play->click_view("entities_insert");
    ASSERT_TRUE(editor->entity_selected);
    const std::size_t base_count = entity_items(editor->level())->length();
    EXPECT_EQ(base_count, read_notation(original("_data.tbl"), NotationMode::data)
                              .value.as_table()
                              ->get("entities_list")
                              .as_table()
                              ->length())
        << "an entity the patch adds is not the base level's";
    // Clicks on one spot go through the entities stacked there.
    for (int i = 0; i < 4 && !(editor->entity_selected && editor->level().entity(*editor->entity_selected)->template_name ==
                                                             "decal_stage_03_fish");
         ++i)
        play->click(screen_of({250, 200}));
    ASSERT_EQ(editor->level().entity(*editor->entity_selected)->template_name, "decal_stage_03_fish");
    play->key("delete");
    for (int i : editor->level().entities_at({250, 200}))
        EXPECT_NE(editor->level().entity(i)->template_name, "decal_stage_03_fish") << "the patch's removal shows";
    const auto patch_changes = [&]() -> const Table& {
        const Table& patches = *editor->level().data()->get("level_patches").as_table();
        return *patches.get("boss_phase").as_table()->get("entities").as_table();
    };
    const Table& changes = patch_changes();
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes.get(Key(2.0)).as_table()->get("add").as_table()->get("template") == Value("decal_stage_03_cow"));
    EXPECT_EQ(changes.get(Key(3.0)).as_table()->get("removed"), Value(true));
    EXPECT_TRUE(base_item(editor->level(), "decal_stage_03_fish", {250, 200})) << "the item stays";
    ctrl_key("z");
    EXPECT_EQ(editor->level().entities_at({250, 200}, 2).size(), 1u) << "the patch's deletion is undone";
    const Table& undone = patch_changes();
    EXPECT_TRUE(undone.get(Key(3.0)).is_nil());

    ctrl_key("s");
    EXPECT_EQ(saved("_loc.tbl"), original("_loc.tbl"));
    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(3, 1));
    const Table& patch = *back.data()->get("level_patches").as_table()->get("boss_phase").as_table();
    const Table& moved = *patch.get("entities").as_table()->get(Key(1.0)).as_table();
    EXPECT_TRUE(moved.get("set").as_table()->get("pos").as_table()->deep_equals(
        *Table::make_record({{"x", 360}, {"y", 280}})));
    EXPECT_TRUE(base_item(back, "decal_stage_03_fisherman", {330, 250}));
    back.set_patch("boss_phase");
    ASSERT_EQ(back.entities_at({360, 280}, 2).size(), 1u);
    EXPECT_EQ(back.entity(back.entities_at({360, 280}, 2)[0])->template_name, "decal_stage_03_fisherman");

    // The game's own patching, on its templates, reads the saved patch so too.
    TestStage game(game::game_registrations());
    game.store.level_name = "level03";
    game.store.level = std::make_shared<StageScript>();
    game.store.level->data = back.data();
    game.start({}, {});
    insert_entities(game.store, back.data()->get("entities_list").as_table());
    game.ticks(1);
    apply_patch(game.store, "boss_phase");
    game.ticks(1);
    std::map<std::string, std::vector<Vec2>> placed;
    for (const auto& [eid, e] : game.store.entities) {
        if (e->pos && !e->pending_removal) placed[std::string(e->template_name.view())].push_back({e->pos->x, e->pos->y});
    }
    EXPECT_EQ(placed["decal_stage_03_fisherman"], (std::vector<Vec2>{{360, 280}}));
    EXPECT_EQ(placed["decal_stage_03_cow"], (std::vector<Vec2>{{90, 420}, {512, 334}})) << "the patch's own cow";
    EXPECT_TRUE(game.capture->texts(LogLevel::error).empty());
    EXPECT_EQ(placed["decal_stage_03_fish"].size(), 3u) << "the undone deletion is not in the patch";

    // With the entities panel hidden, a click on a marked entity picks it
    // and shows the panel; one on an unchanged entity picks nothing.
    play->click_view("tools_entities");
    ASSERT_FALSE(play->shown("entities"));
    play->click(screen_of({90, 420}));  // the base cow: the patch leaves it
    EXPECT_FALSE(editor->entity_selected);
    play->click(screen_of({360, 280}));
    ASSERT_TRUE(editor->entity_selected);
    EXPECT_TRUE(play->shown("entities"));
    EXPECT_EQ(editor->level().entity(*editor->entity_selected)->template_name, "decal_stage_03_fisherman");

    // "Mark Entities" off: the screen no longer marks the patch's changes.
    EXPECT_TRUE(editor->patches_entities_shown);
    play->click_view("patches_show_entities");
    EXPECT_FALSE(editor->patches_entities_shown);

    // The base level again: he stands where he stood.
    click_patch_row(*play, "(base)");
    EXPECT_FALSE(editor->gui()->patch());
    ASSERT_EQ(editor->level().entities_at({330, 250}, 2).size(), 1u);
    EXPECT_TRUE(editor->level().entities_at({360, 280}, 2).empty());
}

// A patch made after a base-level move is undone with that move: the editor
// then edits the base level, so the next move is the base's, not a lost patch's.
TEST_F(EditorPlay, UndoingPastAPatchsCreationEditsTheBaseLevel) {
    play->key("e");
    play->click(screen_of({330, 250}));
    ASSERT_TRUE(editor->entity_selected);
    play->key("right");
    create_patch_by_typing(*play, *editor, "later");
    ASSERT_EQ(editor->gui()->patch(), std::optional<std::string>("later"));
    ctrl_key("z");
    ctrl_key("z");
    EXPECT_FALSE(editor->level().data()->has("level_patches"));
    EXPECT_FALSE(editor->gui()->patch());
    EXPECT_FALSE(editor->level().patch());
    EXPECT_EQ(the<ZEProp>("patches_editing").value, "(base)");
}

// Deletions on the base level of stage 4, whose wall the patch
// "wall_explosion_d1" removes: deleting an item listed before the wall
// leaves every patch naming the same items; deleting the wall drops the
// patch's change of it.
TEST_F(EditorPlay, ABaseDeleteKeepsEveryPatchEntryOnItsEntity) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level04" + f, dir / ("level04" + f));
    ASSERT_TRUE(editor->level_load(4, 1));
    create_patch_by_typing(*play, *editor, "cart_moved");
    play->click_view("tools_entities");
    play->click(screen_of({520, 700}));
    ASSERT_TRUE(editor->entity_selected);
    EXPECT_EQ(editor->level().entity(*editor->entity_selected)->template_name, "decal_stage_04_minecraft");
    play->key("right");
    const auto named = [&](const EditorLevel& level, const Value& pid) -> std::string {
        for (const Value& v : entity_items(level)->array()) {
            if (v.as_table()->get("_patch_id") == pid) return std::string(v.as_table()->get("template").string_or(""));
        }
        return "(none)";
    };
    const auto entry = [&](const EditorLevel& level, const std::string& name, double pid) {
        const Table* p = level.data()->get("level_patches").as_table()->get(name).if_table();
        const Table* e = p ? p->get("entities").if_table() : nullptr;
        return e ? e->get(Key(pid)) : Value();
    };
    EXPECT_EQ(named(editor->level(), Value(2)), "decal_stage_04_minecraft") << "the next free _patch_id";
    ASSERT_TRUE(entry(editor->level(), "cart_moved", 2).is_table());
    // A holder is the locations file's, which no patch changes: refused, said once.
    play->click(screen_of({540, 200}));
    ASSERT_TRUE(editor->entity_selected);
    ASSERT_EQ(editor->level().entity(*editor->entity_selected)->source, EditorSource::holder);
    const std::size_t errors = play->lines(LogLevel::error).size();
    play->key("right");
    play->key("right");
    EXPECT_EQ(editor->level().entity(*editor->entity_selected)->pos(), (Vec2{540, 200}));
    EXPECT_EQ(play->lines(LogLevel::error).size(), errors + 1);

    click_patch_row(*play, "(base)");
    play->click(screen_of({300, 450}));
    ASSERT_TRUE(editor->entity_selected);
    ASSERT_EQ(editor->level().entity(*editor->entity_selected)->template_name, "controller_stage_04_wall_explosion");
    play->key("delete");
    EXPECT_FALSE(base_item(editor->level(), "controller_stage_04_wall_explosion", {300, 450}));
    EXPECT_EQ(named(editor->level(), Value(1)), "decal_stage_04_wall");
    EXPECT_EQ(named(editor->level(), Value(2)), "decal_stage_04_minecraft");
    EXPECT_TRUE(entry(editor->level(), "wall_explosion_d1", 1).is_table());
    EXPECT_TRUE(entry(editor->level(), "cart_moved", 2).is_table());

    play->click(screen_of({230, 560}));
    ASSERT_TRUE(editor->entity_selected);
    ASSERT_EQ(editor->level().entity(*editor->entity_selected)->template_name, "decal_stage_04_wall");
    play->key("delete");
    EXPECT_TRUE(entry(editor->level(), "wall_explosion_d1", 1).is_nil()) << "the deleted wall's removal goes";
    EXPECT_TRUE(editor->level().data()->get("level_patches").as_table()->get("wall_explosion_d1").is_table())
        << "the patch itself stays";
    EXPECT_TRUE(entry(editor->level(), "cart_moved", 2).is_table());

    ctrl_key("s");
    EXPECT_EQ(slurp(dir / "level04_loc.tbl"), slurp("data/levels/level04_loc.tbl"));
    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(4, 1));
    EXPECT_EQ(named(back, Value(2)), "decal_stage_04_minecraft");
    EXPECT_EQ(named(back, Value(1)), "(none)");
    EXPECT_TRUE(entry(back, "cart_moved", 2).as_table()->get("set").as_table()->get("pos").as_table()->deep_equals(
        *Table::make_record({{"x", 521}, {"y", 700}})));
    EXPECT_TRUE(back.data()->get("level_patches").as_table()->get("wall_explosion_d2").as_table()->has("paths"));
}

// The flags tool paints the chosen node flag onto the flag path's nodes under
// the brush as invalid ranges; the right button clears it again.
TEST_F(EditorPlay, NodeFlagsPaintAsInvalidRangesAndClearAgain) {
    play->key("f");
    ASSERT_TRUE(play->shown("flags"));
    ASSERT_EQ(editor->flags_pi, 1);
    EXPECT_EQ(the<ZEButton>("flags_flag_2").text, "RALLY");
    EXPECT_TRUE(the<ZEButton>("flags_flag_2").active);
    play->click(screen_of({540, 430}));
    std::vector<std::uint32_t> flags = editor->level().node_flags(1);
    const long painted = std::count(flags.begin(), flags.end(), NF_RALLY);
    EXPECT_GT(painted, 3) << "a brush of 20 covers several nodes";
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0u) + painted, static_cast<long>(flags.size()));
    EXPECT_TRUE(editor->level().node_flags(2) == std::vector<std::uint32_t>(editor->level().node_flags(2).size(), 0u));
    play->move_mouse(screen_of({540, 430}));
    play->move_mouse(screen_of({541, 430}));
    EXPECT_NE(the<ZEProp>("flags_node").value.find("NF_RALLY"), std::string::npos);
    ctrl_key("s");
    EXPECT_NE(saved("_data.tbl").find("flags = NF_RALLY,"), std::string::npos);
    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(3, 1));
    EXPECT_EQ(back.node_flags(1), flags);
    play->click(screen_of({540, 430}), 2);
    flags = editor->level().node_flags(1);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 0u), static_cast<long>(flags.size()));
    EXPECT_EQ(editor->level().data()->get("invalid_path_ranges").as_table()->length(), 0u);
}

ZView* field_of(ZView& root, std::string_view name) {
    if (root.field("prop_name") == Value(std::string(name))) return &root;
    for (const auto& c : root.children()) {
        if (ZView* f = field_of(*c, name)) return f;
    }
    return nullptr;
}

// The particles tool: "add" makes an emitter with its defaults, a field's
// step writes the emitter's field, a field at its no-value value removes it,
// and copied settings pasted into a second emitter give it the same fields.
TEST_F(EditorPlay, EmittersAreAddedEditedCopiedAndPasted) {
    play->key("r");
    ASSERT_TRUE(play->shown("particles"));
    EXPECT_EQ(the<ZEButton>("ps_animated").text, "single frame") << "a switch shows its state's title";
    play->click_view("ps_create");
    ASSERT_TRUE(editor->gui()->particle_selected());
    const int first = *editor->gui()->particle_selected();
    EXPECT_EQ(the<ZEList>("ps_list").rows().size(), 1u);
    auto* rate = dynamic_cast<ZEPropNum*>(field_of(*play->root(), "emission_rate"));
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->value, 20) << "the new emitter's rate shows";
    play->click(centre(*rate->lv->plus));  // "+" by 5
    const TablePtr ps = editor->gui()->particle_fields();
    EXPECT_EQ(ps->get("emission_rate"), Value(25));
    auto* rotation = dynamic_cast<ZEPropNum*>(field_of(*play->root(), "emit_rotation"));
    play->click(centre(*rotation->lv->plus));
    EXPECT_TRUE(ps->get("emit_rotation").is_number());
    play->click(centre(*rotation->lv->minus));
    EXPECT_TRUE(ps->get("emit_rotation").is_nil()) << "0 is the rotation's no-value value";
    // "scales x" at (0, 0, 0) removes the field: a step up and back down.
    auto* scales = dynamic_cast<ZEPropTrio*>(field_of(*play->root(), "scales_x"));
    ASSERT_TRUE(scales);
    play->click(centre(*scales->lv1->plus));
    EXPECT_EQ(ps->get("scales_x").as_table()->at(1), Value(1));
    play->click(centre(*scales->lv1->minus));
    EXPECT_TRUE(ps->get("scales_x").is_nil());
    play->click_view("ps_copy");
    EXPECT_NE(editor->clipboard().find("tt.particle_system.emission_rate = 25"), std::string::npos) << editor->clipboard();
    play->click_view("ps_create");
    const int second = *editor->gui()->particle_selected();
    EXPECT_NE(second, first);
    editor->gui()->particle_fields()->set("emission_rate", 1);
    play->click_view("ps_paste");
    EXPECT_TRUE(editor->gui()->particle_fields()->deep_equals(*ps));
    EXPECT_EQ(rate->value, 25) << "the fields show the pasted values";
    // A line that is not data is refused whole.
    editor->set_clipboard("tt.particle_system.emission_rate = 3\ntt.particle_system.name = os.exit()");
    play->click_view("ps_paste");
    EXPECT_EQ(editor->gui()->particle_fields()->get("emission_rate"), Value(25));
    EXPECT_FALSE(play->lines(LogLevel::error).empty());
    // Emitters belong to the session: a save writes nothing for them.
    EXPECT_FALSE(editor->level().changed());
}

// An emitter runs in the editor at the stage's tick: the count over the
// particles tool is the number of particles the frame draws, pausing lets
// them die out, and the counter warns in yellow past 100 and red past 200.
TEST_F(EditorPlay, AnEmittersCountIsTheParticlesTheFrameDraws) {
    RecordingRenderer r({1024, 768});
    r.set_skip_invisible(false);
    const TextureId spark = r.create_texture(RgbaImage(4, 4));
    MemoryUiImages images;
    UiImage image;
    image.texture = spark;
    image.quad = {0, 0, 4, 4};
    image.w = image.h = 4;
    images.add("waveflag_path_arrow", image);
    play->services.env.images = &images;
    play->key("r");
    play->click_view("ps_create");
    auto& stats = the<ZELabel>("ps_stats");
    const auto drawn = [&] {
        r.ops.clear();
        editor->draw(r);
        return static_cast<std::size_t>(std::count_if(r.ops.begin(), r.ops.end(), [&](const RecordingRenderer::Op& op) {
            return op.kind == RecordingRenderer::Op::submit && op.texture == spark;
        }));
    };
    const auto shown = [&]() -> std::size_t {
        if (!stats.text.starts_with("count:")) return 0;
        return static_cast<std::size_t>(std::stoul(stats.text.substr(6)));
    };
    const auto plus = [&](const std::string& field, int times, bool second = false) {
        ZView* f = field_of(*play->root(), field);
        ZENum* n = nullptr;
        if (auto* num = dynamic_cast<ZEPropNum*>(f)) n = num->lv;
        if (auto* pair = dynamic_cast<ZEPropCoords*>(f)) n = second ? pair->lv2 : pair->lv1;
        ASSERT_TRUE(n) << field;
        for (int i = 0; i < times; ++i) play->click(centre(*n->plus));
    };
    const Color none{}, yellow{255, 255, 0, 255}, red{255, 0, 0, 255};
    struct Step {
        std::string what;
        std::function<void()> act;
        int ticks;
        std::size_t at_least, at_most;
        Color warning;
    };
    const std::vector<Step> steps{
        {"one second at 20 a second", [] {}, 30, 15, 25, none},
        {"paused longer than a life", [&] { play->click(centre(*field_of(*play->root(), "emit"))); }, 75, 0, 0, none},
        {"running at 100 a second", [&] {
             play->click(centre(*field_of(*play->root(), "emit")));
             plus("emission_rate", 16);
         }, 60, 101, 200, yellow},
        {"lives up to 4 seconds", [&] { plus("particle_lifetime", 2, true); }, 120, 201, 400, red},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        play->frames(s.ticks);
        const std::size_t n = drawn();
        EXPECT_EQ(shown(), n) << stats.text;
        EXPECT_GE(n, s.at_least);
        EXPECT_LE(n, s.at_most);
        EXPECT_EQ(stats.colors.contains("background") ? stats.colors.at("background") : Color{}, s.warning);
    }
    play->click_view("ps_remove");
    play->frames(1);
    EXPECT_EQ(stats.text, "") << "no emitter selected";
    EXPECT_EQ(drawn(), 0u) << "a removed emitter's particles go with it";
}

// A property declared with a range is bounded by it in the inspector: a
// click at the right end of a field's value sets the top of its range, on
// each axis of a coordinates field by its own range.
TEST_F(EditorPlay, TheInspectorBoundsADeclaredPropertyByItsRange) {
    EditorScreenSetup setup;
    setup.levels = dir;
    setup.level = 3;
    setup.template_props = [](std::string_view) {
        return Value(Table::make({Value(Table::make({"render.sprites[1].r", PT_NUMBER, 0.5, Value(Table::make({-1, 1}))})),
                                  Value(Table::make({"render.sprites[1].offset", PT_COORDS, 1,
                                                     Value(Table::make({Value(Table::make({-10, 10})),
                                                                        Value(Table::make({0, 5}))}))}))}));
    };
    editor = &play->open<EditorScreen>(setup);
    play->key("e");
    play->click(screen_of({250, 200}));  // a fish
    ASSERT_TRUE(editor->entity_selected);
    const EditorEntity* fish = editor->level().entity(*editor->entity_selected);
    ASSERT_TRUE(fish && fish->source == EditorSource::data);
    struct Case {
        std::string prop;
        int axis;  // 0: a number, 1 and 2: x and y of coordinates
        std::string key;  // of a coordinates field's table
        double top;
    };
    const std::vector<Case> cases{
        {"render.sprites[1].r", 0, "", 1},
        {"render.sprites[1].offset", 1, "x", 10},
        {"render.sprites[1].offset", 2, "y", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prop + " " + c.key);
        ZView* f = field_of(*play->root(), c.prop);
        ASSERT_TRUE(f);
        ZENum* n = nullptr;
        if (auto* num = dynamic_cast<ZEPropNum*>(f)) n = num->lv;
        if (auto* xy = dynamic_cast<ZEPropCoords*>(f)) n = c.axis == 1 ? xy->lv1 : xy->lv2;
        ASSERT_TRUE(n);
        const PixelRect r = n->lv->screen_rect();
        play->click({r.x + r.w - 0.05, r.y + r.h / 2});
        const Value v = editor->level().entity(fish->id)->item->get(c.prop);
        const Value got = c.key.empty() ? v : v.is_table() ? v.as_table()->get(c.key) : Value();
        EXPECT_NEAR(got.number_or(-99), c.top, 0.1);
    }
}

// The screen as the program registers it, on the game's templates: the start
// parameters choose the level, and the inspector offers the properties the
// holder's template declares; a step on one writes that key of the item.
TEST_F(EditorPlay, TheInspectorEditsTheTemplatesDeclaredProperties) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level01" + f, dir / ("level01" + f));
    TestStage templates(game::game_registrations());
    play->services.templates = &templates.db;
    play->services.params = Table::make_record({{"level", "1"}});
    ScreenModules modules;
    add_editor_screen(modules, play->services, dir);
    play->screen->destroy();
    play->screen = modules.screens.at("game_editor")();
    editor = dynamic_cast<EditorScreen*>(play->screen.get());
    ASSERT_TRUE(editor);
    editor->init(1024, 768, [](const Value&) {});
    play->frames(1);
    ASSERT_EQ(editor->level().level_idx(), 1);
    play->key("e");
    play->click(screen_of({498, 264}));  // a holder of the data's entity list
    ASSERT_TRUE(editor->entity_selected);
    const EditorEntity* e = editor->level().entity(*editor->entity_selected);
    ASSERT_EQ(e->template_name, "tower_holder_terrain_1_1");
    ZView* custom = play->view("inspector_custom_props");
    auto* holder_id = dynamic_cast<ZEProp*>(field_of(*custom, "tower.holder_id"));
    ASSERT_TRUE(holder_id);
    EXPECT_EQ(holder_id->value, "2");
    auto* rally = dynamic_cast<ZEPropCoords*>(field_of(*custom, "tower.default_rally_pos"));
    ASSERT_TRUE(rally);
    EXPECT_EQ(rally->value, (Vec2{480, 354}));
    play->click(centre(*rally->lv1->plus));  // x + 1
    EXPECT_TRUE(editor->is_changed());
    ctrl_key("s");
    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(1, 1));
    bool found = false;
    for (const EditorEntity& b : back.entities()) {
        if (b.item->get("tower.holder_id") != Value("2")) continue;
        found = true;
        EXPECT_EQ(b.item->get("tower.default_rally_pos").as_table()->get("x"), Value(481));
        EXPECT_EQ(b.item->get("tower.default_rally_pos").as_table()->get("y"), Value(354));
    }
    EXPECT_TRUE(found);
    // The suggestions come from the registry once three letters are typed.
    auto* name = dynamic_cast<ZEProp*>(play->view("entities_insert_template"));
    name->set_value("to", true);
    play->click_view("entities_search");
    auto* suggestions = dynamic_cast<ZEList*>(play->view("entities_search_suggestions"));
    EXPECT_TRUE(suggestions->rows().empty()) << "two letters search nothing";
    name->set_value("tower_holder_terrain", true);
    ASSERT_FALSE(templates.db.search_entity("tower_holder_terrain").empty());
    play->click_view("entities_search");
    ASSERT_FALSE(suggestions->rows().empty());
    EXPECT_LE(suggestions->rows().size(), 10u);
    for (ZELabel* row : suggestions->rows()) EXPECT_NE(row->text.find("tower_holder_terrain"), std::string::npos);
    play->click(centre(*suggestions->rows().front()));
    EXPECT_EQ(name->value, suggestions->rows().front()->text);
    play->key("z");
    EXPECT_TRUE(editor->entity_selected) << "a plain Z is no undo";
    ctrl_key("z");
    EXPECT_FALSE(editor->entity_selected) << "undo clears the selection";
}

// The whole-path buttons: move down swaps paths 1 and 2, flip reverses the
// selected one, duplicate adds a copy last, the link field connects paths.
TEST_F(EditorPlay, WholePathButtonsReorderFlipDuplicateAndLink) {
    play->key("p");
    const PathCurve one = editor->level().paths().curves[0];
    const PathCurve two = editor->level().paths().curves[1];
    play->click_view("path_move_up");
    EXPECT_EQ(editor->level().paths().curves[0], one) << "path 1 cannot go up";
    play->click_view("path_move_down");
    EXPECT_EQ(editor->level().paths().curves[1], one);
    EXPECT_EQ(editor->level().paths().curves[0], two);
    EXPECT_EQ(editor->path_selected, 2) << "the moved path stays selected";
    play->click_view("path_flip");
    EXPECT_EQ(editor->level().paths().curves[1].nodes.front(), one.nodes.back());
    play->click_view("path_duplicate");
    ASSERT_EQ(editor->level().paths().curves.size(), 3u);
    EXPECT_EQ(editor->path_selected, 3);
    auto* link = dynamic_cast<ZEPropNum*>(play->view("path_connects_to"));
    EXPECT_EQ(link->value, -1) << "no connection shows -1";
    play->click(centre(*link->lv->plus));
    play->click(centre(*link->lv->plus));
    EXPECT_EQ(editor->level().paths().connections.at(3), 1);
    play->key("v");
    ctrl_key("s");
    std::string error;
    const std::optional<PathFile> now = read_paths_file(saved("_paths.tbl"), error);
    ASSERT_TRUE(now) << error;
    EXPECT_EQ(now->curves.size(), 3u);
    ASSERT_TRUE(now->paths);
    EXPECT_EQ(now->paths->size(), 3u) << "every path has its lanes";
    EXPECT_EQ(now->connections.at(3), 1);
}

// Grids by name: one typed and made with Return copies the shown grid; a
// removed grid that a mode chose leaves that mode on the default grid.
TEST_F(EditorPlay, NamedGridsAreMadeByNameAndTheirRemovalClearsTheModesChoice) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level18" + f, dir / ("level18" + f));
    ASSERT_TRUE(editor->level_load(18, 1));
    play->key("g");
    auto* key = dynamic_cast<ZEProp*>(play->view("grid_key"));
    play->click(centre(*key->lv));
    editor->textinput("9lives");
    play->key("return");
    EXPECT_FALSE(editor->level().grid().grids().contains("9lives")) << "a name may not begin with a digit";
    key->set_value("", true);
    play->click(centre(*key->lv));
    editor->textinput("night");
    play->key("return");
    ASSERT_TRUE(editor->level().grid().grids().contains("night"));
    EXPECT_EQ(editor->level().grid().grid_key(), "night");
    auto* list = dynamic_cast<ZEList*>(play->view("grid_list"));
    ZELabel* fase3 = nullptr;
    for (ZELabel* row : list->rows()) {
        if (row->text == "level18_fase_3") fase3 = row;
    }
    ASSERT_TRUE(fase3);
    EXPECT_EQ(list->rows().front()->text, "default");
    play->click(centre(*fase3));
    EXPECT_EQ(editor->level().grid().grid_key(), "level18_fase_3");
    play->click_view("grid_remove");
    EXPECT_FALSE(editor->level().grid().grids().contains("level18_fase_3"));
    EXPECT_EQ(editor->level().grid().grid_key(), "default");
    const Table& modes = *editor->level().data()->get("level_mode_overrides").as_table();
    EXPECT_TRUE(modes.get(Key(GAME_MODE_IRON)).as_table()->get("grid").is_nil());
    EXPECT_EQ(modes.get(Key(GAME_MODE_NO_HEROES)).as_table()->get("grid"), Value("level18_fase_2"));
}

// In campaign mode the mode-mesh switch is disabled; in another mode turning
// it on keeps the links as the mode's own, and turning it off leaves the
// level's links as they were before.
TEST_F(EditorPlay, AModeGetsANavMeshOfItsOwnFromTheSwitch) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level01" + f, dir / ("level01" + f));
    ASSERT_TRUE(editor->level_load(1, 1));
    play->key("n");
    EXPECT_TRUE(the<ZEPropBool>("nav_mode_override_active").disabled());
    ASSERT_TRUE(editor->level_load(1, GAME_MODE_IRON));
    ZEPropBool* sw = &the<ZEPropBool>("nav_mode_override_active");
    EXPECT_FALSE(sw->disabled());
    EXPECT_FALSE(sw->value);
    play->click_view("nav_mode_override_active");
    EXPECT_EQ(sw->text, "mesh for mode 3");
    const TablePtr base = editor->level().data()->get("nav_mesh").as_table()->deep_copy();
    play->click(screen_of({498, 264}));
    play->click_view("nav_clear_all");
    const Table& modes = *editor->level().data()->get("level_mode_overrides").as_table();
    const Table& own = *modes.get(Key(GAME_MODE_IRON)).as_table()->get("nav_mesh").as_table();
    EXPECT_EQ(own.get(Key(2.0)).as_table()->size(), 0u) << "the mode's own links were cleared";
    EXPECT_TRUE(editor->level().data()->get("nav_mesh").as_table()->deep_equals(*base)) << "the level's stay";
    play->click_view("nav_mode_override_active");
    EXPECT_TRUE(modes.get(Key(GAME_MODE_IRON)).as_table()->get("nav_mesh").is_nil());
}

// A press on a list's row focuses the list: Up and Down then browse it
// (selecting each row's entity, moving nothing) and Left and Right do nothing.
TEST_F(EditorPlay, AFocusedListIsBrowsedWithUpAndDown) {
    play->key("e");
    auto* list = dynamic_cast<ZEList*>(play->view("entities_list"));
    ASSERT_GE(list->rows().size(), 3u);
    play->click(centre(*list->rows()[0]));
    ASSERT_TRUE(editor->entity_selected);
    const int first = *editor->entity_selected;
    const std::string loc = editor->level().locations_text();
    const std::string data = editor->level().data_text();
    play->key("down");
    ASSERT_TRUE(editor->entity_selected);
    EXPECT_NE(*editor->entity_selected, first);
    play->key("right");
    play->key("up");
    EXPECT_EQ(*editor->entity_selected, first);
    play->key("up");
    EXPECT_EQ(*editor->entity_selected, first) << "the first row stays the first";
    EXPECT_EQ(editor->level().locations_text(), loc) << "browsing moves nothing";
    EXPECT_EQ(editor->level().data_text(), data);
}

// The tools panel's level field and buttons: "+" then load opens the next
// stage; a save under another number writes that level's four files whole.
TEST_F(EditorPlay, TheToolsPanelLoadsAndSavesByTheLevelNumber) {
    for (const std::string& f : k_files) fs::copy_file("data/levels/level04" + f, dir / ("level04" + f));
    auto* number = dynamic_cast<ZEPropNum*>(play->view("tools_level_name"));
    EXPECT_EQ(number->value, 3) << "the loaded level's number";
    play->click(centre(*number->lv->plus));
    play->click_view("tools_load");
    EXPECT_EQ(editor->level().level_idx(), 4);
    play->key("e");
    play->click_view("entities_insert");  // a tower_holder at the middle of the stage
    EXPECT_EQ(the<ZELabel>("tools_level_title").text, "Level (*)");
    // The files keep their modes: a replaced one its own, a new one the folder's usual.
    fs::permissions(dir / "level04_data.tbl", fs::perms(0640));
    const ::mode_t mask = ::umask(0);
    ::umask(mask);
    play->click(centre(*number->lv->plus));
    play->click_view("tools_save");
    for (const std::string& f : k_files) {
        EXPECT_TRUE(fs::exists(dir / ("level05" + f))) << f;
        EXPECT_EQ(mode_of(dir / ("level05" + f)), 0666u & ~mask) << f;
        EXPECT_FALSE(fs::exists(dir / ("level05" + f + ".bak"))) << "a new file replaces nothing";
    }
    EXPECT_EQ(slurp(dir / "level04_data.tbl"), slurp("data/levels/level04_data.tbl")) << "level 4 stays as it was";
    EditorLevel back(play->hub, dir);
    ASSERT_TRUE(back.load(5, 1));
    bool found = false;
    for (const EditorEntity& e : back.entities()) {
        if (e.source == EditorSource::data && e.template_name == "tower_holder" && e.pos() == Vec2{512, 334}) found = true;
    }
    EXPECT_TRUE(found) << "the inserted holder is in level 5's data";
    // Level 4 itself is still unsaved; back to its number, a save writes it.
    EXPECT_EQ(the<ZELabel>("tools_level_title").text, "Level (*)");
    play->click(centre(*number->lv->minus));
    ctrl_key("s");
    EXPECT_EQ(the<ZELabel>("tools_level_title").text, "Level");
    EXPECT_EQ(mode_of(dir / "level04_data.tbl"), 0640u);
    EditorLevel four(play->hub, dir);
    ASSERT_TRUE(four.load(4, 1));
    found = false;
    for (const EditorEntity& e : four.entities()) {
        if (e.source == EditorSource::data && e.template_name == "tower_holder" && e.pos() == Vec2{512, 334}) found = true;
    }
    EXPECT_TRUE(found) << "the inserted holder is in level 4's data";
}

// "load" over unsaved edits warns first; pressed again it drops them.
TEST_F(EditorPlay, LoadOverUnsavedEditsWarnsOnceThenDropsThem) {
    play->key("e");
    play->click(screen_of({480, 360}));  // holder 4
    play->drag(screen_of({480, 360}), screen_of({530, 300}));
    ASSERT_TRUE(editor->is_changed());
    const auto holder_x = [this] {
        for (const EditorEntity& e : editor->level().entities())
            if (e.source == EditorSource::holder && e.item->get("id") == Value("4")) return e.pos().value_or(Vec2{}).x;
        return -1.0;
    };
    play->click_view("tools_load");
    EXPECT_EQ(holder_x(), 530) << "the edit is still there";
    EXPECT_TRUE(play->shown("messages"));
    EXPECT_NE(the<ZELabel>("messages_text").text.find("unsaved changes"), std::string::npos);
    play->click_view("tools_load");
    EXPECT_EQ(holder_x(), 480) << "loaded again from its file";
    EXPECT_FALSE(editor->is_changed());
    EXPECT_EQ(saved("_loc.tbl"), original("_loc.tbl")) << "nothing was written";
}

// Opened in another mode, the tools panel shows that mode and a load stays
// in it; a position too large for whole units still reads in the list.
TEST_F(EditorPlay, TheModeShownIsTheLoadedOneAndAHugePositionReads) {
    std::string data = original("_data.tbl");
    const std::size_t at = data.find("pos = v(90, 420)");
    ASSERT_NE(at, std::string::npos) << "the cow";
    data.replace(at, 16, "pos = v(1e308, 420)");
    { std::ofstream(dir / "level03_data.tbl", std::ios::binary) << data; }
    play->screen->destroy();
    EditorScreenSetup setup;
    setup.levels = dir;
    setup.level = 3;
    setup.mode = 2;
    editor = &play->open<EditorScreen>(setup);
    EXPECT_EQ(the<ZEPropDropdown>("tools_game_mode").value, Value(2));
    play->click_view("tools_load");
    EXPECT_EQ(editor->level().level_mode(), 2) << "a load keeps the mode shown";
    play->key("e");
    std::vector<std::string> rows;
    for (ZELabel* row : the<ZEList>("entities_list").rows()) rows.push_back(row->text);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "decal_stage_03_cow (1e+308, 420)"), rows.end());
}

// The particles tool's copy and paste go through the program's clipboard:
// settings tuned in the editor reach a template file, and settings from
// one paste into an emitter.
struct Clipboard final : SystemServices {
    double time() const override { return 0; }
    void sleep(double) override {}
    std::string clipboard_text() const override { return text; }
    void set_clipboard_text(std::string_view t) override { text = std::string(t); }
    bool open_url(std::string_view) override { return false; }
    void quit() override {}
    bool quit_requested() const override { return false; }
    std::string text;
};

// The editor made as the program makes it (add_editor_screen), with its
// start parameters and the system's clipboard.
struct EditorAsTheProgram : EditorPlay {
    bool open_as_the_program(SystemServices& system, TablePtr params) {
        ScreenModules modules;
        play->services.params = std::move(params);
        add_editor_screen(modules, play->services, dir, &system);
        play->screen->destroy();
        play->screen = modules.screens.at("game_editor")();
        editor = dynamic_cast<EditorScreen*>(play->screen.get());
        if (!editor) return false;
        editor->init(1024, 768, [](const Value&) {});
        play->frames(1);
        return true;
    }
};

TEST_F(EditorAsTheProgram, ParticleSettingsAreCopiedAndPastedThroughTheSystemClipboard) {
    Clipboard system;
    ASSERT_TRUE(open_as_the_program(system, Table::make_record({{"level", "3"}})));
    play->key("r");
    play->click_view("ps_create");
    play->click_view("ps_copy");
    EXPECT_NE(system.text.find("tt.particle_system.emission_rate = 20"), std::string::npos) << system.text;
    system.text = "tt.particle_system.emission_rate = 45";
    play->click_view("ps_paste");
    EXPECT_EQ(editor->gui()->particle_fields()->get("emission_rate"), Value(45));
}

// The custom images folder (start parameter -images) lists its pictures, or
// with "animated" on the animations its numbered frames make; a click gives
// the emitter that image, Ctrl+click adds one, and the copied lines carry it.
TEST_F(EditorAsTheProgram, TheCustomImagesListGivesTheEmitterItsPicturesAndAnimations) {
    const fs::path images = dir / "images";
    fs::create_directories(images);
    for (const char* f : {"spark.png", "ember.PNG", "smoke_0001.png", "smoke_0002.png", "notes.txt"})
        std::ofstream(images / f) << "x";
    Clipboard system;
    ASSERT_TRUE(open_as_the_program(system, Table::make_record({{"level", "3"}, {"images", images.string()}})));
    play->key("r");
    play->click_view("ps_create");
    auto& list = the<ZEList>("ps_images");
    const auto texts = [&list] {
        std::vector<std::string> out;
        for (ZELabel* row : list.rows()) out.push_back(row->text);
        return out;
    };
    const auto row = [&list](const std::string& text) -> ZELabel& {
        for (ZELabel* r : list.rows())
            if (r->text == text) return *r;
        throw std::runtime_error("no row " + text);
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"ember", "smoke_0001", "smoke_0002", "spark"}));
    play->click(centre(row("spark")));
    EXPECT_EQ(editor->gui()->particle_fields()->get("name"), Value("spark"));
    editor->keypressed_consumed("lctrl", false);
    play->click(centre(row("ember")));
    editor->keyreleased("lctrl");
    const TablePtr ps = editor->gui()->particle_fields();
    EXPECT_TRUE(ps->get("name").is_nil());
    ASSERT_TRUE(ps->get("names").is_table());
    EXPECT_EQ(ps->get("names").as_table()->at(1), Value("spark"));
    EXPECT_EQ(ps->get("names").as_table()->at(2), Value("ember"));
    EXPECT_EQ(row("spark").colors["background"], row("ember").colors["background"]) << "both marked";
    EXPECT_NE(row("spark").colors["background"], row("smoke_0001").colors["background"]);
    play->click(centre(the<ZEPropBool>("ps_animated")));
    EXPECT_EQ(texts(), (std::vector<std::string>{"smoke"}));
    play->click(centre(row("smoke")));
    EXPECT_EQ(editor->gui()->particle_fields()->get("name"), Value("smoke"));
    EXPECT_TRUE(editor->gui()->particle_fields()->get("names").is_nil());
    play->click_view("ps_copy");
    EXPECT_NE(system.text.find("tt.particle_system.name = \"smoke\""), std::string::npos) << system.text;
    EXPECT_NE(system.text.find("tt.particle_system.animated = true"), std::string::npos) << system.text;
}

// A paths file with one typo: the editor says on screen which file and line
// did not read, and a path made and saved leaves that file as it was.
TEST_F(EditorPlay, APathsFileThatDoesNotReadIsNeverSavedOver) {
    std::string broken = original("_paths.tbl");
    const std::size_t at = broken.find("{x=-40,y=560}");
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, 13, "{x=-40 y=560}");
    { std::ofstream(dir / "level03_paths.tbl", std::ios::binary) << broken; }
    play->click_view("tools_load");
    ZView* messages = play->view("messages");
    auto* text = dynamic_cast<ZELabel*>(play->view("messages_text"));
    ASSERT_TRUE(messages && text);
    EXPECT_TRUE(play->shown("messages"));
    EXPECT_NE(text->text.find("level03_paths.tbl:1:"), std::string::npos) << text->text;
    // Its plate is in the frame, in front where its lines stand (the kit draws no glyphs).
    EXPECT_GT(screen_kit::drawn_by(*play->root(), *messages), 0u);
    EXPECT_TRUE(screen_kit::reaches(*play->root(), centre(*text), *messages));
    play->key("p");
    EXPECT_TRUE(editor->level().paths().curves.empty());
    play->click_view("path_create");
    ASSERT_EQ(editor->level().paths().curves.size(), 1u);
    // A build spot moved too: the locations file is replaced, its old text kept beside it.
    play->click_view("tools_entities");
    play->click(screen_of({480, 360}));  // holder 4
    ASSERT_TRUE(editor->entity_selected);
    play->drag(screen_of({480, 360}), screen_of({530, 300}));
    ctrl_key("s");
    EXPECT_EQ(saved("_paths.tbl"), broken) << "the broken file is left as it was";
    EXPECT_FALSE(fs::exists(dir / "level03_paths.tbl.bak")) << "a file not written needs no copy";
    EXPECT_NE(saved("_loc.tbl"), original("_loc.tbl"));
    EXPECT_EQ(slurp(dir / "level03_loc.tbl.bak"), original("_loc.tbl"));
    const std::string first = saved("_loc.tbl");
    play->key("right");
    ctrl_key("s");
    EXPECT_EQ(slurp(dir / "level03_loc.tbl.bak"), first) << "one copy, of the file the last save replaced";
    EXPECT_NE(text->text.find("level03_paths.tbl is left as it was"), std::string::npos) << text->text;
    EXPECT_TRUE(play->shown("messages"));
    EXPECT_EQ(the<ZELabel>("tools_level_title").text, "Level (*)")
        << "the new path is not saved, and the heading says so";
    // Its close button puts the window away.
    play->click_view("messages_close");
    EXPECT_FALSE(play->shown("messages"));
    EXPECT_EQ(screen_kit::drawn_by(*play->root(), *messages), 0u);
}

// A data file with one typo: nothing of the level loads, the messages
// window names the file, line and column, and a save writes nothing.
TEST_F(EditorPlay, ADataFileThatDoesNotReadLoadsNothingAndSaysWhere) {
    std::string broken = original("_data.tbl");
    const std::size_t at = broken.find("pos = v(250, 200),");
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, 18, "pos = v(250, 200)");
    { std::ofstream(dir / "level03_data.tbl", std::ios::binary) << broken; }
    play->click_view("tools_load");
    auto& text = the<ZELabel>("messages_text");
    EXPECT_TRUE(play->shown("messages"));
    EXPECT_NE(text.text.find("level03_data.tbl:17:"), std::string::npos) << text.text;
    ctrl_key("s");
    for (const std::string& f : k_files) EXPECT_EQ(saved(f), f == "_data.tbl" ? broken : original(f)) << f;
}

// A locations file with one typo: the editor names it on screen, shows no
// build spots, and a save of another edit leaves that file as it was.
TEST_F(EditorPlay, ALocationsFileThatDoesNotReadIsNeverSavedOver) {
    std::string broken = original("_loc.tbl");
    const std::size_t at = broken.find("pos = {x = 300, y = 400},");
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, 25, "pos = {x = 300 y = 400},");
    { std::ofstream(dir / "level03_loc.tbl", std::ios::binary) << broken; }
    play->click_view("tools_load");
    auto& text = the<ZELabel>("messages_text");
    EXPECT_TRUE(play->shown("messages"));
    EXPECT_NE(text.text.find("level03_loc.tbl:"), std::string::npos) << text.text;
    for (const EditorEntity& e : editor->level().entities()) EXPECT_NE(e.source, EditorSource::holder) << e.id;
    play->key("e");
    play->click_view("entities_insert");
    ctrl_key("s");
    EXPECT_EQ(saved("_loc.tbl"), broken) << "the broken file is left as it was";
    EXPECT_NE(saved("_data.tbl"), original("_data.tbl")) << "the other edit is saved";
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The lowest and rightmost edge of the shown controls under `v`.
void content_extent(const ZView& v, double& right, double& bottom) {
    for (const auto& c : v.children()) {
        if (c->hidden) continue;
        const PixelRect r = c->screen_rect();
        right = std::max(right, r.x + r.w);
        bottom = std::max(bottom, r.y + r.h);
        content_extent(*c, right, bottom);
    }
}

struct PanelsCase {
    int w, h;
    std::vector<std::string> tools;  ///< opened from the tools panel, besides the inspector and the messages
};

// Whether a panel stands whole: taller than its title bar, its controls below it shown.
bool whole(const ZView& panel) {
    if (panel.children().size() < 3) return true;
    const ZView& title = *panel.children()[1];
    bool shown = false;
    for (std::size_t i = 2; i < panel.children().size(); ++i) shown = shown || !panel.children()[i]->hidden;
    return shown && panel.size.y > title.pos.y + title.size.y;
}

// The editor's windows opened at once: each stands on an opaque plate inside
// the screen, holds its controls, and covers no other. The template's
// 1440 x 1080 holds every window whole. On 1280 x 800 (all twelve take more
// than its area) the panels used longest ago fold to their title bars to
// make room, and a click on a folded title bar unfolds that panel whole,
// folding others, still over none.
TEST(EditorPanels, WindowsOpenAtOnceCoverNoOther) {
    const std::vector<std::string> every{"entities", "paths",     "flags",     "grid",    "nav",
                                         "overrides", "patches", "particles", "settings"};
    const std::vector<PanelsCase> cases{
        {1440, 1080, every},
        {1280, 800, every},
        {1280, 800, {"entities", "paths", "patches", "settings"}},
        {1280, 800, {"grid", "nav", "overrides", "entities"}},
        {1280, 800, {"particles", "flags", "entities"}},
    };
    const fs::path dir = fs::temp_directory_path() / ("zq_editor_panels_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const std::string& f : k_files) fs::copy_file("data/levels/level03" + f, dir / ("level03" + f));
    for (const PanelsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.tools.front() + " and " +
                     std::to_string(c.tools.size() - 1) + " more");
        MenuPlay play(menu_play_kit::MenuPlayOptions{.width = c.w, .height = c.h});
        EditorScreenSetup setup;
        setup.levels = dir;
        setup.level = 3;
        EditorScreen& editor = play.open<EditorScreen>(setup);
        for (const std::string& tool : c.tools) play.click_view("tools_" + tool);
        // A build spot in the inspector (its rows make it tallest), and a message.
        play.click_view("tools_entities");
        if (!play.shown("entities")) play.click_view("tools_entities");
        auto* list = dynamic_cast<ZEList*>(play.view("entities_list"));
        ASSERT_TRUE(list);
        for (ZELabel* row : list->rows()) {
            play.click(centre(*row));
            const EditorEntity* e = editor.entity_selected ? editor.level().entity(*editor.entity_selected) : nullptr;
            if (e && e->source == EditorSource::holder) break;
        }
        ASSERT_TRUE(editor.entity_selected);
        editor.gui()->show_messages({"a line"});
        ZWindow* root = play.root();
        ASSERT_TRUE(root);
        std::vector<ZView*> panels;
        for (const auto& v : root->children()) {
            if (v->id != "picker" && !v->hidden) panels.push_back(v.get());
        }
        EXPECT_EQ(panels.size(), c.tools.size() + 3) << "the tools, the inspector and the messages besides";
        const auto check = [&] {
            for (const ZView* p : panels) {
                const PixelRect r = p->screen_rect();
                double right = 0, bottom = 0;
                content_extent(*p, right, bottom);
                EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= c.w && r.y + r.h <= c.h)
                    << p->id << " at " << r.x << "," << r.y << " size " << r.w << "x" << r.h;
                EXPECT_LE(bottom, r.y + r.h) << p->id << " holds its controls";
                EXPECT_EQ(p->color("background").value_or(Color{}).a, 255) << p->id << " stands on an opaque plate";
                for (const ZView* q : panels) {
                    if (q != p) {
                        EXPECT_FALSE(overlap(r, q->screen_rect())) << p->id << " covers " << q->id;
                    }
                }
            }
        };
        check();
        std::vector<ZView*> folded;
        for (ZView* p : panels) {
            if (!whole(*p)) folded.push_back(p);
        }
        if (c.w >= 1440) {
            EXPECT_TRUE(folded.empty()) << folded.front()->id << " is folded";
        }
        const ZView* inspector = play.view("inspector");
        ASSERT_TRUE(inspector);
        EXPECT_TRUE(whole(*inspector)) << "the spot just selected shows";
        for (ZView* p : folded) {
            SCOPED_TRACE("unfolding " + p->id);
            const PixelRect bar = p->screen_rect();
            EXPECT_LE(bar.h, 20) << "a folded panel keeps its title bar";
            play.click(centre(*p->children()[1]));
            EXPECT_TRUE(whole(*p));
            check();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zq
