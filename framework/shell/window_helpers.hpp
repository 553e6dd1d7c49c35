#pragma once
// Questions the desktop start-up asks before the window opens: does a saved
// resolution fit a connected display, what is a display's best fullscreen
// mode, and which art resolution (texture size) suits a screen height.
// Displays are numbered from 0, as the window facility numbers them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/engine/platform_services.hpp"

namespace zq {

/// A width and height in pixels.
struct Resolution {
    int w = 0, h = 0;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

/// The widest fullscreen mode of a display; none (logged) when it lists none.
std::optional<Resolution> get_best_fullscreen_resolution(const Window& window, int display, const Logger& log);

/// A display's desktop size; none when unknown or below 1 x 1.
std::optional<Resolution> get_desktop_resolution(const Window& window, int display);

/// Whether a resolution fits, and the largest candidate seen (widest, then tallest).
struct FitAnswer {
    bool fits = false;
    std::optional<Resolution> largest;  ///< none when no display gave a candidate
};

/// Whether `width` x `height` (numbers or numeric text) fits a display: in
/// exclusive fullscreen it must equal one of its modes, otherwise lie within
/// its desktop. `fullscreen_type` "desktop" is not exclusive.
FitAnswer resolution_fits_any_display(const Window& window, const Value& width, const Value& height, bool fullscreen,
                                      std::string_view fullscreen_type);

/// One row of the texture size list: a label (not read), the texture size
/// name and the screen height up to which it serves.
struct TextureSizeRow {
    std::string label;
    std::string size;
    std::optional<double> threshold;
};

/// The rows of a `texture_size_list` table ({label, size, threshold} each);
/// malformed rows are left out.
std::vector<TextureSizeRow> texture_size_rows(const Value& list);

/// The texture size for a screen: the row with the smallest threshold above
/// the height (doubled with `highdpi`), or the largest art when the height
/// passes every threshold or is unknown, whatever order the rows are written
/// in. A detection clamp lowers a larger pick to the clamp's size. None
/// without a list or without a thresholded row.
std::optional<std::string> get_best_texture_size(std::optional<double> width, std::optional<double> height,
                                                 const std::vector<TextureSizeRow>* rows, bool highdpi,
                                                 std::optional<std::string_view> detection_clamp, const Logger& log);

}  // namespace zq
