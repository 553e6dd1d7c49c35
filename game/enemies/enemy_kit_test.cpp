/*
 * Runs a table of writes against one KeptField and compares each answer with free_field on the
 * same entity. Each row gets new entities and a new KeptField, so nothing carries over between
 * rows. The expected value is looked up again after the write instead of being spelled out, so a
 * row needs only a name and a write.
 */
#include "game/enemies/enemy_kit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace zq::game {
namespace {

// A kept field answers as a fresh lookup whatever was written between two
// asks: the field, another field, the field removed, the fields shared with
// another entity and then written there, or the whole record replaced.
TEST(KeptField, AnswersAsAFreshLookupAfterAnyWrite) {
    const std::vector<std::pair<const char*, std::function<void(Entity&, Entity&)>>> writes = {
        {"nothing", [](Entity&, Entity&) {}},
        {"the field", [](Entity& e, Entity&) { e.extra.set("trigger", Value(true)); }},
        {"the field again",
         [](Entity& e, Entity&) {
             e.extra.set("trigger", Value(true));
             e.extra.set("trigger", Value(2));
         }},
        {"another field", [](Entity& e, Entity&) { e.extra.set("other", Value(1)); }},
        {"the field removed", [](Entity& e, Entity&) { e.extra.set("trigger", Value()); }},
        {"all fields cleared", [](Entity& e, Entity&) { e.extra.clear(); }},
        {"shared, then written by the other",
         [](Entity& e, Entity& other) {
             other.extra = e.extra;
             other.extra.set("trigger", Value("theirs"));
         }},
        {"shared from the other",
         [](Entity& e, Entity& other) {
             other.extra.set("trigger", Value("theirs"));
             // Here e's value goes from false to "theirs" without a set on e's own fields.
             e.extra = other.extra;
         }},
        {"written through the table", [](Entity& e, Entity&) { e.extra.table()->set("trigger", Value(5)); }},
    };
    for (const auto& [what, write] : writes) {
        Entity e;
        Entity other;
        e.extra.set("trigger", Value(false));
        KeptField kept("trigger");
        // This ask comes before the write so that the KeptField already holds an answer that could
        // go stale.
        ASSERT_EQ(kept.of(e), free_field(e, "trigger")) << what;
        write(e, other);
        EXPECT_EQ(kept.of(e), free_field(e, "trigger")) << what;
        EXPECT_EQ(kept.of(e), free_field(e, "trigger")) << what << ", asked twice";
        // The same KeptField now meets a second entity, whose fields are empty in most rows: e's
        // answer must not leak into it.
        EXPECT_EQ(kept.of(other), free_field(other, "trigger")) << what << ", asked of the other";
        EXPECT_EQ(kept.of(e), free_field(e, "trigger")) << what << ", asked back";
    }
}

}  // namespace
}  // namespace zq::game
