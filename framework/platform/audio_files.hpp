#pragma once
// Writing audio files, for the generated placeholder sounds.

#include <optional>
#include <string>
#include <vector>

namespace zq {

/// Writes mono samples (-1..1) at `rate` Hz: 16-bit WAV for ".wav", Ogg
/// Vorbis for ".ogg". None on success, else why it failed.
std::optional<std::string> write_audio_file(const std::string& path, const std::vector<float>& samples, int rate);

}  // namespace zq
