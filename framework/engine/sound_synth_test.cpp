/*
 * Checks made sounds for length, loudness, range and repeatability, and the choice of kind for a
 * few groups and names.
 */
#include "framework/engine/sound_synth.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zq {
namespace {

// Returns 0 for no samples instead of dividing by zero, so an empty sound fails the loudness
// check.
double rms(const SynthSound& s) {
    double sum = 0;
    for (float v : s.samples) sum += static_cast<double>(v) * v;
    return s.samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.samples.size()));
}

TEST(SoundSynth, EveryKindIsAudibleBoundedAndTheSameEachTime) {
    struct Case {
        SynthKind kind;
        double min_seconds;
    };
    // Each minimum lies below the shortest length its kind can have, so it holds whatever the
    // name's hash: noise lasts at least 0.15 s against 0.1 here.
    const Case cases[] = {{SynthKind::blip, 0.05}, {SynthKind::chirp, 0.1}, {SynthKind::noise, 0.1},
                          {SynthKind::boom, 0.5},  {SynthKind::voice, 0.5}, {SynthKind::ambience, 2},
                          {SynthKind::music, 4}};
    for (const Case& c : cases) {
        const SynthSound a = synthesize("shot_1.wav", c.kind);
        EXPECT_GE(static_cast<double>(a.samples.size()) / a.rate, c.min_seconds);
        EXPECT_GT(rms(a), 0.01);
        // Asserts so that the first sample out of range ends the test, not thousands of repeated
        // failures.
        for (float v : a.samples) ASSERT_LE(std::fabs(v), 1.0f);
        EXPECT_EQ(synthesize("shot_1.wav", c.kind).samples, a.samples);
        EXPECT_NE(synthesize("shot_2.wav", c.kind).samples, a.samples);
    }
}

TEST(SoundSynth, KindFollowsTheSourceGroupThenTheName) {
    EXPECT_EQ(synth_kind_for("MUSIC", "x.ogg"), SynthKind::music);
    EXPECT_EQ(synth_kind_for("EXPLOSIONS", "x.wav"), SynthKind::boom);
    EXPECT_EQ(synth_kind_for("", "music_menu.ogg"), SynthKind::music);
    EXPECT_EQ(synth_kind_for("", "rain_loop.ogg"), SynthKind::ambience);
}

}  // namespace
}  // namespace zq
