#pragma once
// A sound data folder made on disk for one test, with a null backend and a
// database over it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/engine/null_audio.hpp"
#include "framework/engine/sound_db.hpp"

namespace zq::sound_test {

/// A folder under the temporary directory, removed with the object.
class SoundFolder {
public:
    explicit SoundFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("zq_sound_" + name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path / "files");
    }
    ~SoundFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    SoundFolder(const SoundFolder&) = delete;
    SoundFolder& operator=(const SoundFolder&) = delete;

    /// Writes `text` to the file `name` inside the folder.
    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name) << text;
    }
    /// Writes stand-in audio files (the null backend reads nothing).
    void audio(const std::vector<std::string>& names, const std::string& under = "files") const {
        for (const auto& n : names) write(under + "/" + n, "audio");
    }

    std::filesystem::path path;
};

/// A database on a null backend with every line captured.
struct SoundRig {
    explicit SoundRig(std::uint64_t seed = 7) : random(Random::from_seed(seed)) {
        logs.add_sink(capture);
        logs.set_level(LogLevel::debug);
    }
    /// Error lines so far.
    std::vector<std::string> errors() const { return capture->texts(LogLevel::error); }

    LogHub logs{LogOptions{LogLevel::debug, false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Random random;
    NullAudioBackend backend;
    SoundDatabase db{backend, logs, random};
};

}  // namespace zq::sound_test
