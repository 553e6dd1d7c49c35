#pragma once
// A view that plays one animation of a skeleton inside a layout, moves the
// children that name attach points onto them, and reports the end of a run
// played once. A placeholder child marks the layer the skeleton draws at.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/engine/animation_db.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/sprite_batch.hpp"
#include "framework/ui/view.hpp"

namespace zq {

/// The skeletal-animation view (class "GGExo").
class GGExo : public ZView {
public:
    GGExo(std::optional<Vec2> size = std::nullopt, std::string exo_name = {}, std::string exo_animation = {},
          std::optional<double> exo_scale_factor = std::nullopt);
    ~GGExo() override;
    std::string_view class_name() const override { return "GGExo"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void update(double dt) override;
    void draw_self(UiDrawCtx& ctx) override;
    /// Draws the current frame (from the view's own step or its placeholder).
    void draw_self_deferred(UiDrawCtx& ctx);
    /// Loads the skeleton and settles where it draws (run by construction).
    void load();
    /// The attach point's position in the current frame; none.
    std::optional<Vec2> attach_point(std::string_view name) const;
    /// Whether a skeleton is loaded for its animations to play.
    bool playable() const { return m_map.has_value(); }
    /// Whether drawing waits for a placeholder child.
    bool deferred() const { return m_deferred; }
    /// The frame shown; none.
    const SkeletalFrame* current_frame() const { return m_frame.get(); }
    /// Atlas changes of the last draw.
    int last_swaps() const { return m_swaps; }

    std::string exo_name, exo_animation;
    std::optional<double> exo_scale_factor;
    int runs = 0;
    std::function<void(GGExo&, int)> on_exo_finished;

private:
    std::optional<AnimationMap> m_map;
    std::shared_ptr<const SkeletalFrame> m_frame;
    std::unique_ptr<SpriteBatch> m_batch;
    bool m_loaded = false;
    bool m_deferred = false;
    bool m_warned_swaps = false;
    int m_swaps = 0;
    std::string m_loaded_name;
};

/// Marks, among a GGExo's children, where the skeleton draws (class "GGExoPlaceholder").
class GGExoPlaceholder : public ZView {
public:
    std::string_view class_name() const override { return "GGExoPlaceholder"; }
    void draw_self(UiDrawCtx& ctx) override;
};

}  // namespace zq
