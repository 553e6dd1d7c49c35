# Modifier and damage auras, regeneration, sound and screen-shake auras, and tunnels.
zq_module(NAME behaviours_auras
  SOURCES
    auras.cpp
    area_auras.cpp
    support_auras.cpp
    tunnels.cpp
  TESTS
    area_auras_test.cpp
    support_auras_test.cpp
    tunnels_test.cpp
  DEPS sim behaviours_modifiers script script_targets script_motion script_vis world_paths
)
if(TARGET zq_behaviours_auras_test)
  target_link_libraries(zq_behaviours_auras_test PRIVATE zq_stage zq_templates zq_world_paths zq_world_grid zq_engine zq_world_level)  # has_alive_enemies, the victory check
endif()
