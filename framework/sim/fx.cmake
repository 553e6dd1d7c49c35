# Tween, timed and particle systems, and the keyframe texts of tweens.
zq_module(NAME sim_fx
  SOURCES
    keyframe_expr.cpp
    tween_system.cpp
    timed_system.cpp
    particle_system.cpp
  TESTS
    keyframe_expr_test.cpp
    tween_system_test.cpp
    timed_system_test.cpp
    world_members_test.cpp
    particle_system_test.cpp
  DEPS sim
)
