/*
 * Makes the render frames of an entity's sprites and does the rarer parts of their refresh:
 * skeletal frames, lazily kept animation state and following another entity. Sprites and frames
 * are paired by index, which insert_sprites sets up and the later walks rely on. In the lazy
 * state, as_of is the refresh the stored values belong to and seen the last one that met the
 * sprite; while they differ, the stored values are out of date. update_tracking overwrites what
 * the first pass wrote to a follower's frame, so it has to run after it.
 */
#include "framework/sim/render_sprites.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "framework/core/random.hpp"

namespace zq::render_detail {
namespace {

// Scale-then-rotate of (x, y) by (sx, sy, r).
Vec2 scale_rotate(Vec2 v, double sx, double sy, double r) {
    // The scale comes first, as unequal scales give another result after the turn: (1, 0) by (2,
    // 1) and 0.2 gives (2 cos 0.2, 2 sin 0.2).
    const double c = std::cos(r);
    const double s = std::sin(r);
    return {v.x * sx * c - v.y * sy * s, v.x * sx * s + v.y * sy * c};
}

// The state at refresh `k` of its clock, as advance_sprite finds it with the stand-in.
FixedAnimationDb::Position lazy_position(const Sprite& s, const SpriteClock::Refresh& at) {
    if (!s.animated.raw()) return {};
    // The same clock as in advance_sprite, but with the time recorded for that refresh, so an
    // earlier refresh can be worked out later.
    const double clock = at.ts - s.ts.raw() + s.time_offset.raw();
    return FixedAnimationDb::position_at(clock, s.loop.raw(), s.fps ? *s.fps : 30, at.frames);
}

// The entry of the followed frame's skeleton at the named attach point.
const SkeletalEntry* attach_entry(const RenderFrame* tf, const std::optional<Name>& point) {
    // Two lookups lead to the entry: the name gives an attach number, and the frame's own table
    // turns that into a place in its entries, counted from 1. A miss at any step gives null, and
    // the follower then uses the followed sprite's transform alone.
    if (!tf || !tf->exo_frame || !point) return nullptr;
    const SkeletalFrame& frame = *tf->exo_frame;
    if (!frame.exo || frame.exo->attach_points.empty()) return nullptr;
    auto idx = frame.exo->attach_idx.find(point->view());
    if (idx == frame.exo->attach_idx.end()) return nullptr;
    auto at = frame.a.find(idx->second);
    if (at == frame.a.end() || at->second < 1 || static_cast<std::size_t>(at->second) > frame.entries.size()) {
        return nullptr;
    }
    return &frame.entries[static_cast<std::size_t>(at->second) - 1];
}

}  // namespace

void insert_sprites(const Entity& e, Store& store) {
    Render& render = *e.render;
    const StageServices& services = store.services;
    auto& frames = own_frames(render);
    // Frames past the sprite list (carried by a copy of a larger entity) go as well.
    for (std::size_t i = render.sprites.size(); i < frames.size(); ++i) {
        take_out_own(store, frames[i], e.id);
    }
    frames.resize(render.sprites.size());
    for (std::size_t i = 0; i < render.sprites.size(); ++i) {
        // As the plain handle: the write is the render system's own (see own_frames).
        std::shared_ptr<RenderFrame>& slot = frames[i];
        // The old frame leaves the store before its handle is dropped, so inserting an entity
        // again does not draw it twice.
        take_out_own(store, slot, e.id);
        slot.reset();
        // A missing sprite keeps an empty slot, so later sprites and frames still share their
        // index; the refreshes skip such pairs.
        if (!render.sprites[i]) continue;
        Sprite& s = *render.sprites[i];
        auto f = std::make_shared<RenderFrame>();
        f->owner = e.id;
        f->draw_order = sprite_draw_order(s.draw_order, i, e.id);
        f->z = s.z;
        f->sort_y = s.sort_y;
        f->sort_y_offset = s.sort_y_offset;
        if (auto c = rgba_from(s.extra.get("color"))) f->color = rgb(*c);
        if (const std::string* shader = s.extra.get("shader").if_string(); shader && services.shaders) {
            f->shader = services.shaders->get(*shader);
            f->shader_args = s.extra.get("shader_args");
        }
        // A negative start puts the sprite partway into its animation: a draw of 0.5 with
        // random_ts = 2 gives ts = -1, a clock one second ahead.
        if (s.random_ts && services.random) s.ts = -services.random->real() * *s.random_ts;
        // The slot takes its copy before the move below empties f.
        slot = f;
        store.render_frames.push_back(std::move(f));
    }
}

void mark_hidden_parts(RenderFrame& f, const Sprite& s) {
    // Empty marks mean that nothing is hidden; otherwise there is one mark per entry. Clearing
    // first keeps marks of an earlier frame or setting from staying behind.
    f.exo_hidden.clear();
    if (!f.exo_frame || !s.exo_hide_prefix || s.exo_hide_prefix->empty()) return;
    const auto& entries = f.exo_frame->entries;
    const Skeleton* skeleton = f.exo_frame->exo.get();
    f.exo_hidden.assign(entries.size(), false);
    if (!skeleton) return;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const SkeletalEntry& entry = entries[j];
        // Every kind but an attach point (8) is a drawn part, delta lines included.
        if (entry.type == 8 || entry.index < 1 || static_cast<std::size_t>(entry.index) > skeleton->parts.size()) {
            continue;
        }
        const std::string& part = skeleton->parts[static_cast<std::size_t>(entry.index) - 1].name;
        // A fragment counts anywhere in the part's name, not just at its start, and an empty
        // fragment would match every part.
        f.exo_hidden[j] = std::any_of(s.exo_hide_prefix->begin(), s.exo_hide_prefix->end(),
                                      [&](const std::string& fragment) { return part.find(fragment) != part.npos; });
    }
}

[[gnu::noinline]] void show_skeletal_frame(RenderFrame& f, const Sprite& s, Name image, const StageServices& services) {
    if (!services.skeletons) return;
    if (auto frame = services.skeletons->f(image.view())) {
        // Read before the next line moves the frame handle away.
        f.exo = frame->exo;
        f.exo_frame = std::move(frame);
        // Marks go by entry position, which can differ from frame to frame, so they are made anew
        // with each frame shown.
        mark_hidden_parts(f, s);
    }
}

// The inputs have not changed since refresh `as_of`, so the runs at any
// later refresh follow from them; the sync flag needs only the last two
// (and, never set, the first), as update_sync_flag's recurrence shows.
void settle_lazy(Sprite& s, std::uint32_t k) {
    SpriteLazy& l = s.lazy;
    const SpriteClock& c = *l.clock;
    const std::uint32_t m = l.as_of;
    l.as_of = k;
    const FixedAnimationDb::Position now = lazy_position(s, c.refreshes[k]);
    // One refresh on, the stored runs are already those of refresh k - 1; after a longer gap they
    // are worked out from its recorded time.
    const double last_runs = k - 1 == m ? s.runs.raw() : lazy_position(s, c.refreshes[k - 1]).runs;
    std::optional<bool>& flag = s.sync_flag.raw();
    // A flag never set would have been set at refresh m + 1, so the first-frame test holds for
    // that refresh alone. With m = 4, settling at 5 tests for frame 1, while settling at 7
    // compares the runs of 7 and 6.
    if (s.sync_idx) {
        flag = now.index == *s.sync_idx;
    } else if (!flag && k == m + 1) {
        flag = now.index == 1;
    } else {
        flag = now.runs != last_runs;
    }
    s.runs.raw() = now.runs;
    s.frame_idx.raw() = now.index;
    if (s.animated.raw()) {
        auto& names = *static_cast<FixedAnimationDb::FrameNames*>(c.names.get());
        s.frame_name.raw().emplace(names.at(s.prefix, s.name, now.index, c.refreshes[k].frames));
    }
}

void shadow_refresh(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                    const FixedAnimationDb* animations) {
    SpriteLazy& l = s.lazy;
    // These four are all that advance_sprite writes to a sprite of the lazy kind, so swapping them
    // in and out lets the same code refresh the copy and leaves the sprite's own state as it was.
    const auto swap_state = [&] {
        std::swap(s.runs.raw(), l.shadow_runs);
        std::swap(s.frame_idx.raw(), l.shadow_frame_idx);
        std::swap(s.frame_name.raw(), l.shadow_frame_name);
        std::swap(s.sync_flag.raw(), l.shadow_sync_flag);
    };
    swap_state();
    advance_sprite(s, f, ts, services, animations);
    swap_state();
}

void start_shadow(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                  const FixedAnimationDb* animations) {
    SpriteLazy& l = s.lazy;
    l.shadowed = true;
    l.shadow_runs = s.runs.raw();
    l.shadow_frame_idx = s.frame_idx.raw();
    l.shadow_frame_name = s.frame_name.raw();
    l.shadow_sync_flag = s.sync_flag.raw();
    shadow_refresh(s, f, ts, services, animations);
}

[[gnu::noinline]] void enter_lazy(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                                  const FixedAnimationDb* animations, const std::shared_ptr<SpriteClock>& clock) {
    SpriteLazy& l = s.lazy;
    const auto k = static_cast<std::uint32_t>(clock->refreshes.size() - 1);
    // Settled while the sprite still holds its old clock: the pending refreshes are numbered by
    // that one, and it may be replaced below.
    if (l.as_of != l.seen) sprite_settle(s);
    if (l.seen == k && l.clock == clock) {
        l.shadowed = false;
        advance_sprite(s, f, ts, services, animations);
        return;
    }
    if (l.clock != clock) l.clock = clock;
    // The stored values now stand for the refresh just before this one, however old they are. At k
    // = 0 this wraps round, and the comparisons in settle_lazy wrap the same way.
    l.as_of = k - 1;
    l.seen = k;
    if (k_sprite_lazy_check) {
        start_shadow(s, f, ts, services, animations);
    }
}

void update_tracking(const Entity& e, double ts, const Store& store, bool drawn) {
    Render& render = *e.render;
    const std::size_t n = std::min(render.sprites.size(), render.frames.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!render.sprites[i] || !render.frames[i]) continue;
        Sprite& s = *render.sprites[i];
        if (!s.track_id) continue;
        RenderFrame& f = *render.frames[i];
        auto followed = store.entities.find(*s.track_id);
        // Without a target the frame keeps what the first pass gave it, its own entity's place
        // included.
        if (followed == store.entities.end() || !followed->second) continue;
        const Entity& target = *followed->second;
        if (!s.track_sprite_id) {
            if (drawn) f.pos = entity_pos(target, f.pos);
            continue;
        }
        if (!target.render) continue;
        const double wanted = *s.track_sprite_id;
        const auto& sprites = target.render->sprites;
        // Sprite numbers count from 1. Written as a negated range so that a NaN is turned away
        // too, before the cast to an index.
        if (!(wanted >= 1 && wanted <= static_cast<double>(sprites.size()))) continue;
        const auto ti = static_cast<std::size_t>(wanted) - 1;
        if (!sprites[ti]) continue;
        const Sprite& t = *sprites[ti];
        // Done before the drawn check, since behaviours read the flag in a headless store as well.
        // The follower's own limit goes before the target's, but its own runs are counted in both
        // cases.
        hide_after(s, s.hide_after_runs ? s.hide_after_runs : t.hide_after_runs);
        if (!drawn) continue;
        const auto& target_frames = target.render->frames;
        const RenderFrame* tf = ti < target_frames.size() ? target_frames[ti].get() : nullptr;

        const double sx_t = t.flip_x ? -1 : 1;
        const double sy_t = t.flip_y ? -1 : 1;
        // Two mirrors cancel out, so the frame is flipped only when exactly one of the sprites is.
        f.flip_x = s.flip_x != t.flip_x;
        f.flip_y = s.flip_y != t.flip_y;

        double r = s.r;
        Vec2 scale = s.scale.value_or(Vec2{1, 1});
        Vec2 offset = s.offset;
        double attach_alpha = 1;
        if (const SkeletalEntry* a = attach_entry(tf, s.track_attach_point)) {
            const double esx = s.track_ignore_scale ? 1 : a->sx;
            const double esy = s.track_ignore_scale ? 1 : a->sy;
            const double er = s.track_ignore_rotation ? 0 : a->r;
            // The entry's y is negated, and its turn is added to the offset here but taken from
            // the sprite's own r below.
            offset = Vec2{a->x, -a->y} + scale_rotate(offset, esx, esy, er);
            r -= er;
            scale = {scale.x * esx, scale.y * esy};
            attach_alpha = a->alpha;
        }

        const Vec2 t_scale = t.scale.value_or(Vec2{1, 1});
        f.pos = t.pos ? *t.pos : entity_pos(target, f.pos);
        f.offset = t.offset + scale_rotate({offset.x * sx_t, offset.y * sy_t}, t_scale.x, t_scale.y, t.r);
        // A single mirror reverses the sense of the turn; with both axes flipped the signs cancel.
        f.r = sx_t * sy_t * r + t.r;
        if (t.scale) scale = {scale.x * t.scale->x, scale.y * t.scale->y};
        f.scale = scale;
        f.z = s.z;
        f.sort_y = s.sort_y ? s.sort_y : t.sort_y;
        f.sort_y_offset = s.sort_y_offset ? s.sort_y_offset : t.sort_y_offset;
        f.draw_order = sprite_draw_order(s.draw_order ? s.draw_order : t.draw_order, i, e.id);
        // Sprite opacities run to 255 and the attach point's to 1: 0.5 with two full sprites gives
        // 127.5.
        f.alpha = attach_alpha * s.alpha / 255 * t.alpha / 255 * 255;
        f.hidden = s.hidden || t.hidden || ts < s.ts || ts < t.ts;
    }
}

}  // namespace zq::render_detail
