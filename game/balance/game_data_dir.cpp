/*
 * Keeps one folder path for the whole process behind a mutex; callers get a copy, so a later
 * change doesn't reach a path already handed out.
 */
#include "game/balance/game_data_dir.hpp"

#include <mutex>
#include <utility>

namespace zq::game {
namespace {

std::mutex g_lock;
std::filesystem::path g_dir = "data";

}  // namespace

std::filesystem::path game_data_dir() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_dir;
}

void use_game_data_dir(std::filesystem::path dir) {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_dir = std::move(dir);
}

bool use_game_data_dir_if_complete(const std::filesystem::path& dir) {
    std::error_code ec;
    // The error_code form turns a missing folder into false instead of an exception.
    if (!std::filesystem::is_regular_file(dir / "balance" / "balance.btbl", ec)) return false;
    use_game_data_dir(dir);
    return true;
}

std::filesystem::path game_balance_file() {
    return game_data_dir() / "balance" / "balance.btbl";
}

}  // namespace zq::game
