// A stage flag: its modes, stars, dot, idle flap and click.
#include "game/map/stage_flag.hpp"

#include <cctype>

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/ui/window.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

namespace {

// The time that shows a range's last frame at once, without its cues.
constexpr double k_end_time = 1e9;

}  // namespace

// built() and on_click() both form the key here, so the mark that a click writes is the one looked
// up when the flag is next built. It differs from the view's id: stage 7 has the id "flag_07" but
// the key "flag_7".
std::string flag_seen_key(int level_idx) { return "flag_" + std::to_string(level_idx); }

StageFlag5::StageFlag5(MenuScreen& screen, std::string default_image, std::string focus_image)
    : GG5Button(std::move(default_image), std::move(focus_image)), m_screen(screen) {
    focus_off_window = true;  // the map pans to the flag that takes the focus
}

void StageFlag5::built() {
    GG5Button::built();
    const std::size_t n = id.size();
    // The length is tested first, so the three reads below stay inside the string. "flag_07"
    // passes, while "flag_7" fails because its third character from the end is 'g'. On failure
    // level_idx stays 0, which on_click() refuses, and the strip, star and wing pointers stay
    // null, which is why the other methods test them.
    if (n < 3 || id[n - 3] != '_' || !std::isdigit(static_cast<unsigned char>(id[n - 2])) ||
        !std::isdigit(static_cast<unsigned char>(id[n - 1]))) {
        logger("stage_flag").error("flag name is wrong:%s", id);
        return;
    }
    // For "flag_12" this gives 1 * 10 + 2 = 12.
    level_idx = (id[n - 2] - '0') * 10 + (id[n - 1] - '0');
    // The stage number as seed gives flags of different stages their own pauses, so they don't
    // flap in step, and the same pauses again after each build.
    m_rng.seed(static_cast<unsigned>(level_idx));
    // A press may wander a quarter of the flag before it counts as a drag.
    set_field("drag_threshold", (hit_rect ? hit_rect->h : size.y) / 4);
    vflag = ci_as<GGAni>("flag");
    // The strip rests on its first frame, quietly, until the map sets a mode.
    if (vflag) start(*vflag, "nostar_fixed", false);
    for (int i = 0; i < 3; ++i) {
        vstars[i] = ci_as<GGAni>("star" + std::to_string(i + 1));
        if (vstars[i]) vstars[i]->hidden = true;
    }
    vwings = ci("wings");
    if (vwings) vwings->hidden = true;
    if (ZView* number = ci("level_number")) number->hidden = true;
    if (MapHost* host = map_host_of(m_screen); host && host->is_seen(flag_seen_key(level_idx))) show_noti(false);
}

void StageFlag5::queue_sound(const char* name) const {
    if (env && env->sounds) env->sounds->queue(name);
}

void StageFlag5::start(GGAni& ani, const std::string& range, bool animate, std::function<void(GGAni&)> done) {
    // The callback goes only with an animated start. A quiet "campaign" therefore rests on the
    // last frame of "campaign_in" and isn't passed on to "campaign_idle" from here.
    ani.start_animation(range, animate ? 0 : k_end_time, animate ? std::move(done) : nullptr);
    // A range shown at its end plays no cue: its frame is taken now, quietly.
    if (!animate) {
        // The old setting is put back afterwards, so a strip that was already muted stays muted.
        const bool mute = ani.mute_sounds;
        ani.mute_sounds = true;
        ani.update(0);
        ani.mute_sounds = mute;
    }
}

void StageFlag5::set_data(const Table* record) {
    stars = record ? static_cast<int>(record->get("stars").number_or(0)) : 0;
    // Tells a mode with no entry (empty) from one whose entry isn't a number (0). Without a record
    // all three modes are empty and the stars are 0.
    auto entry = [&](double mode_key) -> std::optional<double> {
        if (!record || !record->has(Key(mode_key))) return std::nullopt;
        return record->get(Key(mode_key)).number_or(0);
    };
    campaign = entry(GAME_MODE_CAMPAIGN);
    heroic = entry(GAME_MODE_HEROIC);
    iron = entry(GAME_MODE_IRON);
}

void StageFlag5::set_stars(int count) {
    logger("stage_flag").debug("flag:%s count:%s", id, count);
    for (int i = 0; i < 3; ++i) {
        if (!vstars[i]) continue;
        vstars[i]->hidden = false;
        // With a count of 2, indexes 0 and 1 turn "on" and index 2 "off". A count above 3 lights
        // all three, and zero or less lights none.
        start(*vstars[i], i + 1 <= count ? "on" : "off", false);
    }
}

void StageFlag5::animate_star(int i) {
    logger("stage_flag").debug("flag:%s i:%s", id, i);
    // `i` counts from 1 and the array from 0, so the range is tested before `i - 1` is used as an
    // index.
    if (i < 1 || i > 3 || !vstars[i - 1]) return;
    vstars[i - 1]->hidden = false;
    start(*vstars[i - 1], "on", true);
}

void StageFlag5::animate_heroic(bool animate) {
    if (!vwings) return;
    vwings->hidden = false;
    vwings->ts = animate ? 0 : k_end_time;
}

void StageFlag5::set_mode(const std::string& m, bool animate) {
    logger("stage_flag").debug("setting mode %s for flag %s", m, id);
    mode = m;
    hidden = false;
    // The pending flap time was measured on the clock of the range now being replaced. Dropping it
    // lets update() draw a new pause from the new range's clock.
    next_idle_flap_ts.reset();
    if (m == "hidden") {
        hidden = true;
        if (vwings) vwings->hidden = true;
        for (GGAni* s : vstars) {
            if (s) s->hidden = true;
        }
        return;
    }
    if (!vflag) return;
    if (m == "nostar") {
        start(*vflag, "nostar_fixed", true);
    } else if (m == "new_flag") {
        // The mode turns to "nostar" only when the entry has played out. update() knows no flap
        // for "new_flag", so an idle flap can't cut the entry short.
        start(*vflag, "nostar_in", animate, [this](GGAni& f) {
            start(f, "nostar_fixed", true);
            mode = "nostar";
        });
    } else if (m == "campaign" || m == "iron") {
        start(*vflag, "campaign_in", animate, [this](GGAni& f) { start(f, "campaign_idle", true); });
    } else if (m == "complete") {
        start(*vflag, "complete_in", animate, [this](GGAni& f) { start(f, "complete_idle", true); });
    } else {
        logger("stage_flag").error("mode unknown %s", m);
    }
}

void StageFlag5::show_noti(bool show) {
    ZView* dot = ci("notification_dot");
    // The dot's old state is read here and again below, so `hidden` must change last. A dot
    // already on show goes to the end time and doesn't rise again.
    ts = show && dot && dot->hidden ? 0 : k_end_time;
    if (!dot) return;
    // A dot shown again plays its little rise from the start.
    if (show && dot->hidden) dot->ts = 0;
    dot->hidden = !show;
}

bool StageFlag5::noti_shown() const {
    const ZView* dot = ci("notification_dot");
    return dot && !dot->hidden;
}

void StageFlag5::update(double dt) {
    GG5Button::update(dt);
    static const std::map<std::string, std::string, std::less<>> k_flaps{
        {"nostar", "nostar_flap"}, {"campaign", "campaign_flap"}, {"complete", "complete_flap"}, {"iron", "iron_flap"}};
    const auto flap = k_flaps.find(mode);
    if (flap == k_flaps.end() || hidden || !vflag) return;
    const ZView* halo = ci("halo");
    // A flap takes two steps: one frame draws a time, later frames wait for the strip's clock to
    // reach it. While the halo shows, this test fails and a new time is drawn each frame, which
    // keeps pushing the flap off. If the halo goes at clock 12 and the last draw was 7, the flap
    // comes at 19.
    if (next_idle_flap_ts && (!halo || halo->hidden)) {
        if (vflag->ts >= *next_idle_flap_ts) {
            // The iron flag has no flap of its own: it stays still.
            if (vflag->animations.contains(flap->second)) vflag->start_animation(flap->second, 0);
            next_idle_flap_ts.reset();
        }
        return;
    }
    std::uniform_real_distribution<double> pause(idle_flap_min, idle_flap_max);
    next_idle_flap_ts = vflag->ts + pause(m_rng);
}

void StageFlag5::on_click(int, double, double) {
    if (disabled() || level_idx == 0) return;
    queue_sound("GUIButtonSoft2");
    MapHost* host = map_host_of(m_screen);
    if (noti_shown()) {
        if (host) host->set_seen(flag_seen_key(level_idx));
        show_noti(false);
    }
    // The flag refuses further clicks for half a second, so a double click opens the stage once.
    // Earlier timers of this flag are cancelled first, or an old one could enable it too soon.
    disable(false);
    if (UiTweens* tw = tweens()) {
        tw->cancel(this);
        tw->after(this, 0.5, [this] { enable(); });
    }
    if (host) host->show_level(level_idx);
}

void StageFlag5::on_focus(bool silent) {
    GG5Button::on_focus(silent);
    if (on_focused) on_focused(*this);
}

}  // namespace zq
