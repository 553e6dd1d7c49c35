#pragma once
// One stage's flag on the world map: its flag strip shows how far the stage
// is won (open, campaign won, every mode won), three stars the campaign
// stars, a dot that the player has not clicked it yet. It takes its stage
// from its id ("flag_07"), flaps now and then while idle, and a click opens
// the stage's level select through the map screen.

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "game/widgets/gg_ani.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

class MenuScreen;

class StageFlag5 : public GG5Button {
public:
    StageFlag5(MenuScreen& screen, std::string default_image, std::string focus_image);
    std::string_view class_name() const override { return "StageFlag5"; }
    void built() override;
    void update(double dt) override;
    void on_click(int button, double x, double y) override;
    void on_focus(bool silent) override;

    /// Keeps the stage record's stars and its campaign, heroic and iron entries.
    void set_data(const Table* record);
    /// The three stars shown, the first `count` lit, at once and silent.
    void set_stars(int count);
    /// Lights star `i` (1 to 3) with its animation and sound.
    void animate_star(int i);
    /// The heroic mark (none on this map's flags) in its end state.
    void set_heroic() { animate_heroic(false); }
    void animate_heroic(bool animate);
    /// "hidden", "new_flag", "nostar", "campaign", "iron" or "complete";
    /// `animate` plays the mode's entry, else its end shows at once.
    void set_mode(const std::string& mode, bool animate = false);
    /// Shows or hides the notification dot.
    void show_noti(bool show);
    bool noti_shown() const;

    int level_idx = 0;
    int stars = 0;
    std::optional<double> campaign, heroic, iron;
    std::string mode = "hidden";
    /// Bounds of the random pause before an idle flap, seconds.
    double idle_flap_min = 5, idle_flap_max = 20;
    std::optional<double> next_idle_flap_ts;
    /// The map screen pans to the flag when it takes the focus.
    std::function<void(StageFlag5&)> on_focused;

    GGAni* vflag = nullptr;
    std::array<GGAni*, 3> vstars{};
    ZView* vwings = nullptr;

private:
    void start(GGAni& ani, const std::string& range, bool animate, std::function<void(GGAni&)> done = {});
    void queue_sound(const char* name) const;

    MenuScreen& m_screen;
    std::mt19937 m_rng;
};

/// The seen mark of a stage's flag ("flag_7", no leading zero).
std::string flag_seen_key(int level_idx);

}  // namespace zq
