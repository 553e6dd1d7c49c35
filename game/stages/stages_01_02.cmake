# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_01_02.cpp stage_01.cpp stage_01_objects.cpp stage_02.cpp stage_02_objects.cpp)
list(APPEND ZQ_STAGE_TESTS stages_01_02_test.cpp stage_01_objects_test.cpp stage_02_objects_test.cpp)
# Fills a paths file's lanes from its curves (data/levels/levelNN_paths.tbl).
add_executable(zq6-stage-paths ${CMAKE_CURRENT_SOURCE_DIR}/stage_paths_tool.cpp)
target_link_libraries(zq6-stage-paths PRIVATE zq_world_paths)
