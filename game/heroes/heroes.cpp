/*
 * Joins the separate hero modules into one setup step: behaviour records go into the shared
 * EntityDb, template files are read with their numbers looked up in the balance table, and a
 * template name is turned into its level-up function. For templates, control runs from
 * register_game_hero_templates, which finds the data folder and the balance, to
 * register_hero_templates, which pairs the file list with a lookup. Nothing is kept here between
 * calls, as the results go into the EntityDb passed in. The lists are not linked to each other, so
 * a new hero must be entered in each one it needs.
 */
#include "game/heroes/heroes.hpp"

#include <stdexcept>

#include "framework/templates/template_files.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/dragon_bolt.hpp"
#include "game/heroes/game_bolt.hpp"
#include "game/heroes/hero_connor.hpp"
#include "game/heroes/hero_dazazad.hpp"
#include "game/heroes/hero_dazir.hpp"
#include "game/heroes/hero_drakkan.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_ignus.hpp"
#include "game/heroes/hero_myriath.hpp"
#include "game/heroes/hero_oni.hpp"
#include "game/heroes/hero_princess.hpp"
#include "game/heroes/hero_raduz.hpp"
#include "game/heroes/hero_ravazu.hpp"
#include "game/heroes/hero_rizador.hpp"
#include "game/heroes/hero_roziz.hpp"
#include "game/heroes/hero_ruvuva.hpp"
#include "game/heroes/hero_varovav.hpp"
#include "game/heroes/hero_veduzez.hpp"
#include "game/heroes/hero_vizoz.hpp"
#include "game/heroes/hero_zudova.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game {

void register_hero_behaviours(EntityDb& db) {
    // These files register records of their own and replace no framework
    // hook (the ReplacedRecords test in game/towers checks it).
    register_hero_frame_behaviours(db);
    register_zudova_behaviours(db);
    register_varovav_behaviours(db);
    register_veduzez_behaviours(db);
    register_dragon_bolt_behaviours(db);
    register_roziz_behaviours(db);
    register_ruvuva_behaviours(db);
    register_vizoz_behaviours(db);
    register_dazir_behaviours(db);
    register_ravazu_behaviours(db);
    register_dazazad_behaviours(db);
    register_raduz_behaviours(db);
    register_princess_behaviours(db);
    register_game_bolt_behaviours(db);
    register_connor_behaviours(db);
    register_drakkan_behaviours(db);
    register_ignus_behaviours(db);
    register_oni_behaviours(db);
    register_myriath_behaviours(db);
    register_rizador_behaviours(db);
}

// Only builds the paths and does not look at the disk, so a missing file shows up when
// register_template_files reads the list. The order here is the order handed on.
std::vector<std::filesystem::path> hero_template_files(const std::filesystem::path& data_dir) {
    const std::filesystem::path dir = data_dir / "templates" / "heroes";
    return {dir / "hero_zudova.tbl", dir / "hero_varovav.tbl",
            dir / "hero_stage_05_veduzez.tbl", dir / "hero_roziz.tbl", dir / "hero_ruvuva.tbl",
            dir / "hero_vizoz.tbl", dir / "hero_stage_18_dazir.tbl", dir / "hero_ravazu.tbl",
            dir / "hero_dazazad.tbl", dir / "hero_raduz.tbl",
            dir / "hero_princess.tbl", dir / "black_knight_bolt.tbl",
            dir / "hero_connor.tbl", dir / "hero_drakkan.tbl", dir / "hero_ignus.tbl",
            dir / "hero_oni.tbl", dir / "hero_myriath.tbl",
            dir / "hero_rizador.tbl"};
}

void register_hero_templates(EntityDb& db, const std::filesystem::path& data_dir, const Table& balance) {
    // The lookup holds a reference to `balance`, so it must not outlive that table. A path that is
    // not found gives nullopt, not an empty Value, which keeps "no such number" apart from a
    // number that was found.
    const BalanceLookup lookup = [&balance](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(balance, path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    };
    const std::vector<std::filesystem::path> files = hero_template_files(data_dir);
    register_template_files(db, files, lookup);
}

void register_game_hero_templates(EntityDb& db) {
    // This pointer must stay in scope for the whole call below, since register_hero_templates
    // works on a reference into the table it owns.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("hero templates");
    register_hero_templates(db, game_data_dir(), *balance->root);
}

// Names are compared whole and case counts. Being registered above is not enough to be found here:
// veduzez and dazir have behaviours and template files but no entry, so callers must test for
// nullptr before calling the result.
HeroLevelUpFn hero_level_up_for(std::string_view hero_template) {
    if (hero_template == "hero_zudova") return zudova_level_up_fn();
    if (hero_template == "hero_varovav") return varovav_level_up_fn();
    if (hero_template == "hero_roziz") return roziz_level_up_fn();
    if (hero_template == "hero_ruvuva") return ruvuva_level_up_fn();
    if (hero_template == "hero_vizoz") return vizoz_level_up_fn();
    if (hero_template == "hero_ravazu") return ravazu_level_up_fn();
    if (hero_template == "hero_dazazad") return dazazad_level_up_fn();
    if (hero_template == "hero_raduz") return raduz_level_up_fn();
    if (hero_template == "hero_princess") return princess_level_up_fn();
    if (hero_template == "hero_connor") return connor_level_up_fn();
    if (hero_template == "hero_drakkan") return drakkan_level_up_fn();
    if (hero_template == "hero_ignus") return ignus_level_up_fn();
    if (hero_template == "hero_oni") return oni_level_up_fn();
    if (hero_template == "hero_myriath") return myriath_level_up_fn();
    if (hero_template == "hero_rizador") return rizador_level_up_fn();
    return nullptr;
}

}  // namespace zq::game
