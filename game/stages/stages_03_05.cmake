# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_03_05.cpp stage_03_objects.cpp stage_04.cpp stage_05.cpp stage_05_tree.cpp)
list(APPEND ZQ_STAGE_TESTS stage_paths_03_05_test.cpp stages_03_05_test.cpp stage_objects_03_05_test.cpp
     hero_plans_test.cpp)
