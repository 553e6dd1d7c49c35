# Texts, sound events, seen tracker, editor and debug systems.
zq_module(NAME sim_extra
  SOURCES
    text_sound_systems.cpp
    seen_tracker_system.cpp
    debug_systems.cpp
    editor_systems.cpp
  TESTS
    text_sound_systems_test.cpp
    seen_tracker_system_test.cpp
    debug_systems_test.cpp
    editor_systems_test.cpp
  DEPS sim
)
