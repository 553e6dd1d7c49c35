# Every framework behaviour record, registered in order, and the tests that
# play whole stages with them.
zq_module(NAME behaviours_all
  SOURCES
    framework_behaviours.cpp
  TESTS
    behaviour_stage_test.cpp
  DEPS sim behaviours_decor behaviours_transforms behaviours_enemies behaviours_soldiers
       behaviours_towers behaviours_bullets behaviours_projectiles behaviours_auras behaviours_modifiers
       stage templates world_paths world_grid engine
)
