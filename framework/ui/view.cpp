/*
 * Implements the view tree: ownership, lookup by id, layout keys, transforms, frame choice and
 * drawing. A parent owns its children, and update and draw walk down from it, while world
 * transforms, the window and its tween runner are found by walking up. Drawing composes on the way
 * down: each view adds its transform, alpha and clip, draws itself, then its children, and puts
 * the shared renderer and context state back. The image lookups at the end turn names into the
 * regions that views draw.
 */
#include "framework/ui/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "framework/engine/image_atlas.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/ui/tweens.hpp"
#include "framework/ui/window.hpp"

namespace zq {

namespace {

Affine inverse_of(const Affine& m) {
    const double det = m.a * m.d - m.b * m.c;
    // A zero scale gives a zero determinant; the all-zero matrix avoids the division and maps
    // every point to (0, 0).
    if (det == 0) return Affine{0, 0, 0, 0, 0, 0};
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    // The translation is undone after the linear part: for scale 2 and shift 10, x = 14 becomes 14
    // * 0.5 - 5 = 2.
    return {ia, ib, ic, id, -(ia * m.tx + ic * m.ty), -(ib * m.tx + id * m.ty)};
}

// All four corners are needed because rotation can make any of them the outermost: a 10 x 4 box
// after a quarter turn is 4 x 10.
PixelRect aabb_of(const Affine& m, const PixelRect& r) {
    const double xs[4] = {r.x, r.x + r.w, r.x + r.w, r.x};
    const double ys[4] = {r.y, r.y, r.y + r.h, r.y + r.h};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int i = 0; i < 4; ++i) {
        const double x = m.apply_x(xs[i], ys[i]), y = m.apply_y(xs[i], ys[i]);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect unite(const std::optional<PixelRect>& a, const PixelRect& b) {
    // Without a first box the result is just b, so the origin is not drawn into the union.
    if (!a) return b;
    const double x0 = std::min(a->x, b.x), y0 = std::min(a->y, b.y);
    const double x1 = std::max(a->x + a->w, b.x + b.w), y1 = std::max(a->y + a->h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

float channel(double v) { return static_cast<float>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

UiFrameChoice ui_frame_choice(const UiAnimation& anim, double ts, bool loop, double fps) {
    UiFrameChoice c;
    // At least 1, so a reversed range cannot cause a modulo by zero.
    const int n = std::max(1, anim.to - anim.from + 1);
    // A small margin keeps whole frame times on their own frame.
    // Bounded, so a range shown "at its end" (ts of 10^9) stays a whole number.
    c.count = static_cast<int>(std::clamp(std::ceil(ts * fps - 1e-9), -1e9, 1e9));
    if (loop) {
        const int k = c.count - 1;
        // C++'s % keeps the sign of k, so n is added to bring a negative remainder back into
        // 0..n-1. For frames 1 to 4 and a count of 6, k is 5: frame 2, one full run.
        c.frame = anim.from + ((k % n) + n) % n;
        c.runs = c.count > 0 ? k / n : 0;
    } else {
        // The count is held within 1..n, so the last frame stays on: frames 1 to 4 with a count of
        // 6 show 4. A run counts as done only beyond n, once the last frame has had its time.
        c.frame = anim.from + std::min(std::max(c.count, 1), n) - 1;
        c.runs = c.count > n ? 1 : 0;
    }
    return c;
}

// Frame numbers are padded to four digits: "walk" and 7 give "walk_0007".
std::string ui_frame_name(std::string_view prefix, int frame) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%04d", frame);
    std::string s(prefix);
    s += digits;
    return s;
}

std::optional<Color> ui_color_of(const Value& v) {
    const Table* t = v.if_table();
    // Entries count from 1. Three are required, the fourth is the alpha and defaults to 255; one
    // entry that is no number rejects the whole colour.
    if (!t || t->length() < 3) return std::nullopt;
    for (std::size_t i = 1; i <= std::min<std::size_t>(t->length(), 4); ++i) {
        if (!t->at(i).is_number()) return std::nullopt;
    }
    return Color{channel(t->at(1).as_number()), channel(t->at(2).as_number()), channel(t->at(3).as_number()),
                 t->length() >= 4 ? channel(t->at(4).as_number()) : 255.0f};
}

std::optional<Vec2> ui_vec_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    // Named x and y win over the list form {1, 2}; both coordinates must be numbers.
    if (t->get("x").is_number() && t->get("y").is_number()) return Vec2{t->get("x").as_number(), t->get("y").as_number()};
    if (t->at(1).is_number() && t->at(2).is_number()) return Vec2{t->at(1).as_number(), t->at(2).as_number()};
    return std::nullopt;
}

bool ui_flag_of(const Value& v) {
    // Layouts may write flags as text, and only the exact text "true" sets them, so "false" does
    // not count as true merely for being a string.
    if (const std::string* s = v.if_string()) return *s == "true";
    return v.truthy();
}

ZView::ZView() : fields(Table::make()) {}

ZView::~ZView() {
    // Children first, so their tweens go while the runner is known.
    m_children.clear();
    // Work of this view holds pointers into its fields, so it has to be cancelled before they go.
    if (m_tweens) m_tweens->cancel(this);
    set_canvas(std::nullopt);
}

// Takes ownership; child must not be null. An index at or past the end appends.
ZView& ZView::add_child(std::unique_ptr<ZView> child, std::optional<std::size_t> at) {
    child->m_parent = this;
    // A child that brought its own environment keeps it; otherwise it takes the parent's, along
    // with its descendants that have none.
    if (!child->env) child->set_env_down(env);
    ZView& ref = *child;
    if (at && *at < m_children.size()) {
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(*at), std::move(child));
    } else {
        m_children.push_back(std::move(child));
    }
    return ref;
}

void ZView::set_env_down(UiEnv* e) {
    env = e;
    for (auto& c : m_children) {
        if (!c->env) c->set_env_down(e);
    }
}

// Hands the view back to the caller, so ignoring the result destroys it. Only direct children are
// searched. The detached view keeps its environment, and its tweens are not cancelled by this.
std::unique_ptr<ZView> ZView::remove_child(const ZView& child) {
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == &child) {
            std::unique_ptr<ZView> out = std::move(*it);
            m_children.erase(it);
            out->m_parent = nullptr;
            return out;
        }
    }
    return nullptr;
}

void ZView::remove_children() { m_children.clear(); }

// Searches depth first, a child before its own descendants, and gives the first match, so with
// duplicate ids the earlier branch wins. The view itself is not tested, and hidden views are found
// too.
ZView* ZView::ci(std::string_view wanted) const {
    // The GUI looks its views up by id many times a frame over a tree of
    // hundreds: the length check and skipping leaves keep that cheap.
    for (const auto& c : m_children) {
        const ZView& v = *c;
        if (v.id.size() == wanted.size() && std::char_traits<char>::compare(v.id.data(), wanted.data(), wanted.size()) == 0)
            return c.get();
        if (!v.m_children.empty())
            if (ZView* below = v.ci(wanted)) return below;
    }
    return nullptr;
}

ZWindow* ZView::window() const {
    const ZView* v = this;
    while (v->m_parent) v = v->m_parent;
    // Null when the topmost view is not a window, as in a tree not yet added to one.
    return dynamic_cast<ZWindow*>(const_cast<ZView*>(v));
}

std::string ZView::id_path() const {
    std::string out;
    // Runs from this view up to the root, as in "icon->ok->panel"; views without an id show their
    // class name.
    for (const ZView* v = this; v; v = v->m_parent) {
        if (!out.empty()) out += "->";
        out += v->id.empty() ? std::string(v->class_name()) : v->id;
    }
    return out;
}

// True means the key is known, even if the value had the wrong type and was passed over; false
// means no class took it. Derived classes try their own keys first and end here.
bool ZView::set_key(std::string_view key, const Value& v) {
    auto vec = [&](Vec2& out) {
        if (auto p = ui_vec_of(v)) out = *p;
        return true;
    };
    auto num = [&](double& out) {
        if (v.is_number()) out = v.as_number();
        return true;
    };
    auto flag = [&](bool& out) {
        // Unlike vec and num, this writes for every value: one that is not truthy clears the flag.
        out = ui_flag_of(v);
        return true;
    };
    if (key == "id") {
        id = std::string(v.string_or(""));
        return true;
    }
    if (key == "pos") return vec(pos);
    if (key == "anchor") return vec(anchor);
    if (key == "scale") return vec(scale);
    if (key == "base_scale") {
        // A single number scales both axes. The vec call after it finds no table in that case and
        // leaves the result alone.
        if (v.is_number()) base_scale = {v.as_number(), v.as_number()};
        return vec(base_scale);
    }
    if (key == "size") return vec(size);
    if (key == "r") return num(r);
    if (key == "alpha") return num(alpha);
    if (key == "ts") return num(ts);
    if (key == "hidden") return flag(hidden);
    if (key == "clip") return flag(clip);
    if (key == "loop") return flag(loop);
    if (key == "can_drag") return flag(can_drag);
    if (key == "focusable") return flag(focusable);
    if (key == "disable_mouse_enter") return flag(disable_mouse_enter);
    if (key == "propagate_on_click") return flag(propagate_on_click);
    if (key == "propagate_on_down") return flag(propagate_on_down);
    if (key == "propagate_on_up") return flag(propagate_on_up);
    if (key == "propagate_on_enter") return flag(propagate_on_enter);
    if (key == "propagate_drag") return flag(propagate_drag);
    if (key == "propagate_on_touch_move") return flag(propagate_on_touch_move);
    if (key == "propagate_on_touch_down") return flag(propagate_on_touch_down);
    if (key == "propagate_on_touch_up") return flag(propagate_on_touch_up);
    if (key == "image_name") {
        image_name = std::string(v.string_or(""));
        return true;
    }
    if (key == "image_offset") return vec(image_offset);
    if (key == "image_scale") {
        if (v.is_number()) image_scale = v.as_number();
        return true;
    }
    if (key == "fps") {
        if (v.is_number()) fps = v.as_number();
        return true;
    }
    if (key == "disabled_tint_color") {
        if (auto c = ui_color_of(v)) disabled_tint_color = *c;
        return true;
    }
    if (key == "colors") {
        if (const Table* t = v.if_table()) {
            // Roles are merged one by one; those the table does not name keep their colour.
            for (const auto& [role, c] : t->keyed()) {
                if (!role.is_string()) continue;
                if (auto col = ui_color_of(c)) colors[role.string()] = *col;
            }
        }
        return true;
    }
    if (key == "animation") {
        if (const Table* t = v.if_table()) {
            UiAnimation a;
            a.prefix = std::string(t->get("prefix").string_or(""));
            a.from = static_cast<int>(t->get("from").number_or(1));
            // Without "to" the animation is the single frame "from".
            a.to = static_cast<int>(t->get("to").number_or(a.from));
            a.hide_at_end = ui_flag_of(t->get("hide_at_end"));
            animation = a;
        }
        return true;
    }
    return false;
}

Affine ZView::local_transform() const {
    // Read from right to left: the anchor moves to the origin, then scale, rotation and position
    // apply. So the anchor lands on pos: with pos (100, 50), anchor (10, 10) and scale 2, local
    // (15, 10) goes to (110, 50).
    return Affine::translate(pos.x, pos.y) * Affine::rotate(-r) * Affine::scale(scale.x * base_scale.x, scale.y * base_scale.y) *
           Affine::translate(-anchor.x, -anchor.y);
}

Affine ZView::world_transform() const {
    Affine m = local_transform();
    // Each ancestor multiplies on the left, as its transform applies after those below it.
    for (const ZView* p = m_parent; p; p = p->m_parent) m = p->local_transform() * m;
    return m;
}

bool ZView::hit(double sx, double sy, Vec2* local) const {
    // Taking the point into local space, rather than the box to the screen, keeps the test exact
    // for rotated views.
    const Affine inv = inverse_of(world_transform());
    const double x = inv.apply_x(sx, sy), y = inv.apply_y(sx, sy);
    // Written on a miss as well. Neither the hidden flag nor an ancestor's clip is looked at here.
    if (local) *local = {x, y};
    return inside(x, y);
}

// The result is in the parent's space, which is why child boxes can be united directly in this
// view's space. Hidden children are left out.
PixelRect ZView::bounds() const {
    std::optional<PixelRect> inner;
    // A view with no size adds nothing, so a pure group is as large as its children and is not
    // stretched to its own origin.
    if (size.x > 0 || size.y > 0) inner = PixelRect{0, 0, size.x, size.y};
    for (const auto& c : m_children) {
        if (!c->hidden) inner = unite(inner, c->bounds());
    }
    if (!inner) inner = PixelRect{0, 0, 0, 0};
    return aabb_of(local_transform(), *inner);
}

// Covers the view's own size only, without children, unlike bounds().
PixelRect ZView::screen_rect() const { return aabb_of(world_transform(), {0, 0, size.x, size.y}); }

PixelRect ZView::screen_control_box() const { return aabb_of(world_transform(), control_box()); }

void ZView::update(double dt) {
    ts += dt;
    if (animation) {
        const UiFrameChoice c = ui_frame_choice(*animation, ts, loop, fps.value_or(30));
        // Hides only after the last frame has had its full time: frames 1 to 4 at 30 fps go once
        // ts passes 4/30 s.
        if (animation->hide_at_end && !loop && c.count > animation->to - animation->from + 1) hidden = true;
    }
    // A child may remove later ones (or itself) while updating.
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->update(dt);
}

void ZView::draw(UiDrawCtx& ctx) {
    // Skips the whole subtree; update, by contrast, still runs for hidden views.
    if (hidden) return;
    Renderer& R = ctx.r;
    R.push();
    R.apply_transform(local_transform());
    const double saved_alpha = ctx.alpha;
    // Alpha multiplies down the tree: 0.5 inside 0.5 draws at 0.25.
    ctx.alpha *= alpha;
    const std::optional<PixelRect> saved_scissor = R.scissor();
    if (clip) {
        // The scissor is an upright rectangle, so a rotated view clips to its bounding box.
        PixelRect box = aabb_of(R.transform(), {0, 0, size.x, size.y});
        if (saved_scissor) {
            const double x0 = std::max(box.x, saved_scissor->x), y0 = std::max(box.y, saved_scissor->y);
            const double x1 = std::min(box.x + box.w, saved_scissor->x + saved_scissor->w);
            const double y1 = std::min(box.y + box.h, saved_scissor->y + saved_scissor->h);
            // Nested clips intersect. Boxes that do not meet would give a negative size, held at 0
            // here.
            box = {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
        }
        R.set_scissor(box);
    }
    draw_self(ctx);
    draw_children(ctx);
    // Put back after the children, so the clip covers them but not the next sibling.
    if (clip) R.set_scissor(saved_scissor);
    ctx.alpha = saved_alpha;
    R.pop();
}

void ZView::draw_self(UiDrawCtx& ctx) {
    Renderer& R = ctx.r;
    if (auto bg = color("background")) {
        const Color saved = R.color();
        R.set_color({bg->r, bg->g, bg->b, static_cast<float>(bg->a * ctx.alpha)});
        R.fill_rect({0, 0, size.x, size.y});
        R.set_color(saved);
    }
    // A canvas wins over an animation, and an animation over image_name.
    std::optional<UiImage> img = canvas;
    if (!img && env && env->images) {
        if (animation) {
            img = env->images->find(ui_frame_name(animation->prefix,
                                                  ui_frame_choice(*animation, ts, loop, fps.value_or(30)).frame));
        } else if (!image_name.empty()) {
            img = env->images->find(image_name);
        }
    }
    if (!img) return;
    const double s = image_scale.value_or(img->ref_scale);
    draw_image(ctx, *img, image_offset, {s, s});
}

void ZView::draw_children(UiDrawCtx& ctx) {
    // Later children are drawn over earlier ones.
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->draw(ctx);
}

void ZView::draw_image(UiDrawCtx& ctx, const UiImage& image, Vec2 at, Vec2 s) const {
    Renderer& R = ctx.r;
    Color c = color("tint").value_or(Color{});
    if (m_tinted) {
        // The tint's alpha is the share mixed in: 51 of 255 gives k = 0.2, so a channel of 255
        // with a black tint becomes 204.
        const double k = disabled_tint_color.a / 255.0;
        c.r = static_cast<float>(c.r * (1 - k) + disabled_tint_color.r * k);
        c.g = static_cast<float>(c.g * (1 - k) + disabled_tint_color.g * k);
        c.b = static_cast<float>(c.b * (1 - k) + disabled_tint_color.b * k);
    }
    c.a = static_cast<float>(c.a * ctx.alpha);
    const Color saved = R.color();
    R.set_color(c);
    SpriteXform xf;
    // The region lacks its trimmed border, so it moves in by that much to sit where the full image
    // would: 3 pixels at scale 0.5 are 1.5 units.
    xf.x = at.x + image.trim_x * s.x;
    xf.y = at.y + image.trim_y * s.y;
    xf.sx = s.x;
    xf.sy = s.y;
    R.draw_image(image.texture, image.quad, xf);
    R.set_color(saved);
}

void ZView::on_down(int, double, double) {}
void ZView::on_up(int, double, double) {}
void ZView::on_click(int, double, double) {
    // A disabled view still receives the click but does not pass it to the handler.
    if (!m_disabled && on_click_fn) on_click_fn(*this);
}
void ZView::on_enter(ZView*) {
    if (on_enter_fn) on_enter_fn(*this);
}
void ZView::on_exit(ZView*) {
    if (on_exit_fn) on_exit_fn(*this);
}
void ZView::on_focus(bool) {}
void ZView::on_defocus() {}
bool ZView::on_key(std::string_view, bool) { return false; }
// Without a handler the drop is refused.
bool ZView::on_drop(ZView& dragged) { return on_drop_fn && on_drop_fn(*this, dragged); }
void ZView::on_drag(double dx, double dy) {
    pos.x += dx;
    pos.y += dy;
}
bool ZView::on_wheel(double, double) { return false; }

void ZView::disable(bool tint, std::optional<Color> c) {
    m_disabled = true;
    m_tinted = tint;
    // A colour given here stays as the disabled tint after enable().
    if (c) disabled_tint_color = *c;
}

void ZView::enable() {
    m_disabled = false;
    m_tinted = false;
}

const Value& ZView::field(std::string_view key) const { return fields->get(key); }
void ZView::set_field(std::string_view key, Value v) { fields->set(key, std::move(v)); }

std::optional<Color> ZView::color(std::string_view role) const {
    const auto it = colors.find(role);
    if (it == colors.end()) return std::nullopt;
    return it->second;
}

void ZView::set_canvas(std::optional<UiImage> image) {
    // The view owns its canvas texture and destroys it when replaced. Setting an image with the
    // same texture keeps it, since the new canvas still uses it.
    if (canvas && canvas->texture && env && env->renderer && (!image || image->texture != canvas->texture)) {
        env->renderer->destroy_texture(canvas->texture);
    }
    canvas = image;
}

Logger ZView::logger(std::string_view name) const {
    // A fallback hub that lives until the program ends, so views without an environment can log
    // too.
    static LogHub quiet;
    return Logger(env && env->logs ? *env->logs : quiet, std::string(name));
}

UiTweens* ZView::tweens() const {
    ZWindow* w = window();
    // Null outside a window, so callers must check.
    return w ? &w->tweens() : nullptr;
}

std::optional<UiImage> AtlasUiImages::find(std::string_view name, bool log_missing) const {
    const AtlasFrame* f = log_missing ? &m_atlases.get(name) : m_atlases.find(name);
    if (!f) return std::nullopt;
    // The frame's data is copied, so the result holds no pointer into the atlas database.
    UiImage img;
    img.texture = f->texture;
    img.quad = f->rect;
    img.w = f->size.w;
    img.h = f->size.h;
    img.trim_x = f->trim_l;
    img.trim_y = f->trim_t;
    img.ref_scale = f->ref_scale;
    img.atlas = f->atlas_file;
    return img;
}

// The logging flag is ignored: a missing name simply gives none.
std::optional<UiImage> MemoryUiImages::find(std::string_view name, bool) const {
    const auto it = m_images.find(name);
    if (it == m_images.end()) return std::nullopt;
    return it->second;
}

}  // namespace zq
