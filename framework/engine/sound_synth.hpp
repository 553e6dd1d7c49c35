#pragma once
// Placeholder audio made from names: every file name gives its own short
// sound (or music-like loop), the same on every machine.

#include <string_view>
#include <vector>

namespace zq {

/// The shape of a made sound.
enum class SynthKind {
    blip,     ///< a short clean tone (interface sounds)
    chirp,    ///< a pitch sweep (shots, spells, level-ups)
    noise,    ///< a filtered noise burst (hits, swords, deaths)
    boom,     ///< a low falling thud with noise (explosions)
    voice,    ///< a warbling formant-like tone (taunts, speech)
    ambience, ///< a soft long noise bed (loops of the scenery)
    music,    ///< a few seconds of a looping tune
};

/// Mono samples in -1..1.
struct SynthSound {
    int rate = 22050;
    std::vector<float> samples;
};

/// The kind that fits a sound of `source_group`, or, for a file no sound
/// names, a kind read from the file name.
SynthKind synth_kind_for(std::string_view source_group, std::string_view file_name);

/// The sound of a file name: its pitch, length and texture come from a hash
/// of the name, so distinct names sound distinct.
SynthSound synthesize(std::string_view file_name, SynthKind kind, int rate = 22050);

}  // namespace zq
