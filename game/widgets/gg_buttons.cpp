/*
 * Turns input events into image, colour and scale changes on buttons, and assembles stretchable
 * boxes into a single canvas. Layout keys go in through set_key, and built() then resolves
 * fallbacks and creates what is shown, so keys have to be set before it runs. The box views split
 * the work in two: a free plan function does the arithmetic and reports errors without touching
 * the renderer, then built() paints the planned cells through draw_canvas. After that, update()
 * compares size with the size the last build left and builds again when they differ or the canvas
 * is gone.
 */
#include "game/widgets/gg_buttons.hpp"

#include <cmath>

#include "framework/core/format.hpp"
#include "framework/engine/renderer.hpp"

namespace zq {

namespace {

// Returns true even when the value is not a string, so set_key reports the key as handled while
// the old text stays in place.
bool text_into(const Value& v, std::string& out) {
    if (v.is_string()) out = v.as_string();
    return true;
}

// Expects a table with both pos and size. If either is missing or unreadable the whole rectangle
// is absent, so a caller never sees a half-filled one.
std::optional<PixelRect> rect_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    const auto p = ui_vec_of(t->get("pos"));
    const auto s = ui_vec_of(t->get("size"));
    if (!p || !s) return std::nullopt;
    return PixelRect{p->x, p->y, s->x, s->y};
}

// Draws into a new canvas with white colour, no scissor and no transform,
// then puts every state back as it was.
template <class F>
TextureId draw_canvas(Renderer& R, PixelSize size, F&& draw) {
    const TextureId canvas = R.create_canvas(size);
    // Target, scissor and colour are read before set_target, so what is put back at the end
    // belongs to the caller's target and not to the new canvas. The callback has to leave its own
    // pushes and pops balanced, or the pop below would undo the wrong transform.
    const TextureId target = R.target();
    const std::optional<PixelRect> scissor = R.scissor();
    const Color colour = R.color();
    R.set_target(canvas);
    R.set_color(Color{});
    R.push();
    R.origin();
    draw();
    R.pop();
    R.set_target(target);
    R.set_scissor(scissor);
    R.set_color(colour);
    return canvas;
}

}  // namespace

// --- GGButton -----------------------------------------------------------------

const std::vector<std::string>& GGButton::label_keys() {
    static const std::vector<std::string> keys{
        "label_font_name",  "label_font_size", "label_text_align", "label_vertical_align",
        "label_text",       "label_text_key",  "label_pos",        "label_fit_size",
        "label_fit_lines",  "label_shaders",   "label_shader_args", "label_colors"};
    return keys;
}

GGButton::GGButton(std::string default_image, std::string hover_image, std::string click_image)
    : ZImageButton(std::move(default_image), std::move(hover_image), std::move(click_image)) {}

// Caption keys are only stored here, because the label does not exist until built() reads the
// table. Setting one later changes the table but not a label that is already made.
bool GGButton::set_key(std::string_view key, const Value& v) {
    for (const std::string& k : label_keys()) {
        if (k == key) {
            m_label_props->set(k, v);
            return true;
        }
    }
    // label_size is not in label_keys(), so it needs its own branch to reach the caption table
    // instead of the base class.
    if (key == "label_size") {
        m_label_props->set("label_size", v);
        return true;
    }
    return ZImageButton::set_key(key, v);
}

// The base runs first because size, as it leaves it, feeds both the anchor and the caption's
// fallback size. Each call adds another label and points the label member at the new one.
void GGButton::built() {
    ZImageButton::built();
    const Table& p = *m_label_props;
    // Either colour may be given alone; one that is absent or unreadable keeps the default from
    // the class.
    if (const Table* lc = p.get("label_colors").if_table()) {
        if (auto c = ui_color_of(lc->get("default"))) label_default = *c;
        if (auto c = ui_color_of(lc->get("hover"))) label_hover = *c;
    }
    // The anchor goes to the middle, for example {100, 40} for a 200 by 80 button. A button made
    // from a template keeps the anchor it has.
    if (!from_template) anchor = {size.x / 2, size.y / 2};
    // Scales the fallback font size, offset and glow thickness together with the label's reference
    // height. At a ref_h of 1536 the ratio is 2 and the fallback font size 38. Values given by the
    // layout are used as they are, without this factor.
    const double rs = GGLabel::ref_h / 768.0;
    auto cap = std::make_unique<GGShaderLabel>();
    GGShaderLabel& c = *cap;
    c.env = env;
    c.size = ui_vec_of(p.get("label_size")).value_or(size);
    c.text_key = std::string(p.get("label_text_key").string_or(""));
    // A text key wins over literal text, but only when there is an environment to translate it;
    // otherwise label_text is used.
    c.text = !c.text_key.empty() && env ? env->localized(c.text_key) : std::string(p.get("label_text").string_or(""));
    c.font_name = std::string(p.get("label_font_name").string_or("button"));
    c.font_size = p.get("label_font_size").number_or(19 * rs);
    c.text_align = std::string(p.get("label_text_align").string_or("center"));
    c.fit_size = ui_flag_of(p.get("label_fit_size"));
    // The cast drops any fraction, so 2.9 becomes 2 lines. A value that is not a number leaves the
    // label's own default.
    if (p.get("label_fit_lines").is_number()) c.fit_lines = static_cast<int>(p.get("label_fit_lines").as_number());
    c.colors["text"] = label_default;
    c.pos = ui_vec_of(p.get("label_pos")).value_or(Vec2{0, 18 * rs});
    // Shaders and their arguments go through set_key so that the label parses them as it would
    // from a layout. The two fallbacks are chosen separately: giving label_shaders without
    // label_shader_args still passes the glow arguments below.
    c.set_key("shaders", p.has("label_shaders") ? p.get("label_shaders") : Value(Table::make({"p_glow"})));
    if (p.has("label_shader_args")) {
        c.set_key("shader_args", p.get("label_shader_args"));
    } else {
        auto glow = Table::make_record({{"glow_color", Value(Table::make({0, 0, 0, 1}))}, {"thickness", 1.8 * rs}});
        c.set_key("shader_args", Value(Table::make({Value(glow)})));
    }
    c.vertical_align = std::string(p.get("label_vertical_align").string_or("top"));
    // The caption lies over the button, so it has to pass presses on or the button beneath would
    // miss those that land on the text.
    c.propagate_on_down = c.propagate_on_up = c.propagate_on_click = true;
    // Ownership moves to the button's children; label is a borrowed pointer to the same object.
    label = &add(std::move(cap));
}

// Does nothing when no press is active, so both release and exit can call it in either order.
void GGButton::restore_scale() {
    if (saved_scale) scale = *saved_scale;
    saved_scale.reset();
}

void GGButton::on_down(int button, double x, double y) {
    ZImageButton::on_down(button, x, y);
    // The saved scale doubles as the pressed flag. Without this check a second press before a
    // release would save the shrunken scale: 1 becomes 0.95, then 0.9025, and the release would go
    // back to 0.95 only.
    if (on_down_scale && !saved_scale) {
        saved_scale = scale;
        scale = {scale.x * *on_down_scale, scale.y * *on_down_scale};
    }
}

void GGButton::on_up(int button, double x, double y) {
    ZImageButton::on_up(button, x, y);
    restore_scale();
}

void GGButton::on_enter(ZView* drag_view) {
    ZImageButton::on_enter(drag_view);
    if (label) {
        label->colors["text"] = label_hover;
        // The label keeps its drawn canvases, so a new colour shows only once they are marked for
        // drawing again.
        label->canvases_drawn = false;
    }
}

void GGButton::on_exit(ZView* drag_view) {
    ZImageButton::on_exit(drag_view);
    if (label) {
        label->colors["text"] = label_default;
        label->canvases_drawn = false;
    }
    // A pointer that leaves while pressed ends the shrink here; a release that follows finds
    // nothing saved and changes nothing.
    restore_scale();
}

void GGButton::disable(bool tint, std::optional<Color> c) {
    ZImageButton::disable(tint, c);
    // The caption has to be drawn again to follow the button's new state. The pointer is tested
    // because disable() can be called before built() has made the label.
    if (label) label->canvases_drawn = false;
}

void GGButton::enable() {
    ZImageButton::enable();
    if (label) label->canvases_drawn = false;
}

// --- GGImageButton ---------------------------------------------------------------

GGImageButton::GGImageButton(std::string default_image, std::string hover_image, std::string click_image)
    : default_image_name(std::move(default_image)),
      hover_image_name(std::move(hover_image)),
      click_image_name(std::move(click_image)) {
    // A button takes its clicks; a layout may still let them pass.
    propagate_on_click = propagate_on_down = propagate_on_up = false;
    focusable = true;
    settle();
}

// The order matters, since click falls back to hover after hover has fallen back to default. With
// only default "a" all three are "a"; with default "a" and hover "b", click becomes "b". Names
// already filled are kept.
void GGImageButton::settle() {
    if (hover_image_name.empty()) hover_image_name = default_image_name;
    if (click_image_name.empty()) click_image_name = hover_image_name;
    if (image_name.empty()) image_name = default_image_name;
}

bool GGImageButton::set_key(std::string_view key, const Value& v) {
    if (key == "default_image_name") return text_into(v, default_image_name);
    if (key == "hover_image_name") return text_into(v, hover_image_name);
    if (key == "click_image_name") return text_into(v, click_image_name);
    if (key == "down_scale") {
        if (v.is_number()) down_scale = v.as_number();
        return true;
    }
    return GGLabel::set_key(key, v);
}

void GGImageButton::built() {
    GGLabel::built();
    // Runs again after the constructor's call, because keys may have supplied names since then.
    settle();
    logger("gg_image_button").paranoid("GGImageButton:initialize %s", id);
}

void GGImageButton::on_enter(ZView*) {
    logger("gg_image_button").paranoid("GGImageButton:on_enter %s", id);
    // While the click image is showing, entering does not replace it, so a press in progress keeps
    // its look.
    if (image_name != click_image_name) image_name = hover_image_name;
}

void GGImageButton::on_exit(ZView*) {
    logger("gg_image_button").paranoid("GGImageButton:on_exit %s", id);
    image_name = default_image_name;
    // down_scale is an absolute scale with 1 as the resting value. Unlike GGButton, nothing is
    // saved, so any other scale set on the view is replaced by 1 here.
    if (down_scale) scale = {1, 1};
}

void GGImageButton::on_down(int, double, double) {
    logger("gg_image_button").paranoid("GGImageButton:on_down %s", id);
    image_name = click_image_name;
    if (down_scale) scale = {*down_scale, *down_scale};
}

void GGImageButton::on_up(int, double, double) {
    logger("gg_image_button").paranoid("GGImageButton:on_up %s", id);
    // A release shows the hover image, as the pointer is still taken to be over the button;
    // on_exit or on_defocus brings the default image back.
    image_name = hover_image_name;
    if (down_scale) scale = {1, 1};
}

void GGImageButton::on_focus(bool) {
    logger("gg_image_button").paranoid("GGImageButton:on_focus %s", id);
    // Focus borrows the hover image and, like on_enter, leaves a showing click image alone.
    if (image_name != click_image_name) image_name = hover_image_name;
}

void GGImageButton::on_defocus() {
    logger("gg_image_button").paranoid("GGImageButton:on_defocus %s", id);
    image_name = default_image_name;
    if (down_scale) scale = {1, 1};
}

// --- GGToggleButton -----------------------------------------------------------------

GGToggleButton::GGToggleButton(std::string true_image, std::string false_image)
    : true_image_name(std::move(true_image)), false_image_name(std::move(false_image)) {
    image_name = true_image_name;
    propagate_on_up = propagate_on_down = propagate_on_click = false;
    propagate_on_touch_down = propagate_on_touch_up = propagate_on_touch_move = false;
    focusable = true;
}

bool GGToggleButton::set_key(std::string_view key, const Value& v) {
    if (key == "true_image_name") return text_into(v, true_image_name);
    if (key == "false_image_name") return text_into(v, false_image_name);
    if (key == "down_scale") {
        if (v.is_number()) down_scale = v.as_number();
        return true;
    }
    return GGLabel::set_key(key, v);
}

void GGToggleButton::built() {
    GGLabel::built();
    // The constructor could only assume the initial true value, so the image is picked again now
    // that the value and names may have changed. on_change is not called for this.
    image_name = value ? true_image_name : false_image_name;
}

// The callback runs last, so it already sees the new value and image on the button.
void GGToggleButton::set_value(bool v) {
    value = v;
    image_name = v ? true_image_name : false_image_name;
    if (on_change) on_change(v);
}

// The flag flips on the press, not on the click. Leaving the button before releasing therefore
// undoes the shrink but not the change of value.
void GGToggleButton::on_down(int, double, double) {
    set_value(!value);
    if (down_scale) scale = {*down_scale, *down_scale};
}

void GGToggleButton::on_up(int, double, double) {
    if (down_scale) scale = {1, 1};
}

void GGToggleButton::on_exit(ZView*) {
    if (down_scale) scale = {1, 1};
}

// --- GG9View ---------------------------------------------------------------------

GG9Plan gg9_plan(const PixelRect& slice, PixelSize image, double r, Vec2 size) {
    // The slice and size come in UI units and are divided by r, while the image is already in
    // pixels. Take r 2, slice {20, 20, 40, 40}, a 40 by 40 image and size 200 by 100. The borders
    // are 10 pixels and the middle 20 by 20, leaving 80 by 30 to fill. That gives 4 columns at
    // stretch 1 and, as 1.5 rounds up, 2 rows at stretch 0.75, so 24 cells on a 100 by 50 canvas.
    GG9Plan p;
    p.w1 = slice.x / r;
    p.w2 = slice.w / r;
    p.w3 = image.w - (slice.x + slice.w) / r;
    p.h1 = slice.y / r;
    p.h2 = slice.h / r;
    p.h3 = image.h - (slice.y + slice.h) / r;
    const double mid_w = size.x / r - p.w1 - p.w3, mid_h = size.y / r - p.h1 - p.h3;
    // Rounds to the nearest whole count, so tiles are stretched or squeezed a little instead of
    // being cut. The test for a positive tile avoids dividing by zero and sends an empty middle to
    // the error below.
    p.cw = p.w2 > 0 ? static_cast<int>(std::round(mid_w / p.w2)) : 0;
    p.ch = p.h2 > 0 ? static_cast<int>(std::round(mid_h / p.h2)) : 0;
    // Also catches a negative middle, when the borders alone exceed the size. A middle of at least
    // half a tile passes, since 0.5 rounds to 1. The plan returned here has an error and no cells,
    // so callers check error first.
    if (p.cw < 1 || p.ch < 1) {
        p.error = "GG9View: specified size " + format_number(size.x) + "," + format_number(size.y) +
                  " is smaller than which is possible for the slice_rect:" + format_number(slice.x) + "," +
                  format_number(slice.y) + "," + format_number(slice.w) + "," + format_number(slice.h);
        return p;
    }
    // Spreads the rounding difference over the tiles so they fill the middle exactly. The stretch
    // is furthest from 1 with a single tile, where it runs from 0.5 to just under 1.5.
    p.sw = mid_w / (p.cw * p.w2);
    p.sh = mid_h / (p.ch * p.h2);
    p.canvas = {static_cast<int>(std::lround(size.x / r)), static_cast<int>(std::lround(size.y / r))};
    const double col_x[3] = {0, p.w1, p.w1 + p.w2}, col_w[3] = {p.w1, p.w2, p.w3};
    const double row_y[3] = {0, p.h1, p.h1 + p.h2}, row_h[3] = {p.h1, p.h2, p.h3};
    for (int i = 1; i <= p.cw + 2; ++i) {
        // Counts from 1: the first and last columns are the borders, drawn once and unstretched,
        // and those between repeat the middle one.
        const int c = i == 1 ? 0 : i == p.cw + 2 ? 2 : 1;
        for (int j = 1; j <= p.ch + 2; ++j) {
            const int rr = j == 1 ? 0 : j == p.ch + 2 ? 2 : 1;
            GG9Cell cell;
            cell.src = {col_x[c], row_y[rr], col_w[c], row_h[rr]};
            // For the last column i - 2 equals cw, which gives w1 plus the whole middle width,
            // exactly where the right border has to start.
            cell.x = i == 1 ? 0 : p.w1 + (i - 2) * p.w2 * p.sw;
            cell.y = j == 1 ? 0 : p.h1 + (j - 2) * p.h2 * p.sh;
            cell.sx = c == 1 ? p.sw : 1;
            cell.sy = rr == 1 ? p.sh : 1;
            p.cells.push_back(cell);
        }
    }
    return p;
}

GG9View::GG9View(std::string image, std::optional<Vec2> sz, std::optional<PixelRect> slice) : slice_rect(slice), m_size(sz) {
    image_name = std::move(image);
    if (sz) size = *sz;
}

bool GG9View::set_key(std::string_view key, const Value& v) {
    if (key == "slice_rect") {
        slice_rect = rect_of(v);
        return true;
    }
    if (key == "size") {
        // The requested size is kept apart from the view's own size, which a build overwrites. An
        // unreadable value empties the request, and built() then refuses to build.
        m_size = ui_vec_of(v);
        return ZView::set_key(key, v);
    }
    return ZView::set_key(key, v);
}

void GG9View::built() {
    const Logger log = logger("gg9view");
    // A box that cannot be built is hidden, so the layout draws nothing of it.
    hidden = true;
    // A successful build clears image_name, so the source name is remembered on the first build
    // for later ones to find. From then on the remembered name wins over anything written to
    // image_name.
    if (m_image.empty()) m_image = image_name;
    image_name = m_image;
    if (!slice_rect) return log.error("No slice_rect. GG9View not created");
    if (!m_size) return log.error("No size. GG9View not created");
    std::optional<UiImage> img = env && env->images ? env->images->find(image_name, false) : std::nullopt;
    if (!img) return log.error("Image not found %s", image_name);
    const double ref = img->ref_scale;
    const GG9Plan plan = gg9_plan(*slice_rect, {static_cast<int>(img->w), static_cast<int>(img->h)}, ref, *m_size);
    log.debug("GG9View - NEAREST EXACT SIZE: %s,%s --> %s,%s", m_size->x, m_size->y, plan.w1 + plan.w2 * plan.cw + plan.w3,
              plan.h1 + plan.h2 * plan.ch + plan.h3);
    if (plan.error) return log.error("%s", *plan.error);
    hidden = false;
    m_ok = true;
    // Converted back from whole pixels, so the result can differ from the request: 101 units at 2
    // per pixel round to 51 pixels and give 102. m_built keeps this value so that update() notices
    // only a size changed from outside.
    size = {plan.canvas.w * ref, plan.canvas.h * ref};
    m_built = size;
    image_scale = ref;
    image_name.clear();
    // Without a renderer the box still has its size and counts as built. m_drawn stays false, so
    // update() does not take the absent canvas for a wiped one.
    if (!env->renderer) return;
    Renderer& R = *env->renderer;
    const PixelSize src_size{static_cast<int>(img->w), static_cast<int>(img->h)};
    // The source is first drawn whole, at its trim offset, into a canvas of its full size. The
    // slice rectangles are measured on the untrimmed image, so the cells can then be cut from this
    // copy directly.
    const TextureId src = draw_canvas(R, src_size, [&] {
        SpriteXform xf;
        xf.x = img->trim_x, xf.y = img->trim_y;
        R.draw_image(img->texture, img->quad, xf);
    });
    const TextureId box = draw_canvas(R, plan.canvas, [&] {
        for (const GG9Cell& c : plan.cells) {
            SpriteXform xf;
            xf.x = c.x, xf.y = c.y, xf.sx = c.sx, xf.sy = c.sy;
            R.draw_image(src, c.src, xf);
        }
    });
    // The copy is needed only while the cells are drawn; the box canvas is what the view keeps.
    R.destroy_texture(src);
    set_canvas(UiImage{box, {0, 0, double(plan.canvas.w), double(plan.canvas.h)}, double(plan.canvas.w),
                       double(plan.canvas.h), 0, 0, ref, {}});
    m_drawn = true;
}

void GG9View::resize(Vec2 to) {
    // Compares with the requested size, not the rounded one. An equal request is skipped unless a
    // canvas that was drawn has since gone, in which case the box is built again at the same size.
    if (m_size && m_size->x == to.x && m_size->y == to.y && (canvas || !m_drawn)) return;
    m_size = to;
    built();
}

void GG9View::update(double dt) {
    // m_ok keeps a box that has never been built from being tried, and logged as an error, on
    // every frame.
    if (m_ok && ((m_drawn && !canvas) || size.x != m_built.x || size.y != m_built.y)) {
        // Built again as it stands: a box its owner hid stays hidden.
        const bool was_hidden = hidden;
        resize(size);
        hidden = hidden || was_hidden;
    }
    ZView::update(dt);
}

// --- GG9SlicesView -------------------------------------------------------------------

GG9SlicesPlan gg9_slices_plan(std::string_view prefix, std::string_view direction, Vec2 size, const UiImages& images) {
    // The first, repeated and last slices set the measurements: lt, lc and lb for "v", lt, ct and
    // rt for "h", and lt, cc and rb for any other direction.
    GG9SlicesPlan p;
    const std::string pre(prefix);
    const bool v = direction == "v", h = direction == "h";
    const auto A = images.find(pre + "_lt", true);
    const auto M = images.find(pre + (v ? "_lc" : h ? "_ct" : "_cc"), true);
    std::optional<UiImage> Z = images.find(pre + (v ? "_lb" : h ? "_rt" : "_rb"), false);
    if (!A || !M) {
        p.error = "On or more slices with prefix " + pre + " not found in database";
        return p;
    }
    // A missing end slice is drawn as a mirrored lt, so lt also supplies its measurements.
    if (!Z) Z = A;
    p.ref = A->ref_scale;
    const double r = p.ref;
    int mx = 0, my = 0;
    // Rounds up and never stretches, so the box may come out larger than asked. With ends of 10
    // pixels, a middle of 8 and 50 wanted, 30 / 8 gives 4 tiles and a width of 52. If the ends
    // alone cover the size there are no middle tiles.
    if (size.x / r > A->w + Z->w) mx = static_cast<int>(std::ceil((size.x / r - A->w - Z->w) / M->w));
    if (size.y / r > A->h + Z->h) my = static_cast<int>(std::ceil((size.y / r - A->h - Z->h) / M->h));
    p.columns = v ? 1 : mx + 2;
    p.rows = h ? 1 : my + 2;
    // The canvas is measured from these three slices alone, while the cells below advance by their
    // own sizes. Slices therefore have to agree on heights along a row and widths along a column.
    p.canvas = {static_cast<int>(v ? A->w : A->w + Z->w + mx * M->w), static_cast<int>(h ? A->h : A->h + Z->h + my * M->h)};
    // Lists the slices that may be absent and the one flipped to replace each. The lt, lc, ct and
    // cc slices have no entry, so a box that needs one of them fails without it.
    struct Mirror {
        const char* missing;
        const char* from;
        double sx, sy;
    };
    static constexpr Mirror mirrors[] = {
        {"rt", "lt", -1, 1}, {"rc", "lc", -1, 1}, {"lb", "lt", 1, -1}, {"cb", "ct", 1, -1}, {"rb", "lt", -1, -1}};
    double x = 0;
    for (int c = 0; c < p.columns; ++c) {
        // The test for a single column comes first, so a vertical box uses the l slices even in
        // what is also its last column. Rows do the same with t.
        const char col = p.columns == 1 || c == 0 ? 'l' : c == p.columns - 1 ? 'r' : 'c';
        double y = 0, last_w = 0;
        for (int rr = 0; rr < p.rows; ++rr) {
            const char row = p.rows == 1 || rr == 0 ? 't' : rr == p.rows - 1 ? 'b' : 'c';
            // Braces make a two-letter string, column first, such as "rt". Parentheses would pick
            // the constructor that takes a count and a character.
            const std::string suffix{col, row};
            GG9SliceCell cell;
            cell.x = x, cell.y = y;
            std::optional<UiImage> img = images.find(pre + "_" + suffix, false);
            cell.image = pre + "_" + suffix;
            if (!img) {
                for (const Mirror& m : mirrors) {
                    if (suffix != m.missing) continue;
                    img = images.find(pre + "_" + m.from, true);
                    if (!img) {
                        p.error = "Could not find slice image " + pre + " with suffix " + m.from;
                        return p;
                    }
                    // The cell names the slice that exists, so drawing can look it up directly,
                    // and the negative scale tells it to flip.
                    cell.image = pre + "_" + m.from;
                    cell.sx = m.sx, cell.sy = m.sy;
                }
                if (!img) {
                    p.error = "Could not find slice image " + pre + " with suffix " + suffix;
                    return p;
                }
            }
            p.cells.push_back(cell);
            y += img->h;
            last_w = img->w;
        }
        // The column's width is taken from its bottom cell, the last one placed.
        x += last_w;
    }
    return p;
}

GG9SlicesView::GG9SlicesView(std::optional<Vec2> sz, std::string prefix, std::string dir)
    : slices_prefix(std::move(prefix)), direction(std::move(dir)), m_size(sz) {
    if (sz) size = *sz;
}

bool GG9SlicesView::set_key(std::string_view key, const Value& v) {
    if (key == "slices_prefix") {
        // A value that is not a string empties the prefix, and built() then reports it. The
        // direction key differs: there a wrong type keeps the old text.
        slices_prefix = std::string(v.string_or(""));
        return true;
    }
    if (key == "direction") return text_into(v, direction);
    if (key == "size") {
        m_size = ui_vec_of(v);
        return ZView::set_key(key, v);
    }
    return ZView::set_key(key, v);
}

void GG9SlicesView::built() {
    const Logger log = logger("gg9slices");
    hidden = true;
    if (slices_prefix.empty()) return log.error("No slices_prefix or not a string. View not created");
    if (!m_size) return log.error("No size. View not created");
    if (!env || !env->images) return;
    const GG9SlicesPlan plan = gg9_slices_plan(slices_prefix, direction, *m_size, *env->images);
    if (plan.error) return log.error("%s", *plan.error);
    hidden = false;
    m_ok = true;
    const double ref = plan.ref;
    // The size grows to whole tiles, while m_size keeps what was asked for.
    size = {plan.canvas.w * ref, plan.canvas.h * ref};
    m_built = size;
    image_scale = ref;
    if (!env->renderer) return;
    Renderer& R = *env->renderer;
    const TextureId box = draw_canvas(R, plan.canvas, [&] {
        for (const GG9SliceCell& c : plan.cells) {
            const std::optional<UiImage> img = env->images->find(c.image, false);
            if (!img) continue;
            SpriteXform xf;
            // A mirrored slice is flipped within its own cell, its trim offset with it.
            xf.x = c.sx < 0 ? c.x + img->w - img->trim_x : c.x + img->trim_x;
            // A negative scale draws back from the origin, so the origin moves to the far edge
            // less the trim. A cell at 30 with height 10 and trim 2 starts at 38 and is drawn
            // upwards.
            xf.y = c.sy < 0 ? c.y + img->h - img->trim_y : c.y + img->trim_y;
            xf.sx = c.sx, xf.sy = c.sy;
            R.draw_image(img->texture, img->quad, xf);
        }
    });
    set_canvas(UiImage{box, {0, 0, double(plan.canvas.w), double(plan.canvas.h)}, double(plan.canvas.w),
                       double(plan.canvas.h), 0, 0, ref, {}});
    m_drawn = true;
}

void GG9SlicesView::update(double dt) {
    if (m_ok && ((m_drawn && !canvas) || size.x != m_built.x || size.y != m_built.y)) {
        const bool was_hidden = hidden;
        // The current size becomes the request before building. After a wiped canvas it is already
        // a whole number of tiles, so the same box comes back: 52 wide again needs 4 tiles of 8
        // between ends of 10.
        m_size = size;
        built();
        hidden = hidden || was_hidden;
    }
    ZView::update(dt);
}

}  // namespace zq
