#pragma once
// The start screen (flow item "slots"): background and logo, the start
// control (tap to start on phones and tablets, start and quit buttons on
// desktop), the corner buttons (options, privacy policy, more games; news
// while a news service runs), and the save slots window the start control
// brings in. Choosing a slot makes it the active one and goes on to the map.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/persist/storage.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/news_popup.hpp"
#include "game/menus/restore_popup.hpp"
#include "game/menus/slots_window.hpp"

namespace zq {

class StartScreen final : public MenuScreen {
public:
    explicit StartScreen(MenuServices& services);
    ~StartScreen() override;

    /// What the screen shows: its intro, the start controls, the slots window.
    enum class Stage { intro, start, slots };
    Stage stage() const { return m_stage; }
    /// The slots window; none before init.
    SlotsWindow* slots() const { return m_slots.get(); }
    /// Brings in the slots window (the start control).
    void open_slots();
    /// Sends the slots window away and brings the start controls back.
    void close_slots();
    /// The restore popup and the news popup; none before init.
    RestorePopup* restore() const { return m_restore.get(); }
    NewsPopup* news() const { return m_news.get(); }

protected:
    void add_to_ctx(Table& ctx) const override;
    void built() override;
    void tick(double dt) override;
    /// Escape: closes the slots window; on the start itself shows the options.
    bool back() override;
    /// The pad's START shows the options, or hides them when they are on top.
    bool menu_button() override;
    void torn_down() override;

private:
    /// A view moving (and scaling) from one place to another.
    struct Move {
        ZView* view = nullptr;
        Vec2 from, to;
        double scale_from = 1, scale_to = 1, alpha_from = 1, alpha_to = 1;
        double t = 0;
        bool hide_at_end = false;
    };
    void move(ZView* view, std::string_view to_key, double scale_to, bool hide_at_end);
    void fade(ZView* view, double to, bool hide_at_end);
    void play_corners(const char* sequence, bool shown);
    void show_start_control(bool shown);
    void tell_set_aside();
    void open_privacy_policy();
    void open_more_games();
    void slot_chosen(int index);
    void news_cached(bool ok);
    void show_news_corner();
    void emit(std::string_view signal, std::string_view arg = {});
    /// A remote configuration value; nil when none is configured.
    Value remote(std::string_view key) const;

    std::unique_ptr<SlotsWindow> m_slots;
    std::unique_ptr<RestorePopup> m_restore;
    std::unique_ptr<NewsPopup> m_news;
    Subscription m_link_sub, m_news_sub;
    bool m_link_waiting = false;  ///< a deep link came; looked at next frame
    bool m_news_shown = false;    ///< the news corner is in
    bool m_news_forced = false;   ///< the popup opened by itself once
    std::vector<Move> m_moves;
    std::vector<SlotSetAside> m_untold;
    Stage m_stage = Stage::intro;
    double m_intro_left = 0;
    double m_logo_scale = 1;  ///< the logo's scale with the start controls
    bool m_ready_told = false;
};

}  // namespace zq
