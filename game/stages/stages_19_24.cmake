# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_19_24.cpp)
