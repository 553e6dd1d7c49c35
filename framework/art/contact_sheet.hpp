#pragma once
// A contact sheet of the figure book: every unit family walking, every tower
// type at each level, every shot, effect, object, icon and GUI piece, each
// with its name beneath (the only place names are ever written).

#include "framework/art/figure_book.hpp"
#include "framework/engine/art_catalogue.hpp"
#include "framework/engine/gfx_types.hpp"

namespace zq::art {

/// The sheet; `catalogue` adds, for each look, how many of the game's images take it.
RgbaImage contact_sheet(const FigureBook& book, const ArtCatalogue& catalogue);

}  // namespace zq::art
