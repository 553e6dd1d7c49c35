#include "framework/sim/render_system.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "framework/core/constants.hpp"
#include "framework/core/random.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/media_fakes.hpp"

namespace zq {
namespace {

// Draw-order slots: 100000 per slot, plus the entity id.
constexpr double k_slot = 100000;
// Bar frames without a bar draw_order sit just above slot 2.
constexpr double k_bar_black = 200001;

struct RenderState {
    explicit RenderState(LogHub& logs) : log(logs, "render") {}

    Logger log;
    /// A one-unit image without atlas: the drawer stretches it by the frame
    /// scale and colours it by the frame colour.
    std::shared_ptr<const ImageDesc> bar_image;
    HealthBarColors colors = HEALTH_BAR_COLORS;
    /// Entities with a following sprite, noted in the first pass; reused between ticks.
    std::vector<const Entity*> tracking;
    /// The headless refreshes, for the sprites whose state is worked out when read.
    std::shared_ptr<SpriteClock> clock;

    // Headless with the stand-in, the walk visits only what its lists name
    // (see refresh_listed); the other sprites follow the clock unvisited.
    /// The lists stand for the world.
    bool listing = false;
    /// A sprite listed twice: the walk of every entity, for good.
    bool unlistable = false;
    /// The lists missed a change (an id clash): listed from scratch at the next refresh.
    bool relist = false;
    /// Kind writes of listed sprites as the lists last saw them.
    std::uint64_t kind_writes = 0;
    /// Writes of renders' lists as the last walk saw them.
    std::uint64_t list_writes = 0;
    /// Writes of entities' render and bar handles as the last walk saw them.
    std::uint64_t slot_writes = 0;
    /// An insertion was refused after on_insert, or the lists were dropped,
    /// since the last walk: the next one passes over the world's slots.
    bool world_moved = true;
    /// While listing, the entities on_insert let in since the last walk.
    std::vector<const Entity*> joined;
    /// While listing, the entities on_remove let go since the last walk (one
    /// a later system kept is still in the world). Not read through: gone, it is freed.
    struct Left {
        EntityId id;
        const Entity* e;
    };
    std::vector<Left> left;
    /// The world's live entities and slots as the last walk saw them (a test
    /// may put entities in without the hooks).
    std::size_t world_live = 0;
    std::size_t world_slots = 0;
    /// The bar and health record an entity's handles held when listed: the
    /// handles change only through counted writes, after which the walk
    /// takes them again, so the bar is read without the entity's line.
    struct Bar {
        HealthBar* hb;
        const Health* h;
    };
    /// The entities with a health bar, in world (id) order, their bars and
    /// the health states each bar rests in (`bar_rests`), index for index.
    /// Apart, so the fade walk reads 17 bytes a bar, not 32.
    struct Bars {
        std::vector<const Entity*> e;
        std::vector<Bar> kept;
        std::vector<std::uint8_t> rests;
        std::size_t size() const { return e.size(); }
        void clear() {
            e.clear();
            kept.clear();
            rests.clear();
        }
        void push_back(const Entity* en, Bar b, std::uint8_t r) { insert(e.size(), en, b, r); }
        void insert(std::size_t at, const Entity* en, Bar b, std::uint8_t r) {
            // Room first, growing as push_back does: a refused allocation leaves the three in step.
            if (kept.size() == kept.capacity()) kept.reserve(2 * kept.size() + 1);
            if (rests.size() == rests.capacity()) rests.reserve(2 * rests.size() + 1);
            e.insert(e.begin() + static_cast<std::ptrdiff_t>(at), en);
            kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), b);
            rests.insert(rests.begin() + static_cast<std::ptrdiff_t>(at), r);
        }
        void erase(std::size_t at) {
            e.erase(e.begin() + static_cast<std::ptrdiff_t>(at));
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at));
            rests.erase(rests.begin() + static_cast<std::ptrdiff_t>(at));
        }
    };
    Bars bars;
    /// Health-bar fade writes as the bars' rest states stand.
    std::uint64_t fade_writes = 0;
    /// A listed bar's record had another holder when listed: the fade of one
    /// holder would change what another's rest states say, so the fade counts
    /// its writes and the rest states are not trusted until the bars are
    /// listed afresh.
    bool bars_shared = false;
    /// Writes of entities' health handles as the bars' records stand.
    std::uint64_t health_writes = 0;
    /// What the hooks noted is lost (the lists dropped, a new run): the next
    /// walk passes over the world's slots.
    void forget_changes() {
        world_moved = true;
        joined.clear();
        left.clear();
    }
    struct EagerSprite {
        Ref<Sprite> s;
        std::shared_ptr<RenderFrame> f;
    };
    /// Sprites refreshed at every refresh; each knows its place (`lazy.eager_at`).
    std::vector<EagerSprite> eager;
    /// Entities with a following sprite.
    std::vector<const Entity*> trackers;
};

std::optional<Rgba> rgba_from(const Value& v) {
    const Table* t = v.if_table();
    if (!t || t->length() < 3) return std::nullopt;
    Rgba c;
    const Value& r = t->at(1);
    const Value& g = t->at(2);
    const Value& b = t->at(3);
    if (!r.is_number() || !g.is_number() || !b.is_number()) return std::nullopt;
    c.r = r.as_number();
    c.g = g.as_number();
    c.b = b.as_number();
    c.a = t->at(4).number_or(255);
    return c;
}

// `base` with the entries of a {bg, fg, black} record that are colours.
HealthBarColors colors_from(const Value& record, HealthBarColors base) {
    const Table* t = record.if_table();
    if (!t) return base;
    if (auto c = rgba_from(t->get("bg"))) base.bg = *c;
    if (auto c = rgba_from(t->get("fg"))) base.fg = *c;
    if (auto c = rgba_from(t->get("black"))) base.black = *c;
    return base;
}

std::array<double, 3> rgb(const Rgba& c) {
    return {c.r, c.g, c.b};
}

double sprite_draw_order(std::optional<double> slot, std::size_t index, EntityId id) {
    return k_slot * slot.value_or(static_cast<double>(index + 1)) + static_cast<double>(id);
}

double depth(const RenderFrame& f) {
    return f.sort_y ? *f.sort_y : f.pos.y + f.sort_y_offset.value_or(0);
}

// Takes the frame out of the drawing list when `owner` made it; a frame that
// another entity made (carried by a copy) stays where it is.
// A frame is in the list once (pushed only when made). Unsorted (undrawn),
// the list keeps the order frames were made in, and the frames that go are
// mostly the newest (bullets, effects), so the search starts at the end.
void take_out_own(Store& store, const std::shared_ptr<RenderFrame>& frame, EntityId owner) {
    if (!frame || frame->owner != owner) return;
    auto& list = store.render_frames;
    auto it = std::find(list.rbegin(), list.rend(), frame);
    if (it != list.rend()) list.erase(std::next(it).base());
}

template <class Frames>
void take_out_all(Store& store, Frames& frames, EntityId owner) {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) take_out_own(store, *it, owner);
    frames.clear();
}

// The render system's own writes of a render's frames count only while a
// walk lists the render: one not listed is listed afresh by the next walk.
std::vector<RenderListItem<std::shared_ptr<RenderFrame>>>& own_frames(Render& render) {
    if (render.walk.owner) render_list_written();
    return render.frames.uncounted();
}

Vec2 entity_pos(const Entity& e, Vec2 fallback) {
    return e.pos ? Vec2{e.pos->x, e.pos->y} : fallback;
}

// Scale-then-rotate of (x, y) by (sx, sy, r).
Vec2 scale_rotate(Vec2 v, double sx, double sy, double r) {
    const double c = std::cos(r);
    const double s = std::sin(r);
    return {v.x * sx * c - v.y * sy * s, v.x * sx * s + v.y * sy * c};
}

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
        take_out_own(store, slot, e.id);
        slot.reset();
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
        if (s.random_ts && services.random) s.ts = -services.random->real() * *s.random_ts;
        slot = f;
        store.render_frames.push_back(std::move(f));
    }
}

void set_bar_draw_orders(const HealthBar& hb, EntityId id, RenderFrame& bg, RenderFrame& fg, RenderFrame* black) {
    const double base = hb.draw_order ? k_slot * *hb.draw_order : k_bar_black;
    const auto eid = static_cast<double>(id);
    if (black) black->draw_order = base + eid;
    bg.draw_order = base + 1 + eid;
    fg.draw_order = base + 2 + eid;
}

void insert_bar(const Entity& e, Store& store, const RenderState& st) {
    HealthBar& hb = *e.health_bar;
    take_out_all(store, hb.frames, e.id);
    const std::optional<Vec2> size = find_health_bar_size(store.texture_size, hb.type.view());
    if (!size) {
        st.log.error("health bar type %s of entity %s has no size", hb.type.str(), e.id);
        return;
    }
    const HealthBarColors colors = colors_from(hb.colors, st.colors);
    const auto make = [&](const Rgba& color) {
        auto f = std::make_shared<RenderFrame>();
        f->owner = e.id;
        f->r = 0;
        f->alpha = 255;
        f->anchor = {0, 0};
        f->offset = {hb.offset.x - size->x / 2, hb.offset.y};
        f->z = Z_OBJECTS;
        f->sort_y_offset = hb.sort_y_offset;
        f->ss = st.bar_image;
        f->color = rgb(color);
        f->bar_width = size->x;
        f->scale = *size;
        return f;
    };
    std::shared_ptr<RenderFrame> black = hb.black_bar_hp ? make(colors.black) : nullptr;
    std::shared_ptr<RenderFrame> bg = make(colors.bg);
    std::shared_ptr<RenderFrame> fg = make(colors.fg);
    set_bar_draw_orders(hb, e.id, *bg, *fg, black.get());
    hb.frames = {bg, fg};
    store.render_frames.push_back(bg);
    store.render_frames.push_back(fg);
    if (black) {
        hb.frames.push_back(black);
        store.render_frames.push_back(black);
    }
}

// Marks the parts of the frame's skeleton that the sprite hides. The marks
// live on the sprite's render frame: the skeletal frame is shared by every
// entity that shows it.
void mark_hidden_parts(RenderFrame& f, const Sprite& s) {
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
        f.exo_hidden[j] = std::any_of(s.exo_hide_prefix->begin(), s.exo_hide_prefix->end(),
                                      [&](const std::string& fragment) { return part.find(fragment) != part.npos; });
    }
}

// Entities, their components and frames lie scattered over the heap, so a
// walk that reads them one by one waits on every load in turn. The loads of
// a few entities are started together, level by level, before any is used.
constexpr std::size_t k_batch = 8;
// Sprites per entity whose lines are fetched ahead; others load when read.
constexpr std::size_t k_batch_sprites = 4;
constexpr std::size_t k_line = 64;
// The frame's fields written every tick fill its first four lines (render_frame.hpp).
constexpr std::size_t k_frame_hot_bytes = 4 * k_line;

// Inlined by force: a call that only prefetches counts as free of effects and is dropped.
[[gnu::always_inline]] inline void prefetch_lines(const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < bytes; at += k_line) __builtin_prefetch(c + at);
}

// The members update_sprites reads fill the sprite's first lines; the
// lazy bookkeeping it tests lies at its end.
[[gnu::always_inline]] inline void prefetch_sprite(const Sprite& s) {
    prefetch_lines(&s, k_sprite_tick_bytes);
    __builtin_prefetch(&s.lazy.seen);
}

[[gnu::always_inline]] inline void prefetch_batch(std::span<const Entity* const> batch) {
    for (const Entity* e : batch) {
        // The id, for the draw order: its line is apart from the handles'.
        __builtin_prefetch(&e->id);
        __builtin_prefetch(&e->render);
        __builtin_prefetch(&e->pos);
        __builtin_prefetch(&e->health_bar);
    }
    for (const Entity* e : batch) {
        if (const Render* r = e->render.get()) __builtin_prefetch(r);
        if (const Pos* p = e->pos.get()) __builtin_prefetch(p);
        if (const HealthBar* hb = e->health_bar.get()) prefetch_lines(hb, sizeof(HealthBar));
    }
    for (const Entity* e : batch) {
        if (const Render* r = e->render.get()) {
            __builtin_prefetch(r->sprites.data());
            __builtin_prefetch(r->frames.data());
        }
    }
    for (const Entity* e : batch) {
        const Render* r = e->render.get();
        if (!r) continue;
        const std::size_t n = std::min({r->sprites.size(), r->frames.size(), k_batch_sprites});
        for (std::size_t i = 0; i < n; ++i) {
            if (const Sprite* s = r->sprites[i].get()) prefetch_sprite(*s);
            if (const RenderFrame* f = r->frames[i].get()) prefetch_lines(f, k_frame_hot_bytes);
        }
    }
}

// A sprite that has played its runs hides itself; behaviours read the flag.
void hide_after(Sprite& s, const std::optional<double>& runs) {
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
[[gnu::noinline]] void show_skeletal_frame(RenderFrame& f, const Sprite& s, Name image, const StageServices& services) {
    if (!services.skeletons) return;
    if (auto frame = services.skeletons->f(image.view())) {
        f.exo = frame->exo;
        f.exo_frame = std::move(frame);
        mark_hidden_parts(f, s);
    }
}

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

// The state at refresh `k` of its clock, as advance_sprite finds it with the stand-in.
FixedAnimationDb::Position lazy_position(const Sprite& s, const SpriteClock::Refresh& at) {
    if (!s.animated.raw()) return {};
    const double clock = at.ts - s.ts.raw() + s.time_offset.raw();
    return FixedAnimationDb::position_at(clock, s.loop.raw(), s.fps ? *s.fps : 30, at.frames);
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
    const double last_runs = k - 1 == m ? s.runs.raw() : lazy_position(s, c.refreshes[k - 1]).runs;
    std::optional<bool>& flag = s.sync_flag.raw();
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

// Under the checking switch: the eager refresh of the sprite's copy of the eager state.
void shadow_refresh(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                    const FixedAnimationDb* animations) {
    SpriteLazy& l = s.lazy;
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

// A lazy sprite the walk meets other than right after its last refresh:
// first seen, back after a gap, from another store, or met twice in one
// refresh (then the second visit is eager, as it always was).
[[gnu::noinline]] void enter_lazy(Sprite& s, RenderFrame& f, double ts, const StageServices& services,
                                  const FixedAnimationDb* animations, const std::shared_ptr<SpriteClock>& clock) {
    SpriteLazy& l = s.lazy;
    const auto k = static_cast<std::uint32_t>(clock->refreshes.size() - 1);
    if (l.as_of != l.seen) sprite_settle(s);
    if (l.seen == k && l.clock == clock) {
        l.shadowed = false;
        advance_sprite(s, f, ts, services, animations);
        return;
    }
    if (l.clock != clock) l.clock = clock;
    l.as_of = k - 1;
    l.seen = k;
    if (k_sprite_lazy_check) {
        l.shadowed = true;
        l.shadow_runs = s.runs.raw();
        l.shadow_frame_idx = s.frame_idx.raw();
        l.shadow_frame_name = s.frame_name.raw();
        l.shadow_sync_flag = s.sync_flag.raw();
        shadow_refresh(s, f, ts, services, animations);
    }
}

// One sprite of the headless walk.
template <class Animations>
[[gnu::always_inline]] inline void refresh_undrawn_sprite(Sprite& s, RenderFrame& f, double ts,
                                                          const StageServices& services,
                                                          const Animations* animations, RenderState& st,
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
                enter_lazy(s, f, ts, services, animations, st.clock);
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

// 255 x clamp(fraction, 0, 1); a duration of 0 or less ends the fade at once.
double fade_alpha(double elapsed, double duration, bool out) {
    const double t = duration > 0 ? std::clamp(elapsed / duration, 0.0, 1.0) : 1.0;
    return 255 * (out ? 1 - t : t);
}

// Inlined by force: the headless walk asks it of every bar.
[[gnu::always_inline]] inline bool bar_full(const Health* health) {
    const double hp_max = health ? health->hp_max : 0;
    const double hp = health ? health->hp.value_or(hp_max) : 0;
    return hp >= hp_max;
}

// The health states in which a bar is passed over as it stands: at full
// health, hurt, both (a bar that never fades) or neither.
constexpr std::uint8_t k_rests_full = 1;
constexpr std::uint8_t k_rests_hurt = 2;
// Whether a bar's alpha is neither fading in nor out in that health state:
// full and gone, or hurt and shown.
[[gnu::always_inline]] inline bool alpha_rests_in(double alpha, bool full) {
    return full ? !(alpha > 0) : !(alpha < 255);
}
// The states in which it is.
[[gnu::always_inline]] inline std::uint8_t alpha_rests(double alpha) {
    return static_cast<std::uint8_t>((alpha_rests_in(alpha, true) ? k_rests_full : 0) |
                                     (alpha_rests_in(alpha, false) ? k_rests_hurt : 0));
}

[[gnu::always_inline]] inline bool bar_at_rest(const Health* health, const HealthBar& hb) {
    return alpha_rests_in(hb.alpha, bar_full(health));
}

// The states the headless fade passes the bar over in; they hold while no
// fade field of the bar is written.
std::uint8_t bar_rests(const HealthBar& hb) {
    if (hb.hidden) return 0;
    if (hb.disable_fade) return k_rests_full | k_rests_hurt;
    if (hb.fade_ts) return 0;
    return alpha_rests(hb.alpha);
}

// Inlined by force: the headless walk calls it for every bar, and its copy keeps only the fade.
// `health` is the record the entity's handle holds; the entity is read only when drawn, and the
// drawn form must be given it. Not `counted`, the fade's writes leave the fade writes alone: for
// a walk that keeps the bar's rest states itself, and the bar's only holder.
template <bool drawn, bool counted = true>
[[gnu::always_inline]] inline void update_bar(const Health* health, HealthBar& hb, double ts,
                                              const Entity* e = nullptr) {
    if constexpr (!drawn) {
        // Headless, a bar at rest writes nothing, whatever its frames. Nearly
        // every bar is at rest: `disable_fade`, a line further into the
        // record, is read only for one that is not.
        if (!hb.hidden && ((!hb.fade_ts && bar_at_rest(health, hb)) || hb.disable_fade)) return;
    }
    if (hb.frames.size() < 2 || !hb.frames[0] || !hb.frames[1]) return;
    RenderFrame& bg = *hb.frames[0];
    RenderFrame& fg = *hb.frames[1];
    RenderFrame* black = hb.frames.size() > 2 ? hb.frames[2].get() : nullptr;
    if (hb.hidden) {
        bg.hidden = fg.hidden = true;
        if (black) black->hidden = true;
        return;
    }
    const double hp_max = health ? health->hp_max : 0;
    const double hp = health ? health->hp.value_or(hp_max) : 0;
    const bool full = hp >= hp_max;
    if (!hb.disable_fade) {
        const auto fade = [&](double duration, bool out) {
            if constexpr (counted) {
                if (!hb.fade_ts) hb.fade_ts = ts;
                hb.alpha = fade_alpha(ts - *hb.fade_ts, duration, out);
            } else {
                if (!hb.fade_ts) hb.fade_ts.uncounted() = ts;
                hb.alpha.uncounted() = fade_alpha(ts - *hb.fade_ts, duration, out);
            }
        };
        if (full && hb.alpha > 0) {
            fade(hb.hide_duration, true);
        } else if (!full && hb.alpha < 255) {
            fade(hb.show_duration, false);
        } else if constexpr (counted) {
            hb.fade_ts.reset();
        } else {
            hb.fade_ts.uncounted().reset();
        }
    }
    if constexpr (!drawn) return;
    // A bar that never fades is drawn at full opacity, whatever its alpha holds.
    const double alpha = hb.disable_fade ? 255.0 : static_cast<double>(hb.alpha);

    const Vec2 p = entity_pos(*e, {0, 0});
    const auto place = [&](RenderFrame& f, double y) {
        f.hidden = false;
        f.alpha = alpha;
        f.pos = {std::floor(p.x), y};
        f.offset = {hb.offset.x - f.bar_width.value_or(0) / 2, hb.offset.y};
        f.z = hb.z;
        f.sort_y_offset = hb.sort_y_offset;
    };
    place(bg, std::ceil(p.y));
    place(fg, std::ceil(p.y));
    if (black) place(*black, std::floor(p.y));
    set_bar_draw_orders(hb, e->id, bg, fg, black);

    const double width = bg.bar_width.value_or(0);
    const double height = bg.scale ? bg.scale->y : 0;
    const auto part = [&](double value, double whole) { return whole > 0 ? value / whole * width : 0; };
    if (hb.black_bar_hp) {
        fg.scale = Vec2{part(hp, *hb.black_bar_hp), fg.scale ? fg.scale->y : height};
        bg.scale = Vec2{part(hp_max, *hb.black_bar_hp), height};
    } else {
        fg.scale = Vec2{part(hp, hp_max), fg.scale ? fg.scale->y : height};
        bg.scale = Vec2{width, height};
    }
}

// Out of line, as the drawn walk always had it; inlining it there changed how the
// compiler laid out the headless walk, which then cost 12 M more instructions a stage.
[[gnu::noinline]] void update_drawn_bar(const Entity& e, double ts) {
    update_bar<true>(e.health.get(), *e.health_bar, ts, &e);
}

// The entry of the followed frame's skeleton at the named attach point.
const SkeletalEntry* attach_entry(const RenderFrame* tf, const std::optional<Name>& point) {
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

// Second pass: sprites that follow another entity take its place, and with
// a followed sprite, its transform and, on a skeleton, an attach point's.
void update_tracking(const Entity& e, double ts, const Store& store, bool drawn) {
    Render& render = *e.render;
    const std::size_t n = std::min(render.sprites.size(), render.frames.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!render.sprites[i] || !render.frames[i]) continue;
        Sprite& s = *render.sprites[i];
        if (!s.track_id) continue;
        RenderFrame& f = *render.frames[i];
        auto followed = store.entities.find(*s.track_id);
        if (followed == store.entities.end() || !followed->second) continue;
        const Entity& target = *followed->second;
        if (!s.track_sprite_id) {
            if (drawn) f.pos = entity_pos(target, f.pos);
            continue;
        }
        if (!target.render) continue;
        const double wanted = *s.track_sprite_id;
        const auto& sprites = target.render->sprites;
        if (!(wanted >= 1 && wanted <= static_cast<double>(sprites.size()))) continue;
        const auto ti = static_cast<std::size_t>(wanted) - 1;
        if (!sprites[ti]) continue;
        const Sprite& t = *sprites[ti];
        hide_after(s, s.hide_after_runs ? s.hide_after_runs : t.hide_after_runs);
        if (!drawn) continue;
        const auto& target_frames = target.render->frames;
        const RenderFrame* tf = ti < target_frames.size() ? target_frames[ti].get() : nullptr;

        const double sx_t = t.flip_x ? -1 : 1;
        const double sy_t = t.flip_y ? -1 : 1;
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
            offset = Vec2{a->x, -a->y} + scale_rotate(offset, esx, esy, er);
            r -= er;
            scale = {scale.x * esx, scale.y * esy};
            attach_alpha = a->alpha;
        }

        const Vec2 t_scale = t.scale.value_or(Vec2{1, 1});
        f.pos = t.pos ? *t.pos : entity_pos(target, f.pos);
        f.offset = t.offset + scale_rotate({offset.x * sx_t, offset.y * sy_t}, t_scale.x, t_scale.y, t.r);
        f.r = sx_t * sy_t * r + t.r;
        if (t.scale) scale = {scale.x * t.scale->x, scale.y * t.scale->y};
        f.scale = scale;
        f.z = s.z;
        f.sort_y = s.sort_y ? s.sort_y : t.sort_y;
        f.sort_y_offset = s.sort_y_offset ? s.sort_y_offset : t.sort_y_offset;
        f.draw_order = sprite_draw_order(s.draw_order ? s.draw_order : t.draw_order, i, e.id);
        f.alpha = attach_alpha * s.alpha / 255 * t.alpha / 255 * 255;
        f.hidden = s.hidden || t.hidden || ts < s.ts || ts < t.ts;
    }
}

// The first pass over the world, a few entities at a time: `refresh` for
// each entity, once its batch is fetched ahead.
template <class Refresh>
[[gnu::always_inline]] inline void walk_world(Store& store, Refresh&& refresh) {
    std::array<const Entity*, k_batch> batch{};
    auto it = store.entities.begin();
    const auto end = store.entities.end();
    while (it != end) {
        std::size_t n = 0;
        for (; it != end && n < k_batch; ++it) {
            if (it->second) batch[n++] = it->second.get();
        }
        prefetch_batch({batch.data(), n});
        for (std::size_t k = 0; k < n; ++k) refresh(*batch[k]);
    }
}

template <class Animations>
void refresh_drawn(Store& store, double ts, RenderState& st, const Animations* animations) {
    walk_world(store, [&](const Entity& e) {
        if (e.render && update_sprites(e, ts, store, animations)) st.tracking.push_back(&e);
        if (e.health_bar) update_drawn_bar(e, ts);
    });
}

// Nothing draws: a walk of its own, which fetches ahead only what it reads
// (the sprites' state and the frames' memos) and reads each entity's lists
// once. Nothing in the refresh changes a render's lists.
template <class Animations>
void refresh_undrawn(Store& store, double ts, RenderState& st, const Animations* animations, bool bars) {
    struct Lists {
        const SpriteList::value_type* sprites = nullptr;
        const FrameList::value_type* frames = nullptr;
        std::size_t n = 0;
    };
    const StageServices& services = store.services;
    LazyRefresh lazy;
    if constexpr (std::is_same_v<Animations, FixedAnimationDb>) {
        if (animations->frames >= 1) {
            lazy.clock = st.clock.get();
            lazy.k = static_cast<std::uint32_t>(st.clock->refreshes.size() - 1);
        }
    }
    std::array<const Entity*, k_batch> batch{};
    std::array<const Render*, k_batch> renders{};
    std::array<Lists, k_batch> lists{};
    // By slot: the world is compacted between ticks and the refresh adds or
    // takes out nothing, so stepping is an increment.
    const EntityMap& world = store.entities;
    const std::size_t slots = world.slot_count();
    std::size_t at = 0;
    while (at < slots) {
        std::size_t n = 0;
        // The batch's size is tested only when it grows.
        for (; at < slots; ++at) {
            if (!world.slot_live(at)) continue;
            if (const Entity* e = world.slot(at).second.get()) {
                __builtin_prefetch(&e->render);
                batch[n++] = e;
                if (n == k_batch) {
                    ++at;
                    break;
                }
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            renders[k] = batch[k]->render.get();
            if (renders[k]) __builtin_prefetch(renders[k]);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const Render* r = renders[k];
            lists[k] = r ? Lists{r->sprites.data(), r->frames.data(), std::min(r->sprites.size(), r->frames.size())}
                         : Lists{};
            __builtin_prefetch(lists[k].sprites);
            __builtin_prefetch(lists[k].frames);
        }
        for (std::size_t k = 0; k < n; ++k) {
            const Lists& l = lists[k];
            for (std::size_t i = 0; i < std::min(l.n, k_batch_sprites); ++i) {
                if (const Sprite* s = l.sprites[i].get()) {
                    prefetch_lines(s, k_sprite_state_bytes);
                    // What a lazy sprite's refresh writes lies past the state block.
                    __builtin_prefetch(&s->lazy);
                }
                if (const RenderFrame* f = l.frames[i].get()) __builtin_prefetch(&f->animation_memo);
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            const Entity& e = *batch[k];
            const Lists& l = lists[k];
            bool tracks = false;
            for (std::size_t i = 0; i < l.n; ++i) {
                Sprite* s = l.sprites[i].get();
                RenderFrame* f = l.frames[i].get();
                if (!s || !f) continue;
                tracks |= s->track_id.has_value();
                refresh_undrawn_sprite(*s, *f, ts, services, animations, st, lazy);
            }
            if (tracks) st.tracking.push_back(&e);
            if (bars && e.health_bar) update_bar<false>(e.health.get(), *e.health_bar, ts);
        }
    }
}

// The headless walk by lists. A plain sprite (lazy_kind) needs no visit:
// its bookkeeping says it follows the clock, so every refresh counts as
// having noted it until it leaves. Each tick the walk only checks that each
// render holds the sprites and frames it listed (a few words, none of the
// sprites read), and refreshes the sprites that need an eager refresh, the
// entities with a following sprite and the health bars. What decides a
// sprite's kind is caught where it changes: the kind members' writes
// (animation, exo, hide_after_runs, track_id: sprite_kind_written) make the
// next refresh list the world again.

constexpr std::uint32_t k_nowhere = UINT32_MAX;
// Refreshes a clock keeps before the world is listed anew with a new one:
// only the sprites that left it still hold the old one.
constexpr std::size_t k_clock_refreshes = 4096;

// A new clock: every sprite that follows the old one stops at its last refresh.
void retire_clock(RenderState& st) {
    auto clock = std::make_shared<SpriteClock>();
    clock->settle = settle_lazy;
    if (st.clock) clock->names = st.clock->names;
    st.clock = std::move(clock);
}

// The render holds what it held when the entity was listed.
[[gnu::always_inline]] inline bool lists_unchanged(const Entity& e, const Render& r) {
    const RenderWalk& w = r.walk;
    if (w.owner != &e) return false;
    const SpriteList::value_type* sprites = r.sprites.data();
    const FrameList::value_type* frames = r.frames.data();
    const std::size_t sprite_count = r.sprites.size();
    // Equal lengths first, as insertion leaves them: no min to work out.
    const std::size_t n =
        sprite_count == r.frames.size() ? sprite_count : std::min(sprite_count, r.frames.size());
    const RenderWalk::Entry* entry = w.entries.data();
    const RenderWalk::Entry* const last = entry + n;
    // By the end's address: an entry's size is no power of two.
    if (last != std::to_address(w.entries.end())) return false;
    for (; entry != last; ++entry, ++sprites, ++frames) {
        if (entry->sprite.get() != sprites->get() || entry->frame != frames->get()) return false;
    }
    return true;
}

// Takes the render's listed sprites off the lists; those that followed the
// clock stop at its latest refresh.
void unlist_render(Render& r, RenderState& st) {
    RenderWalk& w = r.walk;
    for (const RenderWalk::Entry& entry : w.entries) {
        if (!entry.sprite || !entry.frame) continue;
        Sprite& s = *entry.sprite;
        SpriteLazy& l = s.lazy;
        if (!l.listed) continue;
        l.listed = false;
        if (l.eager_at < st.eager.size() && st.eager[l.eager_at].s.get() == &s) {
            st.eager[l.eager_at] = std::move(st.eager.back());
            st.eager[l.eager_at].s->lazy.eager_at = l.eager_at;
            st.eager.pop_back();
        }
        l.eager_at = k_nowhere;
        if (l.seen == SpriteLazy::k_follows && l.clock == st.clock) l.seen = st.clock->latest();
    }
    if (w.tracks) {
        auto it = std::find(st.trackers.begin(), st.trackers.end(), w.owner);
        if (it != st.trackers.end()) {
            *it = st.trackers.back();
            st.trackers.pop_back();
        }
    }
    w.entries.clear();
    w.owner = nullptr;
    w.tracks = false;
}

// Lists the entity's sprites as the render holds them now; a sprite already
// listed (shared with another place, which the walk of every entity meets
// twice) ends the listing for good.
void list_render(const Entity& e, Render& r, RenderState& st) {
    RenderWalk& w = r.walk;
    const std::size_t n = std::min(r.sprites.size(), r.frames.size());
    w.owner = &e;
    w.entries.resize(n);
    bool tracks = false;
    for (std::size_t i = 0; i < n; ++i) {
        w.entries[i] = {r.sprites[i], r.frames[i].get()};
        if (!r.sprites[i] || !r.frames[i]) continue;
        Sprite& s = *r.sprites[i];
        SpriteLazy& l = s.lazy;
        if (l.listed) st.unlistable = true;
        if (l.as_of != l.seen) sprite_settle(s);
        l.listed = true;
        if (lazy_kind(s)) {
            if (l.clock != st.clock) l.clock = st.clock;
            l.as_of = st.clock->latest();
            l.seen = SpriteLazy::k_follows;
            l.shadowed = false;
        } else {
            // Settled, it needs no clock until it follows one again.
            l.clock.reset();
            l.as_of = l.seen = 0;
            l.shadowed = false;
            l.eager_at = static_cast<std::uint32_t>(st.eager.size());
            st.eager.push_back({r.sprites[i], r.frames[i]});
        }
        tracks |= s.track_id.has_value();
    }
    w.tracks = tracks;
    if (tracks) st.trackers.push_back(&e);
}

// Out of line: the walk's loop keeps its registers for the renders that stand.
[[gnu::noinline]] void relist_render(const Entity& e, Render& r, RenderState& st) {
    // A render listed for another entity is shared, and met twice.
    if (r.walk.owner && r.walk.owner != &e) st.unlistable = true;
    unlist_render(r, st);
    list_render(e, r, st);
}

// Everything off the lists: the walk of every entity from now on, or a
// listing of the world from scratch.
void drop_lists(const Store& store, RenderState& st) {
    for (const auto& [id, e] : store.entities) {
        if (e && e->render) unlist_render(*e->render, st);
    }
    st.eager.clear();
    st.trackers.clear();
    st.listing = false;
    st.forget_changes();
    retire_clock(st);
}

// A listed bar whose record another holds too: that holder's fade would
// change what the rest states say.
void note_bar_holders(const Entity& e, RenderState& st) {
    if (e.health_bar.shared().use_count() > 1) st.bars_shared = true;
}

// One pass over the world's slots: a render that changed is listed again and
// the bars fade. `checked`: each render is held to its lists, else only to
// its owner.
template <bool checked>
[[gnu::always_inline]] inline void walk_slots(Store& store, double ts, RenderState& st) {
    // By address: nothing here inserts an entity.
    const EntityMap::Slot* slot = store.entities.slot_data();
    const EntityMap::Slot* const end = slot + store.entities.slot_count();
    st.bars.clear();
    st.bars_shared = false;
    for (; slot != end; ++slot) {
        if (!slot->live) continue;
        const Entity* e = slot->kv.second.get();
        if (!e) continue;
        if (Render* r = e->render.get(); r && (checked ? !lists_unchanged(*e, *r) : r->walk.owner != e)) [[unlikely]] {
            relist_render(*e, *r, st);
        }
        if (HealthBar* hb = e->health_bar.get()) {
            const Health* h = e->health.get();
            update_bar<false>(h, *hb, ts);
            st.bars.push_back(e, {hb, h}, bar_rests(*hb));
            note_bar_holders(*e, st);
        }
    }
}

// An entity that came (or stayed when its removal was refused): its render
// listed if new to the walk, its bar among the bars.
void walk_joined(const Entity& e, RenderState& st) {
    if (Render* r = e.render.get(); r && r->walk.owner != &e) relist_render(e, *r, st);
    HealthBar* hb = e.health_bar.get();
    if (!hb) return;
    note_bar_holders(e, st);
    const std::vector<const Entity*>& es = st.bars.e;
    const auto at = static_cast<std::size_t>(
        std::lower_bound(es.begin(), es.end(), e.id, [](const Entity* b, EntityId id) { return b->id < id; }) -
        es.begin());
    // Not yet faded this tick: the walk's fade takes its rest states.
    if (at == es.size() || es[at] != &e) {
        st.bars.insert(at, &e, {hb, e.health.get()}, 0);
    } else {
        st.bars.kept[at] = {hb, e.health.get()};
        st.bars.rests[at] = 0;
    }
}

// Out of line: the entities that came and went since the last walk, when the
// world holds exactly those changes (none of the entities needs a visit).
[[gnu::noinline]] void walk_changes(const EntityMap& world, RenderState& st) {
    // The gone first: a freed one may be kept in the bars, and is never read.
    for (const RenderState::Left& l : st.left) {
        const auto in = world.find(l.id);
        if (in != world.end() && in->second.get() == l.e) {
            walk_joined(*l.e, st);
        } else if (const auto at = std::find(st.bars.e.begin(), st.bars.e.end(), l.e); at != st.bars.e.end()) {
            st.bars.erase(static_cast<std::size_t>(at - st.bars.e.begin()));
        }
    }
    for (const Entity* e : st.joined) walk_joined(*e, st);
}

// Out of line: the fade's loop keeps its registers for the bars at rest.
[[gnu::noinline]] void fade_unrested(const RenderState::Bar& b, std::uint8_t& rests, double ts) {
    update_bar<false, false>(b.h, *b.hb, ts);
    rests = bar_rests(*b.hb);
}

// The listed bars' fade. While no fade field was written since the rest
// states were taken, a bar resting in its health's state is passed over
// unread: its fade would write nothing. A bar of one holder is faded without
// a count, its rest states taken again after it; a shared one counts.
void fade_kept_bars(RenderState& st, double ts, std::uint64_t fade_writes) {
    RenderState::Bars& bars = st.bars;
    const std::size_t n = bars.size();
    if (st.bars_shared) [[unlikely]] {
        for (std::size_t i = 0; i < n; ++i) update_bar<false>(bars.kept[i].h, *bars.kept[i].hb, ts);
        return;
    }
    const RenderState::Bar* const kept = bars.kept.data();
    std::uint8_t* const rests = bars.rests.data();
    if (fade_writes != st.fade_writes) std::fill_n(rests, n, std::uint8_t{0});
    for (std::size_t i = 0; i < n; ++i) {
        // One branch a bar: the rest state of its health's state, by shift.
        const unsigned resting = rests[i] >> (bar_full(kept[i].h) ? 0 : 1);
        if ((resting & k_rests_full) != 0) continue;
        fade_unrested(kept[i], rests[i], ts);
    }
}

// Whether the world changed by just what the hooks saw: the entities let in
// are there and those let go are gone, unless kept.
bool world_as_noted(const EntityMap& world, const RenderState& st) {
    if (st.joined.empty() && st.left.empty()) {
        return world.size() == st.world_live && world.slot_count() == st.world_slots;
    }
    std::size_t gone = 0;
    for (const RenderState::Left& l : st.left) {
        const auto in = world.find(l.id);
        if (in == world.end() || in->second.get() != l.e) ++gone;
    }
    return world.size() + gone == st.world_live + st.joined.size();
}

// Before the tick's refresh is pushed: each render that changed is listed
// again (the state of what it held and holds stands at the latest refresh),
// and the bars fade. A render's lists change only through counted writes, so
// while none was counted since the last walk only its owner is checked: a
// render new to the walk (inserted, given to the entity, or unlisted at a
// removal the world refused) has none, or another entity's. An entity's
// render and bar handles change only through counted writes too: while none
// was counted and the world changed only by what the hooks saw, the walk
// visits only the entities that came or went, and the bars. The bars' health
// records are taken again only after some entity's health handle was written.
void walk_lists(Store& store, double ts, RenderState& st, bool from_scratch) {
    if (from_scratch) {
        drop_lists(store, st);
        st.kind_writes = sprite_listed_kind_writes();
        st.relist = false;
        st.listing = true;
    }
    const std::uint64_t writes = render_list_writes();
    const bool lists_written = writes != st.list_writes;
    st.list_writes = writes;
    const std::uint64_t slot_writes = drawn_slot_writes();
    const std::uint64_t health_writes = health_slot_writes();
    // Before any fade: a write counted from here on drops the rest states at the next walk.
    const std::uint64_t fade_writes = health_bar_fade_writes();
    const EntityMap& world = store.entities;
    const bool moved =
        from_scratch || st.world_moved || slot_writes != st.slot_writes || !world_as_noted(world, st);
    st.slot_writes = slot_writes;
    if (lists_written) [[unlikely]] {
        walk_slots<true>(store, ts, st);
    } else if (moved) {
        walk_slots<false>(store, ts, st);
    } else {
        if (!st.joined.empty() || !st.left.empty()) walk_changes(world, st);
        if (health_writes != st.health_writes) [[unlikely]] {
            for (std::size_t i = 0; i < st.bars.size(); ++i) st.bars.kept[i].h = st.bars.e[i]->health.get();
        }
        fade_kept_bars(st, ts, fade_writes);
    }
    st.health_writes = health_writes;
    st.fade_writes = fade_writes;
    st.world_moved = false;
    st.joined.clear();
    st.left.clear();
    st.world_live = world.size();
    st.world_slots = world.slot_count();
}

void refresh_listed(Store& store, double ts, RenderState& st, const FixedAnimationDb* animations) {
    const StageServices& services = store.services;
    const std::size_t n = st.eager.size();
    constexpr std::size_t ahead = 4;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + ahead < n) {
            prefetch_lines(st.eager[i + ahead].s.get(), k_sprite_state_bytes);
            __builtin_prefetch(&st.eager[i + ahead].f->animation_memo);
        }
        Sprite& s = *st.eager[i].s;
        settle_for_eager(s);
        advance_sprite(s, *st.eager[i].f, ts, services, animations);
    }
    for (const Entity* e : st.trackers) {
        if (e->render) st.tracking.push_back(e);
    }
}

[[noreturn]] void lists_differ(const Entity& e, const char* what) {
    std::fprintf(stderr, "render walk lists differ from the world: %s (entity %lld)\n", what,
                 static_cast<long long>(e.id));
    std::abort();
}

// Under the checking switch: the world walked as the walk of every entity
// would, held to the lists, and the eager copies of the followers refreshed.
void check_lists(Store& store, double ts, RenderState& st, const FixedAnimationDb* animations) {
    const StageServices& services = store.services;
    const std::uint32_t k = st.clock->latest();
    std::size_t eager = 0;
    std::size_t trackers = 0;
    std::size_t bars = 0;
    for (const auto& [id, ep] : store.entities) {
        if (ep && ep->health_bar) {
            if (bars >= st.bars.size() || st.bars.e[bars] != ep.get()) lists_differ(*ep, "a bar off the walk's list");
            if (st.bars.kept[bars].hb != ep->health_bar.get()) lists_differ(*ep, "a bar's handle changed uncounted");
            if (st.bars.kept[bars].h != ep->health.get()) lists_differ(*ep, "a health handle changed uncounted");
            if (!st.bars_shared && st.fade_writes == health_bar_fade_writes() && st.bars.rests[bars] != 0 &&
                st.bars.rests[bars] != bar_rests(*ep->health_bar)) {
                lists_differ(*ep, "a bar's fade field changed uncounted");
            }
            ++bars;
        }
        if (!ep || !ep->render) continue;
        const Entity& e = *ep;
        const Render& r = *e.render;
        if (!lists_unchanged(e, r)) lists_differ(e, "a render's lists changed uncounted");
        bool tracks = false;
        const std::size_t n = std::min(r.sprites.size(), r.frames.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!r.sprites[i] || !r.frames[i]) continue;
            Sprite& s = *r.sprites[i];
            RenderFrame& f = *r.frames[i];
            SpriteLazy& l = s.lazy;
            if (!l.listed) lists_differ(e, "a sprite not listed");
            tracks |= s.track_id.has_value();
            if (!lazy_kind(s)) {
                if (l.eager_at >= st.eager.size() || st.eager[l.eager_at].s.get() != &s ||
                    st.eager[l.eager_at].f.get() != &f) {
                    lists_differ(e, "an eager sprite off its list");
                }
                ++eager;
                continue;
            }
            if (l.clock != st.clock || l.seen != SpriteLazy::k_follows) lists_differ(e, "a plain sprite not following");
            if (l.shadowed) {
                shadow_refresh(s, f, ts, services, animations);
            } else if (l.as_of + 1 == k) {
                l.shadowed = true;
                l.shadow_runs = s.runs.raw();
                l.shadow_frame_idx = s.frame_idx.raw();
                l.shadow_frame_name = s.frame_name.raw();
                l.shadow_sync_flag = s.sync_flag.raw();
                shadow_refresh(s, f, ts, services, animations);
            }
        }
        if (tracks) {
            if (std::find(st.trackers.begin(), st.trackers.end(), &e) == st.trackers.end()) {
                lists_differ(e, "a following sprite's entity not listed");
            }
            ++trackers;
        }
    }
    if (bars != st.bars.size()) {
        std::fprintf(stderr, "render walk lists %zu bars, the world holds %zu\n", st.bars.size(), bars);
        std::abort();
    }
    if (eager != st.eager.size() || trackers != st.trackers.size()) {
        std::fprintf(stderr, "render walk lists hold entries the world does not: %zu/%zu eager, %zu/%zu following\n",
                     eager, st.eager.size(), trackers, st.trackers.size());
        std::abort();
    }
}

}  // namespace

namespace {

// The sort keys of one frame, copied out so the sort compares contiguous
// numbers instead of following a handle per comparison.
struct SortKeys {
    double z;
    double depth;
    double draw_order;
    double x;
    std::uint32_t at;  // place in the list before sorting
};

SortKeys sort_keys(const RenderFrame& f, std::size_t at) {
    return SortKeys{f.z, depth(f), f.draw_order, f.pos.x, static_cast<std::uint32_t>(at)};
}

// render_frame_before on the copied keys; the same comparisons in the same order.
bool keys_before(const SortKeys& a, const SortKeys& b) {
    if (a.z != b.z) return a.z < b.z;
    if (a.depth != b.depth) return a.depth > b.depth;
    if (a.draw_order != b.draw_order) return a.draw_order < b.draw_order;
    return a.x < b.x;
}

}  // namespace

bool render_frame_before(const RenderFrame& a, const RenderFrame& b) {
    return keys_before(sort_keys(a, 0), sort_keys(b, 0));
}

void sort_render_frames(std::vector<std::shared_ptr<RenderFrame>>& frames) {
    std::erase(frames, nullptr);
    thread_local std::vector<SortKeys> keys;
    keys.clear();
    keys.reserve(frames.size());
    std::size_t first_out = 0;  // first place out of order; 0: none
    // The keys fill a frame's first line; fetching ahead hides the heap's scatter.
    constexpr std::size_t ahead = 16;
    const auto add_keys = [&](std::size_t i) {
        keys.push_back(sort_keys(*frames[i], i));
        if (i > 0 && first_out == 0 && keys_before(keys[i], keys[i - 1])) first_out = i;
    };
    const std::size_t n = frames.size();
    std::size_t i = 0;
    for (; i + ahead < n; ++i) {
        __builtin_prefetch(frames[i + ahead].get());
        add_keys(i);
    }
    for (; i < n; ++i) add_keys(i);
    if (first_out == 0) return;
    // Most ticks leave the list in order, so the keys are checked for NaN only here.
    const bool numbers = std::none_of(keys.begin(), keys.end(), [](const SortKeys& k) {
        return std::isnan(k.z) || std::isnan(k.depth) || std::isnan(k.draw_order) || std::isnan(k.x);
    });
    // Most ticks move a few frames a few places, which insertion costs least;
    // a crowd overtaking makes it quadratic, so past a budget of shifts the
    // rest is sorted with the original place breaking ties. Both give the
    // one stable order while no key is NaN (the comparison is then a strict
    // weak order); with a NaN only the insertion's order is kept.
    const std::size_t budget = numbers ? 8 * keys.size() : SIZE_MAX;
    std::size_t shifts = 0;
    // The frames before first_out are in order already: insertion leaves them.
    for (i = first_out; i < keys.size() && shifts <= budget; ++i) {
        if (!keys_before(keys[i], keys[i - 1])) continue;
        const SortKeys moving = keys[i];
        std::size_t j = i;
        while (j > 0 && keys_before(moving, keys[j - 1])) {
            keys[j] = keys[j - 1];
            --j;
        }
        keys[j] = moving;
        shifts += i - j;
    }
    if (i < keys.size()) {
        std::sort(keys.begin(), keys.end(), [](const SortKeys& a, const SortKeys& b) {
            if (keys_before(a, b)) return true;
            return !keys_before(b, a) && a.at < b.at;
        });
    }
    // A tick moves few frames: only the stretch between the first and the
    // last one that moved is placed again.
    std::size_t lo = 0;
    while (keys[lo].at == lo) ++lo;
    std::size_t hi = keys.size();
    while (keys[hi - 1].at == hi - 1) --hi;
    thread_local std::vector<std::shared_ptr<RenderFrame>> before;
    before.clear();
    before.reserve(hi - lo);
    for (std::size_t k = lo; k < hi; ++k) before.push_back(std::move(frames[k]));
    for (std::size_t k = lo; k < hi; ++k) frames[k] = std::move(before[keys[k].at - lo]);
    before.clear();
}

System make_render_system(LogHub& logs) {
    auto st = std::make_shared<RenderState>(logs);
    System sys;
    sys.name = "render";
    sys.init = [st](Store& store) {
        store.render_frames.clear();
        auto bar = std::make_shared<ImageDesc>();
        bar->size = {1, 1};
        bar->ref_scale = 1;
        st->bar_image = std::move(bar);
        const TablePtr& settings = store.services.settings;
        st->colors = colors_from(settings ? settings->get("health_bar_colors") : Value(), HEALTH_BAR_COLORS);
        // A new run: the sprites of the last one stop with its clock.
        st->eager.clear();
        st->trackers.clear();
        st->listing = st->unlistable = st->relist = false;
        st->forget_changes();
        st->bars.clear();
        st->clock.reset();
        return SystemInit::keep;
    };
    sys.on_insert = [st](const EntityPtr& e, Store& store) {
        // One that pushes out another of its id leaves that one on the lists.
        if (st->listing) {
            st->joined.push_back(e.get());
            const auto it = store.entities.find(e->id);
            if (it != store.entities.end() && it->second != e) st->relist = true;
        }
        if (e->render) insert_sprites(*e, store);
        if (e->health_bar) insert_bar(*e, store, *st);
        return true;
    };
    const auto take_out = [](const EntityPtr& e, Store& store) {
        if (e->render) take_out_all(store, own_frames(*e->render), e->id);
        if (e->health_bar) take_out_all(store, e->health_bar->frames, e->id);
    };
    sys.on_remove = [st, take_out](const EntityPtr& e, Store& store) {
        if (st->listing) st->left.push_back({e->id, e.get()});
        if (st->listing && e->render) unlist_render(*e->render, *st);
        take_out(e, store);
        return true;
    };
    // A later system refused the insertion: the frames made for it go.
    sys.on_dequeue = [st, take_out](const EntityPtr& e, Store& store, bool insertion) {
        st->world_moved = true;
        if (insertion) take_out(e, store);
    };
    sys.on_update = [st](double, double ts, Store& store) {
        const bool drawn = store.drawn;
        st->tracking.clear();
        const AnimationDb* animations = store.services.animations;
        // Headless runs ask the stand-in for every animated sprite every tick.
        // It is final, so its type alone tells it, without a cast's search.
        const auto* fixed = animations && typeid(*animations) == typeid(FixedAnimationDb)
                                ? static_cast<const FixedAnimationDb*>(animations)
                                : nullptr;
        const bool lists = !drawn && fixed && fixed->frames >= 1 && !st->unlistable;
        if (lists) {
            if (!st->clock) retire_clock(*st);
            const bool from_scratch = !st->listing || st->relist || st->kind_writes != sprite_listed_kind_writes() ||
                                      st->clock->refreshes.size() > k_clock_refreshes;
            // The walk fades the bars, listed or not afterwards.
            walk_lists(store, ts, *st, from_scratch);
            if (st->unlistable) drop_lists(store, *st);
        } else if (st->listing) {
            drop_lists(store, *st);
        }
        if (drawn) {
            refresh_drawn(store, ts, *st, animations);
        } else if (fixed) {
            if (!st->clock) retire_clock(*st);
            if (st->clock->names != fixed->frame_names()) st->clock->names = fixed->frame_names();
            st->clock->refreshes.push_back({ts, fixed->frames});
            if (st->listing) {
                refresh_listed(store, ts, *st, fixed);
                if (k_sprite_lazy_check) [[unlikely]] check_lists(store, ts, *st, fixed);
            } else {
                refresh_undrawn(store, ts, *st, fixed, !lists);
            }
        } else {
            refresh_undrawn(store, ts, *st, animations, true);
        }
        for (const Entity* e : st->tracking) update_tracking(*e, ts, store, drawn);
        if (drawn) sort_render_frames(store.render_frames);
    };
    return sys;
}

}  // namespace zq
