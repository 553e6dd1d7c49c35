#include "framework/sim/render_system.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <typeinfo>

#include "framework/engine/media.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/sim/render_health_bars.hpp"
#include "framework/sim/render_order.hpp"
#include "framework/sim/render_sprites.hpp"

namespace zq {
namespace {

using namespace render_detail;

struct RenderState {
    explicit RenderState(LogHub& logs) : log(logs, "render") {}

    Logger log;
    HealthBarLook bar_look;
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
    /// The entities with a health bar and what the walk keeps of each.
    KeptBars bars;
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
                refresh_undrawn_sprite(*s, *f, ts, services, animations, st.clock, lazy);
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
        fade_kept_bars(st.bars, st.bars_shared, fade_writes != st.fade_writes, ts);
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
                start_shadow(s, f, ts, services, animations);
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

System make_render_system(LogHub& logs) {
    auto st = std::make_shared<RenderState>(logs);
    System sys;
    sys.name = "render";
    sys.init = [st](Store& store) {
        store.render_frames.clear();
        st->bar_look = health_bar_look(store);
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
        if (e->health_bar) insert_bar(*e, store, st->bar_look, st->log);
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
