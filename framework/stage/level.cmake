# The level system: start, tick and outcome of a stage run.
zq_module(NAME stage_level
  SOURCES
    level_system.cpp
    level_needs.cpp
  TESTS
    level_system_test.cpp
  DEPS sim world_level sim_towers engine skeletal world_paths world_grid
)
# The tests play the fixture level, whose entities are base templates.
if(TARGET zq_stage_level_test)
  target_link_libraries(zq_stage_level_test PRIVATE zq_templates)
endif()
