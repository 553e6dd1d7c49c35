// zq6-stage-paths: fills the lanes of a paths file from its curves, so the
// stored lanes are always the generator's and never written by hand.
// Usage: zq6-stage-paths FILE... (each file is rewritten in place).

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: zq6-stage-paths FILE...\n";
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            std::cerr << name << ": cannot be read\n";
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        std::optional<zq::PathFile> file = zq::read_paths_file(text.str(), error);
        if (!file) {
            std::cerr << name << ": " << error << "\n";
            return 2;
        }
        std::optional<zq::GeneratedPaths> lanes = zq::generate_paths(file->curves);
        if (!lanes) {
            std::cerr << name << ": the curves give no lanes\n";
            return 2;
        }
        file->paths = lanes->paths;
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << zq::paths_file_text(*file);
        if (!out) {
            std::cerr << name << ": cannot be written\n";
            return 2;
        }
    }
    return 0;
}
