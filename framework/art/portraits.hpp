#pragma once
// Which figure each portrait shows: an enemy's notification icon and popup
// picture show the enemy its notification row names (figures of ours in
// data/art/portraits.tbl); heroes' portraits show the hero their names name.

#include <string>
#include <vector>

#include "framework/art/figure_book.hpp"
#include "framework/core/notation.hpp"

namespace zq::art {

struct NotificationPictures {
    std::vector<std::string> icons, images;  ///< the rows' `icon` and `image` names
    std::vector<std::string> errors;
};

/// Binds the pictures (`icon`, `image`) of every enemy row of the GUI
/// data's `notifications` to the row's figure; an enemy row with no figure
/// in portraits.tbl is an error naming it.
NotificationPictures bind_notification_pictures(FigureBook& book, const Table& gui_data);

/// The portrait names the templates under `folder` give their units
/// (`info.portrait`, `info.hero_portrait`), sorted, each once.
std::vector<std::string> template_portraits(const std::filesystem::path& folder);

}  // namespace zq::art
