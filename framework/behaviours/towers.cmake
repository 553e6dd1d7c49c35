# Shooting towers and the construction, rays and shotgun, and the two player
# powers; register_tower_behaviours registers all three files' records.
zq_module(NAME behaviours_towers
  SOURCES
    towers.cpp
    shooting_towers.cpp
    rays.cpp
    shotgun.cpp
    powers.cpp
  TESTS
    shooting_towers_test.cpp
    rays_test.cpp
    shotgun_test.cpp
    powers_test.cpp
  DEPS sim behaviours_bullet_kit script script_targets script_motion script_vis sim_lists sim_towers world_paths world_grid world_level
)
if(TARGET zq_behaviours_towers_test)
  # the silence modifiers, for the silenced power tests
  target_link_libraries(zq_behaviours_towers_test PRIVATE zq_stage zq_templates zq_world_paths zq_world_grid zq_engine zq_behaviours_modifiers)
endif()
