# The teleport and polymorph modifiers.
zq_module(NAME behaviours_transforms
  SOURCES
    transforms.cpp
  TESTS
    transforms_test.cpp
  DEPS sim behaviours_modifiers script script_vis script_motion script_targets world_paths
)
if(TARGET zq_behaviours_transforms_test)
  target_link_libraries(zq_behaviours_transforms_test PRIVATE zq_stage zq_templates zq_world_paths zq_world_grid zq_engine)
endif()
