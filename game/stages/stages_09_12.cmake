# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_09_12.cpp stage_09.cpp stage_10.cpp stage_10_objects.cpp stage_10_boss.cpp stage_10_puddles.cpp)
# Drops on strings (stages 11 and 12) and stage 12.
list(APPEND ZQ_STAGE_SOURCES stage_rappel.cpp stage_12.cpp stage_12_objects.cpp)
list(APPEND ZQ_STAGE_TESTS stage_rappel_test.cpp stage_12_test.cpp)
list(APPEND ZQ_STAGE_SOURCES stage_11.cpp stage_11_dark.cpp stage_11_spiders.cpp)
list(APPEND ZQ_STAGE_TESTS stages_09_12_test.cpp)
list(APPEND ZQ_STAGE_TESTS stage_11_test.cpp)
# What the stages hide takes no tower shot (stages 10, 11, 13, 14).
list(APPEND ZQ_STAGE_TESTS stage_hidden_targets_test.cpp)
