# The steps every projectile record shares: trails, effects, payloads,
# modifiers, upgrade rolls, sound events and blasts with falloff.
zq_module(NAME behaviours_bullet_kit
  SOURCES
    bullet_kit.cpp
  TESTS
    bullet_kit_test.cpp
  DEPS sim script script_targets script_vis sim_lists world_grid
)
if(TARGET zq_behaviours_bullet_kit_test)
  target_link_libraries(zq_behaviours_bullet_kit_test PRIVATE zq_stage zq_templates zq_world_paths zq_world_grid zq_engine)
endif()
