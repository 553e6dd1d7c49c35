/*
 * Keeps one shared balance table: use_game_balance sets it, and game_balance loads it from the
 * file on first use if none was set.
 */
#include "game/script/game_balance.hpp"

#include <stdexcept>
#include <utility>

#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game {
namespace {

TablePtr& handed_in() {
    static TablePtr root;
    return root;
}

}  // namespace

void use_game_balance(TablePtr root) {
    handed_in() = std::move(root);
}

const Table& game_balance() {
    if (!handed_in()) {
        const std::filesystem::path file = game_balance_file();
        BalanceRead read = load_balance_file(file);
        if (!read.root) throw std::runtime_error("the balance table " + file.string() + " could not be read");
        // Stored only after a successful load, so after a throw the next call tries again.
        handed_in() = std::move(read.root);
    }
    return *handed_in();
}

}  // namespace zq::game
