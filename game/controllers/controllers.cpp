/*
 * Runs three scripted entities: a debug picture of the stage's paths, a drag hint and a screen
 * focus overlay. Insert handlers do one-off setup, while update routines are coroutines that yield
 * with next_tick between passes. The path picture is drawn off screen, kept in the shared image
 * store, recorded in the image database and shown through the entity's sprite. The overlay's
 * shader arguments are derived from the entity's position, so that has to be set first.
 */
#include "game/controllers/controllers.hpp"

#include <cmath>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

constexpr double k_default_path_width = 42;
constexpr int k_circle_segments = 16;

// Keys 1 to 4 are r, g, b and a. A key without a number keeps Color's default for that channel; a
// value that is not a table gives no colour.
std::optional<Color> color_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    Color c;
    float* parts[] = {&c.r, &c.g, &c.b, &c.a};
    for (int i = 0; i < 4; ++i)
        if (const double* n = t->get(Key(static_cast<double>(i + 1))).if_number()) *parts[i] = static_cast<float>(*n);
    return c;
}

void draw_paths(Renderer& r, const PathDb& paths, Color color, double scale) {
    r.set_color(color);
    for (int pi = 1; pi <= paths.path_count(); ++pi) {
        const Lane* lane = paths.path(pi, 1);
        if (!lane) continue;
        // The width serves as a radius: the default 42 gives discs of radius 42 at scale 1 and
        // 46.2 at 1.1.
        const double radius = paths.path_width(pi).value_or(k_default_path_width) * scale;
        for (std::size_t i = 0; i < lane->size(); ++i) {
            if (!paths.is_node_valid(pi, static_cast<int>(i + 1))) continue;
            const Vec2 n = (*lane)[i];
            r.fill_ellipse(n.x, REF_H - n.y, radius, radius, k_circle_segments);
        }
    }
}

}  // namespace

GeneratedImages& generated_images() {
    static GeneratedImages images;
    return images;
}

RgbaImage draw_path_image(const PathDb& paths, const PathPicture& picture) {
    const int w = static_cast<int>(std::lround(picture.visible.right - picture.visible.left));
    const int h = static_cast<int>(std::lround(picture.visible.top - picture.visible.bottom));
    if (w <= 0 || h <= 0) return {};
    const std::unique_ptr<Renderer> r = make_software_renderer(PixelSize{w, h});
    r->clear(picture.background.value_or(Color{0, 0, 0, 0}));
    r->push();
    r->translate(-picture.visible.left, -picture.visible.bottom);
    const Color rim{picture.path.r * 0.6f, picture.path.g * 0.6f, picture.path.b * 0.6f, picture.path.a};
    // The rims of all paths go down before any fill. Drawn path by path, a later path's rim would
    // cut across an earlier fill where the two cross.
    draw_paths(*r, paths, rim, 1.1);
    draw_paths(*r, paths, picture.path, 1);
    r->pop();
    r->set_color(Color{});
    std::optional<RgbaImage> pixels = r->read_pixels();
    return pixels ? std::move(*pixels) : RgbaImage{};
}

bool debug_path_renderer_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Ref<Sprite> sprite = first_sprite(*self);
    if (!store.services.dev.debug) {
        if (sprite) sprite->hidden = true;
        return true;
    }
    if (!store.services.path_db) return true;
    PathPicture picture;
    picture.visible = store.visible_coords;
    const Value& settings = self->extra.get("path_debug");
    if (const Table* t = settings.if_table()) {
        picture.background = color_of(t->get("background_color"));
        if (const auto c = color_of(t->get("path_color"))) picture.path = *c;
    }
    RgbaImage image = draw_path_image(*store.services.path_db, picture);
    game_log(store).info("PATH_DEBUG: canvas:%f, %f", static_cast<double>(image.w), static_cast<double>(image.h));
    auto desc = std::make_shared<ImageDesc>();
    desc->name = std::string(k_path_image_name);
    desc->atlas = std::string(k_path_image_name);
    desc->quad = {0, 0, static_cast<double>(image.w), static_cast<double>(image.h)};
    desc->size = {static_cast<double>(image.w), static_cast<double>(image.h)};
    // The size fields above must be read before this move. Store and record then share one set of
    // pixels.
    desc->pixels = generated_images().put(k_path_image_name, std::move(image));
    if (store.services.images) {
        store.services.images->remove(k_path_image_name);
        store.services.images->add(k_path_image_name, desc, k_path_image_group, 1);
    }
    self->extra.set("generated_image_name", std::string(k_path_image_name));
    if (sprite) {
        sprite->name = Name(k_path_image_name);
        sprite->animated = false;
        // Anchor (0, 0) ties the picture's corner to the entity's position, which is set below to
        // the visible area's left and bottom, so the drawing lines up with the paths.
        sprite->anchor = {0, 0};
        sprite->hidden = false;
    }
    place(self, {store.visible_coords.left, store.visible_coords.bottom});
    return true;
}

Task<> drag_tutorial_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = store.tick_ts;
    }
    const double start = store.tick_ts;
    const double limit = self->extra.get("time_limit").number_or(0);
    std::optional<Vec2> spawn;
    Vec2 read;
    std::string ignored;
    if (Codec<Vec2>::set(read, self->extra.get("hero_initial_pos"), ignored)) spawn = read;
    const Value& hero_id = self->extra.get("hero_ref");
    // Looks the hero up by id on each check instead of holding it, so a hero removed during the
    // wait yields no rally point.
    const auto rally = [&]() -> std::optional<Vec2> {
        const double* id = hero_id.if_number();
        const EntityPtr hero = id ? find_entity(store, static_cast<EntityId>(*id)) : nullptr;
        if (!hero || !hero->nav_rally) return std::nullopt;
        return hero->nav_rally->center;
    };
    // A hero that is gone or has no rally point cannot be dragged: the limit decides.
    const auto dragged = [&] {
        // There is no distance threshold: with spawn (200, 300), a rally point at (300, 300) is a
        // drag and one back at (200, 300) is not.
        const std::optional<Vec2> at = rally();
        return at && at != spawn;
    };
    while (!dragged() && !time_reached(store.tick_ts - start, limit)) co_await next_tick();
    // Either a drag or the limit ends the loop, so the test is repeated to tell them apart.
    // Nothing yields in between, so it sees the same state.
    if (dragged()) emit_signal(store, "ftue-step", std::string("drag_hero"));
    if (self->tween) {
        self->tween->reverse = false;
        // With removal on, the restarted tween takes the hint away when it finishes; an entity
        // without a tween is queued for removal directly.
        self->tween->remove = true;
        self->tween->ts = store.tick_ts;
    } else {
        queue_remove(store, self);
    }
}

TablePtr focus_circle_args(const ScreenProjection& screen, Vec2 at, double radius, bool at_insertion) {
    const auto [x, y] = screen.g2s(at.x, at.y);
    const auto [w, h] = screen.screen_size();
    auto [vw, vh] = screen.virtual_size();
    double cx = w;
    double cy = h;
    // For a 1280 x 720 screen at game scale 0.9375 the virtual size is about 1365.3 x 768.
    // Insertion passes that on and divides the centre by 1280 x 720; later ticks scale it back to
    // 1280 x 720 and use it for both.
    if (!at_insertion) {
        vw *= screen.game_scale();
        vh *= screen.game_scale();
        cx = vw;
        cy = vh;
    }
    TablePtr args = Table::make();
    args->set("norm_center", Table::make({cx != 0 ? x / cx : 0, cy != 0 ? y / cy : 0}));
    args->set("norm_radius", radius * screen.zoom());
    args->set("screen_size", Table::make({w, h}));
    args->set("virtual_size", Table::make({vw, vh}));
    return args;
}

namespace {

// The record the render frame holds is the sprite's own, so it is filled in
// place: the drawing sees each tick's values.
void put_focus_args(const EntityPtr& self, const Store& store, bool at_insertion) {
    const Ref<Sprite> sprite = first_sprite(*self);
    if (!sprite || !store.services.screen || !self->pos) return;
    const TablePtr args = focus_circle_args(*store.services.screen, pos_of(*self),
                                            self->extra.get("radius").number_or(0), at_insertion);
    Table* held = sprite->extra.get("shader_args").if_table();
    if (!held) {
        sprite->extra.set("shader_args", Value(args));
        return;
    }
    args->for_each([&](const Key& k, const Value& v) { held->set(k, v); });
}

}  // namespace

bool focus_circle_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = store.tick_ts;
    }
    Vec2 at;
    std::string unread;
    // Must come before the arguments are computed, as they read the entity's position. A nil or
    // unreadable circle_pos leaves the entity where it is.
    if (const Value& circle = self->extra.get("circle_pos"); !circle.is_nil() && Codec<Vec2>::set(at, circle, unread))
        place(self, at);
    put_focus_args(self, store, true);
    return true;
}

Task<> focus_circle_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        // Runs before the first wait, so the insertion values are replaced as soon as the routine
        // starts. The loop has no exit of its own.
        put_focus_args(self, store, false);
        co_await next_tick();
    }
}

void register_game_controller_behaviours(EntityDb& db) {
    // The names here match the part before the dot in the templates' main_script entries, and the
    // handler fields the part after it. Change both sides together.
    db.scripts().add({
        {"debug_path_renderer", {.insert = &debug_path_renderer_insert}},
        {"stage_01_drag_tutorial", {.update = &drag_tutorial_update}},
        {"screen_focus_circle", {.insert = &focus_circle_insert, .update = &focus_circle_update}},
    });
}

}  // namespace zq::game
