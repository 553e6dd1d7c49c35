// zq6: the game program (see run_zq6).

#include <iostream>
#include <string>
#include <vector>

#include "framework/persist/save_folder.hpp"
#include "game/app/zq6_app.hpp"

// Passes the arguments after the program name to run_zq6 and returns its result as the exit
// status.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return zq::run_zq6(args, zq::process_env, std::cout, std::cerr);
}
