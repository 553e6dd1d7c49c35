#pragma once
// The null audio backend: sources that play nothing but keep the state, the
// volume and a position that advances with the backend's update, so every
// playback rule can be checked without a device.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/engine/audio_source.hpp"

namespace zq {

/// A fake voice; its position moves only in NullAudioBackend::update.
class NullSource final : public AudioSource {
public:
    NullSource(std::string file, double duration, bool refuse_play);

    bool play() override;
    void stop() override;
    void pause() override;
    void resume() override;
    bool is_stopped() const override { return m_state == State::stopped; }
    bool is_paused() const override { return m_state == State::paused; }
    void set_volume(double volume) override { m_volume = volume; }
    double volume() const override { return m_volume; }
    void set_looping(bool loop) override { m_loop = loop; }
    bool looping() const { return m_loop; }
    void seek(double seconds) override;
    double tell() const override { return m_pos; }
    double duration() const override { return m_duration; }
    std::shared_ptr<AudioSource> clone() const override;
    std::string describe() const override { return "null:" + m_file; }

    /// The file name (last path part) it was made from.
    const std::string& file() const { return m_file; }
    /// Moves a playing source on by `dt` seconds; a non-looping one stops at its end.
    void advance(double dt);

private:
    enum class State { stopped, playing, paused };
    friend class NullAudioBackend;
    std::string m_file;
    double m_duration;
    bool m_refuse_play;
    State m_state = State::stopped;
    double m_pos = 0;
    double m_volume = 1;
    bool m_loop = false;
    class NullAudioBackend* m_backend = nullptr;
};

/// Makes NullSources. Set the fields before loading starts; loader threads
/// read them under the backend's lock.
class NullAudioBackend final : public AudioBackend {
public:
    std::shared_ptr<AudioSource> create_source(const std::string& path, SourceMode mode) override;
    void stop_all() override;
    void update(double dt) override;

    /// Seconds of a file by its name; others last `default_duration`.
    void set_duration(const std::string& file, double seconds);
    /// Files whose source cannot be made (the error text is "cannot decode").
    void fail_create(const std::string& file);
    /// Files whose sources refuse to start.
    void fail_play(const std::string& file);
    /// Makes loader threads wait inside create_source until release_loads:
    /// for the one file named, or for every file when none is.
    void hold_loads(const std::string& file = {});
    void release_loads();
    /// Files whose loader thread dies (a failure that is no std::exception).
    void kill_loader_on(const std::string& file);

    /// One creation as asked for.
    struct Creation {
        std::string path;
        SourceMode mode;
    };
    /// Every creation so far, in the order they happened.
    std::vector<Creation> creations() const;
    /// Every live source made here or cloned from one, oldest first.
    std::vector<std::shared_ptr<NullSource>> live_sources() const;
    /// Live sources that are playing (not paused).
    std::size_t playing_count() const;

    double default_duration = 1;

private:
    friend class NullSource;
    void adopt(const std::shared_ptr<NullSource>& source);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::string m_held_file;
    std::set<std::string, std::less<>> m_kill;
    std::map<std::string, double, std::less<>> m_durations;
    std::set<std::string, std::less<>> m_fail_create;
    std::set<std::string, std::less<>> m_fail_play;
    std::vector<Creation> m_creations;
    std::vector<std::weak_ptr<NullSource>> m_sources;
};

}  // namespace zq
