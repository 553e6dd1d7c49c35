#pragma once
// The render system's sprite part: one render frame per sprite of an
// entity's render, made at insertion and refreshed every tick from its
// sprite (animation and skeletal frame, hidden parts, transform, opacity);
// a headless store's plain sprites worked out only when read (the lazy
// state of components_presentation.hpp); sprites that follow another entity.
// The refreshes are inline: the system's walks (render_system.cpp) call them
// for every sprite of every tick.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/render_frames.hpp"
#include "framework/sim/store.hpp"

namespace zq::render_detail {

// The render system's own writes of a render's frames count only while a
// walk lists the render: one not listed is listed afresh by the next walk.
inline std::vector<RenderListItem<std::shared_ptr<RenderFrame>>>& own_frames(Render& render) {
    if (render.walk.owner) render_list_written();
    return render.frames.uncounted();
}

/// A sprite frame's draw order: the sprite's slot, else its place in the list (from 1), and the id.
inline double sprite_draw_order(std::optional<double> slot, std::size_t index, EntityId id) {
    return k_slot * slot.value_or(static_cast<double>(index + 1)) + static_cast<double>(id);
}

/// A frame per sprite of the entity's render, in the drawing list; the frames
/// the render held before go.
void insert_sprites(const Entity& e, Store& store);

/// Marks the parts of the frame's skeleton that the sprite hides. The marks
/// live on the sprite's render frame: the skeletal frame is shared by every
/// entity that shows it.
void mark_hidden_parts(RenderFrame& f, const Sprite& s);

// A sprite that has played its runs hides itself; behaviours read the flag.
inline void hide_after(Sprite& s, const std::optional<double>& runs) {
    if (runs && s.runs >= *runs) s.hidden = true;
}

// Set on the sync frame; without one, on the first frame when never set,
// and after that whenever a run ends (so a still sprite's flag stays down).
[[gnu::always_inline]] inline void update_sync_flag(Sprite& s, double last_runs) {
    std::optional<bool>& flag = s.sync_flag.raw();
    if (s.sync_idx) {
        flag = s.frame_idx.raw() == *s.sync_idx;
    } else if (!flag) {
        flag = s.frame_idx.raw() == 1;
    } else {
        flag = s.runs.raw() != last_runs;
    }
}

// A sprite about to be refreshed eagerly: its lazy state first, and no eager copy to keep.
[[gnu::always_inline]] inline void settle_for_eager(Sprite& s) {
    if (s.lazy.as_of != s.lazy.seen) [[unlikely]] sprite_settle(s);
    if (k_sprite_lazy_check) [[unlikely]] s.lazy.shadowed = false;
}

// An unknown skeletal frame keeps the previous one on screen.
[[gnu::noinline]] void show_skeletal_frame(RenderFrame& f, const Sprite& s, Name image, const StageServices& services);

// A sprite's inline animation record: few sprites have one, so it stays out
// of the refresh's loop.
template <class Animations>
[[gnu::noinline]] void inline_animation_frame(Sprite& s, RenderFrame& f, double clock, const StageServices& services,
                                              const Animations* animations) {
    if (!animations) return;
    if (auto a = animations->fni(s.animation, clock, s.loop, s.fps)) {
        s.runs.raw() = a->runs;
        s.frame_idx.raw() = a->index;
        const Name image(a->name);
        if (s.exo) show_skeletal_frame(f, s, image, services);
    }
}

// What behaviours read of a sprite, for a store nothing draws: runs, frame
// index and name, sync flag, skeletal frame and hiding after its runs, as
// update_sprites leaves them. `animations` is the store's animation database
// (may be none), as its own type where that is known, so its lookup can be
// inlined.
template <class Animations>
[[gnu::always_inline]] inline void advance_sprite(Sprite& s, RenderFrame& f, double ts,
                                                                 const StageServices& services,
                                                                 const Animations* animations) {
    const double last_runs = s.runs.raw();
    const double clock = ts - s.ts + s.time_offset;

    // Each way shows its skeletal frame itself, so no image outlives it.
    if (!s.animation.is_nil()) [[unlikely]] {
        inline_animation_frame(s, f, clock, services, animations);
    } else if (s.animated) {
        if constexpr (std::is_same_v<Animations, FixedAnimationDb>) {
            // The stand-in is always there when it is the type, and always finds a frame.
            const InternedFrame a =
                animations->sprite_frame_kept(s.prefix, s.name, clock, s.loop, s.fps, f.animation_memo);
            s.runs.raw() = a.runs;
            s.frame_idx.raw() = a.index;
            s.frame_name.raw().emplace(a.image);
            if (s.exo) [[unlikely]] show_skeletal_frame(f, s, a.image, services);
        } else if (animations) {
            if (auto a = animations->sprite_frame_memo(s.prefix, s.name, clock, s.loop, s.fps, f.animation_memo)) {
                s.runs.raw() = a->runs;
                s.frame_idx.raw() = a->index;
                s.frame_name.raw().emplace(a->image);
                if (s.exo) [[unlikely]] show_skeletal_frame(f, s, a->image, services);
            } else {
                s.frame_name.raw().reset();
            }
        }
    } else {
        s.runs.raw() = 0;
        s.frame_idx.raw() = 1;
        if (s.exo) [[unlikely]] show_skeletal_frame(f, s, s.name, services);
    }

    update_sync_flag(s, last_runs);
    hide_after(s, s.hide_after_runs);
}

// A sprite of a headless store whose state follows from its inputs and the
// refresh times alone: the stand-in's names, no inline or skeletal frame and
// no hiding (which sets a flag many read).
[[gnu::always_inline]] inline bool lazy_kind(const Sprite& s) {
    return s.animation.is_nil() && !s.exo && !s.hide_after_runs;
}

// What the headless walk's lazy sprites share in one refresh.
struct LazyRefresh {
    const SpriteClock* clock = nullptr;  // none: every sprite is refreshed eagerly
    std::uint32_t k = 0;
};

/// The state of a lazy sprite at refresh `k` of its clock (SpriteClock::settle).
void settle_lazy(Sprite& s, std::uint32_t k);

/// Under the checking switch: the eager refresh of the sprite's copy of the eager state.
void shadow_refresh(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                    const FixedAnimationDb* animations);

/// Under the checking switch: the sprite's eager copy taken from its state as
/// it stands, then refreshed as shadow_refresh does.
void start_shadow(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                  const FixedAnimationDb* animations);

// A lazy sprite the walk meets other than right after its last refresh:
// first seen, back after a gap, from another store, or met twice in one
// refresh (then the second visit is eager, as it always was).
[[gnu::noinline]] void enter_lazy(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                                  const FixedAnimationDb* animations, const std::shared_ptr<SpriteClock>& clock);

// One sprite of the headless walk.
template <class Animations>
[[gnu::always_inline]] inline void refresh_undrawn_sprite(Sprite& s, RenderFrame& f, double ts,
                                                          const StageServices& services,
                                                          const Animations* animations,
                                                          const std::shared_ptr<SpriteClock>& sprite_clock,
                                                          LazyRefresh lazy) {
    if constexpr (std::is_same_v<Animations, FixedAnimationDb>) {
        if (lazy.clock && lazy_kind(s)) {
            SpriteLazy& l = s.lazy;
            const std::uint32_t k = lazy.k;
            if (l.seen + 1 == k && l.clock.get() == lazy.clock) [[likely]] {
                l.seen = k;
                if (k_sprite_lazy_check) [[unlikely]] {
                    if (l.shadowed) shadow_refresh(s, f, ts, services, animations);
                }
            } else {
                enter_lazy(s, f, ts, services, animations, sprite_clock);
            }
            return;
        }
    }
    settle_for_eager(s);
    advance_sprite(s, f, ts, services, animations);
}

// First pass for one entity's sprites when the store is drawn; true when one
// of them follows another entity. `animations` is the store's animation database (may be none), as its own
// type where that is known, so its lookup can be inlined. Inlined by force:
// a call per entity costs the drawn refresh 3 % more instructions.
template <class Animations>
[[gnu::always_inline]] inline bool update_sprites(const Entity& e, double ts, Store& store,
                                                  const Animations* animations) {
    const StageServices& services = store.services;
    Render& render = *e.render;
    bool tracks = false;
    const std::size_t n = std::min(render.sprites.size(), render.frames.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!render.sprites[i] || !render.frames[i]) continue;
        Sprite& s = *render.sprites[i];
        RenderFrame& f = *render.frames[i];
        if (s.track_id) tracks = true;
        // Settled, so the state is written as it stands.
        settle_for_eager(s);
        const double last_runs = s.runs.raw();
        const double clock = ts - s.ts + s.time_offset;

        std::optional<Name> image;
        if (!s.animation.is_nil()) {
            if (animations) {
                if (auto a = animations->fni(s.animation, clock, s.loop, s.fps)) {
                    s.runs.raw() = a->runs;
                    s.frame_idx.raw() = a->index;
                    image.emplace(a->name);
                }
            }
        } else if (s.animated) {
            if (animations) {
                if (auto a = animations->sprite_frame_memo(s.prefix, s.name, clock, s.loop, s.fps, f.animation_memo)) {
                    s.runs.raw() = a->runs;
                    s.frame_idx.raw() = a->index;
                    s.frame_name.raw() = a->image;
                    image = a->image;
                } else {
                    s.frame_name.raw().reset();
                }
            }
        } else {
            image = s.name;
            s.runs.raw() = 0;
            s.frame_idx.raw() = 1;
        }

        update_sync_flag(s, last_runs);

        if (s.exo) {
            // An unknown skeletal frame keeps the previous one on screen.
            if (image && services.skeletons) {
                if (auto frame = services.skeletons->f(image->view())) {
                    f.exo = frame->exo;
                    f.exo_frame = std::move(frame);
                    mark_hidden_parts(f, s);
                }
            }
        } else if (!image || !services.images) {
            f.ss.reset();
        } else if (const auto& ss = services.images->image(*image); ss != f.ss) {
            f.ss = ss;
        }

        hide_after(s, s.hide_after_runs);
        f.flip_x = s.flip_x;
        f.flip_y = s.flip_y;
        f.pos = s.pos ? *s.pos : entity_pos(e, f.pos);
        f.r = s.r;
        f.scale = s.scale;
        f.anchor = s.anchor;
        f.offset = s.offset;
        f.z = s.z;
        f.sort_y = s.sort_y;
        f.sort_y_offset = s.sort_y_offset;
        f.draw_order = sprite_draw_order(s.draw_order, i, e.id);
        f.alpha = s.alpha;
        f.hidden = s.hidden || ts < s.ts;
    }
    return tracks;
}

/// Second pass: sprites that follow another entity take its place, and with
/// a followed sprite, its transform and, on a skeleton, an attach point's.
void update_tracking(const Entity& e, double ts, const Store& store, bool drawn);

}  // namespace zq::render_detail
