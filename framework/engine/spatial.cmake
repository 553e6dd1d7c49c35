zq_module(NAME spatial
  SOURCES
    spatial_index.cpp
  TESTS
    spatial_index_test.cpp
  DEPS entity
)
