#pragma once
// How the game's content reads the balance table: values are taken by key
// path once, while templates, menus and scripts load, and kept as plain
// numbers and values; nothing looks a path up while a stage runs. The lists
// of keys the content reads let one test prove the table holds them all.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "game/balance/tower_menus.hpp"

namespace zq {

/// Takes values from the table at load and notes every path it could not
/// serve, so a loader reports all of them at once instead of the first.
class BalanceReader {
public:
    /// Reads from `root`, which must outlive the reader.
    explicit BalanceReader(const Table& root) : m_root(&root) {}

    /// A deep copy of the value at path; nil, and the path noted, when absent.
    Value value(std::string_view path);
    /// The number at path; `fallback`, and the path noted, when it is no number.
    double number(std::string_view path, double fallback = 0);
    /// Entry `index` (1-based) of the list at path, or the number itself when
    /// the path holds one number for every index.
    double entry(std::string_view path, std::size_t index, double fallback = 0);
    /// Every path the reader could not serve, in the order asked.
    const std::vector<std::string>& missing() const { return m_missing; }

private:
    const Table* m_root;
    std::vector<std::string> m_missing;
};

/// The block of the table that holds the prices of a menu key's items
/// ("towers.archers", "zq1_mode.towers.paladin"); empty for keys whose items
/// cost nothing from the table; nothing for a key this game does not know.
std::optional<std::string_view> menu_balance_block(std::string_view menu_key);

/// Every key path the menus read: the price list of each tower built or
/// upgraded to, each power's price list and the unblock price. Keys whose
/// block is unknown are listed in `unknown_keys`.
std::vector<std::string> menu_balance_keys(const TowerMenuTable& menus, std::vector<std::string>* unknown_keys);

/// The key paths the game's templates, behaviours and scripts read by name.
/// Each new reader adds its keys here, so the table is checked for them.
std::span<const std::string_view> content_balance_keys();

/// The keys of the list the table lacks, in list order.
std::vector<std::string> missing_balance_keys(const Table& root, std::span<const std::string> keys);

}  // namespace zq
