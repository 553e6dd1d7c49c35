# Enemy water and cliff forms, enemy death, taunts, the path spawner step and
# the trigger deck.
zq_module(NAME script_enemy_life
  SOURCES
    enemy_terrain.cpp
    enemy_death.cpp
    taunts_spawner.cpp
  TESTS
    enemy_terrain_test.cpp
    enemy_death_test.cpp
    taunts_spawner_test.cpp
  DEPS script script_enemy_combat script_motion script_vis sim engine world_paths world_grid
)
