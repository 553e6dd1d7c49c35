/*
 * Exercises the slot side of Storage against files held in memory: loading, repair, saving,
 * activation, equipping and deletion. Most tests plant the text of a slot file, act through
 * storage, then compare the returned table, the files left behind, the signals and the log lines.
 * restart() stands for a new start of the program, after which slots are read from their files
 * again. One long test breaks a save at each of its steps, and the last loads the game's own
 * template.
 */
#include <gtest/gtest.h>

#include "framework/core/notation.hpp"
#include "framework/persist/persist_test_kit.hpp"
#include "framework/persist/storage.hpp"

namespace zq {
namespace {

using persist_test::SaveFolderKit;
using persist_test::tbl;

// Adds to the kit a way to plant slot files and a smallest slot that loads.
class SlotFiles : public SaveFolderKit {
protected:
    // A slot file as a test plants it.
    void plant(int index, std::string_view table_text) {
        fs.files["/save/slot_" + std::to_string(index) + ".tbl"] = "return " + std::string(table_text);
    }
    // Holds the four mandatory keys and little else, which leaves plenty for repair to fill in.
    static constexpr const char* k_valid =
        R"({levels = {}, upgrades = {}, achievements_claimed = {}, heroes = {status = {}}, gems = 3})";
};

// The whole file must survive under its new name, byte for byte. The silence of the signals
// matters as much: a slot-deleted here would tell listeners that the player removed the slot.
TEST_F(SlotFiles, ASlotMissingAMandatoryKeyIsSetAsideWholeAndNoDeletionIsSignalled) {
    for (const char* key : {"levels", "upgrades", "heroes", "achievements_claimed"}) {
        SCOPED_TRACE(key);
        fs.files.clear();
        seen.clear();
        restart();
        TablePtr slot = tbl(k_valid);
        // The key is kept but set to false, which the mandatory check treats like a missing one.
        slot->set(key, false);
        const std::string text = serialize_table(*slot);
        fs.files["/save/slot_2.tbl"] = text;
        EXPECT_FALSE(storage->load_slot(2));
        EXPECT_FALSE(fs.files.contains("/save/slot_2.tbl"));
        EXPECT_EQ(fs.files.at("/save/slot_2_invalid_" + local_stamp(now) + ".tbl"), text);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(lines_with(LogLevel::error, std::string("has invalid data for ") + key), 1u);
    }
}

// Covers both ways a slot can be set aside: text that does not parse, and a table without a
// mandatory key. The record's reason is "unreadable" for the first and the missing key for the
// second.
TEST_F(SlotFiles, ASlotSetAsideIsHandedOutOnceWithItsNewName) {
    struct Case {
        const char* text;
        const char* kind;
        const char* reason;
    };
    for (const Case& c : {Case{"return { levels = {", "unreadable", "unreadable"},
                          Case{"return {upgrades = {}, achievements_claimed = {}, heroes = {}}", "invalid", "levels"}}) {
        SCOPED_TRACE(c.kind);
        fs.files.clear();
        restart();
        fs.files["/save/slot_1.tbl"] = c.text;
        EXPECT_FALSE(storage->load_slot(1));
        const std::string aside = std::string("slot_1_") + c.kind + "_" + local_stamp(now);
        EXPECT_FALSE(fs.files.contains("/save/slot_1.tbl"));
        EXPECT_EQ(fs.files.at("/save/" + aside + ".tbl"), c.text) << "the file was not kept whole";
        EXPECT_EQ(storage->take_set_aside_slots(), (std::vector<SlotSetAside>{{1, aside, c.reason}}));
        // Taking the records empties the list, so a second call has nothing to tell the player
        // again.
        EXPECT_TRUE(storage->take_set_aside_slots().empty());
        // Once aside the slot is simply empty, and a new one writes nothing over the old file.
        EXPECT_FALSE(storage->load_slot(1));
        EXPECT_TRUE(storage->take_set_aside_slots().empty());
        // A new slot uses the plain name that the rename left free, so the kept file is not
        // touched.
        ASSERT_TRUE(storage->create_slot(1));
        EXPECT_EQ(fs.files.at("/save/" + aside + ".tbl"), c.text);
    }
}

// Both slots are filled from one template, so a table handed over without a deep copy would show
// up as a change in the other slot.
TEST_F(SlotFiles, RepairFillsWhatIsMissingAndSharesNothingBetweenSlots) {
    plant(1, k_valid);
    plant(2, k_valid);
    TablePtr a = storage->load_slot(1);
    TablePtr b = storage->load_slot(2);
    ASSERT_TRUE(a && b);
    // Writes into the bag that repair gave slot 1; the bag of slot 2 has to stay empty.
    a->get("bag").if_table()->set("hearts", 2);
    EXPECT_TRUE(b->get("bag").if_table()->empty());
    // Groups, statuses and the team come from the template.
    EXPECT_EQ(a->get("towers"), slot_template->get("towers"));
    EXPECT_EQ(a->get("heroes").if_table()->get("status"), slot_template->get("heroes").if_table()->get("status"));
    EXPECT_EQ(a->get("heroes").if_table()->get("team"), Value(tbl(R"({"hero_zudova", "hero_ravazu"})")));
    // Other template keys: missing ones whole, missing first-level keys of tables.
    EXPECT_EQ(a->get("crowns"), Value(0));
    EXPECT_EQ(a->get("gems"), Value(3));
    storage->load_slot(1);
    EXPECT_EQ(storage->load_slot(1), a);  // the cached table, repaired in place
}

// Covers single names and lists, known and unknown. One unknown name costs the whole list, the
// order of a known list is kept, and an empty list counts as a valid choice.
TEST_F(SlotFiles, SelectionsTheTemplateDoesNotHoldAreResetToTheDefault) {
    struct Case {
        const char* group;
        const char* selected;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"heroes", R"("hero_nobody")", R"("hero_zudova")"},
        {"heroes", R"("hero_ravazu")", R"("hero_ravazu")"},
        {"towers", R"({"archers", "wizard", "tesla"})", R"({"archers", "knights"})"},
        {"towers", R"({"wizard", "archers"})", R"({"wizard", "archers"})"},
        {"powers", R"("rain_of_fire")", R"("rain_of_fire")"},
        {"powers", R"({})", R"({})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.selected);
        restart();
        TablePtr slot = tbl(k_valid);
        // The status is left empty on purpose: names are checked against the template's status,
        // not the slot's.
        slot->set(c.group, tbl(std::string("{status = {}, selected = ") + c.selected + "}"));
        fs.files["/save/slot_1.tbl"] = serialize_table(*slot);
        TablePtr s = storage->load_slot(1);
        ASSERT_TRUE(s);
        // The reader accepts a table only, so the expected value is wrapped in one and taken out
        // again as its first element.
        const ReadResult want = read_notation(std::string("return {") + c.expected + "}", NotationMode::literal);
        EXPECT_EQ(s->get(c.group).if_table()->get("selected"), want.value.if_table()->at(1));
    }
}

// Values beyond either end go to the lowest level, never to the highest, and values on a limit
// stay. A bad list becomes {false}, whether it is too long, too short or holds something other
// than true and false.
TEST_F(SlotFiles, HeroSkillsOutsideTheirRangeArePatched) {
    struct Case {
        const char* hero;
        const char* skill;
        const char* stored;
        const char* expected;
    };
    // ultimate lies in 1..3 in these settings, other number skills in 0..3.
    const std::vector<Case> cases = {
        {"hero_zudova", "skill_a", "5", "0"},
        {"hero_zudova", "skill_a", "-1", "0"},
        {"hero_zudova", "skill_a", "3", "3"},
        {"hero_zudova", "ultimate", "4", "1"},
        {"hero_zudova", "ultimate", "0", "1"},
        {"hero_zudova", "ultimate", "2", "2"},
        {"hero_ravazu", "talent", "{true, 2}", "{false}"},
        {"hero_ravazu", "talent", "{}", "{false}"},
        {"hero_ravazu", "talent", "{true, false}", "{true, false}"},
        {"hero_ravazu", "skill_b", "{true, true, true, true}", "{false}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hero) + "." + c.skill + " = " + c.stored);
        restart();
        TablePtr slot = tbl(k_valid);
        // For a case such as skill_a = 5 this builds a hero with that one skill; repair adds the
        // hero's other skills from the template, so only the named skill is compared.
        slot->set("heroes", tbl(std::string("{status = {") + c.hero + " = {xp = 0, skills = {" + c.skill + " = " +
                                c.stored + "}}}}"));
        fs.files["/save/slot_1.tbl"] = serialize_table(*slot);
        TablePtr s = storage->load_slot(1);
        ASSERT_TRUE(s);
        const Table& skills =
            *s->get("heroes").if_table()->get("status").if_table()->get(c.hero).if_table()->get("skills").if_table();
        const ReadResult want = read_notation(std::string("return {") + c.expected + "}", NotationMode::literal);
        EXPECT_EQ(skills.get(c.skill), want.value.if_table()->at(1));
    }
}

// The ultimate starts at 1 because these settings put its lowest level there; an ordinary skill
// starts at 0.
TEST_F(SlotFiles, MissingSkillsAreAddedAtTheirLowestLevel) {
    plant(1, R"({levels = {}, upgrades = {}, achievements_claimed = {},
                heroes = {status = {hero_zudova = {xp = 10, skills = {}}}}})");
    TablePtr s = storage->load_slot(1);
    ASSERT_TRUE(s);
    const Value& skills =
        s->get("heroes").if_table()->get("status").if_table()->get("hero_zudova").if_table()->get("skills");
    EXPECT_EQ(skills, Value(tbl("{skill_a = 0, ultimate = 1}")));
    EXPECT_EQ(lines_with(LogLevel::warning, "adding missing skill ultimate to hero hero_zudova"), 1u);
}

// One hero unknown to the template is enough to replace the whole team, even though the other one
// is valid.
TEST_F(SlotFiles, ATeamWithAHeroTheTemplateLacksBecomesTheDefaultTeam) {
    plant(1, R"({levels = {}, upgrades = {}, achievements_claimed = {},
                heroes = {status = {}, team = {"hero_ravazu", "hero_gone"}}})");
    TablePtr s = storage->load_slot(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("heroes").if_table()->get("team"), Value(tbl(R"({"hero_zudova", "hero_ravazu"})")));
    EXPECT_EQ(lines_with(LogLevel::error, "hero hero_gone in team is not part of the slot_template"), 1u);
}

// Stage 4 has no stars and must come back without any, while the mode key beside the stars of
// stage 1 has to survive the patch.
TEST_F(SlotFiles, StarsAreClampedToOneToThree) {
    plant(1, R"({upgrades = {}, achievements_claimed = {}, heroes = {status = {}},
                levels = {[1] = {stars = 0, [1] = 2}, [2] = {stars = 4}, [3] = {stars = 2}, [4] = {}}})");
    TablePtr s = storage->load_slot(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("levels"),
              Value(tbl("{[1] = {stars = 1, [1] = 2}, [2] = {stars = 3}, [3] = {stars = 2}, [4] = {}}")));
    EXPECT_EQ(lines_with(LogLevel::warning, "outside 1..3"), 2u);
    storage->load_slot(1);
    EXPECT_EQ(lines_with(LogLevel::warning, "outside 1..3"), 2u);  // repaired once, logged once
}

// Each case spoils one entry and expects the repaired value with one warning that names the field;
// a valid count must pass without a warning.
TEST_F(SlotFiles, BadCountsAndGrantsAreClampedOrDroppedWithTheirFieldNamed) {
    struct Case {
        const char* part;      ///< the tampered entry of the slot
        const char* key;       ///< the slot's key that holds it
        const char* expected;  ///< that key's table after reading
        const char* warning;   ///< the field named in the warning; none: nothing to say
    };
    const std::vector<Case> cases = {
        {"gems = -440", "gems", "0", "gems -440"},
        {R"(gems = "lots")", "gems", "0", "gems lots"},
        {"gems = 12", "gems", "12", nullptr},
        {"items = {status = {bomb = -2, hearts = 1.5, gold = 3}}", "items", "{status = {bomb = 0, hearts = 1, gold = 3}}",
         "items status hearts"},
        {R"(items = {status = {bomb = "x"}})", "items", "{status = {bomb = 0}}", "items status bomb"},
        {R"(achievements = {FIRST = true, SECOND = "yes", THIRD = 1})", "achievements", "{FIRST = true}",
         "achievements SECOND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        restart();
        const char* field = c.warning ? c.warning : c.key;
        // The count is taken before loading, so lines logged by earlier cases do not disturb the
        // comparison.
        const std::size_t before = lines_with(LogLevel::warning, field);
        plant(1, std::string(R"({levels = {}, upgrades = {}, achievements_claimed = {}, heroes = {status = {}}, )") +
                     c.part + "}");
        TablePtr s = storage->load_slot(1);
        ASSERT_TRUE(s);
        Value got = s->get(c.key);
        // The reader fills what the template gives besides; only the tampered part is compared.
        if (Table* t = got.if_table(); t && std::string(c.key) == "items") {
            // Cuts the items group down to its status, since the template's other entries would
            // make the comparison fail.
            got = Value(Table::make_record({{"status", t->get("status")}}));
        }
        const ReadResult want = read_notation(std::string("return {") + c.expected + "}", NotationMode::literal);
        EXPECT_EQ(got, want.value.if_table()->at(1));
        EXPECT_EQ(lines_with(LogLevel::warning, field), before + (c.warning ? 1 : 0));
    }
}

TEST_F(SlotFiles, SavingStampsTheVersionKeepsTheTableAndSignals) {
    TablePtr s = storage->create_slot(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->get("version_string"), Value("zq6-desktop-1.2.3"));
    EXPECT_EQ(fs.steps.back(), "sync_folder /save");  // created with sync
    // Creating a slot saves it and then loads it, and only the save signals.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "slot-saved");
    EXPECT_EQ(seen[0].args, (std::vector<Value>{1, true}));
    s->set("gems", 40);
    ASSERT_TRUE(storage->save_slot(s, 1));
    // The table just saved is the one a later load hands out, with no second copy beside it.
    EXPECT_EQ(storage->load_slot(1), s);
    // A restart drops the table in memory, so the 40 read next must come from the file.
    restart();
    EXPECT_EQ(storage->load_slot(1)->get("gems"), Value(40));
}

// Saving and loading each log the missing index once, which makes two lines, and no file appears.
TEST_F(SlotFiles, WithoutAnIndexOrActiveSlotNothingIsWritten) {
    EXPECT_FALSE(storage->save_slot(tbl(k_valid)));
    EXPECT_FALSE(storage->load_slot());
    EXPECT_EQ(lines_with(LogLevel::error, "slot idx is nil"), 2u);
    EXPECT_TRUE(fs.files.empty());
}

// A failed activation leaves no active slot and sends no signal. After a successful one, load_slot
// without an index reads slot 3.
TEST_F(SlotFiles, OnlyAnExistingSlotBecomesActive) {
    EXPECT_FALSE(storage->set_active_slot(3));
    EXPECT_FALSE(storage->active_slot_idx());
    EXPECT_TRUE(seen.empty());
    plant(3, k_valid);
    EXPECT_TRUE(storage->set_active_slot(3));
    EXPECT_EQ(storage->active_slot_idx(), 3);
    EXPECT_EQ(signal_names(), std::vector<std::string>{"slot-changed"});
    EXPECT_EQ(storage->load_slot()->get("gems"), Value(3));
}

// Each call loads, changes and saves the slot again, so the steps build on one another. The heroes
// used must be in the template, or the repair in the next load would put the default team back.
TEST_F(SlotFiles, EquipReplacesAtAPositionOrAppendsPastTheEnd) {
    plant(1, R"({levels = {}, upgrades = {}, achievements_claimed = {},
                heroes = {status = {hero_zudova = {xp = 100, skills = {}}}, team = {"hero_zudova", "hero_ravazu"}},
                team_for_mode = {[5] = {"archers"}}})");
    EXPECT_FALSE(storage->equip_unit("heroes", "hero_gyro", {Key("heroes"), Key("team")}, 1));  // none active
    ASSERT_TRUE(storage->set_active_slot(1));
    // Position 5 in a team of two is past the end, so hero_wilbur is appended as the third.
    ASSERT_TRUE(storage->equip_unit("heroes", "hero_wilbur", {Key("heroes"), Key("team")}, 5));
    ASSERT_TRUE(storage->equip_unit("heroes", "hero_gyro", {Key("heroes"), Key("team")}, 1, 500));
    // hero_zudova takes the second place from hero_ravazu. Its experience of 100 is above the
    // offered 50 and stays.
    ASSERT_TRUE(storage->equip_unit("heroes", "hero_zudova", {Key("heroes"), Key("team")}, 2, 50));
    ASSERT_TRUE(storage->equip_unit("towers", "wizard", {Key("team_for_mode"), Key(5)}, 2));
    // Mode 6 has no list in the slot, so the path ends early and nothing is saved.
    EXPECT_FALSE(storage->equip_unit("towers", "wizard", {Key("team_for_mode"), Key(6)}, 1));
    restart();
    TablePtr s = storage->load_slot(1);
    const Table& heroes = *s->get("heroes").if_table();
    EXPECT_EQ(heroes.get("team"), Value(tbl(R"({"hero_gyro", "hero_zudova", "hero_wilbur"})")));
    EXPECT_EQ(heroes.get("status").if_table()->get("hero_zudova").if_table()->get("xp"), Value(100));
    EXPECT_EQ(s->get("team_for_mode").if_table()->get(Key(5)), Value(tbl(R"({"archers", "wizard"})")));
}

// With the backup failing, the slot must stay and no signal may go out. The second attempt
// succeeds and leaves a backup that still reads as a table.
TEST_F(SlotFiles, DeletingBacksUpFirstAndStopsWhenTheBackupFails) {
    plant(1, k_valid);
    const std::string backup = "/save/slot_1_deleted_" + local_stamp(now) + ".tbl";
    // Loading first puts the table in memory, so the fault at step 0 meets the writing of the
    // backup.
    storage->load_slot(1);
    fs.inject(0, MemoryFileSystem::Fault::fail);  // opening the backup
    EXPECT_FALSE(storage->delete_slot(1, true));
    EXPECT_TRUE(fs.files.contains("/save/slot_1.tbl"));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(lines_with(LogLevel::error, "error backing up slot 1"), 1u);

    EXPECT_TRUE(storage->delete_slot(1, true));
    EXPECT_FALSE(fs.files.contains("/save/slot_1.tbl"));
    auto kept = storage->deserialize_table(fs.files.at(backup));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)->get("gems"), Value(3));
    EXPECT_EQ(signal_names(), std::vector<std::string>{"slot-deleted"});
    EXPECT_FALSE(storage->load_slot(1));
}

// The text does not parse, so the backup takes the raw bytes instead of a table written out anew.
TEST_F(SlotFiles, DeletingAnUnreadableSlotKeepsItsBytes) {
    fs.files["/save/slot_3.tbl"] = "return {gems = ";
    EXPECT_TRUE(storage->delete_slot(3, true));
    EXPECT_EQ(fs.files.at("/save/slot_3_deleted_" + local_stamp(now) + ".tbl"), "return {gems = ");
}

// With nothing to back up the deletion still goes on to the removal, which fails for want of a
// file. The result is false and no slot-deleted is sent.
TEST_F(SlotFiles, DeletingASlotWithoutAFileStillAttemptsTheRemoval) {
    fs.reset_steps();
    EXPECT_FALSE(storage->delete_slot(2, true));
    EXPECT_EQ(lines_with(LogLevel::error, "slot 2 has no data to back up"), 1u);
    EXPECT_EQ(lines_with(LogLevel::debug, "removing file slot_2"), 1u);
    EXPECT_TRUE(seen.empty());
}

// The write of a slot fails, or the process dies, at each of its steps in
// turn (open, each write, flush, close, rename, folder flush). The file then
// holds the previous slot or the new one, whole, and the next start leaves
// no temporary behind.
TEST_F(SlotFiles, EveryStepOfASaveCanFailOrDieWithoutTearingTheSlot) {
    // Small chunks split the text over several writes, so a fault can also strike between two of
    // them, with the file half written.
    limits.write_chunk = 16;
    restart();
    TablePtr before = storage->create_slot(1);
    ASSERT_TRUE(before);
    const std::string old_text = fs.files.at("/save/slot_1.tbl");
    TablePtr after = before->deep_copy();
    after->set("gems", 1234);
    after->set("seen", tbl(R"({flag_1 = true, flag_2 = true, tutorial_done = true})"));
    // Clearing the list here makes steps hold exactly those of the one good save below. Its
    // positions then serve as the places to break the later saves.
    fs.reset_steps();
    ASSERT_TRUE(storage->save_slot(after->deep_copy(), 1, true));
    const std::string new_text = fs.files.at("/save/slot_1.tbl");
    const std::vector<std::string> steps = fs.steps;
    ASSERT_GT(steps.size(), 6u);  // several writes
    // The rename is the point where the new text takes the slot's name, so it decides which of the
    // two texts a broken save leaves.
    const auto rename_at = static_cast<std::size_t>(
        std::find_if(steps.begin(), steps.end(), [](const std::string& s) { return s.starts_with("rename"); }) -
        steps.begin());

    for (auto fault : {MemoryFileSystem::Fault::fail, MemoryFileSystem::Fault::die}) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i] + (fault == MemoryFileSystem::Fault::die ? " (dies)" : " (fails)"));
            // Each round starts from the old file alone and a fresh storage. Only then does step i
            // of this save match step i of the recorded one.
            fs.files.clear();
            fs.files["/save/slot_1.tbl"] = old_text;
            restart();
            fs.inject(i, fault);
            bool saved = false;
            try {
                // A copy is passed because saving stamps the record, and each round needs the same
                // table.
                saved = storage->save_slot(after->deep_copy(), 1, true);
            } catch (const SimulatedDeath&) {
                EXPECT_EQ(fault, MemoryFileSystem::Fault::die);
            }
            // Holds for faults after the rename as well: the new text is in place by then, but a
            // save that did not finish all its steps is not reported as done.
            EXPECT_FALSE(saved);
            fs.clear_fault();
            // The new start is what clears leftover temporary files, so the check for them comes
            // after it.
            restart();
            for (const auto& [path, text] : fs.files) EXPECT_FALSE(is_temporary_name(path)) << path;
            const std::string& now_text = fs.files.at("/save/slot_1.tbl");
            // A fault up to and including the rename leaves the old text; one in a later step,
            // such as the folder flush, leaves the new text.
            EXPECT_EQ(now_text, i <= rename_at ? old_text : new_text);
            EXPECT_TRUE(storage->load_slot(1));
        }
    }
}

// Reads the real data file by a relative path, so the test has to run from a folder where that
// path leads to it.
TEST(SlotTemplate, TheGamesTemplateLoadsAndASlotMadeFromItNeedsNoRepair) {
    std::string error;
    TablePtr tpl = load_slot_template("data/slot_template.tbl", &error);
    ASSERT_TRUE(tpl) << error;
    // These counts are tied to the data file: adding or removing a unit there means changing the
    // number here.
    EXPECT_EQ(tpl->get("heroes").if_table()->get("status").if_table()->size(), 15u);
    EXPECT_EQ(tpl->get("towers").if_table()->get("status").if_table()->size(), 17u);
    EXPECT_EQ(tpl->get("powers").if_table()->get("status").if_table()->size(), 13u);
    EXPECT_EQ(tpl->get("items").if_table()->get("status").if_table()->size(), 3u);

    MemoryFileSystem fs;
    LogHub hub{LogOptions{LogLevel::debug, false}};
    auto sink = std::make_shared<CaptureSink>();
    hub.add_sink(sink);
    GenericStorageIo io(fs, "/save", hub);
    ASSERT_TRUE(io.start());
    StorageConfig config;
    config.slot_template = tpl;
    ReadResult gs =
        read_notation("return {default_team = {\"hero_zudova\", \"hero_ravazu\"}, claimable_achievements = true}",
                      NotationMode::literal);
    config.game_settings = gs.value.as_table();
    Storage storage(io, nullptr, hub, config);
    // Creation reads the slot back through repair, so a template that breaks a rule, such as a
    // selected name missing from its status, would log a warning or an error here.
    TablePtr slot = storage.create_slot(1);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(sink->texts(LogLevel::warning).empty());
    EXPECT_TRUE(sink->texts(LogLevel::error).empty());
}

}  // namespace
}  // namespace zq
