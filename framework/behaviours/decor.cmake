# Decorations and controllers, level objects and the taunts controller.
zq_module(NAME behaviours_decor
  SOURCES
    decor.cpp
    decorations.cpp
    level_objects.cpp
    taunts_controller.cpp
  TESTS
    decorations_test.cpp
    level_objects_test.cpp
    taunts_controller_test.cpp
  DEPS sim script script_vis script_motion script_enemy_life world_paths world_level engine
)
if(TARGET zq_behaviours_decor_test)
  target_link_libraries(zq_behaviours_decor_test PRIVATE zq_stage zq_templates zq_world_paths zq_world_grid zq_engine)
endif()
