#pragma once
// What the level select's tests share: a stage a player has won, and where
// a tap lands on a view.

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/ui/view.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq::level_select_kit {

/// Stage `stage` won in `mode` at `difficulty`, with `stars`.
inline void win(Table& slot, int stage, double mode, int difficulty, double stars = 3) {
    Table& levels = *slot.get("levels").as_table();
    const Key at(static_cast<double>(stage));
    if (!levels.get(at).is_table()) levels.set(at, Table::make());
    Table& record = *levels.get(at).as_table();
    record.set(Key(mode), static_cast<double>(difficulty));
    record.set("stars", stars);
}

/// The middle of a view's touch rectangle (a button's may lie around its
/// origin), else of the view, on the screen.
inline Vec2 centre(const ZView& v) {
    const auto* b = dynamic_cast<const GG5Button*>(&v);
    if (b && b->hit_rect) {
        const Affine t = v.world_transform();
        const double x = b->hit_rect->x + b->hit_rect->w / 2, y = b->hit_rect->y + b->hit_rect->h / 2;
        return {t.apply_x(x, y), t.apply_y(x, y)};
    }
    const PixelRect r = v.screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace zq::level_select_kit
