// Stage 11's darkness: the aura that makes the enemies outside the camp's
// light untargetable, the lighting controller that fades the overlays and
// lights the torches at each camp level, the torches, and the eyes that
// glow in the dark before and during the first waves.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_11.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// Height of the light's ellipse over its width: a radius of 200 reaches 200 sideways and 126
// upright. The targeting test in shadow_update and the drawn cut-out both use it, so changing it
// in one place alone would part what looks lit from what can be targeted.
constexpr double k_aspect = 0.63;
// The darkness's veil and how far its light fades either side of the
// ellipse's rim, as a share of the radius.
constexpr std::string_view k_darkness_effect = "p_lit_ellipse";
constexpr double k_light_rim = 0.12;

// Works in two passes over the same ellipse: the first bans enemies outside it, the second frees
// those that have come in. The handle kept in `marked` lets the second pass undo exactly the ban
// that the first one pushed. The aura is read anew at the start of a round, so a changed radius or
// place counts from the next one.
Task<> shadow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::map<EntityId, std::pair<EntityPtr, BanHandle>> marked;
    while (true) {
        const Aura& a = *self->aura;
        const Vec2 centre = where(*self);
        for (const auto& [id, e] : store.entities) {
            // An enemy already in `marked` is passed over, otherwise a new ban would pile up on it
            // each round and a single pop would not free it.
            if (!e->enemy || !e->unit || !e->vis || !e->health || e->health->dead || marked.contains(id)) continue;
            // The match is tested both ways: the enemy's flags against the aura's bans, and the
            // enemy's bans against the aura's flags. A hit in either leaves the enemy out of the
            // darkness's reach.
            if ((e->vis->flags & a.vis_bans) || (e->vis->bans & a.vis_flags)) continue;
            if (is_inside_ellipse(where(*e), centre, a.radius, k_aspect)) continue;
            // Without a handle there is nothing to pop later, so the enemy is not recorded and is
            // tried again in the next round.
            if (const std::optional<BanHandle> h = push_bans(store, *e->vis, F_ALL)) {
                marked.emplace(id, std::pair{e, *h});
                e->extra.set("_pushed_bans", true);
            }
        }
        // The iterator moves on by hand because entries are erased on the way; erase returns the
        // next valid one.
        for (auto it = marked.begin(); it != marked.end();) {
            const EntityPtr& e = it->second.first;
            if (e->unit && e->vis && is_inside_ellipse(where(*e), centre, a.radius, k_aspect)) {
                pop_bans(store, *e->vis, it->second.second);
                e->extra.set("_pushed_bans", Value());
                it = marked.erase(it);
            } else if (!store.entities.contains(it->first)) {
                // The enemy has left the store, so its record is dropped without popping. The map
                // holds its own pointer, which keeps the entity readable until this point.
                it = marked.erase(it);
            } else {
                ++it;
            }
        }
        // An enemy that crosses the rim can keep its former state for up to about 0.2 s.
        co_await y_wait(store, 0.2);
    }
}

// An overlay's sprites fade and show together.
void set_alpha(const EntityPtr& e, double a) {
    if (!e || !e->render) return;
    for (const auto& s : e->render->sprites) s->alpha = a;
}

// Changes visibility alone and leaves the alpha as it is, so lights_update calls it just before
// the fade-in drives the alpha.
void show_all(const EntityPtr& e) {
    if (!e || !e->render) return;
    for (const auto& s : e->render->sprites) s->hidden = false;
}

// Each overlay is one veil over the ground with its level's light cut out
// of it as it is drawn: the lit ellipse of the aura at that level (the
// level's radius, 0.63 of it upright), following the aura where it stands.
void cut_the_light(Store& store, const std::string& prefix) {
    const EntityPtr aura = s35_find(store, k_s11_aura);
    if (!aura || !aura->aura || !store.services.shaders) return;
    const Vec2 at = where(*aura);
    // Both levels' overlays are served, shown or not, since lights_update has the two on screen
    // together while it changes level.
    for (int level = 1; level <= 2; ++level) {
        const EntityPtr overlay = s35_find(store, prefix + "_lvl" + std::to_string(level));
        if (!overlay || !overlay->render) continue;
        // A level with no entry in radius_levels falls back to the radius the aura has now.
        const double r = s11_nth(*aura, "radius_levels", level, aura->aura->radius);
        // Sprites and frames are paired by index, so the loop stops at the shorter of the two
        // lists.
        for (std::size_t i = 0; i < overlay->render->sprites.size() && i < overlay->render->frames.size(); ++i) {
            const std::shared_ptr<RenderFrame>& f = overlay->render->frames[i];
            if (!f) continue;
            Sprite& s = *overlay->render->sprites[i];
            // The record is the sprite's, filled in place: the drawing sees each tick's light.
            TablePtr args = s.extra.get("shader_args").is_table() ? s.extra.get("shader_args").as_table() : TablePtr();
            if (!args) {
                args = Table::make();
                s.extra.set("shader_args", Value(args));
            }
            // The y is turned over against REF_H, so the shader gets the centre measured from the
            // opposite edge to the one entities count from.
            args->set("center", Table::make({at.x, REF_H - at.y}));
            args->set("radius", Table::make({r, k_aspect * r}));
            args->set("edge", k_light_rim);
            // The shader is looked up once for a frame and kept, while the arguments are handed
            // over on each call.
            if (!f->shader) f->shader = store.services.shaders->get(k_darkness_effect);
            f->shader_args = Value(args);
        }
    }
}

// Waits for the `_ease` flag, then runs one level change from start to end: old eyes removed, the
// new overlay faded in, that level's torches lit, the overlay of the level below faded out. The
// two fades follow each other, so a change takes about twice `ease_durations`.
Task<> lights_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // A request set before this script first runs is dropped here.
    s11_set(*self, "_ease", false);
    const std::string prefix = s11_text(*self, "shadow_decal_prefix");
    while (true) {
        cut_the_light(store, prefix);
        // `_ease_from` and `_ease_to` serve here as a gate: both must be numbers for the change to
        // start, but the fades run between fixed alphas of 0 and 255.
        if (s11_flag(*self, "_ease") && self->extra.get("_ease_from").is_number() && self->extra.get("_ease_to").is_number()) {
            const int level = static_cast<int>(s11_num(*self, "_camp_level", 1));
            // A zero or negative duration becomes one frame.
            const double duration = std::max(s11_num(*self, "ease_durations", 1), 1.0 / FPS);
            std::vector<EntityPtr> torches;
            for (const EntityPtr& t : find_all_t(&store, s11_text(*self, "torch_t")))
                if (s11_num(*t, "camp_level") == level) torches.push_back(t);
            for (const EntityPtr& e : find_all_t(&store, "decal_stage_11_spider_eyes_", true)) {
                // These three names are matched in full, so the eyes spawned under them stay and
                // any other template sharing the prefix is removed.
                const std::string_view n = e->template_name.view();
                if (n == "decal_stage_11_spider_eyes_small" || n == "decal_stage_11_spider_eyes_medium" ||
                    n == "decal_stage_11_spider_eyes_big")
                    continue;
                queue_remove(store, e);
            }
            // The new veil is brought to full alpha before the old one starts to fade, so the
            // ground is not left without a veil between the two.
            if (const EntityPtr overlay = s35_find(store, prefix + "_lvl" + std::to_string(level))) {
                show_all(overlay);
                const EaseSetter fade_in = [overlay](double v) { set_alpha(overlay, v); };
                co_await y_ease_key(store, fade_in, 0, 255, duration, EaseKind::quad_in);
            }
            // Showing the first sprite is also the signal to the torch: torch_update waits for
            // exactly that before it plays its lighting animation.
            for (const EntityPtr& t : torches) t->render->sprites.front()->hidden = false;
            co_await next_tick();
            // For level 2 this is the `_lvl1` overlay. For level 1 the name ends in `_lvl0`, and
            // when no such overlay exists the fade-out is skipped.
            if (const EntityPtr before = s35_find(store, prefix + "_lvl" + std::to_string(level - 1))) {
                const EaseSetter fade_out = [before](double v) { set_alpha(before, v); };
                co_await y_ease_key(store, fade_out, 255, 0, duration, EaseKind::quad_in);
            }
            // The flag stays on through both fades and is cleared after them, so one request gives
            // one change.
            s11_set(*self, "_ease", false);
        }
        co_await next_tick();
    }
}

// The light is a separate entity, placed at the torch plus `light_offset` (no offset counts as
// zero). Its id is stored rather than a pointer, and torch_update looks it up again. The torch is
// inserted even when no light could be made.
bool torch_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Vec2 at = where(*self) + point_of(self->extra.get("light_offset")).value_or(Vec2{});
    if (const EntityPtr light = s35_spawn(store, s11_text(*self, "torch_light_t"), at))
        self->extra.set("_torch_light", static_cast<double>(light->id));
    return true;
}

// Sleeps until lights_update unhides the torch's first sprite, then plays the lighting animation
// on torch and light together and leaves both looping. With `skip_to_loop` set the lighting
// animation is left out. The script then ends, as the loops need no more driving.
Task<> torch_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (self->render->sprites.front()->hidden) co_await next_tick();
    const double* id = self->extra.get("_torch_light").if_number();
    const EntityPtr light = id ? find_entity(store, static_cast<EntityId>(*id)) : EntityPtr();
    if (!s11_flag(*self, "skip_to_loop")) {
        if (light) {
            light->render->sprites.front()->hidden = false;
            animation_start(light, Name("spawn"), std::nullopt, store.tick_ts, false, 1);
        }
        animation_start(self, Name("spawn"), std::nullopt, store.tick_ts, false, 1);
        // The wait is on the torch's own animation, and the light changes to its loop in the same
        // tick, whatever the length of its own.
        co_await y_animation_wait(store, self);
    }
    animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true, 1);
    if (light) animation_start(light, Name("loop"), std::nullopt, store.tick_ts, true, 1);
}

// ---- the eyes in the dark ----

using SidePoints = std::map<std::string, std::vector<Vec2>>;

// Turns a table of boxes, keyed by side name with two opposite corners each, into a cluster of
// random points for each side. An entry without a string key or without both corners is skipped,
// so its side is missing from the result and y_eyes later drops what was meant for it.
SidePoints spread_points(Store& store, const Value& boxes) {
    SidePoints out;
    const Table* t = boxes.if_table();
    if (!t) return out;
    t->for_each([&](const Key& k, const Value& v) {
        const Table* box = v.if_table();
        if (!k.is_string() || !box) return;
        const std::optional<Vec2> lo = point_of(box->get(Key(1.0)));
        const std::optional<Vec2> hi = point_of(box->get(Key(2.0)));
        if (!lo || !hi) return;
        // Corners are cut to whole numbers before the draw: a box from 100.7 to 140.2 gives an x
        // from 100 to 140.
        const PointGenerator gen = [lo = *lo, hi = *hi](Store& s) {
            return Vec2{static_cast<double>(stage_object_kit::irand(s, static_cast<int>(lo.x), static_cast<int>(hi.x))),
                        static_cast<double>(stage_object_kit::irand(s, static_cast<int>(lo.y), static_cast<int>(hi.y)))};
        };
        out[k.string()] = generate_blue_noise_cluster(store, 20, 15, gen);
    });
    return out;
}

// What is still to be spawned at one side. The order of `counts` must match `kinds` in y_eyes and
// the columns of a spawn_sequence row.
struct EyesEntry {
    std::string side;
    int counts[3] = {0, 0, 0};  // swarms, severals, singles
};

// Spawns what the entries hold, one pair of eyes at a time in random order, pausing after each,
// and returns when the counts are used up. `points` is a reference held across waits, so the
// caller must keep it alive and unchanged by awaiting this to its end, as eyes_update does.
Task<> y_eyes(Store& store, EntityPtr self, const SidePoints& points, std::vector<EyesEntry> entries) {
    // The code below relies on this: `points.at` would throw for an unknown side, and a side
    // without points would leave nothing to index.
    std::erase_if(entries, [&](const EyesEntry& e) { return !points.contains(e.side) || points.at(e.side).empty(); });
    const char* kinds[3] = {"swarm_t", "several_t", "single_t"};
    while (!entries.empty()) {
        const auto pick = static_cast<std::size_t>(stage_object_kit::irand(store, 0, static_cast<int>(entries.size()) - 1));
        EyesEntry& e = entries[pick];
        const int total = e.counts[0] + e.counts[1] + e.counts[2];
        if (total > 0) {
            // The kind is drawn in proportion to what is left. With counts 2, 1 and 3 the draw is
            // from 1 to 6: 1 and 2 give a swarm, 3 a several, 4 to 6 a single.
            const int r = stage_object_kit::irand(store, 1, total);
            const int kind = r <= e.counts[0] ? 0 : r <= e.counts[0] + e.counts[1] ? 1 : 2;
            // Counted down before the spawn, so a template that cannot be made still uses up its
            // turn and the loop comes to an end.
            --e.counts[kind];
            const std::vector<Vec2>& pts = points.at(e.side);
            const Vec2 at = pts[static_cast<std::size_t>(stage_object_kit::irand(store, 0, static_cast<int>(pts.size()) - 1))];
            if (const EntityPtr d = s35_spawn(store, s11_text(*self, kinds[kind]), at);
                d && d->render && !d->render->sprites.empty())
                d->render->sprites.front()->ts = store.tick_ts;
            co_await y_wait(store, stage_object_kit::irand(store, static_cast<int>(s11_num(*self, "wait_min", 1)),
                                                            static_cast<int>(s11_num(*self, "wait_max", 2))));
        }
        // Also clears out an entry that came in with nothing to spawn, which costs no wait.
        if (e.counts[0] + e.counts[1] + e.counts[2] == 0) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(pick));
    }
}

// A row is side, swarms, severals, singles: {"left", 2, 0, 1} becomes side "left" with counts 2,
// 0, 1. A missing number is 0, and a wave without a list gives no entries, on which y_eyes returns
// at once.
std::vector<EyesEntry> wave_entries(const Entity& self, double wave) {
    std::vector<EyesEntry> out;
    const Table* seq = self.extra.get("spawn_sequence").if_table();
    const Table* list = seq ? seq->get(Key(wave)).if_table() : nullptr;
    if (!list) return out;
    for (const Value& v : list->array()) {
        const Table* row = v.if_table();
        if (!row) continue;
        EyesEntry e;
        e.side = std::string(row->get(Key(1.0)).string_or(""));
        for (int i = 0; i < 3; ++i) e.counts[i] = static_cast<int>(row->get(Key(2.0 + i)).number_or(0));
        out.push_back(e);
    }
    return out;
}

// With no list the name comes back empty, and y_eyes drops that entry unless a box carries the
// very same key.
std::string random_side(Store& store, const Value& sides) {
    const Table* t = sides.if_table();
    const std::vector<Value> list = t ? t->array() : std::vector<Value>{};
    if (list.empty()) return "";
    return std::string(list[static_cast<std::size_t>(stage_object_kit::irand(store, 0, static_cast<int>(list.size()) - 1))]
                           .string_or(""));
}

// Plays a wave's own sequence when the wave number changes, and between those sends a few single
// eyes at random intervals until the wave in `waves_phases` is reached. From that wave on the
// points come from the second set of boxes and the periodic eyes stop.
Task<> eyes_update(EntityPtr self, Store& store, Ref<MainScript>) {
    SidePoints points = spread_points(store, self->extra.get("swarm_boxes"));
    int phase = 1;
    // Starts at the present wave, so the sequence of the wave already standing is not played.
    double last_wave = store.wave_group_number;
    double clock = store.tick_ts;
    const auto bounds = [&](const char* lo, const char* hi) {
        return static_cast<double>(stage_object_kit::irand(store, static_cast<int>(s11_num(*self, lo)),
                                                           static_cast<int>(s11_num(*self, hi))));
    };
    double interval = bounds("pre_battle_periodic_eyes_min", "pre_battle_periodic_eyes_max");
    // Without a configured wave the limit is so high that the first phase simply goes on.
    const double phase_wave = s11_nth(*self, "waves_phases", 1, 1e9);
    while (true) {
        const double wave = store.wave_group_number;
        // The boxes change before the sequence is played, so the eyes of that wave already appear
        // at the new points.
        if (phase == 1 && wave >= phase_wave) {
            phase = 2;
            points = spread_points(store, self->extra.get("swarm_boxes_phase2"));
        }
        if (wave != last_wave) {
            std::vector<EyesEntry> entries = wave_entries(*self, wave);
            co_await y_eyes(store, self, points, std::move(entries));
        }
        const auto singles = [&](const std::string& side) {
            EyesEntry e;
            e.side = side;
            e.counts[2] = stage_object_kit::irand(store, 1, 3);
            return std::vector<EyesEntry>{e};
        };
        if (wave == 0 && time_passed(store.tick_ts - clock, interval)) {
            std::vector<std::string> sides;
            for (const auto& [side, pts] : points) sides.push_back(side);
            const std::string side = sides.empty() ? "" : sides[static_cast<std::size_t>(stage_object_kit::irand(store, 0, static_cast<int>(sides.size()) - 1))];
            std::vector<EyesEntry> entries = singles(side);
            co_await y_eyes(store, self, points, std::move(entries));
            // Counted from the end of the visit, so the time spent spawning does not eat into the
            // next interval.
            clock = store.tick_ts;
            interval = bounds("pre_battle_periodic_eyes_min", "pre_battle_periodic_eyes_max");
        } else if (wave >= 1 && wave < phase_wave && time_passed(store.tick_ts - clock, interval)) {
            const Table* periodic = self->extra.get("periodic_sequence").if_table();
            Value sides;
            if (periodic) sides = periodic->get(Key(wave));
            std::vector<EyesEntry> entries = singles(random_side(store, sides));
            co_await y_eyes(store, self, points, std::move(entries));
            clock = store.tick_ts;
            // The shorter or longer battle interval is drawn after the first visit of the battle;
            // until then the one drawn before it still runs.
            interval = bounds("periodic_eyes_min", "periodic_eyes_max");
        }
        // Takes the number read at the top of the round and not the store's present one, as y_eyes
        // may have waited through a wave change. The change is then seen in the next round.
        last_wave = wave;
        co_await next_tick();
    }
}

}  // namespace

// Ties the scripts to their templates by name. The torch needs both of its hooks: insert makes the
// light whose id update reads.
void register_stage_11_dark_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s11_aura].update = &shadow_update;
    t[k_s11_shadows].update = &lights_update;
    t["decal_stage_11_torch"].insert = &torch_insert;
    t["decal_stage_11_torch"].update = &torch_update;
    t["controller_stage_11_spider_eyes_decos"].update = &eyes_update;
}

}  // namespace zq::game
