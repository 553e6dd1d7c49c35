#include "game/script/game_balance.hpp"

#include <stdexcept>
#include <utility>

#include "game/balance/balance_table.hpp"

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
        BalanceRead read = load_balance_file("data/balance/balance.btbl");
        if (!read.root) throw std::runtime_error("the balance table data/balance/balance.btbl could not be read");
        handed_in() = std::move(read.root);
    }
    return *handed_in();
}

}  // namespace zq::game
