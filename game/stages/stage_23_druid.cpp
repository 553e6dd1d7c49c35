// The druid tower of stage 23. It throws rocks at the foremost enemy in
// reach, heals every injured ally of the stage now and then, talks in
// balloons, and answers its two powers: skill_a sets heavier rocks and
// quicker heals, skill_b keeps a bear it summons, replaces when it dies and
// upgrades in place. Each power level raises a background layer. The
// powers, the bear and the heal window are looked after on every tick, also
// while the druid throws, heals or talks.

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/tower_upgrade_system.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_23.hpp"

namespace zq::game {
namespace {

double field(const Entity& e, std::string_view key, double fallback = 0) { return num(free_field(e, key), fallback); }

// Null when the entity has no powers or none of this name. The table returned is the live one,
// which is how take_changed can clear its flag.
Table* power(const Entity& e, std::string_view name) {
    return e.powers ? e.powers->extra.get(name).if_table() : nullptr;
}

// A power that is absent counts as level 0, the same as one not yet bought.
int level_of(const Entity& e, std::string_view name) {
    const Table* p = power(e, name);
    return p ? static_cast<int>(p->get("level").number_or(0)) : 0;
}

// The entry of a per-level list (1 for the first level); none past its end.
std::optional<double> level_entry(const Table* p, std::string_view key, int level) {
    const Table* list = p ? p->get(key).if_table() : nullptr;
    // Levels count from 1: in a list {5, 8}, level 2 gives 8, while levels 0 and 3 give none. The
    // test for level < 1 must come before the cast, where a negative level would turn into a huge
    // index.
    if (!list || level < 1 || static_cast<std::size_t>(level) > list->array().size()) return std::nullopt;
    const Value& v = list->array()[static_cast<std::size_t>(level - 1)];
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// Reads and clears the flag in one go, so a power change is acted on once. The level is read
// separately afterwards and is therefore the current one.
bool take_changed(Entity& e, std::string_view name) {
    Table* p = power(e, name);
    if (!p || !p->get("changed").truthy()) return false;
    p->set("changed", false);
    return true;
}

// Keeps the strings of a list and skips other entries; a value that is no list gives an empty
// result.
std::vector<std::string> texts(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table())
        for (const Value& s : t->array())
            if (const std::string* text = s.if_string()) out.push_back(*text);
    return out;
}

// An entity without health counts as alive as long as it is not on its way out of the store.
bool alive(const Entity& e) { return !e.pending_removal && !(e.health && e.health->dead); }

Random& rnd(Store& store) { return game_random(store); }

double between(Store& store, double lo, double hi) { return lo + rnd(store).real() * (hi - lo); }

// Gives the rock's template, read for flight time and damage without making a rock. The result is
// empty without a database or a bullet name, and the callers check for that.
EntityPtr rock_template(const Store& store, const Entity& tower) {
    const std::optional<Name> name = name_of(free_field(tower, "bullet_t"));
    return name && store.services.db ? store.services.db->find_template(name->view()) : EntityPtr();
}

// One coroutine does the druid's visible work in turn, so a throw, a heal and a talk never
// overlap. What must not wait for them hangs on power_check, which is why any wait added here has
// to go through wait(), hold() or until_animation_ends().
class Druid {
public:
    Druid(EntityPtr self, Store& store) : m_self(std::move(self)), m_store(store) {}

    // Sets the clocks, then on each pass tries a heal, a throw, the return to the plain idle and a
    // talk, in that order. Each of these may take many ticks before the next is reached.
    Task<> run() {
        Entity& t = *m_self;
        m_started = now(m_store);
        // Straight above or below the tower, with the same x, so face_idle doesn't flip the sprite
        // before the first throw.
        m_look = where(t) + Vec2{0, -1};
        // Minus infinity makes the first throw due at once, while the first heal has to wait out a
        // full cooldown.
        m_last_throw = -std::numeric_limits<double>::infinity();
        m_last_heal = m_started;
        m_heal_cooldown = draw_heal_cooldown();
        m_last_idle_text = m_started;
        m_idle_pause = between(m_store, field(t, "idle_taunt_cooldown_min"), field(t, "idle_taunt_cooldown_max"));
        // A rally point that is already set is kept. Otherwise the tower's default serves, or
        // failing that the tower's own place.
        if (t.barrack && !t.barrack->rally_pos) {
            const Vec2 at = t.tower->default_rally_pos ? Vec2{t.tower->default_rally_pos->x, t.tower->default_rally_pos->y}
                                                       : where(t);
            t.barrack->rally_pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
        }
        while (true) {
            power_check();
            if (now(m_store) - m_last_heal > m_heal_cooldown) {
                // One injured ally is enough to decide, so the count stops at the first.
                if (injured_allies(1) > 0) {
                    co_await heal();
                    m_last_heal = now(m_store);
                    m_heal_cooldown = draw_heal_cooldown();
                } else {
                    // With nobody to heal, the next look comes in about a second instead of after
                    // a full cooldown. At time 100 with a cooldown of 20 this stores 81, and the
                    // difference passes 20 just after 101.
                    m_last_heal = now(m_store) - m_heal_cooldown + 1;
                }
            }
            if (now(m_store) - m_last_throw > field(t, "attack_cooldown")) {
                // The lead passed is the wind-up, since the rock leaves only after shoot_time.
                // Without a target m_last_throw stays put, and the search is repeated on the next
                // pass.
                if (EntityPtr target = foremost(field(t, "shoot_time"))) co_await throw_at(target);
            }
            // Some time after a throw the druid drops the pose it ended in, which may be idle_up,
            // for the plain idle. Clearing the mark makes this happen once per throw.
            if (m_idle_reset_from && now(m_store) - *m_idle_reset_from > field(t, "idle_reset_time")) {
                m_idle_reset_from.reset();
                face_idle("idle");
            }
            // While taunts() waits out a balloon, the loop reaches neither heal nor throw.
            co_await taunts();
            co_await next_tick();
        }
    }

private:
    // ---- the powers, the bear, the heal window: every tick ----

    void power_check() {
        Entity& t = *m_self;
        if (take_changed(t, "skill_a")) {
            const int level = level_of(t, "skill_a");
            reveal("skill_a", level);
            const Table* a = power(t, "skill_a");
            const std::optional<double> lo = level_entry(a, "damage_min", level);
            const std::optional<double> hi = level_entry(a, "damage_max", level);
            // Both bounds have to be there; otherwise the previous damage, or the rock's own,
            // stays in force as a pair.
            if (lo && hi) m_damage = std::pair{*lo, *hi};
            // The factor enters when a cooldown is drawn, so the one already running keeps its
            // length.
            m_heal_factor = level_entry(a, "heal_cooldown_factor", level).value_or(m_heal_factor);
        }
        bear_upkeep();
        heal_window_step();
    }

    // A layer the stage does not hold is a fault of its level data: logged,
    // and the tower goes on without it.
    void reveal(std::string_view name, int level) {
        const Entity& t = *m_self;
        const Table* layers = free_field(t, "unlock_layers").if_table();
        const Table* list = layers ? layers->get(name).if_table() : nullptr;
        // Only the layer of the level just reached is shown; those of lower levels are not touched
        // again.
        if (!list || level < 1 || static_cast<std::size_t>(level) > list->array().size()) return;
        const Table* entry = list->array()[static_cast<std::size_t>(level - 1)].if_table();
        const std::string* image = entry ? entry->get("name").if_string() : nullptr;
        if (!image) return;
        EntityPtr layer;
        for (const auto& [id, e] : m_store.entities) {
            // The layer is recognised by its first sprite's image, since all background layers
            // share one template name.
            if (e->template_name.view() == "decal_background" && e->render && !e->render->sprites.empty() &&
                e->render->sprites[0]->name == Name(*image)) {
                layer = e;
                break;
            }
        }
        if (!layer) {
            game_log(m_store).error("stage 23 druid: missing background layer %s", *image);
            return;
        }
        layer->render->sprites[0]->hidden = false;
        queue_sound(m_store, name_of(free_field(t, "sound_unlock")));
        const std::optional<Name> fx_name = name_of(free_field(t, "unlock_fx"));
        const std::optional<Vec2> at = point_of(entry->get("fx_pos"));
        if (EntityPtr fx = fx_name ? make_at(m_store, fx_name->view(), at.value_or(where(t))) : EntityPtr()) {
            if (fx->render)
                for (const Ref<Sprite>& s : fx->render->sprites) s->ts = now(m_store);
            queue_insert(m_store, fx);
        }
    }

    // Works on the slots of b.soldiers in a fixed order: first the change of level, then empty
    // slots, then the record of bodies, last a new rally point. A slot holds an id, which may
    // belong to a living bear, a dead one still lying there or one still queued for insertion.
    void bear_upkeep() {
        Entity& t = *m_self;
        if (!t.barrack) return;
        Barrack& b = *t.barrack;
        if (take_changed(t, "skill_b")) {
            const int level = level_of(t, "skill_b");
            reveal("skill_b", level);
            const Table* bears = free_field(t, "bears").if_table();
            if (bears && level >= 1 && static_cast<std::size_t>(level) <= bears->array().size()) {
                // From the first valid level on, one bear is owed, and the slot loop below summons
                // it in the same call. A level beyond the list keeps the former bear template.
                m_bear_count = 1;
                m_bear_t = name_of(bears->array()[static_cast<std::size_t>(level - 1)]);
            }
            for (std::size_t i = 0; i < b.soldiers.size(); ++i) {
                const EntityPtr bear = find_entity(m_store, b.soldiers[i]);
                if (!bear) continue;
                // A dead bear isn't upgraded: its body goes and a new bear of the new level starts
                // in its place. A living one hands its state over instead.
                if (bear->health && bear->health->dead) {
                    if (!bear->pending_removal) queue_remove(m_store, bear);
                    if (EntityPtr n = spawn_bear(bear)) b.soldiers[i] = n->id;
                } else if (EntityPtr n = upgrade_bear(bear, static_cast<double>(i + 1))) {
                    b.soldiers[i] = n->id;
                }
            }
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(m_bear_count); ++i) {
            // No slot yet means the first summoning. If the bear can't be made, no slot is added
            // and the next tick tries again.
            if (i >= b.soldiers.size()) {
                if (EntityPtr n = spawn_bear(nullptr)) b.soldiers.push_back(n->id);
                continue;
            }
            // A body that has left the store gives its place to a new bear.
            const auto it = m_store.entities.find(b.soldiers[i]);
            // While the old bear is in the store, dead or alive, it keeps its slot; the
            // replacement comes when the body is gone.
            if (it != m_store.entities.end()) continue;
            if (const auto body = m_gone_bodies.find(b.soldiers[i]); body != m_gone_bodies.end()) {
                // The kept body tells the new bear where to appear and whether a rally order is
                // still open.
                if (EntityPtr n = spawn_bear(body->second)) b.soldiers[i] = n->id;
                m_gone_bodies.erase(body);
            } else if (!pending_insert(b.soldiers[i])) {
                // Reached only when the id is neither in the store nor queued and no body is
                // known. Without the test for queued inserts, a bear waiting to enter the store
                // would be replaced by another on the next check.
                if (EntityPtr n = spawn_bear(nullptr)) b.soldiers[i] = n->id;
            }
        }
        // Run after the slots are settled, so the bears now holding them are the ones recorded.
        keep_bodies();
        if (b.rally_new) {
            // Cleared before the order is passed on, so one change of the rally point gives one
            // signal and one round of orders.
            b.rally_new = false;
            emit_signal(m_store, "rally-point-changed", Value(static_cast<double>(t.id)));
            const Vec2 to = b.rally_pos ? Vec2{b.rally_pos->x, b.rally_pos->y} : where(t);
            for (const EntityId id : b.soldiers) {
                const EntityPtr bear = find_entity(m_store, id);
                if (!bear || !bear->nav_rally) continue;
                if (bear->health && bear->health->dead) {
                    // A dead bear can't walk, so the order is only noted on its body. spawn_bear
                    // finds new_ set there and sends the replacement to this point.
                    bear->nav_rally->pos = Ref<Pos>::make(Pos{to.x, to.y, {}});
                    bear->nav_rally->new_ = true;
                } else {
                    send_bear(bear, to);
                }
            }
        }
    }

    // Tells whether an entity has been made but has not entered the store yet.
    bool pending_insert(EntityId id) const {
        for (const EntityPtr& e : m_store.pending_inserts)
            if (e && e->id == id) return true;
        return false;
    }

    // The bears of the slots, kept while they are in the store, so a dead
    // one that leaves is still known where it lay and what it was told.
    void keep_bodies() {
        // The pointer keeps the entity readable after the store has let go of it. Refreshing it on
        // every tick matters, because once the bear has left it can't be looked up any more.
        for (const EntityId id : m_self->barrack->soldiers)
            if (EntityPtr bear = find_entity(m_store, id)) m_gone_bodies[id] = bear;
    }

    // Gives a bear a route and a new rally point. The caller must have checked that nav_rally
    // exists; nav_grid may be absent.
    void send_bear(const EntityPtr& bear, Vec2 to) {
        if (bear->nav_grid) {
            std::optional<std::vector<Vec2>> way;
            if (TerrainGrid* grid = m_store.services.grid)
                way = grid->find_waypoints(where(*bear), std::nullopt, to, bear->nav_grid->valid_terrains, true);
            // With no grid or no way found, the list is emptied, so the bear doesn't follow the
            // route of an earlier order.
            bear->nav_grid->waypoints = way.value_or(std::vector<Vec2>{});
        }
        bear->nav_rally->pos = Ref<Pos>::make(Pos{to.x, to.y, {}});
        bear->nav_rally->center = to;
        bear->nav_rally->new_ = true;
    }

    // A new bear of the current level: at the body of `dead`, or summoned
    // at the rally point.
    EntityPtr spawn_bear(const EntityPtr& dead) {
        Entity& t = *m_self;
        // Until a level has named a bear template nothing can be made; the empty result tells the
        // callers to leave the slot alone.
        if (!m_bear_t) return {};
        const Vec2 rally = t.barrack->rally_pos ? Vec2{t.barrack->rally_pos->x, t.barrack->rally_pos->y} : where(t);
        EntityPtr bear = make_at(m_store, m_bear_t->view(), dead ? where(*dead) : rally);
        if (!bear || !bear->nav_rally) return {};
        // Marks a bear that is summoned afresh, as opposed to one that takes a fallen bear's
        // place.
        if (!dead) bear->extra.set("_summon", true);
        const Vec2 at = where(*bear);
        // Its first rally point is the spot where it stands, so it has no reason to walk off
        // unless an order follows below.
        bear->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
        bear->nav_rally->center = at;
        if (bear->soldier) bear->soldier->tower_id = t.id;
        // Carries out the order that reached the fallen bear and was never answered. For a body
        // without one, the new bear stays where the old one lay.
        if (dead && dead->nav_rally && dead->nav_rally->new_ && dead->nav_rally->pos)
            send_bear(bear, Vec2{dead->nav_rally->pos->x, dead->nav_rally->pos->y});
        queue_insert(m_store, bear);
        // The bear is only queued, but its id is already fixed, so the caller can put it into the
        // slot at once.
        return bear;
    }

    // Swaps a living bear for one of the new level without interrupting it. `slot` counts from 1.
    // If the new bear can't be made, the result is empty and the old one keeps its slot.
    EntityPtr upgrade_bear(const EntityPtr& old, double slot) {
        if (!m_bear_t) return {};
        EntityPtr bear = make_at(m_store, m_bear_t->view(), where(*old));
        if (!bear) return {};
        // Place, facing, rally point and order, cooldowns and the enemy held.
        soldier_take_over(m_store, old, bear, m_self, slot);
        // The rest of the route goes along, so a bear upgraded on the march keeps walking.
        if (old->nav_grid && bear->nav_grid) bear->nav_grid->waypoints = old->nav_grid->waypoints;
        if (old->nav_rally && bear->nav_rally) {
            bear->nav_rally->pos = old->nav_rally->pos;
            bear->nav_rally->center = old->nav_rally->center;
            bear->nav_rally->new_ = old->nav_rally->new_;
        }
        if (bear->soldier) bear->soldier->tower_id = m_self->id;
        bear->extra.set("_lvl_up", true);
        queue_insert(m_store, bear);
        // The old bear is marked as replaced before it is marked dead, so its end can be told from
        // a death in battle.
        old->extra.set("_replaced", true);
        if (old->health) old->health->dead = true;
        queue_remove(m_store, old);
        // Its record is dropped because it hasn't fallen; its slot already passes to the new bear.
        m_gone_bodies.erase(old->id);
        return bear;
    }

    // ---- heals ----

    double draw_heal_cooldown() {
        const Entity& t = *m_self;
        // The factor shortens or stretches the drawn time: a draw of 25 with a factor of 0.8 gives
        // 20 s.
        return between(m_store, field(t, "heal_cooldown_min"), field(t, "heal_cooldown_max")) * m_heal_factor;
    }

    bool injured(const Entity& e) const {
        // There is no test of distance, so an injured soldier counts wherever it stands on the
        // stage.
        if (!e.soldier || !e.health || !e.vis || !alive(e)) return false;
        if (e.health->hp >= e.health->hp_max) return false;
        // The heal is a modifier, so an ally that bans modifiers is left out. Otherwise it could
        // start a heal it can't receive.
        if (e.vis->bans & F_MOD) return false;
        for (const std::string& name : texts(free_field(*m_self, "heal_excluded_templates")))
            if (e.template_name.view() == name) return false;
        return true;
    }

    // How many injured allies the store holds, counted up to `limit` (0: all).
    int injured_allies(int limit) const {
        int found = 0;
        for (const auto& [id, e] : m_store.entities) {
            if (!injured(*e)) continue;
            // A limit of 1 leaves at the first one found; a limit of 0 never stops early.
            if (++found >= limit && limit > 0) break;
        }
        return found;
    }

    // Runs on every tick while a window is open, even after heal() has returned, and reaches
    // allies who are hurt only after the cast began.
    void heal_window_step() {
        if (!m_window) return;
        const Entity& t = *m_self;
        // The time left becomes the length of each heal. With a duration of 3 s, an ally reached
        // after 1 s gets 2 s, so all heals run out together with the window.
        const double remaining = field(t, "heal_duration") - (now(m_store) - m_window->start);
        if (remaining <= 0) {
            m_window.reset();
            return;
        }
        if (now(m_store) - m_window->last_check < field(t, "heal_check_every")) return;
        m_window->last_check = now(m_store);
        const int max_targets = static_cast<int>(field(t, "heal_max_targets"));
        const std::optional<Name> mod_t = name_of(free_field(t, "heal_mod"));
        for (const auto& [id, e] : m_store.entities) {
            // A maximum of 0 means no limit. The count runs over the whole window, not over one
            // check.
            if (max_targets > 0 && m_window->count >= max_targets) break;
            if (!injured(*e) || m_window->healed.contains(id)) continue;
            // Noted before the modifier is made, so each ally gets one try per window, even if it
            // is hurt again or no modifier comes of it.
            m_window->healed.insert(id);
            ++m_window->count;
            EntityPtr mod = mod_t ? make_at(m_store, mod_t->view(), where(*e)) : EntityPtr();
            if (!mod || !mod->modifier) continue;
            mod->modifier->target_id = id;
            mod->modifier->source_id = t.id;
            mod->modifier->duration = remaining;
            queue_insert(m_store, mod);
        }
    }

    // Plays the cast in three parts and opens the window after the first. The window keeps its own
    // time, so neither the loop nor the closing animation decides when healing ends.
    Task<> heal() {
        const Entity& t = *m_self;
        start("healing_in", false);
        queue_sound(m_store, name_of(free_field(t, "sound_heal")),
                    Value(Table::make_record({{"delay", field(t, "sound_heal_delay")}})));
        co_await until_animation_ends();
        if (const std::optional<Name> c = name_of(free_field(t, "heal_fx_controller"))) {
            if (EntityPtr fx = make_at(m_store, c->view(), where(t))) queue_insert(m_store, fx);
        }
        // last_check is set one interval back, so the step on the next line isn't held off and the
        // first allies are healed at once.
        m_window = Window{now(m_store), now(m_store) - field(t, "heal_check_every"), {}, 0};
        heal_window_step();
        start("healing_loop", true);
        co_await wait(field(t, "heal_loop_time"));
        start("healing_out", false);
        co_await until_animation_ends();
        face_idle("idle");
        // The plain idle is already showing, so a return still due from an earlier throw is
        // dropped.
        m_idle_reset_from.reset();
    }

    // ---- rocks ----

    EntityPtr foremost(double lead) const {
        // `lead` is how many seconds ahead the search looks. The range is measured from the
        // tower's place plus its range_offset, and without attacks it is 0.
        const Entity& t = *m_self;
        Vec2 centre = where(t);
        centre += t.tower->range_offset;
        const auto flags = static_cast<std::uint32_t>(field(t, "vis_flags"));
        const auto bans = static_cast<std::uint32_t>(field(t, "vis_bans"));
        const double range = t.attacks ? t.attacks->range : 0;
        const auto found = find_foremost_enemy(m_store, m_store.entities, centre, 0, range, lead, flags, bans, {}, 0,
                                               NF_RANGE);
        return found ? found->enemy : EntityPtr();
    }

    // Where the target will be after `seconds`, or where it is now if there is no path to predict
    // from.
    Vec2 predicted(const Entity& target, double seconds) const {
        if (target.nav_path && store_paths())
            if (const std::optional<Vec2> p = store_paths()->predict_enemy_pos(target, seconds)) return *p;
        return where(target);
    }

    const PathDb* store_paths() const { return m_store.services.path_db; }

    // The node the rock falls on: the target's node plus its advance over
    // the flight, or the nearest valid node of the centre lane from there.
    Vec2 landing(const Entity& target, double flight) const {
        const PathDb* paths = store_paths();
        if (!paths || !target.nav_path) return where(target);
        PathAddress a = path_address(*target.nav_path);
        // A target at node 40 that advances 12 nodes during the flight is aimed at on node 52.
        a.ni += paths->predict_enemy_node_advance(target, flight);
        a.spi = 1;
        // A lane that can't be found counts as 0 nodes; every candidate then fails and the
        // target's own place is used.
        const Lane* lane = paths->path(a.pi, 1);
        const int count = lane ? static_cast<int>(lane->size()) : 0;
        for (int d = 0; d <= count; ++d) {
            // Searches outwards, the lower node first: from 52 it tries 51, 53, 50, 54. On a lane
            // of 60 nodes a guess of 65 ends at 60, provided that node is valid.
            for (const int ni : {a.ni - d, a.ni + d}) {
                if (ni < 1 || ni > count || !paths->is_node_valid(a.pi, ni)) continue;
                return paths->node_pos(PathAddress{a.pi, 1, ni}).value_or(where(target));
            }
        }
        return where(target);
    }

    bool facing_left() const { return m_self->render->sprites[0]->flip_x; }

    Task<> throw_at(EntityPtr target) {
        Entity& t = *m_self;
        // The cooldown counts from the start of the wind-up, so the time spent on the throw itself
        // is part of it.
        m_last_throw = now(m_store);
        const EntityPtr rock_t = rock_template(m_store, t);
        const double flight = rock_t && rock_t->bullet ? rock_t->bullet->flight_time.value_or(0) : 0;
        const double shoot_time = field(t, "shoot_time");
        // The druid turns towards the point where the target should be at impact: wind-up plus
        // flight.
        m_look = predicted(*target, shoot_time + flight);
        const std::optional<AngleAnimation> anim = animation_name_facing_point(m_self, Name("throw"), m_look);
        const Name name = anim ? anim->name : Name("attack_down");
        animation_start(m_self, name, anim ? std::optional<bool>(anim->flip) : std::nullopt, now(m_store), false, 1,
                        true);
        queue_sound(m_store, name_of(free_field(t, "sound_attack")));
        co_await wait(shoot_time);
        EntityPtr aimed = target;
        // The target may have died or left during the wind-up. The new search leads by the flight
        // alone, because the wind-up is over. If it finds nobody, the rock still goes to where the
        // first target was heading.
        if (!find_entity(m_store, target->id) || !alive(*target)) {
            if (EntityPtr again = foremost(flight)) aimed = again;
        }
        Vec2 to = landing(*aimed, flight);
        // A new target, or a landing point on the other side, makes the druid turn and hold its
        // pose briefly. With the tower at x 400 and the sprite facing right, a landing at 380
        // calls for a turn.
        if (aimed != target || (to.x < where(t).x) != facing_left()) {
            t.render->sprites[0]->flip_x = to.x < where(t).x;
            co_await hold(field(t, "retarget_delay"));
            // Worked out again, since the target has moved on during the hold.
            to = landing(*aimed, flight);
        }
        m_look = to;
        fire(to);
        co_await until_animation_ends();
        // After a throw upwards the druid keeps looking up until run() brings back the plain idle.
        // The flip comes from m_look, now the landing point.
        face_idle(name == Name("attack_up") ? "idle_up" : "idle");
        m_idle_reset_from = now(m_store);
    }

    void fire(Vec2 to) {
        Entity& t = *m_self;
        const std::optional<Name> name = name_of(free_field(t, "bullet_t"));
        Vec2 offset = point_of(free_field(t, "bullet_start_offset")).value_or(Vec2{});
        // The offset is meant for the unflipped sprite, so it is mirrored with it: {12, 40}
        // becomes {-12, 40}, and the rock leaves from the same hand.
        if (facing_left()) offset.x = -offset.x;
        const Vec2 from = where(t) + offset;
        EntityPtr rock = name ? make_at(m_store, name->view(), from) : EntityPtr();
        if (!rock || !rock->bullet) return;
        Bullet& b = *rock->bullet;
        b.from = from;
        b.to = to;
        b.source_id = t.id;
        // Set once skill_a has given both bounds; before that the rock keeps the damage of its
        // template.
        if (m_damage) {
            b.damage_min = Value(m_damage->first);
            b.damage_max = Value(m_damage->second);
        }
        // Passed on separately and not multiplied in here, so the bounds above must stay unscaled.
        b.damage_factor = t.tower->damage_factor;
        if (rock->render && !rock->render->sprites.empty()) rock->render->sprites[0]->scale = t.render->sprites[0]->scale;
        queue_insert(m_store, rock);
    }

    // ---- talk ----

    void say(const std::string& text) {
        // Only sends the signal and returns at once; the caller waits for as long as the text
        // should stand.
        const Entity& t = *m_self;
        const Vec2 at = where(t) + point_of(free_field(t, "taunt_balloon_offset")).value_or(Vec2{});
        emit_signal(m_store, "show-balloon_tutorial-pos", free_field(t, "idle_taunt_balloon"), Value(false),
                    Value(Table::make_record({{"x", at.x}, {"y", at.y}})), Value(text));
    }

    Task<> taunts() {
        const Entity& t = *m_self;
        if (m_store.wave_group_number == 0) {
            // Moved along throughout the time before the first wave, so the idle pause starts
            // counting only when the waves do.
            m_last_idle_text = now(m_store);
            if (m_intro_done || now(m_store) - m_started <= field(t, "intro_taunt_delay")) co_return;
            // The intro is given once. Its texts run to the end even if the first wave starts
            // between them, because the loop doesn't look at the wave again.
            m_intro_done = true;
            for (const std::string& text : texts(free_field(t, "intro_taunts"))) {
                say(text);
                co_await wait(field(t, "intro_taunt_duration"));
                m_last_idle_text = now(m_store);
            }
            co_return;
        }
        if (m_store.level && m_store.level->tower_menu_hiding == Value(false)) {
            // Pushes the next text to at least idle_taunt_menu_delay from now. At time 100 with a
            // delay of 3 and a pause of 20 this stores 83, which makes it due after 103. The
            // maximum keeps a text that is due later from being pulled forward.
            m_last_idle_text =
                std::max(m_last_idle_text, now(m_store) + field(t, "idle_taunt_menu_delay") - m_idle_pause);
            co_return;
        }
        if (now(m_store) - m_last_idle_text <= m_idle_pause) co_return;
        if (m_deck.empty()) {
            m_deck = texts(free_field(t, "idle_taunts"));
            shuffle_table(m_store, m_deck);
            // Texts are taken from the back, each once before the deck is refilled. This swap
            // stops the last text of one deck from opening the next; with a single text it would
            // have no effect.
            if (m_deck.size() > 1 && m_deck.back() == m_last_said) std::swap(m_deck.front(), m_deck.back());
        }
        if (m_deck.empty()) co_return;
        m_last_said = m_deck.back();
        m_deck.pop_back();
        say(m_last_said);
        co_await wait(field(t, "idle_taunt_duration"));
        // Taken after the balloon's time, so the new pause is the silence between two texts.
        m_last_idle_text = now(m_store);
        m_idle_pause = between(m_store, field(t, "idle_taunt_cooldown_min"), field(t, "idle_taunt_cooldown_max"));
    }

    // ---- waits that keep the powers, the bear and the heal going ----

    Task<> wait(double seconds) {
        // Checks the time before it waits, so 0 seconds or fewer return at once. power_check
        // follows each tick, which keeps bears and heals going.
        const double from = now(m_store);
        while (now(m_store) - from < seconds) {
            co_await next_tick();
            power_check();
        }
    }

    // The running animation stands on its frame meanwhile.
    Task<> hold(double seconds) {
        const double from = now(m_store);
        Sprite& s = *m_self->render->sprites[0];
        while (now(m_store) - from < seconds) {
            co_await next_tick();
            // The start time moves on with the clock, so the age of the animation stays the same.
            // Started at 10.0 and held from 10.5 to 10.6, it starts at 10.1 and still stands at
            // 0.5 s.
            s.ts += m_store.tick_length;
            power_check();
        }
    }

    // Only for animations started without a loop. The looping part of the heal is ended by wait()
    // instead.
    Task<> until_animation_ends() {
        while (!animation_finished(m_store, m_self)) {
            co_await next_tick();
            power_check();
        }
    }

    void start(std::string_view name, bool loop) {
        animation_start(m_self, Name(name), std::nullopt, now(m_store), loop, 1, true);
    }

    // Faces the last point of interest: flipped when m_look lies to the left of the tower,
    // unflipped otherwise.
    void face_idle(std::string_view name) {
        animation_start(m_self, Name(name), m_look.x < where(*m_self).x, now(m_store), false, 1, true);
    }

    // One cast of the heal. An ally in `healed` isn't healed again by this cast, and `count` grows
    // along with the set.
    struct Window {
        double start = 0;
        double last_check = 0;
        std::set<EntityId> healed;
        int count = 0;
    };

    EntityPtr m_self;
    Store& m_store;
    double m_started = 0;
    double m_last_throw = 0;
    double m_last_heal = 0;
    double m_heal_cooldown = 0;
    // The bounds skill_a has set; empty until then.
    std::optional<std::pair<double, double>> m_damage;
    double m_heal_factor = 1;
    std::optional<Name> m_bear_t;
    int m_bear_count = 0;
    // The last known entity for each slot id, including those that have left the store. An entry
    // is dropped when its replacement is spawned or when the bear is upgraded.
    std::map<EntityId, EntityPtr> m_gone_bodies;
    std::optional<Window> m_window;
    Vec2 m_look;
    std::optional<double> m_idle_reset_from;
    bool m_intro_done = false;
    double m_last_idle_text = 0;
    double m_idle_pause = 0;
    std::vector<std::string> m_deck;
    // The text spoken last, kept beyond the end of a deck for the comparison when the next one is
    // shuffled.
    std::string m_last_said;
};

Task<> druid_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Held in this coroutine's frame, so the druid's state lasts as long as the endless run() it
    // awaits.
    Druid druid(self, store);
    co_await druid.run();
}

// Builds on the common tower info and overwrites what is special to the druid. It has no access to
// the running Druid object, so it reads the level and its damage from the power's table.
TablePtr druid_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = tower_common_get_info(self, store);
    info->set("type", STATS_TYPE_TOWER);
    const EntityPtr rock = rock_template(store, *self);
    const DamageBounds bounds = rock && rock->bullet ? bullet_damage_bounds(*rock->bullet) : DamageBounds{};
    double lo = bounds.min;
    double hi = bounds.max;
    const int level = level_of(*self, "skill_a");
    if (level > 0) {
        const Table* a = power(*self, "skill_a");
        // Each bound falls back to the template's by itself, whereas power_check takes over the
        // two only as a pair.
        lo = level_entry(a, "damage_min", level).value_or(lo);
        hi = level_entry(a, "damage_max", level).value_or(hi);
    }
    const double factor = self->tower->damage_factor;
    // Scaled by the tower's factor, then rounded up for display: 10 with a factor of 1.25 is shown
    // as 13.
    info->set("damage_min", std::ceil(lo * factor));
    info->set("damage_max", std::ceil(hi * factor));
    if (rock && rock->bullet) info->set("damage_type", static_cast<double>(rock->bullet->damage_type));
    if (self->attacks) info->set("range", self->attacks->range);
    info->set("cooldown", field(*self, "attack_cooldown"));
    return info;
}

}  // namespace

void register_stage_23_druid_behaviours(EntityDb& db) {
    // The record is held by reference, so both functions land in the database's own entry and not
    // in a copy.
    BehaviourRecord& r = db.scripts()["tower_stage_23_druid"];
    r.update = &druid_update;
    r.get_info = &druid_get_info;
}

}  // namespace zq::game
