# The player's commands: build, upgrade, sell, rally, the wave call, powers,
# items, heroes and stage objects, applied through the fields the stage's
# systems read. The in-game GUI and the headless runner both act through it.
zq_module(NAME stage_commands
  SOURCES
    player_commands.cpp
  TESTS
    player_commands_test.cpp
  DEPS sim sim_lists world_paths world_grid world_level
)
# The tests run the towers' requests through the stage's own systems, on
# the framework's templates.
if(TARGET zq_stage_commands_test)
  target_link_libraries(zq_stage_commands_test PRIVATE zq_stage zq_templates)
endif()
