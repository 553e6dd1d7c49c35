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

// The headless render walk lists its sprites by kind (plain, or refreshed
// every tick: inline animation, skeleton, hide-after count; following) and
// lists again when a listed sprite's kind member is written, whichever way.
// A write of another member, or of an unlisted sprite (a copy, say), must
// not make it list again.
TEST(SpriteKindWrites, EveryWriteOfAListedSpritesKindMemberIsNoted) {
    const struct {
        const char* what;
        bool noted;
        void (*write)(Sprite&);
    } writes[] = {
        {"exo", true, [](Sprite& s) { s.exo = true; }},
        {"hide_after_runs", true, [](Sprite& s) { s.hide_after_runs = 2; }},
        {"hide_after_runs emplaced", true, [](Sprite& s) { s.hide_after_runs.emplace(2); }},
        {"hide_after_runs reset", true, [](Sprite& s) { s.hide_after_runs.reset(); }},
        {"track_id", true, [](Sprite& s) { s.track_id = EntityId{7}; }},
        {"track_id reset", true, [](Sprite& s) { s.track_id.reset(); }},
        {"animation", true, [](Sprite& s) { s.animation = Table::make_record({{"prefix", "a"}}); }},
        {"the whole sprite", true, [](Sprite& s) { s = Sprite{}; }},
        {"exo by path", true,
         [](Sprite& s) {
             std::string error;
             EXPECT_TRUE(set_property(Node{&s, &schema_of<Sprite>(), nullptr}, "exo", true, error)) << error;
         }},
        {"animation by path", true,
         [](Sprite& s) {
             std::string error;
             EXPECT_TRUE(set_property(Node{&s, &schema_of<Sprite>(), nullptr}, "animation", Value(Table::make()), error))
                 << error;
         }},
        {"exo unchanged", false, [](Sprite& s) { s.exo = false; }},
        {"name", false, [](Sprite& s) { s.name = "walk"; }},
        {"hidden", false, [](Sprite& s) { s.hidden = true; }},
    };
    for (const auto& w : writes) {
        Sprite listed;
        listed.lazy.listed = true;
        const std::uint64_t before = sprite_listed_kind_writes();
        w.write(listed);
        EXPECT_EQ(sprite_listed_kind_writes() != before, w.noted) << w.what;

        Sprite copy = listed;
        const std::uint64_t unlisted = sprite_listed_kind_writes();
        w.write(copy);
        EXPECT_EQ(sprite_listed_kind_writes(), unlisted) << w.what << " of a copy";
    }
}

}  // namespace
}  // namespace zq
