#The terrain grid of a stage and the route search over its cells.
zq_module(NAME world_grid SOURCES grid_a_star.cpp terrain_grid.cpp TESTS
              grid_a_star_test.cpp terrain_grid_test.cpp DEPS core BENCH grid_bench.cpp)
