/*
 * Runs the two systems on a small stage whose media services are recording fakes, then compares
 * what the fakes recorded with what the entities carry. Each fixture registers the same templates
 * and plugs its fakes into the store's services before the stage starts. A test then queues an
 * entity, runs ticks so that the insertion and removal hooks fire, and reads the fakes. The label
 * template feeds the image tests, the noisy one the sound tests, and the plain one shows that an
 * entity without the component passes through untouched.
 */
#include "framework/sim/text_sound_systems.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/engine/media_fakes.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// A label with two texts on its two sprites, and a third naming no sprite.
void register_label(EntityDb& db) {
    EntityPtr t = db.register_t("label");
    db.add_comps(t, {"render", "texts"});
    // The components already bring one sprite and one text, so this push makes the second sprite.
    t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
    // A known starting name, so a test can tell whether the system renamed a sprite.
    for (const Ref<Sprite>& s : t->render->sprites) s->name = "idle_anim";

    Text& first = *t->texts->list.at(0);
    first.text = "12";
    first.size = {40, 20};
    first.sprite_id = 1;
    // Three channels only: the fourth is read as absent and keeps the request's 255.
    first.color = Table::make({0, 0, 0});
    first.extra.set("font_name", "hud");
    first.extra.set("font_size", 15);

    Ref<Text> second = db.clone_c<Text>("text");
    second->text = "Boss";
    second->alignment = "left";
    second->sprite_id = 2;
    second->debug_bg = true;
    second->color = Table::make({10, 20, 30, 128});
    // No font name or size is set on this text, so its request shows the defaults for both.
    second->extra.set("line_height", 0.8);
    second->extra.set("fit_height", true);
    t->texts->list.push_back(second);

    Ref<Text> third = db.clone_c<Text>("text");
    third->text = "loose";
    // Index 7 is past the two sprites, so the image is registered under a name with 7 in it but no
    // sprite takes it.
    third->sprite_id = 7;
    t->texts->list.push_back(third);
}

void register_fixture_templates(EntityDb& db) {
    register_label(db);
    db.register_t("plain");
    EntityPtr noisy = db.register_t("noisy");
    db.add_comps(noisy, {"sound_events"});
}

// Refuses what the test marks, as a later system would.
System refusing_system() {
    System system;
    system.name = "refuser";
    // By the time this returns false the texts system has already rendered, so the refusal
    // exercises its dequeue hook rather than its removal hook.
    system.on_insert = [](const EntityPtr& e, Store&) { return !e->extra.get("refuse").truthy(); };
    return system;
}

struct TextsSystemTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    MemoryImageDb images;
    RecordingTextRenderer renderer;

    void SetUp() override {
        stage.store.services.images = &images;
        stage.store.services.texts = &renderer;
        // Read at each insertion, and passed both to the renderer and to the image registration;
        // the first test checks both.
        stage.store.screen_scale = 2;
        SystemTable systems{{"texts", make_texts_system(stage.hub)}, {"refuser", refusing_system()}};
        // The refuser must come after texts: refusing first would leave no rendered images to
        // free.
        stage.start(systems, {"texts", "refuser"});
    }
    std::string image_name(const EntityPtr& e, std::size_t i) const {
        return std::string(e->texts->list.at(i)->extra.get("image_name").string_or(""));
    }
};

TEST_F(TextsSystemTest, EachTextBecomesAnImageOnItsSpriteUntilTheEntityLeaves) {
    stage.ticks(2);  // the image name holds the tick the insertion runs in
    EntityPtr e = stage.spawn("label");
    stage.ticks(1);
    ASSERT_TRUE(stage.in_world(e));

    const std::string id = std::to_string(e->id);
    // A name is entity id, sprite index and tick. Within one entity and tick only the index
    // differs, so the three texts need different ones.
    const std::vector<std::string> names = {"text_" + id + "_1_2", "text_" + id + "_2_2", "text_" + id + "_7_2"};
    EXPECT_EQ(images.added, names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(image_name(e, i), names[i]);
        EXPECT_EQ(e->texts->list[i]->extra.get("image_group"), Value("texts"));
        ASSERT_TRUE(images.images.contains(names[i]));
        EXPECT_EQ(images.images[names[i]].group, "temp_game_texts");
        EXPECT_EQ(images.images[names[i]].scale, 2);
    }
    // Stops at two because the third text names no sprite.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(e->render->sprites[i]->name.str(), names[i]);
        EXPECT_FALSE(e->render->sprites[i]->animated);
    }

    // One request per text, in list order, the loose one included.
    ASSERT_EQ(renderer.requests.size(), 3u);
    const TextImageRequest& a = renderer.requests[0];
    EXPECT_EQ(a.text, "12");
    EXPECT_EQ(a.size, (Vec2{40, 20}));
    EXPECT_EQ(a.font_name, "hud");
    EXPECT_EQ(a.font_size, 15);
    EXPECT_EQ(a.color, (std::array<double, 4>{0, 0, 0, 255}));
    EXPECT_EQ(a.line_height, 1);
    EXPECT_EQ(a.screen_scale, 2);
    EXPECT_FALSE(a.fit_height);
    EXPECT_FALSE(a.debug_bg);
    const TextImageRequest& b = renderer.requests[1];
    EXPECT_EQ(b.alignment, "left");
    EXPECT_EQ(b.font_name, "");
    EXPECT_EQ(b.font_size, 0);
    EXPECT_EQ(b.color, (std::array<double, 4>{10, 20, 30, 128}));
    EXPECT_EQ(b.line_height, 0.8);
    EXPECT_TRUE(b.fit_height);
    EXPECT_TRUE(b.debug_bg);

    // The removal hook frees by the `image_name` each text holds, walking the list in the same
    // order as insertion did.
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(e));
    EXPECT_EQ(images.removed, names);
    EXPECT_TRUE(images.images.empty());
}

// Clones are taken after the source was rendered, so both start out with its three image names.
// The refused one gets names of its own when texts renders it; the cancelled one keeps the
// source's, and only the system's set of rendered ids stops those from being freed.
TEST_F(TextsSystemTest, DroppedInsertionLeavesNoImageAndSparesTheImagesOfItsSource) {
    EntityPtr source = stage.spawn("label");
    stage.ticks(1);
    const std::vector<std::string> kept = images.added;
    ASSERT_EQ(kept.size(), 3u);

    // Refused by the system after texts: its own images go.
    EntityPtr refused = stage.store.services.db->clone_entity(source);
    refused->extra.set("refuse", true);
    stage.sim.queue_insert_entity(refused);
    // Cancelled before texts saw it: it still carries its source's image names.
    EntityPtr cancelled = stage.store.services.db->clone_entity(source);
    stage.sim.queue_insert_entity(cancelled);
    stage.sim.queue_remove_entity(cancelled);
    stage.ticks(1);

    EXPECT_FALSE(stage.in_world(refused));
    EXPECT_FALSE(stage.in_world(cancelled));
    // Three from the source and three from the refused clone; the cancelled one adds none.
    EXPECT_EQ(images.added.size(), 6u);
    // Exactly the last three added, which leaves 6 - 3 = 3 registered.
    EXPECT_EQ(images.removed, std::vector<std::string>(images.added.begin() + 3, images.added.end()));
    EXPECT_EQ(images.images.size(), 3u);
    for (const std::string& name : kept) EXPECT_TRUE(images.images.contains(name)) << name;
}

TEST_F(TextsSystemTest, WithoutTextsOrServicesNothingIsRendered) {
    EntityPtr plain = stage.spawn("plain");
    // The hook looks the service up at each insertion, so clearing it after the start still takes
    // effect.
    stage.store.services.texts = nullptr;
    EntityPtr label = stage.spawn("label");
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(plain));
    EXPECT_TRUE(stage.in_world(label));
    EXPECT_TRUE(images.added.empty());
    EXPECT_EQ(label->render->sprites[0]->name.str(), "idle_anim");
}

struct SoundCase {
    const char* name;
    Value insert;
    Value insert_args;
    std::vector<std::string> queued;
};

Value list(std::initializer_list<Value> values) {
    return Value(Table::make(values));
}

struct SoundEventsSystemTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    RecordingSoundDb sounds;

    void SetUp() override {
        stage.store.services.sounds = &sounds;
        stage.start(SystemTable{{"sound_events", make_sound_events_system(stage.hub)}}, {"sound_events"});
    }
    // The fake logs queued and stopped sounds in one list; this picks one kind and keeps the call
    // order.
    std::vector<std::string> ids(bool stops) const {
        std::vector<std::string> out;
        for (const auto& r : sounds.requests) {
            if (r.stop == stops) out.push_back(r.id);
        }
        return out;
    }
};

TEST_F(SoundEventsSystemTest, InsertSoundIsOneNameOrAListOfNames) {
    const Value args = Value(Table::make_record({{"delay", 0.5}}));
    // The last two cases hold neither a string nor a table, so no name is visited and nothing is
    // queued.
    const std::vector<SoundCase> cases = {
        {"one name", "Boom", args, {"Boom"}},
        {"list of one", list({"Boom"}), args, {"Boom"}},
        {"list of two", list({"Boom", "Clank"}), {}, {"Boom", "Clank"}},
        // The level loader clears `insert` of an entity placed with mute_on_level_insert.
        {"cleared", {}, args, {}},
        {"not a name", 5, {}, {}},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Entities of earlier cases stay in the world, but their insertion hook has already run,
        // so clearing the log is enough to separate cases.
        sounds.requests.clear();
        EntityPtr e = stage.store.services.db->create_entity("noisy");
        e->sound_events->insert = c.insert;
        e->sound_events->insert_args = c.insert_args;
        // The system doesn't read this flag; the silence of the cleared case comes from the nil
        // `insert`.
        e->sound_events->mute_on_level_insert = c.insert.is_nil();
        stage.sim.queue_insert_entity(e);
        stage.ticks(1);
        ASSERT_TRUE(stage.in_world(e));
        EXPECT_EQ(ids(false), c.queued);
        // A list shares one set of arguments, so both Boom and Clank must carry it.
        for (const auto& r : sounds.requests) EXPECT_TRUE(same(r.options, c.insert_args));
    }
}

TEST_F(SoundEventsSystemTest, RemovalQueuesItsSoundsThenStopsItsStopSounds) {
    const std::vector<std::pair<const char*, Value>> stops = {{"one name", "LoopHum"},
                                                              {"list", list({"LoopHum", "Whirr"})}};
    const Value args = Value(Table::make_record({{"gain", 0.3}}));
    for (const auto& [what, stop] : stops) {
        SCOPED_TRACE(what);
        EntityPtr e = stage.store.services.db->create_entity("noisy");
        e->sound_events->remove = list({"Crash"});
        e->sound_events->remove_args = args;
        e->sound_events->extra.set("remove_stop", stop);
        stage.sim.queue_insert_entity(e);
        stage.ticks(1);
        EXPECT_TRUE(sounds.requests.empty());  // no insert sound

        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
        ASSERT_FALSE(sounds.requests.empty());
        // First in the shared log, which shows that queueing comes before the stops.
        EXPECT_EQ(sounds.requests.front().id, "Crash");
        EXPECT_FALSE(sounds.requests.front().stop);
        EXPECT_TRUE(same(sounds.requests.front().options, args));
        std::vector<std::string> expected;
        if (stop.is_string())
            expected = {stop.as_string()};
        else
            expected = {"LoopHum", "Whirr"};
        EXPECT_EQ(ids(true), expected);
        // Lets the emptiness check after the next insertion hold.
        sounds.requests.clear();
    }
}

TEST_F(SoundEventsSystemTest, EntitiesWithoutSoundEventsAndStagesWithoutSoundsAreQuiet) {
    EntityPtr plain = stage.spawn("plain");
    stage.store.services.sounds = nullptr;
    EntityPtr e = stage.store.services.db->create_entity("noisy");
    e->sound_events->insert = "Boom";
    stage.sim.queue_insert_entity(e);
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(plain));
    EXPECT_TRUE(stage.in_world(e));
    EXPECT_TRUE(sounds.requests.empty());
}

}  // namespace
}  // namespace zq
