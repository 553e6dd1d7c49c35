# The base template catalogue: the framework's templates by family and the
# builder they are written with.
zq_module(NAME sim_templates
  SOURCES
    template_builder.cpp
    templates.cpp
    templates_units.cpp
    templates_bullets.cpp
    templates_decals.cpp
    templates_modifiers.cpp
    templates_effects.cpp
    templates_auras.cpp
    templates_level.cpp
  TESTS
    templates_test.cpp
    templates_keyframe_test.cpp
  DEPS sim
  BENCH template_bench.cpp
)
# The power templates' keyframe texts are checked with the tween system's
# evaluator.
if(TARGET zq_sim_templates_test)
  target_link_libraries(zq_sim_templates_test PRIVATE zq_sim_fx)
endif()
