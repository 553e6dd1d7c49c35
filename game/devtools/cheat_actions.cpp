/*
 * Carries out the cheats by writing to the store and leaving the running simulation to take the
 * change up. Outcomes, lives and damage go straight into store fields and queues, while entities
 * enter and leave through the simulation's insert and remove queues. New entities come from the
 * database in store.services; where it is absent or yields nothing, the action ends without
 * effect. The automatic player is an ordinary entity known by the "auto_player" table in its extra
 * values, so stopping and re-timing it work by searching the store.
 */
#include "game/devtools/cheat_actions.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/random.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/world/paths.hpp"

namespace zq::devtools {

void forced_victory(Store& store) {
    TablePtr outcome = Table::make_record({{"lives_left", 10.0},
                                           {"victory", true},
                                           {"stars", store.level_mode == GAME_MODE_CAMPAIGN ? 3.0 : 1.0},
                                           {"level_idx", store.level_idx},
                                           {"level_mode", store.level_mode},
                                           {"level_difficulty", store.level_difficulty}});
    // Stored before the signals go out, so a handler that looks at the store already finds the
    // outcome.
    store.game_outcome = Value(outcome);
    // Saving is optional: with no slot service or no loaded slot the victory is still signalled.
    if (SaveSlots* slots = store.services.slots) {
        if (TablePtr slot = slots->load_slot()) {
            slot->set("last_victory", Table::make_record({{"level_idx", store.level_idx},
                                                          {"level_difficulty", store.level_difficulty},
                                                          {"level_mode", store.level_mode},
                                                          {"stars", outcome->get("stars")}}));
            slots->save_slot(slot);
        }
    }
    // As the level system's own victory: the outcome record stands for the store.
    emit_signal(store, "game-victory", store.game_outcome);
    emit_signal(store, "game-victory-after", store.game_outcome);
}

void forced_defeat(Store& store) {
    store.lives = 0;
    store.game_outcome = Value();
}

bool hurt_selected(Store& store, const EntityPtr& selected, bool kill) {
    if (!selected || !selected->health || selected->health->dead || !store.services.db) return false;
    EntityPtr d = store.services.db->create_entity("damage");
    if (!d || !d->damage) return false;
    const double hp = selected->health->hp.value_or(0);
    // With 100 hit points a wound is floor(90 - 1) = 89, while a kill asks for all 100.
    d->damage->value = kill ? hp : std::floor(0.9 * hp - 1);
    d->damage->target_id = selected->id;
    if (kill) d->damage->damage_type = DAMAGE_TRUE;
    store.damage_queue.push_back(d);
    return true;
}

double clamp_auto_player_rate(double rate) { return std::clamp(rate, 0.25, 16.0); }

namespace {
TablePtr auto_player_record(const Entity& e) {
    const Value& v = e.extra.get("auto_player");
    return v.is_table() ? v.as_table() : nullptr;
}
}  // namespace

bool auto_player_running(const Store& store) {
    // An entity waiting for removal does not count, though it may still be in the map.
    return std::any_of(store.entities.begin(), store.entities.end(),
                       [](const auto& kv) { return kv.second && !kv.second->pending_removal && auto_player_record(*kv.second); });
}

// The interval is the rate's inverse, 4 a second giving 0.25, so `rate` must not be zero; the
// panel clamps it first.
void set_auto_player_rate(Store& store, double rate) {
    for (const auto& [id, e] : store.entities)
        if (TablePtr ap = e ? auto_player_record(*e) : nullptr) ap->set("spawn_enemy_interval", 1 / rate);
}

void toggle_auto_player(GameScreen& game, Store& store, double rate) {
    if (auto_player_running(store)) {
        for (const auto& [id, e] : store.entities)
            if (e && auto_player_record(*e)) game.simulation().queue_remove_entity(e);
        return;
    }
    EntityPtr e = store.services.db ? store.services.db->create_entity("tool_auto_player") : nullptr;
    if (!e) return;
    // A table the template brings is kept with its other keys; one is made only when absent.
    TablePtr ap = auto_player_record(*e);
    if (!ap) {
        ap = Table::make();
        e->extra.set("auto_player", Value(ap));
    }
    ap->set("spawn_enemy_interval", 1 / rate);
    game.simulation().queue_insert_entity(e);
}

bool spawn_enemy(GameScreen& game, Store& store, const std::string& template_name, int pi, bool random_lane) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(template_name) : nullptr;
    if (!e || !e->enemy) return false;
    // Held to at least 1, so an enemy sent while the group number is 0 is marked as group 1.
    e->enemy->extra.set("wave_group_idx", std::clamp(store.wave_group_number, 1.0, 99999.0));
    if (e->nav_path) {
        e->nav_path->pi = pi;
        e->nav_path->spi = random_lane && store.services.random ? static_cast<int>(store.services.random->integer(1, 3)) : 1;
        // A path without a known start node is entered at node 1.
        const std::optional<int> start = store.services.path_db ? store.services.path_db->get_start_node(pi) : std::nullopt;
        e->nav_path->ni = start.value_or(1);
    }
    game.simulation().queue_insert_entity(e);
    return true;
}

}  // namespace zq::devtools
