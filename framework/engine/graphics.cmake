# The 2D engine's backend-free half: renderer interface and recording
# backend, sprite batches, shader effects, atlases, fonts and text, input
# navigation, platform service interfaces. Uses zq_core only, so tools and
# tests link it without the simulation.
zq_module(NAME graphics
  SOURCES
    sprite_batch.cpp
    renderer.cpp
    recording_renderer.cpp
    shader_effects.cpp
    reveal_front.cpp
    lit_ellipse.cpp
    utf8.cpp
    text_layout.cpp
    font_db.cpp
    image_atlas.cpp
    input_state_machine.cpp
    input_script.cpp
    url_policy.cpp
  TESTS
    renderer_test.cpp
    reveal_front_test.cpp
    lit_ellipse_test.cpp
    text_layout_test.cpp
    image_atlas_test.cpp
    input_state_machine_test.cpp
    input_script_test.cpp
    font_db_test.cpp
  DEPS core font_roles
)

# Atlases, effects and text images as the simulation's media services.
zq_module(NAME graphics_media
  SOURCES
    atlas_media.cpp
    text_images.cpp
  TESTS
    atlas_media_test.cpp
    text_images_test.cpp
  DEPS graphics engine
)

# Placeholder art: image names from the data, atlases drawn from them.
zq_module(NAME art
  SOURCES
    art_catalogue.cpp
    placeholder_art.cpp
  TESTS
    placeholder_art_test.cpp
  DEPS graphics engine skeletal
)
