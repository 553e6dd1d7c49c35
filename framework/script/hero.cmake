# Hero rally, teleport and transfer, death and respawn (experience and
# level-up sit in the base library, so the soldier steps earn skill experience).
zq_module(NAME script_hero
  SOURCES
    hero_support.cpp
    hero_moves.cpp
    hero_death.cpp
  TESTS
    hero_moves_test.cpp
    hero_death_test.cpp
  DEPS script script_targets script_motion script_vis sim sim_combat world_paths world_grid
)
