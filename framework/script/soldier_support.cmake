# Soldier ranged and timed steps; rally, upkeep, revive and death.
zq_module(NAME script_soldier_support
  SOURCES
    soldier_ranged.cpp
    soldier_rally.cpp
  TESTS
    soldier_ranged_test.cpp
    soldier_rally_test.cpp
  DEPS script script_soldier_melee script_targets script_motion script_vis sim sim_lists engine
)
