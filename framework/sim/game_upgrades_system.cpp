/*
 * Rescales the damage of the mage bolt templates when a mage tower enters or leaves the world.
 * Both hooks look up the owned upgrade, count the mage towers in `store.entities`, correct that
 * count for the tower in question and pick a factor by it. Templates keep what was last written to
 * them, so the unscaled range is saved in the `extra` fields of the bullet or aura and each
 * scaling starts from there. The hooks return true on every path, so they never refuse an
 * insertion or removal.
 */
#include "framework/sim/game_upgrades_system.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {
namespace {

// What the owned mage-damage upgrade rescales.
struct MageUpgrade {
    std::vector<std::string> tower_types;
    std::vector<std::string> bullet_names;
    // Entry n - 1 applies to n standing towers; the last entry also covers higher counts.
    std::vector<double> damage_factors;
};

// The fallback is used only when the field is not a table. A list that is empty or holds no
// strings gives an empty result, which then matches no tower or bolt.
std::vector<std::string> texts_or(const Table& record, std::string_view key, std::vector<std::string> fallback) {
    const Table* list = record.get(key).if_table();
    if (!list) return fallback;
    std::vector<std::string> out;
    for (const Value& v : list->array()) {
        if (v.is_string()) out.push_back(v.as_string());
    }
    return out;
}

// Looked up afresh for each tower inserted or removed, so an upgrade gained during a run takes
// effect with the next mage tower. If both names are owned, the first one wins.
std::optional<MageUpgrade> mage_upgrade(const Store& store) {
    const UpgradeTree* tree = store.services.upgrades;
    if (!tree) return std::nullopt;
    TablePtr record = tree->get_upgrade("mage_brilliance");
    if (!record) record = tree->get_upgrade("mages_l4b");
    if (!record) return std::nullopt;
    MageUpgrade u;
    u.tower_types = texts_or(*record, "tower_types", {"mage", "archmage", "necromancer"});
    u.bullet_names =
        texts_or(*record, "bullet_names", {"bolt_1", "bolt_2", "bolt_3", "bolt_archmage", "bolt_necromancer"});
    if (const Table* factors = record->get("damage_factors").if_table()) {
        // An entry that is not a number counts as 1 instead of being dropped, so the later factors
        // keep their tower counts.
        for (const Value& v : factors->array()) u.damage_factors.push_back(v.number_or(1));
    }
    return u;
}

bool is_mage_tower(const Entity& e, const MageUpgrade& u) {
    if (!e.tower || !e.tower->type) return false;
    return std::find(u.tower_types.begin(), u.tower_types.end(), e.tower->type->view()) != u.tower_types.end();
}

// Counts what is in the store at this moment. The hooks run while their own tower is not yet in,
// or still in, and add or subtract one themselves.
int count_mage_towers(const Store& store, const MageUpgrade& u) {
    int n = 0;
    for (const auto& [id, e] : store.entities) n += is_mage_tower(*e, u) ? 1 : 0;
    return n;
}

// The unscaled damage range is taken once per template and run: the
// templates already carry a scaled range after the last mage tower went, and
// taking that again would compound the factors.
void record_unscaled(FreeFields& extra, const Value& min, const Value& max) {
    if (extra.get("_orig_damage_min").is_nil()) extra.set("_orig_damage_min", min);
    if (extra.get("_orig_damage_max").is_nil()) extra.set("_orig_damage_max", max);
}

Value scaled(const FreeFields& extra, std::string_view key, double factor, const Value& current) {
    const Value& orig = extra.get(key);
    return orig.is_number() ? Value(std::ceil(orig.as_number() * factor)) : current;
}

// An absent value becomes nil, so nothing is saved for it and the aura is later left without that
// end of the range.
Value optional_value(const std::optional<double>& v) {
    return v ? Value(*v) : Value();
}

void record_bolts(EntityDb& db, const MageUpgrade& u) {
    for (const std::string& name : u.bullet_names) {
        EntityPtr t = db.find_template(name);
        if (!t) continue;
        if (t->bullet) record_unscaled(t->bullet->extra, t->bullet->damage_min, t->bullet->damage_max);
        if (t->aura) {
            record_unscaled(t->aura->extra, optional_value(t->aura->damage_min), optional_value(t->aura->damage_max));
        }
    }
}

void rescale_bolts(EntityDb& db, const MageUpgrade& u, int towers) {
    if (u.damage_factors.empty()) return;
    // The check for an empty list has to come first, as clamp needs an upper bound of at least 1.
    // With three factors, 0 towers use the first and 5 use the third.
    const int n = std::clamp(towers, 1, static_cast<int>(u.damage_factors.size()));
    const double factor = u.damage_factors[static_cast<std::size_t>(n - 1)];
    // A bolt seen for the first time now keeps what it has as its unscaled range.
    record_bolts(db, u);
    for (const std::string& name : u.bullet_names) {
        EntityPtr t = db.find_template(name);
        if (!t) continue;
        if (Bullet* b = t->bullet.get()) {
            b->damage_min = scaled(b->extra, "_orig_damage_min", factor, b->damage_min);
            b->damage_max = scaled(b->extra, "_orig_damage_max", factor, b->damage_max);
        }
        if (Aura* a = t->aura.get()) {
            if (const double* v = a->extra.get("_orig_damage_min").if_number()) a->damage_min = std::ceil(*v * factor);
            if (const double* v = a->extra.get("_orig_damage_max").if_number()) a->damage_max = std::ceil(*v * factor);
        }
    }
}

}  // namespace

System make_game_upgrades_system(LogHub&) {
    System system;
    system.name = "game_upgrades";
    system.init = [](Store& store) {
        store.game_upgrades_data = Table::make_record({{"mage_towers_count", 0}});
        return SystemInit::keep;
    };
    // Every insertion and removal passes here: towers are told apart before the upgrade is looked up.
    system.on_insert = [](const EntityPtr& e, Store& store) {
        if (!e->tower) return true;
        const std::optional<MageUpgrade> u = mage_upgrade(store);
        if (!u || !is_mage_tower(*e, *u)) return true;
        // The tower being inserted is not among them yet.
        const int standing = count_mage_towers(store, *u);
        // The first tower only saves the unscaled range and applies no factor, even if the first
        // one is not 1. With factors 1.5 and 2.0 a bolt of 10 stays at 10 for the first tower,
        // becomes 20 with the second and 15 when one is removed.
        if (standing == 0) {
            record_bolts(*store.services.db, *u);
        } else {
            rescale_bolts(*store.services.db, *u, standing + 1);
        }
        return true;
    };
    system.on_remove = [](const EntityPtr& e, Store& store) {
        if (!e->tower) return true;
        const std::optional<MageUpgrade> u = mage_upgrade(store);
        if (!u || !is_mage_tower(*e, *u)) return true;
        // The tower being removed is still among them.
        rescale_bolts(*store.services.db, *u, count_mage_towers(store, *u) - 1);
        return true;
    };
    return system;
}

}  // namespace zq
