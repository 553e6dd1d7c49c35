/*
 * Runs the forger tower, which hangs forged weapons over itself and launches them at enemies, and
 * the things its three skills and its ultimate put into the world. The tower's update awaits one
 * cast or basic turn at a time, and the stock of weapon ids lives in the tower's persistent table
 * so that the next level can take it over. Tower and spawned entities talk through fields: a
 * weapon hovers until its `target_id` is set, discs and crystals read stop marks from their
 * `extra` table, and a crystal and its ray steer each other the same way. Most routines look an
 * entity up again by id after a wait, because it may be gone by then.
 */
#include "game/towers/tower_forger.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/script/game_utils.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

// Every retry of this tower: ten frames.
constexpr double k_retry_frames = 10;

std::size_t mage_sid(const EntityPtr& t) { return tk::sid(t, "sid_mage", 3); }

// Without a render part or a list the result is empty, and a cast then animates the forger alone.
std::vector<std::size_t> light_sids(const EntityPtr& t) {
    std::vector<std::size_t> out;
    if (const Table* l = t->render ? t->render->extra.get("sids_lights").if_table() : nullptr)
        for (const Value& v : l->array()) out.push_back(static_cast<std::size_t>(v.number_or(0)));
    return out;
}

// Starts the forger and the lights together and returns at once. The casts then wait their
// `cast_time`, and `end_cast` waits for what is left of the forger's animation.
void cast_animation(Store& store, const EntityPtr& t, std::string_view name) {
    tk::play(store, t, mage_sid(t), name);
    for (std::size_t s : light_sids(t)) tk::play(store, t, s, "run");
}

// The end of a cast: the forger's animation played out, the cooldown restarted.
Task<> end_cast(Store& store, EntityPtr t, Ref<Attack> a) {
    Task<> end = y_animation_wait(store, t, mage_sid(t));
    co_await std::move(end);
    // The cooldown counts from the end of the animation, so the length of a cast adds to the time
    // between two casts.
    a->ts = now(store);
}

// Flags kept in the attack's `extra` table are plain numbers; a missing or non-number entry gives
// the fallback.
std::uint32_t flags_of(const Attack& a, std::string_view key, std::uint32_t fallback) {
    return static_cast<std::uint32_t>(a.extra.get(key).number_or(fallback));
}

double num(const Attack& a, std::string_view key, double fallback = 0) { return a.extra.get(key).number_or(fallback); }

// The stock: ids of the hovering weapons, slot 1 first.
Table& stock(const EntityPtr& t) {
    // Creates the list on first use. The reference holds only until `take_over_stock` puts a new
    // table in its place, so code that has waited should call this again instead of keeping the
    // old reference.
    Table& p = tk::persistent(t);
    if (!p.get("current_bullets").if_table()) p.set("current_bullets", Value(Table::make()));
    return *p.get("current_bullets").if_table();
}

// Offsets from the tower's position, one per slot. Their count is also the capacity of the stock.
std::vector<Vec2> spawn_positions(const Attack& basic) {
    std::vector<Vec2> out;
    if (const Table* l = basic.extra.get("bullet_spawn_positions").if_table())
        for (const Value& v : l->array()) out.push_back(tk::vec_field(v));
    return out;
}

// Lives inside one run of the tower's update, so each run starts with an empty bag and no current
// set, whereas the stock outlives it.
struct ForgerState {
    std::vector<Value> suffix_bag;  ///< the sets not drawn yet
    std::vector<std::string> suffixes;  ///< the current set; empty: draw one
    double last_action = 0;
    PowerWatch powers;
};

// Draws sets without putting them back, so each comes up once before one can repeat. With sets A,
// B and C, drawing index 1 gives B and leaves A and C; the bag is filled again once the last is
// taken. A current set that is not empty is kept, so the weapons forged up to the next launch
// share one set.
void draw_suffixes(Store& store, const Attack& basic, ForgerState& st) {
    if (!st.suffixes.empty()) return;
    const Table* sets = basic.extra.get("bullets_suffixes").if_table();
    if (!sets || sets->length() == 0) return;
    if (st.suffix_bag.empty()) st.suffix_bag = sets->array();
    const auto i = static_cast<std::size_t>(
        store_random(store).integer(0, static_cast<std::int64_t>(st.suffix_bag.size()) - 1));
    // An entry that is no string counts as "a". If the drawn set is no table, `suffixes` stays
    // empty and the next forging draws again.
    if (const Table* set = st.suffix_bag[i].if_table())
        for (const Value& v : set->array()) st.suffixes.emplace_back(v.string_or("a"));
    st.suffix_bag.erase(st.suffix_bag.begin() + static_cast<std::ptrdiff_t>(i));
    if (st.suffix_bag.empty()) st.suffix_bag = sets->array();
}

// Start and aim point are both the hover spot, so the weapon has no way to go until `launch_one`
// sets a new aim.
void hover_place(const EntityPtr& w, Vec2 at, double spawn_y) {
    w->pos->x = at.x;
    w->pos->y = at.y;
    w->bullet->from = at;
    w->bullet->to = at;
    if (tk::has_sprite(w, 1)) {
        sprite_at(w, 1).z = Z_OBJECTS;
        // Takes the height of the spot out again for sorting. With the tower at y 240 and a spot
        // 60 above it, the weapon stands at 300, and 300 - 60.1 gives 239.9, just under the
        // tower's own 240.
        sprite_at(w, 1).sort_y_offset = -spawn_y - 0.1;
    }
}

// Adds at most one weapon, in the slot after the last one filled. With three spots and two weapons
// in stock the slot is 3; with three in stock it is 4 and nothing is forged.
Task<> forge_one(Store& store, EntityPtr t, Ref<Attack> basic, ForgerState& st) {
    draw_suffixes(store, *basic, st);
    const std::vector<Vec2> spots = spawn_positions(*basic);
    Table& s = stock(t);
    const std::size_t slot = s.length() + 1;
    if (slot > spots.size()) co_return;
    const Vec2 at = pos_of(*t) + spots[slot - 1];
    if (EntityPtr fx = tk::make_at(store, tk::text_field(basic->extra.get("spawn_fx")), at)) queue_insert(store, fx);
    Task<> w = tk::wait_for(store, basic->spawn_time.value_or(0));
    co_await std::move(w);
    // A sale or an upgrade while the spark burned leaves no weapon behind.
    if (!find_entity(store, t->id) || t->tower->sell) co_return;
    EntityPtr b = tk::make_at(store, basic->bullet ? basic->bullet->view() : "", at);
    if (!b || !b->bullet) co_return;
    hover_place(b, at, spots[slot - 1].y);
    b->bullet->source_id = t->id;
    b->bullet->level = t->tower->level.value_or(1);
    // An empty target is what keeps `bullet_forger_update` in its hover loop.
    b->bullet->target_id.reset();
    // A set shorter than the stock falls back to "a": with two suffixes, the weapon of slot 3 gets
    // "a".
    b->extra.set("suffix", slot <= st.suffixes.size() ? st.suffixes[slot - 1] : std::string("a"));
    queue_insert(store, b);
    // The stock is fetched anew because of the wait above, and the id goes to the end, where
    // `launch_one` takes from.
    stock(t).push(Value(static_cast<double>(b->id)));
}

// Launches the newest weapon first. Its id leaves the stock even when the weapon itself is already
// gone, so a stale id cannot block the stock. With no target the stock is left as it is.
void launch_one(Store& store, const EntityPtr& t, const EntityPtr& target, Vec2 aim, ForgerState& st) {
    Table& s = stock(t);
    if (s.length() == 0 || !target) return;
    const Value id = s.remove_at(s.length());
    // A launch ends the current set, so the next weapon forged draws a new one.
    st.suffixes.clear();
    const EntityPtr w = find_live_or_queued(store, static_cast<EntityId>(id.number_or(0)));
    if (!w || !w->bullet) return;
    // The damage factor is the tower's at launch, not at forging. Factor, target and aim are set
    // without a wait between them, so the weapon sees all three when its hover loop ends.
    w->bullet->damage_factor = t->tower->damage_factor;
    w->bullet->target_id = target->id;
    w->bullet->to = aim + hit_offset_of(*target);
}

// The basic turn; whether it forged or launched.
Task<bool> basic_turn(Store& store, EntityPtr t, Ref<Attack> basic, double range, ForgerState& st) {
    const std::optional<double> prediction = basic->node_prediction.value_or(0);
    auto search = [&] {
        return find_foremost_head(store, store.entities, tpos(t), 0, range, prediction, basic->vis_flags,
                                  basic->vis_bans);
    };
    auto found = search();
    const std::size_t slots = spawn_positions(*basic).size();
    // Nothing to shoot and nothing to forge: the false result makes the caller look again after a
    // short delay instead of a full cooldown.
    if (!found && stock(t).length() >= slots) co_return false;
    const std::size_t ms = mage_sid(t);
    // With an enemy in range, forging happens only when the stock is empty, and that one weapon is
    // launched in the same turn. Without an enemy each turn adds one weapon, so three spots fill
    // in three turns and are then launched together.
    if (stock(t).length() == 0 || !found) {
        tk::play(store, t, ms, "reload");
        Task<> r = tk::wait_for(store, num(*basic, "reload_time"));
        co_await std::move(r);
        Task<> f = forge_one(store, t, basic, st);
        co_await std::move(f);
        Task<> end = y_animation_wait(store, t, ms);
        co_await std::move(end);
    }
    // The enemy found before the forging may have died or left the range during the waits, so the
    // launch relies on a fresh search.
    found = search();
    if (found && found->enemy) {
        const bool left = found->pos.x < pos_of(*t).x;
        tk::play(store, t, ms, "attack", false, left);
        Task<> w = tk::wait_for(store, basic->shoot_time.value_or(0));
        co_await std::move(w);
        // The count is taken once because each launch shortens the stock. All weapons of the
        // volley go to the same enemy and the same searched position, five frames apart.
        const std::size_t n = stock(t).length();
        for (std::size_t i = 0; i < n; ++i) {
            launch_one(store, t, found->enemy, found->pos, st);
            queue_sound(store, basic->sound);
            Task<> gap = tk::wait_for(store, fts(5));
            co_await std::move(gap);
        }
        Task<> end = y_animation_wait(store, t, ms);
        co_await std::move(end);
        tk::play(store, t, ms, "idle", true, left);
    }
    // True also for a turn that only forged, so that forging costs a full cooldown like a volley
    // does.
    co_return true;
}

// Skill c: a stun on a random choice of the enemies around the tower.
Task<bool> stun_cast(Store& store, EntityPtr t, Ref<Attack> c) {
    auto found = find_foremost_enemy(store, store.entities, pos_of(*t), 0, num(*c, "detection_range"), fts(15),
                                     flags_of(*c, "flags", 0), flags_of(*c, "bans", 0));
    // The refusal comes before the first wait, so the tower loses no time on it and can try its
    // next attack in the same tick.
    if (!found || static_cast<double>(found->sorted.size()) < num(*c, "min_targets", 1)) co_return false;
    cast_animation(store, t, "stun");
    Task<> w = tk::wait_for(store, c->cast_time.value_or(0));
    co_await std::move(w);
    queue_sound(store, c->sound);
    std::vector<EntityPtr> list = found->sorted;
    shuffle_table(store, list);
    // Shuffling and then cutting gives distinct random targets: of seven enemies and a maximum of
    // three, the first three after the shuffle stay. The `min` keeps `resize` from growing the
    // list with null pointers when there are fewer enemies than the maximum.
    list.resize(std::min(list.size(), static_cast<std::size_t>(num(*c, "max_targets", 1))));
    // Makes a modifier from the tower on one enemy and queues it. It returns null when the
    // template yields no modifier; a given duration replaces the template's.
    auto put = [&](std::string_view name, const EntityPtr& e, std::optional<double> duration) -> EntityPtr {
        EntityPtr m = tk::make_at(store, name, pos_of(*e));
        if (!m || !m->modifier) return {};
        m->modifier->target_id = e->id;
        m->modifier->source_id = t->id;
        // Units of any size but 1 get the modifier's `prefix_big` drawing, if it has one.
        if (e->unit && e->unit->size != 1 && tk::has_sprite(m, 1))
            if (const Value& big = m->extra.get("prefix_big"); big.is_string()) sprite_at(m, 1).prefix = Name(big.as_string());
        if (duration) m->modifier->duration = *duration;
        queue_insert(store, m);
        return m;
    };
    for (const EntityPtr& e : list) {
        const EntityPtr stun = put(tk::text_field(c->extra.get("mod_stun")), e, std::nullopt);
        // The floor effect borrows the stun's duration so that both last equally long, and it is
        // left out when no stun was made.
        if (stun) put(tk::text_field(c->extra.get("mod_floor")), e, stun->modifier->duration);
    }
    Task<> end = end_cast(store, t, c);
    co_await std::move(end);
    co_return true;
}

// The busiest path of a foremost list and its first enemy (nearest the goal).
struct Busiest {
    int pi = 0;
    EntityPtr first;
};
// Counts the enemies per path and keeps the first one met on each. `order` remembers which path
// appeared first, and the strict comparison lets that one win a tie: paths 2, 1, 1, 2 give two
// enemies each and the result is path 2. Enemies without a path are skipped, and if none has one
// the result is empty.
std::optional<Busiest> busiest_path(const std::vector<EntityPtr>& sorted) {
    std::map<int, std::pair<int, EntityPtr>> per_path;
    std::vector<int> order;
    for (const EntityPtr& e : sorted) {
        if (!e->nav_path) continue;
        const int pi = static_cast<int>(e->nav_path->pi);
        auto [it, fresh] = per_path.try_emplace(pi, 0, e);
        if (fresh) order.push_back(pi);
        ++it->second.first;
    }
    if (order.empty()) return std::nullopt;
    int best = order.front();
    for (int pi : order)
        if (per_path[pi].first > per_path[best].first) best = pi;
    return Busiest{best, per_path[best].second};
}

// The cast's search around the tower: the busiest path when at least the
// record's `min_targets` enemies are in reach.
std::optional<Busiest> busiest_in_reach(const Store& store, const EntityPtr& t, const Attack& a, double prediction,
                                        std::uint32_t path_flags = NF_ALL) {
    auto found = find_foremost_enemy(store, store.entities, pos_of(*t), 0, num(a, "detection_range"), prediction,
                                     flags_of(a, "flags", 0), flags_of(a, "bans", 0), {}, 0, path_flags);
    // `min_targets` counts all enemies found, not those of the chosen path: a minimum of 4 is met
    // by two enemies on each of two paths.
    if (!found || static_cast<double>(found->sorted.size()) < num(a, "min_targets", 1)) return std::nullopt;
    return busiest_path(found->sorted);
}

int node_of(const EntityPtr& e) { return e->nav_path ? static_cast<int>(e->nav_path->ni) : 0; }
// A dead enemy no longer counts as on its path, which sends the casts to the node they noted
// earlier.
bool on_path(const EntityPtr& e, int pi) { return e->nav_path && static_cast<int>(e->nav_path->pi) == pi && !is_dead(*e); }

// Skill a: discs on the lanes of the busiest path ahead of its first enemy.
Task<bool> disc_cast(Store& store, EntityPtr t, Ref<Attack> a) {
    const PathDb* paths = store.services.path_db;
    if (!paths) co_return false;
    const std::optional<Busiest> b = busiest_in_reach(store, t, *a, num(*a, "prediction"), NF_NO_BACKWARDS);
    if (!b) co_return false;
    const int pi = b->pi;
    const EntityPtr e = b->first;
    // The node is noted before the cast because the enemy may die or change its path during it.
    const int noted = node_of(e);
    const int ahead = static_cast<int>(num(*a, "distance_from_enemy"));
    // Tests the place of the first disc before any sound or animation. The 2 matches `2 * i` for i
    // = 1 in the loop below: an enemy at node 40 with a lead of 10 gives node 52.
    const std::optional<Vec2> first = paths->node_pos(PathAddress{pi, 1, noted + ahead + 2});
    if (!first || distance(*first, pos_of(*t)) > num(*a, "max_spawn_distance")) co_return false;
    queue_sound(store, a->sound);
    cast_animation(store, t, "spinning_blades");
    Task<> w = tk::wait_for(store, a->cast_time.value_or(0));
    co_await std::move(w);
    const std::vector<int> valid = paths->get_valid_nodes(pi);
    const int last_valid = valid.empty() ? noted : valid.back();
    // The counter below is also the lane number, so the clamp to 3 keeps the discs on lanes 1 to
    // 3.
    const int discs = std::clamp(static_cast<int>(num(*a, "discs", 3)), 0, 3);
    for (int i = 1; i <= discs; ++i) {
        // Asked again for each disc, since the enemy walks on during the gaps. If it stays at node
        // 40 with a lead of 10, the discs land on nodes 52, 54 and 56 of lanes 1, 2 and 3, capped
        // at the last valid node. If it is gone, the disc lands on the noted node without a lead.
        const bool left = !on_path(e, pi);
        const int ni = left ? noted : std::min(node_of(e) + ahead + 2 * i, last_valid);
        const std::optional<Vec2> at = paths->node_pos(PathAddress{pi, i, ni});
        if (EntityPtr d = at ? tk::make_at(store, tk::text_field(a->extra.get("disc")), *at) : EntityPtr()) {
            // The cast decal hands these four fields on to the rolling disc, which finds its lane,
            // its start and its tower by them.
            d->extra.set("pi", static_cast<double>(pi));
            d->extra.set("spi", static_cast<double>(i));
            d->extra.set("ni", static_cast<double>(ni));
            d->extra.set("tower_id", static_cast<double>(t->id));
            bool flip = at->x > pos_of(*e).x;
            // With the enemy gone there is nothing to face, so the side is judged against the
            // visible start of the path.
            if (left) {
                const std::optional<int> vs = paths->get_visible_start_node(pi);
                const std::optional<Vec2> start = paths->node_pos(PathAddress{pi, 1, vs.value_or(1)});
                flip = start && at->x > start->x;
            }
            if (tk::has_sprite(d, 1)) sprite_at(d, 1).flip_x = flip;
            queue_insert(store, d);
        }
        Task<> gap = tk::wait_for(store, fts(3));
        co_await std::move(gap);
    }
    Task<> end = end_cast(store, t, a);
    co_await std::move(end);
    co_return true;
}

// Skill b: crystals on the lanes of the busiest path.
Task<bool> crystal_cast(Store& store, EntityPtr t, Ref<Attack> a) {
    const PathDb* paths = store.services.path_db;
    if (!paths) co_return false;
    const std::optional<Busiest> b = busiest_in_reach(store, t, *a, fts(15));
    if (!b) co_return false;
    const int pi = b->pi;
    const EntityPtr e = b->first;
    const int noted = node_of(e);
    const int ahead = static_cast<int>(num(*a, "spawn_distance"));
    const std::vector<int> only{pi};
    // A point counts only when the node exists and lies on valid ground of the chosen path itself,
    // not of another path that runs close by.
    const auto valid_at = [&](const std::optional<Vec2>& p) {
        return p && point_in_valid_path(store, p->x, p->y, only);
    };
    if (!valid_at(paths->node_pos(PathAddress{pi, 1, noted + ahead}))) co_return false;
    queue_sound(store, a->sound);
    cast_animation(store, t, "crystals");
    Task<> w = tk::wait_for(store, a->cast_time.value_or(0));
    co_await std::move(w);
    TablePtr crystals = Table::make();
    // The list is put on the tower before the first crystal is made; `tower_forger_remove` goes
    // through it to end the crystals with the tower.
    t->extra.set("crystals", Value(crystals));
    const int count = std::clamp(static_cast<int>(num(*a, "max_crystals", 3)), 0, 3);
    for (int i = 1; i <= count; ++i) {
        // An enemy still at node 40 with a distance of 10 puts the crystals on nodes 52, 54 and
        // 56. If it is gone, they go to 32, 34 and 36, counted from the noted node.
        const int ni = on_path(e, pi) ? node_of(e) + ahead + 2 * i : noted - ahead + 2 * i;
        std::optional<Vec2> at = paths->node_pos(PathAddress{pi, i, ni});
        if (!valid_at(at)) {
            // When the planned point is not valid, the path's node nearest to the tower serves as
            // the base instead, with the same step of two nodes per crystal.
            NearestQuery q;
            q.paths = only;
            const auto near = paths->nearest_nodes(pos_of(*t).x, pos_of(*t).y, q);
            if (!near.empty()) at = paths->node_pos(PathAddress{pi, i, near.front().ni + 2 * i});
        }
        if (EntityPtr c = at ? tk::make_at(store, tk::text_field(a->extra.get("crystal")), *at) : EntityPtr()) {
            c->extra.set("tower_id", static_cast<double>(t->id));
            queue_insert(store, c);
            crystals->push(Value(static_cast<double>(c->id)));
        }
        co_await next_tick();
    }
    Task<> end = end_cast(store, t, a);
    co_await std::move(end);
    co_return true;
}

// An enemy whose current health is not set yet counts with its maximum.
double hp_of(const EntityPtr& e) { return e->health->hp.value_or(e->health->hp_max); }

// The ultimate: a maw under the densest group, as many as fit a health cap.
Task<bool> maw_cast(Store& store, EntityPtr t, Ref<Attack> u) {
    const std::optional<double> prediction = u->node_prediction.value_or(0);
    // The record's own `flags` and `bans` fields win; without them the attack's general visibility
    // flags apply.
    const auto flags = flags_of(*u, "flags", u->vis_flags);
    const auto bans = flags_of(*u, "bans", u->vis_bans);
    auto found = find_foremost_enemy(store, store.entities, pos_of(*t), 0, num(*u, "detection_range"), prediction,
                                     flags, bans);
    if (!found) co_return false;
    // Starts with the foremost enemy alone, so the group is never empty even if the grouping
    // searches below find nobody.
    std::vector<EntityPtr> group{found->sorted.front()};
    std::size_t best = 0;
    // Tries each enemy in reach as the centre of a circle. The strict comparison keeps the earlier
    // centre on a tie, which favours the front of the list.
    for (const EntityPtr& e : found->sorted) {
        std::vector<EntityPtr> g = find_enemies_in_range(store, store.entities, pos_of(*e), 0,
                                                         num(*u, "grouping_range"), flags, bans);
        if (g.size() > best) {
            best = g.size();
            group = std::move(g);
        }
    }
    const double cap = num(*u, "hp_cap", 1e99);
    std::vector<EntityPtr> taken;
    double total = 0;
    // Skips an enemy that is already taken or would push the total over the cap, but goes on
    // trying the others, so a smaller one can still fit after a big one was refused.
    auto take = [&](const EntityPtr& e) {
        if (std::find(taken.begin(), taken.end(), e) != taken.end() || hp_of(e) + total > cap) return;
        taken.push_back(e);
        total += hp_of(e);
    };
    // Takes from both ends inwards, so the full loop offers each enemy twice and the duplicate
    // test above is needed. With health 100, 200 and 300 and a cap of 450, it takes the first
    // (100), then the last (400), and refuses the middle one, which would make 600.
    for (std::size_t i = 0; i < group.size(); ++i) {
        take(group[i]);
        take(group[group.size() - 1 - i]);
    }
    if (taken.empty() || total < num(*u, "min_total_hp")) co_return false;
    cast_animation(store, t, "ultimate");
    Task<> w = tk::wait_for(store, u->cast_time.value_or(0));
    co_await std::move(w);
    // The targets were fixed before the cast, but the centre is worked out after it, since they
    // have walked on in the meantime.
    const Vec2 centre = find_center_of_group(store, taken, prediction).value_or(pos_of(*taken.front()));
    if (EntityPtr d = tk::make_at(store, tk::text_field(u->extra.get("decal")), centre)) {
        d->extra.set("source_id", static_cast<double>(t->id));
        // The decal gets ids, not pointers, and `decal_forger_ult_update` deals the damage to them
        // later.
        TablePtr ids = Table::make();
        for (const EntityPtr& e : taken) ids->push(Value(static_cast<double>(e->id)));
        d->extra.set("targets", Value(ids));
        queue_insert(store, d);
    }
    Task<> end = end_cast(store, t, u);
    co_await std::move(end);
    // Sent only for a cast that was carried out, after its animation has ended.
    emit_signal(store, "tower-ultimate-used", t->id);
    co_return true;
}

// Remakes the stock a lower level left from this level's weapon, at this
// level's spawn positions.
void take_over_stock(Store& store, const EntityPtr& t, const Attack& basic) {
    // Needs two passes, because a weapon that no longer exists is dropped and the later ones move
    // up. If the second of three is gone, the third becomes the second of the new list and gets
    // spot 2.
    Table& s = stock(t);
    const std::vector<Vec2> spots = spawn_positions(basic);
    TablePtr fresh = Table::make();
    for (std::size_t i = 1; i <= s.length(); ++i) {
        const EntityPtr old = find_live_or_queued(store, static_cast<EntityId>(s.get(static_cast<double>(i)).number_or(0)));
        if (!old) continue;
        EntityPtr w = tk::make_at(store, basic.bullet ? basic.bullet->view() : "", pos_of(*old));
        if (!w || !w->bullet) continue;
        w->bullet->from = pos_of(*old);
        w->bullet->to = pos_of(*old);
        w->bullet->source_id = t->id;
        w->bullet->level = t->tower->level.value_or(1);
        // Keeps the drawn letter, so the new weapon has the same variant as the one it replaces.
        w->extra.set("suffix", old->extra.get("suffix"));
        if (tk::has_sprite(w, 1) && tk::has_sprite(old, 1)) {
            sprite_at(w, 1).z = sprite_at(old, 1).z;
            sprite_at(w, 1).sort_y_offset = sprite_at(old, 1).sort_y_offset;
        }
        queue_insert(store, w);
        queue_remove(store, old);
        fresh->push(Value(static_cast<double>(w->id)));
    }
    for (std::size_t i = 1; i <= fresh->length(); ++i) {
        const EntityPtr w = find_live_or_queued(store, static_cast<EntityId>(fresh->get(static_cast<double>(i)).number_or(0)));
        if (!w) continue;
        // A weapon beyond this level's last spot is placed at the tower's own position.
        const Vec2 at = pos_of(*t) + (i <= spots.size() ? spots[i - 1] : Vec2{0, 0});
        w->pos->x = at.x;
        w->pos->y = at.y;
        w->bullet->from = at;
    }
    // Replaces the whole table, so a reference taken earlier from `stock` no longer points at the
    // current list.
    tk::persistent(t).set("current_bullets", Value(fresh));
}

}  // namespace

// Starts from the common tower info and overwrites what differs here. The damage sits on the
// weapon's template rather than on the attack, so it is read there for the tower's level and
// multiplied by the tower's factor: 20 at a factor of 1.5 shows as 30.
TablePtr tower_forger_get_info(const EntityPtr& t, const Store& store) {
    TablePtr info = tower_common_get_info(t, store);
    const Ref<Attack> a = t->attacks && !t->attacks->list.empty() ? t->attacks->list[0] : Ref<Attack>();
    if (const EntityPtr w = a && a->bullet && store.services.db ? store.services.db->find_template(a->bullet->view())
                                                                 : EntityPtr();
        w && w->bullet) {
        const double level = t->tower->level.value_or(1);
        info->set("damage_min", tk::level_value(w->bullet->damage_min, level) * t->tower->damage_factor);
        info->set("damage_max", tk::level_value(w->bullet->damage_max, level) * t->tower->damage_factor);
    }
    if (const Value& c = t->extra.get("info.stat_cooldown"); c.is_number()) info->set("cooldown", c);
    info->set("type", STATS_TYPE_TOWER_MAGE);
    info->set("range", t->attacks->range);
    return info;
}

Task<> tower_forger_update(EntityPtr t, Store& store, Ref<MainScript>) {
    Ref<Attack> basic = t->attacks->list.at(0);
    const double range = t->attacks->range;
    // Fixed places in the attack list: 0 is the basic attack, 1 to 3 are the skills and 4 is the
    // ultimate.
    Ref<Attack> skill_a = tk::timed_at(t, 1), skill_b = tk::timed_at(t, 2), skill_c = tk::timed_at(t, 3);
    SkillLoop loop = start_skill_loop(store, t, *basic, tk::timed_at(t, 4), false);
    // Decided once per run of this update: an ultimate that is disabled here stays unused until
    // the update starts anew.
    Ref<Attack> ult = loop.ultimate && !loop.ultimate->disabled ? loop.ultimate : Ref<Attack>();
    // The rolling discs add their own ids to this list, and `tower_forger_remove` reads it.
    t->extra.set("discs", Value(Table::make()));
    // Has to come before the first basic turn, which counts and launches whatever is in the stock.
    take_over_stock(store, t, *basic);
    ForgerState st;
    st.last_action = now(store);
    for (;;) {
        skill_loop_first_wave(store, loop);
        // A blocked tower neither attacks nor answers purchases; they are picked up once it is
        // free again.
        if (t->tower->blocked) {
            co_await next_tick();
            continue;
        }
        // Switches the bought skill on and writes the names of its templates for the new level: a
        // stem with "2" added at level 2. A key other than the three skills is ignored.
        answer_purchases(t, st.powers, [&](std::string_view key, double level, Table& power) {
            const std::string l = std::to_string(static_cast<int>(level));
            Ref<Attack> a = key == "skill_a" ? skill_a : key == "skill_b" ? skill_b : key == "skill_c" ? skill_c : Ref<Attack>();
            if (!a) return;
            enable_skill_attack(store, *a, level, power);
            if (key == "skill_a") a->extra.set("disc", tk::text_field(a->extra.get("disc_stem")) + l);
            if (key == "skill_b") a->extra.set("crystal", tk::text_field(a->extra.get("crystal_stem")) + l);
            if (key == "skill_c") {
                a->extra.set("mod_stun", tk::text_field(a->extra.get("mod_stun_stem")) + l);
                // The per-level lists `minimum_targets` and `maximum_targets` are turned into the
                // plain numbers that `stun_cast` reads, with 1 as the fallback.
                a->extra.set("min_targets", tk::level_value(a->extra.get("minimum_targets"), level, 1));
                a->extra.set("max_targets", tk::level_value(a->extra.get("maximum_targets"), level, 1));
            }
        });
        // Skills come before the ultimate and the basic attack. Each cast is awaited, so the tower
        // never does two at once. A refused cast returns before its first wait, which leaves the
        // same tick to the next attack.
        if (skill_a && !skill_a->disabled && attack_ready(store, *skill_a)) {
            Task<bool> c = disc_cast(store, t, skill_a);
            // A cast that was carried out has already set its own time stamp in `end_cast`; only a
            // refused one is put off here.
            if (!co_await std::move(c)) retry_attack(store, *skill_a, fts(k_retry_frames));
        }
        if (skill_b && !skill_b->disabled && attack_ready(store, *skill_b)) {
            Task<bool> c = crystal_cast(store, t, skill_b);
            if (!co_await std::move(c)) retry_attack(store, *skill_b, fts(k_retry_frames));
        }
        if (skill_c && !skill_c->disabled && attack_ready(store, *skill_c)) {
            Task<bool> c = stun_cast(store, t, skill_c);
            if (!co_await std::move(c)) retry_attack(store, *skill_c, fts(k_retry_frames));
        }
        if (ult && !loop.ultimate_waits_first_wave && attack_ready(store, *ult)) {
            Task<bool> c = maw_cast(store, t, ult);
            if (!co_await std::move(c)) retry_attack(store, *ult, fts(k_retry_frames));
        }
        if (attack_ready(store, *basic)) {
            Task<bool> turn = basic_turn(store, t, basic, range, st);
            if (co_await std::move(turn)) {
                // The basic cooldown counts from the end of the turn, after the volley and its
                // animation.
                basic->ts = now(store);
                st.last_action = now(store);
            } else {
                retry_attack(store, *basic, fts(k_retry_frames));
            }
        }
        // Only basic turns count as action here. Setting the stamp again makes the idle animation
        // start over once per cooldown rather than on every tick.
        if (time_passed(now(store) - st.last_action, t->tower->long_idle_cooldown)) {
            st.last_action = now(store);
            tk::play(store, t, mage_sid(t), "idle", true);
        }
        co_await next_tick();
    }
}

bool tower_forger_remove(const EntityPtr& t, Store& store, MainScript&) {
    // Only a sale clears the hovering weapons. In any other removal they stay in the persistent
    // table, where `take_over_stock` of the next level finds them.
    if (t->tower->sell) {
        Table& s = stock(t);
        for (const Value& v : s.array())
            if (EntityPtr w = find_live_or_queued(store, static_cast<EntityId>(v.number_or(0)))) queue_remove(store, w);
        tk::persistent(t).set("current_bullets", Value(Table::make()));
    }
    for (std::string_view key : {"discs", "crystals"}) {
        const Table* list = t->extra.get(key).if_table();
        if (!list) continue;
        for (const Value& v : list->array()) {
            const EntityPtr e = find_live_or_queued(store, static_cast<EntityId>(v.number_or(0)));
            if (!e) continue;
            // Neither is removed directly. The disc sees its mark and the crystal its duration of
            // 0 on their next check, so each still runs its own ending.
            if (key == "discs") e->extra.set("remove_disc", true);
            else e->extra.set("duration", 0.0);
        }
    }
    return true;
}

// The forged weapon: hovers over the tower until launched, then steers to
// its aim point and bursts there.
Task<> bullet_forger_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const std::string suffix = tk::text_field(self->extra.get("suffix"), "a");
    if (tk::has_sprite(self, 1)) {
        std::string prefix(sprite_at(self, 1).prefix ? sprite_at(self, 1).prefix->view() : "");
        // The variant is the last letter of the sprite prefix: a prefix ending in "a" with the
        // suffix "c" ends in "c" afterwards.
        if (!prefix.empty()) prefix.back() = suffix.empty() ? 'a' : suffix.front();
        sprite_at(self, 1).prefix = Name(prefix);
    }
    // A random start of 0 to 3 frames lets weapons that appear together sway out of step.
    Task<> sway_in = tk::wait_for(store, fts(static_cast<double>(store_random(store).integer(0, 3))));
    co_await std::move(sway_in);
    tk::play(store, self, 1, "loop", true);
    double sway_ts = now(store), tilt_ts = now(store);
    bool sway_back = false, tilt_back = false;
    // Hovers until `launch_one` sets the target. Sway and tilt run on clocks of their own, 3.5 and
    // 1.5 long, and each turns round when it reaches its end, so their pattern shifts against each
    // other.
    while (!b.target_id) {
        if (tk::has_sprite(self, 1)) {
            Sprite& s = sprite_at(self, 1);
            double p = std::clamp((now(store) - sway_ts) / 3.5, 0.0, 1.0);
            s.offset.x = sway_back ? ease_value(1, -1, p, EaseKind::quad_in) : ease_value(-1, 1, p, EaseKind::quad_in);
            if (p >= 1) {
                sway_ts = now(store);
                sway_back = !sway_back;
            }
            // Degrees to radians, since the arc cosine of -1 is pi; the tilt swings 4 degrees
            // either way.
            const double deg = std::acos(-1.0) / 180;
            p = std::clamp((now(store) - tilt_ts) / 1.5, 0.0, 1.0);
            s.r = (tilt_back ? ease_value(4, -4, p) : ease_value(-4, 4, p)) * deg;
            if (p >= 1) {
                tilt_ts = now(store);
                tilt_back = !tilt_back;
            }
        }
        co_await next_tick();
    }
    EntityPtr trail;
    if (b.particles_name) {
        trail = tk::make_at(store, b.particles_name->view(), pos_of(*self));
        if (trail && trail->particle_system) {
            trail->particle_system->track_id = self->id;
            trail->particle_system->emit = true;
            if (trail->particle_system->name) {
                std::string n(trail->particle_system->name->view());
                // "weapon_" has seven characters, so `at + 7` is the variant letter behind it. The
                // size test covers a name that ends right there.
                if (const auto at = n.find("weapon_"); at != std::string::npos && at + 7 < n.size())
                    n[at + 7] = suffix.empty() ? 'a' : suffix.front();
                trail->particle_system->name = Name(n);
            }
            queue_insert(store, trail);
        }
    }
    if (tk::has_sprite(self, 1)) {
        Sprite& s = sprite_at(self, 1);
        // Drops the sway and the hover's sorting offset, which would otherwise carry over into the
        // flight.
        s.offset.x = 0;
        s.name = Name(tk::text_field(self->extra.get("fly_suffix"), "projectile"));
        s.z = Z_BULLETS;
        s.sort_y_offset = 0;
    }
    ForceMotion& fm = *self->force_motion;
    // The aim point is read once. The weapon flies to where the enemy was expected and does not
    // follow it.
    const Vec2 to = b.to.value_or(pos_of(*self));
    const double dt = store.tick_length;
    const double max_v = fm.max_v.value_or(300), max_a = fm.max_a.value_or(1500);
    for (;;) {
        const Vec2 d = to - pos_of(*self);
        const double dist = std::hypot(d.x, d.y);
        // Arrived when the rest is at most one tick of top speed: 300 with a tick of 1/30 gives
        // 10. Leaving here also keeps a distance of 0 out of the division below.
        if (dist <= max_v * dt) break;
        Vec2 steer = d * (max_v / dist) - fm.v;
        // Within four ticks of the goal the correction is scaled to `max_a` whatever its size,
        // which turns the weapon harder and keeps it from circling the point.
        if (dist <= 4 * max_v * dt) {
            const double l = std::hypot(steer.x, steer.y);
            if (l > 0) steer = steer * (max_a / l);
        }
        Vec2 add = steer * fm.a_step;
        if (const double l = std::hypot(add.x, add.y); l > max_a) add = add * (max_a / l);
        fm.a = fm.a + add;
        fm.v = fm.v + fm.a * dt;
        if (const double l = std::hypot(fm.v.x, fm.v.y); l > max_v) fm.v = fm.v * (max_v / l);
        self->pos->x += fm.v.x * dt;
        self->pos->y += fm.v.y * dt;
        // The acceleration is built anew each tick; left standing, it would add up.
        fm.a = Vec2{0, 0};
        if (b.rotation_speed && tk::has_sprite(self, 1)) sprite_at(self, 1).r += *b.rotation_speed * dt;
        co_await next_tick();
    }
    const EntityPtr target = find_entity(store, b.target_id);
    // The burst is centred on the target where it stands now, or on the aim point if the target no
    // longer exists.
    const Vec2 centre = target ? pos_of(*target) : to;
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, centre, 0, b.damage_radius, b.vis_flags,
                                                    b.vis_bans)) {
        // `mod` may be a list of names or a single name; both end up in one list, and each enemy
        // hit gets every modifier in it.
        std::vector<std::string> mods;
        if (const Table* l = b.mod.if_table()) {
            for (const Value& v : l->array()) mods.emplace_back(v.string_or(""));
        } else if (b.mod.is_string()) {
            mods.push_back(b.mod.as_string());
        }
        for (const std::string& m : mods) {
            if (EntityPtr mod = tk::make_at(store, m, pos_of(*e)); mod && mod->modifier) {
                mod->modifier->target_id = e->id;
                mod->modifier->source_id = b.source_id;
                queue_insert(store, mod);
            }
        }
        queue_damage(store, create_bullet_damage(store, b, e->id, b.source_id.value_or(0)));
    }
    if (b.hit_fx)
        if (EntityPtr fx = tk::make_at(store, b.hit_fx->view(), pos_of(*self))) queue_insert(store, fx);
    // The trail entity is not removed here, only its emission stops, so what it has already shed
    // is not cut off.
    if (trail && trail->particle_system) trail->particle_system->emit = false;
    queue_sound(store, Name(tk::text_field(self->extra.get("sound_impact"))));
    queue_remove(store, self);
}

// ---- skill a ----

Task<> decal_forger_skill_a_cast_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Task<> w = tk::wait_for(store, self->extra.get("wait_time").number_or(0));
    co_await std::move(w);
    if (EntityPtr s = tk::make_at(store, tk::text_field(self->extra.get("soldier_t")), pos_of(*self))) {
        // Passes the lane, the start node and the tower on to the disc; without `tower_id` the
        // disc would remove itself at once.
        for (const char* k : {"pi", "spi", "ni", "tower_id"}) s->extra.set(k, self->extra.get(k));
        if (tk::has_sprite(s, 1) && tk::has_sprite(self, 1)) sprite_at(s, 1).flip_x = sprite_at(self, 1).flip_x;
        queue_insert(store, s);
    }
    Task<> end = y_animation_wait(store, self, 1);
    co_await std::move(end);
    queue_remove(store, self);
}

// The disc rolls back along its lane three nodes a leg, grinding with the
// aura that follows it, until it has gone its distance or leaves the road.
Task<> soldier_forger_skill_a_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr tower = tk::by_id_field(store, *self, "tower_id");
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    if (Table* discs = tower->extra.get("discs").if_table()) discs->push(Value(static_cast<double>(self->id)));
    const int pi = static_cast<int>(self->extra.get("pi").number_or(1));
    const int spi = static_cast<int>(self->extra.get("spi").number_or(1));
    // The disc rolls towards lower node numbers, against the enemies' way. Created for node 52, it
    // heads for node 49 first.
    int rally = static_cast<int>(self->extra.get("ni").number_or(1)) - 3;
    int travelled = 0;
    const PathDb* paths = store.services.path_db;
    const auto rally_pos = [&] {
        return paths ? paths->node_pos(PathAddress{pi, spi, rally}).value_or(pos_of(*self)) : pos_of(*self);
    };
    EntityPtr aura = tk::make_at(store, tk::text_field(self->extra.get("damage_aura")), pos_of(*self));
    if (aura && aura->aura) {
        aura->aura->track_source = true;
        aura->aura->source_id = self->id;
        // The tower's damage factor is applied once, when the aura is made; a later change does
        // not reach a disc already rolling.
        if (tower->tower) {
            aura->aura->damage_min = aura->aura->damage_min.value_or(0) * tower->tower->damage_factor;
            aura->aura->damage_max = aura->aura->damage_max.value_or(0) * tower->tower->damage_factor;
        }
        queue_insert(store, aura);
    }
    std::vector<EntityPtr> fx;
    for (const char* k : {"particles_ground", "particles_debris"}) {
        if (EntityPtr p = tk::make_at(store, tk::text_field(self->extra.get(k)), pos_of(*self))) {
            if (p->particle_system) p->particle_system->track_id = self->id;
            queue_insert(store, p);
            fx.push_back(p);
        }
    }
    const double start = now(store);
    // With the default of 12 and a start at node 52, the disc rolls to 49, 46, 43 and 40. On
    // reaching 40 `travelled` is 12 and it ends there.
    const double distance_nodes = self->extra.get("distance").number_or(12);
    for (;;) {
        const Vec2 at = pos_of(*self);
        const Value& dur = self->extra.get("duration");
        // Without a number in `duration` there is no time limit, and distance or ground ends the
        // roll.
        bool ends = dur.is_number() && time_passed(now(store) - start, dur.as_number());
        if (store.services.grid) {
            ends = ends || !store.services.grid->cell_is(at.x, at.y, TERRAIN_LAND | TERRAIN_ICE) ||
                   store.services.grid->cell_is(at.x, at.y, TERRAIN_NOWALK);
        }
        ends = ends || !paths || !paths->is_node_valid(pi, rally, NF_NO_BACKWARDS) || travelled >= distance_nodes ||
               self->extra.get("remove_disc").truthy();
        if (ends) break;
        const Vec2 r = rally_pos();
        // Compared as squares, so 25 means within 5 of the leg's end. Going on without waiting a
        // tick cannot hang, because each pass adds to `travelled` and the end test runs again.
        if (distance_sq(at, r) < 25) {
            rally -= 3;
            travelled += 3;
            continue;
        }
        set_destination(self, r);
        walk(self, store.tick_length);
        if (tk::has_sprite(self, 1)) {
            // y grows upwards here, so a leg that ends more than 1 lower plays the downward
            // animation.
            const std::string anim = r.y < at.y - 1 ? "walk_down" : "walk";
            // Played only when the name changes; otherwise the loop would start from its first
            // frame on every tick.
            if (sprite_at(self, 1).name.view() != anim) tk::play(store, self, 1, anim, true, r.x < at.x);
            const std::string n(sprite_at(self, 1).name.view());
            const Table* offs = self->extra.get("particles_offsets").if_table();
            const Vec2 o = offs ? tk::vec_field(offs->get(n)) : Vec2{0, 0};
            const bool flipped = sprite_at(self, 1).flip_x;
            for (const EntityPtr& p : fx) {
                if (!p->particle_system) continue;
                // The offset belongs to the current animation, and its x is mirrored with the
                // sprite so that the particles stay on the same side of the disc.
                p->particle_system->track_offset = Vec2{flipped ? o.x : -o.x, o.y};
                p->particle_system->z = n.find("down") != std::string::npos ? Z_DECALS : Z_OBJECTS;
            }
        }
        co_await next_tick();
    }
    if (EntityPtr end = tk::make_at(store, tk::text_field(self->extra.get("decal_end")), pos_of(*self)))
        queue_insert(store, end);
    // Ends the aura through its own duration instead of removing it from here.
    if (aura && aura->aura) aura->aura->duration = 0;
    for (const EntityPtr& p : fx) queue_remove(store, p);
    queue_remove(store, self);
}

// ---- skill b ----

Task<> crystal_forger_skill_b_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (EntityPtr fx = tk::make_at(store, tk::text_field(self->extra.get("spawn_fx")), pos_of(*self))) queue_insert(store, fx);
    Task<> grow = tk::wait_for(store, fts(11));
    co_await std::move(grow);
    if (tk::has_sprite(self, 1)) sprite_at(self, 1).hidden = false;
    // The crystal and its rays share this sum: each ray hit adds to it, and the crystal compares
    // it with `max_damage`.
    self->extra.set("damage_dealt", 0.0);
    // Taken after the eleven frames of growing, so they do not count against the duration.
    const double start = now(store);
    const EntityPtr tower = tk::by_id_field(store, *self, "tower_id");
    const double factor = tower && tower->tower ? tower->tower->damage_factor : 1;
    const auto flags = static_cast<std::uint32_t>(self->extra.get("flags").number_or(0));
    const auto bans = static_cast<std::uint32_t>(self->extra.get("bans").number_or(0));
    const double range = self->extra.get("range").number_or(0);
    const Vec2 offset = tk::vec_field(self->extra.get("bullet_offset"));
    // Reads the fields afresh on each call, because `tower_forger_remove` may set the duration to
    // 0 and a ray may raise the damage at any time.
    const auto over = [&] {
        return time_passed(now(store) - start, self->extra.get("duration").number_or(0)) ||
               self->extra.get("damage_dealt").number_or(0) >= self->extra.get("max_damage").number_or(1e99);
    };
    // One ray at a time: the next enemy is looked for only after the current ray has been told to
    // end.
    while (!over()) {
        auto found = find_foremost_head(store, store.entities, pos_of(*self), 0, range, 0.0, flags, bans);
        if (found && found->enemy) {
            const EntityPtr e = found->enemy;
            EntityPtr ray = tk::make_at(store, tk::text_field(self->extra.get("ray")), pos_of(*self) + offset);
            if (ray && ray->bullet) {
                ray->bullet->from = pos_of(*self) + offset;
                ray->bullet->to = pos_of(*e);
                ray->bullet->target_id = e->id;
                ray->bullet->source_id = tower ? std::optional<EntityId>(tower->id) : std::nullopt;
                ray->bullet->damage_factor = factor;
                ray->bullet->max_track_distance = range;
                ray->extra.set("crystal", static_cast<double>(self->id));
                // The ray would last practically for ever by itself; the crystal ends it by
                // setting this field to 0 or by asking for a fade.
                ray->extra.set("ray_duration", 1e99);
                self->extra.set("still_tracking", true);
                // For an enemy lower than the crystal, the offset takes out the ray's raised start
                // and 1 more, so the ray sorts just below the crystal's own y.
                if (pos_of(*e).y < pos_of(*self).y && tk::has_sprite(ray, 1))
                    sprite_at(ray, 1).sort_y_offset = -offset.y - 1;
                queue_insert(store, ray);
                bool faded = false;
                // Two ways out. If the enemy is dead, gone or out of reach, the ray is cut off and
                // the crystal seeks another. If the crystal's time or damage is used up, the ray
                // fades out and the crystal breaks.
                while (!is_dead(*e) && find_entity(store, e->id) && self->extra.get("still_tracking").truthy()) {
                    if (time_passed(now(store) - start, self->extra.get("duration").number_or(0)) ||
                        self->extra.get("damage_dealt").number_or(0) > self->extra.get("max_damage").number_or(1e99)) {
                        ray->extra.set("fade_out", true);
                        faded = true;
                        break;
                    }
                    co_await next_tick();
                }
                if (!faded) ray->extra.set("ray_duration", 0.0);
            }
        }
        // Gives the tick away even when no enemy was found; without it the search would spin
        // without end.
        co_await next_tick();
    }
    if (tk::has_sprite(self, 1)) {
        sprite_at(self, 1).prefix = Name(tk::text_field(self->extra.get("destroy_prefix")));
        Task<> br = tk::play_wait(store, self, 1, tk::text_field(self->extra.get("destroy_anim"), "destroy"));
        co_await std::move(br);
    }
    queue_remove(store, self);
}

// The crystal's ray: stretched from the crystal to its enemy, hitting it
// every cycle and adding what it deals to the crystal's share.
Task<> bullet_forger_skill_b_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    EntityPtr target = find_entity(store, b.target_id);
    const EntityPtr crystal = tk::by_id_field(store, *self, "crystal");
    Vec2 end = b.to.value_or(pos_of(*self));
    const Vec2 from = b.from.value_or(pos_of(*self));
    EntityPtr start_fx = tk::make_at(store, tk::text_field(self->extra.get("ray_start_fx")), from);
    if (start_fx) queue_insert(store, start_fx);
    EntityPtr last_hit_fx;
    const bool track = self->extra.get("track_target").truthy();
    const double width = self->extra.get("image_width").number_or(100);
    // Points the ray at its enemy. `b.to` stays at the first aim point, so the limit measures how
    // far the enemy has moved from there, on the larger axis: with a limit of 120, a shift of
    // (110, 50) still holds and (125, 0) loses it. Losing it clears the target and tells the
    // crystal, and the ray keeps its last shape.
    const auto aim = [&] {
        if (track && target && target->motion) {
            const Vec2 p = pos_of(*target) + (b.ignore_hit_offset ? Vec2{0, 0} : hit_offset_of(*target));
            const Vec2 to = b.to.value_or(p);
            if (std::max(std::abs(p.x - to.x), std::abs(p.y - to.y)) > b.max_track_distance) {
                behaviour_log(store).paranoid("(%s) ray_simple target (%s) out of max_track_distance", self->id,
                                              target->id);
                target.reset();
                if (crystal) crystal->extra.set("still_tracking", false);
                return;
            }
            end = p;
        }
        if (!tk::has_sprite(self, 1)) return;
        Sprite& s = sprite_at(self, 1);
        const Vec2 d = end - pos_of(*self);
        s.r = std::atan2(d.y, d.x);
        // Stretches the image along its length only: a distance of 150 with a width of 100 and no
        // offset gives a scale of 1.5.
        s.scale = Vec2{(std::hypot(d.x, d.y) + self->extra.get("dist_offset").number_or(0)) / width, 1};
    };
    int hits = 0;
    // Adds the value of the damage record to the crystal's sum when it is queued, not when it
    // takes effect. Once the target is lost this does nothing but count.
    const auto hit = [&] {
        ++hits;
        if (!target) return;
        if (b.damage_type != DAMAGE_NONE) {
            EntityPtr d = create_bullet_damage(store, b, target->id, b.source_id.value_or(0));
            if (crystal && d && d->damage)
                crystal->extra.set("damage_dealt", crystal->extra.get("damage_dealt").number_or(0) + d->damage->value);
            queue_damage(store, d);
        }
        if (b.hit_fx) {
            if (EntityPtr fx = tk::make_at(store, b.hit_fx->view(), pos_of(*target) + hit_offset_of(*target))) {
                queue_insert(store, fx);
                last_hit_fx = fx;
            }
        }
    };
    queue_sound(store, Name(tk::text_field(self->extra.get("sound_loop"))));
    aim();
    // A ray marked to hide stays hidden for its first tick only; the end of the loop below shows
    // it.
    if (tk::has_sprite(self, 1)) sprite_at(self, 1).hidden = self->extra.get("hide_during_trajectory").truthy();
    hit();
    double last = now(store);
    const double cycle = self->extra.get("hit_cycle_time").number_or(0.25);
    const double since = now(store);
    // The duration is read on each pass, so a 0 written by the crystal ends the ray on its next
    // check.
    while (!time_passed(now(store) - since, self->extra.get("ray_duration").number_or(0))) {
        if (track) aim();
        // Without `hit_over_duration` the first hit above stays the only one.
        if (self->extra.get("hit_over_duration").truthy() && time_passed(now(store) - last, cycle)) {
            last = now(store);
            hit();
        }
        if (self->extra.get("fade_out").truthy()) {
            if (last_hit_fx) tk::play(store, last_hit_fx, 1, "fade");
            if (start_fx) tk::play(store, start_fx, 1, "fade");
            Task<> e = tk::play_wait(store, self, 1, "end");
            co_await std::move(e);
            break;
        }
        co_await next_tick();
        if (tk::has_sprite(self, 1)) sprite_at(self, 1).hidden = false;
    }
    if (start_fx) queue_remove(store, start_fx);
    queue_remove(store, self);
}

// ---- the ultimate ----

Task<> decal_forger_ult_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (EntityPtr maw = tk::make_at(store, tk::text_field(self->extra.get("decal_maw")), pos_of(*self))) queue_insert(store, maw);
    Task<> w = tk::wait_for(store, self->extra.get("damage_time").number_or(0));
    co_await std::move(w);
    const auto source = static_cast<EntityId>(self->extra.get("source_id").number_or(0));
    // The victims are those `maw_cast` chose before its animation; enemies that came near later
    // are not touched. The huge amount is meant to exceed any health, and the damage type is
    // passed along with it.
    if (const Table* targets = self->extra.get("targets").if_table())
        for (const Value& v : targets->array()) tk::deal(store, source, static_cast<EntityId>(v.number_or(0)), 1e99, DAMAGE_NO_SPAWNS);
    Task<> end = y_animation_wait(store, self, 1);
    co_await std::move(end);
    queue_remove(store, self);
}

// Ties each routine to the name it is looked up by. Only the tower has a remove and an info
// routine; the others run on their update alone.
void register_forger_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_forger",
         {.update = &tower_forger_update, .remove = &tower_forger_remove, .get_info = &tower_forger_get_info}},
        {"bullet_forger", {.update = &bullet_forger_update}},
        {"decal_forger_skill_a_cast", {.update = &decal_forger_skill_a_cast_update}},
        {"soldier_forger_skill_a", {.update = &soldier_forger_skill_a_update}},
        {"crystal_forger_skill_b", {.update = &crystal_forger_skill_b_update}},
        {"bullet_forger_skill_b", {.update = &bullet_forger_skill_b_update}},
        {"decal_forger_ult", {.update = &decal_forger_ult_update}},
    });
}

}  // namespace zq::game
