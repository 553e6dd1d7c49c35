// The lava demon of stage 18's wasteland. An unseen controller rises with
// his body when the stage calls him and then casts on the wave sheet's
// commands, one at a time: the claw slam on a fixed spot, lava balls at the
// roads near the player's units (an elemental rises where each lands) and
// the yell that lifts every demon of given kinds. Also the claw's tower
// stun, the lava balls' markers, the balls and the demons' buff.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_18_boss_kit.hpp"

namespace zq::game {
namespace {

using namespace stage_18_foes;

// Runs no skill itself: it queues a record that rurudu_update takes up when free, so a slam asked
// for during another cast, or before he has risen, waits its turn. The record carries no position,
// because y_claw_slam reads the fixed spot from the controller's own data.
void on_claw_slam(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    queue_of(self)->push(Value(Table::make_record({{"skill", "claw_slam"}})));
}

// Event arguments are positional: first the area's number, then an optional count of balls.
void on_lava_ball(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    const Table* areas = rec(free_field(*self, "lava_ball"), "areas").if_table();
    const double n_areas = areas ? static_cast<double>(areas->length()) : 0;
    double area = cell_number(args, 0).value_or(1);
    // Area numbers start at 1. One that is out of range or not whole falls back to 1: with three
    // areas, 0, 4 and 2.5 all become 1. With no areas table n_areas is 0, so the result is 1
    // whatever was sent.
    if (area < 1 || area > n_areas || area != std::floor(area)) area = 1;
    TablePtr c = Table::make_record({{"skill", "lava_ball"}, {"area", area}});
    // The key is left out when no count came, which lets y_lava_balls fall back to the count in
    // the controller's data.
    if (const std::optional<double> n = cell_number(args, 1)) c->set("count", *n);
    queue_of(self)->push(Value(c));
}

void on_hellspawn_boost(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    TablePtr c = Table::make_record({{"skill", "hellspawn_boost"}});
    // Left out in the same way, so that y_hellspawn can tell a given duration from none.
    if (const std::optional<double> d = cell_number(args, 0)) c->set("duration", *d);
    queue_of(self)->push(Value(c));
}

// Polled during the waits of the slam and of the lava cast up to the throw; the yell does not look
// at it. While the flag stands, rurudu_update still takes commands off the queue but drops them.
bool aborted(const Entity& self) {
    return free_field(self, "_abort").truthy();
}

// self is the unseen controller that holds the settings and is named as the source of damage and
// modifiers; body is the visible decal that y_rise creates. The body can be null, so what uses it
// has to test it first.
struct Demon {
    EntityPtr self;
    EntityPtr body;
};

// Does nothing for a null body or an empty name, so callers can pass an animation name straight
// from the controller's data without testing it.
void body_anim(Store& store, const EntityPtr& body, std::string_view anim, bool loop) {
    if (body && !anim.empty()) animation_start(body, Name(anim), std::nullopt, store.tick_ts, loop, std::nullopt, true);
}

// Ends a cast: lets the body's current animation run out before going back to idle. Starting idle
// at once would cut the rest of the gesture that follows the hit.
Task<> y_recover(Store& store, const Demon& d) {
    if (!d.body) co_return;
    while (!sprite_done(store, d.body)) co_await next_tick();
    body_anim(store, d.body, "idle", true);
}

// Waits `time`, false when an abort came meanwhile.
Task<bool> y_wait_unless_abort(Store& store, const EntityPtr& self, double time) {
    // The flag is tested again after the wait, so one that is up when the wait ends counts even if
    // it did not break the wait.
    const bool broken = co_await y_wait(store, time, [&self] { return aborted(*self); });
    co_return !broken && !aborted(*self);
}

// Lines up two clocks on one hit: the telegraph lasts t_tel and the claw strikes h seconds into
// the body's animation, so the longer one starts first. With h 1.5 and t_tel 1, the body starts at
// 0 and the telegraph at 0.5, for a hit at 1.5. With h 0.5 and t_tel 2, the telegraph starts at 0
// and the body at 1.5, for a hit at 2. An abort is honoured until the telegraph's closing
// animation begins; from there the slam goes through.
Task<> y_claw_slam(Store& store, const Demon& d) {
    const EntityPtr& self = d.self;
    const Value& cs = free_field(*self, "claw_slam");
    // Without a configured position the claw strikes where the controller stands.
    const Vec2 at = point_of(rec(cs, "pos")).value_or(where(*self));
    queue_sound(store, name_of(free_field(*self, "claw_cast_sound")));
    const double t_tel = rnum(cs, "telegraph_time");
    const double h = fnum(*self, "claw_hit_time");
    bool body_started = false;
    if (h >= t_tel) {
        body_anim(store, d.body, ftext(*self, "claw_animation"), false);
        body_started = true;
        if (!co_await y_wait_unless_abort(store, self, h - t_tel)) {
            body_anim(store, d.body, "idle", true);
            co_return;
        }
    }
    EntityPtr tel = make_at(store, ftext(*self, "claw_telegraph_t"), at);
    // Taken even if no telegraph could be made, so the timing of the hit does not depend on that
    // entity.
    const double tel_ts = store.tick_ts;
    if (tel) {
        queue_insert(store, tel);
        animation_start(tel, Name("in"), std::nullopt, store.tick_ts, false, 1, true);
    }
    // Time kept back for the closing animation, so that the animation ends, rather than begins,
    // when the hit is due.
    const double out_time = tel ? fnum(*tel, "out_time") : 0;
    bool looping = false;
    while (!time_reached(store.tick_ts - tel_ts, t_tel - out_time)) {
        if (aborted(*self)) {
            if (tel) queue_remove(store, tel);
            body_anim(store, d.body, "idle", true);
            co_return;
        }
        // The case of h shorter than t_tel: the body starts once h seconds remain before the hit.
        if (!body_started && time_reached(store.tick_ts - tel_ts, t_tel - h)) {
            body_anim(store, d.body, ftext(*self, "claw_animation"), false);
            body_started = true;
        }
        if (tel && !looping && sprite_done(store, tel)) {
            looping = true;
            animation_start(tel, Name("loop"), std::nullopt, store.tick_ts, true, 1, true);
        }
        co_await next_tick();
    }
    // Reached when h is no longer than out_time, since the loop then ends before the body's own
    // start is seen. With t_tel 2, out_time 0.5 and h 0.3, the loop ends at 1.5 while the start
    // was due at 1.7; the body starts here, together with the closing animation.
    if (!body_started) body_anim(store, d.body, ftext(*self, "claw_animation"), false);
    if (tel) {
        co_await y_animation_play(store, tel, Name("out"), std::nullopt, store.tick_ts, 1, 1);
        queue_remove(store, tel);
    }
    queue_sound(store, name_of(free_field(*self, "claw_hit_sound")));
    shake(store, 1, 0.5, 2);
    place_fx(store, ftext(*self, "claw_hit_fx"), at);
    place_fx(store, ftext(*self, "claw_decal_t"), at);
    const double damage_radius = rnum(cs, "damage_radius");
    const double shock_radius = rnum(cs, "shock_radius");
    const double smin = rnum(cs, "shock_damage_min");
    const double smax = rnum(cs, "shock_damage_max");
    // Two rings around the spot: the inner one kills outright, the outer one hurts by distance.
    for (const auto& [id, e] : store.entities) {
        if (!e->soldier || !e->health || is_dead(*e) || e->pending_removal || !e->vis) continue;
        // Soldiers can also stand on the enemy's side; the flag keeps the claw from hurting those.
        if (e->vis->flags & F_ENEMY) continue;
        const bool centre = is_inside_ellipse(where(*e), at, damage_radius);
        // Heroes and units that ban instant kills do not pass this test even at the centre. They
        // drop to the next branch and take the shock's damage instead.
        if (centre && !e->hero && !(e->vis->bans & F_INSTAKILL)) {
            hurt(store, self->id, e->id, 0, DAMAGE_INSTAKILL);
        } else if (is_inside_ellipse(where(*e), at, shock_radius)) {
            // Damage falls in a straight line from smax at factor 0 to smin at factor 1, rounded
            // down. With 200 and 100, a factor of 0.25 gives 175. The clamp keeps the result
            // between the two.
            const double f = std::clamp(dist_factor_inside_ellipse(where(*e), at, shock_radius), 0.0, 1.0);
            hurt(store, self->id, e->id, std::floor(smax - (smax - smin) * f), DAMAGE_TRUE);
        }
    }
    // Towers are stunned within the inner radius, not the wider shock radius.
    for (const EntityPtr& t : jailable_towers(store, at, damage_radius))
        put_mod(store, ftext(*self, "claw_stun_mod_t"), self->id, t->id);
    co_await y_recover(store, d);
}

// One planned landing: path pi, node ni and the node's position. ft is the flight time in seconds,
// 0 until the ball is dealt out, and to_unit marks a landing chosen for a unit standing near it.
struct Impact {
    int pi = 0;
    int ni = 0;
    Vec2 pos{};
    double ft = 0;
    bool to_unit = false;
};

// A node a ball may land on: on a listed active path, off the stage's
// borders and far enough from the path's exit.
bool usable(const PathDb& paths, const std::vector<int>& listed, int pi, int ni, double safe) {
    if (std::find(listed.begin(), listed.end(), pi) == listed.end() || !paths.is_path_active(pi)) return false;
    const std::optional<Vec2> p = paths.node_pos({pi, 1, ni});
    // The limits themselves are refused too: x must lie strictly between 40 and 984, y strictly
    // between 60 and 700.
    if (!p || p->x <= 40 || p->x >= 984 || p->y <= 60 || p->y >= 700) return false;
    const std::optional<int> end = paths.get_end_node(pi);
    const std::optional<Vec2> n1 = paths.node_pos({pi, 1, 1});
    const std::optional<Vec2> n2 = paths.node_pos({pi, 1, 2});
    // Two nodes are needed to measure the spacing used below.
    if (!end || *end < 2 || !n1 || !n2) return false;
    // The way left to the exit is estimated as the nodes remaining times the gap between the first
    // two, which takes the nodes to be evenly spaced. With end node 100, node 80 and a gap of 10
    // that is 200, enough for a safe zone of 150.
    return (*end - ni) * distance(*n1, *n2) >= safe;
}

// Works in four steps: choose the landing nodes, play a timeline of shakes and markers up to the
// throw, launch the balls, then raise the elementals once the flights are over. An abort is
// honoured up to the throw; after that the balls land and the elementals rise regardless.
Task<> y_lava_balls(Store& store, const Demon& d, const Value& command) {
    const EntityPtr& self = d.self;
    const Value& lb = free_field(*self, "lava_ball");
    const PathDb* paths = store.services.path_db;
    const double sound_frame = fnum(*self, "lava_cast_sound_frame");
    queue_sound(store, name_of(free_field(*self, "lava_cast_sound")),
                sound_frame > 0 ? Value(Table::make_record({{"delay", fts(sound_frame)}})) : Value());
    body_anim(store, d.body, ftext(*self, "throw_animation"), false);
    const double cast_start = store.tick_ts;
    const double asked = rnum(command, "count");
    // A positive count in the command wins over the configured one, which itself defaults to 1.
    const int count = static_cast<int>(asked > 0 ? asked : rnum(lb, "count", 1));
    const Table* areas = rec(lb, "areas").if_table();
    // Table positions start at 1, and the clamp keeps the lookup inside the list. With no areas
    // the value stays empty and the controller's own position serves as the centre.
    const Value area = areas && areas->length() >= 1
                           ? areas->at(std::clamp<std::size_t>(static_cast<std::size_t>(rnum(command, "area", 1)), 1,
                                                               areas->length()))
                           : Value();
    const Vec2 area_pos = point_of(rec(area, "pos")).value_or(where(*self));
    const double area_range = rnum(area, "range");
    std::vector<int> listed;
    if (const Table* ps = rec(lb, "paths").if_table())
        for (const Value& p : ps->array()) listed.push_back(static_cast<int>(p.number_or(0)));
    const double safe = rnum(lb, "exit_safezone");
    // Without a path database this is false for each node, so no ball is planned and the cast
    // plays out empty.
    auto ok = [&](int pi, int ni) { return paths && usable(*paths, listed, pi, ni, safe); };
    std::vector<Impact> under;
    if (paths) {
        for (const auto& [id, e] : store.entities) {
            if (!e->soldier || !e->health || is_dead(*e) || e->pending_removal) continue;
            if (e->vis && (e->vis->flags & F_ENEMY)) continue;
            if (!is_inside_ellipse(where(*e), area_pos, area_range)) continue;
            NearestQuery q;
            q.paths = listed;
            q.lanes = {1};
            q.valid_only = false;
            std::vector<NearestNode> near = paths->nearest_nodes(where(*e).x, where(*e).y, q);
            if (near.empty()) continue;
            // The nearest node is found first and judged afterwards. A unit whose nearest node is
            // too far away or not usable gets no ball of its own, even if its second nearest would
            // do.
            const NearestNode best = *std::min_element(
                near.begin(), near.end(), [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
            if (best.dist > rnum(lb, "unit_snap_radius") || !ok(best.pi, best.ni)) continue;
            under.push_back(Impact{best.pi, best.ni, *paths->node_pos({best.pi, 1, best.ni}), 0, true});
        }
    }
    // Balls are dealt from the front of this list, so when units outnumber balls the shuffle
    // decides which of them are aimed at.
    store_random(store).shuffle(under);
    // The usable nodes inside the area, for the balls left over once the units have theirs.
    std::vector<Impact> spare;
    if (paths)
        for (const int pi : listed) {
            const std::optional<int> end = paths->get_end_node(pi);
            for (int ni = 1; end && ni <= *end; ++ni) {
                if (!ok(pi, ni)) continue;
                const Vec2 p = *paths->node_pos({pi, 1, ni});
                if (is_inside_ellipse(p, area_pos, area_range)) spare.push_back(Impact{pi, ni, p, 0, false});
            }
        }
    const Vec2 throw_at = where(*self) + point_of(free_field(*self, "throw_offset")).value_or(Vec2{});
    // Kept at 1 or more because the flight time divides by it.
    const double speed = std::max(1.0, rnum(lb, "speed", 400));
    std::vector<Impact> balls;
    std::size_t next_under = 0;
    // Units come first, then random spare nodes. With a count of 4 and two units, two balls go to
    // the units and two to spare nodes. If both lists are empty nothing is added, so balls can
    // hold fewer than count.
    for (int i = 0; i < count; ++i) {
        Impact imp;
        if (next_under < under.size()) {
            imp = under[next_under++];
        } else if (!spare.empty()) {
            // Both bounds are included, hence size minus one. The node stays in the list, so two
            // balls may land on the same one.
            imp = spare[static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(spare.size()) - 1))];
        } else {
            continue;
        }
        // Distance over speed: 600 units at 400 a second take 1.5 seconds.
        imp.ft = distance(throw_at, imp.pos) / speed;
        balls.push_back(imp);
    }
    // The timeline: shakes and markers, then the throw.
    const double hit_time = fnum(*self, "throw_hit_time");
    // One moment of the timeline, either a shake or a marker; the unused index is -1. Shake
    // indices start at 1, as in the script table they point to, while ball indices start at 0 for
    // the vector.
    struct Entry {
        double t;
        int shake;  // index into throw_shakes, or -1
        int ball;   // index into balls, or -1
        double duration;
    };
    std::vector<Entry> line;
    // Shake times are capped at the throw, so none is left waiting after it.
    if (const Table* shakes = free_field(*self, "throw_shakes").if_table())
        for (std::size_t i = 1; i <= shakes->length(); ++i)
            line.push_back(Entry{std::min(rnum(shakes->at(i), "time"), hit_time), static_cast<int>(i), -1, 0});
    for (std::size_t i = 0; i < balls.size(); ++i) {
        // Balls leave two frames apart, so ball i lands i of those gaps after the first ball's
        // schedule, plus its own flight.
        const double impact = hit_time + static_cast<double>(i) * fts(2) + balls[i].ft;
        // A marker appears target_warn_time before its landing, but neither before the cast starts
        // nor after the throw. With hit_time 1 and a flight of 1.5, the first ball lands at 2.5: a
        // warning of 2 shows the marker at 0.5 for 2 seconds, while a warning of 1 is pulled back
        // from 1.5 to 1 and lasts 1.5.
        const double show = std::clamp(impact - rnum(lb, "target_warn_time"), 0.0, hit_time);
        line.push_back(Entry{show, -1, static_cast<int>(i), impact - show});
    }
    // A stable sort keeps shakes ahead of markers that fall at the same moment, and markers in the
    // order of their balls.
    std::stable_sort(line.begin(), line.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
    for (const Entry& e : line) {
        // Waits are measured from the start of the cast, not from the previous entry, so ticks
        // that overrun do not add up. An entry already due waits for 0. On an abort, markers
        // already laid run out their own duration.
        if (!co_await y_wait_unless_abort(store, self, std::max(0.0, cast_start + e.t - store.tick_ts))) {
            body_anim(store, d.body, "idle", true);
            co_return;
        }
        if (e.shake > 0) {
            shake(store, free_field(*self, "throw_shakes").if_table()->at(static_cast<std::size_t>(e.shake)));
        } else if (EntityPtr marker = make_at(store, ftext(*self, "bullet_target_t"),
                                              balls[static_cast<std::size_t>(e.ball)].pos)) {
            // bullet_target_update reads this as the marker's whole life, closing animation
            // included.
            marker->extra.set("duration", e.duration);
            if (marker->render) marker->render->sprites.front()->ts = store.tick_ts;
            queue_insert(store, marker);
        }
    }
    if (!co_await y_wait_unless_abort(store, self, std::max(0.0, cast_start + hit_time - store.tick_ts))) {
        body_anim(store, d.body, "idle", true);
        co_return;
    }
    queue_sound(store, name_of(free_field(*self, "throw_sound")));
    double longest = 0;
    for (const Impact& b : balls) {
        if (EntityPtr shadow = make_at(store, ftext(*self, "lava_shadow_t"), b.pos)) {
            if (shadow->render) shadow->render->sprites.front()->ts = store.tick_ts;
            if (shadow->tween) {
                shadow->tween->ts = store.tick_ts;
                // The shadow's tween ends with the ball's landing.
                if (!shadow->tween->props.empty() && shadow->tween->props.front()->keys.size() >= 2) {
                    const auto& keys = shadow->tween->props.front()->keys;
                    const Table* second = keys[1].if_table();
                    if (second) {
                        // The second key's time, in slot 1, becomes this ball's flight time. The
                        // change is made on a deep copy because the balls differ in flight time,
                        // and writing into the original table would reach whatever else holds it.
                        TablePtr landing = second->deep_copy();
                        landing->set(Key(1.0), b.ft);
                        // The rebuilt list has exactly two keys, so a third one in the shadow's
                        // first tween property would be dropped.
                        shadow->tween->props.front()->keys = TweenList<Value>(std::vector<Value>{keys[0], Value(landing)});
                    }
                }
            }
            queue_insert(store, shadow);
        }
        if (EntityPtr ball = make_at(store, ftext(*self, "lava_ball_t"), throw_at); ball && ball->bullet) {
            ball->bullet->from = throw_at;
            ball->bullet->to = b.pos;
            ball->bullet->flight_time = b.ft;
            ball->bullet->source_id = self->id;
            // lava_ball_update later adds die_after_spawn to this same table, once the flight has
            // ended.
            ball->extra.set("spawn_data", Value(Table::make_record({{"pi", b.pi}, {"ni", b.ni}})));
            queue_insert(store, ball);
        }
        longest = std::max(longest, b.ft);
        // This gap is the one the landing times above were computed with; the two have to change
        // together.
        co_await y_wait(store, fts(2));
    }
    std::string paths_text;
    int on_units = 0;
    if (!balls.empty()) {
        // Counted after the last throw, the longest flight covers the landings of the earlier
        // balls too. The elementals therefore rise together, not one by one as the balls come
        // down.
        co_await y_wait(store, longest);
        const std::string spawn_t(rec(lb, "spawn_template").string_or(""));
        // Read after the flights, so a final cinematic that began while the balls were in the air
        // still marks the elementals to die after spawning.
        const bool dying = store.ephemeral && store.ephemeral->get("stage_18_final_cinematic").truthy();
        for (const Impact& b : balls) {
            place_fx(store, ftext(*self, "lava_spawn_fx"), b.pos);
            notice(store, spawn_t);
            if (EntityPtr e = make_at(store, spawn_t, b.pos)) {
                e->extra.set("play_spawn_animation", true);
                if (dying) e->extra.set("die_after_spawn", true);
                // Puts the elemental on the path and node its ball was aimed at. The lane is 1
                // because landing positions were taken from lane 1.
                if (e->nav_path) {
                    e->nav_path->pi = b.pi;
                    e->nav_path->spi = 1;
                    e->nav_path->ni = b.ni;
                }
                queue_insert(store, e);
            }
            if (b.to_unit) ++on_units;
            if (!paths_text.empty()) paths_text += ',';
            paths_text += std::to_string(b.pi);
        }
        game_log(store).debug("stage_18 rurudu: lava ball x%s (%s elementales, %s sobre unidades, paths %s)", count,
                              balls.size(), on_units, paths_text);
    } else {
        game_log(store).debug("stage_18 rurudu: lava ball sin nodos validos");
    }
    co_await y_recover(store, d);
}

// Two moments matter: the shake at the shake's own time and the buff at yell_hit_time, both
// counted from the start of the yell. There is no abort test here, so a yell once begun runs to
// its end.
Task<> y_hellspawn(Store& store, const Demon& d, const Value& command) {
    const EntityPtr& self = d.self;
    const double frame = fnum(*self, "yell_sound_frame");
    queue_sound(store, name_of(free_field(*self, "hellspawn_cast_sound")),
                frame > 0 ? Value(Table::make_record({{"delay", fts(frame)}})) : Value());
    body_anim(store, d.body, ftext(*self, "yell_animation"), false);
    const Value& ys = free_field(*self, "yell_shake");
    co_await y_wait(store, rnum(ys, "time"));
    shake(store, ys);
    // What remains between the shake and the buff: with a hit at 1.2 and a shake at 0.5, another
    // 0.7. If the shake comes at or after the hit time, the buff follows it without a second wait.
    const double rest = fnum(*self, "yell_hit_time") - rnum(ys, "time");
    if (rest > 0) co_await y_wait(store, rest);
    const Table* allowed = rec(free_field(*self, "hellspawn_boost"), "allowed_templates").if_table();
    const double asked = rnum(command, "duration");
    int buffed = 0;
    // Targets are gathered first, so the walk over store.entities is finished before put_mod is
    // called.
    std::vector<EntityPtr> demons;
    for (const auto& [id, e] : store.entities) {
        if (!e->enemy || !e->unit || !e->health || !e->vis || is_dead(*e) || e->pending_removal) continue;
        // Flying enemies are left out even when their template is on the allowed list. With no
        // list at all, nobody is chosen.
        if (e->vis->flags & F_FLYING) continue;
        bool ok = false;
        for (std::size_t i = 1; allowed && i <= allowed->length(); ++i)
            ok = ok || allowed->at(i) == Value(e->template_name.str());
        if (ok) demons.push_back(e);
    }
    for (const EntityPtr& e : demons) {
        // A duration that is absent or not positive is passed on as none.
        put_mod(store, ftext(*self, "hellspawn_mod_t"), self->id, e->id,
                asked > 0 ? std::optional<double>(asked) : std::nullopt);
        ++buffed;
    }
    game_log(store).debug("stage_18 rurudu: hellspawn boost a %s demonios", buffed);
    co_await y_recover(store, d);
}

// Takes d by plain reference because it fills in d.body for the casts that follow. It returns only
// after the appearance animation has ended, so commands queued meanwhile wait for the whole rise.
Task<> y_rise(Store& store, Demon& d) {
    const EntityPtr& self = d.self;
    place_fx(store, ftext(*self, "appear_fx"), where(*self));
    queue_sound(store, name_of(free_field(*self, "appear_sound")));
    // Clears the listed decals, and also any nightfall overlay whose hide_from names one of them,
    // since that overlay's own template name does not say which decal it belongs to.
    if (const Table* masks = free_field(*self, "masks_off_on_appear").if_table())
        for (const Value& m : masks->array())
            for (const auto& [id, e] : store.entities) {
                const std::string_view t = e->template_name.view();
                if (t == m.string_or("") ||
                    (t == "decal_nightfall_overlay" && free_field(*e, "hide_from") == m))
                    queue_remove(store, e);
            }
    // The stage may have laid the wasteland's mask and road already (a start
    // in the third phase); the rise then shows those instead of doubling them.
    const std::vector<EntityPtr> masks_there = of_template(store, ftext(*self, "mascara_fondo_decal_t"));
    // Both cover the whole stage, laid at its centre.
    const Vec2 centre{REF_W / 2, REF_H / 2};
    // An existing mask is reused and not inserted again; the timed steps below unhide its sprites
    // in either case.
    EntityPtr mask = masks_there.empty() ? make_at(store, ftext(*self, "mascara_fondo_decal_t"), centre)
                                         : masks_there.front();
    if (mask && masks_there.empty()) queue_insert(store, mask);
    d.body = make_at(store, ftext(*self, "body_decal_t"), where(*self));
    if (d.body) {
        // Restarts the clock of each of the body's sprites, not just the one that body_anim goes
        // on to animate.
        for (const Ref<Sprite>& s : d.body->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, d.body);
        body_anim(store, d.body, ftext(*self, "appear_animation"), false);
    }
    if (const std::optional<Name> roar = name_of(free_field(*self, "appear_roar_sound")))
        queue_sound(store, roar, Value(Table::make_record({{"delay", fts(fnum(*self, "appear_roar_frame"))}})));
    // One timed step of the rise. The configured shakes and the two fixed reveals go into one list
    // so that a single loop can play them in order; shake is empty for the reveals.
    struct Step {
        double t;
        int kind;  // 0 shake, 1 mask, 2 path
        Value shake;
    };
    std::vector<Step> steps;
    if (const Table* shakes = free_field(*self, "appear_shakes").if_table())
        for (const Value& s : shakes->array()) steps.push_back(Step{rnum(s, "time"), 0, s});
    steps.push_back(Step{fnum(*self, "mascara_time"), 1, Value()});
    steps.push_back(Step{fnum(*self, "camino_time"), 2, Value()});
    // Steps due at the same time keep the order in which they were added: shakes, then the mask,
    // then the road.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.t < b.t; });
    const double start = store.tick_ts;
    for (const Step& s : steps) {
        // Measured from the start of the rise, so a late step does not push back the ones after
        // it.
        if (!time_reached(store.tick_ts - start, s.t)) co_await y_wait(store, start + s.t - store.tick_ts);
        if (s.kind == 0) {
            shake(store, s.shake);
        } else if (s.kind == 1) {
            if (mask && mask->render) mask->render->sprites[0]->hidden = false;
        } else {
            // Looked up when the step is due, not at the start of the rise, so a road laid in the
            // meantime is not doubled.
            if (of_template(store, ftext(*self, "camino_decal_t")).empty())
                if (EntityPtr path = make_at(store, ftext(*self, "camino_decal_t"), centre))
                    queue_insert(store, path);
            // The mask's second sprite appears together with the road; a mask with a single sprite
            // simply has no such step.
            if (mask && mask->render && mask->render->sprites.size() > 1) mask->render->sprites[1]->hidden = false;
        }
    }
    if (d.body) {
        while (!sprite_done(store, d.body)) co_await next_tick();
        // An even draw: idle starts as a loop, idle2 plays once and the main loop then returns it
        // to idle.
        const bool idle = frandom(store, 0, 1) < 0.5;
        body_anim(store, d.body, idle ? "idle" : "idle2", idle);
    }
    game_log(store).debug("stage_18 rurudu: aparece (wave %s)", store.wave_group_number);
}

// Waits for the stage to set _appear, rises, then loops for good: idle changes between casts and
// one queued command at a time. A cast is awaited inside the loop, so nothing here touches the
// body's idle while a skill is running.
Task<> rurudu_update(EntityPtr self, Store& store, Ref<MainScript>) {
    queue_of(self);
    while (!free_field(*self, "_appear").truthy()) co_await next_tick();
    // Lives in this routine's frame for as long as the loop runs; the casts hold it by reference
    // across their waits.
    Demon d{self, {}};
    co_await y_rise(store, d);
    while (true) {
        if (d.body) {
            Sprite& s = *d.body->render->sprites.front();
            if (s.name == Name("idle2") && sprite_done(store, d.body)) {
                // Idle gives way to idle2 by chance, drawn on ticks where the sprite's sync_flag
                // is up.
                body_anim(store, d.body, "idle", true);
            } else if (s.name == Name("idle") && s.sync_flag && frandom(store, 0, 1) < fnum(*self, "idle2_chance")) {
                body_anim(store, d.body, "idle2", false);
            }
        }
        TablePtr q = queue_of(self);
        if (q->length() > 0) {
            // Removed before the cast and kept in a local, because the skills take it by reference
            // and read it across waits.
            const Value command = q->remove_at(1);
            if (!aborted(*self)) {
                self->extra.set("_casting", true);
                const std::string skill(rec(command, "skill").string_or(""));
                if (skill == "claw_slam") {
                    co_await y_claw_slam(store, d);
                } else if (skill == "lava_ball") {
                    co_await y_lava_balls(store, d, command);
                } else if (skill == "hellspawn_boost") {
                    co_await y_hellspawn(store, d, command);
                }
                // The flag covers the cast itself, not the cooldown. The cooldown follows even
                // when a slam was broken off or the skill's name matched none of the three.
                self->extra.set("_casting", false);
                co_await y_wait(store, fnum(*self, "global_cooldown"));
            }
        }
        co_await next_tick();
    }
}

// ---- the lava ball ----

BehaviourRecord enemy_bomb(Store& store) {
    // The lava ball builds on the general enemy_bomb behaviour, looked up by name at each use.
    // Without a database the record is empty, and callers test the hook they need before calling
    // it.
    return store.services.db ? store.services.db->scripts().get("enemy_bomb") : BehaviourRecord{};
}

// With no insert hook to ask, the ball is accepted.
bool lava_ball_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const BehaviourRecord b = enemy_bomb(store);
    return b.insert ? b.insert(self, store, script) : true;
}

// Runs the whole enemy_bomb update first and adds its own effects when that ends, so both the
// cinematic flag and the shake belong to the landing, not to the launch.
Task<> lava_ball_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (const UpdateHook fly = enemy_bomb(store).update) co_await fly(self, store, script);
    if (free_field(*self, "spawn_data").is_table())
        free_field(*self, "spawn_data")
            .as_table()
            ->set("die_after_spawn",
                  store.ephemeral && store.ephemeral->get("stage_18_final_cinematic").truthy());
    // The shake is optional: without a numeric amplitude on the ball there is none.
    if (free_field(*self, "screenshake_amplitude").is_number())
        shake(store, fnum(*self, "screenshake_amplitude"), fnum(*self, "screenshake_duration"),
              fnum(*self, "screenshake_freq_factor", 1));
}

// ---- the claw's tower stun, the markers and the buff ----

Task<> mod_tower_stun_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The stun's look and its end. Time runs from the modifier's own ts, not from the start of
    // this routine, and a missing duration counts as 0, which removes the modifier at once.
    if (self->render) animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true, 1);
    const double duration = self->modifier->duration.value_or(0);
    const double fade = fnum(*self, "fade_time");
    const double ts = self->modifier->ts;
    while (!time_reached(store.tick_ts - ts, duration - fade)) co_await next_tick();
    // Fades out over the last fade seconds. With a duration of 4 and a fade of 1, at 3.25 the
    // alpha is 255 times 0.75, about 191. A fade of 0 has no such stretch, and the test also keeps
    // the division off zero.
    while (!time_reached(store.tick_ts - ts, duration)) {
        if (self->render)
            self->render->sprites[0]->alpha =
                255 * std::clamp(fade > 0 ? (duration - (store.tick_ts - ts)) / fade : 0.0, 0.0, 1.0);
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Plays in2, loops loop2, then closes with out2 so that the marker is gone around the landing.
// With a duration of 2 and an out_time of 0.4, out2 starts at 1.6. A duration shorter than
// out_time goes straight to out2.
Task<> bullet_target_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    const double until = fnum(*self, "duration") - fnum(*self, "out_time");
    animation_start(self, Name("in2"), std::nullopt, store.tick_ts, false, 1, true);
    bool looping = false;
    while (!time_reached(store.tick_ts - start, until)) {
        if (!looping && sprite_done(store, self)) {
            looping = true;
            animation_start(self, Name("loop2"), std::nullopt, store.tick_ts, true, 1, true);
        }
        co_await next_tick();
    }
    co_await y_animation_play(store, self, Name("out2"), std::nullopt, store.tick_ts, 1, 1);
    queue_remove(store, self);
}

// Returns false before changing anything if the target is gone or is not a unit. Otherwise it
// multiplies the target's damage and speed, and buff_remove has to undo exactly these two changes.
bool buff_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id.value_or(0));
    if (!target || !target->unit) return false;
    // The buff's duration counts from here; mod_buff_update measures against it.
    self->modifier->ts = store.tick_ts;
    modkit::follow(self, target);
    // The key has to be the same one buff_remove passes, as both calls keep their record under it
    // in the unit's extra table.
    modkit::apply_factor(target->unit->damage_factor, target->unit->extra, "_damage_factor_zeros",
                         fnum(*self, "damage_factor", 1));
    if (target->motion) target->motion->max_speed *= fnum(*self, "speed_factor", 1);
    return true;
}

// A target that no longer exists leaves nothing to undo, and removal still goes ahead.
bool buff_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id.value_or(0));
    if (!target || !target->unit) return true;
    modkit::remove_factor(target->unit->damage_factor, target->unit->extra, "_damage_factor_zeros",
                          fnum(*self, "damage_factor", 1));
    const double sf = fnum(*self, "speed_factor", 1);
    // The reverse of the insert: a speed of 40 with a factor of 1.5 became 60 and returns to 40.
    // Because it divides and does not restore a saved value, other speed changes made in between
    // are kept. The test avoids dividing by 0.
    if (target->motion && sf != 0) target->motion->max_speed /= sf;
    return true;
}

// Keeps the buff's animation going and decides when it ends; the numbers themselves are changed in
// buff_insert and buff_remove.
Task<> mod_buff_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, Name("in"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    bool looping = false;
    const double duration = self->modifier->duration.value_or(0);
    const double out = fnum(*self, "out_time");
    while (true) {
        // Looked up by id on each tick, since the demon may die or leave the store between ticks.
        // The modifier then goes at once, without its closing animation.
        const EntityPtr target = find_entity(store, self->modifier->target_id.value_or(0));
        if (!target || is_dead(*target)) {
            queue_remove(store, self);
            co_return;
        }
        if (!looping && sprite_done(store, self)) {
            looping = true;
            animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true, std::nullopt, true);
        }
        // Leaves out seconds for the closing animation: with a duration of 6 and an out of 0.5, it
        // starts at 5.5. The modifier stays on the demon until that animation is over.
        if (time_reached(store.tick_ts - self->modifier->ts, duration - out)) break;
        co_await next_tick();
    }
    co_await y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1, 1);
    queue_remove(store, self);
}

}  // namespace

// Hooks are stored under template names, so the strings have to match the templates exactly. The
// hellspawn insert and remove belong together: without the remove, the raised damage and speed
// would outlast the buff.
void register_stage_18_lava_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_18_rurudu"].update = &rurudu_update;
    s["mod_stage_18_rurudu_tower_stun"].update = &mod_tower_stun_update;
    s["decal_stage_18_rurudu_lava_target"].update = &bullet_target_update;
    s["mod_stage_18_rurudu_hellspawn"].update = &mod_buff_update;
    s["bullet_stage_18_rurudu_lava_ball"].insert = &lava_ball_insert;
    s["bullet_stage_18_rurudu_lava_ball"].update = &lava_ball_update;
    s["mod_stage_18_rurudu_tower_stun"].insert = &tower_block_insert;
    s["mod_stage_18_rurudu_tower_stun"].remove = &tower_block_remove;
    s["mod_stage_18_rurudu_hellspawn"].insert = &buff_insert;
    s["mod_stage_18_rurudu_hellspawn"].remove = &buff_remove;
}

// Ties the event names to the handlers above. The names are plain strings and have to match what
// the sender uses.
void bind_stage_18_lava_events(EntityDb& db) {
    bind_events(db, "controller_stage_18_rurudu",
                {{"on_claw_slam", &on_claw_slam},
                 {"on_lava_ball", &on_lava_ball},
                 {"on_hellspawn_boost", &on_hellspawn_boost}});
}

}  // namespace zq::game
