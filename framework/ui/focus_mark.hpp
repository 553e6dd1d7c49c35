#pragma once
// The mark a window draws round the control the keys' and the pad's focus
// is on: one image of the GUI art (its colours and size are its look's),
// cut in thirds and stretched round the control's box, so it fits any
// control and reads over any background.

#include <string_view>

#include "framework/engine/gfx_types.hpp"
#include "framework/ui/ui_env.hpp"
#include "framework/ui/view.hpp"

namespace zq {

class Renderer;

/// The image's name in the GUI art.
inline constexpr std::string_view k_focus_mark_image = "ui_focus_mark";

/// Where the mark's image goes for a control whose box on the screen is
/// `box`: its line, a sixth of the image in from the image's edge, lies on
/// the box's edge. A box larger than the `screen` is drawn inside it.
PixelRect focus_mark_rect(const UiImage& mark, PixelRect box, PixelSize screen);

/// Draws `mark` cut in thirds over `at` (screen pixels) at `alpha`.
void draw_focus_mark(Renderer& r, const UiImage& mark, PixelRect at, double alpha);

/// A view that marks a place that is no view (a build spot, a hero, a thing
/// of the battlefield) as the focus mark marks a control: with `ring` set
/// it draws the mark round its own box, else its image (class "ZFocusMark").
class ZFocusMarkView : public ZView {
public:
    std::string_view class_name() const override { return "ZFocusMark"; }
    void draw_self(UiDrawCtx& ctx) override;

    bool ring = false;
};

}  // namespace zq
