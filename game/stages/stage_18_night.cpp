// Stage 18's night: the nightfall driver that sweeps a straight front over
// the stage (its night ground shown where the front has passed, the day
// pieces of its cut list dissolved away, the stage objects of its notify
// list told as the front reaches them, sparks along the front), the night
// overlays that follow the front and then hide, replace or swap the day
// piece under them, the portals and the great door with their two-state
// animations, and the night look the script puts in place at once.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/reveal_front.hpp"
#include "framework/engine/shader_effects.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/world/level_entities.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_16.hpp"
#include "game/stages/stage_18.hpp"
#include "game/stages/stage_18_kit.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::set;
using namespace s18;

namespace {

constexpr std::string_view k_reveal_shader = "p_dissolve_reveal";
// Length of the sweep when the driver has no `reveal_time` of its own, in the units of
// `store.tick_ts`.
constexpr double k_default_reveal_time = 4;
// The bound is exclusive: a piece 7.9 from the wanted point matches, one exactly 8 away does not.
constexpr double k_match_dist = 8;

using Rect4 = std::array<double, 4>;

// Elements are counted from 1, as in the script tables. A value that is no table, a table shorter
// than `i` and an element that is no number give `fallback`.
double part(const Value& v, std::size_t i, double fallback) {
    const Table* t = v.if_table();
    return t && t->length() >= i ? t->at(i).number_or(fallback) : fallback;
}

Value pair(double x, double y) {
    return Value(Table::make({x, y}));
}

// The four numbers are x, y, width and height. An element that is no number becomes 0, so a result
// may still have no area; callers that divide by width and height check them first.
std::optional<Rect4> rect_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t || t->length() < 4) return std::nullopt;
    return Rect4{t->at(1).number_or(0), t->at(2).number_or(0), t->at(3).number_or(0), t->at(4).number_or(0)};
}

// ---- the front ----

// The sweep's rectangle: a corruption mask's own, else the night ground's.
std::optional<Rect4> sweep_rect(const Table& args) {
    // The mask wins as soon as it is a table. One with fewer than four elements gives no rectangle
    // at all; the night ground's is not tried after it.
    const Value mask = args.get("mask_rect");
    return rect_of(mask.is_table() ? mask : args.get("bg_rect"));
}

// The largest latest arrival of the corners of the entity's measurable
// sprites (only shaded ones when `shaded_only`); 1 when nothing measures.
double full_cover(const Store& store, const Entity& e, const Table& args, bool shaded_only) {
    const std::optional<Rect4> r = sweep_rect(args);
    // Width and height must be positive because the corners are divided by them below. The answer
    // 1 means that the piece counts as covered at the very end of the sweep.
    if (!r || (*r)[2] <= 0 || (*r)[3] <= 0 || !e.render) return 1;
    const RevealFront f = reveal_front_of(&args);
    double best = 0;
    bool measured = false;
    for (std::size_t i = 0; i < e.render->sprites.size(); ++i) {
        const Sprite& s = *e.render->sprites[i];
        if (s.hidden) continue;
        if (shaded_only && !s.extra.get("shader").is_string()) continue;
        // A sprite whose image cannot be measured is passed over; `measured` stays false when that
        // holds for the whole entity.
        const std::optional<std::array<double, 4>> q = quad_screen_rect(store, where(e), s);
        if (!q) continue;
        measured = true;
        // Corners are brought into the front's 0 to 1 space. With a rectangle {100, 50, 800, 600},
        // the corner (500, 350) gives u = 400 / 800 = 0.5 and v = 300 / 600 = 0.5. The maximum is
        // kept, so the corner reached last decides.
        for (const auto& [x, y] : {std::pair{(*q)[0], (*q)[1]}, {(*q)[0] + (*q)[2], (*q)[1]},
                                   {(*q)[0], (*q)[1] + (*q)[3]}, {(*q)[0] + (*q)[2], (*q)[1] + (*q)[3]}})
            best = std::max(best, reveal_latest_arrival(f, (x - (*r)[0]) / (*r)[2], (y - (*r)[1]) / (*r)[3]));
    }
    // Without the image database (a headless run) a piece is as large as
    // its point, so it is still covered when the front has passed it.
    if (!measured && e.pos)
        best = reveal_latest_arrival(f, (where(e).x - (*r)[0]) / (*r)[2], (REF_H - where(e).y - (*r)[1]) / (*r)[3]);
    // The threshold ends at 1, so a larger arrival would never be met: 1.2 becomes 1, while 0.63
    // stays. A result of 0 or less also becomes 1; otherwise the waiting overlay would finish
    // while the threshold still stands at 0.
    return best <= 0 ? 1 : std::min(best, 1.0);
}

// What `full_cover` of the entity reads besides the front's record: where it
// stands and how its sprites lie. Equal looks under an unchanged record
// give the same arrival.
void add_look(std::vector<double>& out, const Store& store, const EntityPtr& e) {
    // A piece that has gone leaves a single -1 where a living one leaves at least four numbers, so
    // its disappearance changes the look and makes the caller measure again.
    if (!alive_here(store, e)) {
        out.push_back(-1);
        return;
    }
    const Vec2 at = where(*e);
    // Four numbers for the entity and eight per sprite follow: an entity with two sprites adds 4 +
    // 2 * 8 = 20. The sprite count is thus part of the comparison too.
    out.insert(out.end(), {static_cast<double>(e->id), at.x, at.y, e->render ? 1.0 : 0.0});
    if (!e->render) return;
    for (const Ref<Sprite>& sp : e->render->sprites) {
        const Sprite& s = *sp;
        // A missing scale is recorded as {1, 1}, so it compares equal to an explicit scale of 1.
        const Vec2 scale = s.scale.value_or(Vec2{1, 1});
        // The name's hash stands for the image, whose size enters the measured quad.
        out.insert(out.end(), {s.hidden ? 1.0 : 0.0, static_cast<double>(s.name.hash()), scale.x, scale.y,
                               s.anchor.x, s.anchor.y, s.offset.x, s.offset.y});
    }
}

// The front's record and the tables in it that `full_cover` reads.
void add_record(std::vector<TableStamp>& out, const Table& args) {
    // The record's own stamp must come first: `arrive` tests the front element against the record
    // in use and the remaining ones just for being unchanged.
    out.push_back(TableStamp::of(&args));
    for (const char* key : {"origin", "dist_scale", "dir", "mask_rect", "bg_rect"})
        out.push_back(TableStamp::of(args.get(key)));
}

// ---- records and frames ----

// The reveal record of the driver's sprite `sid` (from 1).
TablePtr driver_record(const Entity& driver, std::size_t sid = 1) {
    // `sid` counts from 1 and the sprite vector from 0. The record on the sprite itself is
    // preferred to the one in the driver's `_args`.
    if (driver.render && sid >= 1 && sid <= driver.render->sprites.size()) {
        const Value& v = driver.render->sprites[sid - 1]->extra.get("shader_args");
        if (v.is_table()) return v.as_table();
    }
    // `_args` stands in for sprite 1 alone. Another `sid` without a record gives null, and an
    // overlay following it then sees a threshold of 0 and keeps waiting.
    const Value& v = free_field(driver, "_args");
    return sid == 1 && v.is_table() ? v.as_table() : TablePtr();
}

// Brings an inverted record up to date with the front. The source's own `invert` is skipped and 1
// is set instead, so day pieces vanish where the night ground appears. Keys of `to` that `from`
// lacks stay as they are.
void copy_into(const Table& from, Table& to) {
    for (const auto& [k, v] : from.keyed())
        if (!(k.is_string() && k.string() == "invert")) to.set(k, v);
    to.set("invert", 1.0);
}

// Frames and sprites are matched by index, up to the shorter of the two lists. The frames receive
// the same `args` table, so later writes to it (a new threshold, a `copy_into`) move the dissolve
// without wiring them again.
void shade_frames(Store& store, const Entity& e, const TablePtr& args, std::string_view shader) {
    if (!e.render) return;
    for (std::size_t i = 0; i < e.render->frames.size() && i < e.render->sprites.size(); ++i) {
        const std::shared_ptr<RenderFrame>& f = e.render->frames[i];
        // A hidden sprite's frame is left as it was. If such a sprite is shown later, this
        // function has to run again for it to follow the front.
        if (!f || e.render->sprites[i]->hidden) continue;
        f->shader = store.services.shaders ? store.services.shaders->get(shader) : nullptr;
        f->shader_args = Value(args);
    }
}

// Clears the shader from the frames, hidden sprites' ones included. The record in a sprite's
// `shader_args` is not touched, so `driver_record` still finds it afterwards.
void strip(const Entity& e) {
    if (!e.render) return;
    for (const std::shared_ptr<RenderFrame>& f : e.render->frames) {
        if (!f) continue;
        f->shader.reset();
        f->shader_args = Value();
    }
}

// Writes the same state to every sprite, so showing an entity also reveals sprites that had been
// hidden one by one.
void show_all(const EntityPtr& e, bool shown) {
    if (!e || !e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) s->hidden = !shown;
}

// Returns the first match in the order of the store, not the nearest one. Entities already queued
// for removal are passed over, so a piece that was just swapped out is not found again. With a
// `holder_id`, an entity without a tower part cannot match.
EntityPtr first_within(Store& store, std::string_view tmpl, Vec2 at, std::optional<std::string> holder_id = {}) {
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() != tmpl || e->pending_removal || !e->pos) continue;
        if (distance(where(*e), at) >= k_match_dist) continue;
        if (holder_id && (!e->tower || e->tower->holder_id != *holder_id)) continue;
        return e;
    }
    return {};
}

// A tower standing on a spot of template `from` at `at`.
EntityPtr tower_over(Store& store, std::string_view from, Vec2 at, const std::optional<std::string>& holder_id = {}) {
    for (const auto& [id, e] : store.entities) {
        // A built tower has a tower part but no holder part, and `holder_template` names the spot
        // it stands on. An entity lacking any of these cannot be matched to a spot.
        if (!e->tower || e->tower_holder || e->pending_removal || !e->pos || !e->tower->holder_template) continue;
        if (e->tower->holder_template->view() != from || distance(where(*e), at) >= k_match_dist) continue;
        if (holder_id && e->tower->holder_id != *holder_id) continue;
        return e;
    }
    return {};
}

// A spot's first two sprite names are patterns of its terrain style.
void restyle(Entity& e, std::optional<double> style) {
    if (!style || !e.render) return;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, e.render->sprites.size()); ++i) {
        Sprite& s = *e.render->sprites[i];
        // Names without a '%' are left alone, so an entity whose names are already filled in
        // passes through unchanged.
        if (s.name.view().find('%') != std::string_view::npos) s.name = Name(format(s.name.view(), *style));
    }
}

// A tower takes the terrain style `style`: its first two sprites whose
// names in its template are patterns show that style's base.
void restyle_tower(Store& store, Entity& tower, double style) {
    // The style is recorded before the template is looked up, so it holds even when there is
    // nothing to redraw.
    tower.tower->terrain_style = style;
    // The patterns are read from the template because the tower's own sprite names may already
    // have been filled in with the earlier style.
    const EntityPtr t = store.services.db ? store.services.db->find_template(tower.template_name.view()) : EntityPtr();
    if (!t || !t->render || !tower.render) return;
    // Bounded by two and by both sprite lists: a template with three sprites and a tower with one
    // gives a single pass.
    for (std::size_t i = 0; i < std::min({std::size_t{2}, t->render->sprites.size(), tower.render->sprites.size()}); ++i) {
        const Name& pattern = t->render->sprites[i]->name;
        if (pattern.view().find('%') != std::string_view::npos) tower.render->sprites[i]->name = Name(format(pattern.view(), style));
    }
}

// The day piece `from` at `at` becomes a `to`: a spot keeps its id, rally
// point and navigation node, and takes the terrain style of `to` (its own
// when `to` has none); a tower standing on such a spot stays on the style of
// `to`, so its base turns with the ground, and leaves a `to` when it is sold.
void do_swap(Store& store, std::string_view from, std::string_view to, Vec2 at, bool now,
             const std::optional<std::string>& holder_id = {}) {
    // The bare spot is looked for first. A tower built on it is considered when no spot is found,
    // and in that case no entity is created or removed.
    const EntityPtr old = first_within(store, from, at, holder_id);
    if (!old) {
        if (const EntityPtr tower = tower_over(store, from, at, holder_id)) {
            // From here on the tower counts as standing on `to`, so `tower_over` with `from` no
            // longer finds it and a repeated swap does not treat it twice.
            tower->tower->holder_template = Name(to);
            const EntityPtr to_t = store.services.db ? store.services.db->find_template(to) : EntityPtr();
            if (to_t && to_t->tower && to_t->tower->terrain_style) restyle_tower(store, *tower, *to_t->tower->terrain_style);
            return;
        }
        behaviour_log(store).warning("nightfall_dissolve: no encontré \"%s\" ni torre encima en (%s,%s)", from, at.x, at.y);
        return;
    }
    // The new piece takes the old one's exact position rather than `at`, which may lie up to the
    // match distance away.
    const EntityPtr fresh = make_at(store, to, where(*old));
    if (!fresh) return;
    if (fresh->tower && old->tower) {
        fresh->tower->default_rally_pos = old->tower->default_rally_pos;
        fresh->tower->holder_id = old->tower->holder_id;
        // If `to` has style 5 and the old spot 2, the result is 5; if `to` has none, it is 2. With
        // neither, `restyle` returns without a change.
        const std::optional<double> style = fresh->tower->terrain_style ? fresh->tower->terrain_style : old->tower->terrain_style;
        fresh->tower->terrain_style = style;
        restyle(*fresh, style);
    }
    if (fresh->ui && old->ui) fresh->ui->nav_mesh_id = old->ui->nav_mesh_id;
    // An immediate swap also hides the old piece, so that the two are not drawn over each other
    // until it is removed. The other way leaves the insertion to the store's queue.
    if (now) {
        insert_now(store, fresh);
        show_all(old, false);
    } else {
        queue_insert(store, fresh);
    }
    // The old spot goes last, after its holder id, rally point, style and navigation node have
    // been read.
    stage_object_kit::remove_spot(store, old);
    // Reached when a new piece was made; the paths for a standing tower and for a missing piece
    // return earlier and leave the controller alone.
    if (const EntityPtr c = find_entity(store, "controller_show_buy_available")) set(*c, "force_check", true);
}

// ---- the nightfall driver ----

// The stage objects that change as the front reaches them: the great door
// and the spawning stone.
constexpr std::string_view k_spawner = "decal_stage_18_spawner";

// Serves the warning in `resolve_targets` and must name the same templates that `on_nightfall`
// handles. A stage object added to one belongs in the other.
bool has_on_nightfall(const Entity& e) {
    return e.template_name.view() == k_door || e.template_name.view() == k_spawner;
}

// Sets a fixed look instead of toggling one, so telling the same object twice leaves it in its
// night look. Other templates fall through without effect.
void on_nightfall(const EntityPtr& e, Store& store) {
    if (e->template_name.view() == k_door) {
        door_on_nightfall(e, store);
    } else if (e->template_name.view() == k_spawner && e->render && !e->render->sprites.empty()) {
        e->render->sprites.front()->name = Name("stage21_1_spawner_noche");
    }
}

// One stage object waiting for the front. `arrival` is the point of the sweep, on the scale from 0
// to 1, at which it is due, and `notified` keeps it from being told twice in one sweep.
struct Target {
    EntityPtr e;
    double arrival = 0;
    bool notified = false;
};

// Turns the notify list into entities with arrival times, sorted by arrival. It runs anew for each
// sweep, so the `notified` marks start out false again.
std::vector<Target> resolve_targets(Store& store, const Entity& self, const Table& args) {
    std::vector<Target> out;
    const std::optional<Rect4> r = rect_of(args.get("bg_rect"));
    const Table* list = free_field(self, "notify_list").if_table();
    if (!list || !r || (*r)[2] <= 0 || (*r)[3] <= 0) return out;
    const RevealFront f = reveal_front_of(&args);
    for (const Value& item : list->array()) {
        const Table* t = item.if_table();
        if (!t) continue;
        const std::string name(t->get("name").string_or(""));
        const double x = t->get("x").number_or(0), y = t->get("y").number_or(0);
        EntityPtr best;
        double best_d = 0;
        for (const auto& [id, e] : store.entities) {
            // An empty name matches any template. No distance limit applies here, so the nearest
            // candidate is taken however far off it is.
            if (!e->pos || (!name.empty() && e->template_name.view() != name)) continue;
            const double d = distance(where(*e), {x, y});
            // The strict comparison keeps the first of two equally distant entities.
            if (!best || d < best_d) best = e, best_d = d;
        }
        if (!best) {
            behaviour_log(store).warning("stage_18_nightfall: no encontré \"%s\" cerca de (%s,%s)", name, x, y);
            continue;
        }
        // Uses the list's own point, not the entity's position. World y grows upwards and the
        // rectangle's y downwards, hence the subtraction: with the whole reference area as
        // rectangle, a y of a quarter of `REF_H` gives v = 0.75.
        const double u = (x - (*r)[0]) / (*r)[2], v = (REF_H - y - (*r)[1]) / (*r)[3];
        if (!has_on_nightfall(*best))
            behaviour_log(store).warning("stage_18_nightfall: \"%s\" en (%s,%s) no tiene on_nightfall", name, x, y);
        out.push_back({best, reveal_arrival(f, u, v), false});
    }
    // `notify_up_to` stops at the first target not yet due, so the order is required. The stable
    // sort keeps the list's order among equal arrivals.
    std::stable_sort(out.begin(), out.end(), [](const Target& a, const Target& b) { return a.arrival < b.arrival; });
    return out;
}

void notify_up_to(Store& store, std::vector<Target>& targets, double value) {
    for (Target& t : targets) {
        // With arrivals 0.2, 0.5 and 0.9 and a value of 0.5, the first two are told, since an
        // arrival equal to the value is due.
        if (t.arrival > value) break;
        if (t.notified) continue;
        // Marked before the check for life, so a target that has gone is dropped for this sweep
        // and not tried again.
        t.notified = true;
        if (alive_here(store, t.e)) on_nightfall(t.e, store);
    }
}

// A day piece being dissolved, with a record of its own. It cannot share the driver's record,
// because its copy runs inverted.
struct Cut {
    EntityPtr e;
    TablePtr args;
};

// Gives each entity named in the cut list an inverted copy of the front's record and the reveal
// shader. The caller has to refresh these copies whenever the threshold moves.
std::vector<Cut> wire_cuts(Store& store, const Entity& self, const Table& args) {
    std::vector<Cut> out;
    const Table* list = free_field(self, "cut_list").if_table();
    for (const Value& n : list ? list->array() : std::vector<Value>{}) {
        const std::string* name = n.if_string();
        if (!name) continue;
        for (const EntityPtr& e : find_all(store, *name)) {
            TablePtr r = Table::make();
            copy_into(args, *r);
            shade_frames(store, *e, r, k_reveal_shader);
            out.push_back({e, r});
        }
    }
    return out;
}

void strip_cuts(Store& store, std::vector<Cut>& cuts) {
    for (const Cut& c : cuts) {
        if (!alive_here(store, c.e)) continue;
        // Hidden before the shader is taken off; a piece left visible without it would be drawn
        // whole again.
        show_all(c.e, false);
        strip(*c.e);
    }
    cuts.clear();
}

// Throws `n` sparks along the front at threshold `t`. Each one picks a spot across the front,
// follows the noise in the edge, is scattered a little, and gets a weighted random effect.
void emit_front_fx(Store& store, const Entity& self, const Table& args, int n, double t) {
    const std::optional<Rect4> r = rect_of(args.get("bg_rect"));
    const Table* fx = free_field(self, "front_fx").if_table();
    if (!r || !fx) return;
    double total = 0;
    // An effect without a weight counts as 1. The total is needed in advance as the upper end of
    // the draw below.
    for (const Value& i : fx->array()) total += rec(i, "weight").number_or(1);
    if (total <= 0) return;
    const RevealFront f = reveal_front_of(&args);
    const double lead = field(self, "front_fx_lead"), band = field(self, "front_fx_band");
    for (int k = 0; k < n; ++k) {
        // `s` is the place along the front, measured from its middle.
        const double s = frandom(store, -0.5, 0.5);
        double p = t;
        const auto uv = [&](double prog) {
            // Progress runs along (dir_u, dir_v) and `s` at right angles to it, both from the
            // centre (0.5, 0.5). With direction (1, 0), s = 0.25 and prog = 0.3, this gives u =
            // 0.3 and v = 0.75.
            return std::pair{0.5 - f.dir_v * s + f.dir_u * (prog - 0.5), 0.5 + f.dir_u * s + f.dir_v * (prog - 0.5)};
        };
        // The edge's progress depends on the noise at a point, and that point depends on the
        // progress. Two rounds of substitution approximate the solution, starting from the unbent
        // front.
        for (int round = 0; round < 2; ++round) {
            const auto [u, v] = uv(p);
            // With t = 0.5 and an amplitude of 0.2, a noise of 1 gives 0.6, a noise of 0.5 gives
            // 0.5 and a noise of 0 gives 0.4.
            p = t * (1 + f.noise_amp) - f.noise_amp * (1 - front_noise(u * f.noise_scale, v * f.noise_scale));
        }
        // Shifts the spark by `front_fx_lead` and scatters it by up to `front_fx_band` to either
        // side.
        p += lead + band * (2 * frandom(store, 0, 1) - 1);
        const auto [u, v] = uv(p);
        // A spark outside the night ground is dropped, not drawn again, so fewer than `n` may
        // appear.
        if (u < 0 || u > 1 || v < 0 || v > 1) continue;
        // Weights are subtracted until the draw is used up. With weights 1 and 3, a draw of 0.7
        // falls to -0.3 at the first effect; a draw of 2.5 goes to 1.5 and then to -1.5, so it
        // takes the second.
        double pick = frandom(store, 0, total);
        std::string name;
        for (const Value& i : fx->array()) {
            name = std::string(rec(i, "fx").string_or(""));
            pick -= rec(i, "weight").number_or(1);
            if (pick <= 0) break;
        }
        // Back from the 0 to 1 space to the world: v grows downwards, so the result is subtracted
        // from `REF_H`.
        const EntityPtr e = make_at(store, name, {(*r)[0] + u * (*r)[2], REF_H - ((*r)[1] + v * (*r)[3])});
        if (!e || !e->render || e->render->sprites.empty()) continue;
        Sprite& sp = *e->render->sprites.front();
        if (flag(self, "front_fx_flip") && frandom(store, 0, 1) < 0.5) sp.flip_x = true;
        const double sc = frandom(store, field(self, "front_fx_scale_min", 1), field(self, "front_fx_scale_max", 1));
        sp.scale = Vec2{sc, sc};
        sp.ts = store.tick_ts;
        queue_insert(store, e);
    }
}

// The pieces of `from`, and the towers standing on a spot of `from` (a
// plan may build before the driver's first look).
std::vector<EntityPtr> swap_places(Store& store, std::string_view from) {
    // The places are gathered into a list of their own before anything is done with them, so
    // callers can swap and insert entities while walking it.
    std::vector<EntityPtr> places = find_all(store, from);
    for (const auto& [id, e] : store.entities)
        if (e->tower && !e->tower_holder && e->pos && !e->pending_removal && e->tower->holder_template &&
            e->tower->holder_template->view() == from)
            places.push_back(e);
    return places;
}

// Puts one overlay on each place of the swap list. `_swap_spawned` makes this happen once, and
// `nightfall_apply_final` reads it to learn whether the overlays will carry out the swaps or it
// must do so itself.
void spawn_swap_overlays(Store& store, const EntityPtr& self) {
    const Table* list = free_field(*self, "swap_list").if_table();
    if (!list || flag(*self, "_swap_spawned")) return;
    set(*self, "_swap_spawned", true);
    for (const Value& item : list->array()) {
        const std::string from(rec(item, "from").string_or("")), to(rec(item, "to").string_or(""));
        for (const EntityPtr& e : swap_places(store, from)) {
            // The overlay carries the pair of templates for its later swap, and the driver's
            // template name, by which `find_driver` gets back to this driver.
            const EntityPtr o = make_at(store, k_overlay, where(*e));
            if (!o) continue;
            set(*o, "swap_from", Value(from));
            set(*o, "swap_to", Value(to));
            set(*o, "nightfall_name", Value(std::string(self->template_name.view())));
            queue_insert(store, o);
        }
    }
}

// Builds the front's record from the driver's `reveal_args`. The keys are set in a fresh table, so
// writing the threshold during a sweep leaves the configured table's own keys alone.
TablePtr make_record(Store& store, const EntityPtr& self) {
    TablePtr args = Table::make();
    if (const Table* t = free_field(*self, "reveal_args").if_table())
        for (const auto& [k, v] : t->keyed()) args->set(k, v);
    args->set("threshold", 0.0);
    std::optional<std::array<double, 4>> q;
    // The first sprite is the night ground; its area on screen becomes the space in which the
    // arrivals are worked out.
    if (self->render && !self->render->sprites.empty()) q = quad_screen_rect(store, where(*self), *self->render->sprites[0]);
    // Without the image database (a headless run) the night ground is the
    // stage's whole reference area, so its targets meet the same values.
    const Rect4 r = q.value_or(Rect4{0, 0, REF_W, REF_H});
    args->set("bg_rect", Value(Table::make({r[0], r[1], r[2], r[3]})));
    args->set("view_off", pair(0, 0));
    args->set("view_scale", 1.0);
    set(*self, "_args", Value(args));
    // The sprite and `_args` hold the same table. That is how the overlays, which read it through
    // `driver_record`, see the threshold the driver writes.
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->extra.set("shader_args", Value(args));
    return args;
}

// The night ground is drawn in the driver's night colour.
void tint_night(const Entity& self) {
    const Value c = free_field(self, "night_color");
    if (!c.is_table() || !self.render) return;
    // A missing colour component counts as 255.
    for (const std::shared_ptr<RenderFrame>& f : self.render->frames)
        if (f) f->color = std::array<double, 3>{part(c, 1, 255), part(c, 2, 255), part(c, 3, 255)};
}

// Switches the reveal shader on the driver's first frame. Switching it off leaves the record in
// place, so overlays can still read the final threshold from it.
void shade_driver(Store& store, const EntityPtr& self, const TablePtr& args, bool on) {
    if (!self->render || self->render->frames.empty() || !self->render->frames.front()) return;
    const std::shared_ptr<RenderFrame>& f = self->render->frames.front();
    if (on) {
        f->shader = store.services.shaders ? store.services.shaders->get(k_reveal_shader) : nullptr;
        f->shader_args = Value(args);
    } else {
        f->shader.reset();
        f->shader_args = Value();
    }
}

// Waits for `triggered`, sweeps the threshold from 0 to 1, settles the night look and waits again,
// so the sweep can be repeated. Its record is the one channel to the overlays: they poll the
// threshold and finish on their own.
Task<> nightfall_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The night look has already been put in place at once, so no sweep may start over it.
    if (flag(*self, "_final_applied")) co_return;
    co_await next_tick();
    // An existing record is kept, so anyone who already holds it goes on seeing the front move.
    TablePtr args = driver_record(*self);
    if (!args) args = make_record(store, self);
    tint_night(*self);
    spawn_swap_overlays(store, self);
    const double reveal_time = field(*self, "reveal_time", k_default_reveal_time);
    const EaseKind ease = parse_ease(free_field(*self, "reveal_ease").string_or("linear")).value_or(EaseKind::linear);
    const double rate = field(*self, "front_fx_rate");
    while (true) {
        // After a sweep, the wait at the foot of the loop leaves `triggered` set, so the wait
        // below passes at once. The threshold therefore stays at 1 until the next trigger, which
        // gives overlays time to read it.
        args->set("threshold", 0.0);
        while (!flag(*self, "triggered")) co_await next_tick();
        set(*self, "triggered", false);
        // The shader goes on at threshold 0 before the sprite is shown; in the other order the
        // night ground would be visible whole.
        shade_driver(store, self, args, true);
        hide_sprite_1(self, false);
        // The day ground has to be visible under the front; a repeated sweep finds it hidden by
        // the one before.
        nightfall_set_day_bg_hidden(store, false);
        std::vector<Cut> cuts = wire_cuts(store, *self, *args);
        std::vector<Target> targets = resolve_targets(store, *self, *args);
        if (flag(*self, "skip_anim")) {
            set(*self, "skip_anim", false);
            // A skipped sweep still goes through the end state: full threshold for the cuts and
            // the overlays, and every target told, since a value of 1 covers the whole sweep.
            args->set("threshold", 1.0);
            for (Cut& c : cuts) copy_into(*args, *c.args);
            notify_up_to(store, targets, 1);
        } else {
            const double start = store.tick_ts;
            double accum = 0, last = 0;
            while (!time_reached(store.tick_ts - start, reveal_time)) {
                const double elapsed = store.tick_ts - start;
                // The easing bends the front's progress over time. With linear easing, 1 of 4 time
                // units gives 0.25.
                args->set("threshold", ease_value(0, 1, elapsed / reveal_time, ease));
                for (Cut& c : cuts) copy_into(*args, *c.args);
                notify_up_to(store, targets, elapsed / reveal_time);
                if (rate > 0) {
                    // Fractions of a spark are carried over. At a rate of 30 and steps of 1/60,
                    // each tick adds 0.5, so one spark is thrown every second tick.
                    accum += rate * (elapsed - last);
                    last = elapsed;
                    if (accum >= 1) {
                        // With 2.4 saved up, two sparks are thrown and 0.4 stays for the next
                        // tick.
                        const int n = static_cast<int>(accum);
                        accum -= n;
                        emit_front_fx(store, *self, *args, n, args->get("threshold").number_or(0));
                    }
                }
                co_await next_tick();
            }
            // The last pass of the loop usually falls short of the end: 3.98 of 4 gives 0.995. The
            // end value is set outright so that overlays with an arrival of 1 can finish and the
            // remaining targets are told.
            args->set("threshold", 1.0);
            notify_up_to(store, targets, 1);
        }
        // The front has passed everywhere, so the night ground is drawn plainly, the cut pieces go
        // and the day ground is hidden beneath it.
        shade_driver(store, self, args, false);
        strip_cuts(store, cuts);
        nightfall_set_day_bg_hidden(store, true);
        while (!flag(*self, "triggered")) co_await next_tick();
    }
}

// ---- the overlays ----

// The entity whose front the overlay follows: the one of `transition_id`
// (stage 16's corruption steps), else the first of `nightfall_name`.
EntityPtr find_driver(Store& store, const Entity& self) {
    // An id, once given, decides alone; the name is not tried when that id finds nothing.
    if (const Value id = free_field(self, "transition_id"); !id.is_nil()) return stage_08_kit::by_id(store, id);
    return find_entity(store, free_field(self, "nightfall_name").string_or(k_nightfall));
}

// The overlay drawn as the night piece, just in front of the day one.
void holder_look(Entity& self, const Entity& target_t, std::optional<double> style) {
    // Names are taken from the template afresh, patterns included, so the `restyle` at the end
    // works again after each change of spot. Both entities must have a render part; the callers
    // check that.
    for (std::size_t i = 0; i < self.render->sprites.size(); ++i) {
        Sprite& s = *self.render->sprites[i];
        if (i < target_t.render->sprites.size()) {
            const Sprite& t = *target_t.render->sprites[i];
            s.name = t.name;
            s.offset = t.offset;
            s.z = t.z;
            s.flip_x = t.flip_x;
            s.hidden = t.hidden;
            s.sort_y_offset = t.sort_y_offset.value_or(0) - 0.1;
        } else {
            // The overlay may have more sprites than the night piece; the surplus ones must not
            // show.
            s.hidden = true;
        }
    }
    // A night piece of a style of its own shows that style, as it will once swapped.
    restyle(self, target_t.tower && target_t.tower->terrain_style ? target_t.tower->terrain_style : style);
}

// Hides the overlay while no bare spot lies under it. `holder_look` sets the hidden flags again
// once a spot is back.
void empty_look(Entity& self) {
    if (self.render)
        for (const Ref<Sprite>& s : self.render->sprites) s->hidden = true;
}

// Follows a driver's front until it has covered the overlay and the day piece below, then acts
// once. `replace_from` removes the day piece, a pair of `swap_from` and `swap_to` exchanges it and
// drops the overlay, and `hide_from` just hides it. In the first and last case the overlay stays
// as the night piece.
Task<> overlay_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (flag(*self, "_final_applied")) co_return;
    // Nothing of it shows before it has its driver's front.
    {
        TablePtr none = Table::make();
        none->set("threshold", 0.0);
        shade_frames(store, *self, none, k_reveal_shader);
    }
    const std::string swap_to(free_field(*self, "swap_to").string_or(""));
    const std::string swap_from(free_field(*self, "swap_from").string_or(""));
    const std::string hide_from(free_field(*self, "hide_from").string_or(""));
    const std::string replace_from(free_field(*self, "replace_from").string_or(""));
    const Value holder_v = free_field(*self, "holder_id");
    const std::optional<std::string> holder_id =
        holder_v.is_string() ? std::optional<std::string>(holder_v.string_or("")) : std::nullopt;
    // Set for swap overlays whose night template is known. Further down, its presence selects the
    // swap rules for the look and the arrival.
    const EntityPtr target_t = swap_to.empty() || !store.services.db ? EntityPtr() : store.services.db->find_template(swap_to);
    const auto day_style = [&]() -> std::optional<double> {
        const EntityPtr day = swap_from.empty() ? EntityPtr() : first_within(store, swap_from, where(*self), holder_id);
        return day && day->tower ? day->tower->terrain_style : std::nullopt;
    };
    if (target_t && target_t->render && self->render) {
        holder_look(*self, *target_t, day_style());
    } else if (self->render) {
        // An overlay with sprites of its own gets the same small step in sort order as one that
        // borrows the night piece's look.
        for (const Ref<Sprite>& s : self->render->sprites) s->sort_y_offset = s->sort_y_offset.value_or(0) - 0.1;
    }
    co_await next_tick();
    const Vec2 at = where(*self);
    // The driver's sprite to follow, counted from 1; smaller values are raised to 1 before the
    // conversion to an unsigned number.
    const std::size_t sid = static_cast<std::size_t>(std::max(1.0, field(*self, "transition_sid", 1)));
    const std::string day_shader(free_field(*self, "transition_shader").string_or(k_reveal_shader));
    EntityPtr hide_target, cut_target, replaced;
    // One inverted record for each kind of day piece. They are wired to the frames now and filled
    // from the driver's record in the loop, once it has been found.
    TablePtr hide_args = Table::make(), cut_args = Table::make(), replace_args = Table::make();
    for (const TablePtr& r : {hide_args, cut_args, replace_args}) r->set("invert", 1.0);
    if (!hide_from.empty() && (hide_target = first_within(store, hide_from, at)))
        shade_frames(store, *hide_target, hide_args, day_shader);
    // The day spot dissolves out under the night one; a tower built on it
    // meanwhile keeps its look (its terrain has no night style), so the
    // overlay then shows nothing until the tower is sold.
    const auto wire_cut = [&](const EntityPtr& onto) {
        // Called at every check, so an unchanged spot costs nothing. On a change, the old piece
        // loses its shader before the new one is wired.
        if (onto == cut_target) return;
        if (alive_here(store, cut_target)) strip(*cut_target);
        cut_target = onto;
        if (cut_target) shade_frames(store, *cut_target, cut_args, day_shader);
    };
    if (!swap_from.empty()) wire_cut(first_within(store, swap_from, at, holder_id));
    if (!replace_from.empty() && (replaced = first_within(store, replace_from, at)))
        shade_frames(store, *replaced, replace_args, "p_corrupt_reveal");
    EntityPtr driver;
    TablePtr args;
    std::optional<double> arrival_value;
    std::string mode = "holder";
    double next_check = store.tick_ts;
    TableStamp copied;  // the record as last copied into the three above
    // Finds the driver and draws the overlay with the driver's own record, not a copy, so each new
    // threshold reaches it directly. It runs again when the driver has gone or the overlay's look
    // has changed, because `shade_frames` skips hidden sprites.
    const auto share = [&]() {
        driver = find_driver(store, *self);
        args = driver ? driver_record(*driver, sid) : TablePtr();
        if (!args) return;
        // The driver's own shader when its frame carries one.
        std::string shader(k_reveal_shader);
        if (driver->render && sid <= driver->render->frames.size() && driver->render->frames[sid - 1] &&
            driver->render->frames[sid - 1]->shader)
            shader = driver->render->frames[sid - 1]->shader->name;
        shade_frames(store, *self, args, shader);
    };
    // The last arrival's inputs: the front's record only changes while the
    // front moves, and the pieces rarely move, so most ticks measure nothing.
    std::vector<double> look, measured_look;
    std::vector<TableStamp> measured_record;
    // Works out the threshold at which the overlay may act, and keeps the result while neither the
    // record nor the measured pieces have changed.
    const auto arrive = [&]() {
        // The inner tables are alive while the record holds them unchanged.
        const bool same_record = !measured_record.empty() && measured_record.front().holds(args.get()) &&
                                 std::all_of(measured_record.begin() + 1, measured_record.end(),
                                             [](const TableStamp& t) { return t.still(); });
        look.clear();
        add_look(look, store, self);
        add_look(look, store, target_t ? cut_target : hide_target);
        if (arrival_value && same_record && look == measured_look) return;
        // Keeps the new look for the next comparison and reuses the other vector's storage.
        std::swap(look, measured_look);
        if (!same_record) {
            measured_record.clear();
            add_record(measured_record, *args);
        }
        if (target_t) {
            double v = full_cover(store, *self, *args, false);
            // Both pieces must be covered: with 0.6 for the overlay and 0.75 for the day spot, the
            // swap waits for 0.75.
            if (alive_here(store, cut_target)) v = std::max(v, full_cover(store, *cut_target, *args, false));
            arrival_value = v;
        } else if (!replace_from.empty()) {
            // A replacement waits for the end of the sweep, wherever the piece stands.
            arrival_value = 1;
        } else {
            double v = full_cover(store, *self, *args, false);
            if (alive_here(store, hide_target)) v = std::max(v, full_cover(store, *hide_target, *args, false));
            const double amp = args->get("noise_amp").number_or(0);
            // Adds the width of the soft edge, so the piece is not hidden while it still fades.
            // With v = 0.5, a width of 0.06, a softness of 0.04 and an amplitude of 0.25, this
            // gives 0.5 + 0.1 / 1.25 = 0.58.
            v += (args->get("edge_width").number_or(0) + args->get("edge_softness").number_or(0)) / (1 + amp);
            arrival_value = std::min(v, 1.0);
        }
    };
    while (true) {
        // The player may build or sell on the spot while the overlay waits, so what lies beneath
        // is looked up again every 0.25.
        if (target_t && !swap_from.empty() && time_reached(store.tick_ts, next_check)) {
            next_check = store.tick_ts + 0.25;
            const EntityPtr spot = first_within(store, swap_from, at, holder_id);
            const EntityPtr tower = spot ? EntityPtr() : tower_over(store, swap_from, at, holder_id);
            // The tower's id is part of the mode, so one tower giving way to another also counts
            // as a change.
            const std::string now = spot ? "holder" : tower ? "tower:" + std::to_string(tower->id) : "none";
            wire_cut(spot);
            if (now != mode) {
                mode = now;
                if (spot && target_t->render && self->render)
                    holder_look(*self, *target_t, spot->tower ? spot->tower->terrain_style : std::nullopt);
                else
                    empty_look(*self);
                // The new look may have shown sprites that were hidden when the shader was last
                // wired, so they are wired again.
                share();
            }
        }
        if (!alive_here(store, driver)) share();
        if (args) {
            arrive();
            // The driver's record changes only while its front moves.
            if (!copied.holds(args.get())) {
                for (const TablePtr& r : {hide_args, cut_args, replace_args}) copy_into(*args, *r);
                copied = TableStamp::of(args.get());
            }
        }
        const double threshold = args ? args->get("threshold").number_or(0) : 0;
        // Until a driver's record has been found there is no arrival value, so the loop cannot end
        // by accident at threshold 0.
        if (arrival_value && threshold >= *arrival_value) break;
        co_await next_tick();
    }
    // From here on the overlay is drawn whole, as the front has passed over it.
    strip(*self);
    if (!replace_from.empty()) {
        if (alive_here(store, replaced)) {
            hide_all(replaced);
            strip(*replaced);
            queue_remove(store, replaced);
        } else {
            behaviour_log(store).warning("nightfall_dissolve: no encontré \"%s\" en (%s,%s)", replace_from, at.x, at.y);
        }
    } else if (!swap_from.empty() && !swap_to.empty()) {
        // The night piece is queued, not inserted at once, and the overlay that looked like it is
        // queued for removal along with it.
        do_swap(store, swap_from, swap_to, at, false, holder_id);
        if (alive_here(store, cut_target) && !cut_target->pending_removal) strip(*cut_target);
        queue_remove(store, self);
    } else if (!hide_from.empty()) {
        // The day piece stays in the store, hidden and without its shader; it is not removed.
        if (hide_target && store.entities.contains(hide_target->id)) {
            hide_all(hide_target);
            strip(*hide_target);
        } else {
            behaviour_log(store).warning("nightfall_dissolve: no encontré \"%s\" en (%s,%s)", hide_from, at.x, at.y);
        }
    }
}

// ---- the portals ----

void apply_portal_want(Store& store, const EntityPtr& self, bool& busy_until_end) {
    (void)busy_until_end;
    // The wish stays in `_want` after it has been met. Comparing it with `_state` is what keeps
    // the portal from replaying its animation each tick.
    const Value want = free_field(*self, "_want");
    const std::string_view state = free_field(*self, "_state").string_or("close");
    if (!want.is_string() || want.string_or("") == state) return;
    const bool open = want.string_or("") == "open";
    set(*self, "_state", Value(std::string(open ? "open" : "close")));
    // `_mute_sfx` holds for a single change: it is cleared right after, so the next one is heard
    // again.
    if (!flag(*self, "_mute_sfx")) queue_sound(store, name_of(free_field(*self, open ? "sound_open" : "sound_close")));
    set(*self, "_mute_sfx", false);
    // Starts the one-time animation and leaves the name of the loop after it in `_intro_loop`,
    // where `portal_intro_running` picks it up.
    start_anim(store, self, open ? "on_in" : "off_in", false);
    set(*self, "_intro_loop", Value(std::string(open ? "on_loop" : "off_idle")));
}

// The intro animation plays out before the loop and the next wish.
bool portal_intro_running(Store& store, const EntityPtr& self) {
    // No string in `_intro_loop` means that no intro is under way, and the portal is free to take
    // a wish.
    const Value next = free_field(*self, "_intro_loop");
    if (!next.is_string()) return false;
    if (!animation_finished(store, self, 1)) return true;
    // Clearing the field and returning false lets the caller act on a waiting wish in the same
    // tick.
    start_anim(store, self, next.string_or(""), true);
    set(*self, "_intro_loop", Value());
    return false;
}

Task<> portal_update(EntityPtr self, Store& store, Ref<MainScript>) {
    set(*self, "_state", Value("close"));
    bool busy = false;
    while (true) {
        // Wishes made during an intro are not queued; the latest one counts. If `_want` goes to
        // "close" and back to "open" while the opening plays, nothing further happens.
        if (!portal_intro_running(store, self)) apply_portal_want(store, self, busy);
        co_await next_tick();
    }
}

// A portal that opens by itself while enemies pass through its tunnels, and closes once they have
// been empty for `close_delay`.
Task<> portal_update_auto(EntityPtr self, Store& store, Ref<MainScript>) {
    set(*self, "_state", Value("close"));
    std::vector<EntityPtr> tunnels;
    std::optional<double> empty_since;
    bool busy = false;
    const Table* pis = free_field(*self, "tunnel_place_pis").if_table();
    while (true) {
        // Looked up every tick until at least one tunnel is found; after that the list stays as it
        // is.
        if (tunnels.empty() && pis) {
            for (const auto& [id, e] : store.entities) {
                if (!e->tunnel || !e->tunnel->place_pi) continue;
                for (const Value& v : pis->array())
                    if (v.number_or(-1) == *e->tunnel->place_pi) tunnels.push_back(e);
            }
        }
        bool traffic = false;
        for (const EntityPtr& t : tunnels) traffic = traffic || !t->tunnel->picked_enemies.empty();
        if (flag(*self, "_force_open") || traffic) {
            empty_since.reset();
            set(*self, "_want", Value("open"));
        } else {
            // The delay counts from the first idle tick. With a `close_delay` of 2 and the last
            // enemy gone at 10, the portal closes at 12; an enemy at 11 clears the mark and the
            // count starts over.
            if (!empty_since) empty_since = store.tick_ts;
            if (time_reached(store.tick_ts - *empty_since, field(*self, "close_delay"))) set(*self, "_want", Value("close"));
        }
        if (!portal_intro_running(store, self)) apply_portal_want(store, self, busy);
        co_await next_tick();
    }
}

// Takes the portal number and the action, and merely notes the wish; animation and sound follow in
// the portal's own update.
void portal_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    const Value number = args.size() > 0 ? args[0] : Value();
    const std::string action(args.size() > 1 ? args[1].string_or("") : "");
    std::optional<double> n = number.if_number() ? std::optional<double>(*number.if_number()) : std::nullopt;
    // The number may also arrive as text. It counts if the whole text was read: "3" is accepted,
    // "3a" is not, and text without a number ends in the caught exception.
    if (!n && number.is_string()) {
        try {
            std::size_t used = 0;
            const std::string s(number.string_or(""));
            const double d = std::stod(s, &used);
            if (used == s.size()) n = d;
        } catch (const std::exception&) {
        }
    }
    // The event is bound to five portal templates, so a number meant for another portal is normal
    // and passes without a message.
    if (!n || *n != field(*self, "portal_idx", -1)) return;
    if (action != "open" && action != "close") {
        behaviour_log(store).error("stage_18_portal: action invalida %s (portal %s)", action, *n);
        return;
    }
    set(*self, "_want", Value(action));
}

// ---- the door ----

Task<> door_update(EntityPtr self, Store& store, Ref<MainScript>) {
    set(*self, "_state", Value("close"));
    while (true) {
        const Value want = free_field(*self, "_want");
        if (want.is_string() && want.string_or("") != free_field(*self, "_state").string_or("close")) {
            const bool open = want.string_or("") == "open";
            set(*self, "_state", want);
            const Value sound = free_field(*self, open ? "sound_open" : "sound_close");
            if (sound.is_string())
                queue_sound(store, name_of(sound),
                            Value(Table::make_record({{"delay", fts(field(*self, open ? "sound_open_frame" : "sound_close_frame"))}})));
            // Waits for the whole movement, so a wish that changes meanwhile is taken up
            // afterwards. `_state` was set before it, which lets `door_on_nightfall` pick the idle
            // animation of the position the door is heading for.
            co_await y_play(store, self, open ? "open_in" : "open_out");
            start_anim(store, self, open ? "open_idle" : "closed_idle", true);
        }
        co_await next_tick();
    }
}

void door_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    const std::string action(args.empty() ? "" : args[0].string_or(""));
    if (action != "open" && action != "close") {
        behaviour_log(store).error("stage_18_puerta: action invalida %s", action);
        return;
    }
    set(*self, "_want", Value(action));
}

}  // namespace

namespace s18 {

// Changes the artwork and keeps the door's position. A door that has no `_state` yet counts as
// closed.
void door_on_nightfall(const EntityPtr& door, Store& store) {
    if (!door || !door->render || door->render->sprites.empty()) return;
    door->render->sprites.front()->prefix = Name("animations_puerta_st_18_terreno_2Def");
    start_anim(store, door, free_field(*door, "_state").string_or("close") == "open" ? "open_idle" : "closed_idle", true);
}

void fire_door(Store& store, std::string_view action) {
    const Value args[] = {Value(std::string(action))};
    dispatch_event(store, k_door_event, args);
}

// Hides or shows the day ground for both the sweep and the look put in place at once.
void nightfall_set_day_bg_hidden(Store& store, bool hidden) {
    for (const EntityPtr& e : find_all(store, "decal_background"))
        if (e->render)
            for (const Ref<Sprite>& s : e->render->sprites) s->hidden = hidden;
}

// Puts in place at once what a finished sweep leaves behind. It works once per driver, and
// `_final_applied` also keeps the driver's own update from starting if it has not run yet.
void nightfall_apply_final(const EntityPtr& self, Store& store) {
    if (!self || flag(*self, "_final_applied")) return;
    set(*self, "_final_applied", true);
    // Must be read before the flag is set below: it tells whether overlays exist that will do the
    // swaps.
    const bool swaps_direct = !flag(*self, "_swap_spawned");
    set(*self, "_swap_spawned", true);
    set(*self, "triggered", false);
    set(*self, "skip_anim", false);
    hide_sprite_1(self, false);
    TablePtr args = driver_record(*self);
    if (!args) args = make_record(store, self);
    // Overlays that are already waiting read this record, so the full threshold lets them finish
    // in their own update.
    args->set("threshold", 1.0);
    strip(*self);
    tint_night(*self);
    nightfall_set_day_bg_hidden(store, true);
    for (const EntityPtr& o : find_all(store, k_overlay)) {
        // Swapping and replacing overlays are left to their own update, which acts on the
        // threshold just set. Those below are finished here.
        if (free_field(*o, "swap_to").is_string() || free_field(*o, "replace_from").is_string()) continue;
        if (free_field(*o, "nightfall_name").string_or(k_nightfall) != self->template_name.view()) continue;
        set(*o, "_final_applied", true);
        show_all(o, true);
        strip(*o);
        if (const Value h = free_field(*o, "hide_from"); h.is_string())
            if (const EntityPtr t = first_within(store, h.string_or(""), where(*o))) show_all(t, false);
    }
    // With overlays already spawned, swapping here as well would exchange the same places a second
    // time.
    if (!swaps_direct) return;
    const Table* list = free_field(*self, "swap_list").if_table();
    for (const Value& item : list ? list->array() : std::vector<Value>{}) {
        const std::string from(rec(item, "from").string_or("")), to(rec(item, "to").string_or(""));
        for (const EntityPtr& e : swap_places(store, from)) do_swap(store, from, to, where(*e), true);
    }
}

void close_portals(Store& store) {
    for (const EntityPtr& p : find_all_t(&store, "decal_stage_18_portal", true)) set(*p, "_want", Value("close"));
}

// Notes the wish and whether it is to be heard; the portal's update uses up the mute mark when it
// starts to open.
void open_top_portals(Store& store, bool silent) {
    for (std::string_view t : {"decal_stage_18_portal_2", "decal_stage_18_portal_4"})
        if (const EntityPtr p = find_entity(store, t)) {
            set(*p, "_want", Value("open"));
            set(*p, "_mute_sfx", silent);
        }
}

void set_front_portals_hidden(Store& store, bool hidden) {
    for (int i = 1; i <= 4; ++i) hide_sprite_1(find_entity(store, "decal_stage_18_portal_" + std::to_string(i)), hidden);
}

void swap_portals_to_phase_2(Store& store) {
    for (int i = 1; i <= 4; ++i) {
        const EntityPtr p = find_entity(store, "decal_stage_18_portal_" + std::to_string(i));
        if (!p || !p->render || p->render->sprites.empty()) continue;
        // The new artwork goes straight to its resting animation. The pending `_intro_loop` is
        // dropped, or the portal would still take an interrupted intro as running.
        p->render->sprites.front()->prefix = Name("st_18_terreno_2_animations_portal_" + std::to_string(i) + "Def");
        set(*p, "_intro_loop", Value());
        start_anim(store, p, free_field(*p, "_state").string_or("close") == "open" ? "on_loop" : "off_idle", true);
    }
    for (const auto& [id, e] : store.entities) {
        if (!e->tunnel) continue;
        for (std::optional<Name>* fx : {&e->tunnel->pick_fx, &e->tunnel->place_fx}) {
            if (!*fx) continue;
            // Matches the full first-phase names, so effects already changed stay as they are when
            // this runs again.
            if ((*fx)->view() == "fx_stage_18_portal_efecto") *fx = Name("fx_stage_18_portal_efecto_t2");
            else if ((*fx)->view() == "fx_stage_18_portal_efecto_flip") *fx = Name("fx_stage_18_portal_efecto_t2_flip");
        }
    }
}

// Starts the fades and returns the longest `fade_time`, without waiting. Times of 1.5 and 2 give
// 2; the instant way removes the water and gives 0.
double start_water_fades(Store& store, bool instant) {
    double longest = 0;
    for (std::string_view t : {"decal_stage_18_water_1", "decal_stage_18_water_2"}) {
        const EntityPtr w = find_entity(store, t);
        if (!w) continue;
        if (instant) {
            hide_sprite_1(w, true);
            queue_remove(store, w);
            continue;
        }
        if (w->tween) {
            // The tween's time starts from this tick, so the fade runs from its beginning however
            // long the water has been there.
            w->tween->ts = store.tick_ts;
            w->tween->disabled = false;
        }
        longest = std::max(longest, field(*w, "fade_time"));
    }
    return longest;
}

Task<> y_fade_phase_1_water(Store& store, bool instant, std::optional<double> max_wait) {
    const double longest = start_water_fades(store, instant);
    if (instant || longest <= 0) co_return;
    // `max_wait` shortens the wait, not the fade: with a fade of 2 and a limit of 0.5, the script
    // goes on after 0.5 while the water is still fading.
    const double wait = max_wait ? std::min(longest, *max_wait) : longest;
    if (wait > 0) co_await y_wait(store, wait);
}

void swap_body_to_phase_2(Store& store) {
    if (const EntityPtr body = find_entity(store, k_body); body && body->render && !body->render->sprites.empty()) {
        body->render->sprites.front()->prefix = Name("vuduva_fase2_balconDef");
        start_anim(store, body, "idle", true);
    }
    if (const EntityPtr c = find_entity(store, k_vuduva_ctl)) {
        set(*c, "_bolts_off", true);
        if (const Table* q = free_field(*c, "_queue").if_table()) {
            // The casts still waiting are gathered in a new table in their old order, leaving out
            // "gem_blast"; the queue is then replaced as a whole.
            TablePtr kept = Table::make();
            for (const Value& e : q->array())
                if (rec(e, "skill").string_or("") != "gem_blast") kept->push(e);
            set(*c, "_queue", Value(kept));
        }
        set(*c, "hold_casts", false);
    }
}

void hide_back_portal(Store& store) {
    hide_sprite_1(find_entity(store, "decal_stage_18_portal_back"), true);
    const auto place = [&](std::string_view t, Vec2 at) {
        const EntityPtr e = make_at(store, t, at);
        if (!e) return;
        // The flip is set before the insertion, so it is in place when the piece enters the store.
        if (e->editor) e->editor->extra.set("flip", 1.0);
        insert_now(store, e);
    };
    place("decal_defend_point5", {515, 44});
    place("decal_defense_flag5", {440, 40});
    place("decal_defense_flag5", {590, 40});
}

void remove_balcon_masks(Store& store) {
    std::vector<EntityPtr> gone = find_all(store, "decal_stage_18_balcon_layer");
    // These overlays share one template with the others, so the name of the first sprite tells
    // them apart.
    for (const EntityPtr& o : find_all(store, k_overlay))
        if (o->render && !o->render->sprites.empty() && o->render->sprites.front()->name.view() == "stage_18_balcon_layer_02")
            gone.push_back(o);
    for (const EntityPtr& e : gone) {
        hide_all(e);
        queue_remove(store, e);
    }
}

void remove_puerta_night_overlay(Store& store) {
    for (const EntityPtr& o : find_all(store, k_overlay))
        if (o->render && !o->render->sprites.empty() &&
            o->render->sprites.front()->name.view() == "stage_18_18_puerta_terreno_2")
            queue_remove(store, o);
}

// The second-phase look in one go. With `sync` the night is complete on return; otherwise it is
// left to the triggered driver.
void apply_night_visuals(Store& store, bool sync) {
    (void)start_water_fades(store, true);
    if (sync)
        nightfall_apply_final(find_entity(store, k_nightfall), store);
    else
        trigger_nightfall(store, true);
    remove_balcon_masks(store);
    hide_back_portal(store);
    swap_body_to_phase_2(store);
    if (const EntityPtr door = find_entity(store, k_door)) {
        set(*door, "_want", Value("close"));
        set(*door, "_state", Value("close"));
        // Wish and state were both set to "close" just before, so the closed idle animation is
        // chosen and the door's update finds nothing to play.
        door_on_nightfall(door, store);
    }
    remove_puerta_night_overlay(store);
    for (const EntityPtr& spawner : find_all(store, k_spawner)) on_nightfall(spawner, store);
    swap_portals_to_phase_2(store);
    // Comes after the change of artwork, so the two portals open with their second-phase
    // animations, and without a sound.
    open_top_portals(store, true);
}

}  // namespace s18

void register_stage_18_night_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t["stage_18_nightfall"].update = &nightfall_update;
    t["nightfall_dissolve"].update = &overlay_update;
    t["decal_stage_18_portal"].update = &portal_update;
    t["decal_stage_18_portal_auto"].update = &portal_update_auto;
    t["decal_stage_18_puerta"].update = &door_update;
}

// The five portal templates share one handler, which tells them apart by `portal_idx`; the door
// has its own event.
void bind_stage_18_events(EntityDb& db) {
    for (int i = 1; i <= 4; ++i)
        stage_08_kit::bind_event(db, "decal_stage_18_portal_" + std::to_string(i), k_portal_event, &portal_on_event);
    stage_08_kit::bind_event(db, "decal_stage_18_portal_back", k_portal_event, &portal_on_event);
    stage_08_kit::bind_event(db, k_door, k_door_event, &door_on_event);
}

}  // namespace zq::game
