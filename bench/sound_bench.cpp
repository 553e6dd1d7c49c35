// One frame of sound updates: 64 sources playing and 200 new requests.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/engine/null_audio.hpp"
#include "framework/engine/sound_db.hpp"

namespace zq {
namespace {

// Appending avoids a false -Wrestrict of g++ 12 on "S" + to_string().
std::string sound_id(int i) {
    std::string id = "S";
    id += std::to_string(i);
    return id;
}

// Writes a throwaway sound folder that db.init() reads, and deletes it again when the benchmark
// function returns. `path` is declared last but is still initialised before the constructor body
// uses it.
struct BenchFolder {
    BenchFolder() {
        std::filesystem::create_directories(path / "files");
        std::ofstream(path / "settings.tbl")
            << "return { source_groups = { SFX = { max_sources = 32 }, BULLETS = { max_sources = 32 } } }";
        std::string sounds = "return {\n";
        std::string files;
        // Even numbers go to BULLETS and odd ones to SFX, ten each; 0, 5, 10 and 15 also get a
        // delay. So S5 names s5.wav in SFX with delay 0.05.
        for (int i = 0; i < 20; ++i) {
            const std::string n = std::to_string(i);
            sounds += "  S" + n + " = { files = { \"s" + n + ".wav\" }, source_group = \"" +
                      (i % 2 ? "SFX" : "BULLETS") + "\"" + (i % 5 == 0 ? ", delay = 0.05" : "") + " },\n";
            files += "\"s" + n + ".wav\", ";
            std::ofstream(path / "files" / ("s" + n + ".wav")) << "audio";
        }
        std::ofstream(path / "sounds.tbl") << sounds << "}";
        std::ofstream(path / "groups.tbl") << "return { all = { files = { " << files << "} } }";
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path = std::filesystem::temp_directory_path() / "zq_sound_bench";
};

void BM_SoundFrame64Playing200Requests(benchmark::State& state) {
    BenchFolder folder;
    LogHub logs(LogOptions{LogLevel::error, false});
    Random random = Random::from_seed(1);
    NullAudioBackend backend;
    backend.default_duration = 1e9;  // nothing ends by itself: 64 stay playing
    SoundDatabase db(backend, logs, random);
    db.init(folder.path.string());
    db.load_group("all");
    // 64 is three rounds of the 20 ids plus four, so S0 to S3 are queued four times and the rest
    // three times.
    for (int i = 0; i < 64; ++i) db.queue(sound_id(i % 20));
    // Runs outside the timed loop, so the cost of these first requests is not measured.
    db.update(1.0 / 60);
    // Built beforehand so that the loop times no string building; each id comes up ten times.
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) ids.push_back(sound_id(i % 20));
    for (auto _ : state) {
        for (const auto& id : ids) db.queue(id);
        db.update(1.0 / 60);
    }
    state.counters["active"] =
        static_cast<double>(db.active_sources("SFX").size() + db.active_sources("BULLETS").size());
}
BENCHMARK(BM_SoundFrame64Playing200Requests);

}  // namespace
}  // namespace zq
