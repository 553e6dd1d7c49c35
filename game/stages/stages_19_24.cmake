# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_19_24.cpp)
# Stage 19.
list(APPEND ZQ_STAGE_SOURCES stage_19.cpp)
# Stage 21.
list(APPEND ZQ_STAGE_SOURCES stage_21.cpp)
# Stage 22.
list(APPEND ZQ_STAGE_SOURCES stage_22.cpp stage_22_elves.cpp)
list(APPEND ZQ_STAGE_TESTS stage_22_test.cpp)
# Stage 23.
list(APPEND ZQ_STAGE_SOURCES stage_23.cpp)
# Stage 24.
list(APPEND ZQ_STAGE_SOURCES stage_24.cpp)
