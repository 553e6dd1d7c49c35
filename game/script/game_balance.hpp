#pragma once
// The balance table the game's code-built templates read their numbers from
// when they register. The program hands in the table it loaded; without
// one, the balance table of the game's data folder (game_data_dir.hpp) is
// read once.

#include "framework/core/value.hpp"

namespace zq::game {

/// Makes `root` the table templates read from; none: back to the file.
void use_game_balance(TablePtr root);

/// The table templates read from. Throws std::runtime_error when no table
/// was handed in and the file cannot be read.
const Table& game_balance();

}  // namespace zq::game
