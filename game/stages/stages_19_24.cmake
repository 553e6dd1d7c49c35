# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_19_24.cpp)
# Stages 19 and 20 (both scripts in stage_19.cpp). Their egg tests tap
# through the GUI, which stage 17's block links into the stage tests.
list(APPEND ZQ_STAGE_SOURCES stage_19.cpp)
list(APPEND ZQ_STAGE_TESTS stage_19_test.cpp)
# Stage 21.
list(APPEND ZQ_STAGE_SOURCES stage_21.cpp stage_21_kit.cpp stage_21_controller.cpp stage_21_throne.cpp stage_21_decos.cpp
     stage_21_cinematics.cpp)
list(APPEND ZQ_STAGE_TESTS stage_21_test.cpp)
# Stage 22.
list(APPEND ZQ_STAGE_SOURCES stage_22.cpp stage_22_elves.cpp)
list(APPEND ZQ_STAGE_TESTS stage_22_test.cpp)
# Stage 23.
list(APPEND ZQ_STAGE_SOURCES stage_23.cpp stage_23_druid.cpp stage_23_bear.cpp stage_23_brewer.cpp)
# Its tests play through the GUI kit, which the stage tests link (stages_16_18.cmake).
list(APPEND ZQ_STAGE_TESTS stage_23_test.cpp)
# Whole runs of stages 19, 20, 22 and 23 meeting each object of their stories.
list(APPEND ZQ_STAGE_TESTS stage_19_23_story_test.cpp)
# The test stage's cases.
list(APPEND ZQ_STAGE_TESTS stage_test_case_test.cpp)
# Stage 24.
list(APPEND ZQ_STAGE_SOURCES stage_24.cpp stage_24_fleet.cpp stage_24_faro.cpp stage_24_boss.cpp stage_test_case.cpp
     stage_test_cases_24.cpp)
list(APPEND ZQ_STAGE_TESTS stage_24_test.cpp)
# Every stage's wave sheets: rows in their header's columns, on the stage's roads.
list(APPEND ZQ_STAGE_TESTS wave_roads_test.cpp)
