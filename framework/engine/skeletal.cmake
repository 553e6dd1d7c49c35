# The skeletal runtime: the three skeleton file forms, frames shared by name,
# use counts per user, hide patterns and attach transforms.
zq_module(NAME skeletal
  SOURCES
    skeletal_files.cpp
    skeletal_runtime.cpp
  TESTS
    skeletal_files_test.cpp
    skeletal_runtime_test.cpp
    skeletal_data_test.cpp
  DEPS engine
  BENCH skeletal_bench.cpp
)
