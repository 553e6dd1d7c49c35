/*
 * Most of the tests here write tones to files, play them on a loopback device and judge what comes
 * out by its loudness and by the position a voice reports. Pulling frames with render() is what
 * moves playback on, so a test decides to the frame how much has been heard; update() between
 * pulls lets streams refill. The fixture builds its sound folder anew for each test, and the
 * suite's setup picks the driver before any device is opened.
 */
#include "framework/platform/openal_backend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "framework/engine/sound_test_folder.hpp"
#include "framework/platform/audio_files.hpp"

namespace zq {
namespace {

using sound_test::SoundFolder;

// Root mean square over both channels together, 0 for no samples. The fixture's sine of amplitude
// 0.5 has about 0.35, so the bound of 0.05 used below leaves room for gain and panning yet is far
// above silence.
double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Mixed output is pulled from a loopback device, so no test needs a sound
// card or waits for real time to pass.
class OpenAlOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Whatever device a test opens is the null one, never a sound card.
        setenv("ALSOFT_DRIVERS", "null", 1);
    }
    OpenAlOutput() : folder("openal") {
        write("tone.wav", 0.5);
        write("song.ogg", 2.0);
    }
    // A steady 440 Hz tone, so every slice of the output should carry it.
    void write(const std::string& name, double seconds) {
        std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.5f * static_cast<float>(std::sin(6.283185307 * 440 * static_cast<double>(i) / rate));
        }
        // ASSERT_EQ returns from the function it stands in, so it needs one that returns void; a
        // constructor could not hold it. A failure leaves write() only.
        ASSERT_EQ(write_audio_file((folder.path / "files" / name).string(), samples, rate), std::nullopt);
    }
    std::string file(const std::string& name) const { return (folder.path / "files" / name).string(); }

    // Half the rate the loopback devices below are opened with, so playing a file also goes
    // through the mixer's resampling.
    static constexpr int rate = 22050;
    SoundFolder folder;
};

TEST_F(OpenAlOutput, DatabasePlaysAGeneratedWavThroughTheDevice) {
    folder.write("settings.tbl", R"(return { source_groups = { SFX = { max_sources = 4 } } })");
    folder.write("sounds.tbl", R"(return { Tone = { files = { "tone.wav" }, source_group = "SFX" } })");
    folder.write("groups.tbl", R"(return { g = { sounds = { "Tone" } } })");
    OpenAlBackend backend(OpenAlOptions{.loopback = true, .rate = 44100});
    LogHub logs(LogOptions{LogLevel::error, false});
    Random random = Random::from_seed(3);
    SoundDatabase db(backend, logs, random);
    ASSERT_TRUE(db.init(folder.path.string()));
    ASSERT_TRUE(db.load_group("g"));  // decoded on the loader threads

    // 4410 frames at 44100 Hz are 0.1 s. With nothing queued the output must be exactly zero, not
    // just quiet.
    EXPECT_EQ(rms(backend.render(4410)), 0);
    db.queue("Tone");
    db.update(0.1);
    ASSERT_TRUE(db.sound_is_playing("Tone"));
    EXPECT_GT(rms(backend.render(4410)), 0.05);
    // One pull of 0.1 s has been made since the sound started, so the voice should stand near 0.1.
    EXPECT_NEAR(db.active_sources("SFX").front().source->tell(), 0.1, 0.02);

    backend.render(44100);  // past its end
    // The tone lasts 0.5 s and is over by now; after this update the database must count it as
    // ended and its device source must be free again.
    db.update(1.0);
    EXPECT_FALSE(db.sound_is_playing("Tone"));
    EXPECT_EQ(backend.device_sources_in_use(), 0);
    EXPECT_EQ(rms(backend.render(4410)), 0);
}

TEST_F(OpenAlOutput, StreamKeepsPlayingPastItsFirstBuffersAndSeeks) {
    OpenAlBackend backend(OpenAlOptions{.loopback = true, .rate = 44100});
    auto song = backend.create_source(file("song.ogg"), SourceMode::stream);
    EXPECT_NEAR(song->duration(), 2.0, 0.01);
    ASSERT_TRUE(song->play());
    // 1.5 s in chunks of 50 ms, refilled as the database does once a frame.
    for (int i = 0; i < 30; ++i) {
        ASSERT_GT(rms(backend.render(2205)), 0.05) << "chunk " << i;
        backend.update(0.05);
    }
    // 30 pulls of 2205 frames are 30 * 0.05 = 1.5 s, still inside the 2 s song.
    EXPECT_NEAR(song->tell(), 1.5, 0.1);
    song->seek(0.5);
    backend.render(2205);
    EXPECT_NEAR(song->tell(), 0.55, 0.1);
    // From about 0.55 s, 1.45 s remain, or 29 chunks. The bound of 40 ends the loop even if the
    // stream never stops.
    for (int i = 0; i < 40 && !song->is_stopped(); ++i) {
        backend.render(2205);
        backend.update(0.05);
    }
    EXPECT_TRUE(song->is_stopped());
    EXPECT_EQ(backend.device_sources_in_use(), 0);

    song->set_looping(true);
    ASSERT_TRUE(song->play());
    // 60 chunks are 3 s, longer than the song, so the loop crosses its end; checking each chunk
    // would show a gap there.
    for (int i = 0; i < 60; ++i) {
        ASSERT_GT(rms(backend.render(2205)), 0.05) << "looped chunk " << i;
        backend.update(0.05);
    }
    EXPECT_FALSE(song->is_stopped());
}

TEST_F(OpenAlOutput, VoicesHoldDeviceSourcesOnlyWhilePlaying) {
    OpenAlBackend backend(OpenAlOptions{.loopback = true, .rate = 44100, .max_voices = 2});
    auto first = backend.create_source(file("tone.wav"), SourceMode::static_mode);
    std::vector<std::shared_ptr<AudioSource>> voices{first};
    for (int i = 0; i < 50; ++i) voices.push_back(first->clone());
    EXPECT_EQ(backend.device_sources_in_use(), 0);
    ASSERT_TRUE(voices[0]->play());
    ASSERT_TRUE(voices[1]->play());
    EXPECT_FALSE(voices[2]->play());
    voices[0]->pause();
    EXPECT_TRUE(voices[0]->is_paused());
    // A paused voice keeps its device source, so both are still taken and the third voice cannot
    // start until one stops.
    EXPECT_FALSE(voices[2]->play());
    voices[0]->stop();
    EXPECT_TRUE(voices[2]->play());
    EXPECT_EQ(backend.device_sources_in_use(), 2);
    backend.stop_all();
    EXPECT_EQ(backend.device_sources_in_use(), 0);
}

TEST_F(OpenAlOutput, UnreadableFilesAreRefusedWithAReason) {
    folder.write("files/text.wav", "not audio");
    OpenAlBackend backend(OpenAlOptions{.loopback = true});
    // Both modes refuse at creation, not at the first play(): one file holds no audio, the other
    // does not exist.
    EXPECT_THROW(backend.create_source(file("text.wav"), SourceMode::static_mode), std::runtime_error);
    EXPECT_THROW(backend.create_source(file("none.wav"), SourceMode::stream), std::runtime_error);
}

TEST_F(OpenAlOutput, NullDriverOpensWithoutASoundCard) {
    // Default options, so this is an ordinary playback device and not a loopback one. The driver
    // set for the suite makes it the null device, and only the voice's state is checked.
    OpenAlBackend backend;
    EXPECT_FALSE(backend.device_name().empty());
    auto tone = backend.create_source(file("tone.wav"), SourceMode::static_mode);
    EXPECT_TRUE(tone->play());
    tone->stop();
    EXPECT_TRUE(tone->is_stopped());
}

}  // namespace
}  // namespace zq
