# The platform progress adapters (achievements, cloud slots, boards) over
# the native side.
zq_module(NAME services_cloud
  SOURCES
    cloud_adapter.cpp
    play_games_service.cpp
    game_center_service.cpp
    icloud_service.cpp
    xbox_service.cpp
  TESTS
    play_games_service_test.cpp
    game_center_service_test.cpp
    icloud_service_test.cpp
    xbox_service_test.cpp
  DEPS services persist
)
