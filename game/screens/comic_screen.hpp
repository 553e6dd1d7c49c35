#pragma once
// Our stand-in for the comic screen: a comic is a list of drawn panels
// (pictures of their own, never their names), each shown until its time is up or the player taps or presses a
// key; the first fades in from the given colour. The comic text is our own
// comma-separated form, one panel per line: "image_name,seconds" (blank
// lines and lines starting with "#" are skipped; seconds default to 4).
// Without a text it shows one panel named after the stage.

#include <string>
#include <vector>

#include "framework/engine/gfx_types.hpp"
#include "game/screens/inner_screen.hpp"

namespace zq {

/// One panel of a comic.
struct ComicPanel {
    std::string image;
    double seconds = 4;
};

/// The panels of a comic text; `level_idx` names the one panel of a comic without text.
std::vector<ComicPanel> parse_comic_text(const std::optional<std::string>& text, int level_idx);

/// The placeholder comic screen.
class PlaceholderComicScreen final : public ComicScreen {
public:
    /// Reads the comic text and shows the first panel.
    void start(int width, int height, OverCallback over) override;
    /// Counts down the panel's time and the fade.
    void update(double dt) override;
    /// The panel, fitted to the screen, under the fade.
    void draw(Renderer& renderer) override;
    /// Frees the panel textures.
    void destroy() override;
    /// Any key goes to the next panel.
    void keypressed(std::string_view key, bool repeat) override;
    /// A tap goes to the next panel when it is let go.
    void mousereleased(double x, double y, int button, bool touch) override;
    /// "a" and "start" go to the next panel.
    void gamepadpressed(int joystick, std::string_view button) override;
    /// It takes gamepad buttons.
    bool handles_gamepad() const override { return true; }

    /// The panels of the comic shown.
    const std::vector<ComicPanel>& panels() const { return m_panels; }
    /// Index of the panel shown; panels().size() once over.
    std::size_t panel() const { return m_panel; }

private:
    void advance();

    std::vector<ComicPanel> m_panels;
    std::size_t m_panel = 0;
    double m_left = 0;
    double m_fade_total = 0, m_fade_left = 0;
    Color m_fade_color{0, 0, 0, 255};
    int m_w = 0, m_h = 0;
    OverCallback m_over;
    Renderer* m_renderer = nullptr;  // the one that holds the textures
    std::vector<TextureId> m_textures;
    bool m_stale = true;  // the textures are not those of m_panels
};

}  // namespace zq
