/*
 * Evaluates short expression texts against one entity and its stage, then checks either the
 * resulting value or a fragment of the error message. The fixture builds a new stage and entity
 * for each test, and its eval helper hands the text, the entity, the store and an optional table
 * of compiled functions to eval_keyframe_text. The tests go from accepted forms to rejected ones,
 * then to size limits, the untaken side of and/or, and functions called by an @ name.
 */
#include "framework/sim/keyframe_expr.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_aura_fx(EntityDb& db) {
    EntityPtr t = db.register_t("fx_aura");
    db.add_comps(t, {"pos", "aura", "render", "tween"});
}

Value vec(double x, double y) {
    return Table::make_record({{"x", x}, {"y", y}});
}

// An aura-like effect in a stage whose clock stands at 1.5 s.
struct KeyframeExpr : ::testing::Test {
    // Must stay declared before e: members are initialized in declaration order, and e is created
    // from this stage's db.
    TestStage stage{{&register_components, &register_aura_fx}};
    EntityPtr e = stage.db.create_entity("fx_aura");

    void SetUp() override {
        e->aura->duration = 3;
        e->pos->x = 10;
        // With pos at (10, 20), subtracting (7, 16) leaves (3, 4), so the V.len case comes out as
        // exactly 5.
        e->pos->y = 20;
        // Index 0 here is sprites[1] in the texts, where lists count from 1; half of 128 gives the
        // expected 64.
        e->render->sprites[0]->alpha = 128;
        // A free field rather than a component, yet the texts read it in the same way, as
        // this.scale_k.
        e->extra.set("scale_k", 2);
        stage.store.tick_ts = 1.5;
    }
    // With fns left null, a text starting with @ fails because there is no table to find its name
    // in.
    KeyframeEval eval(std::string_view text, const KeyframeFunctions* fns = nullptr) {
        return eval_keyframe_text(text, e, stage.store, fns);
    }
};

TEST_F(KeyframeExpr, EvaluatesTheAllowedForms) {
    struct Case {
        const char* text;
        Value want;
    };
    // The space in "- -1" matters, since two adjacent dashes are refused as a comment. A missing
    // field is nil, so "or" falls through to 4. U.frandom(2, 2) has equal bounds, which fixes its
    // result without scripting the random source.
    const std::vector<Case> cases = {
        {"this.aura.duration-0.5", 2.5},
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"-(2 - 5) / 2", 1.5},
        {"- -1", 1},
        {"2e1 + .5", 20.5},
        {"this.render.sprites[1].alpha / 2", 64},
        {"this.scale_k * 3", 6},
        {"this.pos", vec(10, 20)},
        {"this.pos * 2 - V.v(5, 5)", vec(15, 35)},
        {"V.len(V.sub(this.pos, V.v(7, 16)))", 5},
        {"V.mul(2, V.v(1, 2))", vec(2, 4)},
        {"V.add(V.v(1, 2), V.v(3, 4)) / 2", vec(2, 3)},
        {"math.max(1, this.aura.duration, 2)", 3},
        {"math.floor(store.tick_ts)", 1},
        {"math.pi / 2", std::numbers::pi / 2},
        {"store.tick_ts + 1", 2.5},
        {"this.aura.duration > 2", true},
        {"not (1 <= 2)", false},
        {"this.missing or 4", 4},
        {"this.aura.duration == 3 and 10 or 20", 10},
        {"V.v(1, 2) == V.v(1, 2)", true},
        {"true ~= false", true},
        {"U.frandom(2, 2)", 2},
    };
    for (const Case& c : cases) {
        const KeyframeEval r = eval(c.text);
        // Stops the test at the first failure; the streamed message is built only then, so the
        // error is dereferenced only when there should be one.
        ASSERT_TRUE(r.ok()) << c.text << ": " << *r.error;
        EXPECT_EQ(r.value, c.want) << c.text;
    }
}

TEST_F(KeyframeExpr, RejectsAnythingElseWithTheReason) {
    struct Case {
        std::string text;
        // A fragment that may sit anywhere in the message. Columns count from 1: in "1 + foo" the
        // name starts at column 5, and "1 +" ends at column 4.
        const char* error;
    };
    const std::vector<Case> cases = {
        {"", "unexpected end"},
        {"1 +", "column 4: unexpected end"},
        {"1 + foo", "column 5: unknown name 'foo'"},
        {"1 2", "unexpected '2'"},
        {"os.exit(1)", "unknown name 'os'"},
        {"this", "'this' needs a field"},
        {"this.aura.duration(1)", "cannot be called"},
        {"this.render.sprites[0].alpha", "a list index from 1"},
        {"this.aura = 1", "assignments are not allowed"},
        {"1 -- a comment", "comments are not allowed"},
        {"\"text\"", "unexpected character"},
        {"12abc", "malformed number"},
        {"math.nope(1)", "unknown function 'math.nope'"},
        {"math.floor", "'math.floor' must be called"},
        {"math.sqrt(-1)", "NaN"},
        {"V.v(1)", "wrong number of arguments to 'V.v'"},
        {"V.len(3)", "bad argument 1 to 'V.len' (vector expected, got a number)"},
        {"U.animation_start(1)", "unknown function 'U.animation_start'"},
        {"store.entities", "unknown name 'store.entities'"},
        {"this.template_name", "gives a string (this.template_name)"},
        {"this.missing", "gives nil (this.missing)"},
        {"this.aura.nope + 1", "arithmetic on nil (this.aura.nope"},
        {"true + 1", "arithmetic on a boolean and a number"},
        {"1 < V.v(1, 2)", "attempt to compare a number with a vector"},
        {"1 / 0", "not finite"},
        {"@compiled", "no compiled keyframe function named 'compiled'"},
    };
    for (const Case& c : cases) {
        const KeyframeEval r = eval(c.text);
        ASSERT_FALSE(r.ok()) << c.text << " gave " << to_display(r.value);
        EXPECT_NE(r.error->find(c.error), std::string::npos) << c.text << ": " << *r.error;
        // A failed evaluation must leave nil, not a partial result.
        EXPECT_TRUE(r.value.is_nil());
    }
}

TEST_F(KeyframeExpr, LimitsNestingLengthAndArguments) {
    auto nested = [](int n) {
        return std::string(static_cast<std::size_t>(n), '(') + "1" + std::string(static_cast<std::size_t>(n), ')');
    };
    EXPECT_TRUE(eval(nested(30)).ok());
    EXPECT_NE(eval(nested(100)).error->find("nesting deeper than 48"), std::string::npos);
    // Prefix minus signs count as nesting too, so 100 of them exceed the limit of 48 without any
    // parenthesis.
    std::string negations;
    for (int i = 0; i < 100; ++i) negations += "- ";
    EXPECT_NE(eval(negations + "1").error->find("nesting deeper"), std::string::npos);
    // Blanks count towards the length: this text has 2001 characters but only one token.
    EXPECT_NE(eval(std::string(2000, ' ') + "1").error->find("longer than 1024"), std::string::npos);

    std::string call = "math.max(1";
    // One argument is already there, so 16 more make 17, just over the limit.
    for (int i = 0; i < 16; ++i) call += ", 1";
    EXPECT_NE(eval(call + ")").error->find("more than 16 arguments"), std::string::npos);
}

// The side of and/or that is not taken reads and draws nothing, so it can
// neither fail nor use up the stage's random draws.
TEST_F(KeyframeExpr, TheSideNotTakenIsNotEvaluated) {
    // An empty script makes the first draw fail, so a draw by the untaken side would show up as an
    // error.
    Random none = Random::scripted({});
    stage.store.services.random = &none;
    EXPECT_EQ(eval("true or this.missing + 1").value, Value(true));
    EXPECT_EQ(eval("false and U.frandom(0, 1)").value, Value(false));
    // The control case: it proves that this source does fail when drawn from, without which the
    // check above would mean little.
    const KeyframeEval drawn = eval("U.frandom(0, 1)");
    ASSERT_FALSE(drawn.ok());
    EXPECT_NE(drawn.error->find("ran out"), std::string::npos) << *drawn.error;
}

TEST_F(KeyframeExpr, CompiledFunctionsAreCalledByName) {
    KeyframeFunctions fns;
    fns.add("fade_out_start", [](const EntityPtr& self, const Store&) { return Value(self->aura->duration - 0.5); });
    // A compiled function's result obeys the same rule as a text's: a string is refused.
    fns.add("name", [](const EntityPtr& self, const Store&) { return Value(self->template_name); });
    // The fx_aura template adds no health component, so this read has no record to work on.
    fns.add("needs_health", [](const EntityPtr& self, const Store&) { return Value(self->health->hp_max); });

    EXPECT_EQ(keyframe_fn_text("fade_out_start"), Value("@fade_out_start"));
    EXPECT_EQ(eval("@fade_out_start", &fns).value, Value(2.5));
    EXPECT_NE(eval("@fade_out_start").error->find("no compiled keyframe function"), std::string::npos);
    EXPECT_NE(eval("@name", &fns).error->find("gives a string"), std::string::npos);
    // A function reading a missing record fails like a text, without escaping.
    EXPECT_NE(eval("@needs_health", &fns).error->find("health"), std::string::npos);
}

}  // namespace
}  // namespace zq
