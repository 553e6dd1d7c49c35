/*
 * Builds the frames of a health bar and enters them in the store's drawing list. health_bar_look
 * gathers the shared image and the stage's colours; insert_bar lays the bar's own colours over
 * these and replaces its old frames. update_drawn_bar later fades, places and sizes the frames,
 * relying on the order and `bar_width` given at insertion.
 */
#include "framework/sim/render_health_bars.hpp"

#include <algorithm>
#include <optional>

namespace zq::render_detail {
namespace {

// `base` with the entries of a {bg, fg, black} record that are colours.
HealthBarColors colors_from(const Value& record, HealthBarColors base) {
    // Entries fall back one by one: a record with only a valid `fg` keeps the `bg` and `black` of
    // `base`.
    const Table* t = record.if_table();
    if (!t) return base;
    if (auto c = rgba_from(t->get("bg"))) base.bg = *c;
    if (auto c = rgba_from(t->get("fg"))) base.fg = *c;
    if (auto c = rgba_from(t->get("black"))) base.black = *c;
    return base;
}

}  // namespace

HealthBarLook health_bar_look(const Store& store) {
    auto image = std::make_shared<ImageDesc>();
    image->size = {1, 1};
    image->ref_scale = 1;
    const TablePtr& settings = store.services.settings;
    return {std::move(image), colors_from(settings ? settings->get("health_bar_colors") : Value(), HEALTH_BAR_COLORS)};
}

void insert_bar(const Entity& e, Store& store, const HealthBarLook& look, const Logger& log) {
    HealthBar& hb = *e.health_bar;
    // Done before the size lookup, so a bar without a size ends with no frames and update_bar
    // returns early for it.
    take_out_all(store, hb.frames, e.id);
    const std::optional<Vec2> size = find_health_bar_size(store.texture_size, hb.type.view());
    if (!size) {
        log.error("health bar type %s of entity %s has no size", hb.type.str(), e.id);
        return;
    }
    const HealthBarColors colors = colors_from(hb.colors, look.colors);
    const auto make = [&](const Rgba& color) {
        auto f = std::make_shared<RenderFrame>();
        f->owner = e.id;
        f->r = 0;
        f->alpha = 255;
        f->anchor = {0, 0};
        f->offset = {hb.offset.x - size->x / 2, hb.offset.y};
        f->z = Z_OBJECTS;
        f->sort_y_offset = hb.sort_y_offset;
        f->ss = look.image;
        f->color = rgb(color);
        // Keeps the full width, because the update overwrites `scale` with the health's share of
        // it.
        f->bar_width = size->x;
        f->scale = *size;
        return f;
    };
    std::shared_ptr<RenderFrame> black = hb.black_bar_hp ? make(colors.black) : nullptr;
    std::shared_ptr<RenderFrame> bg = make(colors.bg);
    std::shared_ptr<RenderFrame> fg = make(colors.fg);
    set_bar_draw_orders(hb, e.id, *bg, *fg, black.get());
    // update_bar finds the frames by index: 0 background, 1 foreground, 2 black.
    hb.frames = {bg, fg};
    store.render_frames.push_back(bg);
    store.render_frames.push_back(fg);
    if (black) {
        hb.frames.push_back(black);
        store.render_frames.push_back(black);
    }
}

// Out of line, as the drawn walk always had it; inlining it there changed how the
// compiler laid out the headless walk, which then cost 12 M more instructions a stage.
[[gnu::noinline]] void update_drawn_bar(const Entity& e, double ts) {
    update_bar<true>(e.health.get(), *e.health_bar, ts, &e);
}

}  // namespace zq::render_detail
