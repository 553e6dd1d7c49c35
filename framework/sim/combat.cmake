# Health and damage, experience, pops, damage texts, goal line.
zq_module(NAME sim_combat
  SOURCES
    damage.cpp
    health_system.cpp
    xp_tracking_systems.cpp
    pops_systems.cpp
    goal_line_system.cpp
  TESTS
    damage_test.cpp
    health_system_test.cpp
    xp_tracking_systems_test.cpp
    pops_systems_test.cpp
    goal_line_system_test.cpp
  DEPS sim
  BENCH health_bench.cpp
)
