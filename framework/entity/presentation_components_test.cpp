#include "framework/entity/components_presentation.hpp"

#include <gtest/gtest.h>

#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

// A fading effect whose second keyframe time is a text, as level data and
// templates write it before insertion evaluates it.
void register_fade_template(EntityDb& db) {
    EntityPtr fx = db.register_t("fx_fade");
    db.add_comps(fx, {"pos", "render", "tween"});
    fx->tween->props[0]->keys = {Value(Table::make({0, 255})), Value(Table::make({"this.duration", 0, "quad"}))};
}

struct PresentationComponents : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components, &register_fade_template}};
    void SetUp() override { db.load(); }
};

// Insertion replaces keyframe texts in the entity's own copy; a copy sharing
// its keyframe tables would rewrite the template for every later entity.
TEST_F(PresentationComponents, KeyframesOfAnEntityAreItsOwnCopy) {
    EntityPtr e = db.create_entity("fx_fade");
    ASSERT_EQ(e->tween->props[0]->keys.size(), 2u);
    e->tween->props[0]->keys[1].as_table()->set(1, 0.5);

    const Table& template_key = *db.get_template("fx_fade")->tween->props[0]->keys[1].as_table();
    EXPECT_EQ(template_key.at(1), Value("this.duration"));
    EXPECT_EQ(db.create_entity("fx_fade")->tween->props[0]->keys[1].as_table()->at(1), Value("this.duration"));
}

TEST_F(PresentationComponents, KeyframesFromDataMayMixNumbersVectorsAndTexts) {
    EntityPtr e = db.create_entity("fx_fade");
    const Value keys(Table::make({Value(Table::make({0, Table::make_record({{"x", 1}, {"y", 2}})})),
                                  Value(Table::make({"this.tween.ts + 1", true, "step"}))}));
    std::string error;
    ASSERT_TRUE(set_property(entity_node(e), "tween.props[1].keys", keys, error)) << error;

    const std::vector<Value>& set = e->tween->props[0]->keys;
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].as_table()->at(2).as_table()->get("y"), Value(2));
    EXPECT_EQ(set[1].as_table()->at(1), Value("this.tween.ts + 1"));
    EXPECT_EQ(set[1].as_table()->at(2), Value(true));
    EXPECT_EQ(set[1].as_table()->at(3), Value("step"));
}

}  // namespace
}  // namespace zq
