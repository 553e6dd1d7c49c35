/*
 * Imitates audio playback without making a sound: a source is a small state machine with a
 * position, and the backend's update moves the playing ones on. Both create_source and clone enter
 * new sources in the backend's list of weak pointers, which stop_all, update and playing_count
 * read through live_sources. The fail, kill and hold settings are matched by file name without
 * folders and decide how create_source behaves. One mutex guards those settings and lists, but not
 * the state inside a source.
 */
#include "framework/engine/null_audio.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zq {

std::string_view source_mode_name(SourceMode mode) {
    return mode == SourceMode::stream ? "stream" : "static";
}

std::optional<SourceMode> source_mode_from(std::string_view word) {
    if (word == "static") return SourceMode::static_mode;
    if (word == "stream") return SourceMode::stream;
    return std::nullopt;
}

namespace {

std::string file_part(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

NullSource::NullSource(std::string file, double duration, bool refuse_play)
    : m_file(std::move(file)), m_duration(duration), m_refuse_play(refuse_play) {}

bool NullSource::play() {
    if (m_refuse_play) return false;
    m_state = State::playing;
    return true;
}

void NullSource::stop() {
    m_state = State::stopped;
    m_pos = 0;
}

void NullSource::pause() {
    if (m_state == State::playing) m_state = State::paused;
}

// Only a paused source goes on, so resume cannot start a stopped one and bypass m_refuse_play.
void NullSource::resume() {
    if (m_state == State::paused) m_state = State::playing;
}

void NullSource::seek(double seconds) { m_pos = std::clamp(seconds, 0.0, m_duration); }

std::shared_ptr<AudioSource> NullSource::clone() const {
    auto copy = std::make_shared<NullSource>(m_file, m_duration, m_refuse_play);
    if (m_backend) m_backend->adopt(copy);
    return copy;
}

void NullSource::advance(double dt) {
    if (m_state != State::playing) return;
    m_pos += dt;
    if (m_pos < m_duration) return;
    // Wrapping keeps the overshoot: at 1.9 of 2 seconds, a step of 0.5 gives 2.4 and then 0.4. A
    // looping source of zero length stops instead, because fmod by zero gives NaN.
    if (m_loop && m_duration > 0) {
        m_pos = std::fmod(m_pos, m_duration);
    } else {
        stop();
    }
}

std::shared_ptr<AudioSource> NullAudioBackend::create_source(const std::string& path, SourceMode mode) {
    const std::string file = file_part(path);
    std::unique_lock lock(m_mutex);
    // Waiting gives up the mutex, so release_loads can still take it. With a file named, loads of
    // other files pass straight through.
    m_released.wait(lock, [&] { return !m_held || (!m_held_file.empty() && m_held_file != file); });
    // Recorded before the failure checks, so creations also lists attempts that throw.
    m_creations.push_back(Creation{path, mode});
    if (m_kill.contains(file)) throw 1;  // not a std::exception: the loader cannot answer it
    if (m_fail_create.contains(file)) throw std::runtime_error("cannot decode");
    auto it = m_durations.find(file);
    auto source = std::make_shared<NullSource>(file, it == m_durations.end() ? default_duration : it->second,
                                               m_fail_play.contains(file));
    // Registered inline, not through adopt: the mutex is already held here and is not recursive.
    source->m_backend = this;
    m_sources.push_back(source);
    return source;
}

void NullAudioBackend::adopt(const std::shared_ptr<NullSource>& source) {
    std::lock_guard lock(m_mutex);
    source->m_backend = this;
    m_sources.push_back(source);
}

void NullAudioBackend::stop_all() {
    for (auto& s : live_sources()) s->stop();
}

void NullAudioBackend::update(double dt) {
    for (auto& s : live_sources()) s->advance(dt);
}

void NullAudioBackend::set_duration(const std::string& file, double seconds) {
    std::lock_guard lock(m_mutex);
    m_durations[file] = seconds;
}

void NullAudioBackend::fail_create(const std::string& file) {
    std::lock_guard lock(m_mutex);
    m_fail_create.insert(file);
}

void NullAudioBackend::fail_play(const std::string& file) {
    std::lock_guard lock(m_mutex);
    m_fail_play.insert(file);
}

void NullAudioBackend::hold_loads(const std::string& file) {
    std::lock_guard lock(m_mutex);
    m_held = true;
    m_held_file = file;
}

void NullAudioBackend::kill_loader_on(const std::string& file) {
    std::lock_guard lock(m_mutex);
    m_kill.insert(file);
}

void NullAudioBackend::release_loads() {
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

std::vector<NullAudioBackend::Creation> NullAudioBackend::creations() const {
    std::lock_guard lock(m_mutex);
    return m_creations;
}

// Takes the mutex, so callers must not hold it. The strong pointers returned keep the sources
// alive while a caller loops without the lock.
std::vector<std::shared_ptr<NullSource>> NullAudioBackend::live_sources() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<NullSource>> out;
    for (const auto& w : m_sources) {
        if (auto s = w.lock()) out.push_back(std::move(s));
    }
    return out;
}

std::size_t NullAudioBackend::playing_count() const {
    std::size_t n = 0;
    for (const auto& s : live_sources()) n += s->m_state == NullSource::State::playing ? 1 : 0;
    return n;
}

}  // namespace zq
