/*
 * Two coroutines put entities into the world, and a small card deck decides when something
 * triggers. The taunt coroutine picks an entry from a set, writes its text on a decal and queues
 * it, while the spawner coroutine creates a batch of units one by one, gives each a path, lane and
 * node, and waits between them. Both create entities through the store's database and hand them to
 * queue_insert only after their fields are filled in. A deck must come from deck_new before
 * deck_draw steps through it. Random choices all come from the store's own generator.
 */
#include "framework/script/taunts_spawner.hpp"

#include <cstdint>
#include <string>

#include "framework/core/format.hpp"
#include "framework/core/log.hpp"
#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "script_utils";
// Upper bound for the random starting value of the lane rotation, not a limit on how many lanes a
// spawner may list.
constexpr int k_lanes = 3;

// Drops the message when the store has no log service, so callers need no check of their own.
template <class... A>
void log_at(Store& store, LogLevel level, std::string_view fmt, const A&... args) {
    if (store.services.logs) Logger(*store.services.logs, std::string(k_logger)).log(level, fmt, args...);
}

// A point written by data: {x = .., y = ..} or {x, y}.
std::optional<Vec2> point_of(const Value& v) {
    // The keyed form wins, and both coordinates must be numbers in the same form. A table with
    // only x and a list part of one number gives no point.
    if (!v.is_table()) return std::nullopt;
    const Table& t = *v.as_table();
    if (t.get("x").is_number() && t.get("y").is_number()) return Vec2{t.get("x").as_number(), t.get("y").as_number()};
    if (t.at(1).is_number() && t.at(2).is_number()) return Vec2{t.at(1).as_number(), t.at(2).as_number()};
    return std::nullopt;
}

// An empty string counts as no name, which lets the caller fall through to its next source.
std::optional<Name> name_of(const Value& v) {
    if (const std::string* s = v.if_string(); s && !s->empty()) return Name(*s);
    return std::nullopt;
}

// A non-empty idxs list takes priority over the start_idx to end_idx range. The bounds are put in
// order first, so 5 and 2 are requested as 2 and 5, and a set with neither bound always gives 1.
double pick_index(Store& store, const Table& set) {
    if (const Value& idxs = set.get("idxs"); idxs.is_table() && idxs.as_table()->length() > 0) {
        return store_random(store).pick(*idxs.as_table()).number_or(1);
    }
    const auto from = static_cast<std::int64_t>(set.get("start_idx").number_or(1));
    const auto to = static_cast<std::int64_t>(set.get("end_idx").number_or(1));
    return static_cast<double>(store_random(store).integer(std::min(from, to), std::max(from, to)));
}

// Merges a nested table into the entity field by field: a table without a
// list part descends, anything else replaces the field.
void merge_props(Store& store, const EntityPtr& e, const Table& props, const std::string& prefix) {
    for (const auto& [key, value] : props.keyed()) {
        if (!key.is_string()) continue;
        const std::string path = prefix.empty() ? key.string() : prefix + "." + key.string();
        // An empty table does not descend: it replaces the field, which is how a patch can clear
        // one. Descent also needs the current value to be a table, otherwise the whole nested
        // table is written at this path.
        if (value.is_table() && value.as_table()->length() == 0 && !value.as_table()->empty()) {
            const Value current = get_property(entity_node(e), path);
            if (current.is_table()) {
                merge_props(store, e, *value.as_table(), path);
                continue;
            }
        }
        std::string error;
        // A field that cannot be set is logged and skipped, and the remaining fields are still
        // applied.
        if (!set_property(entity_node(e), path, value, error)) {
            log_at(store, LogLevel::debug, "patch_props %s: %s", path, error);
        }
    }
}

// Permutes the positions and copies the last trigger_cards of them as the triggers. With two
// trigger cards, an order of 3, 1, 5, 2, 4 makes draws 2 and 4 trigger.
void shuffle(Store& store, TriggerDeck& deck) {
    store_random(store).shuffle(deck.trigger_list);
    deck.trigger_indexes.assign(deck.trigger_list.end() - deck.trigger_cards, deck.trigger_list.end());
}

}  // namespace

Task<EntityPtr> y_show_taunt_set(Store& store, Ref<Taunts> taunts, Name set_name, TauntRequest request,
                                 TauntTextLookup text) {
    const Value& sets = taunts->sets;
    const Value set_value = sets.is_table() ? sets.as_table()->get(set_name.view()) : Value();
    if (!set_value.is_table() || !set_value.as_table()->get("format").is_string()) {
        log_at(store, LogLevel::error, "taunt set %s not found", set_name);
        co_return EntityPtr{};
    }
    const Table& set = *set_value.as_table();
    const double index = request.index ? *request.index : pick_index(store, set);
    const double duration = request.duration ? *request.duration : taunts->duration;
    // The position falls back from the request to the set, then to the taunts' extra data, then to
    // the origin. The offset is added later whichever source wins, including an explicit request
    // position.
    const Vec2 pos = request.pos
                         ? *request.pos
                         : point_of(set.get("pos")).value_or(point_of(taunts->extra.get("pos")).value_or(Vec2{}));
    const Vec2 offset = point_of(set.get("offset")).value_or(taunts->offset);
    std::optional<Name> decal_name = request.decal;
    if (!decal_name) decal_name = name_of(set.get("decal_name"));
    if (!decal_name) decal_name = taunts->decal_name;

    EntityPtr decal =
        decal_name && store.services.db ? store.services.db->create_entity(decal_name->view()) : EntityPtr{};
    if (!decal) {
        log_at(store, LogLevel::error, "taunt set %s has no decal", set_name);
        co_return EntityPtr{};
    }
    // The formatted string is a lookup key when a text function is given, and is shown as it
    // stands otherwise.
    const std::string key = format(set.get("format").as_string(), index);
    if (decal->texts && !decal->texts->list.empty()) decal->texts->list.front()->text = text ? text(key) : key;
    if (decal->pos) {
        decal->pos->x = pos.x + offset.x;
        decal->pos->y = pos.y + offset.y;
    }
    if (decal->tween) decal->tween->ts = store.tick_ts;
    decal->extra.set("start_ts", store.tick_ts);
    decal->extra.set("duration", duration);
    queue_insert(store, decal);
    // The decal is already queued here, so waiting only delays the return to the caller. A broken
    // wait still returns the decal.
    if (request.wait) {
        const bool broken = co_await y_wait(store, duration);
        (void)broken;
    }
    co_return decal;
}

Task<SpawnBatch> y_spawner_spawn(Store& store, EntityPtr self) {
    // This reference is used again after every wait, so the spawner component must stay in place
    // until the batch ends.
    Spawner& sp = *self->spawner;
    SpawnBatch batch;
    // Seeds the rotation once. The value stays in extra, so later batches continue from the last
    // lane used.
    if (!sp.extra.get("_last_subpath").is_number()) {
        sp.extra.set("_last_subpath", static_cast<double>(store_random(store).integer(1, k_lanes)));
    }
    // Read once before the loop, so a spawner that moves during the batch does not shift later
    // units.
    const Vec2 at{self->pos->x, self->pos->y};
    for (double i = 1; i <= sp.count; ++i) {
        if (sp.interrupt) {
            batch.interrupted = true;
            co_return batch;
        }
        EntityPtr unit = store.services.db ? store.services.db->create_entity(sp.entity.view()) : EntityPtr{};
        // A unit that lacks one of these components is neither queued nor added to the batch, but
        // its turn still costs the cycle wait.
        if (unit && unit->nav_path && unit->motion && unit->pos) {
            NavPath& nav = *unit->nav_path;
            if (sp.pi) nav.pi = *sp.pi;
            // An empty lane list leaves the template's lane.
            const std::vector<double>& lanes = sp.allowed_subpaths;
            if (!lanes.empty()) {
                if (sp.random_subpath) {
                    nav.spi = store_random(store).pick(lanes);
                } else {
                    const auto n = static_cast<std::int64_t>(lanes.size());
                    const auto k = static_cast<std::int64_t>(sp.extra.get("_last_subpath").number_or(0));
                    // Steps to the next 1-based position and wraps. With three lanes, 2 gives 3
                    // and 3 gives 1; the double remainder keeps a negative stored value in range.
                    const std::int64_t next = ((k % n) + n) % n + 1;
                    sp.extra.set("_last_subpath", static_cast<double>(next));
                    nav.spi = lanes[static_cast<std::size_t>(next - 1)];
                }
            }
            std::optional<Vec2> waypoint;
            // The offset is relative to the spawner, while the point from extra is used as an
            // absolute position.
            if (sp.forced_waypoint_offset) {
                waypoint = at + *sp.forced_waypoint_offset;
            } else {
                waypoint = point_of(sp.extra.get("forced_waypoint"));
            }
            const PathDb* paths = store.services.path_db;
            if (waypoint) {
                unit->motion->forced_waypoint = waypoint;
                std::optional<NearestNode> nearest;
                if (paths) {
                    NearestQuery query;
                    // Uses the path and lane chosen above, so those must be settled before this
                    // search.
                    query.paths = paths->get_connected_paths(static_cast<int>(nav.pi));
                    query.lanes = {static_cast<int>(nav.spi)};
                    query.valid_only = true;
                    const auto rows = paths->nearest_nodes(waypoint->x, waypoint->y, query);
                    if (!rows.empty()) nearest = rows.front();
                }
                // Without a nearest node the unit still spawns, keeping its waypoint and its
                // current path and node.
                if (nearest) {
                    nav.pi = nearest->pi;
                    nav.ni = nearest->ni + sp.node_offset;
                } else {
                    log_at(store, LogLevel::error, "(%s) could not find point to spawn near %s,%s",
                           static_cast<double>(self->id), waypoint->x, waypoint->y);
                }
            } else {
                nav.ni = sp.ni.value_or(nav.ni) + sp.node_offset;
                if (paths) unit->motion->forced_waypoint = paths->node_pos(path_address(nav));
            }
            unit->pos->x = at.x + sp.pos_offset.x;
            unit->pos->y = at.y + sp.pos_offset.y;
            if (unit->render && !unit->render->sprites.empty())
                unit->render->sprites.front()->name = sp.initial_spawn_animation;
            if (unit->unit) unit->unit->spawner_id = self->id;
            // Applied after the spawn fields are set, so a patch can override them, and before the
            // unit is queued.
            if (sp.patch_props.is_table()) merge_props(store, unit, *sp.patch_props.as_table(), {});
            queue_insert(store, unit);
            batch.units.push_back(unit);
        }
        BreakTest interrupted = [self] { return self->spawner->interrupt; };
        // Also runs after the last unit, so the batch finishes one cycle_time after its final
        // spawn. An interrupt still returns the units made so far.
        const bool broken = co_await y_wait(store, sp.cycle_time, std::move(interrupted));
        if (broken) {
            batch.interrupted = true;
            co_return batch;
        }
    }
    co_return batch;
}

std::optional<TriggerDeck> deck_new(Store& store, int trigger_cards, int total_cards, bool dont_shuffle) {
    // Guarantees at least one card and keeps the iterator arithmetic on the list's tail within
    // bounds.
    if (total_cards <= trigger_cards || trigger_cards < 0) {
        log_at(store, LogLevel::error, "Deck cant have more or equal trigger cards than total cards");
        return std::nullopt;
    }
    TriggerDeck deck;
    deck.trigger_cards = trigger_cards;
    deck.total_cards = total_cards;
    deck.dont_shuffle = dont_shuffle;
    for (int p = 1; p <= total_cards; ++p) deck.trigger_list.push_back(p);
    if (dont_shuffle) {
        // Unshuffled triggers are the last positions: 4 and 5 for two triggers among five cards.
        deck.trigger_indexes.assign(deck.trigger_list.end() - trigger_cards, deck.trigger_list.end());
    } else {
        shuffle(store, deck);
    }
    return deck;
}

bool deck_draw(Store& store, TriggerDeck& deck) {
    if (deck.total_cards <= 0) return false;
    bool triggers = false;
    // Tests the current position before advancing, so the result belongs to the card being drawn.
    for (int p : deck.trigger_indexes) triggers = triggers || p == deck.index;
    deck.index = deck.index % deck.total_cards + 1;
    // Wrapping to 1 starts a new round, and reshuffling only here keeps exactly trigger_cards
    // triggers in each full round.
    if (deck.index == 1 && !deck.dont_shuffle) shuffle(store, deck);
    return triggers;
}

}  // namespace zq
