# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_06_08.cpp)
list(APPEND ZQ_STAGE_TESTS)
