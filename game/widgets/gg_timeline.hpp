#pragma once
// A keyframe timeline: a container whose rows say, from a frame on, where a
// descendant stands, how it is scaled, turned and faded, whether it hides,
// whether it tweens to its next row and how its own frame animation plays.
// Named clips cut the timeline; code starts them by name.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/view.hpp"

namespace zq {

/// One keyframe row.
struct GGTimelineRow {
    int f = 1;
    std::string id;
    std::optional<int> frame_duration;
    std::optional<Vec2> pos, scale;
    std::optional<double> r, alpha, ease;
    bool hidden = false;
    std::string play;  ///< "once", "loop", "single" or empty
    std::optional<int> a_from, a_to;
};

/// A named clip, frames from..to inclusive.
struct GGTimelineClip {
    std::string name;
    int from = 1, to = 1;
};

/// The curve of an ease value: "out-quart", "in-cubic", "out-quad", "in-linear" ...
std::string gg_ease_curve(double ease);

/// The timeline view (class "GGTimeline").
class GGTimeline : public ZView {
public:
    GGTimeline();
    std::string_view class_name() const override { return "GGTimeline"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void update(double dt) override;
    void draw_self(UiDrawCtx& ctx) override;
    void draw_children(UiDrawCtx& ctx) override;

    /// Hides the children, rewinds, applies the rows of frame 1, pauses.
    void reset();
    /// Plays the clip `name` (none: the whole timeline) from its first frame;
    /// `loops` makes the timeline loop from now on.
    void start(const std::string& name = {}, bool loops = false);
    /// Whether a clip of that name exists.
    bool has_sequence(const std::string& name) const { return m_clips.contains(name); }
    /// The clip of that name; none.
    std::optional<GGTimelineClip> clip(const std::string& name) const {
        const auto it = m_clips.find(name);
        return it == m_clips.end() ? std::nullopt : std::optional<GGTimelineClip>(it->second);
    }
    /// Shows the state `time` seconds in at once, then pauses when asked.
    void jump(double time, bool pause = false);
    /// One step; `jump` applies every row up to the new frame at once.
    void step(double dt, bool jump);
    /// Whether construction found rows.
    bool ok() const { return m_ok; }

    std::vector<GGTimelineRow> rows;
    int frame_duration = 0;
    std::string play;
    bool paused = true;
    int last_frame = 0;
    std::optional<GGTimelineClip> sequence;
    bool enable_canvas_caching = false;
    bool cache_requested = false;
    bool canvas_cached = false;

private:
    void apply(const GGTimelineRow& row, double row_time, const GGTimelineRow* next, bool tween, std::vector<std::string>* ids);
    bool loops() const { return play == "loop"; }

    std::map<std::string, GGTimelineClip, std::less<>> m_clips;
    bool m_ok = false;
};

}  // namespace zq
