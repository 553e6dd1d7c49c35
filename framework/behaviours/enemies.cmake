# Enemy routines, the spawners and the mega spawner.
zq_module(NAME behaviours_enemies
  SOURCES
    enemies.cpp
    enemy_routines.cpp
    spawners.cpp
    mega_spawner.cpp
  TESTS
    enemy_routines_test.cpp
    spawners_test.cpp
    mega_spawner_test.cpp
  DEPS sim script script_targets script_motion script_enemy_combat script_enemy_life
       sim_lists  # count groups
       sim_extra  # seen marks
       world_paths world_level sim
       stage templates world_grid engine  # the behaviour test stage
)
