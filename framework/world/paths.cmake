# The path database with its lanes, and the generation of lanes from the
# editor's curves with the paths-file writer. Uses sim for the walking
# entity's components; the terrain grid comes in as a lookup at load.
zq_module(NAME world_paths
  SOURCES
    paths.cpp
    path_curves.cpp
  TESTS
    paths_test.cpp
    path_curves_test.cpp
  DEPS core sim
  BENCH paths_bench.cpp
)
