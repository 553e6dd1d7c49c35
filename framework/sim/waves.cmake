# The wave-sheet runner and the wave-table spawner. They stand on the wave
# database and the enemy kill of the level world, the event dispatcher, the
# seen marks and the script library's waits.
zq_module(NAME sim_waves
  SOURCES
    wave_sheet_system.cpp
    wave_spawn_system.cpp
  TESTS
    wave_sheet_system_test.cpp
    wave_spawn_system_test.cpp
  DEPS sim world_waves world_paths world_level sim_lists sim_extra script
)
