// Template files: what a good file registers (bases of the same file first,
// earlier files, balance references anywhere in a value), each refused file
// with the line and the path it names, and one file whose template equals
// the builder's.

#include "framework/templates/template_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "framework/core/property_path.hpp"
#include "framework/core/reflect.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/templates/templates.hpp"

namespace zq {
namespace {

// Feeds template texts and files to the loader, then checks the result from two sides: the
// templates found in the entity database, and the problems as formatted text. The fixture owns one
// stage; `load` registers into its database and `at` reads property paths back out of it, so loads
// within one test see each other's templates. Tests that read the same text twice build a fresh
// stage for each round instead, because a template name can be registered only once per database.
// The probe functions do nothing; they exist so that a bound hook can be compared by address.
bool probe_insert(const EntityPtr&, Store&, MainScript&) { return true; }
bool probe_remove(const EntityPtr&, Store&, MainScript&) { return true; }
TablePtr probe_info(const EntityPtr&, const Store&) { return Table::make(); }

// A registry of the components and base templates, plus one behaviour
// record the files bind, and a small balance table.
struct TemplateFiles : ::testing::Test {
    // Must be complete before the constructor body runs, which writes the probe record into this
    // database. The flag does not excuse hooks named in a file: the cases below still expect
    // `probe.update` and `nobody.insert` to be refused.
    TestStage stage{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
    // The key is the whole path, so "[1]" is plain text here and not an index into a list. `names`
    // holds a table, which lets a test tell a copied value from a shared one.
    std::map<std::string, Value> balance{
        {"towers.archers.damage_min[1]", 4},
        {"towers.archers.damage_max[1]", 6},
        {"towers.archers.pop", "pop_b"},
        {"towers.archers.names", Value(Table::make({"a", "b"}))},
    };
    // Captures the fixture, so it may be used only while the fixture lives. A path matches only
    // when it is spelt exactly like a key; any other gives nullopt, which the loader turns into an
    // "unknown balance key" problem.
    BalanceLookup lookup = [this](std::string_view path) -> std::optional<Value> {
        auto it = balance.find(std::string(path));
        if (it == balance.end()) return std::nullopt;
        return it->second;
    };

    // `update` is left unset on purpose: the "unknown hook" case needs a record that exists but
    // lacks that entry. Only this stage gets the record, so texts loaded into a fresh stage cannot
    // name probe hooks.
    TemplateFiles() {
        BehaviourRecord& r = stage.db.scripts()["probe"];
        r.insert = &probe_insert;
        r.remove = &probe_remove;
        r.get_info = &probe_info;
    }

    // Registers into the fixture's stage, so a second call in the same test needs new template
    // names unless a refusal is what it tests. The file name is only a label for problems; nothing
    // is opened.
    TemplateFileLoad load(std::string_view text, std::string_view file = "towers.tbl") {
        return load_template_text(stage.db, text, file, lookup);
    }
    // A missing template gives a marker string instead of nil or a crash, so a failed comparison
    // shows that the template, not the field, was absent.
    Value at(std::string_view name, std::string_view path) {
        EntityPtr t = stage.db.find_template(name);
        if (!t) return Value("<no template>");
        return get_property(entity_node(t), path);
    }
};

TEST_F(TemplateFiles, GoodFileRegistersBasesOfTheSameFileFirstAndResolvesBalance) {
    // "a_arrow" sorts before its base "z_arrow", so the base must be made first.
    const TemplateFileLoad got = load(R"(return {
        a_arrow = {
            base = "z_arrow",
            set = {
                ["bullet.damage_max"] = {b = "towers.archers.damage_max[1]"},
                ["bullet.pop"] = {"pop_a", {b = "towers.archers.pop"}},
            },
        },
        z_arrow = {
            base = "arrow",
            comps = {"tween"},
            sprites = {2},
            set = {
                ["bullet.damage_min"] = {b = "towers.archers.damage_min[1]"},
                ["bullet.damage_type"] = DAMAGE_MAGICAL,
                ["render.sprites[2].name"] = "arrow_glow",
            },
            extra = {["bullet.fixed_height"] = 50, ["names"] = {b = "towers.archers.names"}},
            main_script = {"probe.insert", "probe.remove"},
        },
    })");
    // Stops here on a problem, since the checks below would otherwise all fail for that one reason
    // and hide the report.
    ASSERT_TRUE(got.ok()) << got.report();
    EXPECT_EQ(got.registered, (std::vector<std::string>{"z_arrow", "a_arrow"}));
    // `a_arrow` does not set this field: the 4 is resolved from the balance table for `z_arrow`
    // and inherited. The 6 on the next line is its own.
    EXPECT_EQ(at("a_arrow", "bullet.damage_min"), Value(4));
    EXPECT_EQ(at("a_arrow", "bullet.damage_max"), Value(6));
    EXPECT_EQ(at("a_arrow", "bullet.damage_type"), Value(DAMAGE_MAGICAL));
    // The reference sits inside a list, {"pop_a", {b = ...}}, so this shows that references are
    // resolved below the top level of a value. List indices in paths start at 1.
    EXPECT_EQ(at("a_arrow", "bullet.pop[2]"), Value("pop_b"));
    EXPECT_EQ(at("a_arrow", "render.sprites[2].name"), Value("arrow_glow"));
    EXPECT_EQ(at("a_arrow", "bullet.fixed_height"), Value(50));
    EXPECT_EQ(at("a_arrow", "names"), Value(Table::make({"a", "b"})));
    // `sprites = {2}` touches only the second entry; the first must still be what `arrow` had.
    EXPECT_EQ(at("a_arrow", "render.sprites[1].name"), at("arrow", "render.sprites[1].name"));
    EntityPtr t = stage.db.find_template("a_arrow");
    // `a_arrow` lists neither components nor hooks, so both come from its base. The assert also
    // guards the pointers read below.
    ASSERT_TRUE(t && t->tween && t->main_script);
    EXPECT_EQ(t->main_script->insert, &probe_insert);
    EXPECT_EQ(t->main_script->remove, &probe_remove);
    // The balance table's list is copied, never shared with the template.
    EXPECT_FALSE(same(at("a_arrow", "names"), balance.at("towers.archers.names")));
}

TEST_F(TemplateFiles, LaterFilesExtendEarlierOnes) {
    // Asserted rather than expected, because `second` can only succeed when `first` is registered
    // in the shared stage.
    ASSERT_TRUE(load(R"(return { first = { base = "arrow" } })", "a.tbl").ok());
    const TemplateFileLoad second = load(R"(return { second = { base = "first" } })", "b.tbl");
    EXPECT_TRUE(second.ok()) << second.report();
    // The other way round the base is not known yet.
    const TemplateFileLoad early = load(R"(return { third = { base = "fourth" } })", "c.tbl");
    // The size must be certain before element 0 is read.
    ASSERT_EQ(early.problems.size(), 1u);
    EXPECT_EQ(early.problems[0].text(), "c.tbl:1: template third: unknown base fourth");
}

// Each stage load reads the same files again: what a file gives must follow
// its text and the target, whoever read it before, lines of problems included.
TEST_F(TemplateFiles, ReadingAFileAgainFollowsItsTextAndTarget) {
    const std::string fast = R"(return {
        arrow_a = { base = "arrow", set = { ["bullet.damage_min"] = OVT(3, "phone", 7) } },
        arrow_b = { base = "arrow", bogus = 1 },
    })";
    // Loaded under the same file name as the text above but with other content and no bad
    // template, so a result remembered by name alone would show up as a wrong value or a stray
    // problem.
    const std::string slow = R"(return {

        arrow_a = { base = "arrow", set = { ["bullet.damage_min"] = 5 } },
    })";
    struct Case {
        const std::string* text;
        std::string target;
        Value damage_min;
        std::vector<std::string> problems;
    };
    const std::string bogus = "again.tbl:3: template arrow_b: unknown key bogus";
    // The order is the test: the same text twice, then another target (3 becomes 7), then another
    // text on that target (5), then back to the first text and target, which must give 3 again and
    // not 7 or 5.
    const Case cases[] = {
        {&fast, "desktop", Value(3), {bogus}}, {&fast, "desktop", Value(3), {bogus}},
        {&fast, "phone", Value(7), {bogus}},   {&slow, "phone", Value(5), {}},
        {&fast, "desktop", Value(3), {bogus}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + (c.text == &fast ? " fast" : " slow"));
        // A new database for each case; in a shared one the second `arrow_a` would be refused as
        // already existing.
        TestStage fresh{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
        // Must be set before the load, which is when OVT picks its value. The templates already in
        // the stage are not affected by it here.
        fresh.db.target.target = c.target;
        const TemplateFileLoad got = load_template_text(fresh.db, *c.text, "again.tbl", lookup);
        std::vector<std::string> problems;
        for (const TemplateFileProblem& p : got.problems) problems.push_back(p.text());
        // Compares the whole list, so extra problems fail as well as missing ones. That `arrow_a`
        // is found next shows that a bad neighbour in the file does not hold it back.
        EXPECT_EQ(problems, c.problems);
        EntityPtr t = fresh.db.find_template("arrow_a");
        ASSERT_TRUE(t);
        EXPECT_EQ(get_property(entity_node(t), "bullet.damage_min"), c.damage_min);
    }
}

// Paths of one length that differ only inside (the same field of two list
// entries) must each reach their own entry, in every template that sets them.
TEST_F(TemplateFiles, PathsAlikeButInTheMiddleSetTheirOwnFields) {
    // The two `animated` paths have equal length and differ in one character, 2 against 3, and so
    // do the two `name` paths and the two marks. `b_glow` sets the flags the other way round, so a
    // mix-up between entries cannot cancel out.
    const TemplateFileLoad got = load(R"(return {
        a_glow = {
            base = "arrow",
            sprites = {2, 3},
            set = {
                ["render.sprites[2].animated"] = false,
                ["render.sprites[3].animated"] = true,
                ["render.sprites[2].name"] = "glow_two",
                ["render.sprites[3].name"] = "glow_three",
            },
            extra = {["bullet.mark_1_of_pair"] = 1, ["bullet.mark_2_of_pair"] = 2},
        },
        b_glow = {
            base = "a_glow",
            set = {["render.sprites[3].animated"] = false, ["render.sprites[2].animated"] = true},
            extra = {["bullet.mark_2_of_pair"] = 4},
        },
    })");
    ASSERT_TRUE(got.ok()) << got.report();
    // `b_glow` turns sprite 2 from false to true and sprite 3 from true to false, changes the
    // second mark from 2 to 4 and inherits the first as 1. The `a_glow` rows are checked after
    // `b_glow` was made, so they also show that a derived template leaves its base alone.
    struct Case {
        const char* name;
        const char* path;
        Value want;
    } cases[] = {
        {"a_glow", "render.sprites[2].animated", false}, {"a_glow", "render.sprites[3].animated", true},
        {"a_glow", "render.sprites[2].name", "glow_two"}, {"a_glow", "render.sprites[3].name", "glow_three"},
        {"a_glow", "bullet.mark_1_of_pair", 1},         {"a_glow", "bullet.mark_2_of_pair", 2},
        {"b_glow", "render.sprites[2].animated", true},  {"b_glow", "render.sprites[3].animated", false},
        {"b_glow", "bullet.mark_1_of_pair", 1},         {"b_glow", "bullet.mark_2_of_pair", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.name, c.path), c.want) << c.name << " " << c.path;
}

// The table read is kept for later loads: a template's own table, nested or
// not, with or without a balance reference, is its own, so writing it leaves
// the next load of the same text as the file says.
TEST_F(TemplateFiles, ATemplatesTablesAreItsOwnNotTheTextRead) {
    // `plain` and `mixed` differ only in the balance reference, so a table that needs no resolving
    // is tested for sharing just like one that does.
    const std::string text = R"(return {
        arrow_t = { base = "arrow", extra = {
            plain = {x = 1, spots = {{x = 2}}},
            mixed = {x = 1, spots = {{x = 2}}, names = {b = "towers.archers.names"}},
        } },
    })";
    // The first round writes into the template's tables and the second reads the same text again.
    // If the writes had reached the kept table, the second round would find 10 and 20 where it
    // expects 1 and 2.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TestStage fresh{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
        const TemplateFileLoad got = load_template_text(fresh.db, text, "own.tbl", lookup);
        ASSERT_TRUE(got.ok()) << got.report();
        EntityPtr t = fresh.db.find_template("arrow_t");
        ASSERT_TRUE(t);
        for (const char* key : {"plain", "mixed"}) {
            SCOPED_TRACE(key);
            const Value v = t->extra.get(key);
            ASSERT_TRUE(v.is_table());
            EXPECT_EQ(v.as_table()->get("x"), Value(1));
            // Reaches the table nested two levels down, the first entry of `spots`, since a copy
            // of only the outer table would still share this one.
            const TablePtr spot = v.as_table()->get("spots").as_table()->at(1).as_table();
            EXPECT_EQ(spot->get("x"), Value(2));
            // These writes are the point of the round and must come after its checks; they go
            // through the table handles into the template's own data.
            v.as_table()->set("x", Value(10));
            spot->set("x", Value(20));
        }
        EXPECT_EQ(t->extra.get("mixed").as_table()->get("names"), Value(Table::make({"a", "b"})));
    }
}

// Each bad file names its file, the line of the fault and what is at fault,
// and the template it is in is not registered.
TEST_F(TemplateFiles, BadFilesAreRefusedWithFileLineAndPath) {
    // `line` counts from 1 and is where the fault stands. `message` needs to be only a part of the
    // reported one.
    struct Case {
        const char* what;
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"unknown base", "return {\n t = {\n  base = \"arow\",\n }\n}", 2, "template t: unknown base arow"},
        {"no base", "return {\n t = {\n  comps = {\"tween\"},\n }\n}", 2, "template t names no base"},
        {"unknown component", "return { t = {\n base = \"arrow\",\n comps = {\"tween\",\n \"tweeen\"} } }", 4,
         "template t: unknown component tweeen"},
        {"misspelt field", "return { t = { base = \"arrow\", set = {\n [\"bullet.damage_mni\"] = 3 } } }", 2,
         "template t: bullet.damage_mni: no field damage_mni in bullet"},
        {"absent component", "return { t = { base = \"arrow\", set = {\n\n [\"health.hp_max\"] = 3 } } }", 3,
         "template t: health.hp_max: no record at health"},
        {"index past the list", "return { t = { base = \"arrow\", set = {\n [\"render.sprites[4].name\"] = \"x\" } } }",
         2, "template t: render.sprites[4].name: no record at sprites[4]"},
        {"wrong type", "return { t = { base = \"arrow\", set = {\n [\"bullet.damage_radius\"] = \"far\" } } }", 2,
         "template t: bullet.damage_radius: bullet.damage_radius:"},
        {"free field of a declared name", "return { t = { base = \"arrow\", extra = {\n [\"bullet.damage_radius\"] = 3 } } }",
         2, "template t: bullet.damage_radius: damage_radius is a declared field of bullet"},
        {"unknown balance key", "return { t = { base = \"arrow\", set = {\n [\"bullet.damage_min\"] = {b = \"towers.nope\"} } } }",
         2, "template t: bullet.damage_min: unknown balance key towers.nope"},
        {"unknown hook", "return { t = { base = \"arrow\", comps = {\"main_script\"},\n main_script = {\"probe.insert\",\n \"probe.update\"} } }",
         3, "template t: no behaviour provides hook probe.update"},
        {"unknown record", "return { t = { base = \"arrow\", comps = {\"main_script\"},\n main_script = {\"nobody.insert\"} } }",
         2, "template t: no behaviour provides hook nobody.insert"},
        {"hook without entry", "return { t = { base = \"arrow\", comps = {\"main_script\"},\n main_script = {\"insert\"} } }",
         2, "template t: hook name \"insert\" is not entry.hook"},
        {"hook on a missing component", "return { t = { base = \"damage\",\n info_fn = \"probe.get_info\" } }", 2,
         "template t: template t binds info.fn without the component"},
        {"unknown entry key", "return { t = { base = \"arrow\",\n sett = {} } }", 2, "template t: unknown key sett"},
        {"base cycle", "return {\n a = { base = \"b\" },\n b = { base = \"a\" } }", 2,
         "template a: its bases form a cycle"},
        {"name taken", "return {\n arrow = { base = \"bullet\" } }", 2, "template arrow already exists"},
        {"syntax", "return {\n t = { base = \"arrow\" ,, } }", 2, ""},
        {"not a table", "return {\n t = 3 }", 2, "template t is not a table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, as all cases share one stage. A refused file must leave the
        // count unchanged, which also covers the cases whose templates are not called `t`, such as
        // the cycle of `a` and `b`.
        const std::size_t templates = stage.db.template_count();
        const TemplateFileLoad got = load(c.text, "bad.tbl");
        ASSERT_FALSE(got.problems.empty());
        // Only the first problem is compared; a case may yield more than one.
        EXPECT_EQ(got.problems[0].file, "bad.tbl");
        EXPECT_EQ(got.problems[0].line, c.line) << got.report();
        EXPECT_NE(got.problems[0].message.find(c.message), std::string::npos) << got.report();
        EXPECT_EQ(stage.db.template_count(), templates) << "a refused template was registered";
        EXPECT_FALSE(stage.db.find_template("t"));
    }
}

// The lines are found only once a problem asks, from the text read again:
// every problem of a file, at every depth, in a base made first or in a file
// read before, must still name the line its entry stands on.
TEST_F(TemplateFiles, EveryProblemOfAFileNamesItsLine) {
    const std::string text = R"(return {
        a_child = {
            base = "z_base",
            set = {
                ["bullet.damage_mni"] = 3,
            },
        },
        m_list = {
            base = "arrow",
            comps = {"tween",
                "tweeen"},
        },
        n_free = { base = "arrow",
            extra = {
                ["bullet.damage_radius"] = 3 } },
        z_base = {
            base = "arrow",
            sett = {},
        },
        [1] = {},
    })";
    const std::vector<std::string> want = {
        "lines.tbl:20: templates are keyed by name",
        "lines.tbl:18: template z_base: unknown key sett",
        "lines.tbl:2: template a_child: its base z_base failed",
        "lines.tbl:11: template m_list: unknown component tweeen",
        "lines.tbl:15: template n_free: bullet.damage_radius: damage_radius is a declared field of bullet",
    };
    // The second round loads text that has been read before, and must give the same lines as the
    // first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first read" : "read before");
        TestStage fresh{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
        const TemplateFileLoad got = load_template_text(fresh.db, text, "lines.tbl", lookup);
        std::vector<std::string> problems;
        for (const TemplateFileProblem& p : got.problems) problems.push_back(p.text());
        EXPECT_EQ(problems, want);
    }
}

TEST_F(TemplateFiles, LoadedTemplateEqualsTheBuildersOne) {
    // Uses the same database and target as the file load below, so neither can cause a difference
    // between the two templates.
    Catalogue c(stage.db, TemplateOptions{.target = stage.db.target});
    c.t("built", "arrow")
        .comps({"tween", "main_script", "info"})
        .fresh_sprite(2)
        .set([](Entity& e) {
            // Written as plain numbers; the file reaches the same 4 and 6 through balance
            // references.
            e.bullet->damage_min = 4;
            e.bullet->damage_max = 6;
            e.bullet->flight_time = 0.5;
            // A field the component does not declare lives in that component's own `extra`; the
            // file spells this "bullet.fixed_height". A key without a component, like `kind`
            // below, goes to the entity's `extra`.
            e.bullet->extra.set("fixed_height", 50);
            sprite(e, 2).name = "arrow_glow";
            sprite(e, 2).animated = false;
            e.extra.set("kind", "test");
        })
        .main_script({"probe.insert", "probe.remove"})
        .info_fn("probe.get_info");
    const TemplateFileLoad got = load(R"(return {
        loaded = {
            base = "arrow",
            comps = {"tween", "main_script", "info"},
            sprites = {2},
            set = {
                ["bullet.damage_min"] = {b = "towers.archers.damage_min[1]"},
                ["bullet.damage_max"] = {b = "towers.archers.damage_max[1]"},
                ["bullet.flight_time"] = 0.5,
                ["render.sprites[2].name"] = "arrow_glow",
                ["render.sprites[2].animated"] = false,
            },
            extra = {["bullet.fixed_height"] = 50, kind = "test"},
            main_script = {"probe.insert", "probe.remove"},
            info_fn = "probe.get_info",
        },
    })");
    ASSERT_TRUE(got.ok()) << got.report();
    EntityPtr built = stage.db.find_template("built");
    EntityPtr loaded = stage.db.find_template("loaded");
    ASSERT_TRUE(built && loaded);
    // Going through the schema compares every field it describes, so a field added to the schema
    // later is covered without a change here.
    TablePtr a = record_to_table(schema_of<Entity>(), built.get());
    TablePtr b = record_to_table(schema_of<Entity>(), loaded.get());
    // The names are "built" and "loaded" by design and would be the one expected difference, so
    // both are cleared before comparing.
    a->set("template_name", Value());
    b->set("template_name", Value());
    EXPECT_EQ(Value(a), Value(b));
    // Hooks are compared by address, each slot on its own. `update` is bound by neither side, so
    // both must agree on what was there before.
    EXPECT_EQ(built->main_script->insert, loaded->main_script->insert);
    EXPECT_EQ(built->main_script->remove, loaded->main_script->remove);
    EXPECT_EQ(built->main_script->update, loaded->main_script->update);
    EXPECT_EQ(built->info->fn, loaded->info->fn);
}

// A file is read as it stands at each load, whatever its size was before,
// and one whose size the system tells as 0 (as /proc does) is read whole.
TEST_F(TemplateFiles, AFileIsReadAsItStandsAtEachLoad) {
    // A directory name of its own keeps these files apart from those of the other test that writes
    // to the temp directory.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "zq_template_files_again";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "again.tbl";
    const std::string three = R"(return { arrow_a = { base = "arrow", set = { ["bullet.damage_min"] = 3 } } })";
    const std::string five = "return {\n\n  arrow_a = { base = \"arrow\", set = { [\"bullet.damage_min\"] = 5 } },\n}";
    struct Case {
        std::filesystem::path read;
        std::optional<std::string> text;  ///< written to `file` first
        Value damage_min;                 ///< nil: no template
        std::string problem;              ///< a part of the one problem, if any
    };
    // The first four cases rewrite the same path in turn, long after short and short after long,
    // so a size or text kept from an earlier load would give the wrong number. For the last, the
    // message must quote `Name`, the first word of that file on Linux, which proves that its
    // content was read despite the reported size of 0.
    const Case cases[] = {
        {file, three, Value(3), ""},
        {file, five, Value(5), ""},
        {file, three, Value(3), ""},
        {file, "", Value(), file.string() + ":1: empty text"},
        {"/proc/self/status", std::nullopt, Value(), "but found name 'Name'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read.string() + " " + c.text.value_or("<as it is>"));
        // Skipping leaves the whole test, not just this case, so the case that may be absent on a
        // system has to stay last.
        if (!std::filesystem::exists(c.read) && !c.text) GTEST_SKIP() << "no " << c.read;
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the load. Binary mode keeps the newlines as written.
        if (c.text) std::ofstream(file, std::ios::binary | std::ios::trunc) << *c.text;
        TestStage fresh{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
        const TemplateFileLoad got = load_template_file(fresh.db, c.read, lookup);
        if (c.problem.empty()) {
            EXPECT_TRUE(got.ok()) << got.report();
        } else {
            ASSERT_EQ(got.problems.size(), 1u) << got.report();
            EXPECT_NE(got.problems[0].text().find(c.problem), std::string::npos) << got.report();
        }
        EntityPtr t = fresh.db.find_template("arrow_a");
        // A missing template counts as nil, so one comparison serves both the good and the refused
        // files.
        EXPECT_EQ(t ? get_property(entity_node(t), "bullet.damage_min") : Value(), c.damage_min);
    }
}

TEST_F(TemplateFiles, RegistrationStepThrowsEveryProblemOfEveryFile) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "zq_template_files";
    std::filesystem::create_directories(dir);
    const std::filesystem::path good = dir / "good.tbl";
    const std::filesystem::path bad = dir / "bad.tbl";
    std::ofstream(good) << "return { good_one = { base = \"arrow\" } }";
    std::ofstream(bad) << "return {\n bad_one = { base = \"good_one\", sett = 1 } }";
    // The order matters: `bad_one` builds on `good_one` from the file before it, so its unknown
    // key is the fault reported and not its base. The third file is never written.
    const std::vector<std::filesystem::path> files{good, bad, dir / "missing.tbl"};
    try {
        register_template_files(stage.db, files, lookup);
        // Reached only when nothing was thrown; an exception of another type is not caught below
        // and fails the test as well.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(bad.string() + ":2: template bad_one: unknown key sett"), std::string::npos) << what;
        // The message follows the name directly, with no number between them, as the fault is the
        // file's and not a line's. Finding it also shows that loading went on after the bad file.
        EXPECT_NE(what.find((dir / "missing.tbl").string() + ": cannot be read"), std::string::npos) << what;
    }
    // The throw does not undo earlier work: templates from good files stay in the database, so a
    // caller that catches the error holds a partly filled one.
    EXPECT_TRUE(stage.db.find_template("good_one"));
    EXPECT_FALSE(stage.db.find_template("bad_one"));
}

}  // namespace
}  // namespace zq
