# The systems of a stage run and their tick order.
zq_module(NAME stage
  SOURCES
    stage_systems.cpp
  TESTS
    stage_systems_test.cpp
  DEPS sim sim_combat sim_lists sim_towers sim_fx sim_render sim_extra stage_level stage_waves
)
