# The director: start-up, the screen flow table, the loading queue with its
# transitions, the frame limiter and input forwarding; the interfaces it is
# given, their in-memory fakes and stand-in screens.
zq_module(NAME shell
  SOURCES
    screen_flow.cpp
    loading.cpp
    frame_limiter.cpp
    director.cpp
    director_fakes.cpp
    director_stand_ins.cpp
    director_adapters.cpp
  TESTS
    screen_flow_test.cpp
    loading_test.cpp
    frame_limiter_test.cpp
    director_test.cpp
    director_flow_test.cpp
    director_adapters_test.cpp
  DEPS graphics sound ui
)
