#include "framework/script/target_searches.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <span>

#include "framework/core/log.hpp"
#include "framework/core/point_record.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"

namespace zq {
namespace {

enum class Kind { enemy, soldier, target, any };

bool node_valid(const Store& store, const PathAddress& a, std::uint32_t path_flags) {
    const PathDb* db = store.services.path_db;
    return !db || db->is_node_valid(a.pi, a.ni, path_flags);
}

// Outside the inner ellipse; a min range of 0 or less has none.
bool outside_inner(Vec2 p, Vec2 origin, double min_range) {
    return !(min_range > 0) || !is_inside_ellipse(p, origin, min_range);
}

using search_detail::index_over;
using search_detail::k_walker_targets;
using search_detail::no_walker_offered;

// Nodes left to the goal from the current node; an address no path knows
// sorts last, and without paths every enemy ties.
int goal_key(const Store& store, const Entity& e) {
    const PathDb* db = store.services.path_db;
    if (!db) return 0;
    const std::optional<GoalDistance> goal = db->nodes_to_goal(path_address(*e.nav_path));
    return goal ? goal->nodes : INT_MAX;
}

// The foremost searches' tests of an enemy: its kind, the cheap refusals
// the index's look ahead makes, and past those (and the filter) where it is
// tested (predicted or current), or none when out of the ring or on an
// invalid node. The handles come from the index or past a scan's range test,
// never empty and each with a position: both are read through the pointer,
// without the check. `Ask` holds the terms or refers to the caller's: the
// list search's own copy need not be read again after each call its loop
// makes; the head search, which most calls leave after a few candidates,
// saves the copy.
template <class Ask>
struct ForemostTest {
    Ask q;

    [[gnu::always_inline]] static Vec2 at(const Entity& e) {
        const Pos& p = *e.pos.get();
        return {p.x, p.y};
    }
    [[gnu::always_inline]] static bool walker(const Entity& e) { return e.enemy && e.nav_path; }
    // Every walker holds health and vis records.
    [[gnu::always_inline]] bool able(const Entity& e) const {
        return !e.health->dead && flags_pass(*e.vis, q.flags, q.bans);
    }
    [[gnu::always_inline]] bool kind(const Entity& e) const { return walker(e) && able(e); }
    // Without a predicted position (known only later), out of range is
    // refused at once, and a filter without effects is asked then. The range
    // goes before the health and vis records: most candidates the index
    // offers lie out of it, and the position alone tells.
    [[gnu::always_inline]] bool may_pass(const EntityPtr& e) const {
        const Entity& c = *e.get();
        return walker(c) && (q.prediction || is_inside_ellipse(at(c), q.origin, q.max_range)) && able(c) &&
               (!q.filter || q.filter(e, q.origin));
    }

    // Inlined: each search calls it for every candidate.
    [[gnu::always_inline]] std::optional<Vec2> operator()(const Entity& e) const {
        Vec2 p = at(e);
        PathAddress node = path_address(*e.nav_path);
        if (q.prediction && e.motion) {
            const PathDb* db = q.store.services.path_db;
            if (e.motion->forced_waypoint) {
                p += *q.prediction * e.motion->speed;
            } else if (db) {
                node.ni += db->predict_enemy_node_advance(e, *q.prediction);
                if (const std::optional<Vec2> at = db->node_pos(node)) p = *at;
            }
        }
        if (!is_inside_ellipse(p, q.origin, q.max_range) || !node_valid(q.store, node, q.path_flags))
            return std::nullopt;
        if ((e.vis->flags & q.override_flags) == 0 && !outside_inner(p, q.origin, q.min_range)) return std::nullopt;
        return p;
    }
};

// visit_wanted_in_range_unordered for a `wanted` that refuses all but
// walkers: the index offers only the cells that held one.
template <class Wanted, class Visit>
void visit_walkers_in_range_unordered(const Store& store, const EntityMap& entities, Vec2 centre, double radius,
                                      Wanted&& wanted, Visit&& visit) {
    const SpatialIndex* index = index_over(store, entities);
    if (!index) {
        visit_wanted_in_range_unordered(store, entities, centre, radius, wanted, visit);
        return;
    }
    index->for_each_walker_stretch(k_walker_targets, centre.x, centre.y, radius,
                                   [&](std::span<const EntityPtr* const> stretch) {
                                       for (const EntityPtr* e : stretch) {
                                           if (wanted(*e) && in_search_range(*e->get(), centre, radius)) visit(*e);
                                       }
                                   });
}

// visit_wanted_in_range for a `wanted` that refuses all but walkers, and a
// visit that tests it again: the candidates of the cells that held one, in
// id order, each once, when `wanted` accepts one of them before any visit.
// Most searches end at that look; most others are offered a few, sorted
// here. A crowd is left to the index's order of every candidate.
template <class Wanted, class Visit>
void visit_walkers_in_range(const Store& store, const EntityMap& entities, Vec2 centre, double radius,
                            Wanted&& wanted, Visit&& visit) {
    const SpatialIndex* index = index_over(store, entities);
    if (!index) {
        visit_wanted_in_range(store, entities, centre, radius, wanted, visit);
        return;
    }
    bool any = false;
    std::size_t offered = 0;
    index->for_each_walker_stretch(k_walker_targets, centre.x, centre.y, radius,
                                   [&](std::span<const EntityPtr* const> stretch) {
                                       offered += stretch.size();
                                       for (const EntityPtr* e : stretch) {
                                           if (any) return;
                                           any = wanted(*e) && in_search_range(*e->get(), centre, radius);
                                       }
                                   });
    if (!any) return;
    constexpr std::size_t few = 16;
    if (offered > few) {
        for (const EntityPtr* e : IndexedCandidates(*index, centre, radius)) visit(*e);
        return;
    }
    std::pair<EntityId, const EntityPtr*> kept[few];
    std::size_t n = 0;
    index->for_each_walker_stretch(k_walker_targets, centre.x, centre.y, radius,
                                   [&](std::span<const EntityPtr* const> stretch) {
                                       // The same stretches as the look's (its test changes nothing); the
                                       // bound holds the buffer's end even so.
                                       for (const EntityPtr* e : stretch) {
                                           if (n < few && in_search_range(*e->get(), centre, radius))
                                               kept[n++] = {e->get()->id, e};
                                       }
                                   });
    // The visit may change what a later candidate's test reads: all are
    // ordered first. An entity inserted twice goes once.
    std::sort(kept, kept + n, [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto* const end =
        std::unique(kept, kept + n, [](const auto& a, const auto& b) { return a.first == b.first; });
    for (const auto* k = kept; k != end; ++k) visit(*k->second);
}

// The searches of one kind over a ring, tests in this fixed order:
// kind, alive, vis, outer ellipse, node, inner ellipse, filter. The
// candidates (with health, vis and pos, not queued for removal) come from
// entities_in_range, in id order.
std::vector<EntityPtr> search(const Store& store, const EntityMap& entities, Kind kind, Vec2 origin, double min_range,
                              double max_range, std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter,
                              std::uint32_t path_flags) {
    // The tests before the filter only read.
    const auto wanted = [&](const Entity& e) {
        switch (kind) {
            case Kind::enemy:
                if (!e.enemy || !e.nav_path) return false;
                break;
            case Kind::soldier:
                if (!e.soldier) return false;
                break;
            case Kind::target:
                if (!e.enemy && !e.soldier) return false;
                break;
            case Kind::any:
                break;
        }
        return !e.health->dead && flags_pass(*e.vis, flags, bans) && is_inside_ellipse(pos_of(e), origin, max_range);
    };
    const auto accepts = [&](const EntityPtr& e) {
        if (!wanted(*e)) return false;
        const bool node_test = kind == Kind::enemy || (kind == Kind::target && e->nav_path);
        const Vec2 p = pos_of(*e);
        if (node_test && !node_valid(store, path_address(*e->nav_path), path_flags)) return false;
        if (!outside_inner(p, origin, min_range)) return false;
        return !filter || filter(e, origin);
    };
    std::vector<EntityPtr> found;
    const auto wanted_handle = [&](const EntityPtr& e) { return wanted(*e); };
    visit_wanted_in_range(store, entities, origin, max_range, wanted_handle, [&](const EntityPtr& e) {
        if (accepts(e)) found.push_back(e);
    });
    return found;
}

// Writes the foremost search's mark. The table the previous search left is
// rewritten in place when nothing but the entity holds it (no one can see
// the change); otherwise, as the first time, the mark is a new table.
void mark_tested_pos(Entity& e, Vec2 p) {
    if (!rewrite_point(e.extra.get(FFE_POS), p)) e.extra.set(FFE_POS, Codec<Vec2>::get(p));
}

void sort_by_distance(std::vector<EntityPtr>& list, Vec2 origin) {
    std::vector<std::pair<double, EntityPtr>> keyed;
    keyed.reserve(list.size());
    for (EntityPtr& e : list) keyed.emplace_back(distance_sq(pos_of(*e), origin), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
}

EntityPtr random_of(Store& store, const std::vector<EntityPtr>& list) {
    return list.empty() ? EntityPtr() : store_random(store).pick(list);
}

}  // namespace

std::vector<EntityPtr> find_enemies_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                             double min_range, double max_range, std::uint32_t flags,
                                             std::uint32_t bans, TargetFilterRef filter, std::uint32_t path_flags) {
    if (no_walker_offered(store, entities, origin, max_range)) return {};
    return search(store, entities, Kind::enemy, origin, min_range, max_range, flags, bans, filter, path_flags);
}

std::vector<EntityPtr> find_soldiers_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                              double min_range, double max_range, std::uint32_t flags,
                                              std::uint32_t bans, TargetFilterRef filter) {
    return search(store, entities, Kind::soldier, origin, min_range, max_range, flags, bans, filter, NF_ALL);
}

std::vector<EntityPtr> find_targets_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                             double min_range, double max_range, std::uint32_t flags,
                                             std::uint32_t bans, TargetFilterRef filter, std::uint32_t path_flags) {
    return search(store, entities, Kind::target, origin, min_range, max_range, flags, bans, filter, path_flags);
}

std::optional<NearestTarget> find_nearest_enemy(const Store& store, const EntityMap& entities, Vec2 origin,
                                                double min_range, double max_range, std::uint32_t flags,
                                                std::uint32_t bans, TargetFilterRef filter) {
    // Answered before any list is made: most heroes search where no enemy is.
    if (no_walker_offered(store, entities, origin, max_range)) return std::nullopt;
    std::vector<EntityPtr> list =
        search(store, entities, Kind::enemy, origin, min_range, max_range, flags, bans, filter, NF_ALL);
    if (list.empty()) return std::nullopt;
    sort_by_distance(list, origin);
    EntityPtr first = list.front();
    return NearestTarget{std::move(first), std::move(list)};
}

EntityPtr find_nearest_soldier(const Store& store, const EntityMap& entities, Vec2 origin, double min_range,
                               double max_range, std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter) {
    const std::vector<EntityPtr> list =
        find_soldiers_in_range(store, entities, origin, min_range, max_range, flags, bans, filter);
    EntityPtr best;
    double best_d2 = 0;
    for (const EntityPtr& e : list) {
        const double d2 = distance_sq(pos_of(*e), origin);
        if (!best || d2 < best_d2) {
            best = e;
            best_d2 = d2;
        }
    }
    return best;
}

EntityPtr find_random_enemy(Store& store, const EntityMap& entities, Vec2 origin, double min_range, double max_range,
                            std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter) {
    return random_of(store, find_enemies_in_range(store, entities, origin, min_range, max_range, flags, bans, filter));
}

EntityPtr find_first_target(const Store& store, const EntityMap& entities, Vec2 origin, double min_range,
                            double max_range, std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter) {
    // Once one is found the rest are refused unseen: the filter never sees them.
    bool found = false;
    const auto first = [&](const EntityPtr& e, Vec2 o) {
        if (found || (filter && !filter(e, o))) return false;
        found = true;
        return true;
    };
    const std::vector<EntityPtr> list =
        search(store, entities, Kind::any, origin, min_range, max_range, flags, bans, first, NF_ALL);
    return list.empty() ? EntityPtr() : list.front();
}

EntityPtr find_random_target(Store& store, const EntityMap& entities, Vec2 origin, double min_range, double max_range,
                             std::uint32_t flags, std::uint32_t bans, TargetFilterRef filter) {
    return random_of(store,
                     search(store, entities, Kind::any, origin, min_range, max_range, flags, bans, filter, NF_ALL));
}

std::optional<ForemostEnemy> search_detail::foremost_among(const Store& store, const EntityMap& entities,
                                                          Vec2 origin, double min_range, double max_range,
                                                          double radius, std::optional<double> prediction,
                                                          std::uint32_t flags, std::uint32_t bans,
                                                          TargetFilterRef filter, std::uint32_t override_flags,
                                                          std::uint32_t path_flags) {
    struct Kept {
        EntityPtr e;
        int nodes;
        Vec2 pos;
    };
    std::vector<Kept> kept;
    const ForemostTest<ForemostAsk> tested{
        {store, origin, min_range, max_range, radius, prediction, override_flags, path_flags, flags, bans, filter}};
    // A filter with effects sees those out of range too.
    const bool filter_first = filter && filter.has_effects();
    const auto wanted = [&](const EntityPtr& e) {
        return filter_first ? tested.kind(*e.get()) : tested.may_pass(e);
    };
    visit_walkers_in_range(store, entities, origin, radius, wanted, [&](const EntityPtr& e) {
        if (!tested.kind(*e.get())) return;
        if (filter && !filter(e, origin)) return;
        const std::optional<Vec2> p = tested(*e.get());
        if (!p) return;
        mark_tested_pos(*e, *p);
        kept.push_back({e, goal_key(store, *e), *p});
    });
    if (kept.empty()) return std::nullopt;
    // A search keeps one to three as a rule: an insertion sort, stable as
    // the library's, takes no buffer. A crowd in range gets the library's.
    constexpr std::size_t few = 16;
    if (kept.size() > few) {
        std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.nodes < b.nodes; });
    } else {
        for (std::size_t i = 1; i < kept.size(); ++i) {
            if (!(kept[i].nodes < kept[i - 1].nodes)) continue;
            Kept moved = std::move(kept[i]);
            std::size_t j = i;
            for (; j > 0 && moved.nodes < kept[j - 1].nodes; --j) kept[j] = std::move(kept[j - 1]);
            kept[j] = std::move(moved);
        }
    }
    ForemostEnemy out;
    out.sorted.reserve(kept.size());
    for (Kept& k : kept) out.sorted.push_back(std::move(k.e));
    out.enemy = out.sorted.front();
    out.pos = kept.front().pos;
    return out;
}

namespace {

// The head of the list: fewest nodes, then the lowest id (the list is stable
// over id order).
struct HeadOffer {
    const Store& store;
    EntityPtr best{};
    int best_nodes = 0;
    Vec2 best_pos{};

    void operator()(const EntityPtr& e, Vec2 p) {
        const int nodes = goal_key(store, *e);
        if (best && (nodes > best_nodes || (nodes == best_nodes && !(e->id < best->id)))) return;
        best = e;
        best_nodes = nodes;
        best_pos = p;
    }
    std::optional<ForemostHead> head() {
        if (!best) return std::nullopt;
        return ForemostHead{std::move(best), best_pos};
    }
};

// With a filter that has effects: asked of the same candidates in the same
// order as the full search. Out of line: few filters have effects, and the
// ordered visit's buffer would widen every search's frame.
[[gnu::noinline]] std::optional<ForemostHead> head_asking_first(const EntityMap& entities,
                                                                const search_detail::ForemostAsk& ask) {
    const ForemostTest<const search_detail::ForemostAsk&> tested{ask};
    HeadOffer offer{ask.store};
    const auto wanted = [&](const EntityPtr& e) { return tested.kind(*e.get()); };
    visit_walkers_in_range(ask.store, entities, ask.origin, ask.radius, wanted, [&](const EntityPtr& e) {
        if (!tested.kind(*e.get()) || !ask.filter(e, ask.origin)) return;
        if (const std::optional<Vec2> p = tested(*e.get())) offer(e, *p);
    });
    return offer.head();
}

}  // namespace

std::optional<ForemostHead> search_detail::foremost_head_among(const EntityMap& entities, const ForemostAsk& ask) {
    if (ask.filter && ask.filter.has_effects()) return head_asking_first(entities, ask);
    // The full search's look ahead: cheap refusals before the node test.
    const ForemostTest<const ForemostAsk&> tested{ask};
    HeadOffer offer{ask.store};
    const auto wanted = [&](const EntityPtr& e) { return tested.may_pass(e); };
    visit_walkers_in_range_unordered(ask.store, entities, ask.origin, ask.radius, wanted, [&](const EntityPtr& e) {
        if (const std::optional<Vec2> p = tested(*e.get())) offer(e, *p);
    });
    return offer.head();
}

std::vector<PathEnemy> find_enemies_in_paths(const Store& store, const EntityMap& entities, Vec2 origin,
                                             double min_node_dist, double max_node_dist, double max_path_dist,
                                             std::uint32_t flags, std::uint32_t bans, std::optional<bool> direction,
                                             TargetFilterRef filter, std::uint32_t path_flags) {
    std::vector<PathEnemy> found;
    const PathDb* db = store.services.path_db;
    if (!db) return found;
    std::vector<int> keys;
    for (const NearestNode& n : db->nearest_nodes(origin.x, origin.y)) {
        if (n.dist > max_path_dist || !db->is_node_valid(n.pi, n.ni, path_flags)) continue;
        for (const auto& [id, e] : entities) {
            if (e->pending_removal || !e->enemy || !e->nav_path || !e->vis || !alive(*e)) continue;
            const PathAddress a = path_address(*e->nav_path);
            if (a.pi != n.pi) continue;
            if (direction && (*direction ? !(a.ni < n.ni) : !(a.ni > n.ni))) continue;
            if (!flags_pass(*e->vis, flags, bans)) continue;
            const double d = std::abs(a.ni - n.ni);
            if (d < min_node_dist || d > max_node_dist) continue;
            if (filter && !filter(e, origin)) continue;
            found.push_back({e, n});
            keys.push_back(goal_key(store, *e));
        }
    }
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<PathEnemy> sorted;
    sorted.reserve(found.size());
    for (const std::size_t i : order) sorted.push_back(std::move(found[i]));
    return sorted;
}

std::vector<int> find_paths_with_enemies(const EntityMap& entities, std::uint32_t flags, std::uint32_t bans,
                                         const EntityTest& filter) {
    std::vector<int> paths;
    for (const auto& [id, e] : entities) {
        if (e->pending_removal || !e->enemy || !e->nav_path || !e->vis || !alive(*e)) continue;
        if (!flags_pass(*e->vis, flags, bans) || (filter && !filter(e))) continue;
        const int pi = path_address(*e->nav_path).pi;
        if (std::find(paths.begin(), paths.end(), pi) == paths.end()) paths.push_back(pi);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<EntityPtr> find_towers(const Store& store, const EntityMap& entities, Vec2 origin, double min_range,
                                   double max_range, TargetFilterRef filter) {
    const EntityMap* candidates = &entities;
    SpatialIndex* index = store.services.index;
    if (index && index->is_all_entities(entities)) {
        static const Name towers{SSO_TOWERS};
        candidates = &index->get_p_list(towers);
    }
    std::vector<EntityPtr> found;
    for (const auto& [id, e] : *candidates) {
        if (e->pending_removal || !e->tower || e->tower->blocked || !e->pos) continue;
        const Vec2 p = pos_of(*e);
        if (!is_inside_ellipse(p, origin, max_range) || !outside_inner(p, origin, min_range)) continue;
        if (filter && !filter(e, origin)) continue;
        found.push_back(e);
    }
    return found;
}

std::vector<EntityPtr> find_towers_in_range(const Store& store, const EntityMap& entities, Vec2 origin,
                                            const Attack& attack, const TowerAttackFilter& filter) {
    const Value& excluded = attack.extra.get("excluded_templates");
    const Table* names = excluded.is_table() ? excluded.as_table().get() : nullptr;
    return find_towers(store, entities, origin, attack.min_range.value_or(0), attack.max_range.value_or(0),
                       [&](const EntityPtr& tower, Vec2 o) {
                           if (names) {
                               for (const Value& n : names->array()) {
                                   if (n.is_string() && n.as_string() == tower->template_name.view()) return false;
                               }
                           }
                           return !filter || filter(tower, o, attack);
                       });
}

EntityPtr find_entity_at_pos(const Store& store, const EntityMap& entities, double x, double y,
                             const EntityTest& filter) {
    std::vector<EntityPtr> hits;
    for (const auto& [id, e] : entities) {
        if (!e->pos || !e->ui || !e->ui->can_click) continue;
        const Rect& r = e->ui->click_rect;
        const double left = e->pos->x + r.pos.x;
        const double bottom = e->pos->y + r.pos.y;
        if (!(left < x && x < left + r.size.x && bottom < y && y < bottom + r.size.y)) continue;
        if (filter && !filter(e)) continue;
        hits.push_back(e);
    }
    if (hits.empty()) return {};
    std::stable_sort(hits.begin(), hits.end(), [](const EntityPtr& a, const EntityPtr& b) {
        if (a->ui->z != b->ui->z) return a->ui->z > b->ui->z;
        return a->pos->y < b->pos->y;
    });
    const EntityPtr& top = hits.front();
    if (store.services.logs) {
        Logger(*store.services.logs, "utils").paranoid("entity:%s template:%s", top->id, top->template_name);
    }
    return top;
}

std::optional<MostSurrounded> find_entity_most_surrounded(const std::vector<EntityPtr>& list) {
    if (list.empty()) return std::nullopt;
    const auto counts = [](const Entity& e) { return e.health && e.pos && !e.health->dead; };
    std::vector<std::pair<double, EntityPtr>> keyed;
    keyed.reserve(list.size());
    for (const EntityPtr& e : list) {
        double sum = 0;
        if (counts(*e)) {
            for (const EntityPtr& o : list) {
                if (o->id != e->id && counts(*o)) sum += distance(pos_of(*e), pos_of(*o));
            }
        }
        keyed.emplace_back(sum, e);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    MostSurrounded out;
    out.sorted.reserve(keyed.size());
    for (auto& [sum, e] : keyed) out.sorted.push_back(std::move(e));
    out.entity = out.sorted.front();
    return out;
}

std::vector<std::size_t> attack_order(const std::vector<Ref<Attack>>& attacks) {
    struct Entry {
        std::size_t index;  // from 1
        double chance;
        std::optional<double> cooldown;
        std::size_t place = 0;  // rank within its chance, the second part of the key
    };
    std::vector<Entry> entries;
    entries.reserve(attacks.size());
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        const Attack& a = *attacks[i];
        // A NaN would make the sort's comparison no order at all.
        const double chance = a.chance && !std::isnan(*a.chance) ? *a.chance : 1;
        std::optional<double> cooldown = a.cooldown;
        if (cooldown && std::isnan(*cooldown)) cooldown.reset();
        entries.push_back({i + 1, chance, cooldown});
    }
    // Within each chance, those with a cooldown take, longest first, the
    // places the attacks with cooldowns hold in index order.
    std::vector<bool> done(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (done[i]) continue;
        std::vector<std::size_t> timed;  // positions in `entries`, index order
        for (std::size_t j = i; j < entries.size(); ++j) {
            if (entries[j].chance != entries[i].chance) continue;
            done[j] = true;
            if (entries[j].cooldown) {
                timed.push_back(j);
            } else {
                entries[j].place = entries[j].index;
            }
        }
        std::vector<std::size_t> by_cooldown = timed;
        std::stable_sort(by_cooldown.begin(), by_cooldown.end(),
                         [&](std::size_t a, std::size_t b) { return *entries[a].cooldown > *entries[b].cooldown; });
        for (std::size_t k = 0; k < timed.size(); ++k) entries[by_cooldown[k]].place = entries[timed[k]].index;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.chance != b.chance ? a.chance < b.chance : a.place < b.place;
    });
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (const Entry& e : entries) order.push_back(e.index);
    return order;
}

}  // namespace zq
