/*
 * Decodes sound files with libsndfile and plays them through OpenAL, either whole from one shared
 * buffer or in chunks from disk. Voices and backend share one Device record, which pools OpenAL
 * sources. A voice borrows a source in play() and returns it on stop, on destruction, or when
 * is_stopped() finds it finished. Streams depend on update() being called regularly, as it refills
 * their queues through the set of active voices. The backend's destructor stops those voices
 * before it destroys the context.
 */
#include "framework/platform/openal_backend.hpp"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

namespace zq {

namespace {

// Frames of one stream chunk; three chunks are queued ahead.
constexpr sf_count_t stream_chunk_frames = 8192;
// At 44100 Hz three chunks of 8192 frames hold about 0.56 s, so refills must come more often than
// that or the stream runs dry.
constexpr std::size_t stream_chunks = 3;

// Any count but 1 is taken as stereo, so samples must have gone through to_playable first.
ALenum format_of(int channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

std::string al_error_text(const char* what) {
    return std::string(what) + " failed (OpenAL error " + std::to_string(alGetError()) + ")";
}

// Only mono and stereo files are played; more channels are folded into two.
std::vector<short> to_playable(std::vector<short> pcm, int channels, int* out_channels) {
    if (channels <= 2) {
        *out_channels = channels;
        return pcm;
    }
    // The first two samples of each frame are kept and the rest dropped: 12000 samples in 6
    // channels are 2000 frames and give 4000 samples.
    std::vector<short> stereo;
    const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
    stereo.reserve(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        stereo.push_back(pcm[f * static_cast<std::size_t>(channels)]);
        stereo.push_back(pcm[f * static_cast<std::size_t>(channels) + 1]);
    }
    *out_channels = 2;
    return stereo;
}

// Owns an open libsndfile handle. A constructed object has a usable handle, at least one channel
// and a positive sample rate, so later divisions by the rate hold.
struct SoundFile {
    SNDFILE* handle = nullptr;
    SF_INFO info{};
    explicit SoundFile(const std::string& path) {
        handle = sf_open(path.c_str(), SFM_READ, &info);
        if (!handle) throw std::runtime_error(sf_strerror(nullptr));
        if (info.channels < 1 || info.samplerate < 1) {
            // The destructor does not run when the constructor throws, so the handle is closed
            // here.
            sf_close(handle);
            throw std::runtime_error("no audio in file");
        }
    }
    ~SoundFile() {
        if (handle) sf_close(handle);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Up to `frames` frames from the current position.
    std::vector<short> read(sf_count_t frames) {
        std::vector<short> pcm(static_cast<std::size_t>(frames * info.channels));
        const sf_count_t got = sf_readf_short(handle, pcm.data(), frames);
        // A short read shrinks the result to what was decoded, and a read error counts as zero
        // frames. An empty vector is how queue_chunk recognises the end of the file.
        pcm.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0) * info.channels));
        return pcm;
    }
};

// A file decoded whole into one device buffer, shared by all its voices.
struct PcmBuffer {
    ALuint buffer = 0;
    double duration = 0;
    // A voice detaches its device source in its destructor body, before its share of this buffer
    // goes. OpenAL refuses to delete a buffer still attached to a source.
    ~PcmBuffer() {
        if (buffer) alDeleteBuffers(1, &buffer);
    }
};

}  // namespace

class OpenAlSource;

// Held by shared_ptr from the backend and its voices, so a voice that outlives the backend still
// has a valid record. The raw pointers in `voices` stay valid because drop_source erases a voice
// before it is destroyed.
struct OpenAlBackend::Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Null unless the backend was opened as loopback; render() tests this.
    LPALCRENDERSAMPLESSOFT render = nullptr;
    int max_voices = 64;
    int created = 0;
    std::vector<ALuint> free_sources;
    std::set<OpenAlSource*> voices;  // voices holding a device source

    // A device source for a voice, or 0 when all are in use.
    ALuint acquire() {
        if (!free_sources.empty()) {
            const ALuint s = free_sources.back();
            free_sources.pop_back();
            return s;
        }
        if (created >= max_voices) return 0;
        ALuint s = 0;
        // Clears an older error, so that the check below speaks for alGenSources alone.
        alGetError();
        alGenSources(1, &s);
        if (alGetError() != AL_NO_ERROR) return 0;
        ++created;
        return s;
    }
    // The source must be stopped before its buffer can change. Setting buffer 0 also empties a
    // stream's queue, which frees its buffers for refilling or deletion.
    void release(ALuint s) {
        alSourceStop(s);
        alSourcei(s, AL_BUFFER, 0);
        free_sources.push_back(s);
    }
    // Released sources stay generated and count in `created`: with 5 created and 2 free, 3 are in
    // use.
    int in_use() const { return created - static_cast<int>(free_sources.size()); }
};

// A voice is idle while m_source is 0; volume, looping and start position are then kept in members
// and applied by the next play().
class OpenAlSource final : public AudioSource {
public:
    using Device = OpenAlBackend::Device;

    OpenAlSource(std::shared_ptr<Device> device, std::string path, SourceMode mode,
                 std::shared_ptr<PcmBuffer> pcm, double duration)
        : m_device(std::move(device)), m_path(std::move(path)), m_mode(mode), m_pcm(std::move(pcm)),
          m_duration(duration) {}

    ~OpenAlSource() override {
        // The source goes back first, since stream buffers cannot be deleted while they are
        // queued.
        drop_source();
        if (m_stream_buffers[0]) alDeleteBuffers(static_cast<ALsizei>(stream_chunks), m_stream_buffers.data());
    }
    OpenAlSource(const OpenAlSource&) = delete;
    OpenAlSource& operator=(const OpenAlSource&) = delete;

    bool play() override {
        // A voice that still holds a source reuses it, so no second one is taken from the pool.
        if (m_source) {
            alSourcePlay(m_source);
            m_paused = false;
            return true;
        }
        m_source = m_device->acquire();
        if (!m_source) return false;
        // Errors add up from here to the check after alSourcePlay, which covers the whole setup at
        // once.
        alGetError();
        // A pooled source keeps the settings of its last voice, so gain and looping are set on
        // every fresh start.
        alSourcef(m_source, AL_GAIN, static_cast<ALfloat>(m_volume));
        if (m_mode == SourceMode::static_mode) {
            alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_pcm->buffer));
            alSourcei(m_source, AL_LOOPING, m_loop ? AL_TRUE : AL_FALSE);
            alSourcef(m_source, AL_SEC_OFFSET, static_cast<ALfloat>(m_start));
        } else {
            // A looping source does not report its queued buffers as processed, so refill() would
            // have nothing to reuse. Streams loop in queue_chunk instead.
            alSourcei(m_source, AL_LOOPING, AL_FALSE);
            if (!open_stream_at(m_start)) {
                drop_source();
                return false;
            }
        }
        alSourcePlay(m_source);
        if (alGetError() != AL_NO_ERROR) {
            // m_start is untouched by drop_source, so a failed play can be tried again from the
            // same position.
            drop_source();
            return false;
        }
        m_paused = false;
        // From here update(), stop_all() and the backend's destructor can reach the voice.
        m_device->voices.insert(this);
        return true;
    }

    void stop() override {
        drop_source();
        m_start = 0;
        m_paused = false;
    }

    void pause() override {
        // is_stopped() may itself give back the source of a finished voice, in which case there is
        // nothing left to pause.
        if (!m_source || is_stopped()) return;
        alSourcePause(m_source);
        m_paused = true;
    }

    void resume() override {
        if (!m_source || !m_paused) return;
        alSourcePlay(m_source);
        m_paused = false;
    }

    bool is_stopped() const override {
        if (!m_source) return true;
        // Tested before the device state, so a paused voice never counts as finished and keeps its
        // source.
        if (m_paused) return false;
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_PAUSED) return false;
        // A stream that ran dry before its refill is not over yet.
        if (m_mode == SourceMode::stream && !stream_finished()) return false;
        // Asking is where a finished voice gives its device source back, so
        // a pool of idle voices never holds any.
        const_cast<OpenAlSource*>(this)->drop_source();
        // After a natural end the next play starts from the beginning, as after stop().
        const_cast<OpenAlSource*>(this)->m_start = 0;
        return true;
    }

    bool is_paused() const override { return m_source && m_paused; }

    void set_volume(double volume) override {
        m_volume = volume;
        if (m_source) alSourcef(m_source, AL_GAIN, static_cast<ALfloat>(volume));
    }
    double volume() const override { return m_volume; }

    // A stream reads m_loop only when it meets the end of its file, so the device flag is set for
    // static voices alone.
    void set_looping(bool loop) override {
        m_loop = loop;
        if (m_source && m_mode == SourceMode::static_mode) alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }

    void seek(double seconds) override {
        seconds = std::clamp(seconds, 0.0, m_duration);
        if (!m_source) {
            // An idle voice only remembers the position; play() applies it.
            m_start = seconds;
            return;
        }
        if (m_mode == SourceMode::static_mode) {
            alSourcef(m_source, AL_SEC_OFFSET, static_cast<ALfloat>(seconds));
            return;
        }
        // Read before the stop below, which would overwrite it.
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // open_stream_at refills the same buffers, and OpenAL rejects new data for a buffer that
        // is still queued.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        open_stream_at(seconds);
        if (state == AL_PLAYING) alSourcePlay(m_source);
        if (state == AL_PAUSED) alSourcePause(m_source);
    }

    double tell() const override {
        if (!m_source) return m_start;
        if (m_mode == SourceMode::static_mode) {
            ALfloat offset = 0;
            alGetSourcef(m_source, AL_SEC_OFFSET, &offset);
            return offset;
        }
        ALint offset = 0;
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
        // The sample offset counts from the start of the current queue, so frames of buffers
        // already unqueued are added.
        const double frames = static_cast<double>(m_played_frames + offset);
        const double total = static_cast<double>(m_file->info.frames);
        // Played frames keep growing across loops. With a 96000-frame file at 48000 Hz, 104192
        // frames wrap to 8192, or about 0.17 s.
        return total > 0 ? std::fmod(frames, total) / m_file->info.samplerate : 0;
    }

    double duration() const override { return m_duration; }

    std::shared_ptr<AudioSource> clone() const override {
        // The copy shares the decoded buffer but starts idle, at volume 1, not looping and at
        // position 0.
        return std::make_shared<OpenAlSource>(m_device, m_path, m_mode, m_pcm, m_duration);
    }

    std::string describe() const override {
        return std::string(source_mode_name(m_mode)) + ":" + m_path;
    }

    // Called once per frame for voices holding a device source.
    void refill() {
        if (m_mode != SourceMode::stream || !m_source || !m_file) return;
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            // The size must be read before queue_chunk puts new data in the buffer.
            ALint size = 0;
            alGetBufferi(buffer, AL_SIZE, &size);
            // Samples take 2 bytes, so a full stereo chunk of 32768 bytes counts as 32768 / 4 =
            // 8192 frames.
            m_played_frames += size / (2 * m_channels);
            --m_queued;
            queue_chunk(buffer);
        }
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // OpenAL stops a source whose queue ran dry and does not restart it when buffers are
        // added, so playback is started again here.
        if (state == AL_STOPPED && m_queued > 0 && !m_paused) alSourcePlay(m_source);
    }

private:
    bool stream_finished() const { return m_eof && unplayed_buffers() == 0; }
    int unplayed_buffers() const {
        ALint queued = 0, processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        // Processed buffers stay in the queued count until unqueued: 3 queued with 2 processed
        // leaves 1 still to play.
        return queued - processed;
    }

    // Needs a held source with nothing queued. Returns false if the file cannot be opened or no
    // chunk was queued, as when a stream that does not loop starts at its very end.
    bool open_stream_at(double seconds) {
        try {
            if (!m_file) m_file = std::make_unique<SoundFile>(m_path);
        } catch (const std::exception&) {
            return false;
        }
        // The buffers are made once and kept across stops; a zero first element means they do not
        // exist yet.
        if (!m_stream_buffers[0]) alGenBuffers(static_cast<ALsizei>(stream_chunks), m_stream_buffers.data());
        const auto frame = static_cast<sf_count_t>(seconds * m_file->info.samplerate);
        sf_seek(m_file->handle, frame, SEEK_SET);
        m_played_frames = frame;
        m_eof = false;
        m_queued = 0;
        // A short file fills fewer buffers: 10000 frames without looping give chunks of 8192 and
        // 1808, then the third read sets m_eof, leaving m_queued at 2.
        for (ALuint buffer : m_stream_buffers) queue_chunk(buffer);
        return m_queued > 0;
    }

    // Fills `buffer` from the file and queues it; at the end of the file a
    // looping stream goes on from the start.
    void queue_chunk(ALuint buffer) {
        if (m_eof) return;
        std::vector<short> pcm = m_file->read(stream_chunk_frames);
        // Rewinds once only, so a file that yields no samples ends the stream instead of looping
        // here forever.
        if (pcm.empty() && m_loop) {
            sf_seek(m_file->handle, 0, SEEK_SET);
            pcm = m_file->read(stream_chunk_frames);
        }
        if (pcm.empty()) {
            m_eof = true;
            return;
        }
        pcm = to_playable(std::move(pcm), m_file->info.channels, &m_channels);
        alBufferData(buffer, format_of(m_channels), pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(short)),
                     m_file->info.samplerate);
        alSourceQueueBuffers(m_source, 1, &buffer);
        ++m_queued;
    }

    // Does nothing on an idle voice, so callers need not check. Closing the file means an idle
    // stream holds no file handle.
    void drop_source() {
        if (!m_source) return;
        m_device->voices.erase(this);
        m_device->release(m_source);
        m_source = 0;
        m_queued = 0;
        m_file.reset();
    }

    std::shared_ptr<Device> m_device;
    std::string m_path;
    SourceMode m_mode;
    std::shared_ptr<PcmBuffer> m_pcm;
    double m_duration;
    ALuint m_source = 0;
    bool m_paused = false;
    bool m_loop = false;
    double m_volume = 1;
    double m_start = 0;  // where the next play starts, seconds
    // Stream state.
    std::unique_ptr<SoundFile> m_file;
    std::array<ALuint, stream_chunks> m_stream_buffers{};
    // File position of the queue's start: the frame last sought to plus the frames of buffers
    // unqueued since, not wrapped at a loop.
    sf_count_t m_played_frames = 0;
    // Buffers on the source's queue, including played ones that refill() has not yet taken off.
    int m_queued = 0;
    int m_channels = 1;
    bool m_eof = false;
};

OpenAlBackend::OpenAlBackend(OpenAlOptions options) : m_device(std::make_shared<Device>()) {
    Device& d = *m_device;
    d.max_voices = options.max_voices;
    // Key and value pairs ended by a single 0, as alcCreateContext expects.
    std::vector<ALCint> attributes;
    if (options.loopback) {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
            throw std::runtime_error("OpenAL has no loopback devices");
        }
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        d.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        d.device = open ? open(nullptr) : nullptr;
        // Stereo float must match the buffer that render() hands over, two floats per frame.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                      ALC_FREQUENCY, options.rate, 0};
    } else {
        d.device = alcOpenDevice(nullptr);
        attributes = {ALC_FREQUENCY, options.rate, 0};
    }
    if (!d.device) throw std::runtime_error("no audio device");
    d.context = alcCreateContext(d.device, attributes.data());
    if (!d.context || !alcMakeContextCurrent(d.context)) {
        // The backend's destructor does not run after a throw here, so context and device are
        // released by hand.
        if (d.context) alcDestroyContext(d.context);
        alcCloseDevice(d.device);
        throw std::runtime_error("cannot create an audio context");
    }
}

OpenAlBackend::~OpenAlBackend() {
    Device& d = *m_device;
    // Voices still alive keep the device record but give up their sources.
    for (OpenAlSource* v : std::vector<OpenAlSource*>(d.voices.begin(), d.voices.end())) v->stop();
    // Every voice has been stopped by now, so the free list holds all the sources ever generated.
    if (!d.free_sources.empty()) alDeleteSources(static_cast<ALsizei>(d.free_sources.size()), d.free_sources.data());
    d.free_sources.clear();
    d.created = 0;
    // With no free sources and a limit of 0, acquire() returns 0, so play() on a surviving voice
    // returns false.
    d.max_voices = 0;
    // A context must not be current when it is destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(d.context);
    alcCloseDevice(d.device);
}

std::shared_ptr<AudioSource> OpenAlBackend::create_source(const std::string& path, SourceMode mode) {
    // Opened for streams too, so a bad path throws here rather than failing at play(). A stream
    // takes only the duration from it and opens its own handle when played.
    SoundFile file(path);
    const double duration = static_cast<double>(file.info.frames) / file.info.samplerate;
    if (mode == SourceMode::stream) return std::make_shared<OpenAlSource>(m_device, path, mode, nullptr, duration);

    int channels = 1;
    std::vector<short> pcm = to_playable(file.read(file.info.frames), file.info.channels, &channels);
    // Ownership is in place before the buffer is generated, so the throw below also deletes it.
    auto buffer = std::make_shared<PcmBuffer>();
    buffer->duration = duration;
    alGenBuffers(1, &buffer->buffer);
    alBufferData(buffer->buffer, format_of(channels), pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(short)),
                 file.info.samplerate);
    if (alGetError() != AL_NO_ERROR) throw std::runtime_error(al_error_text("alBufferData"));
    return std::make_shared<OpenAlSource>(m_device, path, mode, std::move(buffer), duration);
}

void OpenAlBackend::stop_all() {
    // Walks a copy, because stop() erases the voice from the set being read.
    for (OpenAlSource* v : std::vector<OpenAlSource*>(m_device->voices.begin(), m_device->voices.end())) v->stop();
}

void OpenAlBackend::update(double) {
    for (OpenAlSource* v : std::vector<OpenAlSource*>(m_device->voices.begin(), m_device->voices.end())) v->refill();
}

std::vector<float> OpenAlBackend::render(int frames) {
    // Only a loopback device has the render function; with an ordinary device this throws.
    if (!m_device->render) throw std::logic_error("render needs a loopback device");
    // Interleaved stereo: 480 frames give 960 floats.
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    m_device->render(m_device->device, out.data(), frames);
    return out;
}

int OpenAlBackend::device_sources_in_use() const { return m_device->in_use(); }

std::string OpenAlBackend::device_name() const {
    const ALCchar* name = alcGetString(m_device->device, ALC_DEVICE_SPECIFIER);
    return name ? name : "";
}

}  // namespace zq
