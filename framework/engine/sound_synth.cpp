/*
 * Builds a sound from a file name by arithmetic alone. One function picks a kind from the source
 * group or the name; the other hashes the name, takes pitch, length and noise seed from the hash,
 * and fills the buffer through a shared sampling loop. Nothing is kept between calls, so equal
 * arguments give equal samples. Changing the hash or how its bits are used changes the sounds of
 * existing names.
 */
#include "framework/engine/sound_synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace zq {

namespace {

constexpr double two_pi = 6.283185307179586;

// Bytes are read as unsigned, since a signed char would sign-extend those above 127 and make the
// hash depend on the platform. The multiplication wraps modulo 2^64.
std::uint64_t name_hash(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Our own generator, so the files are the same whatever the library.
struct Noise {
    // Must not be zero: the shifts and xors would keep it at zero and each draw would be -1. The
    // caller sets the lowest bit of the seed for this reason.
    std::uint64_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits, as many as a double holds exactly, divided by 2^53 give 0 up to but not
        // including 1, then stretched to -1 up to 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 2 - 1;
    }
};

// Only the text is lowered, so `word` must be given in lower case.
bool has(std::string_view text, std::string_view word) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(word) != std::string::npos;
}

}  // namespace

// Group names match exactly, case included, and win over the file name. An unlisted group such as
// SFX falls through to the name, where the first match counts: "music_boom.wav" is music.
SynthKind synth_kind_for(std::string_view source_group, std::string_view file_name) {
    if (source_group == "MUSIC") return SynthKind::music;
    if (source_group == "GUI") return SynthKind::blip;
    if (source_group == "EXPLOSIONS") return SynthKind::boom;
    if (source_group == "DEATH" || source_group == "SWORDS") return SynthKind::noise;
    if (source_group == "TAUNTS") return SynthKind::voice;
    if (source_group == "BULLETS" || source_group == "LVLUP" || source_group == "SPECIALS") return SynthKind::chirp;
    if (source_group == "AMBIENCE" || source_group == "REFCOUNTED") return SynthKind::ambience;
    if (has(file_name, "music")) return SynthKind::music;
    if (has(file_name, "explosion") || has(file_name, "boom")) return SynthKind::boom;
    if (has(file_name, "ambience") || has(file_name, "loop")) return SynthKind::ambience;
    if (has(file_name, "gui")) return SynthKind::blip;
    return SynthKind::noise;
}

// `rate` must be positive, as it sizes the buffer and divides time. Pitch moves in semitones: h %
// 24 = 12 gives 440 Hz.
SynthSound synthesize(std::string_view file_name, SynthKind kind, int rate) {
    const std::uint64_t h = name_hash(file_name);
    const double sr = rate;
    // Pitch from the name: 220 Hz to about 880 Hz.
    const double base = 220.0 * std::pow(2.0, static_cast<double>(h % 24) / 12.0);
    // Runs from 0 to 0.99; at 0.5 a blip lasts 0.08 + 0.03 = 0.11 s.
    const double length_jitter = static_cast<double>((h >> 8) % 100) / 100.0;
    Noise noise{h | 1};
    SynthSound out;
    out.rate = rate;

    // Calls `sample` with the time t in seconds, the progress p from 0 to just under 1, and a
    // phase that persists between samples. The clamp matters where parts add up past 1, as in a
    // boom with 0.6 of tone and 0.8 of noise.
    auto make = [&](double seconds, auto&& sample) {
        const auto n = static_cast<std::size_t>(seconds * sr);
        out.samples.resize(n);
        double phase = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / sr;
            const double p = t / seconds;
            out.samples[i] = static_cast<float>(std::clamp(sample(t, p, phase), -1.0, 1.0));
        }
    };
    switch (kind) {
        case SynthKind::blip:
            make(0.08 + 0.06 * length_jitter, [&](double t, double p, double&) {
                return 0.5 * std::sin(two_pi * base * 2 * t) * (1 - p);
            });
            break;
        case SynthKind::chirp:
            make(0.2 + 0.2 * length_jitter, [&](double, double p, double& phase) {
                // One hash bit picks the direction: from base up to three times base, or back
                // down. A base of 220 Hz sweeps between 220 and 660.
                const double f = base * (1 + 2 * (((h >> 16) & 1) ? p : 1 - p));
                // The phase is summed step by step because the frequency changes; computing it as
                // f * t would bend the sweep.
                phase += two_pi * f / sr;
                return 0.45 * std::sin(phase) * std::pow(1 - p, 1.5);
            });
            break;
        case SynthKind::noise: {
            double low = 0;
            const double cutoff = 0.05 + 0.4 * length_jitter;
            make(0.15 + 0.3 * length_jitter, [&](double, double p, double&) {
                // A one-pole low-pass: `low` moves a fraction of the way to each new noise value.
                // It lives outside the lambda so that it carries over between samples.
                low += cutoff * (noise.next() - low);
                return 0.7 * low * std::exp(-5 * p);
            });
            break;
        }
        case SynthKind::boom: {
            double low = 0;
            make(0.6 + 0.5 * length_jitter, [&](double, double p, double& phase) {
                // Falls from a quarter of base towards 30% of that, so 220 Hz gives 55 Hz sinking
                // to about 16.5.
                phase += two_pi * (base / 4) * (1 - 0.7 * p) / sr;
                low += 0.08 * (noise.next() - low);
                return (0.6 * std::sin(phase) + 0.8 * low) * std::exp(-4 * p);
            });
            break;
        }
        case SynthKind::voice:
            make(0.8 + 0.8 * length_jitter, [&](double t, double p, double& phase) {
                const double f = base * 0.6 * (1 + 0.15 * std::sin(two_pi * 5 * t));
                phase += two_pi * f / sr;
                const double formant = std::sin(phase) + 0.5 * std::sin(3 * phase) + 0.25 * std::sin(5 * phase);
                // Half a sine wave over the whole length, so the sound starts and ends near
                // silence.
                return 0.3 * formant * std::sin(3.14159265 * p);
            });
            break;
        case SynthKind::ambience: {
            double low = 0;
            make(3.0, [&](double t, double, double&) {
                low += 0.02 * (noise.next() - low);
                // The swell makes exactly one turn in the 3 s, so its level at the end meets its
                // level at the start when looped.
                return 2.0 * low * (0.6 + 0.4 * std::sin(two_pi * t / 3.0));
            });
            break;
        }
        case SynthKind::music: {
            // Four bars of eight notes over a pentatonic scale, chosen by the name.
            static constexpr std::array<int, 5> scale{0, 2, 4, 7, 9};
            std::array<double, 8> notes{};
            for (std::size_t i = 0; i < notes.size(); ++i) {
                // Each note reads the hash four bits further on. A remainder of 2 picks degree 4,
                // a ratio of 2^(4/12), about 1.26.
                const int degree = scale[(h >> (4 * i)) % scale.size()];
                notes[i] = base / 2 * std::pow(2.0, degree / 12.0);
            }
            const double beat = 0.25;
            make(8.0, [&](double t, double, double&) {
                const auto step = static_cast<std::size_t>(t / beat);
                const double in_note = t - static_cast<double>(step) * beat;
                const double f = notes[step % notes.size()];
                const double env = std::exp(-6 * in_note);
                // The bass holds one note for eight steps, 2 s, an octave below the melody's. Step
                // 9 plays notes[1] over a bass of notes[1].
                const double bass = 0.25 * std::sin(two_pi * notes[(step / 8) % notes.size()] / 2 * t);
                return 0.35 * env * std::sin(two_pi * f * t) + bass;
            });
            break;
        }
    }
    return out;
}

}  // namespace zq
