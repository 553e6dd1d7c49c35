/*
 * Settles the game data folder first, then collects the registrations that read from it.
 */
#include "game/app/zq6_registrations.hpp"

#include "framework/tools/stage_fixture.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/registration/game_registration.hpp"
#include "zq6_build_paths.hpp"

namespace zq {

std::vector<Registration> zq6_registrations(const std::filesystem::path& data_dir) {
    if (!game::use_game_data_dir_if_complete(data_dir))
        game::use_game_data_dir(std::filesystem::path(ZQ6_SOURCE_DIR) / "data");
    std::vector<Registration> registrations = game::game_registrations();
    // With ec, a failed lookup of the marker counts as absent instead of throwing, leaving the
    // test templates out.
    std::error_code ec;
    if (std::filesystem::exists(data_dir / k_test_stage_marker, ec))
        registrations.push_back(&register_stage_fixture_templates);
    return registrations;
}

}  // namespace zq
