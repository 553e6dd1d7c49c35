# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_19_24.cpp)
# Stage 19.
list(APPEND ZQ_STAGE_SOURCES stage_19.cpp)
# Stage 21.
list(APPEND ZQ_STAGE_SOURCES stage_21.cpp)
# Stage 22.
list(APPEND ZQ_STAGE_SOURCES stage_22.cpp)
# Stage 23.
list(APPEND ZQ_STAGE_SOURCES stage_23.cpp)
# Stage 24.
list(APPEND ZQ_STAGE_SOURCES stage_24.cpp stage_24_fleet.cpp stage_24_faro.cpp stage_24_boss.cpp stage_test_case.cpp
     stage_test_cases_24.cpp)
list(APPEND ZQ_STAGE_TESTS stage_24_test.cpp)
