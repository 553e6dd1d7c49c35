#pragma once
// Draws every image of the catalogue as a figure of the book: units posed by
// their animation key and phase, towers by type and level, shots, effects,
// objects, icons, GUI pieces and stage grounds. No text is ever drawn.

#include <optional>
#include <string_view>
#include <vector>

#include "framework/art/figure_book.hpp"
#include "framework/engine/art_catalogue.hpp"
#include "framework/engine/gfx_types.hpp"

namespace zq::art {

/// How a unit stands in a frame, read from its animation key.
enum class Action : std::uint8_t { idle, walk, attack, shoot, cast, hit, death, rise };
enum class Facing : std::uint8_t { side, front, back };

struct Pose {
    Action action = Action::idle;
    Facing facing = Facing::side;
    double t = 0;  ///< phase 0..1 within the key's frames
};

/// The pose of a frame: the words of its key after its sheet name.
Pose pose_of(const ArtImage& image);

/// The level a tower image shows (1..4), from "lvl3", "level2", "tower4" ...
int tower_level(std::string_view name);

/// The look an image takes (a GUI image by its whole name, others by sheet).
Resolved resolve_image(const FigureBook& book, const ArtImage& image);

/// The image size of `image` drawn as `look` (bosses grow with their scale).
PixelSize figure_size(const ArtImage& image, const Resolved& look);

/// Where a figure stands in its image, pixels from the top left: a unit's
/// feet, a tower's footing.
struct FigureFooting {
    double x = 0, y = 0;
};
FigureFooting figure_footing(const ArtImage& image, const Resolved& look);

/// The deck a tower image's shooters stand on: its floor's height above the
/// footing and its half width, in pixels; none for a tower without one.
struct TowerDeck {
    double height = 0, half_width = 0;
};
std::optional<TowerDeck> tower_deck(const FigureBook& book, const ArtImage& image);

/// Draws one image (untrimmed) at its figure size; a stage's ground with its
/// roads and the things its level data sets on it.
RgbaImage draw_figure(const FigureBook& book, const ArtImage& image, const RoadLines& roads = {},
                      const std::vector<ArtDecoration>& things = {});
/// Draws `image` as `look` (what draw_figure does once the look is chosen).
RgbaImage draw_look(const FigureBook& book, const Resolved& look, const ArtImage& image, const RoadLines& roads = {},
                    const std::vector<ArtDecoration>& things = {});

/// A stage's picture for the level select: the middle of its drawn ground
/// (the 1024-wide reference stage, cut to the picture's shape) shrunk to
/// `w` x `h` by averaging, so the player sees the stage's own roads.
RgbaImage stage_preview(const RgbaImage& ground, int w, int h);

}  // namespace zq::art
