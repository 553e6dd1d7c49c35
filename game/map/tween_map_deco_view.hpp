#pragma once
// A decoration holder that moves one of its own properties by itself from
// its first frame on: once to a target value, or back and forth for ever,
// all set by its layout keys (class "TweenMapDecoView").

#include <map>
#include <string>

#include "framework/core/easing.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/view.hpp"

namespace zq {

class TweenMapDecoView : public ZView {
public:
    std::string_view class_name() const override { return "TweenMapDecoView"; }
    bool set_key(std::string_view key, const Value& value) override;
    void update(double dt) override;
    /// Starts the movement.
    void show();

    /// "alpha", "r", "pos" or "scale".
    std::string tweened_prop;
    Value target_value;
    double duration = 1;
    EaseKind tween_function = EaseKind::linear;
    bool bounce_back = false;
    bool shown = false;

private:
    /// The tweened fields of a property value ("x", "y", "scale.x" ...).
    std::map<std::string, double> fields_of(const Value& v) const;
    void move(bool out);
    std::map<std::string, double> m_start;
};

/// Registers the class on `factory`.
void add_tween_map_deco_class(UiFactory& factory);

}  // namespace zq
