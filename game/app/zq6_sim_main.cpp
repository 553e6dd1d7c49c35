// zq6-sim: plays a stage headless from its level files and reports the
// outcome (see run_sim_tool), with every game record and template loaded.

#include <iostream>
#include <string_view>
#include <vector>

#include "game/balance/build_target.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/app/zq6_registrations.hpp"
#include "game/registration/game_registration.hpp"

int main(int argc, char** argv) {
    zq::game::read_data_for_this_build();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string_view data;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--data") data = args[i + 1];
    zq::StageProgram program = zq::game::game_stage_program();
    program.registrations = zq::zq6_registrations(std::filesystem::path(data));
    return zq::run_sim_tool(args, std::cout, std::cerr, program);
}
