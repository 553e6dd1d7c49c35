/*
 * Runs the sound database over a null audio backend and checks what ends up playing. The fixture
 * writes settings, sound and group tables to a temporary folder, initialises the database from it
 * and loads one group that names the audio files. A test then queues or stops sounds by id, calls
 * update with a number of seconds, and reads the active sources, pools, counts or log lines. Time
 * is simulated through those seconds, so the tests do not wait. Requests take effect in update, so
 * a check placed before that call sees the state before them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/engine/sound_test_folder.hpp"

namespace zq {
namespace {

using sound_test::SoundFolder;
using sound_test::SoundRig;

// The limits are picked for the tests: PAIR fills with two sources so that a third must evict one,
// NONE admits nothing, and the SFX factor of 0.6 shows up in the expected volumes.
const char* settings_text = R"(return { source_groups = {
  SFX = { max_sources = 50, gain_factor = 0.6 },
  PAIR = { max_sources = 2 },
  MUSIC = { max_sources = 2 },
  REFCOUNTED = { max_sources = 4 },
  NONE = { max_sources = 0 },
} })";
// One definition for each rule under test. Several share beep.wav because the rules belong to the
// sound id, while the pool belongs to the file.
const char* sounds_text = R"(return {
  Beep = { files = { "beep.wav" }, source_group = "SFX" },
  Late = { files = { "beep.wav" }, source_group = "SFX", delay = 0.5 },
  Third = { files = { "beep.wav" }, source_group = "SFX", every = 3 },
  Never = { files = { "beep.wav" }, source_group = "SFX", chance = 0, every = 2 },
  Always = { files = { "beep.wav" }, source_group = "SFX", chance = 1 },
  Spaced = { files = { "beep.wav" }, source_group = "SFX", ignore = 2 },
  Hum = { files = { "hum.wav" }, source_group = "REFCOUNTED", loop = true, ref_counted = true },
  Loop = { files = { "hum.wav" }, source_group = "SFX", loop = true },
  Seq = { files = { "a.wav", "b.wav", "c.wav" }, source_group = "SFX", mode = "sequence" },
  SeqSpaced = { files = { "a.wav", "b.wav", "c.wav" }, source_group = "SFX", mode = "sequence", ignore = 1.5 },
  Both = { files = { "a.wav", "missing.wav", "c.wav" }, source_group = "SFX", mode = "concurrent" },
  Half = { files = { "hum.wav" }, source_group = "SFX", gain = 0.5, loop = true },
  Long = { files = { "long.wav" }, source_group = "PAIR" },
  Short = { files = { "short.wav" }, source_group = "PAIR" },
  Other = { files = { "a.wav" }, source_group = "PAIR" },
  Song = { files = { "song.ogg" }, source_group = "MUSIC", loop = true, stream = true },
  Stray = { files = { "beep.wav" }, source_group = "NOWHERE" },
  Mute = { files = { "beep.wav" }, source_group = "NONE" },
  Lost = { files = { "missing.wav" }, source_group = "SFX" },
  Broken = { files = { "broken.wav" }, source_group = "SFX" },
})";

// Each test gets a newly built fixture, so play counts, reference counts and fades do not carry
// from one test to the next.
class SoundPlayback : public ::testing::Test {
protected:
    // The tables and audio files must exist before init and load_group, which work from the
    // folder.
    SoundPlayback() : folder("play") {
        folder.write("settings.tbl", settings_text);
        folder.write("sounds.tbl", sounds_text);
        folder.write("groups.tbl",
                     R"(return { all = { files = { "beep.wav", "hum.wav", "a.wav", "b.wav", "c.wav",
                        "long.wav", "short.wav", "song.ogg", "missing.wav", "broken.wav" } } })");
        // missing.wav is named by the group but not written here, which is what the Lost and Both
        // sounds rely on.
        folder.audio({"beep.wav", "hum.wav", "a.wav", "b.wav", "c.wav", "long.wav", "short.wav", "song.ogg",
                      "broken.wav"});
        // At 100 s, hum.wav and song.ogg outlast any test here, so when they fall silent it is
        // because of a stop and not because they ran out.
        rig.backend.set_duration("hum.wav", 100);
        rig.backend.set_duration("song.ogg", 100);
        rig.backend.set_duration("long.wav", 3);
        rig.backend.set_duration("short.wav", 1);
        // broken.wav loads like the others and fails only when it is played, a separate path from
        // a file that is missing.
        rig.backend.fail_play("broken.wav");
        EXPECT_TRUE(rig.db.init(folder.path.string()));
        rig.db.load_group("all");
        // Clears what loading logged, such as lines about the missing file, so tests that read
        // errors see just their own.
        rig.capture->clear();
    }

    // Queues one request, runs one update and tells whether it started a
    // source; then silences everything so the next request starts afresh.
    bool request_plays(const std::string& id, double dt = 1) {
        rig.db.queue(id);
        rig.db.update(dt);
        // Read before the sources are silenced, or the answer would be false each time.
        const bool playing = rig.db.sound_is_playing(id);
        // Stops the sources at the backend, not through the database, because the history behind
        // `every` and `ignore` has to last from one call to the next.
        rig.backend.stop_all();
        return playing;
    }
    // File names in the order of the group's active list, where a newly started source comes last.
    // The unchecked cast relies on the rig's null backend having made the sources.
    std::vector<std::string> files_playing(const std::string& group) const {
        std::vector<std::string> out;
        for (const auto& a : db().active_sources(group)) {
            out.push_back(static_cast<const NullSource&>(*a.source).file());
        }
        return out;
    }
    const SoundDatabase& db() const { return rig.db; }

    // Declared before the rig, so the folder is destroyed after it and stays on disk for as long
    // as the database lives.
    SoundFolder folder;
    SoundRig rig;
};

TEST_F(SoundPlayback, RequestsPlayAtTheNextUpdateOrOnceTheirDelayHasPassed) {
    rig.db.queue("Beep");
    rig.db.queue("Late");
    EXPECT_FALSE(rig.db.sound_is_playing("Beep"));
    rig.db.update(0.25);
    EXPECT_TRUE(rig.db.sound_is_playing("Beep"));
    EXPECT_FALSE(rig.db.sound_is_playing("Late"));
    // 0.25 + 0.125 leaves Late at 0.375 s of its 0.5 s delay. The next 0.125 reaches exactly 0.5,
    // which is enough to play. These steps are exact in binary, so the comparison does not hang on
    // rounding.
    rig.db.update(0.125);
    EXPECT_FALSE(rig.db.sound_is_playing("Late"));
    rig.db.update(0.125);
    EXPECT_TRUE(rig.db.sound_is_playing("Late"));
}

TEST_F(SoundPlayback, PlayRulesDecideWhichRequestsPlay) {
    struct Case {
        const char* id;
        std::vector<bool> plays;  // one request a second
    };
    // With every = 3 the first request plays and then each third one after it: 1, 4 and 7. A
    // chance of 0 wins over `every`, even on the requests that `every` would let through.
    const Case cases[] = {
        {"Third", {true, false, false, true, false, false, true}},
        {"Never", {false, false, false}},
        {"Always", {true, true, true}},
    };
    for (const Case& c : cases) {
        std::vector<bool> got;
        for (std::size_t i = 0; i < c.plays.size(); ++i) got.push_back(request_plays(c.id));
        EXPECT_EQ(got, c.plays) << c.id;
    }
}

TEST_F(SoundPlayback, IgnoreSpacesPlaysButNeverSilencesTheStartOfARun) {
    std::vector<bool> got;
    // Requests come at 1, 2, 3, 4 and 5 s. Those at 2 and 4 s are 1 s after the last play and are
    // dropped; those at 3 and 5 s are exactly 2 s after it and play, so a gap equal to `ignore`
    // passes.
    for (int i = 0; i < 5; ++i) got.push_back(request_plays("Spaced"));
    // The first request comes at 1 s, inside the 2 s window, and still plays.
    EXPECT_EQ(got, (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(SoundPlayback, ReferenceCountedSoundStartsOnceAndStopsAtTheLastStop) {
    // Three requests in one update raise the count to 3 but start a single source. Two stops bring
    // it to 1 and the hum goes on; the third ends it.
    for (int i = 0; i < 3; ++i) rig.db.queue("Hum");
    rig.db.update(0.1);
    EXPECT_EQ(db().active_sources("REFCOUNTED").size(), 1u);
    EXPECT_EQ(db().ref_count("Hum"), 3);
    rig.db.stop("Hum");
    rig.db.stop("Hum");
    rig.db.update(0.1);
    EXPECT_TRUE(rig.db.sound_is_playing("Hum"));
    rig.db.stop("Hum");
    rig.db.update(0.1);
    EXPECT_FALSE(rig.db.sound_is_playing("Hum"));

    // stop_all clears the count, so the next request starts it again.
    rig.db.queue("Hum");
    // Two requests are counted before stop_all. If it left the count alone, the request after it
    // would give 3 and not 1.
    rig.db.queue("Hum");
    rig.db.update(0.1);
    rig.db.stop_all();
    rig.db.queue("Hum");
    rig.db.update(0.1);
    EXPECT_TRUE(rig.db.sound_is_playing("Hum"));
    EXPECT_EQ(db().ref_count("Hum"), 1);
}

// If the two early stops took the count to -2, the request that follows would only bring it to -1.
// Held at 0, it rises to 1 and the sound starts.
TEST_F(SoundPlayback, UnmatchedStopsNeverCountBelowZero) {
    rig.db.stop("Hum");
    rig.db.stop("Hum");
    rig.db.update(0.1);
    EXPECT_EQ(db().ref_count("Hum"), 0);
    rig.db.queue("Hum");
    rig.db.update(0.1);
    EXPECT_TRUE(rig.db.sound_is_playing("Hum"));
}

TEST_F(SoundPlayback, AStopTakesBackOnlyThePlaysQueuedBeforeIt) {
    struct Case {
        const char* id;
        std::vector<char> calls;  // 'q' queue, 's' stop, all in one frame
        bool plays;
    };
    // The order of calls inside one frame decides: a stop cancels the request before it, and a
    // request after the stop still plays. Hum checks that reference counting follows the same
    // rule.
    const Case cases[] = {
        {"Loop", {'q', 's'}, false},
        {"Loop", {'s', 'q'}, true},
        {"Loop", {'q', 's', 'q'}, true},
        {"Hum", {'q', 's'}, false},
        {"Hum", {'s', 'q'}, true},
    };
    for (const Case& c : cases) {
        // Clears the source and the reference count left by the case before, as the cases share
        // one database.
        rig.db.stop_all();
        rig.db.update(0.1);
        for (char call : c.calls) {
            if (call == 'q') rig.db.queue(c.id);
            else rig.db.stop(c.id);
        }
        rig.db.update(0.1);
        EXPECT_EQ(rig.db.sound_is_playing(c.id), c.plays) << c.id << " " << std::string(c.calls.begin(), c.calls.end());
        // A cancelled request must be gone, not just silent, or it could still play in a later
        // update.
        EXPECT_EQ(rig.db.waiting_requests(), 0u);
    }
}

// Short lasts 1 s and Long 3 s, and both start in the same update, so Short has 2 s less to run
// and gives up its place to Other.
TEST_F(SoundPlayback, FullGroupEvictsTheSourceNearestItsEnd) {
    rig.db.queue("Long");
    rig.db.queue("Short");
    rig.db.update(0.1);
    ASSERT_EQ(db().active_sources("PAIR").size(), 2u);
    rig.db.queue("Other");
    rig.db.update(0.1);
    EXPECT_EQ(files_playing("PAIR"), (std::vector<std::string>{"long.wav", "a.wav"}));
}

TEST_F(SoundPlayback, SequenceCyclesThroughItsFilesEvenWhenIgnored) {
    std::vector<std::string> seq;
    for (int i = 0; i < 4; ++i) {
        rig.db.queue("Seq");
        rig.db.update(0.5);
        // The last entry is the newest source; the one from the step before was stopped and has
        // left the list.
        seq.push_back(files_playing("SFX").back());
        rig.backend.stop_all();
    }
    EXPECT_EQ(seq, (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "a.wav"}));

    rig.db.update(1);
    std::vector<std::string> spaced;
    // Steps are 1 s and `ignore` is 1.5 s. The first request plays a.wav; the second comes too
    // soon but still uses up b.wav; the third, 2 s after the first, plays c.wav.
    for (int i = 0; i < 3; ++i) {
        rig.db.queue("SeqSpaced");
        rig.db.update(1);
        auto now = files_playing("SFX");
        spaced.push_back(now.empty() ? "-" : now.back());
        rig.backend.stop_all();
    }
    EXPECT_EQ(spaced, (std::vector<std::string>{"a.wav", "-", "c.wav"}));
}

TEST_F(SoundPlayback, ConcurrentModePlaysTheFilesThatLoaded) {
    rig.db.queue("Both");
    rig.db.update(0.1);
    EXPECT_EQ(files_playing("SFX"), (std::vector<std::string>{"a.wav", "c.wav"}));
}

// Two overlapping plays need two sources for one file. Once both have ended, a third play takes
// one of them, so the pool stays at 2; a fresh copy would make it 3.
TEST_F(SoundPlayback, PoolsReuseStoppedSourcesBeforeMakingCopies) {
    rig.db.queue("Beep");
    rig.db.queue("Beep");
    rig.db.update(0.1);
    EXPECT_EQ(db().pool("beep.wav").size(), 2u);
    rig.db.update(2);  // both end
    rig.db.queue("Beep");
    rig.db.update(0.1);
    EXPECT_EQ(db().pool("beep.wav").size(), 2u);
}

TEST_F(SoundPlayback, VolumeIsGainTimesFactorTimesGroupGain) {
    rig.db.queue("Half");
    rig.db.update(0.1);
    // Copies the handle out of the list, so the same source can be watched while later updates
    // change the list.
    const auto source = db().active_sources("SFX").front().source;
    EXPECT_DOUBLE_EQ(source->volume(), 0.3);
    // 0.5 × 0.6 gives 0.3, and a group gain of 0.5 halves it to 0.15. The new gain reaches a
    // running source at once, without an update.
    rig.db.set_groups_gains({{"SFX", 0.5}});
    EXPECT_DOUBLE_EQ(source->volume(), 0.15);
    rig.db.fade_out_group("SFX");
    rig.db.update(0.5);
    EXPECT_GT(source->volume(), 0);
    rig.db.update(0.6);
    EXPECT_EQ(source->volume(), 0);
    // A fade to zero silences the source but does not stop it, so it still counts as playing.
    EXPECT_TRUE(rig.db.sound_is_playing("Half"));
    // A source started in a faded-out group plays at the group gain.
    rig.db.queue("Half");
    rig.db.update(0.1);
    EXPECT_DOUBLE_EQ(db().active_sources("SFX").back().source->volume(), 0.15);
}

TEST_F(SoundPlayback, FadesRunOnceAndTurnFromTheCurrentVolume) {
    rig.db.set_main_gain_music(0.5);
    rig.db.queue("Song");
    rig.db.update(0.1);
    const auto song = db().active_sources("MUSIC").front().source;
    ASSERT_DOUBLE_EQ(rig.db.get_group_volume("MUSIC"), 0.5);
    rig.db.fade_in_group("MUSIC");  // already at its gain: nothing
    rig.db.update(0.1);
    EXPECT_DOUBLE_EQ(song->volume(), 0.5);

    // Sets the current volume to 0 and leaves the gain at 0.5, which gives the fade somewhere to
    // climb.
    rig.db.set_groups_volumes({{"MUSIC", 0}});
    rig.db.fade_in_group("MUSIC", 1);
    rig.db.update(0.5);
    // The rise follows 1 - (1 - t)³: halfway through it is 1 - 0.125 = 0.875 of the gain.
    EXPECT_DOUBLE_EQ(song->volume(), 0.5 * 0.875);
    rig.db.fade_in_group("MUSIC", 4);  // running: neither restarted nor lengthened
    rig.db.update(0.25);
    // At 0.75 s of the first 1 s fade the remainder is 0.25, cubed. A restart or the 4 s length
    // would give a lower value.
    EXPECT_DOUBLE_EQ(song->volume(), 0.5 * (1 - 0.25 * 0.25 * 0.25));
    const double from = song->volume();
    rig.db.fade_out_group("MUSIC", 1);
    rig.db.update(0.5);
    // The fall follows 1 - t³ and starts from the volume reached, not from the full gain, so
    // turning round mid-fade makes no jump.
    EXPECT_NEAR(song->volume(), from * (1 - 0.125), 1e-12);
    rig.db.update(0.6);
    EXPECT_EQ(song->volume(), 0);
    EXPECT_TRUE(rig.db.sound_is_playing("Song"));
    // Fading leaves the gain as it was, so a later fade in knows its target. The music gain is not
    // carried over to SFX.
    EXPECT_DOUBLE_EQ(rig.db.get_group_gain("MUSIC"), 0.5);
    EXPECT_DOUBLE_EQ(rig.db.get_group_gain("SFX"), 0.8);
}

TEST_F(SoundPlayback, NothingIsHeardWhilePaused) {
    rig.db.queue("Song");
    rig.db.update(0.1);
    rig.db.pause();
    // Beep is requested during the pause: its source is created and listed but starts out paused,
    // and resume sets both going.
    rig.db.queue("Beep");
    rig.db.update(0.1);
    const auto song = db().active_sources("MUSIC").front().source;
    const auto beep = db().active_sources("SFX").front().source;
    EXPECT_TRUE(song->is_paused());
    EXPECT_TRUE(beep->is_paused());
    EXPECT_EQ(rig.backend.playing_count(), 0u);
    rig.db.resume();
    EXPECT_EQ(rig.backend.playing_count(), 2u);
}

TEST_F(SoundPlayback, GroupStopLeavesQueuedRequestsWaiting) {
    rig.db.queue("Song");
    rig.db.update(0.1);
    // The option delays this request by 2 s, so it is still waiting when the group stops and after
    // the 0.1 s update.
    rig.db.queue("Song", Table::make_record({{"delay", 2}}));
    rig.db.stop_group("MUSIC");
    rig.db.update(0.1);
    EXPECT_FALSE(rig.db.sound_is_playing("Song"));
    EXPECT_EQ(rig.db.waiting_requests(), 1u);
}

TEST_F(SoundPlayback, FailuresAreLoggedAndPlayNothing) {
    struct Case {
        const char* id;
        std::string line;
        LogLevel level;
    };
    // Each line is looked for at its own level: a group with no room is only information, the
    // others are errors.
    const Case cases[] = {
        {"Nope", "SOUND WITH ID Nope NOT FOUND", LogLevel::error},
        {"Stray", "SOUND Stray group NOWHERE not found", LogLevel::error},
        {"Mute", "max_sources for NONE is 0", LogLevel::info},
        {"Lost", "SOUND Lost defined but sound sources missing. Missing file during load?", LogLevel::error},
        {"Broken", "source:play() failed! source: null:broken.wav sound_id: Broken", LogLevel::error},
    };
    for (const Case& c : cases) {
        // Without this, a line logged by an earlier case could satisfy the search.
        rig.capture->clear();
        rig.db.queue(c.id);
        rig.db.update(0.1);
        auto lines = rig.capture->texts(c.level);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.id;
    }
    for (const char* g : {"SFX", "NONE"}) EXPECT_TRUE(db().active_sources(g).empty()) << g;

    rig.capture->clear();
    EXPECT_FALSE(rig.db.sound_is_playing("Nope"));
    EXPECT_EQ(rig.errors(), (std::vector<std::string>{"No such sound id: Nope"}));
    // A sound that neither loops nor may be interrupted ignores stops.
    rig.db.queue("Beep");
    rig.db.stop("Beep");
    rig.db.update(0.1);
    EXPECT_TRUE(rig.db.sound_is_playing("Beep"));
}

TEST_F(SoundPlayback, OptionsApplyToOneRequestOnly) {
    // Loop and gain come from the options: 0.5 × 0.6 = 0.3, against 0.6 for the plain request. The
    // stored definition keeps its gain of 1.
    rig.db.queue("Beep", Table::make_record({{"gain", 0.5}, {"loop", true}}));
    rig.db.queue("Beep");
    rig.db.update(0.1);
    const auto& active = db().active_sources("SFX");
    ASSERT_EQ(active.size(), 2u);
    // Newest first: the plain request started first.
    EXPECT_DOUBLE_EQ(active[0].ref_vol, 0.6);
    EXPECT_DOUBLE_EQ(active[1].ref_vol, 0.3);
    EXPECT_TRUE(static_cast<const NullSource&>(*active[1].source).looping());
    EXPECT_EQ(db().sounds().at("Beep").gain_min, 1);
}

}  // namespace
}  // namespace zq
