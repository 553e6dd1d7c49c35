# Vis flags and ban stacks, unit levels, seen marks, death spawns, pops,
# effect sprites, fades, parabolas and click proxies.
zq_module(NAME script_vis
  SOURCES
    vis_flags.cpp
    death_spawns.cpp
    effects.cpp
  TESTS
    vis_flags_test.cpp
    death_spawns_test.cpp
    effects_test.cpp
  DEPS script sim sim_combat sim_extra
       sim_fx  # the fade tests play the fade with the tween system
)
