#include "framework/ui/focus_mark.hpp"

#include <algorithm>

#include "framework/engine/renderer.hpp"

namespace zq {

PixelRect focus_mark_rect(const UiImage& mark, PixelRect box, PixelSize screen) {
    const double out = std::min(mark.w, mark.h) / 6;
    PixelRect r{box.x - out, box.y - out, box.w + 2 * out, box.h + 2 * out};
    // A box past the screen's edge (a whole-screen button) keeps its mark in sight.
    const double sw = screen.w, sh = screen.h;
    if (sw > 0 && sh > 0) {
        const double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
        const double x1 = std::min(r.x + r.w, sw), y1 = std::min(r.y + r.h, sh);
        if (x1 > x0 && y1 > y0) r = {x0, y0, x1 - x0, y1 - y0};
    }
    // Never smaller than its corners.
    const double least_w = 2 * mark.w / 3, least_h = 2 * mark.h / 3;
    if (r.w < least_w) r = {r.x - (least_w - r.w) / 2, r.y, least_w, r.h};
    if (r.h < least_h) r = {r.x, r.y - (least_h - r.h) / 2, r.w, least_h};
    return r;
}

void draw_focus_mark(Renderer& R, const UiImage& mark, PixelRect at, double alpha) {
    if (mark.w <= 0 || mark.h <= 0 || alpha <= 0) return;
    // Thirds of the untrimmed image, and where each goes on the screen.
    const double cw = mark.w / 3, ch = mark.h / 3;
    const double src_x[4] = {0, cw, mark.w - cw, mark.w}, src_y[4] = {0, ch, mark.h - ch, mark.h};
    const double dst_x[4] = {at.x, at.x + cw, at.x + at.w - cw, at.x + at.w};
    const double dst_y[4] = {at.y, at.y + ch, at.y + at.h - ch, at.y + at.h};
    // The texture holds the trimmed region only.
    const double tx0 = mark.trim_x, ty0 = mark.trim_y, tx1 = tx0 + mark.quad.w, ty1 = ty0 + mark.quad.h;
    const Color saved = R.color();
    R.set_color(Color{255, 255, 255, static_cast<float>(255 * std::min(1.0, alpha))});
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1) continue;  // a ring: the control shows through
            const double sx0 = std::max(src_x[col], tx0), sx1 = std::min(src_x[col + 1], tx1);
            const double sy0 = std::max(src_y[row], ty0), sy1 = std::min(src_y[row + 1], ty1);
            if (sx1 <= sx0 || sy1 <= sy0) continue;
            const double kx = (dst_x[col + 1] - dst_x[col]) / (src_x[col + 1] - src_x[col]);
            const double ky = (dst_y[row + 1] - dst_y[row]) / (src_y[row + 1] - src_y[row]);
            SpriteXform xf;
            xf.x = dst_x[col] + (sx0 - src_x[col]) * kx;
            xf.y = dst_y[row] + (sy0 - src_y[row]) * ky;
            xf.sx = kx;
            xf.sy = ky;
            R.draw_image(mark.texture, {mark.quad.x + sx0 - tx0, mark.quad.y + sy0 - ty0, sx1 - sx0, sy1 - sy0}, xf);
        }
    }
    R.set_color(saved);
}

void ZFocusMarkView::draw_self(UiDrawCtx& ctx) {
    if (!ring) return ZView::draw_self(ctx);
    const std::optional<UiImage> mark = env && env->images ? env->images->find(k_focus_mark_image, false) : std::nullopt;
    if (!mark) return;
    // In screen pixels, as round a control: the mark's corners keep their size.
    const PixelRect at = focus_mark_rect(*mark, screen_rect(), ctx.r.output_size());
    ctx.r.push();
    ctx.r.origin();
    draw_focus_mark(ctx.r, *mark, at, ctx.alpha);
    ctx.r.pop();
}

}  // namespace zq
