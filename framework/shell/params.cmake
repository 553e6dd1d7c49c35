# The start parameters: the command line over the saved settings, the
# defaults by platform and target, and applying the finished table.
zq_module(NAME shell_params
  SOURCES
    start_params.cpp
    apply_params.cpp
  TESTS
    start_params_test.cpp
    apply_params_test.cpp
  DEPS core
)
