# The shell's kit: locale lookup, the build's feature table, this game's
# settings table, display metrics and the safe frame, window and resolution
# helpers. The sound library is linked for the partner edition's taunt mute.
zq_module(NAME shell_kit
  SOURCES
    locale.cpp
    features.cpp
    game_settings.cpp
    display_metrics.cpp
    window_helpers.cpp
  TESTS
    locale_test.cpp
    features_test.cpp
    game_settings_test.cpp
    display_metrics_test.cpp
    window_helpers_test.cpp
  DEPS core sound
)
