/*
 * Runs the level patch functions against a small in-memory level whose items and patches are
 * written as notation text. The fixture wires a test stage, a path database and a terrain grid
 * together, queues the level's items and ticks once, so a test starts with the base entities in
 * the store. Insertions and removals are queued and take effect on a tick; tests either use the
 * fixture's helpers, which tick after the call, or call the patch functions directly to look at
 * the queue itself. Expectations read the same shared state the patches change: entities found by
 * `_patch_id`, the list of active patches, path activity, the selected grid and the captured log.
 */
#include "framework/world/level_patches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/core/notation.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// The path database and the terrain grid both load "level01" from this folder, so the tests on
// paths 1 and 2 and on the "default" and "broken" grids depend on its contents.
const char* const k_fixture = "framework/world/testdata/level_fixture";

// Two templates derive from "stone". "holder" carries a tower and sound events for the field
// tests, and "debug_path_renderer" exists so that skipping it is a decision about the name and not
// an unknown template.
void register_fixture_templates(EntityDb& db) {
    EntityPtr stone = db.register_t("stone");
    db.add_comps(stone, {"pos", "render", "editor"});
    // The next line writes to element 0, so one sprite must exist. Property paths count from 1:
    // "render.sprites[1].name" is `sprites[0]->name` here.
    if (stone->render->sprites.empty()) stone->render->sprites.push_back(Ref<Sprite>::make());
    stone->render->sprites[0]->name = Name("stone");
    EntityPtr holder = db.register_t("holder", "stone");
    db.add_comps(holder, {"tower", "sound_events"});
    // The %d is filled from the terrain style set below, so an inserted holder is expected to show
    // "holder_3".
    holder->render->sprites[0]->name = Name("holder_%d");
    holder->tower->terrain_style = 3;
    // The flag and the sound belong together: only with an insert sound on the template does an
    // empty one on the entity show that level insertion muted it.
    holder->sound_events->mute_on_level_insert = true;
    holder->sound_events->insert = "holder_placed";
    db.register_t("debug_path_renderer", "stone");
}

// A parse error is recorded as a non-fatal failure with the reader's message, and the caller gets
// an empty table, so the test goes on without touching a missing value.
TablePtr data_table(std::string_view text) {
    ReadResult r = read_notation(text, NotationMode::data);
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
    return r.ok() ? r.value.as_table() : Table::make();
}

// The two items differ on purpose. Item 7 sets no sprite name, so undoing a patch must fall back
// to the template; item 8 sets its own, which must come back instead. Ids 9 and 99 have no item:
// new_9 brings its entity with `add`, while ghost only sets a property and so has nothing to
// change.
constexpr std::string_view k_patch_data = R"(return {
    entities_list = {
        {template = "stone", _patch_id = 7, pos = v(10, 20)},
        {template = "stone", _patch_id = 8, pos = v(30, 40), ["render.sprites[1].name"] = "stone_whole"},
    },
    level_patches = {
        remove_7 = {entities = {[7] = {removed = true}}},
        add_7 = {entities = {[7] = {add = {template = "stone", _patch_id = 7, pos = v(50, 60)}}}},
        crack_8 = {entities = {[8] = {set = {["render.sprites[1].name"] = "stone_cracked"}}}},
        crack_7 = {entities = {[7] = {set = {["render.sprites[1].name"] = "stone_cracked", ["editor.tag"] = "cracked"}}}},
        ghost = {entities = {[99] = {set = {pos = v(0, 0)}}}},
        new_9 = {entities = {[9] = {add = {template = "stone", _patch_id = 9}}}},
        close_1 = {paths = {[1] = false}},
        open_1 = {paths = {[1] = true}},
        flood = {grid = "broken"},
    },
})";

// Member order matters: `paths` and `grid` are built from `stage.hub`, and members are constructed
// in declaration order, so `stage` has to stay first.
struct LevelPatchTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    PathDb paths{stage.hub, k_fixture};
    TerrainGrid grid{stage.hub, GridFolders{k_fixture, {}}};

    // The level data and both services are in place before the stage starts and the items are
    // inserted. A fatal assertion here makes googletest skip the test body, so no test runs on a
    // grid or path set that failed to load.
    void SetUp() override {
        stage.store.level_name = "level01";
        stage.store.level = std::make_shared<StageScript>();
        stage.store.level->data = data_table(k_patch_data);
        stage.store.services.path_db = &paths;
        stage.store.services.grid = &grid;
        ASSERT_TRUE(grid.load("level01"));
        ASSERT_TRUE(paths.load("level01", VisibleCoords{0, 1024, 0, 768}, {}));
        stage.start({}, {});
        insert_entities(stage.store, stage.store.level->data->get("entities_list").as_table());
        // Moves the queued items into `entities`. Later tests rely on the pending list being empty
        // at this point.
        stage.ticks(1);
    }
    // The live entities of a patch id, pending ones included.
    std::vector<EntityPtr> live(double id) const {
        std::vector<EntityPtr> out;
        const auto take = [&](const EntityPtr& e) {
            // An entity already marked for removal counts as gone even if it is still stored. The
            // id is compared as a number, so string ids such as "h1" are not found this way.
            if (!e->pending_removal && e->extra.get("_patch_id") == Value(id)) out.push_back(e);
        };
        for (const auto& [eid, e] : stage.store.entities) take(e);
        for (const EntityPtr& e : stage.store.pending_inserts) take(e);
        return out;
    }
    // The tick carries out what the patch queued, so the test can look at settled entities
    // straight after the call.
    void apply(std::string_view name) {
        apply_patch(stage.store, name);
        stage.ticks(1);
    }
    void remove(std::string_view name) {
        remove_patch(stage.store, name);
        stage.ticks(1);
    }
};

// Covers the kinds of key an item can hold: a record (`pos`), a dotted path (sprite `z`), and free
// fields that end up in `extra`.
TEST_F(LevelPatchTest, ItemsSetFieldsAndPropertyPaths) {
    const TablePtr items = data_table(R"(return {{
        template = "holder", pos = v(5, 6), ["render.sprites[1].z"] = 7, _patch_id = "h1", custom = {a = 1},
    }})");
    insert_entities(stage.store, items);
    stage.ticks(1);
    const std::vector<EntityPtr> found = list_entities(stage.store.entities, "holder");
    ASSERT_EQ(found.size(), 1u);
    const Entity& e = *found.front();
    EXPECT_EQ(e.pos->x, 5);
    EXPECT_EQ(e.pos->y, 6);
    EXPECT_EQ(e.render->sprites[0]->z, 7);
    EXPECT_EQ(e.render->sprites[0]->name, Name("holder_3")) << "the tower's terrain style fills the sprite name";
    EXPECT_TRUE(e.sound_events->insert.is_nil()) << "placed from the level: no insert sound";
    EXPECT_EQ(e.extra.get("_patch_id"), Value("h1"));
    // Compared by address first and by content afterwards: equal content alone would not tell a
    // copy from the item's own table, and changes to a shared one would leak back into the level
    // data.
    const Table* item_custom = items->at(1).as_table()->get("custom").if_table();
    EXPECT_NE(e.extra.get("custom").if_table(), item_custom) << "tables are copied";
    EXPECT_EQ(e.extra.get("custom"), Value(Table::make_record({{"a", 1}})));
}

TEST_F(LevelPatchTest, ItemsThatCannotBeMadeOrBelongElsewhereAreSkipped) {
    struct Case {
        const char* item;
        double mode;
        bool debug;
        bool inserted;
        const char* log;  // the line logged, at error level unless it says debug
    };
    // The last three rows fix the game mode rule: an item for mode 6 goes in when the level runs
    // mode 6 and is skipped in mode 1, while an item with mode 0 goes in even though the level
    // runs mode 4. A null `log` means the log is not checked.
    const Case cases[] = {
        {R"({pos = v(1, 1)})", 1, false, false, "template name missing in idx:1 : {pos = {x = 1, y = 1}}"},
        {R"({template = "nope"})", 1, false, false, "template named nope could not be found"},
        {R"({template = "debug_path_renderer"})", 1, false, false, nullptr},
        {R"({template = "debug_path_renderer"})", 1, true, true, nullptr},
        {R"({template = "stone", ["editor.game_mode"] = 6})", 6, false, true, nullptr},
        {R"({template = "stone", ["editor.game_mode"] = 6})", 1, false, false,
         "debug:skipping item stone. game mode mismatch"},
        {R"({template = "stone", ["editor.game_mode"] = 0})", 4, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Each row starts from an empty log and sets both the mode and the debug flag, so nothing
        // carries over. Inserted entities do stay in the store, which is why the count is compared
        // with `before` and not with a fixed number.
        stage.capture->clear();
        stage.store.level_mode = c.mode;
        stage.store.services.dev.debug = c.debug;
        const std::size_t before = stage.store.entities.size();
        insert_entities(stage.store, data_table(std::string("return {") + c.item + "}"));
        stage.ticks(1);
        EXPECT_EQ(stage.store.entities.size(), before + (c.inserted ? 1 : 0));
        if (c.log) {
            const std::string text(c.log);
            const bool debug = text.starts_with("debug:");
            const auto lines = stage.logs(debug ? LogLevel::debug : LogLevel::error);
            EXPECT_NE(std::find(lines.begin(), lines.end(), debug ? text.substr(6) : text), lines.end());
        }
    }
}

TEST_F(LevelPatchTest, BackReferencesLinkItemsAndEntities) {
    const TablePtr items = data_table(R"(return {{template = "stone", custom = {a = 1}}})");
    // There is no tick after this call: the entity is read from the pending list, which shows that
    // its id and the links to its item exist as soon as it is queued.
    insert_entities(stage.store, items, true);
    ASSERT_EQ(stage.store.pending_inserts.size(), 1u);
    const EntityPtr e = stage.store.pending_inserts.front();
    const Table& item = *items->at(1).as_table();
    EXPECT_EQ(item.get("_id"), Value(static_cast<double>(e->id)));
    EXPECT_TRUE(same(items->get("_idx").as_table()->get(Key(static_cast<double>(e->id))), items->at(1)));
    EXPECT_EQ(e->extra.get("custom").if_table(), item.get("custom").if_table())
        << "the editor edits items through entities";
}

// The active list goes from {remove_7} to {remove_7, add_7}, back to {remove_7} and then to empty.
// The x position tells which item the entity was made from: 50 is the patch's `add`, 10 the
// level's own item.
TEST_F(LevelPatchTest, RemovedThenAddedEntityLivesUntilTheAddIsRemoved) {
    ASSERT_EQ(live(7).size(), 1u);
    apply("remove_7");
    EXPECT_TRUE(live(7).empty());
    apply("add_7");
    ASSERT_EQ(live(7).size(), 1u);
    EXPECT_EQ(live(7).front()->pos->x, 50) << "the added item, not the base item";
    remove("add_7");
    EXPECT_TRUE(live(7).empty()) << "remove_7 is still active";
    remove("remove_7");
    ASSERT_EQ(live(7).size(), 1u);
    EXPECT_EQ(live(7).front()->pos->x, 10) << "the base item is back";
}

// The order decides the result. Had the second apply left remove_7 in its old place, add_7 would
// still be last and an entity at x = 50 would be alive.
TEST_F(LevelPatchTest, ApplyingAnActivePatchAgainMakesItLast) {
    apply("remove_7");
    apply("add_7");
    apply("remove_7");
    EXPECT_EQ(stage.store.patches_active, (std::vector<std::string>{"add_7", "remove_7"}));
    EXPECT_TRUE(live(7).empty());
}

TEST_F(LevelPatchTest, PropertyPatchesChangeButNeverReviveEntities) {
    apply("crack_8");
    ASSERT_EQ(live(8).size(), 1u);
    EXPECT_EQ(live(8).front()->render->sprites[0]->name, Name("stone_cracked"));
    remove("crack_8");
    EXPECT_EQ(live(8).front()->render->sprites[0]->name, Name("stone_whole")) << "the item's own value again";

    // The removal comes from play and not from a patch, so a later patch that only sets properties
    // must leave the entity dead. It must not raise an error either, since an exception would fail
    // the test.
    stage.sim.queue_remove_entity(live(8).front());  // killed in play
    stage.ticks(1);
    apply("crack_8");
    EXPECT_TRUE(live(8).empty());
}

// Item 7 has neither of the two keys the patch sets. The sprite name therefore returns to "stone"
// from the template, and `editor.tag`, which the template lacks too, has to disappear.
TEST_F(LevelPatchTest, RemovingASetThatTheItemLacksRestoresTheTemplatesValue) {
    apply("crack_7");
    ASSERT_EQ(live(7).size(), 1u);
    EXPECT_EQ(live(7).front()->render->sprites[0]->name, Name("stone_cracked"));
    remove("crack_7");
    EXPECT_EQ(live(7).front()->render->sprites[0]->name, Name("stone"));
    EXPECT_TRUE(eval_get_prop(live(7).front(), "editor.tag").is_nil()) << "a free field the template lacks goes";
    // Another active patch that sets the key still wins.
    apply("crack_7");
    // Both patches set the same path but on different entities, so undoing crack_7 must restore
    // entity 7 and leave the crack on entity 8.
    apply("crack_8");
    remove("crack_7");
    EXPECT_EQ(live(7).front()->render->sprites[0]->name, Name("stone"));
    EXPECT_EQ(live(8).front()->render->sprites[0]->name, Name("stone_cracked"));
}

// Calls the patch functions directly because the fixture's helper would tick in between. The
// second apply has to find the entity still waiting in the queue, or two with id 9 would be
// inserted.
TEST_F(LevelPatchTest, AnEntityQueuedByAPatchIsTheLiveOne) {
    apply_patch(stage.store, "new_9");
    apply_patch(stage.store, "new_9");
    EXPECT_EQ(live(9).size(), 1u) << "the pending insertion counts as live";
    remove_patch(stage.store, "new_9");
    stage.ticks(1);
    EXPECT_TRUE(live(9).empty()) << "the queued insertion was cancelled";
}

TEST_F(LevelPatchTest, BadPatchesRaiseAndChangeNothing) {
    // The inner catch checks the message and then rethrows, so that the outer macro can still
    // check the exception type.
    EXPECT_THROW(
        {
            try {
                apply_patch(stage.store, "nope");
            } catch (const LevelPatchError& e) {
                EXPECT_STREQ(e.what(), "patch \"nope\" is not defined in level01");
                throw;
            }
        },
        LevelPatchError);
    EXPECT_TRUE(stage.store.patches_active.empty());
    try {
        apply_patch(stage.store, "ghost");
        ADD_FAILURE() << "no error";
    } catch (const LevelPatchError& e) {
        EXPECT_STREQ(e.what(), "patch \"ghost\" references missing entity _patch_id:99 in level01");
    }
    // Removing needs a defined patch just as applying does; an unknown name is an error, not a
    // silent no-op.
    EXPECT_THROW(remove_patch(stage.store, "nope"), LevelPatchError);
}

// With close_1 and open_1 both active, the later one wins and path 1 is open. Taking open_1 out
// leaves close_1 in charge, so the path closes again.
TEST_F(LevelPatchTest, PathActivityFollowsTheLastActivePatch) {
    ASSERT_TRUE(paths.is_path_active(1));
    apply("close_1");
    EXPECT_FALSE(paths.is_path_active(1));
    apply("open_1");
    EXPECT_TRUE(paths.is_path_active(1));
    remove("open_1");
    EXPECT_FALSE(paths.is_path_active(1));
    paths.activate_path(1);  // a stage script's change is overwritten by the next recompute
    remove("close_1");
    EXPECT_TRUE(paths.is_path_active(1)) << "back to the file's activity";
}

TEST_F(LevelPatchTest, GridFollowsThePatchesAndTheStageScriptsGrid) {
    apply("flood");
    EXPECT_EQ(grid.grid_key(), "broken");
    remove("flood");
    EXPECT_EQ(grid.grid_key(), "default");
    // The flood patch is no longer active here, yet removing it selects the grid again, now from
    // the stage script's name. A grid that cannot be selected surfaces as GridError, not as
    // LevelPatchError.
    stage.store.level->grid = "nowhere";
    EXPECT_THROW(remove_patch(stage.store, "flood"), GridError);
}

TEST_F(LevelPatchTest, SetPropKeepsRecordsAndLogsOnRequest) {
    const EntityPtr e = live(7).front();
    const Pos* pos = e->pos.get();
    std::string error;
    // The table replaces the record's contents and does not merge into them: (10, 20) given {x =
    // 3} becomes (3, 0), because the missing y falls back to 0. The address check guards other
    // holders of the same position object.
    ASSERT_TRUE(set_prop(e, "pos", Table::make_record({{"x", 3}}), error)) << error;
    EXPECT_EQ(e->pos.get(), pos) << "a shared position stays shared";
    EXPECT_EQ(e->pos->x, 3);
    EXPECT_EQ(e->pos->y, 0);
    EXPECT_FALSE(set_prop(e, "health.hp", 3, error)) << "no health record";
    eval_set_prop(stage.store, e, "pos.y", 9);
    EXPECT_EQ(eval_get_prop(e, "pos.y"), Value(9));
    const auto errors = stage.logs(LogLevel::error);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "prop_name:pos.y prop_value:9"), errors.end());
}

// The first row gives everything and is stored as written. The second leaves out the bounds and
// flags, so it must end at the path's last node with NF_ALL. The third has no numeric path id and
// must be skipped with exactly one log line, without stopping the rows before it from being
// stored.
TEST_F(LevelPatchTest, InvalidRangesTakeThePathDefaults) {
    insert_invalid_path_ranges(stage.store, data_table(R"(return {
        {path_id = 1, from = 2, to = 4, flags = NF_RALLY},
        {path_id = 2},
        {path_id = "one"},
    })"));
    EXPECT_EQ(paths.invalid_ranges(1), (std::vector<InvalidRange>{{2, 4, NF_RALLY}}));
    ASSERT_EQ(paths.invalid_ranges(2).size(), 1u);
    EXPECT_EQ(paths.invalid_ranges(2).front().flags, NF_ALL);
    EXPECT_EQ(paths.invalid_ranges(2).front().to, *paths.get_end_node(2));
    const auto errors = stage.logs(LogLevel::error);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& l) { return l.starts_with("invalid path range skipped"); }),
              1);
}

}  // namespace
}  // namespace zq
