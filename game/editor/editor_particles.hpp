#pragma once
// The particles tool's emitters running in the editor: each emitter of the
// level is an entity of a small simulation of its own (the particle system
// alone, at the stage's tick of 1/30 s), rebuilt from the emitter's item
// whenever one of its fields changes and keeping its live particles, so a
// field's effect is watched while the emitter runs.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/particle_system.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/store.hpp"

namespace zq {

class EditorLevel;

class EditorEmitters {
public:
    static constexpr double k_tick = 1.0 / 30;

    explicit EditorEmitters(LogHub& logs);
    ~EditorEmitters();
    EditorEmitters(const EditorEmitters&) = delete;
    EditorEmitters& operator=(const EditorEmitters&) = delete;

    /// Follows the level's emitters (added, removed, moved, changed) and
    /// advances their particles by `dt` in whole ticks.
    void update(const EditorLevel& level, double dt);
    /// The live particles of the level's emitter `id`; none before it ran.
    const std::vector<std::shared_ptr<Particle>>* particles(int id) const;
    /// The image or animation a particle of emitter `id` shows.
    std::string particle_name(int id, const Particle& p) const;

private:
    struct Live {
        int id = 0;
        TablePtr item;       ///< keeps the item's identity while it runs
        std::string fields;  ///< the item's particle fields as last applied
        EntityPtr e;
    };
    void apply(Live& live, const Table& item);

    Logger m_log;
    EntityDb m_db;
    Random m_random = Random::from_seed(1);
    Store m_store;
    Simulation m_sim;
    SystemTable m_systems;
    std::map<const Table*, Live> m_live;
};

}  // namespace zq
