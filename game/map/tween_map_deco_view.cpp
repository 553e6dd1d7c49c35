// A decoration that tweens one of its properties, once or back and forth.
#include "game/map/tween_map_deco_view.hpp"

#include "framework/ui/tweens.hpp"

namespace zq {

// target_value is stored as given, since tweened_prop may be set after it; move() reads the two
// together when the movement starts. An easing name that parse_ease cannot resolve gives linear.
bool TweenMapDecoView::set_key(std::string_view key, const Value& v) {
    if (key == "tweened_prop") return tweened_prop = std::string(v.string_or("")), true;
    if (key == "target_value") return target_value = v, true;
    if (key == "duration") return duration = v.number_or(1), true;
    if (key == "tween_function") {
        tween_function = parse_ease(v.string_or("linear")).value_or(EaseKind::linear);
        return true;
    }
    if (key == "bounce_back") return bounce_back = ui_flag_of(v), true;
    return ZView::set_key(key, v);
}

// An empty map means the property is unknown or the value does not fit it, and move() then logs an
// error instead of tweening. For "pos", a target with x 40 and y 10 gives {"x": 40, "y": 10}.
std::map<std::string, double> TweenMapDecoView::fields_of(const Value& v) const {
    std::map<std::string, double> out;
    if (tweened_prop == "alpha" || tweened_prop == "r") {
        if (v.is_number()) out[tweened_prop] = v.as_number();
    } else if (const std::optional<Vec2> p = ui_vec_of(v)) {
        if (tweened_prop == "pos") out = {{"x", p->x}, {"y", p->y}};
        if (tweened_prop == "scale") out = {{"scale.x", p->x}, {"scale.y", p->y}};
    }
    return out;
}

void TweenMapDecoView::update(double dt) {
    ZView::update(dt);
    if (shown) return;
    shown = true;
    show();
}

// m_start is written here only, so each way back aims at the same values however often the view
// bounces.
void TweenMapDecoView::show() {
    // The start is a copy: the live value moves.
    m_start.clear();
    if (tweened_prop == "alpha") m_start["alpha"] = alpha;
    if (tweened_prop == "r") m_start["r"] = r;
    if (tweened_prop == "pos") m_start = {{"x", pos.x}, {"y", pos.y}};
    if (tweened_prop == "scale") m_start = {{"scale.x", scale.x}, {"scale.y", scale.y}};
    move(true);
}

void TweenMapDecoView::move(bool out) {
    UiTweens* tw = tweens();
    if (!tw) return;
    tw->cancel(this);
    const std::map<std::string, double> to = out ? fields_of(target_value) : m_start;
    if (to.empty()) {
        logger("tween_map_deco").error("view %s cannot tween %s", id, tweened_prop);
        return;
    }
    // The callback reverses the direction: with pos.x going from 10 to 40 and a duration of 1, it
    // is near 40 after one second and near 10 after two.
    tw->tween_fields(*this, to, duration, tween_function, [this, out] {
        if (bounce_back) move(!out);
    });
}

void add_tween_map_deco_class(UiFactory& factory) { factory.add_plain<TweenMapDecoView>("TweenMapDecoView"); }

}  // namespace zq
