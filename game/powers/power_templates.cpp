/*
 * Loads the powers' template files, filling their balance references through a lookup, and then
 * adjusts the reinforcements launcher already held by the database. register_power_templates
 * supplies the game's shared balance table and data folder, while register_power_templates_from
 * does the work on whatever it is given. The scripts and the launcher's template have to be
 * registered beforehand.
 */
#include "game/powers/power_templates.hpp"

#include <stdexcept>
#include <string>

#include "framework/templates/template_files.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game {

std::vector<std::filesystem::path> power_template_files(const std::filesystem::path& data_dir) {
    return {data_dir / "templates" / "powers" / "powers.tbl", data_dir / "templates" / "powers" / "summons.tbl",
            data_dir / "templates" / "powers" / "field_objects.tbl", data_dir / "templates" / "powers" / "items.tbl",
            data_dir / "templates" / "powers" / "sheepmorph.tbl", data_dir / "templates" / "powers" / "pillar.tbl",
            data_dir / "templates" / "powers" / "knight_patrol.tbl",
            data_dir / "templates" / "powers" / "roravi.tbl",
            data_dir / "templates" / "powers" / "side_scripts.tbl",
            data_dir / "templates" / "powers" / "upgrade_mods.tbl"};
}

void register_power_templates_from(EntityDb& db, const std::filesystem::path& data_dir, const Table& balance) {
    // Hands back a copy of the value, or none for an unknown path. It holds the table by
    // reference, so it must not outlive this call.
    const BalanceLookup lookup = [&balance](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(balance, path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    };
    const std::vector<std::filesystem::path> files = power_template_files(data_dir);
    register_template_files(db, files, lookup);
    // Edits the template in place; if it is not registered, all the adjustments are skipped.
    if (const EntityPtr launcher = db.find_template("power_reinforcements_control")) {
        if (launcher->main_script) {
            // Replaces only the update function and keeps the script's other hooks.
            launcher->main_script->update = db.scripts().get("power_reinforcements_control").update;
        }
        // A missing balance entry leaves the template's own value standing.
        if (const Value* cooldown = balance_find(balance, "powers.reinforcements.cooldown")) {
            launcher->extra.set("cooldown", *cooldown);
        }
        // An entry that is not a number gives 0 experience.
        if (const Value* xp = balance_find(balance, "powers.reinforcements.xp_per_use"); xp && launcher->user_power) {
            launcher->user_power->xp_per_use = xp->number_or(0);
        }
        // The room's type line reads it where the data-made launchers carry it.
        if (const Value* type = balance_find(balance, "powers.reinforcements.stats.type");
            type && db.add_comps(launcher, {"info"})) {
            launcher->info->extra.set("stat_type", *type);
        }
        // The power's experience and the cooldown given back find it by this id.
        if (launcher->user_power) launcher->user_power->power_id = Value("reinforcements");
    }
}

void register_power_templates(EntityDb& db) {
    // The local pointer keeps the table alive while it is passed on by reference.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("power templates");
    register_power_templates_from(db, game_data_dir(), *balance->root);
}

}  // namespace zq::game
