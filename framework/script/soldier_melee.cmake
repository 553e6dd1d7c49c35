# Soldier and hero melee: the interruption test and waits shared by every
# soldier step, the melee executors, and the block-and-attack loop.
zq_module(NAME script_soldier_melee
  SOURCES
    soldier_waits.cpp
    soldier_melee.cpp
  TESTS
    soldier_waits_test.cpp
    soldier_melee_test.cpp
  DEPS script script_targets script_motion script_vis sim sim_lists world_grid engine
)
