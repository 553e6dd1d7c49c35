// zq6-stage-paths-06-08 FILE...: rewrites each stage paths file with the lanes
// generated from its curves.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "game/stages/stage_paths.hpp"

// Rewrites every path file named on the command line in place through regenerate_path_lanes. A
// file that fails is reported and skipped while the rest still run; the exit status is then 1, and
// 2 is kept for a call without files.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: zq6-stage-paths-06-08 LEVEL_paths.tbl...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << argv[i] << ": cannot be read\n";
            status = 1;
            continue;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        const std::optional<std::string> out = zq::game::regenerate_path_lanes(text.str(), error);
        if (!out) {
            std::cerr << argv[i] << ": " << error << "\n";
            status = 1;
            continue;
        }
        // The input is closed before the same path is opened with trunc.
        in.close();
        std::ofstream(argv[i], std::ios::binary | std::ios::trunc) << *out;
    }
    return status;
}
