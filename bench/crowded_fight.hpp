#pragma once
// A crowded fight on stage 8 with the game's own records: top towers of four
// kinds beside the open roads and a crowd of the stage's enemies on them,
// with their own hit points and speed. Enemies die and pay, or walk off the
// end; each one gone is replaced on its road from the list of kinds, so the
// crowd stays at its size. The crowded-tick benchmark measures its ticks;
// a test checks the fight is one.

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/store.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"

namespace zq {

class CrowdedFight {
public:
    /// The stage of `options` with `size` enemies and thirty towers, after
    /// the towers' first shots (150 ticks).
    CrowdedFight(StageProgram p, StageRunOptions options, int size)
        : m_program(std::move(p)), m_run(m_program, unlimited(std::move(options))), m_store(m_run.store()),
          m_db(*m_store.services.db), m_sim(*m_store.services.simulation), m_paths(*m_store.services.path_db) {
        m_run.tick();
        m_store.lives = 1e9;  // walkers that reach the end cost nothing the fight needs
        // The (up to) three roads with the longest stretch open to targeting: the stage
        // keeps some of its roads shut in its first phase, and towers see no
        // enemy on a shut road or off the visible stretch.
        m_open.resize(static_cast<std::size_t>(m_paths.path_count()) + 1);
        for (int pi = 1; pi <= m_paths.path_count(); ++pi) {
            m_open[static_cast<std::size_t>(pi)] = m_paths.get_valid_nodes(pi);
            if (!open_nodes(pi).empty()) m_roads.push_back(pi);
        }
        std::stable_sort(m_roads.begin(), m_roads.end(),
                         [&](int a, int b) { return open_nodes(a).size() > open_nodes(b).size(); });
        m_roads.resize(std::min<std::size_t>(m_roads.size(), 3));
        for (m_next = 0; m_next < size; ++m_next) m_members.push_back(enter(m_next, true));
        constexpr std::array<const char*, 4> towers = {"tower_archers_lvl4", "tower_wizard_lvl4",
                                                       "tower_catapult_lvl4", "tower_knights_lvl4"};
        for (int i = 0; i < 30; ++i) {
            const int pi = m_roads[static_cast<std::size_t>(i) % m_roads.size()];
            const std::size_t step = static_cast<std::size_t>(i) / m_roads.size();
            const auto at =
                m_paths.node_pos(PathAddress{pi, 1, open_node(pi, 4 + step * open_nodes(pi).size() / 30)});
            EntityPtr t = m_db.create_entity(towers[static_cast<std::size_t>(i) % towers.size()]);
            const double side = i % 2 ? 1 : -1;
            t->pos->x = at ? at->x + 40 * side : 100 + 30 * i;
            t->pos->y = at ? at->y + 25 : 300;
            m_sim.queue_insert_entity(t);
        }
        for (int i = 0; i < 150; ++i) tick();
        m_died = 0;
        m_gone = 0;
    }

    /// One tick of the fight, then the enemies gone are replaced.
    void tick() {
        m_run.tick();
        for (std::size_t i = 0; i < m_members.size(); ++i) {
            const EntityPtr& e = m_members[i];
            // A dead one is replaced at once, its body left to the health system.
            const bool died = e->health && e->health->dead;
            if (!died && m_store.entities.contains(e->id)) continue;
            ++m_gone;
            m_died += died;
            m_members[i] = enter(m_next++, false);
        }
    }

    Store& store() { return m_store; }
    /// Enemies killed since the first shots.
    std::size_t died() const { return m_died; }
    /// Enemies gone (killed or off the end of the road) since then, each replaced.
    std::size_t gone() const { return m_gone; }
    /// The crowd's enemies now (those just entered are in the world from the next tick).
    const std::vector<EntityPtr>& members() const { return m_members; }

private:
    static StageRunOptions unlimited(StageRunOptions o) {
        o.max_seconds = 1e9;
        return o;
    }
    const std::vector<int>& open_nodes(int pi) const { return m_open[static_cast<std::size_t>(pi)]; }
    // The node `k` of a road's open stretch, from 0.
    int open_node(int pi, std::size_t k) const { return open_nodes(pi)[std::min(k, open_nodes(pi).size() - 1)]; }

    // Enemy `i` of the list on its road: spread over the first two thirds
    // of the open stretch at the start, at the stretch's start later.
    EntityPtr enter(int i, bool spread) {
        constexpr std::array<const char*, 4> kinds = {"enemy_goblin", "enemy_orc_warrior", "enemy_orc_wildling",
                                                      "enemy_orc_shaman"};
        const int pi = m_roads[static_cast<std::size_t>(i) % m_roads.size()];
        EntityPtr e = m_db.create_entity(kinds[static_cast<std::size_t>(i) % kinds.size()]);
        e->nav_path->pi = pi;
        e->nav_path->spi = i % 3 + 1;
        const std::size_t stretch = std::max<std::size_t>(open_nodes(pi).size() * 2 / 3, 1);
        e->nav_path->ni = open_node(pi, spread ? static_cast<std::size_t>(i * 7) % stretch : 0);
        m_sim.queue_insert_entity(e);
        return e;
    }

    StageProgram m_program;
    StageRun m_run;
    Store& m_store;
    EntityDb& m_db;
    Simulation& m_sim;
    const PathDb& m_paths;
    std::vector<std::vector<int>> m_open;
    std::vector<int> m_roads;
    std::vector<EntityPtr> m_members;
    int m_next = 0;
    std::size_t m_died = 0, m_gone = 0;
};

}  // namespace zq
