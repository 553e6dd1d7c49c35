// zq6-sounds: makes the game's placeholder audio files from its sound data.
// Every file a sound or group names gets a synthetic sound chosen by the
// sound's source group and a hash of the file name, so the output is the
// same on every machine and no audio file is ever committed.
//
//   zq6-sounds --data data/sounds --out build/sounds
//   (writes build/sounds/files/<file name> and build/sounds/files.stamp)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "framework/engine/null_audio.hpp"
#include "framework/engine/sound_db.hpp"
#include "framework/engine/sound_synth.hpp"
#include "framework/platform/audio_files.hpp"

namespace {

// Names from the data become paths under the output folder only when they
// stay inside it.
bool plain_relative(const std::string& name) {
    const std::filesystem::path p(name);
    if (name.empty() || p.is_absolute()) return false;
    for (const auto& part : p) {
        if (part == "..") return false;
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: zq6-sounds --data DIR --out DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--data") data = argv[i + 1];
        else if (flag == "--out") out = argv[i + 1];
        else return usage();
    }
    if (data.empty() || out.empty() || argc % 2 == 0) return usage();

    zq::LogHub logs;
    zq::Random random = zq::Random::from_seed(1);
    zq::NullAudioBackend backend;
    zq::SoundDatabase db(backend, logs, random);
    if (!db.init(data)) return 2;

    // The kind of each file: a sound's source group wins over the file name.
    std::map<std::string, zq::SynthKind> files;
    for (const auto& [id, def] : db.sounds()) {
        for (const auto& f : def.files) files.try_emplace(f, zq::synth_kind_for(def.source_group, f));
    }
    for (const auto& [name, group] : db.groups()) {
        for (const auto& f : group->files) files.try_emplace(f, zq::synth_kind_for("", f));
    }

    const std::filesystem::path folder = std::filesystem::path(out) / "files";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int failures = 0;
    for (const auto& [name, kind] : files) {
        if (!plain_relative(name)) {
            std::fprintf(stderr, "zq6-sounds: %s: not a plain file name\n", name.c_str());
            ++failures;
            continue;
        }
        const std::filesystem::path target = folder / name;
        std::filesystem::create_directories(target.parent_path(), ec);
        const zq::SynthSound sound = zq::synthesize(name, kind);
        if (auto error = zq::write_audio_file(target.string(), sound.samples, sound.rate)) {
            std::fprintf(stderr, "zq6-sounds: %s\n", error->c_str());
            ++failures;
        }
    }
    if (failures > 0) return 1;
    std::ofstream(std::filesystem::path(out) / "files.stamp") << files.size() << "\n";
    std::printf("zq6-sounds: wrote %zu files to %s\n", files.size(), folder.string().c_str());
    return 0;
}
