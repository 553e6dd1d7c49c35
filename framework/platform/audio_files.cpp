/*
 * Writes mono float samples to disk through libsndfile, with the format chosen by the file's
 * extension and failures returned as text.
 */
#include "framework/platform/audio_files.hpp"

#include <sndfile.h>

namespace zq {

std::optional<std::string> write_audio_file(const std::string& path, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    // The match is case-sensitive, and an unknown extension returns before a file is created.
    if (path.ends_with(".wav")) {
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    } else if (path.ends_with(".ogg")) {
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    } else {
        return "unknown audio file extension: " + path;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return std::string(sf_strerror(nullptr)) + ": " + path;
    const auto count = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_writef_float(file, samples.data(), count);
    std::optional<std::string> error;
    // The message has to be fetched before sf_close, which frees the handle.
    if (written != count) error = std::string(sf_strerror(file)) + ": " + path;
    // Closes after a short write too, and reports a close failure only when there is no earlier
    // error to keep.
    if (sf_close(file) != 0 && !error) error = "cannot close " + path;
    return error;
}

}  // namespace zq
