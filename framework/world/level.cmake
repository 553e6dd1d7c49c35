# Level files and stage scripts, level patches, the level entity utilities,
# level progression and its texts.
zq_module(NAME world_level
  SOURCES
    level_files.cpp
    level_writer.cpp
    level_patches.cpp
    level_entities.cpp
    level_progress.cpp
  TESTS
    level_files_test.cpp
    level_patches_test.cpp
    level_entities_test.cpp
    level_progress_test.cpp
  DEPS core sim engine sim_lists sim_towers world_paths world_grid
)
if(TARGET zq_world_level_test)
  target_link_libraries(zq_world_level_test PRIVATE zq_templates)
endif()
