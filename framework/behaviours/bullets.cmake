# Arrows and bombs: the projectiles that fly a ballistic arc, then hit one
# target or blast an area.
zq_module(NAME behaviours_bullets
  SOURCES
    bullets.cpp
    arrows.cpp
    bombs.cpp
  TESTS
    arrows_test.cpp
    bombs_test.cpp
  DEPS sim behaviours_bullet_kit script script_targets script_motion script_vis sim_towers world_grid
       stage templates world_paths engine  # the behaviour test stage
)
