#pragma once
// The render system's health-bar part: a background, a foreground and, with
// a black-bar scale, a black frame per health bar, made at insertion in the
// bar's colours; every tick the bar fades in when hurt and out at full
// health, and a drawn store places and sizes its frames. A headless walk
// passes over the bars at rest (`bar_rests`): the fade is inline, as the
// system's walks (render_system.cpp) call it for every bar of every tick.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/render_frames.hpp"
#include "framework/sim/store.hpp"

namespace zq::render_detail {

// Bar frames without a bar draw_order sit just above slot 2.
inline constexpr double k_bar_black = 200001;

/// What every bar is drawn with: a one-unit image without atlas, which the
/// drawer stretches by the frame scale and colours by the frame colour, and
/// the colours of the stage's settings.
struct HealthBarLook {
    std::shared_ptr<const ImageDesc> image;
    HealthBarColors colors = HEALTH_BAR_COLORS;
};

/// The look of the store's bars: the image, and the settings' `health_bar_colors` over the defaults.
HealthBarLook health_bar_look(const Store& store);

/// The bar's frames, in the drawing list; those it held before go. A bar
/// type without a size is logged on `log` and gets none.
void insert_bar(const Entity& e, Store& store, const HealthBarLook& look, const Logger& log);

inline void set_bar_draw_orders(const HealthBar& hb, EntityId id, RenderFrame& bg, RenderFrame& fg,
                                RenderFrame* black) {
    const double base = hb.draw_order ? k_slot * *hb.draw_order : k_bar_black;
    const auto eid = static_cast<double>(id);
    if (black) black->draw_order = base + eid;
    bg.draw_order = base + 1 + eid;
    fg.draw_order = base + 2 + eid;
}

// 255 x clamp(fraction, 0, 1); a duration of 0 or less ends the fade at once.
inline double fade_alpha(double elapsed, double duration, bool out) {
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
inline constexpr std::uint8_t k_rests_full = 1;
inline constexpr std::uint8_t k_rests_hurt = 2;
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
inline std::uint8_t bar_rests(const HealthBar& hb) {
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

/// update_bar of a drawn store.
[[gnu::noinline]] void update_drawn_bar(const Entity& e, double ts);

/// A headless walk's bar: the bar and health record an entity's handles held
/// when listed. The handles change only through counted writes, after which
/// the walk takes them again, so the bar is read without the entity's line.
struct KeptBar {
    HealthBar* hb;
    const Health* h;
};
/// The entities with a health bar, in world (id) order, their bars and
/// the health states each bar rests in (`bar_rests`), index for index.
/// Apart, so the fade walk reads 17 bytes a bar, not 32.
struct KeptBars {
    std::vector<const Entity*> e;
    std::vector<KeptBar> kept;
    std::vector<std::uint8_t> rests;
    std::size_t size() const { return e.size(); }
    void clear() {
        e.clear();
        kept.clear();
        rests.clear();
    }
    void push_back(const Entity* en, KeptBar b, std::uint8_t r) { insert(e.size(), en, b, r); }
    void insert(std::size_t at, const Entity* en, KeptBar b, std::uint8_t r) {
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

/// The fade of a kept bar not at rest, and its rest states after it.
// Out of line: the fade's loop keeps its registers for the bars at rest.
[[gnu::noinline]] inline void fade_unrested(const KeptBar& b, std::uint8_t& rests, double ts) {
    update_bar<false, false>(b.h, *b.hb, ts);
    rests = bar_rests(*b.hb);
}

/// The kept bars' fade. While no fade field was written since the rest
/// states were taken (`rests_stale` false), a bar resting in its health's
/// state is passed over unread: its fade would write nothing. A bar of one
/// holder is faded without a count, its rest states taken again after it;
/// with a `shared` record among them, every bar fades and counts.
// Inline: its walk calls it every tick.
inline void fade_kept_bars(KeptBars& bars, bool shared, bool rests_stale, double ts) {
    const std::size_t n = bars.size();
    if (shared) [[unlikely]] {
        for (std::size_t i = 0; i < n; ++i) update_bar<false>(bars.kept[i].h, *bars.kept[i].hb, ts);
        return;
    }
    const KeptBar* const kept = bars.kept.data();
    std::uint8_t* const rests = bars.rests.data();
    if (rests_stale) std::fill_n(rests, n, std::uint8_t{0});
    for (std::size_t i = 0; i < n; ++i) {
        // One branch a bar: the rest state of its health's state, by shift.
        const unsigned resting = rests[i] >> (bar_full(kept[i].h) ? 0 : 1);
        if ((resting & k_rests_full) != 0) continue;
        fade_unrested(kept[i], rests[i], ts);
    }
}

}  // namespace zq::render_detail
