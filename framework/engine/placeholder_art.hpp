#pragma once
// Our own placeholder art: for each texture group of a catalogue, atlases
// whose every image is visibly its own (shape by family, colour from a hash
// of the name, frame number drawn, GUI images carrying their name), packed
// with a description file. The same catalogue always gives the same bytes.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/art_catalogue.hpp"
#include "framework/engine/gfx_types.hpp"
#include "framework/engine/image_atlas.hpp"

namespace zq {

/// The atlases of one texture group.
struct GeneratedGroup {
    std::string group;
    AtlasDescription description;  ///< atlas files named "<group>_<n>.png"
    std::vector<RgbaImage> images;  ///< by atlas index
};

/// Largest atlas side, pixels.
inline constexpr int kMaxAtlasSide = 2048;

/// Draws the placeholder of one image (untrimmed); a stage's ground shows `roads`.
RgbaImage draw_placeholder(const ArtImage& image, const RoadLines& roads = {});
/// The size a placeholder of `image` gets.
PixelSize placeholder_size(const ArtImage& image);
/// The anchor of a family (x from the left, y from the bottom).
void family_anchor(ArtFamily family, double& ax, double& ay);

/// Draws one image of a group (untrimmed) with its stage's roads.
using ArtDrawer = std::function<RgbaImage(const ArtImage&, const RoadLines&)>;

/// Packs every image of `group` of `catalogue` into atlases, each drawn by
/// `draw` (none: the placeholder).
GeneratedGroup generate_group(const ArtCatalogue& catalogue, std::string_view group, const ArtDrawer& draw = {});

/// Our mouse pointer: a white arrow with a dark edge, 24 x 24, hot spot at (1, 1).
RgbaImage cursor_arrow_image();
/// The window icon: the game's initials on a panel, 32 x 32.
RgbaImage window_icon_image();

/// A 32-bit FNV-1a hash of a name: the source of its colour.
std::uint32_t name_hash(std::string_view name);

/// Draws `text` in the built-in 3 x 5 pixel font (lower case, digits, "_-."),
/// each font pixel `scale` pixels, from (x, y), in `c`. Returns the width drawn.
int draw_pixel_text(RgbaImage& img, std::string_view text, int x, int y, int scale, const std::uint8_t c[4]);
/// Width of `text` in that font.
int pixel_text_width(std::string_view text, int scale);

}  // namespace zq
