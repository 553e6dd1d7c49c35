# Elliptic ranges, target searches, melee slots and blocking.
zq_module(NAME script_targets
  SOURCES
    ranges.cpp
    target_searches.cpp
    melee_slots.cpp
    blocking.cpp
  TESTS
    ranges_test.cpp
    target_searches_test.cpp
    melee_slots_test.cpp
    blocking_test.cpp
  DEPS script sim_lists world_paths
  BENCH target_bench.cpp
)
