// zq6-data: checks and prints the game's data files (see run_data_tool).

#include <iostream>
#include <string_view>
#include <vector>

#include "game/balance/build_target.hpp"
#include "framework/tools/data_tool.hpp"

int main(int argc, char** argv) {
    zq::game::read_data_for_this_build();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return zq::run_data_tool(args, std::cout, std::cerr);
}
