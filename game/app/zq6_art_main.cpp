// zq6-art: writes our own placeholder atlases for every image name the
// game's data refers to, one description file and its PNG atlases per
// texture group. The same data always gives the same files; files whose
// contents would not change are left alone, so running it on every build
// costs little.
//
//   zq6-art --out DIR [--data DIR]...     (default data folder: data)

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/file_io.hpp"
#include "framework/engine/placeholder_art.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_image.hpp"

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int usage() {
    std::cerr << "usage: zq6-art --out DIR [--data DIR]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> data;
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--data" || a == "--out") && i + 1 < argc) {
            (a == "--data" ? data.emplace_back(argv[++i]) : out = argv[++i]);
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    if (data.empty()) data.emplace_back("data");

    zq::ArtCatalogue catalogue;
    for (const auto& d : data) catalogue.collect(d);
    catalogue.finish();
    for (const std::string& e : catalogue.errors()) std::cerr << "zq6-art: " << e << "\n";

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::cerr << "zq6-art: " << out.string() << ": " << ec.message() << "\n";
        return 1;
    }
    zq::SdlContext sdl;
    int written = 0;
    const auto groups = catalogue.groups();
    for (const std::string& name : groups) {
        const zq::GeneratedGroup g = zq::generate_group(catalogue, name);
        const std::string text = zq::write_atlas_description(g.description);
        const auto desc = out / (name + ".atlas");
        bool same = std::filesystem::exists(desc) && read_text(desc) == text;
        for (const auto& a : g.description.atlases) same = same && std::filesystem::exists(out / a.file);
        if (same) continue;
        for (std::size_t i = 0; i < g.images.size(); ++i) {
            const auto file = out / g.description.atlases[i].file;
            const auto tmp = out / (g.description.atlases[i].file + ".tmp");
            std::string error;
            if (!zq::save_png(g.images[i], tmp.string(), &error)) {
                std::cerr << "zq6-art: " << error << "\n";
                return 1;
            }
            std::filesystem::rename(tmp, file, ec);
            if (ec) {
                std::cerr << "zq6-art: " << file.string() << ": " << ec.message() << "\n";
                return 1;
            }
        }
        // The description last: a reader that finds it finds its atlases too.
        if (auto error = zq::write_file_replacing(desc, text)) {
            std::cerr << "zq6-art: " << *error << "\n";
            return 1;
        }
        ++written;
    }
    std::cout << "zq6-art: " << catalogue.images().size() << " images in " << groups.size() << " groups, "
              << written << " written to " << out.string() << "\n";
    return catalogue.errors().empty() ? 0 : 1;
}
