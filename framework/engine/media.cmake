# The animation database; the other media services are interfaces
# (media.hpp) with recording stand-ins (media_fakes.hpp).
zq_module(NAME engine
  SOURCES
    animation_db.cpp
  TESTS
    animation_db_test.cpp
    animation_catalogue_test.cpp
    stage_tower_animations_test.cpp
  DEPS entity
  BENCH animation_tables_bench.cpp
)
