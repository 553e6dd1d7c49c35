/*
 * Turns player actions into checked writes on the stage's state: a command finds its target,
 * returns at the first check that fails, and writes its result only after the last one. Tower
 * commands share one lookup by build spot, and most leave a mark on the entity (a template to
 * become, a sale, a new rally point) that the stage's systems act on in a later tick. Buying a
 * tower power settles at once in gold, and the bag's commands change the active save slot and save
 * it. Using an item goes through the launch of a power, so both share one point check and one way
 * into the world.
 */
#include "framework/stage/player_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// Every placeholder in this file is %s, for numbers too: the point {100, 450} reads "(100, 450)".
// A command that applied returns a default CommandResult instead, with Refusal::none and no
// message.
template <typename... A>
CommandResult refused(Refusal why, std::string_view fmt, const A&... args) {
    return CommandResult{why, format(fmt, args...)};
}

// Null both without a slot service and without a loaded slot, so callers have one case to test.
TablePtr active_slot(const Store& store) {
    return store.services.slots ? store.services.slots->load_slot() : nullptr;
}

// The bag's counts live in the active slot, so an item spent here is spent.
Table* item_status(const Store& store) {
    // Reads without creating anything: a missing slot, "items" or "status" ends in null, which the
    // callers take as an empty bag. Only a purchase builds the missing tables, through
    // item_status_made.
    const TablePtr slot = active_slot(store);
    const Table* items = slot ? slot->get("items").if_table() : nullptr;
    return items ? items->get("status").if_table() : nullptr;
}

// The slot's item counts, made when the slot has none yet.
Table& item_status_made(Table& slot) {
    // A value under "items" that is not a table is replaced too, so the as_table on the next line
    // has a table to return. The reference handed back at the end lies inside the slot, so a count
    // set through it is part of what save_slot stores.
    if (!slot.get("items").is_table()) slot.set("items", Value(Table::make()));
    Table& items = *slot.get("items").as_table();
    if (!items.get("status").is_table()) items.set("status", Value(Table::make()));
    return *items.get("status").as_table();
}

// Ground of one of `terrains` and none of `bans` under `at`; a stage
// without a grid lets every point through, as one without paths does.
bool ground_is(const Store& store, Vec2 at, std::uint32_t terrains, std::uint32_t bans = 0) {
    const TerrainGrid* grid = store.services.grid;
    // Two tests are needed because a cell carries several terrain bits: one marked both land and
    // no-walk passes the first test and is turned down by the second.
    return !grid || !grid->has_grid() || (grid->cell_is(at.x, at.y, terrains) && !grid->cell_is(at.x, at.y, bans));
}

// A blocked tower (frozen, webbed, a broken stage tower not yet freed) takes
// no click in the window, so it takes no order here either.
bool blocked(const Entity& on) {
    // An entity without a tower part counts as not blocked.
    return on.tower && on.tower->blocked;
}

CommandResult refused_blocked(const std::string& holder) {
    return refused(Refusal::not_offered, "the tower on holder %s is blocked", holder);
}

}  // namespace

// The tower on a build spot, also one still queued (the spots of a stage
// enter the world at its first tick, after actions due at 0 are applied).
// A waiting build asks every tick: the index's list of towers holds the
// world's towers in the world's order, so it is walked instead when live.
EntityPtr tower_on_holder(Store& store, const std::string& holder) {
    // A tower marked for removal no longer holds its spot, so the one that replaces it there can
    // be found.
    const auto on_spot = [&](const EntityPtr& e) {
        return e->tower && e->tower->holder_id == holder && !e->pending_removal;
    };
    // Made once, on the first call, since waiting builds come through here every tick.
    static const Name towers{SSO_TOWERS};
    SpatialIndex* index = live_index(store);
    // The first match wins in either list, so when two towers name one spot the earlier in the
    // world's order is the answer. An archer with id -5 is therefore found before the tower
    // already on its spot.
    for (const auto& [id, e] : index ? index->get_p_list(towers) : store.entities) {
        if (on_spot(e)) return e;
    }
    // The queue is searched last, so a tower already in the world wins over one still waiting for
    // the same spot.
    for (const EntityPtr& e : store.pending_inserts) {
        if (on_spot(e)) return e;
    }
    return {};
}

CommandResult build_tower(Store& store, const std::string& holder, std::string_view tower) {
    // A free spot holds a holder, which upgrades into the tower.
    return upgrade_tower(store, holder, tower);
}

CommandResult upgrade_tower(Store& store, const std::string& holder, std::string_view tower) {
    const EntityPtr on = tower_on_holder(store, holder);
    if (!on) return refused(Refusal::no_tower, "no tower stands on holder %s", holder);
    // A build spot the stage keeps closed takes no tower until it opens.
    if (on->tower_holder && blocked(*on)) return refused(Refusal::not_offered, "the build spot %s is closed", holder);
    // The reason is the same as for a closed build spot; only the words differ, since here a built
    // tower stands in the way.
    if (blocked(*on)) return refused_blocked(holder);
    // The lock is asked about the template to become, not the one standing here; buy_tower_power
    // asks it about the standing one.
    if (tower_locked(store, tower)) return refused(Refusal::locked, "the stage locks %s", tower);
    // Only the wish is recorded, and gold is not looked at here, so an applied result does not yet
    // mean a tower. A second order given before the upgrade system reads the first one replaces
    // it.
    on->tower->upgrade_to = Name(tower);
    return {};
}

std::vector<std::string> offered_tower_types(const Store& store) {
    // Being a table is what counts, not having entries: a stage with an empty list offers nothing
    // and does not fall back to the deck.
    const Value& list = store.level && store.level->available_towers.is_table() ? store.level->available_towers
                                                                                 : store.selected_towers;
    std::vector<std::string> out;
    if (const Table* t = list.if_table()) {
        for (const Value& v : t->array()) {
            // An entry that is not a string becomes empty here and is dropped below, as is one
            // that is nothing but the prefix.
            std::string name(v.string_or(""));
            // "tower_build_archer" comes out as "archer", while a deck entry without the prefix
            // stays as it is.
            if (name.starts_with("tower_build_")) name.erase(0, std::string_view("tower_build_").size());
            if (!name.empty()) out.push_back(std::move(name));
        }
    }
    return out;
}

bool tower_locked(const Store& store, std::string_view tower) {
    // Without a level, or without a list in it, nothing is locked.
    const Table* locked = store.level ? store.level->locked_towers.if_table() : nullptr;
    if (!locked) return false;
    // Names must match whole: a lock on "tower_archer" leaves "tower_archer_2" open. Entries that
    // are not strings are passed over.
    return std::ranges::any_of(locked->array(), [&](const Value& v) {
        const std::string* s = v.if_string();
        return s && *s == tower;
    });
}

std::optional<double> tower_power_price(const Entity& tower, std::string_view power) {
    const Table* p = tower.powers ? tower.powers->extra.get(power).if_table() : nullptr;
    if (!p) return std::nullopt;
    // The levels already bought double as the index of the next price: 0 bought reads the first
    // entry.
    const double bought = p->get("level").number_or(0);
    const Value price = p->get("price");
    // An empty list is left to the base and increment below, which also keeps size() - 1 from
    // wrapping around.
    if (const Table* list = price.if_table(); list && !list->array().empty()) {
        // A short list goes on at its last entry.
        const auto& levels = list->array();
        // With prices 100, 150, 200 one level bought gives 150, and five give index min(2, 5) = 2,
        // so 200. The floor at 0 comes before the cast because a negative double has no defined
        // value as a size_t.
        return levels[std::min(levels.size() - 1, static_cast<std::size_t>(std::max(0.0, bought)))].number_or(0);
    }
    if (price.is_number()) return price.as_number();
    // Base 100 and increment 50 with two levels bought cost 100 + 50 * 2 = 200. Fields that are
    // missing count as 0, so a record with no price at all is free.
    return p->get("price_base").number_or(0) + p->get("price_inc").number_or(0) * bought;
}

CommandResult buy_tower_power(Store& store, const std::string& holder, std::string_view power) {
    const EntityPtr on = tower_on_holder(store, holder);
    if (!on) return refused(Refusal::no_tower, "no tower stands on holder %s", holder);
    if (blocked(*on)) return refused_blocked(holder);
    // This points at the tower's own record, so the writes at the end change the tower itself.
    Table* p = on->powers ? on->powers->extra.get(power).if_table() : nullptr;
    if (!p) return refused(Refusal::unknown, "the tower on holder %s has no power %s", holder, power);
    if (tower_locked(store, on->template_name.view()))
        return refused(Refusal::locked, "the stage locks %s", on->template_name);
    const double level = p->get("level").number_or(0);
    // Without a max_level of its own a power stops at 3: it can be bought at levels 0, 1 and 2.
    if (level >= p->get("max_level").number_or(3))
        return refused(Refusal::max_level, "%s of the tower on holder %s is at its highest level", power, holder);
    // The price is there to dereference because the record was found above. It must be read before
    // the level goes up, or the player would pay for the level after this one.
    const double price = *tower_power_price(*on, power);
    // Gold equal to the price is enough.
    if (price > store.player_gold)
        return refused(Refusal::no_gold, "%s of the tower on holder %s costs %s gold", power, holder, price);
    store.player_gold -= price;
    // What a tower cost counts towards its refund.
    on->tower->spent += price;
    // The level and the mark go together: the level alone would not tell the tower's routine that
    // something was just bought.
    p->set("level", level + 1);
    p->set("changed", true);
    return {};
}

CommandResult change_tower_mode(Store& store, const std::string& holder) {
    const EntityPtr on = tower_on_holder(store, holder);
    if (!on) return refused(Refusal::no_tower, "no tower stands on holder %s", holder);
    if (blocked(*on)) return refused_blocked(holder);
    // A tower without persistent data has nothing that forbids the switch.
    if (on->tower_upgrade_persistent_data &&
        on->tower_upgrade_persistent_data->extra.get("disable_change_mode").truthy())
        return refused(Refusal::busy, "the tower on holder %s cannot switch its mode now", holder);
    // Setting the flag again before the routine clears it still asks for one switch, not two.
    on->extra.set("change_mode", true);
    return {};
}

CommandResult sell_tower(Store& store, const std::string& holder) {
    const EntityPtr on = tower_on_holder(store, holder);
    if (!on) return refused(Refusal::no_tower, "no tower stands on holder %s", holder);
    if (blocked(*on)) return refused_blocked(holder);
    // The tower stays in the world, and tower_on_holder still finds it, until the upgrade system
    // acts on the flag. No gold moves here.
    on->tower->sell = true;
    return {};
}

CommandResult set_rally_point(Store& store, const std::string& holder, Vec2 at) {
    const EntityPtr on = tower_on_holder(store, holder);
    if (!on) return refused(Refusal::no_tower, "no tower stands on holder %s", holder);
    if (blocked(*on)) return refused_blocked(holder);
    if (!on->barrack) return refused(Refusal::no_rally_point, "the tower on holder %s has no rally point", holder);
    Barrack& b = *on->barrack;
    // A tower without a position is measured from the point itself, so the distance is 0 and its
    // range refuses nothing.
    const Vec2 from = on->pos ? Vec2{on->pos->x, on->pos->y} : at;
    const bool path = !store.services.path_db || store.services.path_db->valid_node_nearby(at.x, at.y, 1, NF_RALLY);
    // The edge of the range still counts as inside. From a tower at (300, 300) with range 150, the
    // point (380, 250) is about 94 away and passes, while (100, 450) is 250 away and is refused.
    if (std::hypot(at.x - from.x, at.y - from.y) > b.rally_range || !ground_is(store, at, b.rally_terrains) || !path)
        return refused(Refusal::out_of_reach, "the tower on holder %s cannot rally at (%s, %s)", holder, at.x, at.y);
    // A new Pos is made instead of writing into the old one, so this also works for a barrack that
    // has no rally point yet.
    b.rally_pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
    b.rally_new = true;
    return {};
}

CommandResult call_next_wave(Store& store) {
    // A flag, not a count: two calls before the wave systems read it ask for one wave.
    store.send_next_wave = true;
    return {};
}

CommandResult use_power(Store& store, std::string_view control, Vec2 at) {
    // The check runs on the template before anything is made: a check may
    // leave a mark there (the target it found) for the control made next.
    const EntityPtr tpl = store.services.db->find_template(control);
    if (!tpl) return refused(Refusal::unknown, "unknown template %s", control);
    const UserSelection* us = tpl->user_selection.get();
    // A control with no selection part or no check function may be used at any point.
    if (us && us->can_select_point_fn && !us->can_select_point_fn(tpl, at.x, at.y, store))
        return refused(Refusal::bad_point, "%s cannot be used at (%s, %s)", control, at.x, at.y);
    EntityPtr launched = store.services.db->create_entity(control);
    // A template that was found can still fail to become an entity; the caller gets the same words
    // as for a missing one.
    if (!launched) return refused(Refusal::unknown, "unknown template %s", control);
    // A template may come without a position; it needs one before the point can be written.
    if (!launched->pos) launched->pos = Ref<Pos>::make();
    launched->pos->x = at.x;
    launched->pos->y = at.y;
    // The control is only queued, so it is not among the world's entities until the next tick.
    store.services.simulation->queue_insert_entity(launched);
    return {};
}

std::string item_control(std::string_view item) {
    return "controller_item_" + std::string(item);
}

double items_left(const Store& store, std::string_view item) {
    const Table* counts = item_status(store);
    // An item the slot has never counted reads as 0, the same as one used up.
    return counts ? counts->get(item).number_or(0) : 0;
}

CommandResult use_item(Store& store, std::string_view item, Vec2 at) {
    Table* counts = item_status(store);
    const double left = counts ? counts->get(item).number_or(0) : 0;
    if (left <= 0) return refused(Refusal::none_left, "no %s is left in the bag", item);
    CommandResult used = use_power(store, item_control(item), at);
    // The item is spent only after the launch went through, so a bad point or a missing template
    // costs nothing. The counts cannot be null here, since more than 0 were left.
    if (used.ok()) {
        // The floor matters for a fraction: 0.5 left passes the check above and ends at 0, not at
        // -0.5.
        counts->set(item, std::max(0.0, left - 1));
        store.services.slots->save_slot(active_slot(store));
    }
    return used;
}

CommandResult buy_item(Store& store, std::string_view item, double cost) {
    const TablePtr slot = active_slot(store);
    if (!slot) return refused(Refusal::no_slot, "no save slot is active to buy %s", item);
    const double gems = slot->get("gems").number_or(0);
    if (gems < cost) return refused(Refusal::short_of_gems, "%s costs %s gems; the slot has %s", item, cost, gems);
    // The count tables are made only after the gems were found to suffice, so a refusal leaves the
    // slot without new tables.
    Table& counts = item_status_made(*slot);
    counts.set(item, counts.get(item).number_or(0) + 1);
    slot->set("gems", gems - cost);
    // One save after both writes, so the item and its payment are stored together: 749 gems and
    // one item become 349 and two at a cost of 400.
    store.services.slots->save_slot(slot);
    return {};
}

CommandResult move_hero(Store& store, const EntityPtr& hero, Vec2 at) {
    if (!hero) return refused(Refusal::no_choice, "no hero to walk");
    if (!hero->nav_rally) return refused(Refusal::no_choice, "%s takes no orders to walk", hero->template_name);
    // The bar binds tighter than the question mark, so a hero without a nav_grid gets land and ice
    // together.
    const std::uint32_t terrains = hero->nav_grid ? hero->nav_grid->valid_terrains : TERRAIN_LAND | TERRAIN_ICE;
    if (!ground_is(store, at, terrains, TERRAIN_NOWALK))
        return refused(Refusal::bad_point, "%s cannot walk to (%s, %s)", hero->template_name, at.x, at.y);
    hero->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
    // The centre is the point itself, since a hero walks alone and has no place in a squad to
    // keep.
    hero->nav_rally->center = at;
    hero->nav_rally->new_ = true;
    return {};
}

CommandResult move_unit(Store& store, const EntityPtr& unit, Vec2 at) {
    if (!unit) return refused(Refusal::no_choice, "no unit to move");
    if (!unit->nav_rally || unit->hero || unit->enemy)
        return refused(Refusal::no_choice, "%s takes no orders to move", unit->template_name);
    // A barrack's soldiers move by set_rally_point, so a soldier that names a tower is turned away
    // here.
    if (unit->soldier && unit->soldier->tower_id)
        return refused(Refusal::no_choice, "%s takes its orders from its tower", unit->template_name);
    // A flier needs open sky (the soaring shop's own check); a walker its
    // ground by a path, as a rally point does.
    const TerrainGrid* grid = store.services.grid;
    bool ok = false;
    if (unit->vis && (unit->vis->flags & F_FLYING)) {
        ok = !(grid && grid->has_grid() && grid->cell_is(at.x, at.y, TERRAIN_FLYING_NOWALK | TERRAIN_NO_SHADOW));
    } else {
        const std::uint32_t terrains = unit->nav_grid ? unit->nav_grid->valid_terrains : TERRAIN_LAND | TERRAIN_ICE;
        ok = ground_is(store, at, terrains, TERRAIN_NOWALK) &&
             (!store.services.path_db || store.services.path_db->valid_node_nearby(at.x, at.y, 1, NF_RALLY));
    }
    if (!ok) return refused(Refusal::bad_point, "%s cannot move to (%s, %s)", unit->template_name, at.x, at.y);
    // A squad moves as one: each keeps its place around the squad's centre,
    // which goes to the point.
    const Value squad = unit->reinforcement ? unit->reinforcement->extra.get("squad_id") : Value();
    // The unit itself is first in the list, so one without a squad goes through the same loop
    // below as a squad of one.
    std::vector<EntityPtr> members{unit};
    // Without this test a unit with no squad id would be compared, nil against nil, with the other
    // reinforcements that have none.
    if (!squad.is_nil()) {
        for (const auto& [id, e] : store.entities) {
            // The unit is skipped because it is already in the list; dead members and those
            // leaving the world stay where they are.
            if (e != unit && e->nav_rally && e->reinforcement && e->reinforcement->extra.get("squad_id") == squad &&
                !(e->health && e->health->dead) && !e->pending_removal)
                members.push_back(e);
        }
    }
    for (const EntityPtr& m : members) {
        NavRally& r = *m->nav_rally;
        // The offset must be taken before the centre is overwritten. A member at (110, 95) around
        // (100, 100) is off by (10, -5), so an order to (300, 200) sends it to (310, 195). Without
        // a place or a centre it goes to the point itself.
        const Vec2 offset = r.pos && r.center ? Vec2{r.pos->x - r.center->x, r.pos->y - r.center->y} : Vec2{};
        r.center = at;
        r.pos = Ref<Pos>::make(Pos{at.x + offset.x, at.y + offset.y, {}});
        r.new_ = true;
    }
    return {};
}

CommandResult tap_stage_object(const EntityPtr& object) {
    if (!object) return refused(Refusal::no_choice, "no stage object to choose");
    if (!object->user_selection) return refused(Refusal::no_choice, "%s offers no choice", object->template_name);
    object->user_selection->in_progress = true;
    return {};
}

CommandResult choose_stage_offer(Store& store, const EntityPtr& tower, const Value& arg) {
    if (!tower || !tower->user_selection) return refused(Refusal::no_choice, "no stage tower offers a choice");
    const Table* act = tower->extra.get("tower_action").if_table();
    // A tower without a tower_action table is held back only by its allowed flag, and its offer
    // costs 0.
    if (!tower->user_selection->allowed || (act && act->get("active").truthy()))
        return refused(Refusal::not_offered, "%s offers nothing now", tower->template_name);
    const double cost = act ? act->get("cost").number_or(0) : 0;
    // The gold is only compared here; taking it as well would charge the player twice, since the
    // tower's routine collects it.
    if (cost > store.player_gold)
        return refused(Refusal::no_gold, "%s asks %s gold, the player has %s", tower->template_name, cost,
                       store.player_gold);
    // The argument goes in with the flag, so a routine that sees the choice in progress also finds
    // which offer was taken.
    tower->user_selection->arg = arg;
    tower->user_selection->in_progress = true;
    return {};
}

CommandResult tap_entity(Store& store, const EntityPtr& object) {
    if (!object) return refused(Refusal::no_choice, "nothing to tap");
    if (!object->ui) return refused(Refusal::no_choice, "%s answers no tap", object->template_name);
    if (!object->ui->can_click || object->pending_removal)
        return refused(Refusal::not_offered, "%s cannot be tapped now", object->template_name);
    object->ui->clicked = true;
    for (const EntityId id : object->ui->click_proxies) {
        // A proxy is known only by id and may have left the world, so a missing one is skipped.
        // The click goes one step: a proxy's own proxies are not followed.
        const auto it = store.entities.find(id);
        if (it != store.entities.end() && it->second->ui) it->second->ui->clicked = true;
    }
    return {};
}

CommandResult buy_tower_attack(Store& store, const EntityPtr& tower, int attack, Vec2 at) {
    // The attack counts from 1, so a list of two takes 1 and 2. Testing for less than 1 first
    // keeps a negative number from turning into a huge size_t.
    if (!tower || !tower->attacks || !tower->user_selection || attack < 1 ||
        static_cast<std::size_t>(attack) > tower->attacks->list.size())
        return refused(Refusal::no_choice, "%s offers no attack %s", tower ? tower->template_name : Name(), attack);
    const Attack& a = *tower->attacks->list[static_cast<std::size_t>(attack - 1)];
    if (a.disabled) return refused(Refusal::not_offered, "attack %s of %s is not offered now", attack, tower->template_name);
    const double price = a.extra.get("price").number_or(0);
    if (price > store.player_gold)
        return refused(Refusal::no_gold, "attack %s of %s costs %s gold", attack, tower->template_name, price);
    const UserSelection& us = *tower->user_selection;
    if (us.can_select_point_fn && !us.can_select_point_fn(tower, at.x, at.y, store))
        return refused(Refusal::bad_point, "%s cannot shoot at (%s, %s)", tower->template_name, at.x, at.y);
    // The point is the order the tower's routine picks up; the price was only compared above, not
    // taken.
    tower->user_selection->new_pos = at;
    return {};
}

void set_menu_shown(const EntityPtr& object, bool shown) {
    if (object && object->user_selection) object->user_selection->menu_shown = shown;
}

void set_selected_entity(Store& store, const EntityPtr& chosen) {
    if (!store.ephemeral) store.ephemeral = Table::make();
    // The id is stored as a number, and no choice as nil, so a reader can tell an empty choice
    // from any id.
    store.ephemeral->set("selected_entity_id", chosen ? Value(static_cast<double>(chosen->id)) : Value());
}

CommandResult skip_cutscene(Store& store) {
    // The outcome is tested first, so an ended stage answers stage_over even while a cinematic
    // plays.
    if (!store.game_outcome.is_nil()) return refused(Refusal::stage_over, "the stage is over");
    if (!store.cinematic) return refused(Refusal::no_cutscene, "no cutscene is playing");
    // A stage without a level script counts as one that does not allow skipping.
    if (!store.level || !store.level->skippable_cutscenes.truthy())
        return refused(Refusal::no_cutscene, "the cutscenes of %s cannot be skipped", store.level_name);
    store.skip_cinematic = true;
    return {};
}

CommandResult toggle_pause(Store& store) {
    // This holds in both directions: a stage that ended while paused stays paused.
    if (!store.game_outcome.is_nil()) return refused(Refusal::stage_over, "the stage is over");
    store.paused = !store.paused;
    return {};
}

}  // namespace zq
