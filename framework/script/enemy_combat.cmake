# Enemy steps: waits, walking and blocking; ranged and melee attacks and the
# combined walk-melee-ranged pass.
zq_module(NAME script_enemy_combat
  SOURCES
    enemy_walk.cpp
    enemy_attacks.cpp
  TESTS
    enemy_walk_test.cpp
    enemy_attacks_test.cpp
  DEPS script script_targets script_motion script_vis sim sim_lists world_paths world_grid engine
)
