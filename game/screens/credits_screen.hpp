#pragma once
// Our stand-in for the credits screen: the rows roll up from the bottom of
// the screen at a steady speed, each in its style's size, and the screen is
// over once the last row has left the top; a key or a tap ends it early.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/engine/gfx_types.hpp"
#include "framework/engine/text_layout.hpp"
#include "game/screens/credits_data.hpp"
#include "framework/screen/director_item.hpp"
#include "game/screens/inner_screen.hpp"

namespace zq {

/// The texture groups the credits load, rolled alone or in an end screen.
inline constexpr std::array<std::string_view, 2> k_credits_texture_groups{"screen_credits", "screen_credits_bg"};

/// The placeholder credits screen.
class PlaceholderCreditsScreen final : public CreditsScreen {
public:
    /// Speed of the roll in reference units (768 per screen height) per second.
    static constexpr double k_speed = 60;

    /// Shows `rows` in `font` (a fixed-metrics font when none is given).
    explicit PlaceholderCreditsScreen(std::vector<CreditsRow> rows, std::shared_ptr<const Font> font = nullptr);

    /// Starts the roll below the screen.
    void start(int width, int height, OverCallback over) override;
    /// Rolls the rows up.
    void update(double dt) override;
    /// The rows on screen.
    void draw(Renderer& renderer) override;
    /// Frees the logo picture.
    void destroy() override;
    /// Ends the roll.
    void keypressed(std::string_view key, bool repeat) override;
    /// Ends the roll when the tap is let go.
    void mousereleased(double x, double y, int button, bool touch) override;

    /// Height of the whole roll in reference units.
    double roll_height() const;
    /// How far the roll has moved up, reference units.
    double offset() const { return m_offset; }

private:
    double row_height(const CreditsRow& row) const;
    void end();

    std::vector<CreditsRow> m_rows;
    std::shared_ptr<const Font> m_font;
    int m_w = 0, m_h = 0;
    double m_offset = 0;
    OverCallback m_over;
    Renderer* m_renderer = nullptr;
    TextureId m_logo = 0;
};

/// The credits as a flow-table item of their own ("credits"): they roll
/// once and end into the item named by the `return_item_name` they were
/// queued with (else the map), handing on their `level_idx`.
class CreditsItem final : public DirectorItem {
public:
    /// Rolls `screen`; declares the credits' art and the common sounds.
    explicit CreditsItem(std::shared_ptr<CreditsScreen> screen);
    /// Starts the roll.
    void init(int width, int height, DoneCallback done) override;
    /// Forwarded to the credits.
    void update(double dt) override;
    /// Forwarded to the credits.
    void draw(Renderer& renderer) override;
    /// Frees the credits' art.
    void destroy() override;
    /// Forwarded to the credits.
    void keypressed(std::string_view key, bool repeat) override;
    /// Forwarded to the credits.
    void mousereleased(double x, double y, int button, bool touch) override;

private:
    std::shared_ptr<CreditsScreen> m_screen;
    bool m_rolling = false;
};

}  // namespace zq
