#include "game/registration/game_upgrade_setup.hpp"

#include "game/balance/balance_table.hpp"
#include "game/upgrades/game_upgrade_tree.hpp"

namespace zq::game {

std::unique_ptr<UpgradeTree> make_game_upgrade_tree(LogHub& logs, const std::filesystem::path& data_dir) {
    const Logger log(logs, "upgrades");
    TablePtr effects = GameUpgradeTree::load_effects(data_dir / "upgrade_effects.tbl", log);
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file(data_dir / "balance" / "balance.btbl");
    if (!balance || !balance->ok()) log.error("the balance table does not load: upgrades bring no numbers");
    return std::make_unique<GameUpgradeTree>(logs, std::move(effects), balance && balance->ok() ? balance->root : nullptr);
}

}  // namespace zq::game
