// The encyclopedia's data files, read once per room.
#include "game/rooms/encyclopedia_data.hpp"

#include <algorithm>

#include "framework/persist/slot_progress.hpp"
#include "framework/shell/features.hpp"
#include "game/balance/balance_table.hpp"

namespace zq {

namespace {

// Loads the encyclopedia's tables into one struct and answers lookups on its notification rows. A
// part that fails to load is logged and left empty while the others are still read, so callers
// test a part before using it.
TablePtr read_or_log(const std::filesystem::path& file, const Logger& log) {
    const ShellTableRead r = read_shell_table(file);
    if (!r.ok()) {
        log.error("encyclopedia: %s: %s", file.string(), r.error);
        return nullptr;
    }
    return r.table;
}

// Gives null for a null table as well as for a missing or non-table entry, so the result of a
// failed read can be passed straight in.
TablePtr table_at(const TablePtr& t, std::string_view key) {
    return t && t->get(key).is_table() ? t->get(key).as_table() : nullptr;
}

}  // namespace

EncyclopediaData EncyclopediaData::read(const std::filesystem::path& data, const Logger& log) {
    EncyclopediaData out;
    out.notifications = table_at(read_or_log(data / "game_gui_data.tbl", log), "notifications");
    // Read once for the two parts taken from it, so a failure is logged a single time.
    const TablePtr map_data = read_or_log(data / "map_data.tbl", log);
    out.data_upgrades = table_at(map_data, "data_upgrades");
    out.upgrade_places = table_at(map_data, "tower_info_panel_upgrade_show");
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file(data / "balance" / "balance.btbl");
    if (balance && balance->ok()) {
        // The root is held by its own pointer, so it outlives the local read result.
        out.balance = balance->root;
    } else {
        log.error("encyclopedia: the balance table did not load");
    }
    TowerMenusRead menus = load_tower_menus(data / "menus" / "tower_menus.tbl");
    if (menus.table) {
        out.menus = std::move(*menus.table);
    } else {
        log.error("encyclopedia: the tower menus did not load");
    }
    return out;
}

const Table* EncyclopediaData::notification(std::string_view template_name) const {
    return notifications ? notifications->get(template_name).if_table() : nullptr;
}

// A row whose image is missing or is not a string counts like a missing row.
std::optional<std::string> EncyclopediaData::notification_image(std::string_view template_name) const {
    const Table* n = notification(template_name);
    const std::string* image = n ? n->get("image").if_string() : nullptr;
    if (!image) return std::nullopt;
    return *image;
}

// With "enemy_polaroid_" replaced by "encyclopedia_creeps_", "enemy_polaroid_0012" becomes
// "encyclopedia_creeps_0012"; a match further inside the text is left alone.
std::string replace_prefix(const std::string& text, std::string_view from, std::string_view to) {
    if (!text.starts_with(from)) return text;
    return std::string(to) + text.substr(from.size());
}

}  // namespace zq
