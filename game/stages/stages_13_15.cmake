# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_13_15.cpp stage_13_obelisks.cpp stage_14.cpp stage_14_buildings.cpp stage_14_village.cpp
     stage_15_easter_eggs.cpp)
list(APPEND ZQ_STAGE_TESTS stages_13_15_test.cpp stage_bosses_test.cpp)
# stage 13
list(APPEND ZQ_STAGE_SOURCES stage_13.cpp stage_13_tower.cpp stage_13_sorcerers.cpp stage_13_boss.cpp)
list(APPEND ZQ_STAGE_TESTS stage_13_test.cpp)
# stage 15
list(APPEND ZQ_STAGE_SOURCES stage_15.cpp stage_15_zeduravur.cpp stage_15_soldier.cpp stage_15_boss.cpp stage_15_swamps.cpp)
list(APPEND ZQ_STAGE_TESTS stage_15_test.cpp)
