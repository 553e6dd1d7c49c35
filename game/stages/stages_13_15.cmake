# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_13_15.cpp stage_13_obelisks.cpp stage_14.cpp stage_14_buildings.cpp stage_14_village.cpp
     stage_15_easter_eggs.cpp
     stage_15.cpp stage_15_zeduravur.cpp stage_15_soldier.cpp stage_15_boss.cpp stage_15_swamps.cpp)
list(APPEND ZQ_STAGE_TESTS stages_13_15_test.cpp
     stage_15_test.cpp)
