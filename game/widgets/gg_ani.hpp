#pragma once
// A frame-animation view with named ranges, sound and event cues on given
// frames, and a callback when a run played once passes its last frame.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/ui/view.hpp"

namespace zq {

/// A cue on a frame of the prefix's numbering.
struct GGAniCue {
    int f = 0;
    std::string name;
};

/// The frame-animation view (class "GGAni").
class GGAni : public ZView {
public:
    /// What a cue does: (view, name, frame).
    using Hook = std::function<void(GGAni&, const std::string&, int)>;

    GGAni();
    std::string_view class_name() const override { return "GGAni"; }
    bool set_key(std::string_view key, const Value& value) override;
    void update(double dt) override;

    /// Plays the named range from `force_ts` seconds in; `cb_finish` replaces the callback.
    void start_animation(const std::string& name, double force_ts = 0, std::function<void(GGAni&)> cb = {});
    /// The frame number shown last.
    int frame_shown() const { return m_frame; }

    std::map<std::string, std::pair<int, int>, std::less<>> animations;
    std::vector<GGAniCue> sounds, events;
    bool mute_sounds = false, mute_events = false;
    std::function<void(GGAni&)> cb_finish;
    int last_frame = 0;
    Hook on_sound, on_event;

private:
    int m_frame = 0;
};

}  // namespace zq
