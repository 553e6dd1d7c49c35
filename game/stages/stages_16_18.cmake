# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_16_18.cpp)
# Stage 17.
list(APPEND ZQ_STAGE_SOURCES stage_17.cpp stage_17_joust.cpp stage_17_paladins.cpp stage_17_duel.cpp
     stage_17_blacksmith.cpp)
