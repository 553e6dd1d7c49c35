/*
 * Drives a real database through the simulation's abstract sound interface, and checks that ids,
 * options and stops arrive and take effect at the next update.
 */
#include "framework/engine/sound_service.hpp"

#include <gtest/gtest.h>

#include "framework/engine/sound_test_folder.hpp"

namespace zq {
namespace {

TEST(SoundDbService, SimulationRequestsReachTheDatabase) {
    sound_test::SoundFolder folder("service");
    folder.write("settings.tbl", R"(return { source_groups = { SFX = { max_sources = 4 } } })");
    folder.write("sounds.tbl", R"(return { Hum = { files = { "hum.wav" }, source_group = "SFX", loop = true } })");
    folder.write("groups.tbl", R"(return { g = { sounds = { "Hum" } } })");
    folder.audio({"hum.wav"});
    sound_test::SoundRig rig;
    ASSERT_TRUE(rig.db.init(folder.path.string()));
    ASSERT_TRUE(rig.db.load_group("g"));
    SoundDbService service(rig.db);
    SoundDb& sounds = service;

    sounds.queue("Hum", Table::make_record({{"gain", 0.5}}));
    sounds.queue("");
    rig.db.update(0.1);
    ASSERT_TRUE(rig.db.sound_is_playing("Hum"));
    // This SFX group sets no gain factor, so the reference volume is the requested gain of 0.5
    // itself.
    EXPECT_DOUBLE_EQ(rig.db.active_sources("SFX").front().ref_vol, 0.5);
    sounds.stop("Hum");
    rig.db.update(0.1);
    EXPECT_FALSE(rig.db.sound_is_playing("Hum"));
    sounds.queue("Nope");
    // No update runs after the request, so an unknown id is reported as soon as it is queued.
    EXPECT_EQ(rig.errors(), (std::vector<std::string>{"SOUND WITH ID Nope NOT FOUND"}));
}

}  // namespace
}  // namespace zq
