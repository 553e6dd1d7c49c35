# Audio output on OpenAL Soft, with libsndfile for reading and writing WAV
# and Ogg files. Their headers stay inside this library's .cpp files.
find_package(OpenAL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
zq_module(NAME audio
  SOURCES
    audio_files.cpp
    openal_backend.cpp
  TESTS
    openal_backend_test.cpp
  DEPS sound
)
target_include_directories(zq_audio PRIVATE ${OPENAL_INCLUDE_DIR}/..)
target_link_libraries(zq_audio PRIVATE ${OPENAL_LIBRARY} PkgConfig::SNDFILE)
