# Movement steps, modifier and aura operations, unit state counters, dodge
# roll and attack timing.
zq_module(NAME script_motion
  SOURCES
    movement.cpp
    modifier_ops.cpp
    unit_counters.cpp
  TESTS
    movement_test.cpp
    modifier_ops_test.cpp
    unit_counters_test.cpp
  DEPS script sim_lists sim_combat
)
