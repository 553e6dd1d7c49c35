# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_16_18.cpp)
list(APPEND ZQ_STAGE_SOURCES stage_16.cpp stage_16_kit.cpp stage_16_killer.cpp stage_16_treants.cpp stage_16_sprout.cpp)
list(APPEND ZQ_STAGE_TESTS stage_16_test.cpp)
