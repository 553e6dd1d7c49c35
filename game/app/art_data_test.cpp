// The game's art check: every sprite of every template the program registers
// finds the animations its behaviours start (a key of the animation tables or
// an animation of the skeleton the sprite names), and every texture group the
// director or a stage asks for is made by the placeholder art.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "framework/art/figure_book.hpp"
#include "framework/art/figures.hpp"
#include "framework/art/portraits.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/reflect.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/art_catalogue.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/skeletal_files.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/balance/balance_table.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/heroes/heroes.hpp"
#include "game/registration/game_registration.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

const fs::path k_art_data = "data";

std::string read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The texture groups that have tables.
std::vector<std::string> art_table_groups() {
    std::set<std::string> out;
    const fs::path tables = k_art_data / "animations";
    for (const fs::path& dir : {tables, tables / "all"}) {
        for (const auto& f : fs::directory_iterator(dir)) {
            if (f.is_directory() && f.path().filename() != "all") out.insert(f.path().filename().string());
        }
    }
    return {out.begin(), out.end()};
}

// "<skeleton>_<animation>" of every skeleton, read in the form the runtime
// picks; a refused file is a fault of its own.
std::set<std::string> skeletal_keys(std::vector<std::string>& faults) {
    std::set<fs::path> stems;
    for (const auto& f : fs::recursive_directory_iterator(k_art_data / "exoskeletons")) {
        if (f.is_regular_file()) stems.insert(f.path().parent_path() / f.path().stem());
    }
    std::set<std::string> keys;
    for (const fs::path& stem : stems) {
        for (SkeletalForm form : {SkeletalForm::exo3, SkeletalForm::exo, SkeletalForm::definition}) {
            fs::path file = stem;
            file += ".";
            file += skeletal_extension(form);
            if (!fs::is_regular_file(file)) continue;
            const std::string name = stem.filename().string();
            const SkeletalRead read = read_skeletal_text(form, name, read_whole(file));
            if (!read.ok()) {
                faults.push_back(file.string() + ": " + read.error);
                break;
            }
            for (const SkeletalAnimation& a : read.definition->animations) keys.insert(name + "_" + a.name);
            break;
        }
    }
    return keys;
}

// Every text under a field called "animation", "animations", ending in
// "_animation" or starting with "angles_" (the walk a unit switches to, as
// the orc wildling on its worg): the names a unit's components start on its
// sprites. A
// record with a `prefix` of its own (a form the unit switches to) plays its
// names under that prefix: those go into `full` as whole keys.
void played_names(const Value& v, std::string_view key, std::set<std::string>& out, std::set<std::string>& full,
                  const std::string* prefix = nullptr) {
    const bool named =
        key == "animation" || key == "animations" || key.ends_with("_animation") || key.starts_with("angles_");
    if (const std::string* s = v.if_string(); s && named && !s->empty()) {
        if (prefix) {
            full.insert(*prefix + "_" + *s);
        } else {
            out.insert(*s);
        }
    }
    const Table* t = v.if_table();
    if (!t) return;
    if (const std::string* own = t->get("prefix").if_string(); own && !own->empty()) prefix = own;
    for (const Value& e : t->array()) played_names(e, named ? key : "", out, full, prefix);
    for (const auto& [k, e] : t->keyed()) {
        if (k.is_string()) played_names(e, k.string(), out, full, prefix);
    }
}

// What the program registers.
std::vector<Registration> art_registrations() {
    return game::game_registrations();
}

// Checks templates against the loaded tables and skeletons.
struct ArtChecker {
    const AnimationTableDb& tables;
    const std::set<std::string>& skeletons;

    bool has(const std::string& key) const { return tables.has_animation(key) || skeletons.contains(key); }

    // One line per key a template's sprites ask for that nothing holds.
    std::vector<std::string> faults_of(const Entity& e) const {
        std::vector<std::string> out;
        const TablePtr whole = record_to_table(schema_of<Entity>(), &e);
        const Table* render = whole->get("render").if_table();
        const Table* sprites = render ? render->get("sprites").if_table() : nullptr;
        if (!sprites) return out;
        std::set<std::string> played;
        std::set<std::string> played_keys;
        for (const auto& [k, v] : whole->keyed()) {
            if (k.is_string() && k.string() != "render") played_names(v, "", played, played_keys);
        }
        for (const std::string& key : played_keys) {
            if (!has(key)) out.push_back("template " + e.template_name.str() + ": no animation " + key);
        }
        bool first = true;
        for (const Value& sv : sprites->array()) {
            const Table& s = *sv.as_table();
            const std::string* prefix = s.get("prefix").if_string();
            if (!s.get("animated").truthy()) continue;
            // A hidden sprite still runs its clock, and without a prefix its
            // name is the whole key: a controller's placeholder asks for it.
            if ((!prefix || prefix->empty()) && s.get("hidden").truthy()) {
                const std::string* n = s.get("name").if_string();
                if (n && !n->empty() && !has(*n))
                    out.push_back("template " + e.template_name.str() + ": hidden sprite asks for animation " + *n);
            }
            if (!prefix || prefix->empty()) continue;
            std::set<std::string> names;
            // A sprite with names by unit size plays the one of its target's size,
            // and a looping effect of that size may keep only its loop.
            bool sized = false;
            if (const Table* sizes = s.get("size_names").if_table()) {
                for (const Value& n : sizes->array()) names.insert(n.as_string());
                sized = true;
            } else if (const std::string* n = s.get("name").if_string(); n && !n->empty()) {
                names.insert(*n);
            }
            if (const Table* angles = s.get("angles").if_table()) {
                for (const auto& [group, list] : angles->keyed()) {
                    if (const Table* l = list.if_table()) {
                        for (const Value& n : l->array()) names.insert(n.as_string());
                    }
                }
            }
            // The actions go to the first sprite an animation start reaches;
            // one that ignores starts (a building) plays only its own name.
            if (first && !s.get("ignore_start").truthy()) {
                names.insert(played.begin(), played.end());
                first = false;
            }
            for (const std::string& n : names) {
                // A prefix ending in "_" gets its look's number at run time.
                const std::string key = *prefix + (prefix->ends_with('_') ? "1_" : "_") + n;
                if (has(key) || (sized && has(key + "_loop"))) continue;
                out.push_back("template " + e.template_name.str() + ": no animation " + key);
            }
        }
        return out;
    }
};

struct ArtData : ::testing::Test {
    LogHub logs{LogOptions{LogLevel::error, false}};
    AnimationTableDb tables{logs, AnimationFolders{k_art_data / "animations", k_art_data / "game_animations.tbl"}};
    std::vector<std::string> skeleton_faults;
    std::set<std::string> skeletons = skeletal_keys(skeleton_faults);
    ArtChecker checker{tables, skeletons};

    void SetUp() override {
        const std::vector<std::string> errors = tables.load(art_table_groups());
        ASSERT_TRUE(errors.empty()) << errors.front();
        ASSERT_TRUE(skeleton_faults.empty()) << skeleton_faults.front();
    }
};

TEST_F(ArtData, EverySpriteOfTheGamesTemplatesFindsItsAnimations) {
    TestStage stage(art_registrations());
    std::vector<std::string> faults;
    std::size_t checked = 0;
    for (const EntityPtr& t : stage.db.filter_templates({"render"})) {
        ++checked;
        for (std::string& f : checker.faults_of(*t)) faults.push_back(std::move(f));
    }
    EXPECT_GT(checked, 300u);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " keys missing:\n" << all;
}

// The terrain styles the stages give their build spots: `style` of the
// holders of a stage's locations and `tower.terrain_style` of the spots and
// towers its level data places.
std::set<int> stage_terrain_styles() {
    std::set<int> styles;
    for (const auto& f : fs::directory_iterator(k_art_data / "levels")) {
        const ReadResult r = read_notation(read_whole(f.path()), NotationMode::data);
        if (!r.ok() || !r.value.is_table()) continue;
        const Table& level = *r.value.as_table();
        if (const Table* holders = level.get("holders").if_table()) {
            for (const Value& h : holders->array()) {
                if (const Table* t = h.if_table(); t && t->get("style").is_number())
                    styles.insert(static_cast<int>(t->get("style").as_number()));
            }
        }
        if (const Table* list = level.get("entities_list").if_table()) {
            for (const Value& e : list->array()) {
                if (const Table* t = e.if_table(); t && t->get("tower.terrain_style").is_number())
                    styles.insert(static_cast<int>(t->get("tower.terrain_style").as_number()));
            }
        }
    }
    return styles;
}

// Sprite 1 of a spot or tower is its base: a still image whose name has one
// slot for the spot's terrain style. An animated one asks the tables for a
// key no style picks, and a name the art lacks leaves the ground bare.
TEST(ArtTowers, EveryTowerStandsOnTheTerrainImageOfEachStyleOfTheStages) {
    const std::set<int> styles = stage_terrain_styles();
    ASSERT_FALSE(styles.empty());
    ArtCatalogue art;
    art.collect(k_art_data);
    art.finish();
    TestStage stage(art_registrations());
    std::vector<std::string> faults;
    std::size_t checked = 0;
    for (const EntityPtr& t : stage.db.filter_templates({"tower", "render"})) {
        // The bare base names no family; a sprite with a prefix is an
        // animation the sprite check covers.
        if (!t->tower->type || t->render->sprites.empty() || !t->render->sprites[0]) continue;
        const Sprite& base = *t->render->sprites[0];
        if (base.prefix) continue;
        ++checked;
        const std::string who = "template " + t->template_name.str() + ": ";
        if (base.animated) {
            faults.push_back(who + "animated base " + base.name.str());
            continue;
        }
        for (const int style : styles) {
            const std::string image = format(base.name.view(), style);
            if (!art.images().contains(image)) faults.push_back(who + "no image " + image);
        }
    }
    EXPECT_GT(checked, 50u);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " bases missing:\n" << all;
}

TEST_F(ArtData, AWrongPrefixIsNamedWithItsTemplateAndKey) {
    TestStage stage(art_registrations());
    const EntityPtr goblin = stage.db.get_template("enemy_goblin");
    ASSERT_TRUE(goblin && goblin->render && !goblin->render->sprites.empty());
    EXPECT_EQ(checker.faults_of(*goblin), std::vector<std::string>{});
    const EntityPtr planted = stage.db.clone_entity(goblin);
    planted->render->sprites[0]->prefix = Name("enemy_goblin_misspelt");
    const std::vector<std::string> faults = checker.faults_of(*planted);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults.front().find("template enemy_goblin: no animation enemy_goblin_misspelt_"), 0u)
        << faults.front();
    // A skeleton's animations count as the sprite's keys.
    const EntityPtr effect = stage.db.clone_entity(stage.db.get_template("fx"));
    effect->render->sprites[0]->prefix = Name("stage_3_davarod_hitDef");
    effect->render->sprites[0]->name = Name("hit");
    EXPECT_EQ(checker.faults_of(*effect), std::vector<std::string>{});
    effect->render->sprites[0]->name = Name("run");
    EXPECT_EQ(checker.faults_of(*effect),
              std::vector<std::string>{"template fx: no animation stage_3_davarod_hitDef_run"});
}

// The names of a record's `group.status` keys.
std::vector<std::string> status_names(const Table& slot, std::string_view group) {
    std::vector<std::string> out;
    const Table* g = slot.get(group).if_table();
    const Table* status = g ? g->get("status").if_table() : nullptr;
    if (!status) return out;
    for (const auto& [k, v] : status->keyed()) {
        if (k.is_string()) out.push_back(k.string());
    }
    return out;
}

TEST(ArtGroups, EveryGroupTheDirectorOrAStageAsksForIsMade) {
    ArtCatalogue art;
    art.collect(k_art_data);
    art.finish();
    const std::vector<std::string> made = art.groups();
    const std::set<std::string> groups(made.begin(), made.end());

    const ReadResult slot = read_notation(read_whole(k_art_data / "slot_template.tbl"), NotationMode::data);
    ASSERT_TRUE(slot.ok()) << slot.error->message;
    std::set<std::string> asked = {"go_decals", "go_enemies_common", "go_towers", "go_commons"};
    for (const std::string& h : status_names(*slot.value.as_table(), "heroes")) asked.insert("go_" + h);
    for (const std::string& t : status_names(*slot.value.as_table(), "towers")) asked.insert("go_towers_" + t);
    for (const std::string& i : status_names(*slot.value.as_table(), "items")) asked.insert("go_items_" + i);
    for (const std::string& p : status_names(*slot.value.as_table(), "powers")) asked.insert("go_power_" + p);
    EXPECT_GT(asked.size(), 40u);
    // What the stages list in their level data.
    if (fs::is_directory(k_art_data / "levels")) {
        for (const auto& f : fs::directory_iterator(k_art_data / "levels")) {
            if (!f.path().filename().string().ends_with("_data.tbl")) continue;
            const ReadResult level = read_notation(read_whole(f.path()), NotationMode::data);
            ASSERT_TRUE(level.ok()) << f.path() << ": " << level.error->message;
            const Table* list = level.value.is_table() ? level.value.as_table()->get("required_textures").if_table()
                                                       : nullptr;
            if (!list) continue;
            for (const Value& g : list->array()) asked.insert(g.as_string());
        }
    }
    std::vector<std::string> missing;
    for (const std::string& g : asked) {
        if (!groups.contains(g)) missing.push_back(g);
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
}

// A skeleton a stage requires and does not find leaves its objects undrawn:
// every name in a level's `required_exoskeletons` has a definition.
TEST(ArtGroups, EverySkeletonAStageRequiresHasADefinition) {
    std::vector<std::string> missing;
    std::size_t required = 0;
    for (const auto& f : fs::directory_iterator(k_art_data / "levels")) {
        if (!f.path().filename().string().ends_with("_data.tbl")) continue;
        const ReadResult level = read_notation(read_whole(f.path()), NotationMode::data);
        ASSERT_TRUE(level.ok()) << f.path() << ": " << level.error->message;
        const Table* list =
            level.value.is_table() ? level.value.as_table()->get("required_exoskeletons").if_table() : nullptr;
        if (!list) continue;
        for (const Value& v : list->array()) {
            ++required;
            const std::string name(v.string_or(""));
            bool found = false;
            for (SkeletalForm form : {SkeletalForm::exo3, SkeletalForm::exo, SkeletalForm::definition})
                found = found || fs::is_regular_file(k_art_data / "exoskeletons" /
                                                     (name + "." + std::string(skeletal_extension(form))));
            if (!found) missing.push_back(f.path().filename().string() + ": " + name);
        }
    }
    EXPECT_GT(required, 30u);
    EXPECT_EQ(missing, std::vector<std::string>{});
}


// The figure book on the game's own names: every image the data names takes
// a look (so none is a printed name), every enemy and hero sheet takes its
// family's figure by a rule, not a fallback, and every look draws something.
struct ArtFigures : ::testing::Test {
    ArtCatalogue art;
    art::FigureBook book;
    void SetUp() override {
        art.collect(k_art_data);
        art.finish();
        const std::vector<std::string> errors = book.read(k_art_data / "art");
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
};

TEST_F(ArtFigures, EveryImageOfTheGameTakesALookAndEveryEnemyAndHeroAFigureByRule) {
    std::vector<std::string> faults;
    std::set<std::string> sheets;
    std::size_t units = 0;
    for (const auto& [name, img] : art.images()) {
        const art::Resolved r = art::resolve_image(book, img);
        if (!r.look) {
            faults.push_back(name + ": no look");
            continue;
        }
        // A creature sheet of an enemy or hero group.
        const std::string sheet(art::sheet_of(img));
        const std::string small = art::ascii_lower(sheet);
        bool effect = false;
        for (const char* w : {"fx", "hit", "decal", "projectil", "proyectil", "particle", "trail", "explosion", "aura",
                              "shadow", "bullet", "smoke", "mod_", "spear"})
            effect = effect || small.find(w) != std::string::npos;
        const bool creature = img.family == ArtFamily::unit && !effect &&
                              (img.group.starts_with("go_enemies") || img.group.starts_with("go_hero")) &&
                              (small.find("creep") != std::string::npos || small.find("enemy") != std::string::npos ||
                               small.starts_with("hero_"));
        if (!creature || !sheets.insert(sheet).second) continue;
        ++units;
        if (r.fallback || r.look->kind != "unit") faults.push_back(sheet + " (" + img.group + "): " + r.look->kind + "." + r.look->name);
    }
    EXPECT_GT(art.images().size(), 40000u);
    EXPECT_GT(units, 60u);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " images without their figure:\n" << all;
}

TEST_F(ArtFigures, EveryEnemyTemplatesSheetIsAUnitOfItsFamily) {
    TestStage stage(art_registrations());
    std::vector<std::string> faults;
    std::size_t checked = 0;
    for (const EntityPtr& t : stage.db.filter_templates({"enemy", "render"})) {
        if (t->render->sprites.empty() || !t->render->sprites[0] || !t->render->sprites[0]->prefix) continue;
        const std::string prefix(t->render->sprites[0]->prefix->view());
        if (prefix.empty() || prefix.ends_with('_')) continue;
        ++checked;
        const art::Resolved r = book.resolve(prefix, "go_enemies", ArtFamily::unit);
        if (!r.look || r.fallback || r.look->kind != "unit")
            faults.push_back(t->template_name.str() + ": " + prefix + " -> " + (r.look ? r.look->kind + "." + r.look->name : "-"));
    }
    EXPECT_GT(checked, 60u);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " enemies without a family:\n" << all;
}

TEST_F(ArtFigures, EveryLookTheGameUsesDrawsAFigure) {
    std::map<std::string, const ArtImage*> first;
    for (const auto& [name, img] : art.images()) {
        const art::Resolved r = art::resolve_image(book, img);
        if (r.look && img.size.w <= 256 && img.size.h <= 256) first.emplace(r.look->kind + "." + r.look->name, &img);
    }
    EXPECT_GT(first.size(), 150u);
    for (const auto& [look, img] : first) {
        const RgbaImage drawn = art::draw_figure(book, *img);
        std::size_t opaque = 0;
        for (std::size_t i = 3; i < drawn.pixels.size(); i += 4) opaque += drawn.pixels[i] > 16;
        // An image of a few pixels (a leader line's slice) is drawn whole or not at all.
        const std::size_t area = drawn.pixels.size() / 4;
        EXPECT_GT(opaque, std::min<std::size_t>(20u, area / 2)) << look << " drawn for " << img->name;
    }
}

// Every menu picture the layouts, templates and GUI data name has a look of
// its own: none is left to the fallback (the plain panel of a menu piece no
// rule names), and the pictures the player reads as signs are drawn as such,
// not as a plain panel of their size, each pair of states apart.
TEST_F(ArtFigures, EveryMenuPictureHasALookOfItsOwnNotThePlainPanel) {
    std::vector<std::string> faults;
    std::size_t menus = 0;
    for (const auto& [name, img] : art.images()) {
        if (img.family != ArtFamily::gui) continue;
        ++menus;
        const art::Resolved r = art::resolve_image(book, img);
        if (!r.look || r.fallback) faults.push_back(name + " (" + img.group + ")");
    }
    EXPECT_GT(menus, 2000u);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " menu pictures drawn by the fallback look:\n" << all;

    const auto image = [&](const std::string& name, int w, int h) {
        const auto it = art.images().find(name);
        ArtImage img = it != art.images().end() ? it->second : ArtImage{name, "gui", ArtFamily::gui, {}, 0};
        img.size = {w, h};
        return img;
    };
    const auto plain_panel = [&](const ArtImage& img) {
        art::FigureBook plain = book;
        plain.bind_look(img.name, "gui.panel");
        return art::draw_figure(plain, img).pixels;
    };
    // The star rewards room, the achievement card's gem, the options' and
    // controls popup's signs, the reward card's tower, the treants' swap, the druid's powers.
    const char* const signs[] = {"room_progression_image_pr_line_yellow_", "room_progression_image_pr_lion_",
                                 "room_progression_image_pr_line_notch_", "room_progression_image_pr_line_notch2_",
                                 "room_progression_image_pr_line_notch_check2_", "room_achievements_image_achievements_room_gems_bg_",
                                 "UI_settings_image_warning_sign_", "UI_settings_image_ui_dropdown_",
                                 "UI_settings_image_ui_news_whitedot_1_", "UI_settings_image_ui_news_whitedot_2_",
                                 "gui_popups_desktop_ZQ6_image_gamepad_generic_", "gui_popups_desktop_ZQ6_image_key_arrow_up_",
                                 "tower_portraits_big_crossbows", "quickmenu_main_icon_crane",
                                 "quickmenu_special_icons_druida_elfos_0001", "quickmenu_special_icons_druida_elfos_0002"};
    for (const char* name : signs) {
        const ArtImage img = image(name, 64, 64);
        const art::Resolved r = art::resolve_image(book, img);
        ASSERT_NE(r.look, nullptr) << name;
        EXPECT_FALSE(r.fallback) << name;
        EXPECT_NE(art::draw_figure(book, img).pixels, plain_panel(img)) << name << " is drawn as a plain panel";
    }
    // A tower reward shows its tower, not a person.
    EXPECT_EQ(art::resolve_image(book, image("tower_portraits_big_crossbows", 360, 360)).look->kind, "tower");
    // Pairs the player tells apart: the news page shown and another, a notch
    // unlit and lit, the druid's stone ring and its bear, each arrow key.
    const std::pair<const char*, const char*> apart[] = {
        {"UI_settings_image_ui_news_whitedot_1_", "UI_settings_image_ui_news_whitedot_2_"},
        {"room_progression_image_pr_line_notch_", "room_progression_image_pr_line_notch2_"},
        {"room_progression_image_pr_line_notch2_", "room_progression_image_pr_line_notch_check2_"},
        {"quickmenu_special_icons_druida_elfos_0001", "quickmenu_special_icons_druida_elfos_0002"},
        {"gui_popups_desktop_ZQ6_image_key_arrow_up_", "gui_popups_desktop_ZQ6_image_key_arrow_down_"},
        {"gui_popups_desktop_ZQ6_image_key_arrow_left_", "gui_popups_desktop_ZQ6_image_key_arrow_right_"},
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(art::draw_figure(book, image(a, 48, 48)).pixels, art::draw_figure(book, image(b, 48, 48)).pixels) << a << " and " << b;
}

// Every image the data names, of every family (layouts, templates,
// animation tables, skeletons, map and level data), takes a look by a rule
// of its own: none is left to its family's fallback (a brown mark, a plain
// tower, a stand-in creature, a plain panel).
TEST_F(ArtFigures, EveryImageTheDataNamesTakesALookOfItsOwnNotAFallback) {
    std::map<std::string, std::size_t> faults;  // sheet (group, family) -> images
    for (const auto& [name, img] : art.images()) {
        const art::Resolved r = art::resolve_image(book, img);
        if (!r.look || r.fallback)
            ++faults[std::string(art::sheet_of(img)) + " (" + img.group + ", " + std::string(art_family_name(img.family)) + ")"];
    }
    std::string all;
    for (const auto& [sheet, n] : faults) all += sheet + ": " + std::to_string(n) + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " sheets drawn by the fallback look:\n" << all;
}

// The stage scenery a player is shown: each drawn at the size its look gives,
// apart from its neighbours and over what it stands for.
TEST_F(ArtFigures, StageSceneryIsDrawnAtItsSizeApartAndWhereItBelongs) {
    const auto image = [&](const std::string& name) {
        const auto it = art.images().find(name);
        EXPECT_NE(it, art.images().end()) << name;
        return it == art.images().end() ? ArtImage{} : it->second;
    };
    const auto count = [](const RgbaImage& im, auto&& pick) {
        std::size_t n = 0;
        for (int y = 0; y < im.h; ++y)
            for (int x = 0; x < im.w; ++x)
                if (im.at(x, y)[3] > 128 && pick(x, y, im.at(x, y))) ++n;
        return n;
    };
    const auto any = [](int, int, const std::uint8_t*) { return true; };

    // Stage 21's captives: three sprites over one another, each one princess
    // in the same cage; together they are three.
    std::vector<RgbaImage> captives;
    for (const char* frame : {"stage_21_princess_captives_0100", "stage_21_princess_captives_0400", "stage_21_princess_captives_0700"}) {
        captives.push_back(art::draw_figure(book, image(frame)));
        EXPECT_EQ(captives.back().w, 200) << frame;
        EXPECT_EQ(captives.back().h, 220) << frame;
    }
    for (std::size_t i = 0; i < captives.size(); ++i)
        for (std::size_t j = i + 1; j < captives.size(); ++j)
            EXPECT_NE(captives[i].pixels, captives[j].pixels) << "captives " << i + 1 << " and " << j + 1 << " are one figure";
    // Pink gowns: each captive's, at her own place in the cage.
    const auto gown = [](int, int, const std::uint8_t* p) { return p[0] > 170 && p[1] < 140 && p[2] > 110; };
    for (std::size_t i = 0; i < captives.size(); ++i) EXPECT_GT(count(captives[i], gown), 150u) << "captive " << i + 1;

    // Stage 16's treant killers: a golden oak as large as its tap rectangle
    // (90 x 110), asleep, that turns the corruption's colours.
    const RgbaImage oak = art::draw_figure(book, image("stage_16_treant_killer_0061"));       // idle
    const RgbaImage turned = art::draw_figure(book, image("stage_16_treant_killer_0173"));    // idle, corrupted
    const RgbaImage asleep = art::draw_figure(book, image("stage_16_treant_killer_0001"));    // asleep
    const auto golden = [](int, int, const std::uint8_t* p) { return p[0] > 170 && p[1] > 120 && p[2] < 110; };
    const auto purple = [](int, int, const std::uint8_t* p) { return p[2] > p[1] + 25 && p[0] > p[1] + 10; };
    EXPECT_GT(count(oak, golden), 3000u) << "the oak is golden";
    EXPECT_LT(count(turned, golden), 300u) << "the corrupted oak is still golden";
    EXPECT_GT(count(turned, purple), 3000u) << "the corrupted oak takes the corruption's colours";
    EXPECT_NE(oak.pixels, asleep.pixels) << "awake and asleep look alike";
    int top = oak.h, bottom = 0, left = oak.w, right = 0;
    for (int y = 0; y < oak.h; ++y)
        for (int x = 0; x < oak.w; ++x)
            if (oak.at(x, y)[3] > 128) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    EXPECT_GT(bottom - top, 90) << "the oak stands as tall as it is tapped";
    EXPECT_GT(right - left, 75);
    EXPECT_GT(top, 0) << "the crown is cut by its picture's edge";

    // Stage 21's bombings blow up the camp they break, over the whole stage
    // (the effect stands at its centre), not a small flame: the intro the
    // camp's front (world x 130-540, y 400-590), wave 6 the lower camp (x
    // 540-960, y 190-350), each with its blast's reach round it.
    struct Blast {
        const char* frame;
        int x0, x1, y0, y1;
    };
    for (const Blast& b : {Blast{"stage_21_cine_explosion_introDef_0050", 0, 680, 300, 700},
                           Blast{"stage_21_cine_explosion_wave6Def_0050", 420, 1024, 60, 480}}) {
        const RgbaImage fx = art::draw_figure(book, image(b.frame));
        ASSERT_EQ(fx.w, 1024) << b.frame;
        ASSERT_EQ(fx.h, 768) << b.frame;
        const std::size_t all = count(fx, any);
        const std::size_t inside = count(fx, [&](int x, int y, const std::uint8_t*) {
            return x >= b.x0 && x <= b.x1 && 767 - y >= b.y0 && 767 - y <= b.y1;
        });
        EXPECT_GT(all, 15000u) << b.frame << " is a small flame";
        EXPECT_GT(inside, all * 9 / 10) << b.frame << " blows up somewhere else";
    }

    // Stage 16's two corruption masks: the grove's ground, each cut to its
    // half (the image is centred on the stage, with the ground's band).
    const double ox = (k_background_size.w - REF_W) / 2;
    struct Half {
        const char* frame;
        double clear_from, clear_to, kept_from, kept_to;  // stage x
    };
    for (const Half& h : {Half{"stage_16_corrupt_east_0001", -300, 400, 520, 1300}, Half{"stage_16_corrupt_west_0001", 560, 1300, -300, 400}}) {
        const RgbaImage mask = art::draw_figure(book, image(h.frame));
        ASSERT_EQ(mask.w, k_background_size.w) << h.frame;
        ASSERT_EQ(mask.h, k_background_size.h) << h.frame;
        const auto in = [&](double from, double to) {
            return [&, from, to](int x, int, const std::uint8_t*) { return x - ox >= from && x - ox < to; };
        };
        EXPECT_EQ(count(mask, in(h.clear_from, h.clear_to)), 0u) << h.frame << " covers the other half";
        EXPECT_GT(count(mask, in(h.kept_from, h.kept_to)), 400u * 700u) << h.frame << " leaves its own half bare";
    }

    // Stage 3's leaping fish leap out of a pond, not out of the grass.
    const RgbaImage ground = art::draw_figure(book, image("Stage03_0001"), art.roads("go_stage03_bg"), art.decorations("go_stage03_bg"));
    const double gox = (ground.w - REF_W) / 2, goy = (ground.h - REF_H) / 2;
    for (const auto& d : art.decorations("go_stage03_bg")) {
        if (d.template_name != "decal_stage_03_fish") continue;
        const std::uint8_t* p = ground.at(static_cast<int>(d.x + gox), static_cast<int>(ground.h - 1 - goy - d.y));
        EXPECT_GT(p[2], p[1] + 20) << "the fish at " << d.x << ", " << d.y << " leaps from the grass";
    }
}

// Stage 10's great gate, tapped over 120 x 110 units round its foot (from
// 10 under it) and drawn at twice its picture's size: a gate that fills
// that rectangle on its foot, stone posts and lintel over wooden doors and
// a gold bell, not a brown box. Its doors part on the dark when it opens,
// its bell is iced until it thaws, and the grab reaches out past its foot.
TEST_F(ArtFigures, StageTensGreatGateIsAGateAsLargeAsItIsTapped) {
    const auto draw = [&](const std::string& name) {
        const auto it = art.images().find(name);
        EXPECT_NE(it, art.images().end()) << name;
        return it == art.images().end() ? RgbaImage{} : art::draw_figure(book, it->second);
    };
    const auto count = [](const RgbaImage& im, auto&& pick, int y0 = 0, int y1 = 1 << 20) {
        std::size_t n = 0;
        for (int y = std::max(0, y0); y < std::min(im.h, y1); ++y)
            for (int x = 0; x < im.w; ++x)
                if (im.at(x, y)[3] > 128 && pick(im.at(x, y))) ++n;
        return n;
    };
    const auto stone = [](const std::uint8_t* p) {
        return p[0] > 110 && std::abs(p[0] - p[1]) < 16 && p[2] >= p[1] && p[2] - p[0] < 30;
    };
    const auto wood = [](const std::uint8_t* p) { return p[0] > 60 && p[0] > p[1] + 15 && p[1] > p[2] + 8; };
    const auto gold = [](const std::uint8_t* p) { return p[0] > 190 && p[1] > 120 && p[2] < 110; };
    const auto iced = [](const std::uint8_t* p) { return p[2] > 225 && p[1] > 205 && p[0] > 160 && p[0] < 235; };
    const auto dark = [](const std::uint8_t* p) { return p[0] + p[1] + p[2] < 110; };
    const auto pale = [](const std::uint8_t* p) { return p[0] > 180 && p[2] > 210; };

    const RgbaImage shut = draw("decal_stage_10_great_gate_idle_0001");
    const RgbaImage thawed = draw("decal_stage_10_great_gate_idle_defrost_0001");
    const RgbaImage open = draw("decal_stage_10_great_gate_open_idle_0001");
    const RgbaImage grab = draw("decal_stage_10_great_gate_eat_0008");
    ASSERT_EQ(shut.w, 64);
    ASSERT_EQ(shut.h, 112);
    // The tap rectangle in the picture (its centre on the foot, y down):
    // x 2 to 62, y 6 to 61.
    int top = shut.h, bottom = 0, left = shut.w, right = 0;
    for (int y = 0; y < shut.h; ++y)
        for (int x = 0; x < shut.w; ++x)
            if (shut.at(x, y)[3] > 128) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    EXPECT_LE(left, 5);
    EXPECT_GE(right, 58);
    EXPECT_LE(top, 9) << "the gate stands lower than it is tapped";
    EXPECT_GE(bottom, 54);
    EXPECT_LE(bottom, 62) << "the gate hangs under its foot";

    EXPECT_GT(count(shut, stone), 600u) << "no stone posts or lintel";
    EXPECT_GT(count(shut, wood), 600u) << "no wooden doors";
    EXPECT_GT(count(thawed, gold), 25u) << "no bell";
    EXPECT_LT(count(shut, gold), count(thawed, gold) / 3) << "the frozen bell is not iced over";
    EXPECT_GT(count(shut, iced), count(thawed, iced) + 20) << "the frozen bell is not iced over";
    EXPECT_GT(count(open, dark), count(shut, dark) + 500) << "the open doors show no dark behind them";
    EXPECT_GT(count(grab, pale, 58), 60u) << "the grab does not reach out past the foot";
    EXPECT_EQ(count(open, pale, 58), 0u);
}

// Stage 16's three treants stand side by side by the roads: each is drawn
// as its own figure, not one figure three times.
TEST_F(ArtFigures, StageSixteensThreeTreantsAreDrawnApart) {
    std::vector<std::pair<std::string, RgbaImage>> drawn;
    for (const char* who : {"stage_16_treant_attacker", "stage_16_treant_healer", "stage_16_treant_rooter"}) {
        // The first frame of each, at one size.
        const auto it = art.images().find(std::string(who) + "_0001");
        ASSERT_NE(it, art.images().end()) << who;
        ArtImage img = it->second;
        img.size = {96, 96};
        drawn.emplace_back(who, art::draw_figure(book, img));
    }
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (std::size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn[i].second.pixels, drawn[j].second.pixels) << drawn[i].first << " and " << drawn[j].first;
}

// Stage 24's shore: the lighthouse is a tower that fills its picture, not a
// thin street lamp, and each ship of the fleet sails on water.
TEST_F(ArtFigures, StageTwentyFoursLighthouseStandsTallAndItsShipsSailOnWater) {
    const auto image = [&](const std::string& name) {
        const auto it = art.images().find(name);
        EXPECT_NE(it, art.images().end()) << name;
        return it == art.images().end() ? ArtImage{} : it->second;
    };
    const RgbaImage faro = art::draw_figure(book, image("stage_24_faro_0001"));
    std::size_t opaque = 0;
    for (std::size_t i = 3; i < faro.pixels.size(); i += 4) opaque += faro.pixels[i] > 128;
    EXPECT_GT(opaque * 16, faro.pixels.size() / 4) << "the lighthouse covers a sixteenth of its picture (a lamp post a fiftieth)";
    for (const char* hull : {"stage24_ship_1_hull", "stage24_flagship_hull"}) {
        ArtImage img = image(hull);
        img.pieces.clear();  // the whole figure, not one piece's share
        const RgbaImage ship = art::draw_figure(book, img);
        std::size_t sea = 0;
        for (std::size_t i = 0; i + 3 < ship.pixels.size(); i += 4)
            sea += ship.pixels[i + 3] > 100 && ship.pixels[i + 2] > ship.pixels[i] + 40;
        EXPECT_GT(sea, 20u) << hull << " has no water under it";
    }
}

// The first sprite's prefix of a template; empty when none.
std::string sprite_prefix(const Entity& t) {
    if (!t.render || t.render->sprites.empty() || !t.render->sprites[0] || !t.render->sprites[0]->prefix) return {};
    return std::string(t.render->sprites[0]->prefix->view());
}

// Every enemy row of the notifications shows, on its icon and its popup
// picture, the figure its enemy walks the road as; figures of other rows
// draw other pictures.
TEST_F(ArtFigures, EveryEnemyNotificationShowsItsOwnEnemysFigure) {
    const ReadResult gui = read_notation(read_whole(k_art_data / "game_gui_data.tbl"), NotationMode::data);
    ASSERT_TRUE(gui.ok() && gui.value.is_table());
    const art::NotificationPictures pictures = art::bind_notification_pictures(book, *gui.value.as_table());
    EXPECT_EQ(pictures.errors, std::vector<std::string>{});
    EXPECT_GE(pictures.icons.size(), 18u);
    EXPECT_GE(pictures.images.size(), 20u);
    TestStage stage(art_registrations());
    std::map<std::string, RgbaImage> by_figure;
    std::size_t walked = 0;
    for (const auto& [key, row] : gui.value.as_table()->get("notifications").as_table()->keyed()) {
        const Table* r = row.if_table();
        if (!r || r->get("template").as_string() != "enemy") continue;
        const std::string name = key.string();
        SCOPED_TRACE(name);
        const art::Look* figure = book.notification_figure(name);
        ASSERT_NE(figure, nullptr);
        EXPECT_EQ(figure->kind, "unit");
        if (const EntityPtr t = stage.db.find_template(name); t && !sprite_prefix(*t).empty()) {
            const art::Resolved walks = book.resolve(sprite_prefix(*t), "go_enemies", ArtFamily::unit);
            EXPECT_EQ(walks.look, figure) << sprite_prefix(*t) << " walks as " << (walks.look ? walks.look->name : "-");
            ++walked;
        }
        for (const char* field : {"icon", "image"}) {
            const std::string* image = r->get(field).if_string();
            if (!image) continue;
            const ArtImage img{*image, "gui", ArtFamily::gui, {64, 64}, 0};
            const art::Resolved look = art::resolve_image(book, img);
            EXPECT_EQ(book.portrait_subject(img, look), figure) << *image;
            const RgbaImage drawn = art::draw_figure(book, img);
            if (field[1] == 'c') {
                const auto [at, fresh] = by_figure.emplace(figure->name, drawn);
                if (fresh) continue;
                EXPECT_EQ(at->second.pixels, drawn.pixels) << *image << " draws its figure as the others of " << figure->name;
            }
        }
    }
    EXPECT_GE(walked, 18u);
    // Pictures of different figures differ.
    for (auto a = by_figure.begin(); a != by_figure.end(); ++a) {
        for (auto b = std::next(a); b != by_figure.end(); ++b)
            EXPECT_NE(a->second.pixels, b->second.pixels) << a->first << " and " << b->first << " draw the same picture";
    }
}

// A hero's portrait (the one its template names) and its victory card show
// that hero's own figure, the one its sprite walks as; every hero a
// different face (a stage's own copy of a hero walks as that hero and is
// the same one).
TEST_F(ArtFigures, EveryHerosPortraitShowsItsOwnFigure) {
    TestStage stage(art_registrations());
    std::set<const art::Look*> faces;
    std::set<std::string> figures;
    for (const EntityPtr& t : stage.db.filter_templates({"hero", "info"})) {
        if (!t->info->portrait || sprite_prefix(*t).empty()) continue;
        SCOPED_TRACE(t->template_name.str());
        figures.insert(sprite_prefix(*t));
        const ArtImage img{t->info->portrait->str(), "gui", ArtFamily::gui, {80, 66}, 0};
        const art::Look* subject = book.portrait_subject(img, art::resolve_image(book, img));
        ASSERT_NE(subject, nullptr) << img.name;
        EXPECT_EQ(subject, book.resolve(sprite_prefix(*t), "go_hero", ArtFamily::unit).look) << img.name;
        faces.insert(subject);
        // Its card on the victory view, named by its template, shows it too.
        const ArtImage card{"victory_defeat_zui_image_card_" + t->template_name.str(), "gui", ArtFamily::gui, {104, 140}, 0};
        EXPECT_EQ(book.portrait_subject(card, art::resolve_image(book, card)), subject) << card.name;
    }
    const std::size_t heroes = figures.size();
    EXPECT_GE(heroes, 8u);
    EXPECT_EQ(faces.size(), heroes);
    // The portraits the zq6-art program adds to the catalogue are these.
    const std::vector<std::string> named = art::template_portraits(k_art_data / "templates");
    EXPECT_GE(named.size(), heroes);
}

// The victory view's card of every power a slot can hold has a look of its
// own by a rule: the program adds the cards by the new-slot table's powers.
TEST_F(ArtFigures, EveryPowersVictoryCardHasItsOwnLook) {
    const ReadResult r = read_notation(read_whole(k_art_data / "slot_template.tbl"), NotationMode::data);
    ASSERT_TRUE(r.ok() && r.value.is_table());
    const Table* status = r.value.as_table()->get("powers").if_table();
    status = status ? status->get("status").if_table() : nullptr;
    ASSERT_TRUE(status);
    std::size_t powers = 0;
    for (const auto& [key, value] : status->keyed()) {
        const ArtImage card{"victory_defeat_zui_image_power_" + key.string(), "gui", ArtFamily::gui, {80, 80}, 0};
        const art::Resolved look = art::resolve_image(book, card);
        ASSERT_TRUE(look.look) << card.name;
        EXPECT_FALSE(look.fallback) << card.name << " takes the fallback look";
        ++powers;
    }
    EXPECT_GE(powers, 13u);
}


// The unit rooms and the level select show a unit by its room icon, named by
// the new-slot table's groups: each unit's icon has a look of its own.
TEST_F(ArtFigures, EveryUnitsRoomIconHasALookOfItsOwn) {
    const ReadResult r = read_notation(read_whole(k_art_data / "slot_template.tbl"), NotationMode::data);
    ASSERT_TRUE(r.ok() && r.value.is_table());
    const art::RoomIcons icons = art::bind_room_icons(book, *r.value.as_table());
    ASSERT_TRUE(icons.errors.empty()) << icons.errors.front();
    std::size_t counted = 0;
    for (const auto& [group, prefix] : {std::pair{"heroes", "icon_room_"}, std::pair{"powers", "icon_room_power_"},
                                        std::pair{"towers", "icon_room_tower_"}}) {
        const Table* g = r.value.as_table()->get(group).if_table();
        const Table* status = g ? g->get("status").if_table() : nullptr;
        ASSERT_TRUE(status) << group;
        std::map<const art::Look*, std::string> owners;
        for (const auto& [key, value] : status->keyed()) {
            const ArtImage icon{prefix + key.string(), "gui", ArtFamily::gui, {80, 80}, 0};
            const art::Resolved look = art::resolve_image(book, icon);
            ASSERT_TRUE(look.look) << icon.name;
            EXPECT_FALSE(look.fallback) << icon.name << " takes the fallback look";
            const art::Look* shown = book.portrait_subject(icon, look);
            if (!shown) shown = look.look;
            const auto [it, fresh] = owners.emplace(shown, icon.name);
            EXPECT_TRUE(fresh) << icon.name << " looks like " << it->second;
            ++counted;
        }
    }
    EXPECT_EQ(icons.icons.size(), counted);
    ASSERT_EQ(icons.bigs.size(), counted);
    for (std::size_t i = 0; i < counted; ++i) {
        const ArtImage small{icons.icons[i], "gui", ArtFamily::gui, {80, 80}, 0};
        const ArtImage big{icons.bigs[i], "gui", ArtFamily::gui, {160, 160}, 0};
        EXPECT_EQ(art::resolve_image(book, big).look, art::resolve_image(book, small).look) << big.name;
        EXPECT_EQ(book.portrait_subject(big, art::resolve_image(book, big)),
                  book.portrait_subject(small, art::resolve_image(book, small)))
            << big.name;
    }
}

// The pictures the encyclopedia and the shop name in their code are in the
// generated atlases, each with its own look: an enemy's thumbnail and detail
// picture show the figure of its notification row, a tower's pictures its
// building at the level of the template that carries the number (every
// tower_order template carries one, none twice), a tower's skills an icon
// per number, an item's card and portrait the look of its thumb.
TEST_F(ArtFigures, EveryPictureTheEncyclopediaAndTheShopNameIsInTheAtlasWithItsLook) {
    std::map<std::string, PixelSize> atlas;
    const AtlasParse gui = parse_atlas_description(read_whole(fs::path(ZQ_ART_DIR) / "gui.atlas"));
    ASSERT_FALSE(gui.error) << *gui.error;
    for (const AtlasFrame& f : gui.description.frames) atlas[f.name] = f.size;
    struct Want {
        std::string name;
        PixelSize size;
        const art::Look* look;  ///< the picture's look; for a portrait, the figure it shows
        int level;              ///< a tower's; 0 none
    };
    std::vector<Want> wants;
    const ReadResult gui_data = read_notation(read_whole(k_art_data / "game_gui_data.tbl"), NotationMode::data);
    ASSERT_TRUE(gui_data.ok() && gui_data.value.is_table());
    const art::NotificationPictures enemies = art::bind_notification_pictures(book, *gui_data.value.as_table());
    for (const auto& [key, row] : gui_data.value.as_table()->get("notifications").as_table()->keyed()) {
        const std::string* image = row.as_table()->get("image").if_string();
        if (row.as_table()->get("template").as_string() != "enemy" || !image) continue;
        const std::string number = image->substr(std::string("enemy_polaroid_").size());
        wants.push_back({"encyclopedia_enemies_thumb_" + number, {100, 97}, book.notification_figure(key.string()), 0});
        wants.push_back({"encyclopedia_creeps_" + number, {164, 164}, book.notification_figure(key.string()), 0});
    }
    EXPECT_GE(enemies.thumbs.size(), 20u);
    // The towers: every template of every tower_order entry by the number it carries.
    const ReadResult settings = read_notation(read_whole(k_art_data / "game_settings.tbl"), NotationMode::data);
    ASSERT_TRUE(settings.ok() && settings.value.is_table());
    const art::EncyclopediaTowerPictures towers =
        art::bind_encyclopedia_towers(book, *settings.value.as_table(), k_art_data / "templates");
    EXPECT_EQ(towers.errors, std::vector<std::string>{});
    TestStage stage(art_registrations());
    std::set<int> numbers;
    std::size_t skills = 0;
    for (const Value& v : settings.value.as_table()->get("tower_order").as_table()->array()) {
        const std::string* entry = v.as_table()->get("name").if_string();
        if (!entry) continue;
        const bool levelled = !v.as_table()->has("type");
        for (int level = levelled ? 1 : 4; level <= 4; ++level) {
            const std::string name = levelled ? *entry + "_lvl" + std::to_string(level) : *entry;
            SCOPED_TRACE(name);
            const EntityPtr t = stage.db.find_template(name);
            ASSERT_TRUE(t && t->info && t->info->enc_icon) << "no encyclopedia number";
            const int n = static_cast<int>(*t->info->enc_icon);
            EXPECT_TRUE(numbers.insert(n).second) << "number " << n << " twice";
            char thumb[64], detail[64];
            std::snprintf(thumb, sizeof thumb, "encyclopedia_towers_thumb_%04d", n);
            std::snprintf(detail, sizeof detail, "polaroids_towers_%04d", n);
            wants.push_back({thumb, {100, 97}, book.tower_figure(*entry), level});
            wants.push_back({detail, {164, 164}, book.tower_figure(*entry), level});
        }
        const std::string tower = entry->substr(std::string("tower_").size());
        for (int k = 1; k <= 4; ++k) {
            char skill[96];
            std::snprintf(skill, sizeof skill, "room_encyclopedia_image_skill_%s_%04d", tower.c_str(), k);
            wants.push_back({skill, {56, 56}, book.find(book.skill_icons().at(k - 1)), 0});
            ++skills;
        }
    }
    EXPECT_GE(numbers.size(), 40u);
    EXPECT_GE(skills, 60u);
    // The shop's items.
    const ReadResult shop = read_notation(read_whole(k_art_data / "shop.tbl"), NotationMode::data);
    ASSERT_TRUE(shop.ok() && shop.value.is_table());
    const art::ShopPictures items = art::bind_shop_pictures(book, *shop.value.as_table());
    for (const Value& v : shop.value.as_table()->get("shop_order").as_table()->array()) {
        const art::Resolved thumb = art::resolve_image(book, ArtImage{"item_thumb_" + v.as_string(), "gui", ArtFamily::gui, {}, 0});
        ASSERT_TRUE(thumb.look && !thumb.fallback) << v.as_string();
        wants.push_back({"shop_item_card_" + v.as_string(), {320, 400}, thumb.look, 0});
        wants.push_back({"shop_item_portrait_" + v.as_string(), {360, 320}, thumb.look, 0});
    }
    EXPECT_EQ(items.cards.size(), 3u);

    std::map<std::string, std::vector<std::uint8_t>> drawn_by_look;
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        ASSERT_NE(w.look, nullptr);
        const auto at = atlas.find(w.name);
        ASSERT_NE(at, atlas.end()) << "not in the atlas";
        EXPECT_EQ(at->second.w, w.size.w);
        EXPECT_EQ(at->second.h, w.size.h);
        const ArtImage img{w.name, "gui", ArtFamily::gui, w.size, 0};
        const art::Resolved look = art::resolve_image(book, img);
        ASSERT_TRUE(look.look && !look.fallback);
        if (w.name.starts_with("encyclopedia_enemies") || w.name.starts_with("encyclopedia_creeps")) {
            EXPECT_EQ(book.portrait_subject(img, look), w.look);
        } else {
            EXPECT_EQ(look.look, w.look) << look.look->kind << "." << look.look->name;
        }
        if (w.level > 0) {
            EXPECT_EQ(book.bound(w.name).second, w.level);
        }
        // One picture per look and level: different ones draw differently.
        if (w.level > 0 || w.name.starts_with("room_encyclopedia")) {
            const std::string key = w.look->name + "/" + std::to_string(w.level) + "/" + std::to_string(w.size.w);
            const RgbaImage drawn = art::draw_figure(book, img);
            drawn_by_look.emplace(key, drawn.pixels);
        }
    }
    for (auto a = drawn_by_look.begin(); a != drawn_by_look.end(); ++a) {
        for (auto b = std::next(a); b != drawn_by_look.end(); ++b)
            EXPECT_NE(a->second, b->second) << a->first << " and " << b->first << " draw the same picture";
    }
}


// The frames the encyclopedia lays over its pictures (a thumbnail's, the
// selected one's, the detail picture's) leave the picture showing.
TEST_F(ArtFigures, TheEncyclopediasFramesLeaveItsPicturesShowing) {
    for (const auto& [name, w, h] : {std::tuple{"room_encyclopedia_image_thumb_frame_", 112, 108},
                                     std::tuple{"room_encyclopedia_image_thumb_frame_mobile_", 112, 109},
                                     std::tuple{"room_encyclopedia_image_frame_ightlight_", 120, 116},
                                     std::tuple{"room_encyclopedia_image_frame_highlight_", 120, 117},
                                     std::tuple{"room_encyclopedia_image_polaroid_frame_", 192, 204}}) {
        SCOPED_TRACE(name);
        const RgbaImage drawn = art::draw_figure(book, ArtImage{name, "gui", ArtFamily::gui, {w, h}, 0});
        ASSERT_EQ(drawn.w, w);
        std::size_t covered = 0, inner = 0;
        for (int y = h / 4; y < h * 3 / 4; ++y) {
            for (int x = w / 4; x < w * 3 / 4; ++x, ++inner) covered += drawn.at(x, y)[3] > 16;
        }
        EXPECT_EQ(covered, 0u) << "of " << inner << " pixels in the middle";
    }
}

// Each stage's ground shows the things its level data sets on it (where a
// thing set at the stage's centre is tapped), never over its roads: the
// road's middle is the same drawn with or without them.
TEST_F(ArtFigures, EveryStageGroundShowsItsThingsOffItsRoads) {
    struct Case {
        int stage;
        const char* thing;  ///< a template the stage's data sets, painted where it stands; "" none
    };
    const Case cases[] = {{1, ""}, {2, "decal_stage_02_book"},
                          {3, ""},  {4, "decal_stage_04_minecraft"}, {5, "decal_stage_05_house_on_fire"},
                          {5, "decal_stage_05_lamp_window"},  {6, ""}, {7, ""}, {8, ""}};
    for (const Case& c : cases) {
        const std::string group = format("go_stage%02d_bg", c.stage);
        SCOPED_TRACE(group + " " + c.thing);
        const std::vector<const ArtImage*> images = art.group(group);
        ASSERT_EQ(images.size(), 1u);
        const RoadLines& roads = art.roads(group);
        const std::vector<ArtDecoration>& things = art.decorations(group);
        ASSERT_FALSE(roads.empty());
        ASSERT_FALSE(things.empty());
        const RgbaImage bare = art::draw_figure(book, *images.front(), roads);
        const RgbaImage dressed = art::draw_figure(book, *images.front(), roads, things);
        ASSERT_EQ(bare.pixels.size(), dressed.pixels.size());
        const auto differs = [&](int px, int py) {
            if (px < 0 || py < 0 || px >= bare.w || py >= bare.h) return false;
            const std::size_t at = (static_cast<std::size_t>(py) * bare.w + px) * 4;
            return !std::equal(bare.pixels.begin() + at, bare.pixels.begin() + at + 3, dressed.pixels.begin() + at);
        };
        // The image is centred on the stage's centre, with a band of ground round the stage.
        const int ox = (bare.w - 1024) / 2, oy = (bare.h - 768) / 2;
        std::size_t on_road = 0;
        for (const auto& line : roads) {
            for (const auto& [x, y] : line) on_road += differs(ox + static_cast<int>(x), bare.h - 1 - oy - static_cast<int>(y));
        }
        EXPECT_EQ(on_road, 0u) << "something stands on a road";
        if (!*c.thing) continue;
        const auto thing = std::find_if(things.begin(), things.end(), [&](const ArtDecoration& d) { return d.template_name == c.thing; });
        ASSERT_NE(thing, things.end());
        std::size_t shown = 0;
        const int cx = ox + static_cast<int>(thing->x), cy = bare.h - 1 - oy - static_cast<int>(thing->y);
        for (int dy = -24; dy <= 24; ++dy)
            for (int dx = -24; dx <= 24; ++dx) shown += differs(cx + dx, cy + dy);
        EXPECT_GT(shown, 150u) << "not painted where it stands";
    }
    const std::vector<ArtDecoration>& first = art.decorations("go_stage01_bg");
    const auto statue = std::find_if(first.begin(), first.end(),
                                     [](const ArtDecoration& d) { return d.template_name == "decal_stage_01_statue"; });
    ASSERT_NE(statue, first.end());
    // Set at (512, 384), tapped at (90, 110) + (40, 50) / 2 from there; its
    // skeleton's part draws it there, off its image's centre (y down).
    EXPECT_FLOAT_EQ(statue->x, 622);
    EXPECT_FLOAT_EQ(statue->y, 519);
    EXPECT_TRUE(statue->placed_by_parts);
    const ArtImage& part = art.images().at("stage01_statue_body");
    EXPECT_FLOAT_EQ(part.place_x, 110);
    EXPECT_FLOAT_EQ(part.place_y, -135);
    const RgbaImage drawn = art::draw_figure(book, part);
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < drawn.h; ++y) {
        for (int x = 0; x < drawn.w; ++x) {
            if (drawn.at(x, y)[3] == 0) continue;
            sx += x, sy += y, ++n;
        }
    }
    ASSERT_GT(n, 50);
    EXPECT_NEAR(sx / n - drawn.w / 2.0, 110, 12);
    EXPECT_NEAR(sy / n - drawn.h / 2.0, -135, 30);
}

// A button that carries no words says what it does by its picture: every
// button of every layout with no label or picture in it shows a symbol or a
// figure, never a plain face a player cannot read.
TEST_F(ArtFigures, EveryButtonWithoutWordsShowsWhatItDoes) {
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    ZuiDb zui(hub);
    zui.set_folders({k_art_data / "zui_templates"});
    TablePtr frame = Table::make();
    for (const char* k : {"l", "r", "t", "b"}) frame->set(k, 0.0);
    TablePtr ctx = Table::make();
    ctx->set("sw", 1024.0);
    ctx->set("sh", 768.0);
    ctx->set("is_mobile", false);
    ctx->set("safe_frame", Value(frame));
    const std::function<bool(const Table&)> has_words = [&](const Table& t) {
        // A label, or a picture the view shows over the face (the code may set it).
        const std::string_view cls = t.get("class").string_or("");
        if (cls.find("Label") != std::string_view::npos || cls.find("ImageView") != std::string_view::npos) return true;
        if (!t.get("text_key").is_nil() || !t.get("text").is_nil()) return true;
        const Value& c = t.get("children");
        if (!c.is_table()) return false;
        for (const Value& k : c.as_table()->array())
            if (k.is_table() && has_words(*k.as_table())) return true;
        return false;
    };
    std::set<std::string> faults;
    std::size_t buttons = 0, read = 0;
    // Words may also lie over the button in a view of its own at its place
    // (a picker's chosen value).
    const auto covered = [&](const Table& t, const Table* parent) {
        if (!parent || !parent->get("children").is_table()) return false;
        for (const Value& k : parent->get("children").as_table()->array()) {
            const Table* o = k.if_table();
            if (o && o != &t && o->get("pos") == t.get("pos") && !o->get("pos").is_nil() && has_words(*o)) return true;
        }
        return false;
    };
    const std::function<void(const Table&, const Table*, const std::string&)> walk = [&](const Table& t, const Table* parent,
                                                                                      const std::string& file) {
        const std::string cls(t.get("class").string_or(""));
        const std::string image(t.get("default_image_name").string_or(t.get("true_image_name").string_or("")));
        if (cls.find("Button") != std::string::npos && !image.empty() && !has_words(t) && !covered(t, parent)) {
            ++buttons;
            const art::Resolved r = art::resolve_image(book, ArtImage{image, "gui", ArtFamily::gui, {}, 0});
            const std::string look = r.look ? r.look->kind + "." + r.look->name : "-";
            if (look == "gui.button" || look == "gui.panel" || look == "-") faults.insert(file + ": " + image + " is " + look);
        }
        const Value& c = t.get("children");
        if (!c.is_table()) return;
        for (const Value& k : c.as_table()->array())
            if (k.is_table()) walk(*k.as_table(), &t, file);
    };
    for (const auto& f : fs::directory_iterator(k_art_data / "zui_templates")) {
        if (f.path().extension() != ".zui") continue;
        const std::string name = f.path().stem().string();
        const std::optional<TablePtr> tree = zui.get_table(name, Value(ctx));
        if (!tree) continue;
        ++read;
        if (is_zui_bundle(**tree)) {
            (*tree)->for_each([&](const auto&, const Value& node) {
                if (node.is_table()) walk(*node.as_table(), nullptr, name);
            });
        } else {
            walk(**tree, nullptr, name);
        }
    }
    EXPECT_GT(read, 200u);
    EXPECT_GT(buttons, 40u);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " buttons without words or symbol:\n" << all;
}

}  // namespace
}  // namespace zq
