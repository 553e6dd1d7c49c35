/*
 * Supplies the steps that stages 3 to 5 share and the entry points that put their scripts,
 * behaviour records and templates into the game's tables. A stage's init goes through
 * insert_stage_locations, which makes sure of a build-spot template before the holders go in. The
 * s35 helpers create entities from templates and queue them, or emit signals, so stage routines
 * can use them mid-run. Binding wave events joins a template to a behaviour record by name and
 * quietly skips a pair it cannot resolve, so both must be registered before it runs.
 */
#include "game/stages/stages_03_05.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <algorithm>
#include <vector>

#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_files.hpp"
#include "framework/world/level_entities.hpp"
#include "game/balance/balance_table.hpp"
#include "game/stages/build_spot_template.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game {
namespace {

// The game registers no build spot of its own yet: a plain one is added when
// one of these stages starts without it, not at registration, so a program
// that registers its own later (the test stage) keeps it.
void add_missing_build_spot(Store& store) {
    EntityDb* db = store.services.db;
    // A build spot registered elsewhere under this name wins, and a second stage start finds the
    // one added by the first.
    if (!db || db->find_template("tower_holder")) return;
    const std::string text = plain_build_spot_template("tower_holder");
    const TemplateFileLoad load = load_template_text(*db, text, "stages_03_05_build_spot", {});
    if (!load.ok()) level_log(store, LogLevel::error, "%s", load.report());
}

}  // namespace

// The template check comes first because the holders are inserted right after it. A level without
// a locations table, or one that lacks a key, passes an empty Value on for that part.
void insert_stage_locations(StageScript& level, Store& store) {
    add_missing_build_spot(store);
    const Table* loc = level.locations.get();
    insert_holders(store, loc ? loc->get("holders") : Value());
    insert_defend_points(store, loc ? loc->get("exits") : Value(), 0);
}

// An entity without a ui component reads as untapped, and the two setters below leave it alone.
// The flag stays set until s35_clear_tap, so a routine that acts on a tap must clear it or it sees
// the same tap again.
bool s35_tapped(const Entity& e) {
    return e.ui && e.ui->clicked;
}

void s35_clear_tap(Entity& e) {
    if (e.ui) e.ui->clicked = false;
}

void s35_set_clickable(Entity& e, bool on) {
    if (e.ui) e.ui->can_click = on;
}

// Walks the world first and the insert queue second, so an object spawned earlier in the same tick
// is found too. Entities already marked for removal do not count. With `last` the visitor never
// stops early, and a queued match therefore wins over one in the world.
EntityPtr s35_find(Store& store, std::string_view template_name, bool last) {
    EntityPtr found;
    const auto visit = [&](const EntityPtr& e) {
        if (e->pending_removal || e->template_name.view() != template_name) return false;
        found = e;
        return !last;
    };
    for (const auto& [id, e] : store.entities) {
        if (visit(e)) return found;
    }
    for (const EntityPtr& e : store.pending_inserts) {
        if (visit(e)) return found;
    }
    return found;
}

EntityPtr s35_spawn(Store& store, std::string_view template_name, std::optional<Vec2> pos) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(template_name) : EntityPtr();
    if (!e) {
        behaviour_log(store).error("template %s not found", template_name);
        return {};
    }
    // A template without a position component gets one here; without a point given, the template's
    // own position stays.
    if (pos) {
        if (!e->pos) e->pos = Ref<Pos>::make();
        e->pos->x = pos->x;
        e->pos->y = pos->y;
    }
    // Sprite time stamps are set to the current tick, so that animations count from the spawn and
    // not from the template's value.
    if (e->render) {
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = store.tick_ts;
    }
    queue_insert(store, e);
    return e;
}

// Without a database, or when the "damage" template has no damage part, nothing is queued and the
// caller is not told.
void s35_damage(Store& store, EntityId source, EntityId target, double value, std::uint32_t type) {
    EntityPtr d = store.services.db ? store.services.db->create_entity("damage") : EntityPtr();
    if (!d || !d->damage) return;
    d->damage->source_id = source;
    d->damage->target_id = target;
    d->damage->value = value;
    d->damage->damage_type = type;
    queue_damage(store, d);
}

// Also returns none when the template exists but carries no modifier part. Source and target are
// filled in before queueing, so the modifier enters the queue complete.
EntityPtr s35_modifier(Store& store, std::string_view template_name, EntityId source, EntityId target) {
    EntityPtr m = store.services.db ? store.services.db->create_entity(template_name) : EntityPtr();
    if (!m || !m->modifier) return {};
    m->modifier->source_id = source;
    m->modifier->target_id = target;
    queue_insert(store, m);
    return m;
}

void s35_shake(Store& store, double amplitude, double duration, double freq_factor) {
    EntityPtr shake = store.services.db->create_entity("aura_screen_shake");
    if (!shake) return;
    shake->aura->duration = duration;
    shake->aura->extra.set("amplitude", amplitude);
    shake->aura->extra.set("freq_factor", freq_factor);
    queue_insert(store, shake);
}

// Without a database the choice falls to a default-constructed BuildTarget.
double s35_closing_zoom(const Store& store) {
    const BuildTarget target = store.services.db ? store.services.db->target : BuildTarget{};
    return OVm<double>(target, 1.0, 1.3);
}

bool s35_cutscenes_skipped(const Store& store) {
    return store.restarted || (store.level && store.level->extra.get("skip_cutscenes").truthy());
}

void s35_pan(Store& store, double seconds, Vec2 at, double zoom) {
    emit_signal(store, "pan-zoom-camera", Value(seconds), Value(Table::make_record({{"x", at.x}, {"y", at.y}})),
                Value(zoom));
}

void s35_open_cinematic(Store& store) {
    emit_signal(store, "show-curtains");
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
}

void s35_close_cinematic(Store& store, double seconds, Vec2 at) {
    emit_signal(store, "hide-curtains");
    s35_pan(store, seconds, at, s35_closing_zoom(store));
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
}

// Both lookups use the template's name: one finds the template, the other its behaviour record.
// Bindings that fail either lookup, or name an unknown handler, are passed over before the list is
// touched.
void bind_stage_event_handlers(EntityDb& db, std::span<const StageEventBinding> bindings) {
    // A template's list is replaced by the events bound here, in order.
    std::vector<const Entity*> cleared;
    for (const StageEventBinding& b : bindings) {
        const EntityPtr t = db.find_template(b.tmpl);
        const BehaviourRecord* record = db.scripts().find(b.tmpl);
        if (!t || !record) continue;
        const auto hook = record->events.find(b.handler);
        if (hook == record->events.end()) continue;
        if (!t->events) db.add_comps(t, {"events"});
        // A template's old list is emptied only at its first resolved binding. With two bindings
        // for one template, the first clears and appends, the second only appends, and the list
        // ends with both.
        if (std::find(cleared.begin(), cleared.end(), t.get()) == cleared.end()) {
            t->events->list.clear();
            cleared.push_back(t.get());
        }
        Ref<Event> e = Ref<Event>::make();
        e->name = Name(b.event);
        e->on_event = hook->second;
        t->events->list.push_back(e);
    }
}

void bind_stage_03_05_events(EntityDb& db) {
    // Template, the event name the wave sheets raise, the record's handler.
    constexpr StageEventBinding bindings[] = {
        {"controller_stage_04_wall_explosion", "stage_04_wall", "on_event"},
        {"decal_stage_04_minecraft", "stage_04_minecart_appear", "on_appear"},
        {"controller_stage_05_fire", "stage_05_fire", "on_event"},
    };
    bind_stage_event_handlers(db, bindings);
}

// Level 3 needs nothing beyond its locations, so its script has only an init. An entry already in
// the table under one of these names is replaced.
void add_stage_scripts_03_05(StageScriptTable& table) {
    StageScript level03;
    level03.init = &insert_stage_locations;
    table.insert_or_assign("level03", level03);
    table.insert_or_assign("level04", stage_04_script());
    table.insert_or_assign("level05", stage_05_script());
}

void register_stage_behaviours_03_05(EntityDb& db) {
    register_stage_03_behaviours(db);
    register_stage_04_behaviours(db);
    register_stage_05_behaviours(db);
    register_stage_05_tree_behaviours(db);
}

void register_stage_templates_03_05(EntityDb& db) {
    // The lookup holds a reference into this table, so the shared pointer must stay alive until
    // the template files have been read.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const Table& root = *balance->root;
    // An unknown path gives nullopt, which keeps it apart from a path that exists and holds a
    // value.
    const BalanceLookup lookup = [&root](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(root, path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    };
    const std::filesystem::path dir = game_data_dir() / "templates" / "stages";
    const std::vector<std::filesystem::path> files{dir / "stage_03.tbl", dir / "stage_04.tbl", dir / "stage_05.tbl"};
    register_template_files(db, files, lookup);
    // Binding comes after the files are registered, since it looks the templates up by name and
    // would skip them silently before that.
    bind_stage_03_05_events(db);
    // The automatic test player must leave the crane alone: it is repaired, never built up or sold.
    if (const EntityPtr player = db.find_template("tool_auto_player")) {
        // Changes the test player's template itself, so it has effect only when that template is
        // registered before this call and already has an excluded_towers table.
        if (const Table* ap = player->extra.get("auto_player").if_table()) {
            if (Table* excluded = ap->get("excluded_towers").if_table()) excluded->push(Value("tower_stage_04_crane"));
        }
    }
}

}  // namespace zq::game
