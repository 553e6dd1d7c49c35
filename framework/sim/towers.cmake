# Template patches, tower upgrades, mage rescaling and the upgrade tree.
zq_module(NAME sim_towers
  SOURCES
    template_patches.cpp
    tower_upgrade_system.cpp
    game_upgrades_system.cpp
    upgrade_tree.cpp
  TESTS
    template_patches_test.cpp
    tower_upgrade_system_test.cpp
    game_upgrades_system_test.cpp
  DEPS sim sim_lists
)
