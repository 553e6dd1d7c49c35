/*
 * Turns the time a view has run into a frame of its current range and fires the cues set on that
 * frame. set_key fills the named ranges and cue lists, start_animation copies one range into the
 * view's animation and rewinds the count, and update works out the frame. The running count is
 * kept in last_frame, so updates that fall within one frame do their work once.
 */
#include "game/widgets/gg_ani.hpp"

#include <algorithm>
#include <cmath>

#include "framework/engine/media.hpp"

namespace zq {

namespace {

std::vector<GGAniCue> cues_of(const Value& v) {
    std::vector<GGAniCue> out;
    if (const Table* t = v.if_table()) {
        for (const Value& c : t->array()) {
            const Table* cue = c.if_table();
            if (!cue) continue;
            out.push_back(GGAniCue{static_cast<int>(cue->get("f").number_or(0)), std::string(cue->get("name").string_or(""))});
        }
    }
    return out;
}

}  // namespace

GGAni::GGAni() {
    propagate_on_click = propagate_on_down = propagate_on_up = true;
    on_sound = [](GGAni& v, const std::string& name, int frame) {
        if (v.mute_sounds) return;
        v.logger("gg_ani").debug("id:%s sound:%s frame:%s", v.id, name, frame);
        if (v.env && v.env->sounds) v.env->sounds->queue(name);
    };
    on_event = [](GGAni& v, const std::string& name, int frame) {
        if (v.mute_events) return;
        v.logger("gg_ani").debug("id:%s event:%s frame:%s", v.id, name, frame);
    };
}

bool GGAni::set_key(std::string_view key, const Value& v) {
    if (key == "animations") {
        animations.clear();
        if (const Table* t = v.if_table()) {
            for (const auto& [name, range] : t->keyed()) {
                const Table* span = range.if_table();
                if (!name.is_string() || !span) continue;
                const int from = static_cast<int>(span->get("from").number_or(1));
                animations[name.string()] = {from, static_cast<int>(span->get("to").number_or(from))};
            }
        }
        return true;
    }
    if (key == "sounds") {
        sounds = cues_of(v);
        return true;
    }
    if (key == "events") {
        events = cues_of(v);
        return true;
    }
    if (key == "mute_sounds" || key == "mute_events") return true;  // cleared at construction
    if (key == "last_frame") return true;
    return ZView::set_key(key, v);
}

void GGAni::update(double dt) {
    ZView::update(dt);
    if (!animation) return;
    const double rate = fps.value_or(30);
    // The small subtraction keeps rounding noise from pushing a product just above 3 up to 4. The
    // clamp keeps the conversion to int defined for huge times: 1e9 seconds at 30 frames a second
    // would be 3e10.
    const int count = static_cast<int>(std::clamp(std::ceil(ts * rate - 1e-9), -1e9, 1e9));
    if (count == last_frame) return;
    last_frame = count;
    const int n = std::max(1, animation->to - animation->from + 1);
    // For the range 2 to 22, n is 21: at count 22 a loop is back on frame 2, while a single run
    // stays on 22. Adding n before the second modulo keeps a count of 0 or less inside the range.
    m_frame = loop ? animation->from + (((count - 1) % n) + n) % n : animation->from + std::min(std::max(count, 1), n) - 1;
    if (!hidden && !mute_sounds && on_sound) {
        for (const GGAniCue& c : sounds) {
            if (c.f == m_frame) on_sound(*this, c.name, m_frame);
        }
    }
    if (!mute_events && on_event) {
        for (const GGAniCue& c : events) {
            if (c.f == m_frame) on_event(*this, c.name, m_frame);
        }
    }
    // Equality makes this fire as the count passes the end, for 74 to 100 at count 28. A run that
    // starts beyond that count, or steps over it, does not call back.
    if (!loop && cb_finish && count == n + 1) {
        logger("gg_ani").paranoid("id:%s calling callback:%s", id, "cb_finish");
        // The callback may start the next range and set a new one.
        std::function<void(GGAni&)> cb = cb_finish;
        cb(*this);
    }
}

void GGAni::start_animation(const std::string& name, double force_ts, std::function<void(GGAni&)> cb) {
    const auto it = animations.find(name);
    if (it == animations.end()) {
        logger("gg_ani").error("id:%s animation not found:%s", id, name);
        return;
    }
    logger("gg_ani").paranoid("id:%s start_animation(%s, %s, %s)", id, name, force_ts, cb ? "cb" : "nil");
    frames.clear();
    if (!animation) animation = UiAnimation{};
    animation->from = it->second.first;
    animation->to = it->second.second;
    ts = force_ts;
    // Forgetting the old count lets the cues of the first frame fire even if the new run begins on
    // the count the old one had reached.
    last_frame = 0;
    cb_finish = std::move(cb);
}

}  // namespace zq
