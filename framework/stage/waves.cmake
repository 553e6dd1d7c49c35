# The wave systems: `wave_spawn_tsv` runs a wave sheet, `wave_spawn` a wave
# table or endless mode. They stand on the wave
# database and the enemy kill of the level world, the event dispatcher, the
# seen marks and the script library's waits.
zq_module(NAME stage_waves
  SOURCES
    wave_spawn_tsv_system.cpp
    wave_spawn_system.cpp
  TESTS
    wave_spawn_tsv_system_test.cpp
    wave_spawn_system_test.cpp
  DEPS sim world_waves world_paths world_level sim_lists sim_extra script
)
