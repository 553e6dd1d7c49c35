/*
 * Checks the template database by loading small layouts and comparing the trees that come back.
 * Most texts are added in memory under a name; one test writes files into a temporary folder to
 * check the search order, and the last hands a loaded tree to the view factory. Tests that expect
 * a tree go through the fixture's `load`, which reports a failure itself, while tests that expect
 * a refusal ask the database directly.
 */
#include "framework/ui/zui_db.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numbers>

#include "framework/ui/factory.hpp"
#include "framework/ui/kit_views.hpp"

namespace zq {
namespace {

TablePtr ctx_of(std::initializer_list<std::pair<std::string_view, Value>> fields) { return Table::make_record(fields); }

// Counts from 1, as the tables do. The node must have a children table and `i` must lie within it,
// since nothing is checked here.
const Table& child(const Table& node, std::size_t i) { return *node.get("children").as_table()->at(i).as_table(); }
// Gives 0 for a node without a children table, so a leaf can be asked as well.
std::size_t child_count(const Table& node) {
    const Table* c = node.get("children").if_table();
    return c ? c->length() : 0;
}
// A child without an id shows up as "?", which keeps the others at their places in the comparison.
std::vector<std::string> child_ids(const Table& node) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= child_count(node); ++i) out.emplace_back(child(node, i).get("id").string_or("?"));
    return out;
}

// The build target is fixed, so the selectors in the templates choose for "tablet" on whatever
// machine the tests run.
struct ZuiTemplates : ::testing::Test {
    ZuiTemplates() : db(logs, BuildTarget{"zq6", "tablet", "linux", "linux"}) {}
    // A failed load marks the test as failed, with the reader's message when there is one, and
    // returns an empty table so the test can go on without following an absent tree.
    TablePtr load(std::string_view name, const Value& ctx = {}) {
        auto t = db.get_table(name, ctx);
        EXPECT_TRUE(t.has_value()) << name << (db.last_error() ? ": " + db.last_error()->text() : std::string());
        return t ? *t : Table::make();
    }
    // Must be declared before the database, whose constructor takes it: members are built in this
    // order.
    LogHub logs;
    ZuiDb db;
};

TEST_F(ZuiTemplates, ConditionsKeepOrDropNodesByTheContextOfTheLoad) {
    db.add_text("conds", R"(return { class = "ZView", children = {
        { id = "when_unset", WHEN = ctx.never_set },
        { id = "unless_unset", UNLESS = ctx.never_set },
        { id = "when_false", WHEN = false },
        { id = "twin", WHEN = ctx.is_mobile, pos = v(1, 1) },
        { id = "twin", UNLESS = ctx.is_mobile, pos = v(2, 2) },
        { id = "both", WHEN = ctx.is_censored_cn and not ctx.is_main, UNLESS = ctx.is_n4v },
    } })");
    struct Case {
        const char* what;
        TablePtr ctx;
        std::vector<std::string> ids;
        // Both twins carry the same id, so only the x of their position tells which of them was
        // kept.
        double twin_x;
    };
    // The children whose WHEN is unset or false are in none of the lists. "both" needs all its
    // conditions: with is_censored_cn alone it stays, is_main turns its WHEN false, and is_n4v
    // makes its UNLESS drop it although its WHEN holds.
    const Case cases[] = {
        {"desktop", ctx_of({{"is_mobile", false}}), {"unless_unset", "twin"}, 2},
        {"mobile, censored", ctx_of({{"is_mobile", true}, {"is_censored_cn", true}}), {"unless_unset", "twin", "both"}, 1},
        {"censored but main", ctx_of({{"is_censored_cn", true}, {"is_main", true}}), {"unless_unset", "twin"}, 2},
        {"censored but n4v", ctx_of({{"is_censored_cn", true}, {"is_n4v", true}}), {"unless_unset", "twin"}, 2},
    };
    for (const Case& c : cases) {
        TablePtr t = load("conds", Value(c.ctx));
        EXPECT_EQ(child_ids(*t), c.ids) << c.what;
        // Exactly one child before the twins survives in every case, so the remaining twin is
        // always the second.
        EXPECT_EQ(child(*t, 2).get("pos").as_table()->get("x").as_number(), c.twin_x) << c.what;
        EXPECT_FALSE(child(*t, 1).has("UNLESS")) << "conditions are spent by the load";
    }
}

TEST_F(ZuiTemplates, ALayoutWhoseRootConditionFailsYieldsNothing) {
    // The two templates have opposite conditions, so for either value of is_mobile exactly one of
    // them loads.
    db.add_text("phones_only", R"(return { class = "ZWindow", WHEN = ctx.is_mobile, children = { { id = "a" } } })");
    db.add_text("not_on_phones", R"(return { class = "ZWindow", UNLESS = ctx.is_mobile })");
    for (const bool mobile : {false, true}) {
        const Value ctx(ctx_of({{"is_mobile", mobile}}));
        // Asks the database directly, because having no tree is a proper result here and `load`
        // would count it as a failure.
        EXPECT_EQ(db.get_table("phones_only", ctx).has_value(), mobile);
        EXPECT_EQ(db.get_table("not_on_phones", ctx).has_value(), !mobile);
    }
}

TEST_F(ZuiTemplates, ExpressionsLocalsSelectorsAndKeyRules) {
    db.add_text("exprs", R"(
        -- local definitions, in order
        local SF = ctx.safe_frame
        local W = ctx.sw - SF.l - SF.r
        local vec = V.v
        return {
            class = "ZView",
            size = vec(W, ctx.sh / 2),
            r = rad(90),
            rect = r(1, 2, 3, 4),
            pick = ctx.OVT(10, "tablet", 20, "phone", 30),
            pick_free = OVT(10, "desktop", 40),
            by_pos = ctx.OVt(0, 1, 2, 3, 4),
            same = ctx.target == "tablet",
            either = ctx.missing or "fallback",
            unset = ctx.missing,
            twice = 1, twice = 2,
            anchor = v(NaN, NaN),
            "an entry without a key",
            neg = -(2 * 3) + 1,
        })");
    TablePtr ctx = ctx_of({{"sw", 1200}, {"sh", 768}, {"target", "tablet"},
                           {"safe_frame", Value(ctx_of({{"l", 30}, {"r", 20}}))}});
    TablePtr t = load("exprs", Value(ctx));
    // The width goes through two locals: 1200 - 30 - 20 = 1150. The height is 768 / 2 = 384. The
    // call is made through `vec`, so this also shows that a function can be given a local name.
    EXPECT_EQ(t->get("size"), Value(ctx_of({{"x", 1150}, {"y", 384}})));
    EXPECT_DOUBLE_EQ(t->get("r").as_number(), std::numbers::pi / 2);
    // The key `r` set just before in the table doesn't hide the function `r`, which still builds a
    // rectangle whose last two numbers are its size.
    EXPECT_EQ(t->get("rect").as_table()->get("size"), Value(ctx_of({{"x", 3}, {"y", 4}})));
    // The first argument is the default and the rest are pairs of target and value; "tablet" is
    // paired with 20.
    EXPECT_EQ(t->get("pick"), Value(20)) << "the target selector reads the reader's target";
    // No pair names "tablet" here, so the default of 10 is taken.
    EXPECT_EQ(t->get("pick_free"), Value(10));
    // This selector goes by position instead of by name, and for a tablet it takes the third
    // argument.
    EXPECT_EQ(t->get("by_pos"), Value(2));
    // Unlike the selectors, this comparison reads the plain context field, which the test sets to
    // the same word.
    EXPECT_EQ(t->get("same"), Value(true));
    EXPECT_EQ(t->get("either"), Value("fallback"));
    EXPECT_FALSE(t->has("unset")) << "an unset value leaves the key absent";
    EXPECT_EQ(t->get("twice"), Value(2)) << "a key written twice keeps its later value";
    // A coordinate that is not a number arrives as 0.
    EXPECT_EQ(t->get("anchor"), Value(ctx_of({{"x", 0}, {"y", 0}})));
    // The minus applies to the bracket before the sum: -(2 * 3) + 1 = -5. That the load got this
    // far also shows that the entry without a key does no harm.
    EXPECT_EQ(t->get("neg"), Value(-5));
}

TEST_F(ZuiTemplates, CallsOutsideTheAllowedSetAreRefusedWithFileAndLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    // The line is that of the refused expression, not of the start of the table: in the first case
    // the call stands on the third line. The last case relies on the request having no context, so
    // ctx.sw is nil.
    const Case cases[] = {
        {"return {\n  a = 1,\n  b = os.execute(\"rm\"),\n}", 3, "call to 'os.execute' is not allowed"},
        {"local x = 1\nreturn { y = print(x) }", 2, "call to 'print' is not allowed"},
        {"return { f = ctx.hook(1) }", 1, "call to 'ctx.hook' is not allowed"},
        {"return { s = \"a\" .. \"b\" }", 1, "operator '..' is not allowed"},
        {"local function f() return 1 end\nreturn {}", 1, "local functions are not allowed"},
        {"return { n = ctx.sw * 2 }", 1, "operator '*' needs numbers, got nil"},
    };
    for (const Case& c : cases) {
        // Reuses one name; adding a text again replaces the one before.
        db.add_text("bad", c.text);
        EXPECT_FALSE(db.get_table("bad").has_value()) << c.text;
        // Each request clears the last error first, so an error found here belongs to this text.
        ASSERT_TRUE(db.last_error().has_value()) << c.text;
        // A text in memory has no path, so its name is given as the file.
        EXPECT_EQ(db.last_error()->file, "bad");
        EXPECT_EQ(db.last_error()->line, c.line) << c.text;
        EXPECT_NE(db.last_error()->message.find(c.message), std::string::npos) << db.last_error()->text();
    }
}

TEST_F(ZuiTemplates, IncludesFillTheNodeAndTheIncludingKeysWin) {
    db.add_text("tooltip", R"(return { class = "ZWindow", size = v(1024, 768), id = "inner_root",
        colors = { background = {1, 2, 3} }, children = { { id = "title" }, { id = "body" } } })");
    // Multiplies a context field that this test leaves unset, so merely reading this template
    // would be refused.
    db.add_text("panel_rb", "return { class = \"ZView\", size = v(ctx.rb_prop_w * 2, 10) }");
    db.add_text("host", R"(return { class = "ZView", children = {
        { class = "TowerMenuTooltip6", size = v(275.5, 170.1), template_name = "tooltip" },
        { template_name = "panel_rb", WHEN = ctx.remote_balance },
        { template_name = "nowhere", id = "kept" },
    } })");
    // An empty context leaves remote_balance unset, which drops the second child. The check for no
    // error below would fail if its include had been read all the same.
    TablePtr t = load("host", Value(ctx_of({})));
    ASSERT_EQ(child_count(*t), 2u) << "the dropped node's include is never read";
    EXPECT_FALSE(db.last_error().has_value());
    const Table& tip = child(*t, 1);
    // The class and size stand in the including node and so replace the root's "ZWindow" and 1024
    // by 768.
    EXPECT_EQ(tip.get("class"), Value("TowerMenuTooltip6"));
    EXPECT_EQ(tip.get("size"), Value(ctx_of({{"x", 275.5}, {"y", 170.1}})));
    EXPECT_EQ(tip.get("id"), Value("inner_root")) << "keys the node does not set come from the root";
    // The node has no children of its own, so it takes over the root's whole list.
    EXPECT_EQ(child_ids(tip), (std::vector<std::string>{"title", "body"}));
    EXPECT_EQ(child(*t, 2).get("id"), Value("kept")) << "a missing include leaves the node to its own keys";
    // The template holds itself as its only child. The nesting stops after 16 includes at the
    // depth limit, well short of the total of 256, and the innermost node stays as it is.
    db.add_text("loop", "return { class = \"ZView\", children = { { template_name = \"loop\" } } }");
    EXPECT_TRUE(db.get_table("loop").has_value()) << "a cycle ends at the include limit";
}

TEST_F(ZuiTemplates, BundlesAndFreshTreesPerRequest) {
    db.add_text("cheats", R"(return {
        main_ui = { class = "ZView", id = "main" },
        enemy_button = { class = "ZButton", children = { { id = "label", WHEN = false } } },
    })");
    TablePtr a = load("cheats");
    ASSERT_TRUE(is_zui_bundle(*a));
    // The only child has WHEN = false. An empty list shows that each root inside a bundle is
    // resolved as a layout of its own.
    EXPECT_EQ(child_count(*a->get("enemy_button").as_table()), 0u);
    // Setting an empty value removes the key from the first tree; the second load has to bring it
    // back from the text.
    a->get("main_ui").as_table()->set("id", Value());
    TablePtr b = load("cheats");
    EXPECT_EQ(b->get("main_ui").as_table()->get("id"), Value("main")) << "a caller's change stays in its own tree";
    EXPECT_FALSE(db.get_table("no_such_template").has_value());
    // The slash fails the check on plain names, so no path is ever built from it.
    EXPECT_FALSE(db.get_table("../secrets").has_value()) << "names never leave the folders";
}

TEST_F(ZuiTemplates, FoldersAreSearchedInOrder) {
    // The process id keeps test runs that go on at the same time out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() / ("zq_zui_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "game");
    std::filesystem::create_directories(root / "framework");
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the database reads it.
    std::ofstream(root / "game" / "both.zui") << "return { from = \"game\" }";
    std::ofstream(root / "framework" / "both.zui") << "return { from = \"framework\" }";
    std::ofstream(root / "framework" / "only_fw.zui") << "return { from = \"framework\" }";
    // "both" lies in the two folders and must come from the first one listed; "only_fw" is missing
    // there, so the search has to go on to the second.
    db.init((root / "game").string() + ";" + (root / "framework").string(), false);
    EXPECT_EQ(load("both")->get("from"), Value("game"));
    EXPECT_EQ(load("only_fw")->get("from"), Value("framework"));
    // The checks above don't end the test when they fail, so the folder is removed in that case
    // too.
    std::filesystem::remove_all(root);
}

TEST_F(ZuiTemplates, BuildingGivesTheRootTheCallersClassAndIndependentViews) {
    db.add_text("layout", R"(return { class = "ZButton", size = v(100, 40), children = {
        { class = "ZLabel", id = "caption", text = "Go", font_size = 12, colors = { text = {255, 0, 0} },
          can_drag = "true", shown_y = 12 },
        { class = "NoSuchClass", id = "odd" },
    } })");
    UiEnv env;
    env.logs = &logs;
    UiFactory f(env);
    TablePtr tree = load("layout");
    // Both views are built from one tree, which later shows whether they share anything with it or
    // with each other.
    std::unique_ptr<ZView> one = f.new_from_table(*tree, "ZView");
    std::unique_ptr<ZView> two = f.new_from_table(*tree, "ZView");
    EXPECT_EQ(one->class_name(), "ZView") << "the root's class key has no effect";
    EXPECT_EQ(one->size, (Vec2{100, 40}));
    auto* caption = one->ci_as<ZLabel>("caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, "Go");
    // The layout gives the text "true", which is turned into a real boolean.
    EXPECT_TRUE(caption->can_drag);
    EXPECT_EQ(caption->field("shown_y"), Value(12)) << "other keys become plain fields";
    EXPECT_TRUE(caption->from_template);
    // A class the factory doesn't know becomes a plain view that keeps its id, so one unknown name
    // doesn't cost the rest of the layout.
    EXPECT_EQ(one->ci("odd")->class_name(), "ZView");
    // Turning the first caption blue must leave the second red. Its colour was written with three
    // numbers, and the alpha was filled in as 255.
    caption->colors["text"] = Color{0, 0, 255, 255};
    EXPECT_EQ(two->ci_as<ZLabel>("caption")->color("text"), (Color{255, 0, 0, 255}));
    auto node = Table::make_record({{"class", "ZLabel"}, {"font_size", 20},
                                    {"locale_overrides", Value(Table::make_record({{"ja", Value(Table::make_record({{"font_size", 14}}))}}))}});
    const auto plain = f.new_from_table_as<ZLabel>(*node, "ZLabel");
    ASSERT_TRUE(plain);
    // No locale has been set up to this point, so the node's own size of 20 applies.
    EXPECT_EQ(plain->font_size, 20);
    // The same factory and node are used again: the locale is looked up when a view is built, not
    // when the factory is made.
    env.locale = "ja";
    auto ja = f.new_from_table_as<ZLabel>(*node, "ZLabel");
    ASSERT_TRUE(ja);
    EXPECT_EQ(ja->font_size, 14) << "a locale's own keys win";
    // The overrides are used up by the build and don't stay behind as a plain field, as other
    // unknown keys would.
    EXPECT_FALSE(ja->fields->has("locale_overrides"));
}

}  // namespace
}  // namespace zq
