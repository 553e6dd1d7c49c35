/*
 * Inserts level items as entities, and applies or removes named level patches while a stage is
 * running. A patch change first updates the store's list of active patches; update_patch then
 * works out the entities, paths and grid that the named patch touches from the level data plus all
 * patches still active. Because the result is recomputed rather than undone step by step, applying
 * and removing share one route. Entities are not added or removed directly but queued on the
 * simulation, and rejected items or properties are logged while the rest goes on.
 */
#include "framework/world/level_patches.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

Simulation& driver(Store& store) {
    if (!store.services.simulation) throw std::logic_error("store has no simulation");
    return *store.services.simulation;
}

TablePtr shallow_copy(const Table& t) {
    TablePtr copy = Table::make();
    t.for_each([&](const Key& k, const Value& v) { copy->set(k, v); });
    return copy;
}

const Table* level_data(const Store& store) {
    return store.level ? store.level->data.get() : nullptr;
}

// Returns a pointer into the level data, so it is valid only while that table lives. A missing
// level, missing data, unknown name or entry that is not a table all give null.
const Table* find_patch(const Store& store, std::string_view name) {
    const Table* data = level_data(store);
    const Table* patches = data ? data->get("level_patches").if_table() : nullptr;
    return patches ? patches->get(name).if_table() : nullptr;
}

// The active patches the level data defines, in activation order.
std::vector<const Table*> active_patches(const Store& store) {
    std::vector<const Table*> out;
    for (const std::string& name : store.patches_active) {
        if (const Table* p = find_patch(store, name)) out.push_back(p);
    }
    return out;
}

// The change a patch makes under `section` to the entry `key`; none when it makes none.
const Value& change_of(const Table& patch, std::string_view section, const Key& key) {
    // Returned by reference when the section is missing, so it has to outlive the call.
    static const Value nil;
    const Table* s = patch.get(section).if_table();
    return s ? s->get(key) : nil;
}

const Table* item_with_patch_id(const Table& data, const Value& id) {
    const Table* list = data.get("entities_list").if_table();
    if (!list) return nullptr;
    // The first item with the id wins.
    for (const Value& v : list->array()) {
        const Table* item = v.if_table();
        if (item && item->get("_patch_id") == id) return item;
    }
    return nullptr;
}

// The entity of a patch id that play still has; one queued for insertion wins.
EntityPtr live_entity(const Store& store, const Value& id) {
    const auto carries = [&](const EntityPtr& e) { return !e->pending_removal && e->extra.get("_patch_id") == id; };
    // A patch can be applied before a queued entity has entered store.entities, so the queue has
    // to be searched as well.
    for (const EntityPtr& e : store.pending_inserts) {
        if (carries(e)) return e;
    }
    for (const auto& [eid, e] : store.entities) {
        if (carries(e)) return e;
    }
    return {};
}

// Replays the active patches over the level's own item for each id the patch names, then brings
// the live entity into line. The result depends on the activation order, not on whether the patch
// was just applied or just removed.
void entity_rule(Store& store, std::string_view name, const Table& patch) {
    // Cannot be null here: the patch was found inside this same data.
    const Table& data = *level_data(store);
    const std::vector<const Table*> active = active_patches(store);
    patch.get("entities").as_table()->for_each([&](const Key& key, const Value& change_value) {
        const Value id = key.to_value();
        const Table* change = change_value.if_table();
        const Table* base = item_with_patch_id(data, id);
        // An id with no item in the level data is acceptable only if the patch adds the entity
        // itself; otherwise there is nothing to change.
        if (!base && !(change && change->has("add"))) {
            throw LevelPatchError(
                format("patch \"%s\" references missing entity _patch_id:%s in %s", name, id, store.level_name));
        }
        // The copy keeps the loop below from writing patch values into the level data, which later
        // updates start from again. A shallow copy is enough because only top-level keys are
        // replaced.
        TablePtr item = base ? shallow_copy(*base) : nullptr;
        bool present = base != nullptr;
        for (const Table* p : active) {
            const Table* c = change_of(*p, "entities", key).if_table();
            if (!c) continue;
            if (const Table* add = c->get("add").if_table()) {
                item = shallow_copy(*add);
                present = true;
            }
            // Checked after add, so removed wins inside one patch, while between patches the later
            // one decides: if the first removes an entity and the second adds it, it is present.
            if (c->get("removed").truthy()) present = false;
            if (const Table* set = c->get("set").if_table()) {
                if (!item) item = Table::make();
                set->for_each([&](const Key& k, const Value& v) { item->set(k, v); });
            }
        }
        const EntityPtr live = live_entity(store, id);
        const Table* own_set = change ? change->get("set").if_table() : nullptr;
        if (!present) {
            if (live) driver(store).queue_remove_entity(live);
        } else if (live) {
            // An entity that is already there needs work only if this patch sets properties;
            // otherwise it is left as play has changed it.
            if (!own_set) return;
            // A key that neither the item nor another active patch sets goes
            // back to what a fresh entity of the template has.
            const EntityPtr fresh = store.services.db ? store.services.db->find_template(live->template_name.view())
                                                      : EntityPtr();
            own_set->for_each([&](const Key& k, const Value&) {
                std::string error;
                if (!k.is_string()) return;
                // Reads the combined value, not this patch's own. If the level says 5 and the
                // patch being removed said 8, the item holds 5 again, unless another active patch
                // sets the key.
                Value v = item->get(k);
                if (v.is_nil() && fresh) v = get_property(entity_node(fresh), k.string());
                // The deep copy keeps the entity from sharing nested tables with the level data or
                // a patch, so changes in play do not alter them.
                if (!set_prop(live, k.string(), v.deep_copy(), error))
                    level_log(store, LogLevel::error, "patch %s: %s", name, error);
            });
        } else if (!own_set) {
            // Only an added or restored entity comes back; a property change never revives one.
            TablePtr list = Table::make();
            list->push(item);
            insert_entities(store, list);
        }
    });
}

// Works out whether each path named by the patch is on, starting from the base state and letting
// later active patches override earlier ones. With path 3 off in the base, a patch with [3] = true
// opens it, and removing that patch closes it again.
void path_rule(Store& store, std::string_view name, const Table& patch) {
    PathDb* paths = store.services.path_db;
    if (!paths) {
        level_log(store, LogLevel::error, "patch %s changes paths but the stage has none", name);
        return;
    }
    const std::vector<const Table*> active = active_patches(store);
    patch.get("paths").as_table()->for_each([&](const Key& key, const Value&) {
        if (!key.is_number() || !is_integral(key.number())) return;
        const int pi = static_cast<int>(key.number());
        const auto file = paths->active_paths_base().find(pi);
        // A path the base state does not list counts as active.
        bool on = file == paths->active_paths_base().end() || file->second;
        for (const Table* p : active) {
            const Value& v = change_of(*p, "paths", key);
            // Nil means the patch says nothing about this path, which differs from an explicit
            // false.
            if (!v.is_nil()) on = v.truthy();
        }
        if (on) {
            paths->activate_path(pi);
        } else {
            paths->deactivate_path(pi);
        }
    });
}

// Starts from the level's own grid, or "default", and takes the last active patch that names one.
// Removing a patch therefore falls back to the previous choice without storing it.
void grid_rule(Store& store) {
    TerrainGrid* grid = store.services.grid;
    if (!grid) return;
    std::string key = store.level && store.level->grid ? *store.level->grid : std::string("default");
    for (const Table* p : active_patches(store)) {
        if (const std::string* g = p->get("grid").if_string()) key = *g;
    }
    // An undefined key raises GridError to the caller, as an undefined patch does.
    if (key != grid->grid_key()) grid->set_grid(key);
}

// Gives a whole number or nothing: 4 passes, 2.5 and "4" do not. The limit of 1e9 either way keeps
// the cast within a 32-bit int.
std::optional<int> whole(const Value& v) {
    const double* d = v.if_number();
    if (!d || !is_integral(*d) || *d < -1e9 || *d > 1e9) return std::nullopt;
    return static_cast<int>(*d);
}

}  // namespace

// Creates one entity per item and queues it for insertion; a bad item is logged and skipped. With
// back_references the items table is changed: each queued item gets its entity's _id, and _idx
// maps that id to the item.
void insert_entities(Store& store, const TablePtr& items, bool back_references, bool copy_tables) {
    if (!items) return;
    EntityDb* db = store.services.db;
    if (!db) throw std::logic_error("store has no entity registry");
    TablePtr idx;
    if (back_references) {
        idx = Table::make();
        items->set("_idx", idx);
    }
    // Without back references property values are deep-copied whatever copy_tables says; with
    // them, the item's own values are handed over unless copy_tables is set.
    const bool copy = !back_references || copy_tables;
    for (std::size_t i = 1; i <= items->length(); ++i) {
        Table* item = items->at(i).if_table();
        const std::string* tmpl = item ? item->get("template").if_string() : nullptr;
        if (!tmpl) {
            level_log(store, LogLevel::error, "template name missing in idx:%s : %s", i, to_display(items->at(i)));
            continue;
        }
        if (*tmpl == "debug_path_renderer" && !store.services.dev.debug) continue;
        // Checked before creation so that an unknown template costs one logged item and not the
        // whole list.
        if (!db->find_template(*tmpl)) {
            level_log(store, LogLevel::error, "template named %s could not be found", *tmpl);
            continue;
        }
        const EntityPtr e = db->create_entity(*tmpl);
        item->for_each([&](const Key& k, const Value& v) {
            if (k.is_string() && k.string() == "template") return;
            std::string error;
            if (!k.is_string()) {
                error = "key " + to_display(k.to_value()) + " is not a property";
            } else if (set_prop(e, k.string(), copy ? v.deep_copy() : v, error)) {
                return;
            }
            level_log(store, LogLevel::error, "item %s of template %s: %s", i, *tmpl, error);
        });
        // Has to come after the properties are set, since the item itself may give the game mode.
        // Mode 0 fits every mode; with level_mode 3, an item of mode 2 is dropped before it is
        // queued.
        if (e->editor && e->editor->game_mode != 0 && e->editor->game_mode != store.level_mode) {
            level_log(store, LogLevel::debug, "skipping item %s. game mode mismatch", *tmpl);
            continue;
        }
        // The first sprite's name serves as a format pattern that takes the terrain style, so this
        // must happen after the item has had its chance to set either one.
        if (e->tower && e->tower->terrain_style && e->render && !e->render->sprites.empty()) {
            Sprite& first = *e->render->sprites.front();
            first.name = Name(format(first.name.str(), *e->tower->terrain_style));
        }
        // Cleared before queueing, so the entity is already without its insert sound when the
        // simulation receives it.
        if (e->sound_events && e->sound_events->mute_on_level_insert) e->sound_events->insert = Value();
        driver(store).queue_insert_entity(e);
        if (back_references) {
            item->set("_id", static_cast<double>(e->id));
            idx->set(Key(static_cast<double>(e->id)), items->at(i));
        }
    }
}

void insert_invalid_path_ranges(Store& store, const Value& ranges) {
    const Table* list = ranges.if_table();
    if (!list) return;
    PathDb* paths = store.services.path_db;
    for (const Value& v : list->array()) {
        const Table* r = v.if_table();
        const std::optional<int> pi = r ? whole(r->get("path_id")) : std::nullopt;
        const double* flags = r ? r->get("flags").if_number() : nullptr;
        // 4294967295 is the largest 32-bit unsigned value, so the cast below cannot overflow.
        // Absent flags are allowed and become NF_ALL.
        const bool flags_ok = !flags || (is_integral(*flags) && *flags >= 0 && *flags <= 4294967295.0);
        if (!pi || !flags_ok || !paths) {
            level_log(store, LogLevel::error, "invalid path range skipped: %s", to_display(v));
            continue;
        }
        // from and to are optional: a missing or fractional bound is passed on as no value and
        // does not reject the range.
        paths->add_invalid_range(*pi, whole(r->get("from")), whole(r->get("to")),
                                 flags ? static_cast<std::uint32_t>(*flags) : NF_ALL);
    }
}

void apply_patch(Store& store, std::string_view name) {
    // Checked before the active list changes, so a bad name leaves it as it was.
    if (!find_patch(store, name))
        throw LevelPatchError(format("patch \"%s\" is not defined in %s", name, store.level_name));
    // Applying an active patch again moves it to the end, where it overrides the others: with a
    // and b active, applying a leaves b, a.
    std::erase(store.patches_active, name);
    store.patches_active.emplace_back(name);
    update_patch(store, name);
}

void remove_patch(Store& store, std::string_view name) {
    // The name must leave the list before the update, or the rules would still count the patch. A
    // name that was not active changes nothing here, but its entries are still recomputed.
    std::erase(store.patches_active, name);
    update_patch(store, name);
}

// Covers only the ids, paths and grid mentioned by the named patch, but computes their state from
// all active patches. Throws LevelPatchError if the level data does not define the name.
void update_patch(Store& store, std::string_view name) {
    const Table* patch = find_patch(store, name);
    if (!patch) throw LevelPatchError(format("patch \"%s\" is not defined in %s", name, store.level_name));
    if (patch->get("entities").is_table()) entity_rule(store, name, *patch);
    if (patch->get("paths").is_table()) path_rule(store, name, *patch);
    if (patch->has("grid")) grid_rule(store);
}

bool set_prop(const EntityPtr& e, std::string_view path, const Value& v, std::string& error) {
    return set_property(entity_node(e), path, v, error);
}

Value eval_get_prop(const EntityPtr& e, std::string_view path) {
    return get_property(entity_node(e), path);
}

void eval_set_prop(Store& store, const EntityPtr& e, std::string_view path, const Value& v) {
    level_log(store, LogLevel::error, "prop_name:%s prop_value:%s", path, v);
    std::string error;
    if (!set_prop(e, path, v, error)) level_log(store, LogLevel::error, "%s", error);
}

}  // namespace zq
