/*
 * Plays keyframe rows onto descendants found by id. The keys fill the rows and clips, built sorts
 * the rows and resets, and update then drives step, which turns the elapsed time into a frame
 * number and applies the rows between the last frame and the new one. Starting a clip and jumping
 * use the same step after a reset, so earlier rows add up to the right state. With caching on, a
 * finished timeline pauses, a later step asks for a canvas, draw_self paints the children into it,
 * and draw_children stays idle until the next reset.
 */
#include "game/widgets/gg_timeline.hpp"

#include <algorithm>
#include <cmath>

#include "framework/engine/renderer.hpp"
#include "framework/ui/window.hpp"

namespace zq {

namespace {

// Frames count from 1: at 30 fps, 0.05 s is 1.5 frames and so frame 2, while time 0 gives frame 0.
// The small subtraction keeps a rounding error just above a whole number from skipping ahead a
// frame, and the clamp keeps the cast within int.
int frame_at(double ts, double rate) { return static_cast<int>(std::clamp(std::ceil(ts * rate - 1e-9), -1e9, 1e9)); }

std::optional<int> whole(const Value& v) {
    if (!v.is_number()) return std::nullopt;
    return static_cast<int>(v.as_number());
}

std::optional<double> number(const Value& v) {
    if (!v.is_number()) return std::nullopt;
    return v.as_number();
}

// Absent optional keys stay empty instead of getting a default here, because apply treats them
// differently: a missing position or rotation leaves the view's value, a missing scale or alpha
// goes back to 1.
GGTimelineRow row_of(const Table& t) {
    GGTimelineRow r;
    r.f = whole(t.get("f")).value_or(1);
    r.id = std::string(t.get("id").string_or(""));
    r.frame_duration = whole(t.get("frame_duration"));
    r.pos = ui_vec_of(t.get("pos"));
    r.scale = ui_vec_of(t.get("scale"));
    r.r = number(t.get("r"));
    r.alpha = number(t.get("alpha"));
    r.ease = number(t.get("ease"));
    r.hidden = ui_flag_of(t.get("hidden"));
    r.play = std::string(t.get("play").string_or(""));
    r.a_from = whole(t.get("a_from"));
    r.a_to = whole(t.get("a_to"));
    return r;
}

std::optional<double> view_duration(const ZView& v) {
    const Value& d = v.field("frame_duration");
    if (!d.is_number()) return std::nullopt;
    return d.as_number();
}

}  // namespace

// The sign picks the direction and the size picks the curve, with strict limits: 80 gives
// "out-quart", -60 "in-cubic", 50 only "out-quad" and 30 "out-linear".
std::string gg_ease_curve(double ease) {
    const double a = std::fabs(ease);
    const char* curve = a > 70 ? "quart" : a > 50 ? "cubic" : a > 30 ? "quad" : "linear";
    return std::string(ease < 0 ? "in" : "out") + "-" + curve;
}

GGTimeline::GGTimeline() { propagate_on_click = propagate_on_down = propagate_on_up = true; }

bool GGTimeline::set_key(std::string_view key, const Value& v) {
    if (key == "timeline") {
        rows.clear();
        if (const Table* t = v.if_table()) {
            for (const Value& row : t->array()) {
                if (const Table* one = row.if_table()) rows.push_back(row_of(*one));
            }
            // Any table counts as a timeline, even an empty one. Without it update falls back to
            // plain view behaviour.
            m_ok = true;
        }
        return true;
    }
    if (key == "sequences") {
        m_clips.clear();
        if (const Table* t = v.if_table()) {
            for (const Value& s : t->array()) {
                const Table* c = s.if_table();
                if (!c) continue;
                GGTimelineClip one{std::string(c->get("name").string_or("")), whole(c->get("from")).value_or(1),
                                   whole(c->get("to")).value_or(1)};
                // A later clip of the same name replaces the earlier one.
                m_clips[one.name] = one;
            }
        }
        return true;
    }
    if (key == "frame_duration") {
        frame_duration = whole(v).value_or(0);
        return true;
    }
    if (key == "play") {
        play = std::string(v.string_or(""));
        return true;
    }
    return ZView::set_key(key, v);
}

void GGTimeline::built() {
    propagate_on_click = propagate_on_down = propagate_on_up = true;
    // Caching is switched off here whatever was set before, so code that wants it must turn it on
    // after building.
    enable_canvas_caching = false;
    if (!m_ok) {
        logger("gg_timeline").error("timeline property missing");
        return;
    }
    // step relies on this order, both to let the latest row win and to find a view's next row. The
    // sort is stable, so rows on the same frame keep their written order.
    std::stable_sort(rows.begin(), rows.end(), [](const GGTimelineRow& a, const GGTimelineRow& b) { return a.f < b.f; });
    reset();
}

void GGTimeline::reset() {
    for (const auto& c : children()) c->hidden = true;
    ts = 0;
    paused = true;
    last_frame = 0;
    sequence.reset();
    cache_requested = false;
    canvas_cached = false;
    set_canvas(std::nullopt);
    // These rows give the first picture without tweens. last_frame stays 0, so the first running
    // step applies them again, this time with their tweens.
    for (const GGTimelineRow& row : rows) {
        if (row.f <= 1) apply(row, 0, nullptr, false, nullptr);
    }
}

void GGTimeline::start(const std::string& name, bool with_loop) {
    reset();
    paused = false;
    if (with_loop) play = "loop";
    if (name.empty()) return;
    // An unknown name is logged after the reset and leaves the timeline running as a whole,
    // without a sequence.
    const auto it = m_clips.find(name);
    if (it == m_clips.end()) {
        logger("gg_timeline").error("sequence named %s not found in timeline %s", name, id);
        return;
    }
    sequence = it->second;
    // A clip from frame 10 at 30 fps steps 10/30 s in one go. The rows of frames 1 to 10 all
    // apply, so the clip starts from the state the earlier rows lead to.
    step(sequence->from / fps.value_or(30), true);
}

void GGTimeline::jump(double time, bool pause) {
    reset();
    // step returns at once while paused, so the pause asked for can only be set afterwards.
    paused = false;
    step(time, true);
    paused = pause;
}

void GGTimeline::update(double dt) {
    if (!m_ok) {
        ZView::update(dt);
        return;
    }
    step(dt, false);
}

void GGTimeline::step(double dt, bool is_jump) {
    const double rate = fps.value_or(30);
    if (paused) {
        if (!is_jump && !hidden && enable_canvas_caching && !canvas_cached && !sequence) cache_requested = true;
        return;
    }
    ts += dt;
    int frame = frame_at(ts, rate);
    // The time spent since the start of the current frame, taken before the frame is wrapped or
    // clamped. At 0.05 s and 30 fps it is 0.05 - 1/30, so a row of frame 1 gets 1/30 plus that,
    // its full 0.05 s.
    const double offset = ts - (frame - 1) / rate;
    if (loops() && sequence) {
        const int n = sequence->to - sequence->from + 1;
        // A clip 10..19 has n = 10, so frame 20 becomes 10 and last_frame 9, which makes the
        // clip's first row due again. The check on n keeps a clip whose end lies before its start
        // from looping forever.
        while (n > 0 && frame > sequence->to) {
            ts -= n / rate;
            frame -= n;
            last_frame = sequence->from - 1;
        }
    } else if (loops()) {
        // With 60 frames, frame 61 becomes 1. Here ts keeps growing and only the frame wraps; the
        // drop below last_frame then makes the rows from frame 1 due again.
        if (frame_duration > 0) frame = ((frame - 1) % frame_duration + frame_duration) % frame_duration + 1;
        if (frame < last_frame) last_frame = 0;
    } else {
        if (is_jump && frame_duration > 0) frame = std::clamp(frame, 1, frame_duration);
        if (sequence) frame = std::clamp(frame, 1, sequence->to);
    }
    std::vector<std::string> applied;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GGTimelineRow& row = rows[i];
        // A long step can make several rows of one view due. They apply in frame order, so the
        // last one decides, and its apply cancels the tween of the one before.
        if (!(last_frame < row.f && row.f <= frame)) continue;
        const GGTimelineRow* next = nullptr;
        if (row.ease) {
            for (std::size_t j = i + 1; j < rows.size(); ++j) {
                if (rows[j].id == row.id && rows[j].f > row.f) {
                    next = &rows[j];
                    break;
                }
            }
        }
        apply(row, (frame - row.f) / rate + offset, next, true, &applied);
    }
    last_frame = frame;
    for (std::size_t i = 0; i < children().size(); ++i) {
        ZView& c = *children()[i];
        // A child no row has shown yet waits: its animation starts with its row.
        if (c.hidden) continue;
        // apply has already set the time of these views to the row's time, so adding dt as well
        // would count this step twice.
        const bool set = std::find(applied.begin(), applied.end(), c.id) != applied.end();
        c.update(set ? 0 : dt);
    }
    // Up to the timeline's last frame a child hides once its own duration has run out. After that
    // frame the check stops, so whatever is visible then stays on screen.
    if (frame <= frame_duration && !loops() && !sequence) {
        for (const auto& c : children()) {
            const std::optional<double> d = view_duration(*c);
            if (!c->hidden && d && frame_at(c->ts, rate) > *d) c->hidden = true;
        }
    }
    // With 60 frames this pauses at frame 91, and the next update requests the canvas through the
    // paused branch above.
    if (enable_canvas_caching && !is_jump && !hidden && !sequence && !loops() && frame > 1.5 * frame_duration) paused = true;
}

void GGTimeline::apply(const GGTimelineRow& row, double row_time, const GGTimelineRow* next, bool tween,
                       std::vector<std::string>* ids) {
    ZView* v = ci(row.id);
    if (!v) {
        logger("gg_timeline").error("could not find view with id %s", row.id);
        return;
    }
    if (ids) ids->push_back(row.id);
    ZWindow* w = window();
    // A tween left from an earlier row would go on overwriting the values set below.
    if (w) w->tweens().cancel(v);
    v->hidden = row.hidden;
    if (row.pos) v->pos = *row.pos;
    v->scale = row.scale.value_or(Vec2{1, 1});
    if (row.r) v->r = *row.r;
    v->alpha = row.alpha.value_or(1);
    if (row.frame_duration) v->set_field("frame_duration", *row.frame_duration);
    const double rate = fps.value_or(30);
    if (const std::optional<double> fd = view_duration(*v)) {
        const double d = *fd / rate;
        // A looping row wraps its time within the duration, and a zero duration gives 0 because
        // fmod by zero is not a number. Other rows stop at their end.
        v->ts = row.play == "loop" ? (d > 0 ? std::fmod(row_time, d) : 0) : std::clamp(row_time, 0.0, d);
        // Only fields that differ between the two rows are tweened, over what is left of the
        // duration: 15 frames at 30 fps last 0.5 s, so a row entered 0.1 s late tweens for 0.4 s.
        // A position needs both rows to name one.
        if (tween && row.ease && next && v->ts < d && w) {
            std::map<std::string, double> to;
            if (row.pos && next->pos && !(*row.pos == *next->pos)) to["x"] = next->pos->x, to["y"] = next->pos->y;
            if (row.scale != next->scale) {
                const Vec2 s = next->scale.value_or(Vec2{1, 1});
                to["scale.x"] = s.x, to["scale.y"] = s.y;
            }
            if (row.r != next->r) to["r"] = next->r.value_or(0);
            if (row.alpha != next->alpha) to["alpha"] = next->alpha.value_or(1);
            const std::optional<EaseKind> kind = parse_ease(gg_ease_curve(*row.ease));
            if (!to.empty()) w->tweens().tween_fields(*v, to, d - v->ts, kind.value_or(EaseKind::linear));
        }
    } else {
        v->ts = row_time;
    }
    // The row's frame animation: the view's own, else its animated children's.
    std::vector<ZView*> targets;
    if (v->animation) {
        targets.push_back(v);
    } else {
        for (const auto& c : v->children()) {
            if (c->animation) targets.push_back(c.get());
        }
    }
    for (ZView* t : targets) {
        if (!row.play.empty()) {
            t->loop = row.play == "loop";
            t->frames.clear();
            t->animation->from = row.a_from.value_or(1);
            if (row.play == "once") t->animation->to = row.a_to.value_or(1);
            // "single" holds one frame by making the range start and end at a_from. "loop" changes
            // just the start and keeps the animation's end.
            if (row.play == "single") t->animation->to = row.a_from.value_or(1);
        }
        t->ts = v->ts;
    }
}

void GGTimeline::draw_self(UiDrawCtx& ctx) {
    if (cache_requested && !hidden && env && env->renderer) {
        cache_requested = false;
        set_canvas(std::nullopt);
        const PixelRect b = bounds();
        const int w = static_cast<int>(std::ceil(b.w)), h = static_cast<int>(std::ceil(b.h));
        const Logger log = logger("gg_timeline");
        if (w <= 0 || h <= 0) {
            log.error("bounds for %s are 0. skipping cached canvas request ", id);
            log.error("  image_ss:%s", image_name);
            log.error("  bounds:%s,%s,%s,%s", b.x, b.y, b.w, b.h);
        } else {
            log.debug("GGTimeline - caching canvas for %s", id);
            Renderer& R = ctx.r;
            const TextureId made = R.create_canvas({w, h});
            // Target, scissor and colour belong to the drawing already under way, so they are kept
            // here and put back after the children are painted.
            const TextureId target = R.target();
            const std::optional<PixelRect> scissor = R.scissor();
            const Color colour = R.color();
            // Moves the top left corner of the bounds to the canvas origin. With pos.x 100 and
            // bounds from 80 the children shift by 20, and the image offset of -20 undoes this
            // when the canvas is drawn.
            const double mx = pos.x - b.x, my = pos.y - b.y;
            R.set_target(made);
            R.set_color(Color{});
            R.push();
            R.origin();
            R.translate(mx, my);
            UiDrawCtx inner{R, 1};
            ZView::draw_children(inner);
            R.pop();
            R.set_target(target);
            R.set_scissor(scissor);
            R.set_color(colour);
            set_canvas(UiImage{made, {0, 0, double(w), double(h)}, double(w), double(h), 0, 0, 1, {}});
            image_offset = {-mx, -my};
            canvas_cached = true;
            return;  // nothing else is drawn in this frame
        }
    }
    ZView::draw_self(ctx);
}

void GGTimeline::draw_children(UiDrawCtx& ctx) {
    // The children are already in the canvas; drawing them too would show them twice.
    if (canvas_cached) return;
    ZView::draw_children(ctx);
}

}  // namespace zq
