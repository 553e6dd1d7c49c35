#pragma once
// What the sound database needs of an audio engine: sources made from files
// and a device that can stop them all. The OpenAL backend (framework/platform)
// and the null backend (null_audio.hpp) implement it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zq {

/// How a file's audio is held: decoded whole in memory, or read while playing.
enum class SourceMode { static_mode, stream };

/// "static" or "stream".
std::string_view source_mode_name(SourceMode mode);
/// The mode of "static" or "stream"; none for any other word.
std::optional<SourceMode> source_mode_from(std::string_view word);

/// One playable voice of a file. Used by the main thread only, after it has
/// been handed over from the loader thread that made it.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    /// Starts (or restarts) from the current position; false when the device
    /// cannot start it.
    virtual bool play() = 0;
    /// Stops and rewinds.
    virtual void stop() = 0;
    /// Pauses a playing source; a stopped one stays stopped.
    virtual void pause() = 0;
    /// Resumes a paused source.
    virtual void resume() = 0;
    /// Neither playing nor paused (finished, stopped or never started).
    virtual bool is_stopped() const = 0;
    /// Paused by pause().
    virtual bool is_paused() const = 0;
    /// Volume, 1 being the file's own level.
    virtual void set_volume(double volume) = 0;
    virtual double volume() const = 0;
    virtual void set_looping(bool loop) = 0;
    /// Moves to `seconds` from the start, bounded to the duration.
    virtual void seek(double seconds) = 0;
    /// Seconds from the start.
    virtual double tell() const = 0;
    /// Seconds of the whole file.
    virtual double duration() const = 0;
    /// Another voice of the same file, stopped, sharing its decoded data.
    virtual std::shared_ptr<AudioSource> clone() const = 0;
    /// A short text naming the source in log lines.
    virtual std::string describe() const = 0;
};

/// Makes sources and controls the device.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    /// A stopped source of the file at `path`. Called from loader threads, so
    /// it must be thread-safe; throws std::exception with the reason on failure.
    virtual std::shared_ptr<AudioSource> create_source(const std::string& path, SourceMode mode) = 0;
    /// Stops every source of the device at once.
    virtual void stop_all() = 0;
    /// Once per frame on the main thread, before the database acts: refills
    /// streams (a device) or advances the clock of fake sources (null).
    virtual void update(double dt) { (void)dt; }
};

}  // namespace zq
