/*
 * Loads the map data and the balance table the first time a data folder is asked for and answers
 * lookups in them for the unit rooms. A table that fails to load is logged and leaves its part
 * empty, so the lookups return null or nothing and a room still opens. Two helpers build a layout
 * into a room and read number lists from the game settings.
 */
#include "game/rooms/unit_room_data.hpp"

#include <map>
#include <memory>

#include "game/balance/balance_table.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/screens/data_tables.hpp"

namespace zq {

const RoomData& room_data(MenuScreen& screen) {
    // One read per folder for the program's life: the file does not change under it.
    static std::map<std::filesystem::path, std::unique_ptr<RoomData>> read;
    const std::filesystem::path file = screen.services().data / "map_data.tbl";
    std::unique_ptr<RoomData>& d = read[file];
    if (!d) {
        LoadedTable t = load_data_table(file);
        if (!t.table) screen.log().error("%s: the rooms have no upgrade data", t.error);
        // A failed map read is kept as an empty table too, so it is logged once per folder and not
        // tried again.
        d = std::make_unique<RoomData>(RoomData{MapData(t.table ? t.table : Table::make()), nullptr});
        const std::shared_ptr<const BalanceRead> balance =
            shared_balance_file(screen.services().data / "balance" / "balance.btbl");
        if (balance && balance->ok()) {
            d->balance = balance->root;
        } else {
            screen.log().error("the rooms have no balance table: no stat bars");
        }
    }
    return *d;
}

const Table* RoomData::unit_stats(std::string_view group, std::string_view unit) const {
    if (!balance) return nullptr;
    const Value* v = balance_find(*balance, std::string(group) + "." + std::string(unit) + ".stats");
    return v ? v->if_table() : nullptr;
}

std::optional<double> RoomData::damage_kind(std::string_view group, std::string_view unit) const {
    if (!balance) return std::nullopt;
    // The first attack whose damage_type is a number wins, so a unit with both basic_attack and
    // basic_melee answers with basic_attack.
    for (const char* attack : {"basic_attack", "basic_ranged", "basic_melee"}) {
        const Value* v = balance_find(*balance, std::string(group) + "." + std::string(unit) + "." + attack + ".damage_type");
        if (const double* n = v ? v->if_number() : nullptr) return *n;
    }
    return std::nullopt;
}

ZView* add_room_layout(MenuScreen& screen, ZView& room, const std::string& content_id, const std::string& layout) {
    // An id that names no view falls back to the room itself, the same as no id.
    ZView* host = content_id.empty() ? nullptr : room.ci(content_id);
    std::unique_ptr<ZView> body = screen.build(layout);
    if (!body) return nullptr;
    body->id = layout;
    return &(host ? *host : room).add_child(std::move(body));
}

std::vector<double> setting_numbers(const TablePtr& settings, std::string_view key) {
    std::vector<double> out;
    if (const Table* list = settings ? settings->get(key).if_table() : nullptr)
        for (const Value& v : list->array())
            if (const double* n = v.if_number()) out.push_back(*n);
    return out;
}

}  // namespace zq
