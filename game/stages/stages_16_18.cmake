# Sources and tests of this stage group (added to game_stages).
list(APPEND ZQ_STAGE_SOURCES stages_16_18.cpp)
# Stage 17.
list(APPEND ZQ_STAGE_SOURCES stage_17.cpp stage_17_joust.cpp stage_17_paladins.cpp stage_17_duel.cpp
     stage_17_blacksmith.cpp)
list(APPEND ZQ_STAGE_TESTS stage_17_test.cpp)
# Stage 17's tests play through the GUI: its kit, on the generated art.
function(zq_stage_17_gui_tests)
  if(TARGET zq_game_stages_test)
    target_link_libraries(zq_game_stages_test PRIVATE zq_game_gui zq_tools_stage_fixture zq_platform zq_shell_kit zq_shell)
    target_compile_definitions(zq_game_stages_test PRIVATE ZQ_ART_DIR="${CMAKE_BINARY_DIR}/art")
    add_dependencies(zq_game_stages_test zq6_art_assets)
  endif()
endfunction()
cmake_language(DEFER CALL zq_stage_17_gui_tests)
list(APPEND ZQ_STAGE_SOURCES stage_16.cpp stage_16_kit.cpp stage_16_killer.cpp stage_16_treants.cpp stage_16_sprout.cpp)
list(APPEND ZQ_STAGE_TESTS stage_16_test.cpp)
# Stage 18: phases, nightfall, portals.
list(APPEND ZQ_STAGE_SOURCES stage_18.cpp stage_18_night.cpp stage_18_phases.cpp stage_18_relocate.cpp)
list(APPEND ZQ_STAGE_TESTS stage_18_test.cpp)
# Stage 18: the villain, the bell, the lava demon, the final boss.
list(APPEND ZQ_STAGE_SOURCES stage_18_boss.cpp stage_18_villain.cpp stage_18_villain_illusion.cpp stage_18_final_boss.cpp
     stage_18_bell.cpp stage_18_lava.cpp)
list(APPEND ZQ_STAGE_TESTS stage_18_boss_test.cpp)
