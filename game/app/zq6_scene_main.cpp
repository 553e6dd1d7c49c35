// zq6-scene: draws a test scene of placeholder sprites, effects, polygons,
// clipping, a canvas and text, and saves it as a PNG. By default it draws
// with the software renderer into an off-screen surface; with --window it
// opens a real window, draws there and saves SDL's read-back of it.
//
//   zq6-scene --out FILE.png [--window [--hold SECONDS]]

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include "game/balance/build_target.hpp"
#include "framework/core/file_io.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/placeholder_art.hpp"
#include "framework/engine/sprite_batch.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_font.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/platform/sdl_services.hpp"
#include "framework/platform/sdl_window.hpp"

namespace {

using namespace zq;

// The background image, the window and the software surface all take this size, but most positions
// in draw_scene are plain numbers chosen to fit it. A smaller kH would push the last text line, at
// y 700, off the picture.
constexpr int kW = 1024, kH = 768;

// The scene's images, written as one texture group beside the output.
std::optional<std::string> write_scene_art(const std::filesystem::path& dir) {
    ArtCatalogue c;
    // Frames 1 to 8 match the loop in draw_scene that looks these names up again, so both ranges
    // have to change together.
    for (int f = 1; f <= 8; ++f) {
        c.add({frame_image_name("enemy_goblin", f), "scene", ArtFamily::unit, {}, f});
        c.add({frame_image_name("hero_knight", f), "scene", ArtFamily::unit, {}, f});
    }
    for (const char* t : {"tower_archer_0001", "tower_mage_0001", "tower_engineer_0001"}) {
        c.add({t, "scene", ArtFamily::tower, {}, 1});
    }
    for (const char* b : {"arrow_0001", "bolt_0001", "bomb_0001"}) c.add({b, "scene", ArtFamily::bullet, {}, 1});
    c.add({"decal_blood_0001", "scene", ArtFamily::decal, {}, 1});
    c.add({"background_scene", "scene", ArtFamily::decal, {kW, kH}, 0});
    c.add({"button_start", "scene", ArtFamily::gui, {160, 40}, 0});
    c.add({"panel_info", "scene", ArtFamily::gui, {220, 120}, 0});
    const GeneratedGroup g = generate_group(c, "scene");
    std::filesystem::create_directories(dir);
    // Image i belongs to atlas entry i of the description, which supplies its file name. The first
    // failed save ends the function with its error text, and PNGs already written stay in the
    // folder.
    for (std::size_t i = 0; i < g.images.size(); ++i) {
        std::string error;
        if (!save_png(g.images[i], (dir / g.description.atlases[i].file).string(), &error)) return error;
    }
    // The description goes last, so it is written only once every image it names has been saved.
    // The result is an error text, or empty on success.
    return write_file_replacing(dir / "scene.atlas", write_atlas_description(g.description));
}

// Draws a frame anchored at (x, y) as the game's sprites are: the anchor of
// the untrimmed image on the point, trim taken off.
void sprite(Renderer& r, SpriteBatch& b, const AtlasFrame& f, SpriteXform xf) {
    // A batch draws from one texture, so a sprite from another texture, or a full batch, first
    // sends the waiting sprites to the renderer. Sprites added since then stay queued, and the
    // caller must draw the batch itself.
    if (b.texture() != f.texture || b.full()) {
        r.draw(b);
        b.clear();
        b.set_texture(f.texture, f.atlas_size);
    }
    // Any ox and oy the caller passed are overwritten here. anchor_y counts from the bottom while
    // oy counts from the top, hence 1 - anchor_y. For a 100 by 80 image with anchor (0.5, 0.25),
    // trim_l 10 and trim_t 6, ox is 50 - 10 = 40 and oy is 60 - 6 = 54.
    xf.ox = f.anchor_x * f.size.w - f.trim_l;
    xf.oy = (1 - f.anchor_y) * f.size.h - f.trim_t;
    b.add(f.rect, xf);
}

// Sprites wait in the batch while shapes, text and state changes go straight to the renderer. The
// batch is therefore drawn and cleared before each change of colour, shader or scissor that must
// not touch the waiting sprites, and before anything that has to lie on top of them.
void draw_scene(Renderer& r, AtlasDb& atlases, FontDb& fonts) {
    r.clear({30, 36, 30, 255});
    // The longest run between explicit draws is 34 sprites (3 towers, 16 units, 12 bullets and 3
    // single ones), which fits in 50.
    SpriteBatch b(50);
    const AtlasFrame& bg = atlases.get("background_scene");
    r.set_color({90, 110, 90, 255});
    sprite(r, b, bg, {kW / 2.0, kH / 2.0});
    // Drawn at once, while the green tint is still set and before the ellipse. If it stayed
    // queued, it would come out white and cover the range.
    r.draw(b);
    b.clear();
    r.set_color({255, 255, 255, 255});

    // A range under the towers, then towers, units walking (frames 1..8), flipped ones, bullets turning.
    r.set_color({100, 100, 255, 100});
    r.fill_ellipse(200, 240, 150, 150 * 0.7);
    r.set_color({255, 255, 255, 255});
    for (int i = 0; i < 3; ++i) {
        const char* names[] = {"tower_archer_0001", "tower_mage_0001", "tower_engineer_0001"};
        sprite(r, b, atlases.get(names[i]), {110.0 + i * 90, 260});
    }
    for (int f = 1; f <= 8; ++f) {
        sprite(r, b, atlases.get(frame_image_name("enemy_goblin", f)), {400.0 + f * 70, 180, 0, 1, 1});
        // The scale of -1 in x mirrors the knight about its anchor, so it keeps the same x as the
        // goblin above it.
        sprite(r, b, atlases.get(frame_image_name("hero_knight", f)), {400.0 + f * 70, 300, 0, -1, 1});
    }
    for (int i = 0; i < 12; ++i) {
        const char* names[] = {"arrow_0001", "bolt_0001", "bomb_0001"};
        // 0.5236 radians is about 30 degrees, so twelve bullets cover a full turn. With i % 3
        // picking the image, each one appears at four angles 90 degrees apart: the arrow at 0, 90,
        // 180 and 270.
        sprite(r, b, atlases.get(names[i % 3]), {420.0 + i * 45, 400, i * 0.5236, 1.5, 1.5});
    }
    // A sheared part, as skeletal sprites bend, and a tinted copy.
    sprite(r, b, atlases.get("hero_knight_0003"), {120, 420, 0.2, 1.4, 1.4, 0, 0, 0.6, 0.1});
    // This tint belongs to the batch and not to the renderer, so it can change between sprites
    // without a draw. It goes back to white before the next sprite is added.
    b.set_color({255, 80, 80, 255});
    sprite(r, b, atlases.get("hero_knight_0003"), {220, 420, 0, 1.4, 1.4});
    b.set_color({255, 255, 255, 255});
    sprite(r, b, atlases.get("no_such_image_in_the_data"), {310, 420, 0, 3, 3});  // the placeholder
    r.draw(b);
    b.clear();

    // A button through the drop-shadow effect.
    r.set_shader(find_shader_effect("p_drop_shadow_2"));
    // Values are sent after set_shader, to the effect now in use. Colours here run from 0 to 1,
    // unlike the 0 to 255 of set_color, so an alpha of 0.6 corresponds to 153.
    r.send("shadow_offset", Value(Table::make({Value(5), Value(5)})));
    r.send("shadow_color", Value(Table::make({Value(0), Value(0), Value(0), Value(0.6)})));
    sprite(r, b, atlases.get("button_start"), {860, 620});
    r.draw(b);
    b.clear();
    r.set_shader(find_shader_effect("p_glow"));
    r.send("glow_color", Value(Table::make({Value(1), Value(1), Value(0), Value(1)})));
    r.send("thickness", Value(3));
    sprite(r, b, atlases.get("decal_blood_0001"), {700, 620});
    r.draw(b);
    b.clear();
    // The glow sprite has been drawn by now; dropping the effect keeps it off the panel and
    // everything after it.
    r.set_shader(nullptr);

    // A panel clipped to its lower half.
    r.set_scissor(PixelRect{40, 560, 260, 70});
    sprite(r, b, atlases.get("panel_info"), {160, 580});
    r.draw(b);
    b.clear();
    r.set_scissor(std::nullopt);

    // A pentagon marker.
    std::vector<double> penta;
    for (int i = 0; i < 5; ++i) {
        // The list holds x and y in turn, ten numbers for five corners. Taking off a quarter turn
        // puts the first corner straight above the centre, at (560, 600), since y grows downwards.
        penta.push_back(560 + 40 * std::cos(i * 2 * M_PI / 5 - M_PI / 2));
        penta.push_back(640 + 40 * std::sin(i * 2 * M_PI / 5 - M_PI / 2));
    }
    r.set_color({240, 200, 40, 255});
    r.fill_polygon(penta);

    // Text: wrapped and centred, a caption in a canvas drawn turned, and a CJK line.
    r.set_color({255, 255, 255, 255});
    const LoadedFont body = fonts.get("body", 20);
    r.print(*body.font, "zq6 test scene: sprites from one atlas in batches, flips, turns, shear, tint, effects, "
                        "clipping, polygons and text wrapped by width.",
            40, 24, 560, TextAlign::left);
    const LoadedFont hud = fonts.get("hud", 28);
    const TextureId canvas = r.create_canvas({300, 40});
    r.set_target(canvas);
    r.set_color({255, 230, 120, 255});
    r.print(*hud.font, "canvas text", 0, 0, 300, TextAlign::center);
    // Target 0 is the main surface again. Without this the canvas would be drawn into itself and
    // the rest of the scene would miss the picture.
    r.set_target(0);
    r.set_color({255, 255, 255, 255});
    // The origin (150, 20) is the middle of the 300 by 40 canvas, so it turns about its own
    // centre, which lands on (820, 120).
    r.draw_image(canvas, {0, 0, 300, 40}, SpriteXform{820, 120, -0.3, 1, 1, 150, 20});
    // The canvas is made anew on each call, so it has to be released here or the hold loop in main
    // would gather one more texture per frame.
    r.destroy_texture(canvas);
    // The locale is set before the font is fetched, so that the lookup of "body" is made for it.
    // It is put back to "en" afterwards because main calls draw_scene repeatedly with the same
    // FontDb.
    fonts.set_locale("ja");
    const LoadedFont ja = fonts.get("body", 22);
    r.print(*ja.font, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe5\xad\x97 "
                      "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xe4\xb8\xad\xe6\x96\x87",
            40, 700, 0);
    fonts.set_locale("en");
}

int usage() {
    std::cerr << "usage: zq6-scene --out FILE.png [--window [--hold SECONDS]]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zq::game::read_data_for_this_build();
    std::filesystem::path out;
    bool window = false;
    double hold = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last fails the i + 1 test and ends in the usage
        // text.
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--window") {
            window = true;
        } else if (a == "--hold" && i + 1 < argc) {
            // atof gives 0 for text that is not a number, which means no hold. Without --window
            // the value is accepted and has no effect.
            hold = std::atof(argv[++i]);
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    try {
        LogHub logs;
        SdlContext sdl(window ? SdlParts::video : SdlParts::images_and_fonts);
        // For --out shot.png the art goes to shot.png.atlases beside it, and the folder stays
        // after the run.
        const auto art_dir = std::filesystem::path(out.string() + ".atlases");
        if (auto error = write_scene_art(art_dir)) {
            std::cerr << "zq6-scene: " << *error << "\n";
            return 1;
        }
        // Declared before the renderer so that it is destroyed after it; the SDL context, declared
        // earlier still, outlives both.
        std::unique_ptr<SdlWindow> win;
        std::unique_ptr<Renderer> r;
        if (window) {
            WindowSettings ws;
            ws.title = "zq6 test scene";
            ws.w = kW;
            ws.h = kH;
            ws.vsync = false;
            ws.resizable = false;
            win = std::make_unique<SdlWindow>(logs, ws);
            win->set_icon(window_icon_image());
            win->set_cursor(cursor_arrow_image(), 1, 1);
            r = win->create_renderer();
        } else {
            r = make_software_renderer({kW, kH});
        }
        TtfFontLoader loader;
        FontDb fonts(logs, loader, system_font_folders());
        fonts.add_default_roles();
        {
            // The database works with a bare pointer to the renderer, so it must not outlive r;
            // this block ends its life first.
            AtlasDb atlases(logs, art_dir, r.get());
            if (auto error = atlases.load_group("scene")) {
                std::cerr << "zq6-scene: " << *error << "\n";
                return 1;
            }
            draw_scene(*r, atlases, fonts);
            // The read-back comes before present(), because SDL does not keep the back buffer's
            // contents once it has been presented.
            const auto pixels = r->read_pixels();
            std::string error;
            if (!pixels || !save_png(*pixels, out.string(), &error)) {
                std::cerr << "zq6-scene: " << (pixels ? error : "read-back failed") << "\n";
                return 1;
            }
            r->present();
            if (win && hold > 0) {
                SdlServices services(logs);
                SdlEventPump pump(win.get(), nullptr);
                InputHandler ignore;
                const double end = services.time() + hold;
                // Events are pumped on each pass so that the system does not take the window for a
                // hung one. The sleep paces the loop to at most about 20 frames a second, as vsync
                // is off, and the whole scene is redrawn for each present.
                while (services.time() < end) {
                    pump.pump(ignore);
                    draw_scene(*r, atlases, fonts);
                    r->present();
                    services.sleep(0.05);
                }
            }
        }
        std::cout << "zq6-scene: " << out.string() << " (" << r->stats().draws << " draws, "
                  << r->stats().batches << " batches)\n";
    } catch (const std::exception& e) {
        std::cerr << "zq6-scene: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
