# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_06_08.cpp stage_06.cpp stage_06_varor.cpp stage_06_brooms.cpp stage_06_books.cpp stage_07.cpp
     stage_07_bushes.cpp stage_07_barn.cpp stage_08.cpp stage_08_objects.cpp stage_08_phases.cpp stage_08_boss.cpp stage_08_crows.cpp
     stage_08_city.cpp stage_08_goblins.cpp stage_08_templars.cpp stage_68_decals.cpp stage_paths.cpp)
list(APPEND ZQ_STAGE_TESTS stages_06_08_test.cpp stage_07_barn_test.cpp stage_06_spells_test.cpp stage_08_crows_test.cpp
     stage_08_phases_test.cpp stage_08_objects_test.cpp)
# Rewrites stage paths files with the lanes generated from their curves.
zq_program(NAME zq6-stage-paths-06-08 SOURCES stage_paths_main.cpp DEPS game_stages)
