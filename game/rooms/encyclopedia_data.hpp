#pragma once
// The data the encyclopedia reads besides the game settings: the in-game
// GUI's notification rows (an enemy's pictures and text key), the map
// data's tower upgrade records and their panel places, the tower menu
// table (the order of a tower's skills) and the balance table (the values
// its skill texts quote). Read once per room.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/persist/slot_stars.hpp"
#include "game/balance/tower_menus.hpp"

namespace zq {

struct EncyclopediaData {
    TablePtr notifications;          ///< enemy template -> {image, text_key ...}
    TablePtr data_upgrades;          ///< "tower_<name>" -> skill -> {title_key, description_key, enc_icon}
    TablePtr upgrade_places;         ///< skill -> panel place 1-4
    TablePtr balance;                ///< the balance table's root
    std::optional<TowerMenuTable> menus;

    /// Reads the files of the data folder `data`; a missing one is logged
    /// and its part stays empty.
    static EncyclopediaData read(const std::filesystem::path& data, const Logger& log);

    /// The notification picture of an enemy template; none without a row.
    std::optional<std::string> notification_image(std::string_view template_name) const;
    /// The notification row of an enemy template; none without one.
    const Table* notification(std::string_view template_name) const;
};


/// `text` with a leading `from` replaced by `to` (unchanged otherwise).
std::string replace_prefix(const std::string& text, std::string_view from, std::string_view to);

}  // namespace zq
