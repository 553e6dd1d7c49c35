# Wave definitions: the tab-separated reader, the wave sheet and wave table
# of a stage (the wave database), and endless-mode generation.
zq_module(NAME world_waves
  SOURCES
    tsv.cpp
    wave_defs.cpp
    endless_waves.cpp
  TESTS
    tsv_test.cpp
    wave_defs_test.cpp
    endless_waves_test.cpp
  DEPS core sim
)
