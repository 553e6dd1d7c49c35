# The render system: render frames of sprites and health bars, drawing order.
zq_module(NAME sim_render
  SOURCES
    render_system.cpp
    render_sprites.cpp
    render_health_bars.cpp
    render_order.cpp
  TESTS
    render_system_test.cpp
    render_sprites_test.cpp
    render_health_bars_test.cpp
    render_order_test.cpp
  DEPS sim engine
  BENCH render_bench.cpp
)
# The headless tests play a scene with tweens and particles.
if(TARGET zq_sim_render_test)
  target_link_libraries(zq_sim_render_test PRIVATE zq_sim_fx)
endif()
