/*
 * Tests for how the sound database loads and unloads groups, run against a temporary folder of
 * data tables and audio files and a backend that records each source it creates. A test may first
 * rewrite tables or arm a failure in the backend, then calls init(), and then loads either at once
 * with load_group() or step by step through the queue. Results are read back from use counts,
 * source pools, the recorded creations and the captured log lines. The tables have to be written
 * before init(), which is where they are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/core/format.hpp"
#include "framework/engine/sound_test_folder.hpp"

namespace zq {
namespace {

using sound_test::SoundFolder;
using sound_test::SoundRig;

// Two groups that share "shared.wav"; "music" streams; "kept" is never unloaded.
const char* settings_text = R"(return { source_groups = { SFX = { max_sources = 4 }, MUSIC = {} } })";
// Groups reach files through these entries as well as by naming them: loading "stage" needs
// shot.wav and shared.wav for Shot and song.ogg for Song, three files in all.
const char* sounds_text = R"(return {
  Shot = { files = { "shot.wav", "shared.wav" }, source_group = "SFX" },
  Song = { files = { "song.ogg" }, source_group = "MUSIC", stream = true, loop = true },
  Kept = { files = { "kept.wav" }, source_group = "SFX" },
})";
// "broken" mixes a file the fixture writes with two that it does not, so a load of it succeeds in
// part and fails in part.
const char* groups_text = R"(return {
  common = { files = { "click.wav", "shared.wav" } },
  stage = { sounds = { "Shot", "Song" } },
  kept = { sounds = { "Kept" }, keep = true },
  broken = { files = { "click.wav", "gone1.wav", "gone2.wav" } },
})";

// Writing the data and calling init() are separate steps, so that a test can replace a table or
// prepare the backend in between.
class SoundLoading : public ::testing::Test {
protected:
    explicit SoundLoading(const std::string& name = "load") : folder(name) {
        folder.write("settings.tbl", settings_text);
        folder.write("sounds.tbl", sounds_text);
        folder.write("groups.tbl", groups_text);
        folder.audio({"shot.wav", "shared.wav", "song.ogg", "kept.wav", "click.wav"});
    }
    // A fatal assertion in a helper returns only from the helper, so after a failed init() the
    // calling test still runs on. Such an assertion also needs the function to return void.
    void init(std::vector<std::string> overrides = {}) {
        ASSERT_TRUE(rig.db.init(folder.path.string(), std::move(overrides))) << ::testing::PrintToString(rig.errors());
    }
    // Steps the queue as the director does, once per frame, until it is done.
    int run_queue() {
        // Counting starts at 1 because the step that reports done is a frame too. The loop has no
        // limit: a file still held by the backend would keep it turning, so release held loads
        // before calling this.
        int frames = 1;
        while (!rig.db.queue_load_done()) ++frames;
        return frames;
    }
    // The leading "/" makes the whole file name match, so "shared.wav" would not count a file
    // called "unshared.wav".
    std::size_t creations_of(const std::string& file) const {
        auto all = rig.backend.creations();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& c) {
            return c.path.ends_with("/" + file);
        }));
    }

    // Members are destroyed in reverse order, so the folder object outlives the rig whose database
    // reads from it.
    SoundFolder folder;
    SoundRig rig;
};

TEST_F(SoundLoading, EmptyQueueIsDoneAtOnce) {
    init();
    EXPECT_TRUE(rig.db.queue_load_done());
    EXPECT_EQ(rig.db.progress(), 1);
}

TEST_F(SoundLoading, GroupLoadsEachFileOnceAndCountsUses) {
    init();
    rig.db.queue_load_group("stage");
    run_queue();
    EXPECT_EQ(rig.db.group_uses("stage"), 1);
    for (const char* f : {"shot.wav", "shared.wav", "song.ogg"}) {
        EXPECT_EQ(rig.db.source_uses(f), 1) << f;
        EXPECT_EQ(rig.db.pool(f).size(), 1u) << f;
    }
    EXPECT_TRUE(rig.db.failed_groups().empty());

    // Already loaded: done in the same step, one more use, nothing read again.
    rig.db.queue_load_group("stage");
    EXPECT_TRUE(rig.db.queue_load_done());
    EXPECT_EQ(rig.db.group_uses("stage"), 2);
    // Still the three creations of the first load: a second use only raises the count.
    EXPECT_EQ(rig.backend.creations().size(), 3u);
    rig.db.unload_group("stage");
    EXPECT_EQ(rig.db.group_uses("stage"), 1);
    EXPECT_EQ(rig.db.source_uses("shot.wav"), 1);
    rig.db.unload_group("stage");
    // A group that is out has no count at all, which differs from a count of 0. It took two
    // unloads to get here because the group was loaded twice.
    EXPECT_FALSE(rig.db.group_uses("stage").has_value());
    EXPECT_TRUE(rig.db.pool("shot.wav").empty());
}

TEST_F(SoundLoading, SharedFileLoadsOnceAndStaysForItsOtherHolder) {
    init();
    ASSERT_TRUE(rig.db.load_group("common"));
    ASSERT_TRUE(rig.db.load_group("stage"));
    EXPECT_EQ(creations_of("shared.wav"), 1u);
    // One use comes from the files list of "common", the other from the sound Shot in "stage".
    EXPECT_EQ(rig.db.source_uses("shared.wav"), 2);

    // Holding the source itself lets the test see what the unload does to it while it plays.
    auto shared = rig.db.pool("shared.wav").front();
    ASSERT_TRUE(shared->play());
    rig.db.unload_group("common");
    // Unloading one holder silences the shared source even though "stage" keeps it loaded: the use
    // count drops from 2 to 1 and the pool stays.
    EXPECT_TRUE(shared->is_stopped());
    EXPECT_EQ(rig.db.source_uses("shared.wav"), 1);
    EXPECT_EQ(rig.db.pool("shared.wav").size(), 1u);
    EXPECT_TRUE(rig.db.pool("click.wav").empty());

    rig.db.unload_group("stage");
    EXPECT_TRUE(rig.db.pool("shared.wav").empty());
    EXPECT_EQ(rig.db.source_uses("shared.wav"), 0);
}

TEST_F(SoundLoading, KeepGroupIsNeverReloaded) {
    init();
    ASSERT_TRUE(rig.db.load_group("kept"));
    auto first = rig.db.pool("kept.wav").front();
    rig.db.unload_group("kept");
    // The same pointer before and after, together with a single creation below, shows that the
    // unload did not drop the source and the second load did not read the file again.
    EXPECT_EQ(rig.db.pool("kept.wav").front(), first);
    ASSERT_TRUE(rig.db.load_group("kept"));
    EXPECT_EQ(rig.db.pool("kept.wav").front(), first);
    EXPECT_EQ(creations_of("kept.wav"), 1u);
    EXPECT_EQ(rig.db.group_uses("kept"), 1);
}

TEST_F(SoundLoading, ModesFollowTheDataUnlessAGlobalModeIsSet) {
    init();
    ASSERT_TRUE(rig.db.load_group("stage"));
    // Without this unload the second load would find the files present and create nothing, so the
    // global mode would leave no trace.
    rig.db.unload_group("stage");
    rig.db.global_source_mode = SourceMode::static_mode;
    ASSERT_TRUE(rig.db.load_group("stage"));
    std::vector<SourceMode> song_modes;
    for (const auto& c : rig.backend.creations()) {
        if (c.path.ends_with("song.ogg")) song_modes.push_back(c.mode);
    }
    // Creations are listed in order: the first follows stream = true in the data, the second
    // follows the global mode that overrides it.
    EXPECT_EQ(song_modes, (std::vector<SourceMode>{SourceMode::stream, SourceMode::static_mode}));
}

TEST_F(SoundLoading, OverrideFoldersAreSearchedInListOrder) {
    // Both override folders are passed to init() in each case; only which of them really holds
    // click.wav changes. With both, "first" wins; with only "second", the search goes on to it;
    // with neither, the base file is used.
    struct Case {
        std::vector<std::string> holders;  // override folders that hold click.wav
        std::string expected_folder;
    };
    const Case cases[] = {
        {{"first", "second"}, "files/_ov/first/click.wav"},
        {{"second"}, "files/_ov/second/click.wav"},
        {{}, "files/click.wav"},
    };
    for (const Case& c : cases) {
        // Each case builds its own folder and rig, so no override file or loaded source carries
        // over from the case before.
        SoundFolder f("override");
        f.write("settings.tbl", settings_text);
        f.write("sounds.tbl", sounds_text);
        f.write("groups.tbl", groups_text);
        f.audio({"click.wav", "shared.wav"});
        for (const auto& h : c.holders) f.audio({"click.wav"}, "files/_ov/" + h);
        SoundRig r;
        ASSERT_TRUE(r.db.init(f.path.string(), {"first", "second"}));
        ASSERT_TRUE(r.db.load_group("common"));
        std::string path;
        for (const auto& cr : r.backend.creations()) {
            if (cr.path.ends_with("click.wav")) path = cr.path;
        }
        EXPECT_EQ(path, (f.path / c.expected_folder).string());
    }
}

TEST_F(SoundLoading, MissingFilesFailTheGroupWithOneLinePerFile) {
    init();
    rig.db.queue_load_group("broken");
    rig.db.queue_load_group("no_such_group");
    run_queue();
    auto errors = rig.errors();
    const auto not_a_file = std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
        return e.starts_with("Failed to create audio source for file:") && e.ends_with("Error: Not a file");
    });
    // One line each for gone1.wav and gone2.wav. click.wav belongs to the same group and stays
    // loaded although the group fails.
    EXPECT_EQ(not_a_file, 2);
    EXPECT_EQ(rig.db.pool("click.wav").size(), 1u);
    EXPECT_EQ(rig.db.failed_groups(), (std::vector<std::string>{"broken", "no_such_group"}));
    EXPECT_NE(std::find(errors.begin(), errors.end(), "sound group no_such_group not found"), errors.end());
    // The numbers give the place in the queue: this was the second of two groups.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "group no_such_group failed (2/2)"), errors.end());
    auto infos = rig.capture->texts(LogLevel::info);
    // An info line starting with "group " would announce a success, and neither group had one.
    EXPECT_EQ(std::count_if(infos.begin(), infos.end(), [](const std::string& s) { return s.starts_with("group "); }),
              0);
}

TEST_F(SoundLoading, EngineFailuresAndUnsafeNamesAreReported) {
    // "../settings.tbl" leads from the audio folder to a file that does exist, so its absence from
    // the creations shows that the name was refused before the backend saw it, not that the file
    // was missing.
    folder.write("groups.tbl", R"(return { g = { files = { "click.wav", "../settings.tbl", "shared.wav" } } })");
    rig.backend.fail_create("shared.wav");
    init();
    EXPECT_FALSE(rig.db.load_group("g"));
    auto errors = rig.errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "Failed to create audio source for file: " + (folder.path / "files/shared.wav").string() +
                            ". Error: cannot decode"),
              errors.end());
    EXPECT_EQ(creations_of("settings.tbl"), 0u);
    EXPECT_EQ(rig.db.pool("click.wav").size(), 1u);
}

TEST_F(SoundLoading, QueuedLoadGivesTheFrameBackWhileFilesAreDecoded) {
    init();
    rig.backend.hold_loads("kept.wav");
    rig.db.queue_load_group("common");
    rig.db.queue_load_group("kept");
    // "common" finishes in some step; "kept" cannot while its file is held.
    bool done = false;
    while (!done && rig.db.group_uses("kept") == std::nullopt) done = rig.db.queue_load_done();
    ASSERT_FALSE(done);
    ASSERT_FALSE(rig.db.queue_load_done());
    // One of the two queued groups is finished, and 1 / 2 is 0.5.
    EXPECT_EQ(rig.db.progress(), 0.5);
    EXPECT_EQ(rig.db.group_uses("common"), 1);
    // This must come before run_queue(), which would otherwise never return.
    rig.backend.release_loads();
    run_queue();
    EXPECT_EQ(rig.db.progress(), 1);
    EXPECT_EQ(rig.db.pool("kept.wav").size(), 1u);
}

TEST_F(SoundLoading, QueuedGroupsDecodeAheadButCountOnlyInTheirTurn) {
    folder.write("groups.tbl", R"(return {
  common = { files = { "click.wav", "shared.wav" } },
  stage = { sounds = { "Shot", "Song", "NoSuchSound" } },
  kept = { sounds = { "Kept" }, keep = true },
})");
    init();
    rig.db.queue_load_group("common");
    rig.db.queue_load_group("stage");
    rig.db.queue_load_group("kept");
    // Every file is decoded before the queue is first stepped.
    for (int i = 0; i < 10000 && rig.backend.creations().size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(rig.backend.creations().size(), 5u);
    EXPECT_FALSE(rig.db.group_uses("common").has_value());
    EXPECT_TRUE(rig.db.pool("click.wav").empty());
    // The unknown sound in "stage" is not reported yet, because a group's errors appear only in
    // its turn.
    EXPECT_TRUE(rig.errors().empty());

    // A group loaded at once before its turn takes what was decoded for it.
    ASSERT_TRUE(rig.db.load_group("kept"));
    run_queue();
    EXPECT_EQ(rig.backend.creations().size(), 5u);
    EXPECT_EQ(rig.db.source_uses("shared.wav"), 2);
    // One use from the direct load and one from the queue's own turn.
    EXPECT_EQ(rig.db.group_uses("kept"), 2);
    EXPECT_EQ(rig.errors(), (std::vector<std::string>{"sound group names unknown sound NoSuchSound"}));
    // An unknown sound name is logged but does not fail its group.
    EXPECT_TRUE(rig.db.failed_groups().empty());
}

TEST_F(SoundLoading, ADyingLoaderLosesOnlyWhatItHadNotDelivered) {
    // Nine files: the first loader gets the 1st and the 9th.
    std::string files;
    std::vector<std::string> names;
    for (int i = 1; i <= 9; ++i) names.push_back(format("f%d.wav", i));
    // The comma left after the last name is allowed in a table of this syntax.
    for (const auto& n : names) files += "\"" + n + "\", ";
    folder.write("groups.tbl", "return { many = { files = { " + files + "} } }");
    folder.audio(names);
    // The loader dies on its first file, so f9.wav, dealt to it as well, is never delivered. Files
    // 2 to 8 belong to other loaders and arrive.
    rig.backend.kill_loader_on("f1.wav");
    init();
    rig.db.queue_load_group("many");
    run_queue();
    auto errors = rig.errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Thread error:unknown failure"), errors.end());
    EXPECT_TRUE(rig.db.pool("f1.wav").empty());
    EXPECT_TRUE(rig.db.pool("f9.wav").empty());
    for (int i = 2; i <= 8; ++i) EXPECT_EQ(rig.db.pool(names[i - 1]).size(), 1u) << names[i - 1];
    EXPECT_EQ(rig.db.failed_groups(), (std::vector<std::string>{"many"}));
}

TEST_F(SoundLoading, UnloadingWhatIsNotLoadedChangesNothing) {
    init();
    rig.db.unload_group("common");
    EXPECT_EQ(rig.errors(), (std::vector<std::string>{"sound group common not loaded. cannot unload"}));
}

TEST_F(SoundLoading, ExtraFileAddsReplacesAppendsAndAliases) {
    // An entry with append adds to the group of that name, one without it replaces the group, and
    // an alias makes a second name for an existing group.
    folder.write("extra.tbl", R"(return {
      sounds = { Horn = { files = { "horn.wav" }, source_group = "SFX" } },
      groups = {
        common = { append = true, sounds = { "Horn", "Shot" }, files = { "click.wav", "bell.wav" } },
        stage = { files = { "song.ogg" } },
        stage_alias = { alias = "common" },
        kept = { append = true, files = { "x.wav" } },
      },
    })");
    folder.audio({"horn.wav", "bell.wav"});
    init();
    // The group's own files come first, then those of the appended sounds, then the appended
    // files, with repeats dropped: Horn adds horn.wav, Shot adds shot.wav but not shared.wav
    // again, and of the last list only bell.wav is new.
    EXPECT_EQ(rig.db.group("common")->files,
              (std::vector<std::string>{"click.wav", "shared.wav", "horn.wav", "shot.wav", "bell.wav"}));
    EXPECT_EQ(rig.db.group("stage")->files, (std::vector<std::string>{"song.ogg"}));
    EXPECT_TRUE(rig.db.group("stage")->sounds.empty());
    EXPECT_EQ(rig.db.group("stage_alias"), rig.db.group("common"));
    EXPECT_TRUE(rig.db.sounds().contains("Horn"));
    // A group without a files list cannot take appends.
    EXPECT_EQ(rig.db.group("kept")->files.size(), 0u);
    // The single error is the refused append to "kept".
    EXPECT_EQ(rig.errors().size(), 1u);

    // An alias loads once and counts under each name.
    ASSERT_TRUE(rig.db.load_group("common"));
    ASSERT_TRUE(rig.db.load_group("stage_alias"));
    EXPECT_EQ(creations_of("horn.wav"), 1u);
    EXPECT_EQ(rig.db.group_uses("common"), 1);
    EXPECT_EQ(rig.db.group_uses("stage_alias"), 1);
}

TEST_F(SoundLoading, MissingDataFileFailsInit) {
    std::filesystem::remove(folder.path / "groups.tbl");
    EXPECT_FALSE(rig.db.init(folder.path.string()));
    // This has to be a fatal check, since the next line reads the first element.
    ASSERT_EQ(rig.errors().size(), 1u);
    EXPECT_NE(rig.errors()[0].find("groups.tbl"), std::string::npos);
}

}  // namespace
}  // namespace zq
