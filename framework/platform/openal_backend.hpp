#pragma once
// The audio backend on OpenAL Soft, with libsndfile decoding WAV and Ogg
// files. "static" files are decoded whole into one device buffer that every
// voice of the file shares; "stream" files are read in short chunks while
// they play. A voice holds a device source only while it plays or is
// paused, so pools of many voices never exhaust the device.

#include <memory>
#include <string>
#include <vector>

#include "framework/engine/audio_source.hpp"

namespace zq {

/// How the device is opened.
struct OpenAlOptions {
    /// A loopback device: nothing reaches a sound card and render() pulls the
    /// mixed output on demand (tests, offline checks).
    bool loopback = false;
    int rate = 44100;
    /// Device sources this backend uses at most; a voice that finds none
    /// free does not start.
    int max_voices = 64;
};

/// The OpenAL device, its context and the voices that use it. One at a time:
/// the current context is process-wide.
class OpenAlBackend final : public AudioBackend {
public:
    /// Opens the default device (or a loopback one); throws
    /// std::runtime_error when there is none. The context becomes current.
    explicit OpenAlBackend(OpenAlOptions options = {});
    ~OpenAlBackend() override;
    OpenAlBackend(const OpenAlBackend&) = delete;
    OpenAlBackend& operator=(const OpenAlBackend&) = delete;

    std::shared_ptr<AudioSource> create_source(const std::string& path, SourceMode mode) override;
    void stop_all() override;
    /// Refills the buffers of playing streams.
    void update(double dt) override;

    /// Loopback devices only: the next `frames` stereo frames of mixed
    /// output, interleaved floats.
    std::vector<float> render(int frames);
    /// Device sources held by voices now.
    int device_sources_in_use() const;
    /// The device's name as OpenAL reports it.
    std::string device_name() const;

    struct Device;

private:
    std::shared_ptr<Device> m_device;
};

}  // namespace zq
