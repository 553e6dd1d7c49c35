// zq6-sim: plays a stage headless from its level files and reports the
// outcome (see run_sim_tool).

#include <iostream>
#include <string_view>
#include <vector>

#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/templates/templates.hpp"
#include "framework/tools/stage_runner.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    zq::StageProgram program;
    program.registrations = {&zq::register_components, &zq::register_framework_behaviours,
                             &zq::register_framework_templates};
    return zq::run_sim_tool(args, std::cout, std::cerr, program);
}
