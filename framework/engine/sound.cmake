# The sound database (data, group loading on loader threads, playback), the
# null audio backend, and the sound synthesiser behind the generated files.
find_package(Threads REQUIRED)
zq_module(NAME sound
  SOURCES
    null_audio.cpp
    sound_db_load.cpp
    sound_db_play.cpp
    sound_synth.cpp
  TESTS
    sound_channel_test.cpp
    sound_db_load_test.cpp
    sound_db_play_test.cpp
    sound_data_test.cpp
    sound_synth_test.cpp
  DEPS core
  BENCH sound_bench.cpp
)
target_link_libraries(zq_sound PUBLIC Threads::Threads)

# Serves the simulation's sound requests from the database.
zq_module(NAME sound_service
  SOURCES
    sound_service.cpp
  TESTS
    sound_service_test.cpp
  DEPS sound engine
)
