# Status, damage and healing, and stat modifiers.
zq_module(NAME behaviours_modifiers
  SOURCES
    modifiers.cpp
    status_modifiers.cpp
    damage_modifiers.cpp
    stat_modifiers.cpp
  TESTS
    status_modifiers_test.cpp
    damage_modifiers_test.cpp
    stat_modifiers_test.cpp
  DEPS sim script script_vis script_motion sim_combat
)
if(TARGET zq_behaviours_modifiers_test)
  target_link_libraries(zq_behaviours_modifiers_test PRIVATE zq_stage zq_templates zq_world_paths zq_world_grid zq_engine)
endif()
