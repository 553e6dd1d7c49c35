# Soldier and hero bases, and the barrack towers that keep soldiers.
zq_module(NAME behaviours_soldiers
  SOURCES
    soldiers.cpp
    soldier_bases.cpp
    barracks.cpp
  TESTS
    soldier_bases_test.cpp
    barracks_test.cpp
  DEPS sim script script_targets script_vis script_soldier_melee script_soldier_support script_hero
       script_upgrade_hooks  # power steps and the courage heal
       stage templates world_paths world_grid engine  # the behaviour test stage
)
