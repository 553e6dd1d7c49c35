#pragma once
// The room tutorial: walks the player once through a room of the map. It
// darkens the screen but for a circle around one element at a time, shows
// the step's tooltip beside it and waits for a tap, or for the highlighted
// button itself (a stand-in over it passes the tap on), before the next
// step. The steps are the map data's `data_tutorials[tutorial_id]`.

#include <optional>
#include <string>
#include <vector>

#include "framework/core/routine.hpp"
#include "framework/ui/view.hpp"

namespace zq {

class MenuScreen;
class UiTweens;

/// The darkening of the tutorial: the whole window dark but for the focus
/// circle's square; a tap on it is a tap on the tutorial.
class TutorialFocusView : public ZView {
public:
    TutorialFocusView();
    void draw_self(UiDrawCtx& ctx) override;
    /// The clear place, window units; none: dark everywhere.
    std::optional<Vec2> center;
    double radius = 0;
    double max_alpha = 0.85;
    /// The share of the radius that stays fully clear.
    double inner_radius_factor = 0.7;
};

class RoomTutorialView : public ZView {
public:
    RoomTutorialView(MenuScreen& screen, TablePtr map_data);
    std::string_view class_name() const override { return "RoomTutorialView"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void update(double dt) override;
    /// Return and space (and the pad's A, which the screen hands on as
    /// return) go on as a tap does, or press the button a step asks for.
    bool on_key(std::string_view key, bool repeat) override;

    /// Not seen yet, stage 1 won in campaign, and the room it walks through built.
    bool should_show() const;
    /// Starts the tutorial when it should show.
    void show();
    /// A tap on the darkening.
    void on_tap();
    /// Ends the tutorial.
    void hide();
    /// Puts the tutorial back on top of the popups (after a room opened).
    void take_input();
    /// Whether it runs.
    bool running() const { return !hidden; }

    std::string tutorial_id, target_id;
    int current_step = 1;
    bool awaiting_input = false, awaiting_animations = false;
    int click_count = 0;
    std::size_t step_count() const { return m_steps.size(); }
    TutorialFocusView* focus_view() const { return m_focus; }

private:
    Task<> transition(UiTweens& tw);
    ZView* find(const Value& hierarchy) const;
    void stub_button(const Table& step, ZView& button);
    void drop_stub();

    MenuScreen& m_screen;
    TablePtr m_map_data;
    std::vector<TablePtr> m_steps;
    double m_inner_radius_factor = 0.7;
    double m_max_alpha = 0.85;
    TutorialFocusView* m_focus = nullptr;
    ZView* m_stub = nullptr;
    bool m_end = false;
    bool m_closing = false;
};

}  // namespace zq
