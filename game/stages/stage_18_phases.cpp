// Stage 18's transitions and its end: the night falling after wave 5 while
// Dazir's shells wipe out six scripted columns and he rides in, the bell and
// Rurudu's rising after wave 9 (the wasteland at once for a start in that
// layout), and the boss phase, in which the villain leaves his balcony,
// three illusions walk in and Rurudu ends with the real boss.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_18_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game::s18 {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::set;

namespace {

// Where Dazir ends up: a skipped cutscene spawns him right here, while the played one spawns him
// at k_dazir_entry, above the map's top edge, and gives him this point as the goal of his ride.
constexpr Vec2 k_dazir_post{512, 234};
constexpr Vec2 k_dazir_entry{512, -100};
struct Squad {
    // entry_offset is a step away from the post, pointing outwards on the side where that squad
    // stands: the left one has x -30, the right one +30 and the upper one y -30.
    Vec2 post, entry_offset;
};
constexpr std::array<Squad, 3> k_dazir_squads{{{{388, 322}, {-30, 0}}, {{634, 322}, {30, 0}}, {{513, 178}, {0, -30}}}};
// Lead and lag widen the span between a portal's first and last walker. Portal 1 has delays from
// 2.5 to 4.1, so it opens at 1.5 and closes at 5.3.
constexpr double k_portal_open_lead = 1;
constexpr double k_portal_close_lag = 1.2;
constexpr double k_intro_bomb_radius = 110;
// Upper bound in seconds for the spawn and fire loop of the intro. When it is reached the loop
// ends even with rows, shells or portal steps outstanding.
constexpr double k_intro_cap = 25;
// Has to match the length of the "taunt2" animation: the snap sound is queued when taunt2 starts
// but belongs to the animation played after it.
constexpr double k_taunt2_frames = 104;
constexpr double k_snap_frame = 29;
constexpr double k_reveal_frame = 29;
constexpr double k_grieta_frames = 66;
constexpr double k_rurudu_appear_delay = 0.5;
constexpr double k_summon_wait_frames = 54;
constexpr double k_rurudu_hold = 10;
constexpr double k_boss_center_delay = 1.5;
constexpr double k_rurudu_death_delay = 13;  // frames

// The delay counts from the start of the sequence, not from the row before. Rows with the same
// pair form one column and share one shell. stop_ni is only the node used for aiming and timing:
// nothing halts a walker there. A portal of 0 means the row comes in without one.
struct IntroRow {
    double delay;
    int pair, path, spi, stop_ni;
    bool knight;
    int portal;
};
// Six columns, one per path; two come out of portals 1 and 3.
constexpr std::array<IntroRow, 24> k_intro_rows{{
    {0, 1, 10, 1, 43, true, 0},    {0.6, 1, 10, 2, 47, true, 0},  {0.6, 1, 10, 3, 43, true, 0},
    {1.6, 1, 10, 1, 43, false, 0}, {1, 2, 18, 1, 33, true, 0},    {1.6, 2, 18, 2, 40, true, 0},
    {1.6, 2, 18, 3, 36, true, 0},  {2.6, 2, 18, 1, 33, false, 0}, {2.5, 3, 17, 1, 10, true, 1},
    {3.1, 3, 17, 2, 10, true, 1},  {3.1, 3, 17, 3, 10, true, 1},  {4.1, 3, 17, 1, 10, false, 1},
    {3, 4, 20, 1, 10, true, 3},    {3.6, 4, 20, 2, 10, true, 3},  {3.6, 4, 20, 3, 10, true, 3},
    {4.6, 4, 20, 1, 10, false, 3}, {4, 5, 9, 1, 22, true, 0},     {4.6, 5, 9, 2, 22, true, 0},
    {4.6, 5, 9, 3, 22, true, 0},   {5.6, 5, 9, 1, 22, false, 0},  {4.3, 6, 19, 1, 22, true, 0},
    {4.9, 6, 19, 2, 22, true, 0},  {4.9, 6, 19, 3, 22, true, 0},  {5.9, 6, 19, 1, 22, false, 0},
}};

// Used both for the walkers' real speed and for the arrival estimate that times the shells. A
// factor applied in only one of the two places would make the shells miss their columns.
double entry_speed_factor(int path) {
    return path == 17 || path == 20 ? 1 : 2;
}

EntityPtr vuduva_ctl(Store& store) {
    return find_entity(store, k_vuduva_ctl);
}

// Does nothing when the controller is not in the world, so callers need not check for it. The boss
// phase removes the controller, and from then on this has no effect.
void hold_casts(Store& store, bool on) {
    if (const EntityPtr c = vuduva_ctl(store)) set(*c, "hold_casts", on);
}

// Sets the path position and then moves the entity onto that node. An entity without a nav_path is
// left untouched; with no path database, or no such node, the path indices change but the place
// does not.
void put_on_path(Store& store, Entity& e, int pi, int spi, int ni) {
    if (!e.nav_path) return;
    e.nav_path->pi = pi;
    e.nav_path->spi = spi;
    e.nav_path->ni = ni;
    if (store.services.path_db)
        if (const std::optional<Vec2> p = store.services.path_db->node_pos({pi, spi, ni})) stage_08_kit::put_at(e, *p);
}

// A rumble that swells instead of fading.
void growing_shake(Store& store, double amplitude, double duration, double freq_factor) {
    // Both the database and the template's aura are needed; without either the rumble is silently
    // left out and the scene carries on.
    EntityPtr shake = store.services.db ? store.services.db->create_entity("aura_screen_shake") : EntityPtr();
    if (!shake || !shake->aura) return;
    shake->aura->duration = duration;
    shake->aura->extra.set("amplitude", amplitude);
    shake->aura->extra.set("freq_factor", freq_factor);
    shake->aura->extra.set("reverse_fade", true);
    queue_insert(store, shake);
}

Value vec(Vec2 p) {
    return Value(Table::make_record({{"x", p.x}, {"y", p.y}}));
}

// ---- Dazir's arrival ----

EntityPtr spawn_intro_slayer(Store& store, const IntroRow& row, double base_speed) {
    // Builds one walker of the scripted columns, queues it and returns it so that the caller can
    // finish off survivors later. An empty result means the template could not be made.
    const EntityPtr e = make_at(store, row.knight ? "enemy_dark_knight" : "enemy_dark_slayer", {0, 0});
    if (!e) return {};
    put_on_path(store, *e, row.path, row.spi, 1);
    if (e->vis) set_bans(*e->vis, F_ALL);
    // A knight's death would leave a slayer behind: a column leaves nothing.
    e->death_spawns.reset();
    // One hit point lets the column fall to its shell. Whoever is missed is killed at the end of
    // y_dazir_intro_sequence.
    if (e->health) {
        e->health->hp_max = 1;
        e->health->hp = 1;
    }
    if (e->health_bar) e->health_bar->hidden = true;
    // Scripted deaths must not pay the player.
    if (e->enemy) e->enemy->gold = 0;
    // base_speed comes from the slayer template for knights too, so that a column keeps its
    // spacing and the arrival times worked out beforehand hold for both kinds.
    if (e->motion) e->motion->max_speed = base_speed * entry_speed_factor(row.path);
    queue_insert(store, e);
    // The portal number only says that an entry effect is wanted. The tunnel itself is found
    // through its place_pi, which must equal the row's path, and the search stops at the first
    // match so that a walker gets one effect.
    if (row.portal)
        for (const auto& [id, t] : store.entities)
            if (t->tunnel && t->tunnel->place_pi == row.path && t->tunnel->place_fx) {
                if (const EntityPtr fx = make_at(store, t->tunnel->place_fx->view(), where(*e))) {
                    // Sprite time is counted from ts, so it is set to the present tick for the
                    // effect to play from its first frame.
                    if (fx->render && !fx->render->sprites.empty()) fx->render->sprites.front()->ts = store.tick_ts;
                    queue_insert(store, fx);
                }
                break;
            }
    return e;
}

void spawn_intro_bomb(Store& store, Vec2 target) {
    const EntityPtr b = make_at(store, "bullet_dazir_bombardement", {0, 0});
    if (!b || !b->bullet) return;
    // The shell comes from above the map, from the corner on the target's own side: a target left
    // of the middle gets x 0, any other gets REF_W.
    const Vec2 from{target.x < REF_W / 2 ? 0.0 : REF_W, -60};
    b->bullet->from = from;
    b->bullet->to = target;
    b->bullet->hit_fx = Name("fx_dazir_catapult_explosion_1");
    b->bullet->hit_decal = Name("decal_dazir_catapult_floor_1");
    b->bullet->damage_radius = k_intro_bomb_radius;
    b->bullet->damage_flags = 0;
    // The shells carry no source: Dazir is spawned only after the whole sequence has ended, so
    // there is nobody to name.
    b->bullet->source_id.reset();
    stage_08_kit::put_at(*b, from);
    queue_insert(store, b);
}

// Length of a path from node 1 to to_ni, as the sum of straight stretches between neighbouring
// nodes. It begins at node 1 because that is where the walkers are placed. A missing node ends the
// sum early with the length so far, and without a path database the result is 0.
double arc(const Store& store, int pi, int spi, int to_ni) {
    double d = 0;
    const PathDb* paths = store.services.path_db;
    if (!paths) return 0;
    std::optional<Vec2> last = paths->node_pos({pi, spi, 1});
    for (int ni = 2; ni <= to_ni && last; ++ni) {
        const std::optional<Vec2> p = paths->node_pos({pi, spi, ni});
        if (!p) break;
        d += distance(*last, *p);
        last = p;
    }
    return d;
}

}  // namespace

// Puts the hero in the world in one of two ways: at his post at once, or at the entry point with a
// goal to ride to. The result may be empty, so each later use has to test it.
EntityPtr spawn_dazir(Store& store, bool instant) {
    EntityPtr h = insert_hero(store, k_dazir, instant ? k_dazir_post : k_dazir_entry);
    if (!h) {
        // The stage never locks its hero; should it, the story goes on without him.
        s912_log(store, 18, LogLevel::error, "Dazir refused by the hero service: the story goes on without him");
        return {};
    }
    h->extra.set("ignore_in_animation", Value(true));
    TablePtr posts = Table::make();
    for (const Squad& s : k_dazir_squads)
        posts->push(Value(Table::make_record({{"pos", vec(s.post)}, {"entry_offset", vec(s.entry_offset)}})));
    h->extra.set("initial_squads_pos", Value(posts));
    // Only the played cutscene sets a goal. y_phase_2_transition then waits for
    // "cinematic_entrance_done" on him before the scene goes on.
    if (!instant) h->extra.set("cinematic_entrance_to", vec(k_dazir_post));
    return h;
}

// Works in two stages. First the table is turned into a schedule: an aim point and firing time per
// column, and opening times per portal. Then a loop runs the schedule tick by tick, and at the end
// the survivors are killed. It returns only when the columns have been dealt with, which the
// caller relies on before closing paths 18 and 19.
Task<> y_dazir_intro_sequence(Store& store) {
    const EntityPtr bomb_t = store.services.db ? store.services.db->find_template("bullet_dazir_bombardement") : EntityPtr();
    const EntityPtr slayer_t = store.services.db ? store.services.db->find_template("enemy_dark_slayer") : EntityPtr();
    // Flight time and speed are read from the templates, so a change in the data moves the firing
    // times along with it. The fallbacks of 1 and 32 keep the sums usable when a template is
    // missing.
    const double flight = bomb_t && bomb_t->bullet ? bomb_t->bullet->flight_time.value_or(1) : 1;
    const double base_speed = slayer_t && slayer_t->motion ? slayer_t->motion->max_speed : 32;
    struct Group {
        Vec2 target{0, 0};
        double fire = 0;
        bool fired = false;
    };
    std::map<int, Group> groups;
    std::map<int, std::pair<double, double>> portal_times;
    std::map<int, int> counts;
    std::map<int, double> arrivals;
    for (const IntroRow& r : k_intro_rows) {
        Group& g = groups[r.pair];
        if (const std::optional<Vec2> p =
                store.services.path_db ? store.services.path_db->node_pos({r.path, r.spi, r.stop_ni}) : std::nullopt)
            g.target = g.target + *p;
        // Adds up when each member reaches its stop node; the mean is taken below. At the fallback
        // speed of 32 a walker on path 10 moves at 64, so with 640 units to go and a delay of 0.6
        // it counts as 10.6.
        arrivals[r.pair] += r.delay + arc(store, r.path, r.spi, r.stop_ni) / (base_speed * entry_speed_factor(r.path));
        ++counts[r.pair];
        if (r.portal) {
            // The first row of a portal sets both ends of its time span, and later rows only widen
            // it. The rows therefore need no particular order.
            auto [it, fresh] = portal_times.try_emplace(r.portal, r.delay, r.delay);
            if (!fresh) {
                it->second.first = std::min(it->second.first, r.delay);
                it->second.second = std::max(it->second.second, r.delay);
            }
        }
    }
    for (auto& [key, g] : groups) {
        g.target = g.target * (1.0 / counts[key]);
        // The shell leaves one flight time before the column's mean arrival, so that both meet at
        // the target: a mean of 8 with a flight of 1 fires at 7. A column that arrives sooner than
        // a shell can fly gets its shell at time 0.
        g.fire = std::max(0.0, arrivals[key] / counts[key] - flight);
    }
    struct PortalStep {
        int portal;
        double open_at, close_at;
        bool opened = false, closed = false;
    };
    std::vector<PortalStep> portal_steps;
    for (const auto& [p, t] : portal_times)
        portal_steps.push_back({p, std::max(0.0, t.first - k_portal_open_lead), t.second + k_portal_close_lag});
    // One mark per row instead of a running index, because the delays in the table do not rise
    // steadily: the row at 1.6 stands before the one at 1.
    std::vector<bool> spawned(k_intro_rows.size(), false);
    std::vector<EntityPtr> intro;
    const double start = store.tick_ts;
    while (!time_passed(store.tick_ts - start, k_intro_cap)) {
        const double t = store.tick_ts - start;
        for (PortalStep& s : portal_steps) {
            const EntityPtr portal = find_entity(store, "decal_stage_18_portal_" + std::to_string(s.portal));
            if (!s.opened && t >= s.open_at) {
                // Marked as done even when no portal entity was found. Otherwise a missing portal
                // would keep the loop pending until the cap.
                s.opened = true;
                if (portal) {
                    set(*portal, "_force_open", true);
                    set(*portal, "_want", Value("open"));
                }
            }
            if (!s.closed && t >= s.close_at) {
                s.closed = true;
                if (portal) {
                    set(*portal, "_force_open", false);
                    set(*portal, "_want", Value("close"));
                }
            }
        }
        for (std::size_t i = 0; i < k_intro_rows.size(); ++i)
            if (!spawned[i] && t >= k_intro_rows[i].delay) {
                // Set before the spawn, so a row whose entity cannot be made is not tried again on
                // each tick.
                spawned[i] = true;
                if (const EntityPtr e = spawn_intro_slayer(store, k_intro_rows[i], base_speed)) intro.push_back(e);
            }
        for (auto& [key, g] : groups)
            if (!g.fired && t >= g.fire) {
                g.fired = true;
                spawn_intro_bomb(store, g.target);
            }
        // The loop may end only when all rows are out, all shells are fired and all portals have
        // had their closing step; the portals often come after the last walker.
        const bool pending = std::find(spawned.begin(), spawned.end(), false) != spawned.end() ||
                             std::any_of(groups.begin(), groups.end(), [](const auto& g) { return !g.second.fired; }) ||
                             std::any_of(portal_steps.begin(), portal_steps.end(), [](const PortalStep& s) { return !s.closed; });
        if (!pending) break;
        co_await next_tick();
    }
    // The last shell may have been fired in the loop's final pass, so its full flight has to go
    // by, with a small margin, before anyone counts as a survivor.
    co_await y_wait(store, flight + 0.3);
    // The survivors die as the shells' victims do, through the damage queue,
    // so that the health system settles their deaths.
    for (const EntityPtr& e : intro) {
        // Entities already taken out of the world, or dead but still present, must not be killed a
        // second time.
        if (!alive_here(store, e) || !e->health || e->health->dead) continue;
        e->health->last_damage_types = DAMAGE_EXPLOSION;
        // The amount is 0 because the instakill flag does the killing; the source is 0, as nobody
        // is credited.
        s35_damage(store, 0, e->id, 0, DAMAGE_EXPLOSION | DAMAGE_INSTAKILL);
    }
}

// ---- the night ----

Task<> y_phase_2_transition(Store& store) {
    // Applied ahead of the branch, so the played and the skipped cutscene start from the same
    // phase state. Both ways also end with the phase 2 music and the next wave.
    apply_phase(store, 2);
    hold_casts(store, true);
    if (cutscenes_skipped(store)) {
        apply_night_visuals(store, false);
        (void)spawn_dazir(store, true);
        switch_to_phase_2_music(store);
        launch_next_wave(store);
        co_return;
    }
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    close_portals(store);
    pan(store, k_cam_wide);
    co_await y_wait(store, 1.5);
    EntityPtr body = find_entity(store, k_body);
    if (body) {
        balloon(store, "S18_TRANS_00", balcony_balloon_pos(*body));
        start_anim(store, body, "taunt1", false);
    }
    co_await y_wait(store, 2);
    // Portals 1 and 3 stand open before the columns start. One that is already forced open is left
    // as it is; y_dazir_intro_sequence later clears the force flag when it closes them.
    for (int p : {1, 3})
        if (const EntityPtr portal = find_entity(store, "decal_stage_18_portal_" + std::to_string(p));
            portal && !flag(*portal, "_force_open")) {
            set(*portal, "_force_open", true);
            set(*portal, "_want", Value("open"));
        }
    if (body) {
        // The taunt was started two waits ago without looping, and the idle may only follow once
        // it has run out, or it would be cut short.
        co_await y_anim_end(store, body);
        start_anim(store, body, "idle", true);
    }
    // Columns 2 and 6 walk on paths 18 and 19, which are switched on just for them. They are
    // switched off again only after the sequence has killed its last walkers.
    if (PathDb* paths = store.services.path_db) paths->activate_path(18), paths->activate_path(19);
    co_await y_dazir_intro_sequence(store);
    if (PathDb* paths = store.services.path_db) paths->deactivate_path(18), paths->deactivate_path(19);
    EntityPtr blast = make_at(store, "fx_stage_18_explosion_entrada_dazir", {512, 384});
    if (blast) {
        if (blast->render && !blast->render->sprites.empty()) blast->render->sprites.front()->ts = store.tick_ts;
        queue_insert(store, blast);
    }
    queue_sound(store, Name("Stage18MidCinematicPortalBreak"));
    s35_shake(store, 1, 0.6, 6);
    const EntityPtr dazir = spawn_dazir(store, false);
    co_await y_wait(store, 0.2);
    hide_back_portal(store);
    if (dazir) {
        // His own routine bounds the walk in; this bound only keeps the
        // cinematic from waiting on a Dazir taken out of the world.
        const double until = store.tick_ts + 20;
        while (!time_reached(store.tick_ts, until) && alive_here(store, dazir) && !flag(*dazir, "cinematic_entrance_done"))
            co_await next_tick();
    }
    // Looked up again rather than reused, since many ticks have passed since the first lookup.
    body = find_entity(store, k_body);
    if (body) {
        balloon(store, "S18_TRANS_02", balcony_balloon_pos(*body));
        co_await y_play(store, body, "taunt1");
        start_anim(store, body, "idle", true);
        balloon(store, "S18_TRANS_03", balcony_balloon_pos(*body));
        queue_sound(store, Name("Stage18VuduvaLaugh"));
        // Queued as taunt2 begins, but meant for frame 29 of "transform_in": 104 frames of taunt2
        // plus 29 make a delay of 133 frames. The reveal sound is queued when transform_in itself
        // starts, so its delay is just 29, and the two fall together.
        queue_sound(store, Name("Stage18MidCinematicTowerVuduvaSnap"),
                    Value(Table::make_record({{"delay", fts(k_taunt2_frames + k_snap_frame)}})));
        co_await y_play(store, body, "taunt2");
        if (const EntityPtr door = find_entity(store, k_door)) set(*door, "_want", Value("close"));
        hide_sprite_1(find_entity(store, "decal_stage_18_balcon_layer"), false);
        if (dazir) set(*dazir, "cinematic_look_start", true);
        queue_sound(store, Name("Stage18MidCinematicTowerVuduvaReveal"),
                    Value(Table::make_record({{"delay", fts(k_reveal_frame)}})));
        co_await y_play(store, body, "transform_in");
        // The prefix has to change before the next animation starts, because "idle_nobalcon" is to
        // be played from the second form's sprites.
        if (body->render && !body->render->sprites.empty())
            body->render->sprites.front()->prefix = Name("vuduva_fase2_balconDef");
        start_anim(store, body, "idle_nobalcon", true);
    }
    // Repeated here for the case in which no body was found and the block above was skipped; Dazir
    // would otherwise never begin the look whose end is awaited below.
    if (dazir) set(*dazir, "cinematic_look_start", true);
    (void)start_water_fades(store, false);
    // The front portals stay hidden while they are exchanged and the night falls, and are shown
    // again after the reveal.
    set_front_portals_hidden(store, true);
    swap_portals_to_phase_2(store);
    EntityPtr mask;
    if (const EntityPtr door = find_entity(store, k_door)) {
        set(*door, "_want", Value("close"));
        // The mask goes over a door that has finished closing. The six seconds bound the wait for
        // a door that never shows its closed idle.
        const double until = store.tick_ts + 6;
        while (!time_reached(store.tick_ts, until) && alive_here(store, door) && !shows(*door, "closed_idle")) co_await next_tick();
        mask = make_at(store, "decal_stage_18_puerta_mask", where(*door));
        if (mask) queue_insert(store, mask);
    }
    trigger_nightfall(store, false);
    queue_sound(store, Name("Stage18MidCinematicLevelIllusionReveal"));
    const EntityPtr driver = find_entity(store, k_nightfall);
    // The length of the reveal belongs to the nightfall driver; 4 seconds stand in when there is
    // no driver or it has no such field. What follows exchanges scenery and must wait until the
    // reveal is through.
    co_await y_wait(store, driver ? field(*driver, "reveal_time", 4) : 4);
    if (dazir) set(*dazir, "cinematic_look_end", true);
    if (alive_here(store, blast)) queue_remove(store, blast);
    if (const EntityPtr door = find_entity(store, k_door)) door_on_nightfall(door, store);
    if (alive_here(store, mask)) {
        // Hidden first because the removal is only queued, so that the mask does not show until
        // the queue is handled.
        hide_sprite_1(mask, true);
        queue_remove(store, mask);
    }
    remove_puerta_night_overlay(store);
    set_front_portals_hidden(store, false);
    open_top_portals(store, false);
    remove_balcon_masks(store);
    swap_body_to_phase_2(store);
    if (dazir) {
        // Lets Dazir finish looking before the controls come back, for at most 12 seconds, and no
        // longer than he is in the world.
        const double until = store.tick_ts + 12;
        while (!time_reached(store.tick_ts, until) && alive_here(store, dazir) && !flag(*dazir, "cinematic_look_done"))
            co_await next_tick();
    }
    switch_to_phase_2_music(store);
    pan(store, k_cam_play);
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
    launch_next_wave(store);
}

// ---- the wasteland ----

namespace {

// Shared by both ways through the phase 3 transition. The flag tells Rurudu's controller to rise,
// and the sprites of portals 3 and 4 go in the same step.
void appear_rurudu(Store& store) {
    if (const EntityPtr r = find_entity(store, k_rurudu_ctl)) set(*r, "_appear", true);
    hide_sprite_1(find_entity(store, "decal_stage_18_portal_3"), true);
    hide_sprite_1(find_entity(store, "decal_stage_18_portal_4"), true);
}

// The template, not the live entity, so that Rurudu's data can be read even when he is not in the
// world.
EntityPtr rurudu_template(Store& store) {
    return store.services.db ? store.services.db->find_template(k_rurudu_ctl) : EntityPtr();
}

}  // namespace

// Builds the changed ground at once with no animation: the scenery that Rurudu's rising would
// remove is taken away, and his background and road are put in. The names all come from his
// template.
void apply_rurudu_wasteland(Store& store) {
    const EntityPtr t = rurudu_template(store);
    const Table* masks = t ? free_field(*t, "masks_off_on_appear").if_table() : nullptr;
    for (const Value& m : masks ? masks->array() : std::vector<Value>{}) {
        const std::string name(m.string_or(""));
        std::vector<EntityPtr> gone = find_all(store, name);
        // An overlay that names a mask in hide_from belongs to that mask and has to leave with it.
        for (const EntityPtr& o : find_all(store, k_overlay))
            if (free_field(*o, "hide_from").string_or("") == name) gone.push_back(o);
        for (const EntityPtr& e : gone) {
            hide_all(e);
            queue_remove(store, e);
        }
    }
    // Done before the template check, so the portals disappear even if Rurudu's data is missing.
    hide_sprite_1(find_entity(store, "decal_stage_18_portal_3"), true);
    hide_sprite_1(find_entity(store, "decal_stage_18_portal_4"), true);
    if (!t) return;
    if (const EntityPtr bg = make_at(store, free_field(*t, "mascara_fondo_decal_t").string_or(""), {512, 384})) {
        if (bg->render)
            for (std::size_t i = 0; i < std::min<std::size_t>(2, bg->render->sprites.size()); ++i)
                bg->render->sprites[i]->hidden = false;
        insert_now(store, bg);
    }
    if (const EntityPtr road = make_at(store, free_field(*t, "camino_decal_t").string_or(""), {512, 384}))
        insert_now(store, road);
}

Task<> y_phase_3_transition(Store& store) {
    // Outside story mode the scene is left out as well, not only when cutscenes are skipped. The
    // short way applies the whole phase in one call; the long one splits it into terrain now and
    // background later, so that the background changes just as Rurudu rises.
    if (cutscenes_skipped(store) || !is_story_mode(store)) {
        apply_phase(store, 3);
        appear_rurudu(store);
        launch_next_wave(store);
        co_return;
    }
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    close_portals(store);
    pan(store, k_cam_wide);
    hold_casts(store, true);
    const std::optional<Relocation> moved = apply_phase_terrain(store, 3, true);
    if (moved) co_await y_wait_relocation_settled(store, *moved, 6);
    pan(store, k_cam_balcony);
    co_await y_wait(store, 1);
    const EntityPtr body = find_entity(store, k_body);
    if (body) {
        // Waits for the body to come to rest, so that the taunt does not break off a running
        // animation; after six seconds it goes ahead anyway.
        const double until = store.tick_ts + 6;
        while (!time_reached(store.tick_ts, until) && alive_here(store, body) && !shows(*body, "idle")) co_await next_tick();
        balloon(store, "S18_PHASE3_01", balcony_balloon_pos(*body));
        co_await y_play(store, body, "taunt2");
        start_anim(store, body, "summon_oroch", false);
    }
    co_await y_wait(store, fts(k_summon_wait_frames));
    const EntityPtr bell = make_at(store, "fx_stage_18_campana", {512, 384});
    // Taken even when there is no bell. The waits below are measured from this moment, and with
    // last_ray left at 0 the scene still runs its course.
    const double bell_start = store.tick_ts;
    double last_ray = 0;
    if (bell) {
        if (bell->render && !bell->render->sprites.empty()) bell->render->sprites.front()->ts = store.tick_ts;
        const Table* frames = free_field(*bell, "sound_bell_frames").if_table();
        const Table* rays = free_field(*bell, "ray_positions").if_table();
        const std::size_t n = rays ? rays->length() : 0;
        // Tables count from 1, so entry n is the bell stroke of the last ray. With three rays,
        // strokes at 10, 20 and 30 and a ray delay of 5, last_ray becomes 35. Too few strokes for
        // the rays leave the first part at 0.
        if (frames && n >= 1 && frames->length() >= n) last_ray = frames->at(n).number_or(0);
        last_ray += field(*bell, "ray_delay_frames");
        queue_insert(store, bell);
    }
    // Rurudu rises 66 frames and half a second after the last ray. For a last_ray of 35 that is
    // 101 frames plus 0.5 seconds after the bell began.
    const double appear_wait = fts(last_ray + k_grieta_frames) + k_rurudu_appear_delay;
    const double rumble_start = fts(last_ray) + 0.3;
    // Waiting for a point counted from bell_start, not for a fixed span, keeps delays from adding
    // up; the lower limit of 0 covers a point already past.
    co_await y_wait(store, std::max(0.0, bell_start + rumble_start - store.tick_ts));
    double first_shake = 0;
    if (const EntityPtr t = rurudu_template(store))
        if (const Table* shakes = free_field(*t, "appear_shakes").if_table(); shakes && shakes->length() >= 1)
            first_shake = rec(shakes->at(1), "time").number_or(0);
    // The rumble lasts from now past Rurudu's rising up to the first shake of his own, so that it
    // swells right into it: 66 frames plus 0.2 seconds, plus that shake's time.
    growing_shake(store, 0.15, appear_wait - rumble_start + first_shake, 2);
    co_await y_wait(store, std::max(0.0, bell_start + appear_wait - store.tick_ts));
    apply_phase_background(store, 3);
    appear_rurudu(store);
    if (alive_here(store, body)) {
        // The summoning animation was started without looping before the bell, so its end is
        // awaited before the idle.
        co_await y_anim_end(store, body);
        start_anim(store, body, "idle", true);
    }
    co_await y_wait(store, k_rurudu_hold);
    hold_casts(store, false);
    pan(store, k_cam_play);
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
    launch_next_wave(store);
}

// ---- the boss ----

namespace {

// Looked up anew on each call instead of being kept, as the boss may not have come in yet or may
// already have left; both give an empty pointer.
EntityPtr real_boss(Store& store) {
    return find_entity(store, k_boss);
}

bool boss_dying(Store& store) {
    const EntityPtr b = real_boss(store);
    return b && flag(*b, "_death_started");
}

// The delay counts from the start of the spawning loop. That loop waits through the rows in order,
// so delays have to stay in rising order: two illusions come at 0 and the middle one at 1.5.
struct BossSpawn {
    int path;
    double delay;
    bool mirrored;
    bool walk_down;
};
constexpr std::array<BossSpawn, 3> k_boss_spawns{{{1, 0, true, false}, {12, 0, false, false}, {22, k_boss_center_delay, false, true}}};

}  // namespace

Task<> y_boss_phase(Store& store) {
    // The three illusions walk on these paths, so they must be active before the first spawn.
    if (PathDb* paths = store.services.path_db)
        for (int pi : {1, 12, 22}) paths->activate_path(pi);
    EntityPtr body = find_entity(store, k_body);
    if (const EntityPtr ctl = vuduva_ctl(store)) {
        set(*ctl, "hold_casts", true);
        // Casting is held first, then the body gets up to eight seconds to return to idle, so that
        // the controller is not removed in the middle of a cast.
        const double until = store.tick_ts + 8;
        while (body && !time_reached(store.tick_ts, until) && alive_here(store, body) && !shows(*body, "idle")) co_await next_tick();
        queue_remove(store, ctl);
    }
    const EntityPtr boss_t = store.services.db ? store.services.db->find_template(k_boss) : EntityPtr();
    // The scene is played around the body, so without one the phase goes straight to the
    // illusions, even in story mode.
    const bool cinematic = is_story_mode(store) && !cutscenes_skipped(store) && body;
    if (cinematic) {
        emit_signal(store, "hide-gui");
        emit_signal(store, "start-cinematic");
        stop_music(store);
        queue_sound(store, Name("MusicBossPreFight_18"));
        close_portals(store);
        pan(store, k_cam_balcony);
        co_await y_wait(store, 1);
        balloon(store, "S18_BOSS_01", balcony_balloon_pos(*body));
        co_await y_play(store, body, "taunt3");
        co_await y_wait(store, 0.2);
        start_anim(store, body, "out_balcon", false);
        co_await y_wait(store, 3.8);
        fire_door(store, "open");
        co_await y_anim_end(store, body);
        start_anim(store, body, "idle_balcononly", true);
        co_await y_wait(store, 0.3);
        pan(store, k_cam_play);
        co_await y_wait(store, 0.6);
        stop_music(store);
        queue_sound(store, Name("MusicBossFight_18"));
    } else if (body) {
        start_anim(store, body, "idle_balcononly", true);
        // Without the scene, the boss template's own delay gives the player a pause before the
        // illusions.
        co_await y_wait(store, boss_t ? field(*boss_t, "spawn_delay", 3) : 3);
    }
    // The same record goes to each illusion, so their kills are counted together; it is created
    // once, ahead of the loop.
    TablePtr shared = Table::make_record({{"illusions_killed", 0.0}});
    std::vector<std::pair<EntityPtr, std::uint32_t>> illusions;
    const double start = store.tick_ts;
    for (std::size_t i = 0; i < k_boss_spawns.size(); ++i) {
        const BossSpawn& s = k_boss_spawns[i];
        while (!time_reached(store.tick_ts - start, s.delay)) co_await next_tick();
        const EntityPtr e = make_at(store, k_illusion, {0, 0});
        if (!e) {
            s912_log(store, 18, LogLevel::error, "no %s: the boss phase has no illusions", k_illusion);
            break;
        }
        // The template's own bans are kept, because the walk in replaces them with F_ALL and they
        // have to be given back exactly.
        const std::uint32_t bans = e->vis ? e->vis->bans : 0;
        put_on_path(store, *e, s.path, 1, 1);
        e->extra.set("shared", Value(shared));
        // Counts down in spawn order: the three get 2, 1 and 0, so the middle one, which comes
        // last, has 0.
        e->extra.set("stagger_idx", static_cast<double>(k_boss_spawns.size() - 1 - i));
        e->extra.set("cinematic", true);
        if (e->vis) set_bans(*e->vis, F_ALL);
        if (e->render && !e->render->sprites.empty()) {
            if (s.mirrored) e->render->sprites.front()->flip_x = true;
            if (s.walk_down) e->render->sprites.front()->name = Name("walk_down");
        }
        queue_insert(store, e);
        illusions.emplace_back(e, bans);
    }
    // The last illusion has at least one second under full bans; the first two, spawned 1.5
    // seconds earlier, have about 2.5.
    co_await y_wait(store, 1);
    for (const auto& [e, bans] : illusions) {
        if (e->vis) set_bans(*e->vis, bans);
        e->extra.set("cinematic", false);
    }
    if (cinematic) {
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
    }
    if (WaveDb* waves = wave_db_of(store)) waves->start_manual_wave(std::string(k_boss_wave));
    if (!is_seen(store, k_illusion)) {
        emit_signal(store, "wave-notification", Value("icon"), Value(std::string(k_illusion)));
        mark_seen(store, k_illusion);
    }
    // One tick for the wave and the illusions to come in before "no enemy" counts.
    co_await next_tick();
    while (enemies_remain(store) && !boss_dying(store)) co_await next_tick();
    // With the fight decided, Rurudu is wound down in order: his queue is emptied, the running
    // cast is told to abort and is waited for, his hatchlings are killed, and only then is the
    // controller removed. Removing it sooner would leave "_casting" with nobody to clear it and
    // the kills without their source.
    if (const EntityPtr r = find_entity(store, k_rurudu_ctl)) {
        set(*r, "_queue", Value(Table::make()));
        set(*r, "_abort", true);
        while (alive_here(store, r) && flag(*r, "_casting")) co_await next_tick();
        const std::string hatch(rec(free_field(*r, "lava_ball"), "spawn_template").string_or(""));
        if (!hatch.empty())
            for (const EntityPtr& d : find_all(store, hatch))
                if (d->health && !d->health->dead) s35_damage(store, r->id, d->id, 0, DAMAGE_INSTAKILL);
        queue_remove(store, r);
    }
    // Also true if the real boss never came in. The waits below then fall through, and Rurudu's
    // death plays at once.
    const auto boss_gone = [&] { return !alive_here(store, real_boss(store)); };
    while (!boss_gone() && free_field(*real_boss(store), "_death_loop_ts").is_nil()) co_await next_tick();
    if (!boss_gone()) {
        // The 13 frames run from the moment the boss entered his death loop, not from when this
        // line is reached, so his death and Rurudu's stay in step.
        const double loop_ts = free_field(*real_boss(store), "_death_loop_ts").number_or(store.tick_ts);
        while (!boss_gone() && !time_reached(store.tick_ts - loop_ts, fts(k_rurudu_death_delay))) co_await next_tick();
    }
    if (const EntityPtr rb = find_entity(store, k_rurudu_body)) {
        queue_sound(store, name_of(free_field(*rb, "death_sound")));
        start_anim(store, rb, "death", false);
        s35_shake(store, 0.8, fts(50), 6);
        co_await y_wait(store, fts(50));
        if (const EntityPtr b = real_boss(store); alive_here(store, b)) {
            // Time left until the boss's closing shake is due. With a loop begun at 100, a loop
            // time of 6 and a lead of 1, the shake is due at 105; at 102 the rumble lasts 3
            // seconds. With nothing left there is no rumble.
            const double rumble = free_field(*b, "_death_loop_ts").number_or(store.tick_ts) + field(*b, "death_loop_time") -
                                  field(*b, "death_end_shake_lead") - store.tick_ts;
            if (rumble > 0) growing_shake(store, 0.15, rumble, 2);
        }
        // Rurudu's animation does not end the phase: the wait after it holds on until the boss
        // reports his death finished or is out of the world.
        co_await y_anim_end(store, rb);
    }
    while (!boss_gone() && !flag(*real_boss(store), "_death_finished")) co_await next_tick();
}

}  // namespace zq::game::s18
