/*
 * Mirrors the level's emitter items into a private simulation that runs the particle system by
 * itself. `update` matches items to running entities by table address, and `apply` builds or
 * refreshes an entity when the text of the item's fields changed. Removals and insertions are
 * queued before the simulation advances. The two lookups then find a running emitter by its level
 * id for drawing.
 */
#include "game/editor/editor_particles.hpp"

#include <set>

#include "framework/core/notation.hpp"
#include "framework/entity/entity.hpp"
#include "framework/world/level_patches.hpp"
#include "game/editor/editor_level.hpp"

namespace zq {
namespace {

constexpr std::string_view k_template = "ps_editor";

void register_emitter(EntityDb& db) {
    const EntityPtr t = db.register_t(k_template);
    // `apply` and the lookups read `particle_system` from entities made here, so the template must
    // keep that component.
    db.add_comps(t, {"pos", "particle_system"});
}

}  // namespace

EditorEmitters::EditorEmitters(LogHub& logs)
    : m_log(logs, "editor_particles"), m_db(logs, {&register_components, &register_emitter}), m_sim(logs) {
    m_db.load();
    m_store.services.db = &m_db;
    m_store.services.simulation = &m_sim;
    m_store.services.random = &m_random;
    m_store.services.logs = &logs;
    m_systems["particle_system"] = make_particle_system(logs);
    m_sim.init(m_store, m_systems, {"particle_system"}, k_tick);
}

EditorEmitters::~EditorEmitters() { m_sim.destroy(); }

// A fresh emitter from the item's fields; one already running hands over its
// particles and emission clock, and its timed phases start over.
void EditorEmitters::apply(Live& live, const Table& item) {
    const EntityPtr fresh = m_db.create_entity(k_template);
    if (!fresh) return;
    if (const Table* fields = item.get("particle_system").if_table()) {
        fields->for_each([&](const Key& k, const Value& v) {
            // Keys ending in "_ts" are skipped, so a clock value stored in the item never
            // overrides the running one.
            if (!k.is_string() || k.string().ends_with("_ts")) return;
            std::string error;
            if (!set_prop(fresh, "particle_system." + k.string(), v, error))
                m_log.warning("emitter %s: %s not taken: %s", live.id, k.string(), error);
        });
    }
    if (!live.e) {
        live.e = fresh;
        m_sim.queue_insert_entity(fresh);
        return;
    }
    ParticleSystem& now = *fresh->particle_system;
    const ParticleSystem& was = *live.e->particle_system;
    now.particles = was.particles;
    now.emit_ts = was.emit_ts;
    now.ts = was.ts;
    now.last_pos = was.last_pos;
    now._last_name_idx = was._last_name_idx;
    // Only the component is swapped: the running entity stays in the simulation, and `fresh` is
    // never queued.
    live.e->particle_system = fresh->particle_system;
}

void EditorEmitters::update(const EditorLevel& level, double dt) {
    std::set<const Table*> seen;
    for (const EditorEntity& e : level.entities()) {
        if (e.source != EditorSource::emitter || !e.item) continue;
        seen.insert(e.item.get());
        Live& live = m_live[e.item.get()];
        // Holding the item keeps its table alive, so its address, the map key, cannot be reused by
        // another item.
        live.item = e.item;
        live.id = e.id;
        std::string fields = write_notation(e.item->get("particle_system"));
        // An emitter without an entity is tried again on each update, even when its fields stand
        // still.
        if (!live.e || fields != live.fields) {
            apply(live, *e.item);
            live.fields = std::move(fields);
        }
        if (const std::optional<Vec2> p = e.pos(); p && live.e && live.e->pos) {
            live.e->pos->x = p->x;
            live.e->pos->y = p->y;
        }
    }
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (seen.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second.e) m_sim.queue_remove_entity(it->second.e);
        it = m_live.erase(it);
    }
    m_sim.update(dt);
}

// The result points into a component that a later `update` may replace, so fetch it again for each
// use.
const std::vector<std::shared_ptr<Particle>>* EditorEmitters::particles(int id) const {
    for (const auto& [item, live] : m_live) {
        if (live.id == id && live.e && live.e->particle_system) return &live.e->particle_system->particles;
    }
    return nullptr;
}

std::string EditorEmitters::particle_name(int id, const Particle& p) const {
    for (const auto& [item, live] : m_live) {
        if (live.id != id || !live.e || !live.e->particle_system) continue;
        const ParticleSystem& s = *live.e->particle_system;
        // `name_idx` counts from 1: with three names, 3 reads element 2, while 4 falls back to
        // `name`.
        if (p.name_idx && s.names && *p.name_idx >= 1 && *p.name_idx <= s.names->size())
            return std::string((*s.names)[*p.name_idx - 1].view());
        return s.name ? std::string(s.name->view()) : std::string();
    }
    return {};
}

}  // namespace zq
