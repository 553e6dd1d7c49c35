# The render system: render frames of sprites and health bars, drawing order.
zq_module(NAME sim_render
  SOURCES
    render_system.cpp
  TESTS
    render_system_test.cpp
  DEPS sim engine
  BENCH render_bench.cpp
)
