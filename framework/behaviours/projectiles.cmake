# Missiles, bolts, fireballs and illusion bullets.
zq_module(NAME behaviours_projectiles
  SOURCES
    projectiles.cpp
    missiles.cpp
    bolts.cpp
    fireballs.cpp
  TESTS
    missiles_test.cpp
    bolts_test.cpp
    fireballs_test.cpp
  DEPS sim behaviours_bullet_kit script script_targets script_vis world_paths world_grid
       stage templates engine  # the tests play whole stages
)
