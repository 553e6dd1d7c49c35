#pragma once
// The game's data folder: where the registrations of its families read their
// template files and the balance table. "data" under the working folder
// (the checkout's own, as the tests and scripts see it) until a program
// names another, so the programs play from any working folder.

#include <filesystem>

namespace zq::game {

/// The folder in use.
std::filesystem::path game_data_dir();
/// Makes `dir` the folder the registrations read; the programs call it once
/// at start, before a registry loads.
void use_game_data_dir(std::filesystem::path dir);
/// `dir` when it holds the game's balance table (a data folder of the game),
/// else the folder stays: a runner's folder of a test stage keeps the
/// game's own templates. Whether `dir` was taken.
bool use_game_data_dir_if_complete(const std::filesystem::path& dir);
/// The balance table's file in the folder in use.
std::filesystem::path game_balance_file();

}  // namespace zq::game
