/*
 * Fills the entity database with the game's towers in two separate steps, templates and
 * behaviours. For templates, the balance file is loaded first, then the listed data files are
 * registered with a lookup that answers their key paths from that table, and two binding steps
 * follow on the registered result. For behaviours, the same database is handed to one registration
 * function after another.
 */
#include "game/towers/tower_templates.hpp"

#include <stdexcept>

#include "game/balance/balance_table.hpp"
#include "game/towers/barracks_upgrade_aura.hpp"
#include "game/towers/campaign_archer_tower.hpp"
#include "game/towers/catapult_tower.hpp"
#include "game/towers/zq1_archer_towers.hpp"
#include "game/towers/zq1_barrack_towers.hpp"
#include "game/towers/zq1_engineer_towers.hpp"
#include "game/towers/zq1_mage_towers.hpp"
#include "game/towers/crossbows_tower.hpp"
#include "game/towers/culverine_tower.hpp"
#include "game/towers/elven_barrack_tower.hpp"
#include "game/towers/knights_tower.hpp"
#include "game/towers/ranger_tower.hpp"
#include "game/towers/sunray_master_tower.hpp"
#include "game/towers/light_priestess_tower.hpp"
#include "game/towers/sniper_tower.hpp"
#include "game/towers/miners_tower.hpp"
#include "game/towers/alchemist_tower.hpp"
#include "game/towers/tower_forger.hpp"
#include "game/towers/tower_owl_tornado.hpp"
#include "game/towers/tower_owl.hpp"
#include "game/towers/tower_barracks_stage_19.hpp"
#include "game/towers/tower_hunter_outpost.hpp"
#include "game/towers/tower_info.hpp"
#include "game/towers/tree_tower.hpp"
#include "game/towers/tutorial_towers.hpp"
#include "game/towers/wildcat_tower.hpp"
#include "game/towers/wizard_tower.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game {

// The returned function keeps a reference to the root, not a copy, so the table must outlive it. A
// path that is not found gives an empty optional, leaving the caller to decide what a missing
// number means.
BalanceLookup balance_lookup(const Table& root) {
    return [&root](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(root, path);
        if (!v) return std::nullopt;
        return *v;
    };
}

std::vector<std::filesystem::path> tower_template_files(const std::filesystem::path& data_dir) {
    const std::filesystem::path dir = data_dir / "templates" / "towers";
    // Builds paths without looking at the disk. With "data" as the folder, the first entry is
    // data/templates/towers/archers.tbl. A new family's file has to be added here to be read by
    // the registration below.
    return {dir / "archers.tbl",       dir / "wizard.tbl",   dir / "knights.tbl",
            dir / "catapult.tbl",      dir / "ranger.tbl",   dir / "culverine.tbl",
            dir / "elven_barrack.tbl", dir / "wildcat.tbl",  dir / "sunray_master.tbl", dir / "tree.tbl", dir / "crossbows.tbl", dir / "barracks_upgrades.tbl", dir / "pops.tbl", dir / "builds.tbl", dir / "zq1_archer.tbl",
            dir / "zq1_barrack.tbl", dir / "zq1_mage.tbl", dir / "zq1_engineer.tbl",
            dir / "update1_projectiles.tbl",
            dir / "light_priestess.tbl", dir / "sniper.tbl", dir / "miners.tbl",
            dir / "alchemist.tbl",
            dir / "forger.tbl", dir / "owl.tbl", dir / "barracks_stage_19.tbl",
            dir / "tower_hunter_outpost.tbl"};
}

void register_game_tower_templates(EntityDb& db, const std::filesystem::path& data_dir) {
    // This local pointer keeps the table alive while the lookup made from its root is in use.
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file(data_dir / "balance" / "balance.btbl");
    // Checked before the root is dereferenced and before anything is registered, so a failed read
    // leaves the database as it was.
    if (!balance->ok()) throw std::runtime_error("tower templates: the balance table could not be read");
    const std::vector<std::filesystem::path> files = tower_template_files(data_dir);
    register_template_files(db, files, balance_lookup(*balance->root));
    // Both bindings come after the files are registered, so they find the templates already in the
    // database.
    bind_zq1_barrack_templates(db);
    bind_owl_templates(db);
}

void register_game_tower_templates(EntityDb& db) {
    register_game_tower_templates(db, game_data_dir());
}

void register_game_tower_behaviours(EntityDb& db) {
    // A new family needs its own call in this list, since its template file alone brings no code.
    register_campaign_archer_behaviours(db);
    register_wizard_tower_behaviours(db);
    register_knights_tower_behaviours(db);
    register_catapult_tower_behaviours(db);
    register_tower_info_behaviours(db);
    register_tutorial_tower_behaviours(db);
    register_elven_barrack_behaviours(db);
    register_wildcat_tower_behaviours(db);
    register_sunray_master_behaviours(db);
    register_ranger_tower_behaviours(db);
    register_culverine_tower_behaviours(db);
    register_tree_tower_behaviours(db);
    register_crossbows_tower_behaviours(db);
    register_barracks_upgrade_behaviours(db);
    register_zq1_archer_behaviours(db);
    register_zq1_mage_behaviours(db);
    register_zq1_barrack_behaviours(db);
    register_zq1_engineer_behaviours(db);
    register_light_priestess_behaviours(db);
    register_sniper_behaviours(db);
    register_miners_behaviours(db);
    register_alchemist_behaviours(db);
    register_forger_behaviours(db);
    register_owl_tornado_behaviours(db);
    register_owl_behaviours(db);
    register_barracks_stage_19_behaviours(db);
    register_hunter_outpost_behaviours(db);
}

}  // namespace zq::game
