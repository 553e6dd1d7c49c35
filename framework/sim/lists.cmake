zq_module(NAME sim_lists
  SOURCES
    spatial_queries.cpp
    mod_lifecycle_system.cpp
    count_groups_system.cpp
    events_system.cpp
    sso_systems.cpp
  TESTS
    spatial_queries_test.cpp
    mod_lifecycle_system_test.cpp
    count_groups_system_test.cpp
    events_system_test.cpp
    sso_systems_test.cpp
  DEPS sim spatial
  BENCH spatial_bench.cpp
)
