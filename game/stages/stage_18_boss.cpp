// Stage 18's foes: their templates, the wave-event names their templates
// give their handlers, and the small makers the families share.

#include "game/stages/stage_18_boss.hpp"

#include <charconv>
#include <memory>
#include <stdexcept>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/templates/template_files.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/stages/stage_18_boss_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {

// Registers the behaviours of the stage's foes, loads their templates with balance values filled
// in, and binds wave-event handlers to them. The rest is a set of helpers in stage_18_foes:
// readers that turn loosely typed fields into numbers and text, makers that build an effect, a
// shake or a modifier and queue it, and the rules for which towers may be hit. The makers give up
// quietly when a template is missing, so callers must check a returned pointer before using it.
void register_stage_18_boss_behaviours(EntityDb& db) {
    register_stage_18_villain_behaviours(db);
    register_stage_18_illusion_behaviours(db);
    register_stage_18_final_boss_behaviours(db);
    register_stage_18_bell_behaviours(db);
    register_stage_18_lava_behaviours(db);
}

void register_stage_18_boss_templates(EntityDb& db) {
    // The illusions and the real form read their hit points by difficulty,
    // as the enemies' files do.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const TemplateFileLoad load = load_enemy_templates(
        db, {game_data_dir() / "templates" / "stages" / "stage_18_boss.tbl"}, balance_lookup(*balance->root));
    // A failed load stops registration here with the loader's report, before any handler is bound.
    if (!load.ok()) throw std::runtime_error(load.report());
    // Binding follows loading, since bind_events passes silently over a template it cannot find.
    bind_stage_18_villain_events(db);
    bind_stage_18_lava_events(db);
}

namespace stage_18_foes {

// Each handler is listed under a key of the code's choosing; the template's event_names table maps
// that key to the event name that wave data uses. A key the table lacks is left unbound.
void bind_events(EntityDb& db, std::string_view template_name,
                 std::initializer_list<std::pair<std::string_view, EventHook>> handlers) {
    const EntityPtr t = db.find_template(template_name);
    if (!t) return;
    const Table* names = t->extra.get("event_names").if_table();
    if (!t->events) t->events = Ref<Events>::make();
    // Clearing first means binding twice does not double the handlers, but it also drops any
    // events the template had before.
    t->events->list.clear();
    for (const auto& [handler, hook] : handlers) {
        const std::string* name = names ? names->get(handler).if_string() : nullptr;
        if (!name) continue;
        Ref<Event> ev = Ref<Event>::make();
        ev->name = Name(*name);
        ev->on_event = hook;
        t->events->list.push_back(ev);
    }
}

double fnum(const Entity& e, std::string_view key, double fallback) {
    return num(free_field(e, key), fallback);
}

double rnum(const Value& record, std::string_view key, double fallback) {
    return num(rec(record, key), fallback);
}

std::string ftext(const Entity& e, std::string_view key) {
    return std::string(free_field(e, key).string_or(""));
}

// Accepts a number or text holding one. The whole text has to be read: "12" gives 12, while
// "12px", " 12" and "+12" give nothing, as does an index past the end.
std::optional<double> cell_number(std::span<const Value> args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    if (const double* n = args[i].if_number()) return *n;
    const std::string* s = args[i].if_string();
    if (!s || s->empty()) return std::nullopt;
    double out = 0;
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
    return out;
}

// Restarts each sprite at the current tick, so the effect plays from its beginning. The entity is
// returned after being queued, which lets the caller still adjust it, as the bell does with the
// scale of its rays.
EntityPtr place_fx(Store& store, std::string_view name, Vec2 at, double r) {
    if (name.empty()) return {};
    EntityPtr fx = make_at(store, name, at);
    if (!fx) return {};
    if (fx->render)
        for (const Ref<Sprite>& s : fx->render->sprites) {
            s->ts = store.tick_ts;
            s->runs = 0;
            s->r = r;
        }
    queue_insert(store, fx);
    return fx;
}

// The shake is an aura entity of its own, so it does not depend on whatever caused it staying in
// the store.
void shake(Store& store, double amplitude, double duration, double freq_factor, bool reverse_fade) {
    EntityPtr s = store.services.db ? store.services.db->create_entity("aura_screen_shake") : EntityPtr();
    if (!s || !s->aura) return;
    s->aura->duration = duration;
    s->aura->extra.set("amplitude", amplitude);
    s->aura->extra.set("freq_factor", freq_factor);
    if (reverse_fade) s->aura->extra.set("reverse_fade", true);
    queue_insert(store, s);
}

void shake(Store& store, const Value& record) {
    if (!record.is_table()) return;
    shake(store, rnum(record, "amplitude"), rnum(record, "duration"), rnum(record, "freq_factor", 1));
}

void hurt(Store& store, EntityId source, EntityId target, double value, std::uint32_t type) {
    s35_damage(store, source, target, value, type);
}

// Source and target are kept as ids, so the target may be gone by the time the modifier is
// inserted. The template's own duration stands unless one is given. The result is null when the
// template is missing or has no modifier part.
EntityPtr put_mod(Store& store, std::string_view name, EntityId source, EntityId target,
                  std::optional<double> duration) {
    EntityPtr m = store.services.db && !name.empty() ? store.services.db->create_entity(name) : EntityPtr();
    if (!m || !m->modifier) return {};
    m->modifier->source_id = source;
    m->modifier->target_id = target;
    if (duration) m->modifier->duration = *duration;
    queue_insert(store, m);
    return m;
}

// Marking the template as seen after the signal keeps later calls from announcing it again.
void notice(Store& store, std::string_view template_name) {
    if (template_name.empty() || is_seen(store, template_name)) return;
    emit_signal(store, "wave-notification", "icon", std::string(template_name));
    mark_seen(store, template_name);
}

bool jailable(const Store& store, const Entity& tower) {
    // A tower without vision rules (a barracks) cannot be stunned or jailed.
    if (!tower.tower || !tower.vis || tower.pending_removal || tower.tower->blocked) return false;
    const std::optional<Name>& type = tower.tower->type;
    // An empty holder or a tower still being built is no target; a tower with no type set passes
    // this test.
    if (type && (*type == Name("holder") || *type == Name("build_animation"))) return false;
    if (!tower.tower->can_be_mod) return false;
    if (tower.tower_holder && tower.tower_holder->blocked) return false;
    // The modifier check needs the shared pointer, so the tower is fetched again by id. One not
    // found in the store counts as unprotected.
    const EntityPtr self = find_entity(store, tower.id);
    return !(self && has_modifier_types(store, self, {Name(MOD_TYPE_PROTECTION)}));
}

std::vector<EntityPtr> jailable_towers(const Store& store, Vec2 at, double radius) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& t : find_towers(store, store.entities, at, 0, radius))
        if (jailable(store, *t)) out.push_back(t);
    return out;
}

// Unlike the stage script's find_entity, this leaves out entities marked for removal.
std::vector<EntityPtr> of_template(const Store& store, std::string_view name) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities)
        if (!e->pending_removal && e->template_name.view() == name) out.push_back(e);
    return out;
}

// The list is taken by value, so a caller that passes a copy keeps its own order.
std::vector<EntityPtr> shuffled(Store& store, std::vector<EntityPtr> list) {
    store_random(store).shuffle(list);
    return list;
}

// The index counts from 1: with two sprites, 2 is valid and 3 gives false.
bool sprite_done(Store& store, const EntityPtr& e, std::size_t index) {
    return e && e->render && e->render->sprites.size() >= index && animation_finished(store, e, index);
}

bool tower_block_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The tower may have been sold or upgraded since the stun was queued.
    const EntityPtr tower = self->modifier ? find_entity(store, self->modifier->target_id) : EntityPtr();
    if (!tower || tower->pending_removal || !tower->vis) return false;
    const InsertHook hook = store.services.db ? store.services.db->scripts().get("mod_tower_stun").insert : nullptr;
    // Past the tower check, the ordinary tower stun does the work; if it has no insert hook, the
    // modifier is accepted as it is.
    return hook ? hook(self, store, script) : true;
}

// The tower is not checked here, so the stun's own remove hook runs even when the target has gone.
bool tower_block_remove(const EntityPtr& self, Store& store, MainScript& script) {
    const RemoveHook hook = store.services.db ? store.services.db->scripts().get("mod_tower_stun").remove : nullptr;
    return hook ? hook(self, store, script) : true;
}

// The table is created on first use and stored on the entity, so later calls get the same one and
// see what earlier callers put in.
TablePtr queue_of(const EntityPtr& self) {
    const Value& q = self->extra.get("_queue");
    if (q.is_table()) return q.as_table();
    TablePtr t = Table::make();
    self->extra.set("_queue", Value(t));
    return t;
}

void aura_alpha(Entity& e, double alpha) {
    if (!e.render) return;
    // Starts at the second sprite; the first keeps its alpha.
    for (std::size_t i = 1; i < e.render->sprites.size(); ++i) e.render->sprites[i]->alpha = alpha;
}

}  // namespace stage_18_foes

}  // namespace zq::game
