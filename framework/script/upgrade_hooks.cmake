# Upgrade hooks and the script helper export table.
zq_module(NAME script_upgrade_hooks
  SOURCES
    upgrade_hooks.cpp
    script_exports.cpp
  TESTS
    upgrade_hooks_test.cpp
    script_exports_test.cpp
  DEPS script script_targets script_motion script_vis script_soldier_melee script_soldier_support script_hero
       script_enemy_combat script_enemy_life
       sim sim_lists sim_combat
       sim_towers  # the upgrade tree
)
