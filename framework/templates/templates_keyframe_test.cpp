// The keyframe texts of a power template, evaluated as the tween system
// evaluates them when the entity is inserted.

#include <gtest/gtest.h>

#include "framework/sim/keyframe_expr.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/templates/templates.hpp"

namespace zq {
namespace {

double key_time(const EntityPtr& e, std::size_t prop, std::size_t key_index, const Store& store) {
    const Table* k = tween_prop(*e, prop).keys.at(key_index - 1).if_table();
    if (!k) {
        ADD_FAILURE() << "keyframe " << key_index << " is not a list";
        return -1;
    }
    const std::string* text = k->at(1).if_string();
    if (!text) return k->at(1).number_or(-1);
    KeyframeEval r = eval_keyframe_text(*text, e, store);
    EXPECT_TRUE(r.ok()) << *text << ": " << r.error.value_or("");
    return r.value.number_or(-1);
}

// The burning ground fades in over 10 frames, stays opaque and fades out
// over the last 0.5 s of its aura's duration, whatever that duration is.
TEST(TemplateKeyframes, ScorchedGroundFadeFollowsTheAuraDuration) {
    TestStage stage{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
    for (const char* name : {"power_scorched_water", "power_scorched_earth"}) {
        EntityPtr e = stage.db.create_entity(name);
        ASSERT_TRUE(e) << name;
        EXPECT_DOUBLE_EQ(key_time(e, 1, 2, stage.store), 10.0 / 30) << name;
        EXPECT_DOUBLE_EQ(key_time(e, 1, 3, stage.store), 4.5) << name;
        EXPECT_DOUBLE_EQ(key_time(e, 1, 4, stage.store), 5) << name;
        e->aura->duration = 8;
        EXPECT_DOUBLE_EQ(key_time(e, 1, 3, stage.store), 7.5) << name;
        EXPECT_DOUBLE_EQ(key_time(e, 1, 4, stage.store), 8) << name;
    }
}

}  // namespace
}  // namespace zq
