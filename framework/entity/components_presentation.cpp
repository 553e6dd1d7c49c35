/*
 * Backs the sprite's lazily computed animation state, counts writes for the headless render walk,
 * and registers the presentation components with their schemas. The inline hooks of the header
 * call in here when a sprite's stored state is behind its last refresh, or on each hooked access
 * when ZQ_LAZY_CHECK is on. Settling runs the clock's function first and then compares the result
 * with the shadow copy. Registration puts element prototypes before the records that hold lists of
 * them.
 */
#include "framework/entity/components_presentation.hpp"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "framework/entity/entity_db.hpp"

namespace zq {

// A member read every tick that lay past its block would be fetched late.
#define ZQ_SPRITE_IN_TICK_BYTES(type, name, def, doc) \
    static_assert(offsetof(Sprite, name) + sizeof(type) <= k_sprite_tick_bytes, #name " lies past the tick block");
// Both block sizes are sums of member sizes rounded up to 8, without padding, so a badly ordered
// field stops the build. Sizes 1, 8, 1, 8 sum to 18, rounded to 24, yet the last member would end
// at 32.
#define ZQ_SPRITE_IN_STATE_BYTES(type, name, def, doc) \
    static_assert(offsetof(Sprite, name) + sizeof(type) <= k_sprite_state_bytes, #name " lies past the state block");
ZQ_SPRITE_TABLE(ZQ_SPRITE_SKIP, ZQ_SPRITE_IN_TICK_BYTES, ZQ_SPRITE_IN_TICK_BYTES, ZQ_SPRITE_IN_TICK_BYTES)
ZQ_SPRITE_TABLE(ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP, ZQ_SPRITE_IN_STATE_BYTES, ZQ_SPRITE_IN_STATE_BYTES)
#undef ZQ_SPRITE_IN_STATE_BYTES
#undef ZQ_SPRITE_IN_TICK_BYTES

bool sprite_lazy_check() {
    const char* v = std::getenv("ZQ_LAZY_CHECK");
    // Unset, empty or starting with 0 means off, so "01" is off while "1" and "no" are on.
    return v && *v && *v != '0';
}

// Filled in during dynamic initialisation; a sprite touched by an earlier static initialiser sees
// false.
extern const bool k_sprite_lazy_check = sprite_lazy_check();

namespace {
// Counters of writes the headless render walk must not miss, in any store or thread.
std::atomic<std::uint64_t> g_listed_kind_writes{0};
std::atomic<std::uint64_t> g_render_list_writes{0};
std::atomic<std::uint64_t> g_drawn_slot_writes{0};

void count_write(std::atomic<std::uint64_t>& writes) {
    // Relaxed order is enough for a count, but seeing a new count does not make the write it
    // stands for visible to another thread.
    writes.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t writes_of(const std::atomic<std::uint64_t>& writes) {
    return writes.load(std::memory_order_relaxed);
}
}  // namespace

// Reached through sprite_kind_written, which skips sprites that are not listed.
void sprite_listed_kind_written() { count_write(g_listed_kind_writes); }
std::uint64_t sprite_listed_kind_writes() { return writes_of(g_listed_kind_writes); }
// Lists call this before they change, even for a clear of an empty list, so a moved count means a
// possible change, not a certain one.
void render_list_written() { count_write(g_render_list_writes); }
std::uint64_t render_list_writes() { return writes_of(g_render_list_writes); }
void drawn_slot_written() { count_write(g_drawn_slot_writes); }
std::uint64_t drawn_slot_writes() { return writes_of(g_drawn_slot_writes); }

namespace {

[[noreturn]] void lazy_differs(const Sprite& s, const char* what) {
    // A sprite that follows its clock prints refresh 4294967295, the k_follows marker.
    std::fprintf(stderr, "lazy sprite state differs from the eager one: %s (sprite %s, refresh %u)\n", what,
                 s.name.get().c_str(), s.lazy.seen);
    std::abort();
}

}  // namespace

void sprite_settle(Sprite& s) {
    SpriteLazy& l = s.lazy;
    // With as_of 3, seen at k_follows and six entries in refreshes, latest() gives 5 and the state
    // is brought from 3 to 5. A sprite never refreshed has 0 in both and needs no clock.
    const std::uint32_t k = l.seen == SpriteLazy::k_follows ? l.clock->latest() : l.seen;
    if (l.as_of != k) l.clock->settle(s, k);
    if (!k_sprite_lazy_check || !l.shadowed) return;
    // NaN counts as equal to NaN, which plain == would report as a difference.
    const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
    // The state is compared through raw(): get() would call sprite_before_read, which under the
    // switch enters this function again without end.
    if (!same(s.runs.raw(), l.shadow_runs)) lazy_differs(s, "runs");
    if (!same(s.frame_idx.raw(), l.shadow_frame_idx)) lazy_differs(s, "frame_idx");
    if (s.frame_name.raw() != l.shadow_frame_name) lazy_differs(s, "frame_name");
    if (s.sync_flag.raw() != l.shadow_sync_flag) lazy_differs(s, "sync_flag");
}

void sprite_shadow_written(Sprite& s) {
    SpriteLazy& l = s.lazy;
    if (!l.shadowed) return;
    // All four are copied whichever one was written; the settle before the write has already
    // compared the others.
    l.shadow_runs = s.runs.raw();
    l.shadow_frame_idx = s.frame_idx.raw();
    l.shadow_frame_name = s.frame_name.raw();
    l.shadow_sync_flag = s.sync_flag.raw();
}

// Each list record starts with one copy of its element prototype, so the
// element is registered just before it.
void register_presentation_components(EntityDb& db) {
    db.register_c<Sprite>("sprite");
    if (auto render = db.register_c<Render>("render")) {
        // The list gets a clone, not the registered prototype. This push also moves the render
        // list count, as the one into props moves the tween count.
        if (auto first = db.clone_c<Sprite>("sprite")) render->sprites.push_back(first);
    }
    db.register_c<TweenProp>("tween_prop");
    if (auto tween = db.register_c<Tween>("tween")) {
        if (auto first = db.clone_c<TweenProp>("tween_prop")) tween->props.push_back(first);
    }
    db.register_c<Timed>("timed");
    db.register_c<Fade>("fade");
    db.register_c<Text>("text");
    if (auto texts = db.register_c<Texts>("texts")) {
        if (auto first = db.clone_c<Text>("text")) texts->list.push_back(first);
    }
    db.register_c<ParticleSystem>("particle_system");
    db.register_c<DelayedPlay>("delayed_play");
    db.register_c<Sequence>("sequence");
    db.register_c<DelayedSequence>("delayed_sequence");
    db.register_c<ClickPlay>("click_play");
    db.register_c<IdleFlip>("idle_flip");
    db.register_c<Editor>("editor");
    db.register_c<EditorScript>("editor_script");
    db.register_c<CheatsTextButton>("cheats_text_button");
    if (auto cheats = db.register_c<Cheats>("cheats")) {
        if (auto first = db.clone_c<CheatsTextButton>("cheats_text_button")) cheats->buttons.push_back(first);
    }
}

ZQ_DEFINE_SCHEMA_COPY_BUILT(Sprite, "sprite", ZQ_SPRITE_FIELDS)
ZQ_DEFINE_SCHEMA(Render, "render", ZQ_RENDER_FIELDS)
ZQ_DEFINE_SCHEMA_LAID_OUT(TweenProp, "tween_prop", ZQ_TWEEN_PROP_FIELDS, ZQ_TWEEN_PROP_LAYOUT)
ZQ_DEFINE_SCHEMA(Tween, "tween", ZQ_TWEEN_FIELDS)
ZQ_DEFINE_SCHEMA(Timed, "timed", ZQ_TIMED_FIELDS)
ZQ_DEFINE_SCHEMA(Fade, "fade", ZQ_FADE_FIELDS)
ZQ_DEFINE_SCHEMA(Text, "text", ZQ_TEXT_FIELDS)
ZQ_DEFINE_SCHEMA(Texts, "texts", ZQ_TEXTS_FIELDS)
Value Codec<ShaderChoice>::get(const ShaderChoice& c) {
    // The object wins over a name. Its true cannot be written back, since set takes only a string
    // or a falsy value.
    if (c.shader) return true;
    if (!c.name.empty()) return c.name.str();
    return {};
}

bool Codec<ShaderChoice>::set(ShaderChoice& out, const Value& v, std::string& error) {
    if (!v.truthy()) {
        out = ShaderChoice{};
        return true;
    }
    if (const std::string* name = v.if_string()) {
        // Replacing the whole choice also drops an earlier shader object, which get would
        // otherwise keep reporting.
        out = ShaderChoice{Name(*name)};
        return true;
    }
    // The previous choice stays in place on failure.
    error = "shader name expected, got " + std::string(v.type_name());
    return false;
}

// IdleFlip, like TweenProp, passes two lists: the schema's order and the order its struct declares
// members in.
ZQ_DEFINE_SCHEMA(ParticleSystem, "particle_system", ZQ_PARTICLE_SYSTEM_FIELDS)
ZQ_DEFINE_SCHEMA(DelayedPlay, "delayed_play", ZQ_DELAYED_PLAY_FIELDS)
ZQ_DEFINE_SCHEMA(Sequence, "sequence", ZQ_SEQUENCE_FIELDS)
ZQ_DEFINE_SCHEMA(DelayedSequence, "delayed_sequence", ZQ_DELAYED_SEQUENCE_FIELDS)
ZQ_DEFINE_SCHEMA(ClickPlay, "click_play", ZQ_CLICK_PLAY_FIELDS)
ZQ_DEFINE_SCHEMA_LAID_OUT(IdleFlip, "idle_flip", ZQ_IDLE_FLIP_FIELDS, ZQ_IDLE_FLIP_LAYOUT)
ZQ_DEFINE_SCHEMA(Editor, "editor", ZQ_EDITOR_FIELDS)
ZQ_DEFINE_SCHEMA(EditorScript, "editor_script", ZQ_EDITOR_SCRIPT_FIELDS)
ZQ_DEFINE_SCHEMA(CheatsTextButton, "cheats_text_button", ZQ_CHEATS_TEXT_BUTTON_FIELDS)
ZQ_DEFINE_SCHEMA(Cheats, "cheats", ZQ_CHEATS_FIELDS)

}  // namespace zq
