// The data check of the game's animations: every animation a template of
// the game names (its sprites, their angle and size names, the animations
// its components and behaviours play) is a key of the animation tables, every frame of
// every table and every part of every skeleton has an image the placeholder
// art makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/core/reflect.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/art_catalogue.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/skeletal_files.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/templates/templates.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

const fs::path k_data = "data";
const fs::path k_tables = "data/animations";
const fs::path k_global_table = "data/game_animations.tbl";

const std::vector<std::string> k_blood_colours = {"red", "green", "violet", "gray", "orange"};

// Keys the framework's templates ask for that the hero, item, power, enemy
// and global tables hold. They are checked once the global table is in data/.
const std::set<std::string> k_awaiting_global_tables = {
    "blood_pool_red", "blood_pool_green", "blood_pool_violet", "blood_pool_gray", "blood_pool_orange",
    "poison_small",   "poison_big",       "decal_rally_feedback", "decal_tower_hover_default",
};

// Every texture group that has a table folder.
std::vector<std::string> table_groups() {
    std::set<std::string> out;
    for (const fs::path& dir : {k_tables, k_tables / "all"}) {
        for (const auto& f : fs::directory_iterator(dir)) {
            if (f.is_directory() && f.path().filename() != "all") out.insert(f.path().filename().string());
        }
    }
    return {out.begin(), out.end()};
}

const Value& field(const Table& t, std::string_view name) {
    return t.get(name);
}

// Names an entity's components play on its sprites: every text under a
// field called "animation", "animations" or ending in "_animation".
void collect_played(const Value& v, std::string_view key, std::set<std::string>& out) {
    const bool named = key == "animation" || key == "animations" || key.ends_with("_animation");
    if (const std::string* s = v.if_string(); s && named && !s->empty()) out.insert(*s);
    const Table* t = v.if_table();
    if (!t) return;
    for (const Value& e : t->array()) collect_played(e, named ? key : "", out);
    for (const auto& [k, e] : t->keyed()) {
        if (k.is_string()) collect_played(e, k.string(), out);
    }
}

// How a behaviour turns a sprite into keys, where it differs from the
// sprite's own name: the stun joins the size name to the prefix and plays
// its phases.
struct SizedPrefix {
    InsertHook insert = nullptr;  ///< the behaviour, known by its insert hook
    bool applies(const Entity& e) const { return insert && e.main_script && e.main_script->insert == insert; }
};

// The keys one template asks for, with the reason.
std::map<std::string, std::string> keys_of_template(const std::string& name, const EntityPtr& e,
                                                    const SizedPrefix& stun) {
    std::map<std::string, std::string> out;
    const TablePtr whole = record_to_table(schema_of<Entity>(), e.get());
    const Value& render = field(*whole, "render");
    if (!render.is_table()) return out;
    const Value& sprites = field(*render.as_table(), "sprites");
    if (!sprites.is_table()) return out;
    std::set<std::string> played;
    for (const auto& [k, v] : whole->keyed()) {
        if (k.is_string() && k.string() != "render") collect_played(v, "", played);
    }
    const bool entity_blood = e->extra.get("use_blood_color").truthy();
    bool first = true;
    for (const Value& sv : sprites.as_table()->array()) {
        const Table& s = *sv.as_table();
        if (!field(s, "animated").truthy() || field(s, "exo").truthy()) continue;
        const std::string* prefix = field(s, "prefix").if_string();
        const std::string sprite_name = field(s, "name").if_string() ? *field(s, "name").if_string() : "";
        // An empty name, or the default one on a sprite without prefix, is
        // a base template's stand-in that its derived templates replace.
        if (sprite_name.empty() || (!prefix && sprite_name == "idle")) continue;
        const auto key = [&](const std::string& n) { return prefix ? *prefix + "_" + n : n; };
        const Table* extra = field(s, "extra").if_table();
        const bool sprite_blood = extra && extra->get("use_blood_color").truthy();
        std::vector<std::string> names;
        if (stun.applies(*e) && field(s, "size_names").is_table()) {
            const bool phases = e->modifier && e->modifier->extra.get("animation_phases").truthy();
            for (const Value& n : field(s, "size_names").as_table()->array()) {
                const std::string sized = key(n.as_string());
                out.emplace(sized + "_loop", name);
                if (phases) {
                    out.emplace(sized + "_start", name);
                    out.emplace(sized + "_end", name);
                }
            }
            continue;
        }
        if (const Table* sizes = field(s, "size_names").if_table()) {
            for (const Value& n : sizes->array()) names.push_back(n.as_string());
        } else {
            names.push_back(sprite_name);
        }
        if (entity_blood || name == "decal_blood_pool") {
            // The creator names the sprite by the unit's blood colour.
            names = k_blood_colours;
        } else if (sprite_blood) {
            // The colour is appended to the size name; a unit without one shows the plain name.
            const std::vector<std::string> sizes = names;
            for (const std::string& n : sizes) {
                for (const std::string& c : k_blood_colours) names.push_back(n + "_" + c);
            }
        }
        if (const Table* angles = field(s, "angles").if_table()) {
            for (const auto& [group, list] : angles->keyed()) {
                if (const Table* l = list.if_table()) {
                    for (const Value& n : l->array()) names.push_back(n.as_string());
                }
            }
        }
        // What the components play goes to the first sprite that has a prefix.
        if (prefix && first) {
            names.insert(names.end(), played.begin(), played.end());
            first = false;
        }
        for (const std::string& n : names) out.emplace(key(n), name);
    }
    return out;
}

struct AnimationDataCheck : ::testing::Test {
    LogHub logs{LogOptions{LogLevel::error, false}};
    AnimationTableDb db{logs, AnimationFolders{k_tables, fs::exists(k_global_table) ? k_global_table : fs::path()}};

    void SetUp() override {
        const std::vector<std::string> errors = db.load(table_groups());
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
};

TEST_F(AnimationDataCheck, EveryAnimationATemplatePlaysIsInTheTables) {
    TestStage stage{{&register_components, &register_framework_behaviours, &register_framework_templates}};
    const SizedPrefix stun{stage.db.get_template("mod_stun")->main_script->insert};
    ASSERT_NE(stun.insert, nullptr);
    const bool global_tables = fs::exists(k_global_table);
    std::set<std::string> missing;
    for (const EntityPtr& t : stage.db.filter_templates({"render"})) {
        for (const auto& [key, owner] : keys_of_template(t->template_name.str(), t, stun)) {
            if (db.has_animation(key)) continue;
            if (!global_tables && k_awaiting_global_tables.contains(key)) continue;
            missing.insert(key + " (template " + owner + ")");
        }
    }
    EXPECT_EQ(missing, std::set<std::string>{});
}

TEST_F(AnimationDataCheck, EveryFrameOfEveryTableHasAPlaceholderImage) {
    ArtCatalogue art;
    art.collect(k_data);
    art.finish();
    EXPECT_EQ(art.errors(), std::vector<std::string>{});
    std::set<std::string> absent;
    AtlasDescription names;
    names.atlases.push_back(AtlasImage{"check.png", {1, 1}, 1});
    for (const auto& [key, entry] : db.db) {
        for (std::size_t i = 1; i <= entry.frame_count(); ++i) {
            const std::string image = frame_image_name(entry.prefix, entry.frame_at(i));
            if (!art.images().contains(image)) absent.insert(image + " (" + key + ")");
            AtlasFrame f;
            f.name = image;
            f.rect = {0, 0, 1, 1};
            f.size = {1, 1};
            names.frames.push_back(std::move(f));
        }
    }
    EXPECT_EQ(absent, std::set<std::string>{});
    // The generated atlases are found by these names only if their description
    // keeps them (the stage-15 boss's sheet names hold a space).
    const AtlasParse parsed = parse_atlas_description(write_atlas_description(names));
    ASSERT_FALSE(parsed.error) << *parsed.error;
    ASSERT_EQ(parsed.description.frames.size(), names.frames.size());
    for (std::size_t i = 0; i < names.frames.size(); ++i) {
        EXPECT_EQ(parsed.description.frames[i].name, names.frames[i].name);
    }
}

TEST(SkeletonDataCheck, EveryPartOfEverySkeletonHasAPlaceholderImage) {
    ArtCatalogue art;
    art.collect(k_data);
    art.finish();
    EXPECT_EQ(art.errors(), std::vector<std::string>{});
    // Each skeleton as the runtime reads it: the first of its forms that exists.
    std::set<fs::path> stems;
    for (const auto& f : fs::recursive_directory_iterator(k_data / "exoskeletons")) {
        if (f.is_regular_file()) stems.insert(f.path().parent_path() / f.path().stem());
    }
    std::size_t skeletons = 0, parts = 0;
    std::set<std::string> absent;
    for (const fs::path& stem : stems) {
        for (SkeletalForm form : {SkeletalForm::exo3, SkeletalForm::exo, SkeletalForm::definition}) {
            fs::path file = stem;
            file += ".";
            file += skeletal_extension(form);
            if (!fs::is_regular_file(file)) continue;
            std::ifstream in(file, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const SkeletalRead read = read_skeletal_text(form, stem.filename().string(), text.str());
            ASSERT_TRUE(read.ok()) << file << ": " << read.error;
            ++skeletons;
            for (const SkeletonPart& part : read.definition->skeleton->parts) {
                ++parts;
                if (!art.images().contains(part.name)) absent.insert(part.name + " (" + stem.filename().string() + ")");
            }
            break;
        }
    }
    EXPECT_GE(skeletons, 15u);
    EXPECT_GT(parts, skeletons);
    EXPECT_EQ(absent, std::set<std::string>{});
}

}  // namespace
}  // namespace zq
