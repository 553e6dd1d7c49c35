// Stage 16: the script that corrupts the golden grove after waves 4 and 9
// (a cinematic with two death riders, or at once when cutscenes are
// skipped; from the start in the modes without a story), the riders' fog
// and the corruption decals whose front sweeps the grove and corrupts each
// tree as it passes it.

#include "game/stages/stage_16.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/reveal_front.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/world/level_entities.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::set;

// Waits for the waves that set off each corruption, stages the riders' cinematic or skips it, and
// steers the decal's sweep through flags kept on the decal. level16_update hands a phase to
// apply_corruption, which sets `triggered` and `skip_anim`; bg_corrupt_update, the decal's own
// script, takes those flags and raises one threshold that both the shader and the tree events
// follow. Modes that start corrupted go through s16_apply_final instead, whose flags make the same
// script settle at once. quad_screen_rect supplies the mask rectangles that turn a tree's place
// into the moment the front reaches it.
std::optional<std::array<double, 4>> quad_screen_rect(const Store& store, Vec2 pos, const Sprite& s) {
    const ImageDb* images = store.services.images;
    // A headless run has no image database; it gets no rectangle here, and measure falls back to
    // the whole screen.
    if (!images) return std::nullopt;
    const std::shared_ptr<const ImageDesc> img = images->s(s.name.view());
    if (!img || img->quad[2] <= 0 || img->quad[3] <= 0) return std::nullopt;
    const Vec2 scale = s.scale.value_or(Vec2{1, 1});
    const double sx = img->ref_scale * scale.x, sy = img->ref_scale * scale.y;
    const Vec2 a = s.anchor;
    // World y grows upwards and screen y downwards, so y is flipped here and the anchor is counted
    // from the other end as 1 - a.y below.
    const double x = pos.x + s.offset.x, y = REF_H - (pos.y + s.offset.y);
    // The anchor refers to the untrimmed image, so the margin cut off on the left has to be put
    // back: a 1024 wide image at x 512 with anchor 0.5, scale 1 and 100 trimmed starts at 512 -
    // (512 - 100) = 100.
    const double left = x - (a.x * img->size.x - img->trim[0]) * sx;
    const double top = y - ((1 - a.y) * img->size.y - img->trim[1]) * sy;
    return std::array<double, 4>{left, top, img->quad[2] * sx, img->quad[3] * sy};
}

namespace {

constexpr int k_stage = 16;
constexpr double k_cam_pan_time = 1.8;
constexpr double k_riders_entry_delay = 0;
constexpr double k_riders_laugh_delay = 1.5;
constexpr double k_shader_sound_delay = 0;
constexpr double k_default_reveal_time = 3;

// One corruption: the end of wave after_wave sets it off, its riders come rider_interval seconds
// apart, and the sweep starts shader_delay seconds after the last of them.
struct Phase {
    int after_wave;
    std::string_view decal;
    double rider_interval;
    double shader_delay;
    std::string_view sound;
    Vec2 camera;
    std::array<int, 2> rider_paths;
};

// Must stay in wave order, since level16_update works from front to back and finishes one phase
// before it looks at the next. The sweep starts about 1.8 + 1 + 5 = 7.8 seconds into the first
// cinematic and 1.8 + 2 + 5 = 8.8 into the second.
constexpr std::array<Phase, 2> k_corruptions = {{
    {4, k_s16_corrupt_1, 1, 5, "Stage16GoldenGroveCorruption1", {820, 500}, {6, 2}},
    {9, k_s16_corrupt_2, 2, 5, "Stage16GoldenGroveCorruption2", {270, 380}, {1, 3}},
}};

Value pair(double x, double y) {
    return Value(Table::make({x, y}));
}

// Reads a number from a script table by its 1-based index. A value that is no table, is too short
// or holds no number there gives the fallback, so callers can pass optional fields straight in.
double part(const Value& v, std::size_t i, double fallback) {
    const Table* t = v.if_table();
    return t && t->length() >= i ? t->at(i).number_or(fallback) : fallback;
}

// ---- the corruption decal ----

// One mask's reveal record: what the renderer's front and the tree
// targets read. The frame shares it, so both see the same values.
struct MaskRecord {
    // Held by pointer, so a new `threshold` written here reaches the frames and the sprites'
    // shader_args without handing the table over again.
    TablePtr args;
    // Left, top, width and height on screen. The zero size it starts with makes arrivals pass the
    // mask over until measure has filled it in.
    std::array<double, 4> rect{0, 0, 0, 0};
};

// Makes one record per sprite rather than per entry of `masks`, so that one index means the same
// sprite, frame and record in the rest of the decal's code. A sprite without an entry gets origin
// (0, 0), no noise and a noise scale of 6.
std::vector<MaskRecord> mask_records(const Entity& self) {
    std::vector<MaskRecord> out;
    const Table* masks = free_field(self, "masks").if_table();
    const std::size_t n = self.render ? self.render->sprites.size() : 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const Table* m = masks && masks->length() >= i ? masks->at(i).if_table() : nullptr;
        MaskRecord r;
        r.args = Table::make();
        r.args->set("origin", m ? m->get("origin") : pair(0, 0));
        r.args->set("noise_amp", m ? m->get("noise_amp").number_or(0) : 0.0);
        r.args->set("noise_scale", m ? m->get("noise_scale").number_or(6) : 6.0);
        r.args->set("threshold", 0.0);
        out.push_back(std::move(r));
    }
    return out;
}

// Builds the front from the same table the shader is given, so a tree's arrival rests on the
// origin, noise and distance scale that are drawn. The fallbacks 0.8 and 0.6 are what measure
// works out for a 1024 x 768 mask, whose diagonal is 1280.
RevealFront front_of(const MaskRecord& r) {
    RevealFront f;
    const Value origin = r.args->get("origin");
    f.origin_u = part(origin, 1, 0);
    f.origin_v = part(origin, 2, 0);
    const Value dist = r.args->get("dist_scale");
    f.dist_u = part(dist, 1, 0.8);
    f.dist_v = part(dist, 2, 0.6);
    f.noise_amp = r.args->get("noise_amp").number_or(0);
    f.noise_scale = r.args->get("noise_scale").number_or(6);
    return f;
}

// The mask's place on screen and the scale of its radial distance: from
// the image database when the stage is drawn (each mask is cut to its half
// of the grove), else the grove's whole 1024 x 768 for a headless run.
void measure(const Store& store, const Entity& self, std::size_t i, MaskRecord& r) {
    const Sprite& s = *self.render->sprites[i];
    std::optional<std::array<double, 4>> rect = quad_screen_rect(store, where(self), s);
    double w = REF_W, h = REF_H;
    if (const ImageDb* images = store.services.images) {
        if (const std::shared_ptr<const ImageDesc> img = images->s(s.name.view())) {
            // The trimmed size is used because u and v in arrivals run over the trimmed rectangle,
            // not the whole image.
            w = img->size.x - img->trim[0] - img->trim[2];
            h = img->size.y - img->trim[1] - img->trim[3];
        }
    }
    r.rect = rect.value_or(std::array<double, 4>{0, 0, REF_W, REF_H});
    const double d = std::hypot(w, h);
    // Dividing by the diagonal makes the distance from corner to corner 1 whatever the mask's
    // shape: a 600 x 800 mask gets (0.6, 0.8).
    if (d > 0) r.args->set("dist_scale", pair(w / d, h / d));
    r.args->set("mask_rect", Value(Table::make({r.rect[0], r.rect[1], r.rect[2], r.rect[3]})));
}

// A tree to corrupt, or a spot to swap (`swap` set), when the front reaches it.
struct TreeTarget {
    std::string tree;
    double arrival = 0;
    bool fired = false;
    const Table* swap = nullptr;
};

// A free build spot the corruption reaches takes its corrupt look: the
// spot of `holder_id` that is still of `swap_from` (within 8 of the item's
// point) becomes a `swap_to` on the same spot. A tower standing there is
// left alone.
void do_swap(Store& store, const Table& item) {
    const std::string from(item.get("swap_from").string_or("")), to(item.get("swap_to").string_or(""));
    const std::string id(item.get("holder_id").string_or(""));
    const Vec2 at{item.get("x").number_or(0), item.get("y").number_or(0)};
    for (const auto& [eid, e] : store.entities) {
        if (!e->tower_holder || !e->tower || e->pending_removal || e->template_name.view() != from) continue;
        if (e->tower->holder_id != id || distance(where(*e), at) > 8) continue;
        // The new spot keeps the old one's rally point, or its position when it has none, and
        // takes over the holder id so that it can still be found by it.
        const Vec2 rally = e->tower->default_rally_pos ? Vec2{e->tower->default_rally_pos->x, e->tower->default_rally_pos->y}
                                                       : where(*e);
        insert_tower(store, to, item.get("style").number_or(1), where(*e), rally, std::nullopt, Value(id));
        stage_object_kit::remove_spot(store, e);
        // One item swaps one spot. Leaving here also means the walk over store.entities does not
        // go on after the insertion.
        return;
    }
}

void fire_corromper(Store& store, std::string_view tree) {
    // With no handler bound no tree would react, so the event is not sent and the miss is logged.
    if (!store.event_handlers.contains(std::string(k_s16_corrupt_event))) {
        game_log(store).error("stage_16_bg_corrupt: sin handlers para corromper_tree");
        return;
    }
    const Value args[] = {Value(std::string(tree))};
    dispatch_event(store, k_s16_corrupt_event, args);
}

// The arrival value of each item of a list of points on the masks.
std::vector<TreeTarget> arrivals(Store& store, const Entity& self, const std::vector<MaskRecord>& masks,
                                 std::string_view list_key) {
    std::vector<TreeTarget> out;
    const bool swaps = list_key == "overlay_list";
    const Table* list = free_field(self, list_key).if_table();
    for (const Value& item : list ? list->array() : std::vector<Value>{}) {
        const Table* t = item.if_table();
        if (!t) continue;
        // The arrival of 0 stays for a point that no mask holds, so such a tree is corrupted in
        // the first step of the sweep instead of being lost.
        TreeTarget target{std::string(t->get("tree").string_or("")), 0, false, swaps ? t : nullptr};
        const double x = t->get("x").number_or(0), y = t->get("y").number_or(0);
        bool inside = false;
        // The first mask that holds the point decides; where two masks overlap, the order of the
        // sprites settles which front counts.
        for (const MaskRecord& m : masks) {
            if (m.rect[2] <= 0 || m.rect[3] <= 0) continue;
            // Turns the world point into 0..1 across the mask, with v counted from the top. On a
            // mask that fills the screen, a tree at (512, 576) gives u = 0.5 and v = (768 - 576) /
            // 768 = 0.25.
            const double u = (x - m.rect[0]) / m.rect[2], v = (REF_H - y - m.rect[1]) / m.rect[3];
            if (u < 0 || u > 1 || v < 0 || v > 1) continue;
            target.arrival = reveal_arrival(front_of(m), u, v);
            inside = true;
            break;
        }
        if (!inside && !swaps)
            game_log(store).warning(
                "stage_16_bg_corrupt: (%s,%s) fuera de las máscaras, \"%s\" se corrompe al arrancar el barrido", x, y,
                target.tree);
        out.push_back(std::move(target));
    }
    return out;
}

// The trees in the order the front reaches them; the spots and pieces of
// the overlay list follow the front through their own overlays.
std::vector<TreeTarget> sweep_targets(Store& store, const Entity& self, const std::vector<MaskRecord>& masks) {
    std::vector<TreeTarget> out = arrivals(store, self, masks, "corromper_list");
    // fire_up_to stops at the first target the front has not reached, so the list must ascend. The
    // stable sort keeps trees with equal arrivals in the order of the decal's list.
    std::stable_sort(out.begin(), out.end(), [](const TreeTarget& a, const TreeTarget& b) { return a.arrival < b.arrival; });
    return out;
}

// Fires the targets the front has passed, each once per list however often this is called. With
// arrivals 0.2, 0.5 and 0.9, a value of 0.6 fires the first two and leaves at the third; a later
// call with 1 skips those two and fires the last.
void fire_up_to(Store& store, std::vector<TreeTarget>& targets, double value) {
    for (TreeTarget& t : targets) {
        if (t.arrival > value) break;
        if (t.fired) continue;
        t.fired = true;
        if (t.swap)
            do_swap(store, *t.swap);
        else
            fire_corromper(store, t.tree);
    }
}

std::shared_ptr<RenderFrame> frame_at(const Entity& self, std::size_t i) {
    if (!self.render || i >= self.render->frames.size()) return {};
    return self.render->frames[i];
}

// The frames carry the reveal while a sweep may run, and the corruption's
// colours always.
void dress_frames(Store& store, const Entity& self, const std::vector<MaskRecord>& masks, bool shader) {
    const Value colour = free_field(self, "mask_color");
    for (std::size_t i = 0; i < masks.size(); ++i) {
        // A frame that does not exist yet is skipped. The waiting and sweeping loops call this
        // each tick, so it is dressed once it appears.
        const std::shared_ptr<RenderFrame> f = frame_at(self, i);
        if (!f) continue;
        if (colour.is_table())
            f->color = std::array<double, 3>{part(colour, 1, 255), part(colour, 2, 255), part(colour, 3, 255)};
        // Without a shader service the masks take the plain branch and are simply drawn whole,
        // while the trees still follow the threshold.
        if (shader && store.services.shaders) {
            f->shader = store.services.shaders->get("p_corrupt_reveal");
            f->shader_args = Value(masks[i].args);
        } else {
            f->shader.reset();
            f->shader_args = Value();
        }
    }
}

void set_threshold(std::vector<MaskRecord>& masks, double t) {
    for (MaskRecord& m : masks) m.args->set("threshold", t);
}

void show_masks(const EntityPtr& self, bool shown) {
    for (const Ref<Sprite>& s : self->render->sprites) s->hidden = !shown;
}

// One overlay per item of the overlay list, following the front of the
// decal's mask `transition_sid`: a piece that dissolves in, a decoration it
// replaces, or a free spot it swaps for its corrupt form.
void spawn_overlays(Store& store, const EntityPtr& self) {
    const Table* list = free_field(*self, "overlay_list").if_table();
    for (const Value& item : list ? list->array() : std::vector<Value>{}) {
        const Table* t = item.if_table();
        if (!t) continue;
        const EntityPtr o = make_at(store, k_s16_overlay, {t->get("x").number_or(0), t->get("y").number_or(0)});
        if (!o) continue;
        // The overlay keeps the decal's id and a mask number rather than a pointer; an item that
        // names no mask follows mask 1.
        o->extra.set("transition_id", static_cast<double>(self->id));
        o->extra.set("transition_sid", t->get("transition_sid").number_or(1));
        // Copied only when the item gives them, so an absent key leaves what the overlay's
        // template holds.
        for (const char* key : {"holder_id", "replace_from", "swap_from", "swap_to"})
            if (const Value v = t->get(key); !v.is_nil()) o->extra.set(key, v);
        if (const std::string* name = t->get("name").if_string(); name && o->render && !o->render->sprites.empty()) {
            Sprite& s = *o->render->sprites.front();
            s.name = Name(*name);
            s.z = t->get("z").number_or(s.z);
            s.sort_y_offset = t->get("sort_y_offset").number_or(0);
        }
        queue_insert(store, o);
    }
}

Task<> bg_corrupt_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The decal's flags are set after it has been queued or inserted, by apply_corruption and
    // s16_apply_final. Waiting a tick lets them finish before `_start_final` is read below.
    co_await next_tick();
    std::vector<MaskRecord> masks = mask_records(*self);
    // Each mask's record is its sprite's, where the overlays find it.
    for (std::size_t i = 0; i < masks.size(); ++i) self->render->sprites[i]->extra.set("shader_args", Value(masks[i].args));
    // The final state needs no measuring, overlays or trees here: s16_apply_final has already
    // fired the trees and swapped the spots, so the script shows the masks whole and ends.
    if (flag(*self, "_start_final")) {
        set_threshold(masks, 1);
        show_masks(self, true);
        dress_frames(store, *self, masks, false);
        co_return;
    }
    // Has to come before the first sweep, as arrivals and the shader both need the mask rectangles
    // and distance scales.
    for (std::size_t i = 0; i < masks.size(); ++i) measure(store, *self, i, masks[i]);
    // The flag lives on the decal, so its overlays are made once. They are spawned before any
    // trigger and wait for the front themselves.
    if (!flag(*self, "_overlays_spawned")) {
        set(*self, "_overlays_spawned", true);
        spawn_overlays(store, self);
    }
    const double reveal_time = field(*self, "reveal_time", k_default_reveal_time);
    // A missing or unknown ease name gives a linear sweep.
    const EaseKind ease = parse_ease(free_field(*self, "reveal_ease").string_or("linear")).value_or(EaseKind::linear);
    // One round is one sweep. After it the script waits for `triggered` again, and the next round
    // then starts from threshold 0 without stopping in the waiting loop.
    while (true) {
        set_threshold(masks, 0);
        show_masks(self, true);
        while (!flag(*self, "triggered")) {
            // s16_apply_final may settle a decal that is still waiting here. It has then cleared
            // the shader and shown the masks itself, so the script must end without dressing the
            // frames again.
            if (flag(*self, "_final_applied")) co_return;
            dress_frames(store, *self, masks, true);
            co_await next_tick();
        }
        set(*self, "triggered", false);
        // Worked out afresh for each sweep, which also clears the `fired` marks of the one before.
        std::vector<TreeTarget> targets = sweep_targets(store, *self, masks);
        if (flag(*self, "skip_anim")) {
            set(*self, "skip_anim", false);
            set_threshold(masks, 1);
            // The large value lies beyond the end of the sweep, so trees whose arrival noise has
            // pushed above 1 are corrupted too.
            fire_up_to(store, targets, 1e9);
        } else {
            if (const Table* fog = free_field(*self, "fog_fx").if_table())
                for (const Value& t : fog->array())
                    if (const std::string* name = t.if_string()) s35_spawn(store, *name);
            const double start = store.tick_ts;
            while (!time_reached(store.tick_ts - start, reveal_time)) {
                // The threshold is the eased share of the time gone by. With a linear ease and 3
                // seconds, 1.5 seconds in it is 0.5, and the trees with arrivals up to 0.5 have
                // fired by the end of this step.
                const double th = ease_value(0, 1, (store.tick_ts - start) / reveal_time, ease);
                set_threshold(masks, th);
                dress_frames(store, *self, masks, true);
                fire_up_to(store, targets, th);
                co_await next_tick();
            }
            // The loop ends before it would draw the last step, so the threshold is set to exactly
            // 1 here and the trees still left are fired.
            set_threshold(masks, 1);
            fire_up_to(store, targets, 1e9);
        }
        // The corrupt grove is drawn plainly now.
        dress_frames(store, *self, masks, false);
        while (!flag(*self, "triggered")) co_await next_tick();
    }
}

// ---- the riders' fog ----

Task<> fog_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The default of 6 puffs a second gives one about every 0.167 seconds. The lower bound keeps a
    // rate of 0 from dividing by zero; it then means one puff in 100 seconds.
    const double interval = 1 / std::max(0.01, field(*self, "emission_rate", 6));
    // Set one interval back so that the first puff comes at once.
    double last = store.tick_ts - interval;
    Vec2 dir{0, 0};
    const Value scale = free_field(*self, "trail_scale");
    while (true) {
        const EntityPtr target = stage_08_kit::by_id(store, free_field(*self, "target_id"));
        // The emitter ends itself when the cinematic marks it finished or when its rider is gone,
        // being removed or dead, so it does not outlive what it trails.
        if (flag(*self, "finished") || !target || target->pending_removal || (target->health && target->health->dead)) {
            queue_remove(store, self);
            co_return;
        }
        if (time_reached(store.tick_ts - last, interval)) {
            last = store.tick_ts;
            const Vec2 at = where(*target);
            if (target->motion) {
                const Vec2 d = target->motion->dest - at;
                const double len = std::hypot(d.x, d.y);
                // A rider standing on its destination has no direction, so the last one is kept.
                // Until it has first moved, dir is zero and the puffs appear right on it.
                if (len > 0.001) dir = d * (1 / len);
            }
            // Puts the puff behind the rider: one at (300, 200) heading right with a trail_offset
            // of 20 leaves it at (280, 200).
            const Vec2 p = at - dir * field(*self, "trail_offset");
            if (EntityPtr fx = make_at(store, free_field(*self, "trail_fx").string_or(""), p)) {
                if (fx->render && !fx->render->sprites.empty()) {
                    Sprite& s = *fx->render->sprites.front();
                    s.flip_x = frandom(store, 0, 1) < 0.5;
                    // One factor for both axes keeps the puff's shape; without a trail_scale the
                    // range is 1 to 1.
                    const double k = frandom(store, part(scale, 1, 1), part(scale, 2, 1));
                    s.scale = Vec2{k, k};
                    s.ts = store.tick_ts;
                }
                queue_insert(store, fx);
            }
        }
        co_await next_tick();
    }
}

// ---- the level script ----

Task<> y_wait_wave_end(Store& store, int n) {
    // The wave counts as over when a later group is ready or already running. The last condition
    // covers a wave with no successor, which would otherwise be waited for without end: no waves
    // left and no enemies remaining.
    while (!((store.next_wave_group_ready && store.next_wave_group_ready->get("group_idx").number_or(0) > n) || store.wave_group_number > n ||
             (store.waves_finished && !enemies_remain(store))))
        co_await next_tick();
}

EntityPtr find_decal(Store& store, std::string_view t) {
    return s35_find(store, t);
}

// Starts the sweep on the decal already in the world, or puts a new one at the centre of the
// screen. The flags are only requests; the decal's script acts on them in its own update. Returns
// null when the decal cannot be made.
EntityPtr apply_corruption(Store& store, std::string_view t, bool instant) {
    EntityPtr d = find_decal(store, t);
    if (!d) {
        d = make_at(store, t, {512, 384});
        if (!d) return {};
        queue_insert(store, d);
    }
    set(*d, "skip_anim", instant);
    set(*d, "triggered", true);
    return d;
}

struct Riders {
    std::vector<EntityPtr> riders, fog;
};

// The references outlive each wait: the phase is one of the constants above, and `out` belongs to
// the cinematic that is waiting for this task.
Task<> y_spawn_death_riders(Store& store, const Phase& phase, Riders& out) {
    queue_sound(store, Name("Stage16DeathRiderLaugh"), Value(Table::make_record({{"delay", k_riders_laugh_delay}})));
    bool first = true;
    for (const int pi : phase.rider_paths) {
        // The pause falls between riders only, so none comes before the first or after the last.
        if (!first) co_await y_wait(store, phase.rider_interval);
        first = false;
        EntityPtr r = store.services.db ? store.services.db->create_entity("enemy_death_rider") : EntityPtr();
        if (!r || !r->nav_path) throw std::runtime_error("stage 16 cannot make its death rider");
        r->nav_path->pi = pi;
        r->nav_path->spi = 1;
        r->nav_path->ni = 1;
        // The rider is moved to the start of its road before the fog is made, because the emitter
        // is placed where the rider stands.
        if (store.services.path_db)
            if (const std::optional<Vec2> p = store.services.path_db->node_pos({pi, 1, 1})) stage_08_kit::put_at(*r, *p);
        if (r->vis) {
            // The bans are put aside on the rider itself, so the cinematic can give back exactly
            // these afterwards. Until then it bans everything, takes no damage and has its first
            // timed attack switched off.
            r->extra.set("cinematic_bans", static_cast<double>(r->vis->bans));
            set_bans(*r->vis, F_ALL);
        }
        if (r->health) r->health->ignore_damage = true;
        if (const Ref<Attack> a = first_timed_attack(*r)) a->disabled = true;
        queue_insert(store, r);
        // The notice for a new enemy comes up once: the first rider marks the type as seen, so the
        // second stays quiet.
        if (!is_seen(store, "enemy_death_rider")) {
            emit_signal(store, "wave-notification", Value("icon"), Value("enemy_death_rider"));
            mark_seen(store, "enemy_death_rider");
        }
        EntityPtr fog = make_at(store, "controller_stage_16_rider_fog_emitter", where(*r));
        if (fog) {
            fog->extra.set("target_id", static_cast<double>(r->id));
            queue_insert(store, fog);
            out.fog.push_back(fog);
        }
        out.riders.push_back(r);
    }
}

Task<> y_corruption_cinematic(Store& store, const Phase& phase) {
    emit_signal(store, "show-curtains");
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    emit_signal(store, "pan-zoom-camera", Value(k_cam_pan_time),
                Value(Table::make_record({{"x", phase.camera.x}, {"y", phase.camera.y}})), Value(1.0),
                Value("in-out-sine"));
    // The riders wait until the camera has arrived, or the first would enter out of view.
    co_await y_wait(store, k_cam_pan_time + k_riders_entry_delay);
    Riders riders;
    co_await y_spawn_death_riders(store, phase, riders);
    co_await y_wait(store, std::max(0.0, phase.shader_delay));
    queue_sound(store, Name(phase.sound), Value(Table::make_record({{"delay", k_shader_sound_delay}})));
    const EntityPtr decal = apply_corruption(store, phase.decal, false);
    // Waits as long as the decal's own sweep takes. A missing decal still costs the default 3
    // seconds, so the cinematic keeps its length.
    co_await y_wait(store, decal ? field(*decal, "reveal_time", k_default_reveal_time) : k_default_reveal_time);
    for (const EntityPtr& f : riders.fog) set(*f, "finished", true);
    emit_signal(store, "hide-curtains");
    emit_signal(store, "show-gui");
    for (const EntityPtr& r : riders.riders) {
        // Several seconds have passed since the riders were spawned; one that has left the world
        // or is on its way out is not touched.
        if (!store.entities.contains(r->id) || r->pending_removal) continue;
        // Undoes what y_spawn_death_riders changed. A new restriction added there has to be lifted
        // here as well, or the riders keep it for the rest of the fight.
        if (r->vis) set_bans(*r->vis, static_cast<std::uint32_t>(r->extra.get("cinematic_bans").number_or(0)));
        if (r->health) r->health->ignore_damage = false;
        if (const Ref<Attack> a = first_timed_attack(*r)) a->disabled = false;
    }
    emit_signal(store, "end-cinematic");
}

bool skip_cutscenes(const Store& store) {
    return store.level && store.level->extra.get("skip_cutscenes").truthy();
}

Task<> level16_update(std::shared_ptr<StageScript>, Store& store) {
    const double mode = store.level_mode;
    const bool story = mode == GAME_MODE_CAMPAIGN || mode == GAME_MODE_ZQ1;
    // Outside the story both corruptions stand from the start. Blitz is the exception: it passes
    // this test and stops at the next one, so this script corrupts nothing there.
    if (!story && mode != GAME_MODE_BLITZ) {
        for (const Phase& p : k_corruptions) {
            EntityPtr d = find_decal(store, p.decal);
            if (!d) d = make_at(store, p.decal, {512, 384});
            if (d) s16_apply_final(store, d);
        }
        co_return;
    }
    co_await next_tick();
    if (!story) co_return;
    for (const Phase& p : k_corruptions) {
        // If a wave is already over the wait returns at once, so a late second phase follows
        // directly on the first.
        co_await y_wait_wave_end(store, p.after_wave);
        s912_log(store, k_stage, LogLevel::debug, "corruption after wave %s", p.after_wave);
        // Asked anew for each phase. Skipping leaves out the riders and their fog as well, not
        // just the camera work.
        if (skip_cutscenes(store))
            apply_corruption(store, p.decal, true);
        else
            co_await y_corruption_cinematic(store, p);
    }
}

}  // namespace

void s16_apply_final(Store& store, const EntityPtr& d) {
    if (flag(*d, "_final_applied")) return;
    // Inserted directly rather than through the queue, with the systems' on_queue steps run by
    // hand first, so the decal is already in the world when the events below are sent.
    if (Simulation* sim = store.services.simulation; sim && !store.entities.contains(d->id)) {
        for (const System* s : sim->systems_on_queue()) s->on_queue(d, store, true);
        sim->insert_entity(d);
    }
    set(*d, "_final_applied", true);
    set(*d, "_start_final", true);
    set(*d, "_overlays_spawned", true);
    show_masks(d, true);
    // A decal script that was waiting has dressed these frames with the reveal shader and ends
    // without clearing it, so it is taken off here.
    for (const std::shared_ptr<RenderFrame>& f : d->render->frames) {
        if (!f) continue;
        f->shader.reset();
        f->shader_args = Value();
    }
    // No front runs here, so the trees are corrupted at once in list order, without arrivals.
    const Table* list = free_field(*d, "corromper_list").if_table();
    for (const Value& item : list ? list->array() : std::vector<Value>{})
        if (const Table* t = item.if_table()) fire_corromper(store, t->get("tree").string_or(""));
    // Only items that name both forms are swapped. Pieces that merely dissolve in are not made,
    // since `_overlays_spawned` set above keeps the decal's script from spawning overlays.
    const Table* overlays = free_field(*d, "overlay_list").if_table();
    for (const Value& item : overlays ? overlays->array() : std::vector<Value>{})
        if (const Table* t = item.if_table(); t && t->get("swap_from").is_string() && t->get("swap_to").is_string())
            do_swap(store, *t);
}

StageScript stage_16_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level16_update;
    // Lists what the level must hold. The paths include the four in rider_paths, 6 and 2 for the
    // first phase and 1 and 3 for the second, so a change there belongs here too.
    LevelNeed every;
    every.entities = {{std::string(k_s16_killer), 2},
                      {std::string(k_s16_tree_cut), 1},
                      {"decal_stage_16_forest", 1},
                      {"tower_holder_stage_16_treant", 3}};
    // The riders' roads and the brigand's.
    every.paths = {{1, 2}, {2, 2}, {3, 2}, {6, 2}};
    s.needs = {every};
    return s;
}

void register_stage_16_corruption_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t["stage_16_bg_corrupt"].update = &bg_corrupt_update;
    // The same name y_spawn_death_riders makes the emitter by.
    t["controller_stage_16_rider_fog_emitter"].update = &fog_update;
}

}  // namespace zq::game
