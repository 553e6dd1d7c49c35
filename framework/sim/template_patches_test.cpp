/*
 * Exercises the difficulty and mode patchers on small templates built by hand. A test registers
 * templates in a fixture stage, puts plain numbers in typed fields or per-difficulty lists in free
 * fields, runs one or both patchers, then reads the fields back and often the captured log lines
 * too. The patchers change templates in place, so a second call works on the result of the first
 * and the order of calls is part of what is tested: mode patches, then difficulty, then mode
 * factors. Expected numbers rest on the factor tables in the shared settings helper, so changing a
 * factor there shifts results in many tests.
 */
#include "framework/sim/template_patches.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/property_path.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Entries are picked by position counted from 1, so list({10.0, 20.0, 30.0}) gives 30 on hard,
// which is difficulty 3.
TablePtr list(std::initializer_list<Value> values) {
    return Table::make(values);
}

// This game's factors.
TablePtr game_settings() {
    // Builds a new table per call, so a test may overwrite a factor in its own stage without
    // touching the others.
    auto s = Table::make();
    // Hard has factor 1.0, which is why tests that want to see a number unscaled run on hard.
    s->set("difficulty_enemy_hp_max_factor", list({0.7, 0.8, 1.0, 1.1}));
    s->set("difficulty_enemy_speed_factor", list({1.0, 1.0, 1.0, 1.1}));
    s->set("mode_enemy_hp_max_factor", list({1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}));
    // The 1.2 is the only mode factor here other than 1, and the blitz test expects it.
    s->set("mode_enemy_speed_factor", list({1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.2, 1.0}));
    return s;
}

// Registers the template with the four components that most tests write to, so they can use
// health, motion and melee without a null check. The hit points start as a typed number; a test
// that wants a per-difficulty list adds it to the free fields afterwards, over this number.
EntityPtr enemy_template(EntityDb& db, std::string_view name, double hp_max, double max_speed = 30) {
    EntityPtr t = db.register_t(name);
    db.add_comps(t, {"enemy", "health", "motion", "melee"});
    t->health->hp_max = hp_max;
    t->motion->max_speed = max_speed;
    return t;
}

// Each call clones its own record, so two attacks in one list can be patched apart from each
// other.
Ref<Attack> melee_attack(EntityDb& db, double damage_max) {
    Ref<Attack> a = db.clone_c<Attack>("melee_attack");
    a->damage_max = damage_max;
    return a;
}

// Reads through the same kind of path a mode patch uses. Indices in such paths count from 1, so
// "melee.attacks[2]" is attacks[1] in C++.
Value prop(const EntityPtr& t, std::string_view path) {
    return get_property(entity_node(t), path);
}

// The base constructor has already loaded the registry when the settings are attached; a test that
// needs other factors replaces or edits them before it runs a patcher.
struct PatchStage : TestStage {
    PatchStage() { store.services.settings = game_settings(); }

    // Uses a new patcher each time, but the templates keep their changes: a second call would
    // scale the already scaled numbers again.
    void difficulty(double level) {
        DifficultyPatcher patcher(hub);
        patcher.set_level(level);
        patcher.patch_templates(store);
    }
    // Lines of all levels, debug included, prefixed with their logger. A test comparing against
    // this list therefore also proves that nothing else was logged.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const LogRecord& r : capture->records()) out.push_back(r.logger + ": " + r.text);
        return out;
    }
};

// A scratch folder holding one modes.tbl, removed with the fixture.
struct DataDir {
    // Declared before the constructor body runs, so the folder can be created from it there. The
    // object's address in the folder name keeps two live objects with the same label apart.
    std::filesystem::path path;
    explicit DataDir(std::string_view name)
        : path(std::filesystem::temp_directory_path() /
               ("zq_modes_" + std::string(name) + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
        std::filesystem::create_directories(path);
    }
    ~DataDir() { std::filesystem::remove_all(path); }
    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the text is on disk before the next read.
    void write(std::string_view text) const { std::ofstream(path / "modes.tbl") << text; }
};

// One row: the hit points before the patch and those expected after it, at one difficulty.
struct HpCase {
    double difficulty;
    double hp_max;
    double expected;
};

// The scaled value goes up to the next multiple of ten: 95 on normal is 95 x 0.8 = 76 and becomes
// 80, 95 on easy is 66.5 and becomes 70. Because the rounding is upward, the tiny excess in 100 x
// 1.1 is enough to turn 110 into 120; a more tolerant rounding would change that row.
TEST(DifficultyPatch, ScalesEnemyHitPointsAndRoundsUpToTens) {
    // Impossible: 100 x 1.1 is a little above 110 in double arithmetic.
    const std::vector<HpCase> cases = {
        {DIFFICULTY_EASY, 100, 70},        {DIFFICULTY_NORMAL, 100, 80}, {DIFFICULTY_HARD, 100, 100},
        {DIFFICULTY_IMPOSSIBLE, 100, 120}, {DIFFICULTY_NORMAL, 95, 80},  {DIFFICULTY_EASY, 95, 70},
    };
    for (const HpCase& c : cases) {
        // A new stage per row, since a template scaled by one row would spoil the next.
        PatchStage stage;
        EntityPtr t = enemy_template(stage.db, "enemy_a", c.hp_max);
        stage.difficulty(c.difficulty);
        EXPECT_EQ(t->health->hp_max, c.expected) << "difficulty " << c.difficulty << ", hp_max " << c.hp_max;
    }
}

// On easy the list gives 50 as written, not 50 x 0.7 rounded up to 40: a value chosen per
// difficulty is taken as already balanced.
TEST(DifficultyPatch, PerDifficultyListPicksItsEntryWithoutFactor) {
    struct Case {
        std::vector<Value> entries;
        double difficulty;
        double expected;
    };
    // A list of three has no entry for impossible and falls back to the one for hard, 70. With
    // four entries, impossible takes its own, 90.
    const std::vector<Case> cases = {
        {{50.0, 60.0, 70.0}, DIFFICULTY_EASY, 50},
        {{50.0, 60.0, 70.0}, DIFFICULTY_HARD, 70},
        {{50.0, 60.0, 70.0}, DIFFICULTY_IMPOSSIBLE, 70},
        {{50.0, 60.0, 70.0, 90.0}, DIFFICULTY_IMPOSSIBLE, 90},
    };
    for (const Case& c : cases) {
        PatchStage stage;
        // The typed 10 lies under the list and must not show up in the result; it is overwritten
        // by the chosen entry.
        EntityPtr t = enemy_template(stage.db, "enemy_a", 10);
        auto entries = Table::make();
        for (const Value& v : c.entries) entries->push(v);
        t->health->extra.set("hp_max", entries);
        stage.difficulty(c.difficulty);
        EXPECT_EQ(t->health->hp_max, c.expected) << c.entries.size() << " entries, difficulty " << c.difficulty;
        // The list is used up: nothing is left to resolve a second time.
        EXPECT_TRUE(t->health->extra.get("hp_max").is_nil());
    }
}

// Two templates in one run: the plain speed is scaled, 30 x 1.1 = 33, while the listed one takes
// its fourth entry, 23, with no factor on top.
TEST(DifficultyPatch, SpeedFactorOnlyWhereNotOne) {
    PatchStage stage;
    EntityPtr listed = enemy_template(stage.db, "enemy_listed", 100, 0);
    listed->motion->extra.set("max_speed", list({20.0, 21.0, 22.0, 23.0}));
    EntityPtr plain = enemy_template(stage.db, "enemy_plain", 100, 30);
    stage.difficulty(DIFFICULTY_IMPOSSIBLE);
    // Compared with a tolerance because 1.1 has no exact double; the listed speed is copied, so it
    // can be compared exactly.
    EXPECT_DOUBLE_EQ(plain->motion->max_speed, 33);
    EXPECT_EQ(listed->motion->max_speed, 23);

    PatchStage hard;
    EntityPtr same = enemy_template(hard.db, "enemy_plain", 100, 30);
    hard.difficulty(DIFFICULTY_HARD);
    EXPECT_EQ(same->motion->max_speed, 30);
}

// Every field the patch resolves, in every place it sits: typed number
// fields (list in the free fields), optional fields, dynamic fields (list in
// the field) and free fields.
TEST(DifficultyPatch, ResolvesEveryListedField) {
    PatchStage stage;
    EntityDb& db = stage.db;
    EntityPtr e = enemy_template(db, "enemy_a", 100);
    db.add_comps(e, {"death_spawns", "dodge", "ranged", "timed_attacks"});
    // The entries equal their own positions, so the value read back tells which entry was picked.
    const TablePtr by_difficulty = list({1.0, 2.0, 3.0, 4.0});
    // Gives each field a list of its own, so resolving one field cannot disturb the list of
    // another.
    auto put = [&](FreeFields& extra, std::string_view field) { extra.set(field, by_difficulty->deep_copy()); };
    put(e->death_spawns->extra, "quantity");
    put(e->enemy->extra, "lives_cost");
    put(e->enemy->extra, "gold");
    put(e->health->extra, "armor");
    put(e->health->extra, "magic_armor");
    put(e->motion->extra, "speed_limit");
    put(e->dodge->extra, "chance");
    // Only the second attack carries lists, which shows that the patch goes on past the first
    // attack and copes with one that has nothing to resolve.
    e->melee->attacks = {melee_attack(db, 0), melee_attack(db, 0)};
    for (const char* f : {"damage_max", "damage_min", "cooldown", "chance"}) put(e->melee->attacks[1]->extra, f);
    e->ranged->attacks = {db.clone_c<Attack>("bullet_attack")};
    put(e->ranged->attacks[0]->extra, "cooldown");
    e->timed_attacks->list = {db.clone_c<Attack>("spell_attack")};
    for (const char* f : {"cooldown", "damage_max", "damage_min", "max_clones"}) {
        put(e->timed_attacks->list[0]->extra, f);
    }
    put(e->extra, "power_block_duration");

    EntityPtr aura = db.register_t("aura_a");
    db.add_comps(aura, {"aura"});
    put(aura->aura->extra, "damage_max");
    put(aura->aura->extra, "damage_min");
    EntityPtr mod = db.register_t("mod_a");
    db.add_comps(mod, {"modifier"});
    put(mod->modifier->extra, "duration");
    EntityPtr bolt = db.register_t("bolt_a");
    db.add_comps(bolt, {"bullet"});
    bolt->bullet->damage_max = by_difficulty->deep_copy();
    bolt->bullet->damage_min = by_difficulty->deep_copy();

    // Normal picks 2.0, a value that neither a skipped field nor a wrongly chosen entry would
    // give.
    stage.difficulty(DIFFICULTY_NORMAL);

    const std::vector<std::pair<EntityPtr, std::string>> resolved = {
        {e, "death_spawns.quantity"},
        {e, "enemy.lives_cost"},
        {e, "enemy.gold"},
        {e, "health.armor"},
        {e, "health.magic_armor"},
        {e, "motion.speed_limit"},
        {e, "dodge.chance"},
        {e, "melee.attacks[2].damage_max"},
        {e, "melee.attacks[2].damage_min"},
        {e, "melee.attacks[2].cooldown"},
        {e, "melee.attacks[2].chance"},
        {e, "ranged.attacks[1].cooldown"},
        {e, "timed_attacks.list[1].cooldown"},
        {e, "timed_attacks.list[1].damage_max"},
        {e, "timed_attacks.list[1].damage_min"},
        {e, "timed_attacks.list[1].max_clones"},
        {e, "power_block_duration"},
        {aura, "aura.damage_max"},
        {aura, "aura.damage_min"},
        {mod, "modifier.duration"},
        {bolt, "bullet.damage_max"},
        {bolt, "bullet.damage_min"},
    };
    // Compares by path, so one loop covers typed, optional, dynamic and free fields alike.
    for (const auto& [t, path] : resolved)
        EXPECT_EQ(prop(t, path), Value(2.0)) << t->template_name.str() << " " << path;
    // Direct reads of the typed members show that the number landed in the field itself, not just
    // somewhere the path lookup finds it.
    EXPECT_EQ(e->health->armor, 2);
    EXPECT_EQ(e->melee->attacks[1]->damage_max, 2);
    EXPECT_TRUE(e->enemy->extra.empty() || e->enemy->extra.get("gold").is_nil());
    EXPECT_TRUE(stage.logs(LogLevel::error).empty());
}

// The fallback to the entry for hard serves impossible only. On hard, a list of two has nothing at
// position 3, and the other list holds a string there; both fields keep their 0 and each gives one
// error line.
TEST(DifficultyPatch, ListWithoutUsableEntryIsAnError) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    t->enemy->extra.set("gold", list({5.0, 6.0}));
    t->health->extra.set("armor", list({0.1, 0.2, "thick", 0.4}));
    stage.difficulty(DIFFICULTY_HARD);
    EXPECT_EQ(t->enemy->gold, 0);
    EXPECT_EQ(t->health->armor, 0);
    EXPECT_EQ(stage.logs(LogLevel::error).size(), 2u);
}

// The 95 must stay 95: a factor of 1 also skips the rounding to tens, which would otherwise make
// it 100.
TEST(DifficultyPatch, WithoutSettingsEveryFactorIsOne) {
    PatchStage stage;
    stage.store.services.settings = nullptr;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 95, 30);
    stage.difficulty(DIFFICULTY_IMPOSSIBLE);
    EXPECT_EQ(t->health->hp_max, 95);
    EXPECT_EQ(t->motion->max_speed, 30);
}

// Traced for iron: the first attack goes from 12 to 24, the second keeps 40, and hit points go
// from 100 to 150. Had the heroic entry been applied as well, hit points would have ended at 1.
TEST(ModePatch, ChangesFollowPathsAndOperations) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    t->melee->attacks = {melee_attack(stage.db, 12), melee_attack(stage.db, 40)};
    // A folder that does not exist means no data file patches, so only the stage's patches act.
    ModePatcher patcher(stage.hub, "/nonexistent");
    const Value stage_patches = read_notation(R"(return {
        [GAME_MODE_IRON] = {
            {names = {"enemy_a"}, props = {
                {"melee.attacks[1].damage_max", "mul", 2},
                {"health.hp_max", "add", 50},
                {"enemy.gold", "set", 7},
                {"power_block_duration", "set", 3},
            }},
        },
        [GAME_MODE_HEROIC] = {{names = {"enemy_a"}, props = {{"health.hp_max", "set", 1}}}},
    })",
                                              NotationMode::data)
                                    .value;
    patcher.patch_templates(stage.store, GAME_MODE_IRON, stage_patches);
    EXPECT_EQ(t->melee->attacks[0]->damage_max, 24);
    EXPECT_EQ(t->melee->attacks[1]->damage_max, 40);
    EXPECT_EQ(t->health->hp_max, 150);
    EXPECT_EQ(t->enemy->gold, 7);
    // The template has no typed field of this name, so the value is set in the entity's free
    // fields.
    EXPECT_EQ(t->extra.get("power_block_duration"), Value(3.0));
    // One line per patched template, not one per change.
    EXPECT_EQ(stage.lines(), std::vector<std::string>{"modes: patched template enemy_a"});
}

// A path that leads through an absent record is no error: the change is dropped, no record is
// created on the way, and even the line about a patched template is left out because nothing
// changed.
TEST(ModePatch, PathThroughMissingRecordChangesNothingSilently) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    t->melee->attacks = {melee_attack(stage.db, 12)};
    const Value before = prop(t, "melee");
    ModePatcher patcher(stage.hub, "/nonexistent");
    const Value stage_patches = read_notation(R"(return {[1] = {{names = {"enemy_a"}, props = {
        {"melee.attacks[3].damage_max", "mul", 2},
        {"ranged.attacks[1].cooldown", "set", 1},
        {"nothing.here.at_all", "add", 1},
    }}}})",
                                              NotationMode::data)
                                    .value;
    patcher.patch_templates(stage.store, GAME_MODE_CAMPAIGN, stage_patches);
    EXPECT_EQ(prop(t, "melee"), before);
    EXPECT_FALSE(t->ranged);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(stage.lines().empty()) << stage.lines().front();
}

// The ghost and the empty name stand between two real ones, so the second real template proves
// that the loop goes on after a failure.
TEST(ModePatch, UnknownOrEmptyNameIsLoggedAndTheRestStillPatched) {
    PatchStage stage;
    EntityPtr a = enemy_template(stage.db, "enemy_a", 100);
    EntityPtr b = enemy_template(stage.db, "enemy_b", 100);
    ModePatcher patcher(stage.hub, "/nonexistent");
    const Value stage_patches = read_notation(R"(return {[1] = {
        {names = {"enemy_a", "ghost", "", "enemy_b"}, props = {{"health.hp_max", "set", 5}}},
    }})",
                                              NotationMode::data)
                                    .value;
    patcher.patch_templates(stage.store, GAME_MODE_CAMPAIGN, stage_patches);
    EXPECT_EQ(a->health->hp_max, 5);
    EXPECT_EQ(b->health->hp_max, 5);
    // The double space in the second text is where the empty name was put in.
    EXPECT_EQ(stage.logs(LogLevel::error),
              (std::vector<std::string>{"template ghost not found. The patch will not work!",
                                        "template  not found. The patch will not work!"}));
}

// The first four changes each give one error and leave the hit points at 100; the fifth is valid
// and still applies, so one bad change does not end the patch.
TEST(ModePatch, BadChangesAreLoggedAndSkipped) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    ModePatcher patcher(stage.hub, "/nonexistent");
    const Value stage_patches = read_notation(R"(return {[1] = {{names = {"enemy_a"}, props = {
        {"health.hp_max", "pow", 2},
        {"health.hp_max", "set", "lots"},
        {"health.hp", "add", 1},
        {"health..hp_max", "set", 1},
        {"health.armor", "set", 0.5},
    }}}})",
                                              NotationMode::data)
                                    .value;
    patcher.patch_templates(stage.store, GAME_MODE_CAMPAIGN, stage_patches);
    EXPECT_EQ(t->health->hp_max, 100);
    EXPECT_EQ(t->health->armor, 0.5);
    EXPECT_EQ(stage.logs(LogLevel::error).size(), 4u);
}

// The order shows in the number: set to 10 and then times 3 gives 30, while the reverse would end
// at 10.
TEST(ModePatch, DataFileComesBeforeTheStage) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    DataDir dir("order");
    dir.write(R"(return {[GAME_MODE_BLITZ] = {{names = {"enemy_a"}, props = {{"health.hp_max", "set", 10}}}}})");
    ModePatcher patcher(stage.hub, dir.path);
    const Value stage_patches =
        read_notation(R"(return {[GAME_MODE_BLITZ] = {{names = {"enemy_a"}, props = {{"health.hp_max", "mul", 3}}}}})",
                      NotationMode::data)
            .value;
    patcher.patch_templates(stage.store, GAME_MODE_BLITZ, stage_patches);
    EXPECT_EQ(t->health->hp_max, 30);
}

// Runs the mode patch first and the difficulty patch second, as a level run does. A set replaces
// whatever was there, number or list; mul and add on a list act on its entries, so on hard 70 x 2
// = 140, and on easy 50 + 5 = 55 with neither factor nor rounding.
TEST(ModePatch, ModeValuesAndPerDifficultyListsComeInEitherOrder) {
    struct Case {
        Value base;  // hp_max: a number, or a list by difficulty
        std::string op;
        Value arg;
        double difficulty;
        double expected;
    };
    const Value list_50 = Value(list({50.0, 60.0, 70.0}));
    const Case cases[] = {
        {list_50, "set", Value(500), DIFFICULTY_HARD, 500},  // the mode's number replaces the list
        {list_50, "set", Value(500), DIFFICULTY_EASY, 350},  // and is scaled like any number
        {Value(100), "set", Value(list({10.0, 20.0, 30.0})), DIFFICULTY_HARD, 30},
        {Value(100), "set", Value(list({10.0, 20.0, 30.0})), DIFFICULTY_EASY, 10},  // a list takes no factor
        {list_50, "set", Value(list({1.0, 2.0, 3.0})), DIFFICULTY_NORMAL, 2},
        {list_50, "mul", Value(2), DIFFICULTY_HARD, 140},
        {list_50, "add", Value(5), DIFFICULTY_EASY, 55},
        {Value(100), "add", Value(20), DIFFICULTY_HARD, 120},
    };
    for (const Case& c : cases) {
        PatchStage stage;
        EntityPtr t = enemy_template(stage.db, "enemy_a", 10);
        // Puts the base where the patchers look for it: a list in the free fields, a number in the
        // typed field.
        if (c.base.is_table()) {
            t->health->extra.set("hp_max", c.base.as_table()->deep_copy());
        } else {
            t->health->hp_max = c.base.as_number();
        }
        // Builds by hand the same nesting the notation gives: a change {path, op, arg} inside a
        // patch, inside the list for one mode.
        auto change = Table::make({Value("health.hp_max"), Value(c.op), c.arg});
        auto patch = Table::make_record({{"names", list({Value("enemy_a")})}, {"props", list({Value(change)})}});
        auto patches = Table::make();
        patches->set(Key(GAME_MODE_IRON), list({Value(patch)}));
        ModePatcher patcher(stage.hub, "/nonexistent");
        patcher.patch_templates(stage.store, GAME_MODE_IRON, Value(patches));
        stage.difficulty(c.difficulty);
        EXPECT_EQ(t->health->hp_max, c.expected) << c.op << " " << to_display(c.arg) << " on " << to_display(c.base)
                                                 << ", difficulty " << c.difficulty;
        EXPECT_TRUE(stage.logs(LogLevel::error).empty());
    }

    // The same on a field inside a list of records.
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    t->melee->attacks = {melee_attack(stage.db, 12)};
    // If setting the number left this list in place, the difficulty patch would overwrite 40 with
    // the entry for hard, 6.
    t->melee->attacks[0]->extra.set("damage_max", list({4.0, 5.0, 6.0}));
    const Value patches = read_notation(R"(return {[GAME_MODE_IRON] = {
        {names = {"enemy_a"}, props = {{"melee.attacks[1].damage_max", "set", 40}}}}})",
                                        NotationMode::data)
                              .value;
    ModePatcher patcher(stage.hub, "/nonexistent");
    patcher.patch_templates(stage.store, GAME_MODE_IRON, patches);
    stage.difficulty(DIFFICULTY_HARD);
    EXPECT_EQ(t->melee->attacks[0]->damage_max, 40);
}

// The first iron patch has a string for its names and the heroic entry is a single patch instead
// of a list; the sound patch between them must still set 300.
TEST(ModePatch, AMalformedPatchCostsOnlyItself) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    const Value patches = read_notation(R"(return {
        [GAME_MODE_IRON] = {
            {names = "enemy_a", props = {}},
            {names = {"enemy_a"}, props = {{"health.hp_max", "set", 300}}},
        },
        [GAME_MODE_HEROIC] = {names = {"enemy_a"}, props = {}},
    })",
                                        NotationMode::data)
                              .value;
    ModePatcher patcher(stage.hub, "/nonexistent");
    patcher.patch_templates(stage.store, GAME_MODE_IRON, patches);
    EXPECT_EQ(t->health->hp_max, 300);
    // The level loader names the file and line of each; the patcher adds no second line.
    EXPECT_TRUE(stage.logs(LogLevel::error).empty());
}

// Both runs patch the same template, so the additions pile up. Read once, the file adds 1 twice:
// 100 + 1 + 1 = 102. Read afresh, it adds 1 and then the rewritten 10, giving 111.
TEST(ModePatch, DataFileIsReadOnceExceptInDeveloperBuilds) {
    for (bool debug : {false, true}) {
        PatchStage stage;
        stage.store.services.dev.debug = debug;
        EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
        DataDir dir("reread");
        dir.write(R"(return {[1] = {{names = {"enemy_a"}, props = {{"health.hp_max", "add", 1}}}}})");
        ModePatcher patcher(stage.hub, dir.path);
        patcher.patch_templates(stage.store, GAME_MODE_CAMPAIGN);
        dir.write(R"(return {[1] = {{names = {"enemy_a"}, props = {{"health.hp_max", "add", 10}}}}})");
        patcher.patch_templates(stage.store, GAME_MODE_CAMPAIGN);
        EXPECT_EQ(t->health->hp_max, debug ? 111 : 102) << "debug " << debug;
    }
}

// Captures at debug level, so a missing file must not leave even a low-level line.
TEST(ModePatchFile, MissingFileGivesNoPatchesAndNoComplaint) {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    auto capture = std::make_shared<CaptureSink>();
    hub.add_sink(capture);
    DataDir dir("missing");
    EXPECT_TRUE(load_mode_patches(dir.path, Logger(hub, "modes")).empty());
    EXPECT_TRUE(capture->records().empty());
}

// The only patch in each text is faulty, so the result must be wholly empty, without a leftover
// key for the mode, and the log must hold exactly one error.
TEST(ModePatchFile, MalformedFileIsAnErrorAndAppliesNothing) {
    const std::vector<std::string> texts = {
        "return {[1] = {{names = {\"a\"}, props = {}}",          // unclosed
        "return {[1] = {{names = \"a\", props = {}}}}",          // names not a list
        "return {[1] = {{names = {\"a\"}, props = {{1, 2}}}}}",  // change without a path
        "return {campaign = {}}",                                // not keyed by mode
        "return {[1] = {names = {\"a\"}, props = {}}}",          // a patch, not a list of them
    };
    for (const std::string& text : texts) {
        PatchStage stage;
        EntityPtr t = enemy_template(stage.db, "a", 100);
        DataDir dir("malformed");
        dir.write(text);
        EXPECT_TRUE(load_mode_patches(dir.path, Logger(stage.hub, "modes")).empty()) << text;
        EXPECT_EQ(stage.logs(LogLevel::error).size(), 1u) << text;
    }
}

// One file read for three targets: the unset target takes the first argument, while desktop and
// console take the second.
TEST(ModePatchFile, TargetSelectorsFollowTheBuildTarget) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100);
    DataDir dir("target");
    dir.write(R"(return {[GAME_MODE_IRON] = {{names = {"enemy_a"}, props = {{"health.hp_max", "set", OVnm(1, 2)}}}}})");
    const ModePatches unset = load_mode_patches(dir.path, Logger(stage.hub, "modes"));
    EXPECT_EQ(unset.at(GAME_MODE_IRON)[0].props[0].arg, Value(1));
    const ModePatches desktop =
        load_mode_patches(dir.path, Logger(stage.hub, "modes"), BuildTarget{"zq6", "desktop", "", ""});
    EXPECT_EQ(desktop.at(GAME_MODE_IRON)[0].props[0].arg, Value(2));

    // The patcher reads the file with the registry's target.
    stage.db.target = BuildTarget{"zq6", "console", "", ""};
    ModePatcher patcher(stage.hub, dir.path);
    patcher.patch_templates(stage.store, GAME_MODE_IRON);
    EXPECT_EQ(t->health->hp_max, 2);
}

// Reads the real data file by a relative path, so the result depends on the working directory. The
// existence check has to stop the test, since loading a missing file logs nothing and would pass
// unnoticed.
TEST(ModePatchFile, GameFileReads) {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    auto capture = std::make_shared<CaptureSink>();
    hub.add_sink(capture);
    ASSERT_TRUE(std::filesystem::exists("data/modes.tbl")) << "tests run from the repository root";
    load_mode_patches("data", Logger(hub, "modes"));
    EXPECT_TRUE(capture->texts(LogLevel::error).empty());
}

// Factors multiply the current numbers: 30 x 1.1 on impossible, then x 1.2 for blitz, makes 39.6.
// Hit points stay at the 120 left by the difficulty patch, as the mode's factor for them is 1.
TEST(ModeFactors, BlitzSpeedsEnemiesUpAfterTheDifficultyPatch) {
    PatchStage stage;
    EntityPtr t = enemy_template(stage.db, "enemy_a", 100, 30);
    stage.difficulty(DIFFICULTY_IMPOSSIBLE);
    ModePatcher patcher(stage.hub, "/nonexistent");
    patcher.patch_template_factors(stage.store, GAME_MODE_BLITZ);
    EXPECT_DOUBLE_EQ(t->motion->max_speed, 30 * 1.1 * 1.2);
    EXPECT_EQ(t->health->hp_max, 120);
    // All campaign factors are 1, so this call leaves the speed as blitz made it; it does not undo
    // earlier scaling.
    patcher.patch_template_factors(stage.store, GAME_MODE_CAMPAIGN);
    EXPECT_DOUBLE_EQ(t->motion->max_speed, 30 * 1.1 * 1.2);
}

// Heroic takes the second entry: 95 x 1.5 = 142.5, which goes up to 150.
TEST(ModeFactors, HitPointFactorRoundsUpToTens) {
    PatchStage stage;
    stage.store.services.settings->set("mode_enemy_hp_max_factor", list({1.0, 1.5}));
    EntityPtr t = enemy_template(stage.db, "enemy_a", 95);
    ModePatcher patcher(stage.hub, "/nonexistent");
    patcher.patch_template_factors(stage.store, GAME_MODE_HEROIC);
    EXPECT_EQ(t->health->hp_max, 150);
    // No entry for the mode: no factor.
    patcher.patch_template_factors(stage.store, GAME_MODE_BLITZ);
    EXPECT_EQ(t->health->hp_max, 150);
}

}  // namespace
}  // namespace zq
