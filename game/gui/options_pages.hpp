#pragma once
// The controls of the options popups, shared by the menus (start screen,
// map) and the in-game GUI: the volume rows, the desktop popup's pager and
// its video, controller and shortcut pages, the key assignment popup and the
// advanced settings popup. Every change is saved to the settings record and
// handed to the program at once (`OptionsServices::apply_settings`).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/ui/view.hpp"

namespace zq {

class ZWindow;
class GGToggleButton;

/// What the options need of the program around them.
struct OptionsServices {
    /// The settings record (the saved table, changed in place); none: a fresh table.
    std::function<TablePtr()> load_settings;
    /// Writes the record; false when it could not be written.
    std::function<bool(const TablePtr&)> save_settings;
    /// Makes a changed record take effect now (volumes, window, language, keys ...);
    /// `before` is the record it replaced, so only what changed is applied.
    std::function<void(const Table& settings, const Table& before)> apply_settings;
    /// The running start parameters the advanced settings write into; none: not kept.
    TablePtr params;
    /// Opens a web address (http and https only); false when refused.
    std::function<bool(std::string_view)> open_url;
    /// The feature table (`hide_external_links`, `ingame_fit_width_targets`).
    TablePtr features;
    /// The remote configuration (the links by network and bundle id) and the build's bundle id.
    TablePtr remote_config;
    std::string bundle_id;
    /// The build's version, shown on the general page.
    std::string version;
    /// The active slot's difficulty (1 casual to 4 impossible), which the
    /// difficulty button names; none: the button keeps its caption.
    std::function<std::optional<int>()> slot_difficulty;
    /// The text of a locale key.
    std::function<std::string(std::string_view)> text;
    /// Whether a feature ("achievements") may be shown to this player; the
    /// build hides some from under-age players. None: every one.
    std::function<bool(std::string_view)> can_show;
    /// Whether the build is a phone or tablet one.
    bool is_mobile = false;
    /// The displays' sizes for the video page's resolution list, largest last.
    std::vector<std::pair<int, int>> resolutions;
    int display_count = 1;
    /// The window's size now, which the resolution list marks; none: the
    /// saved size is marked.
    std::function<std::pair<int, int>()> window_size;
};

/// The customisable keys of the shortcuts page, in its order.
const std::vector<std::string_view>& customizable_key_bindings();
/// The default key of a customisable binding; empty for an unknown one.
std::string_view default_binding_key(std::string_view binding);
/// The key a record binds to `binding` (its default when the record has none).
std::string bound_key(const Table& settings, std::string_view binding);
/// The short upper-case name a key cap shows ("ESC", "F1", "SPC").
std::string key_cap_name(std::string_view key);
/// Keys the menus and the stage keep for themselves; never bound.
bool key_is_fixed(std::string_view key);

/// The value row of a slider view (children `bar` and `knob`): a focusable
/// strip over its track that a press, a drag or the left and right keys move.
class OptionsSliderInput : public ZView {
public:
    OptionsSliderInput(double value, std::function<void(double)> changed);
    std::string_view class_name() const override { return "OptionsSliderInput"; }
    void on_down(int button, double x, double y) override;
    void on_drag(double dx, double dy) override;
    void on_drag_end() override;
    /// The slider's glow shows while the focus is on it, through every change.
    void on_focus(bool silent) override;
    void on_defocus() override;
    /// Moves the value by `step` (held to 0..1) and reports it.
    void step(double step);
    /// Sets the value (held to 0..1) and shows it, without a report.
    void show_value(double v);
    double value() const { return m_value; }
    /// Hears a press of the pointer on the strip (the popup then steers this
    /// slider with the keys until the focus moves elsewhere).
    std::function<void(OptionsSliderInput&)> on_pressed;

private:
    void set_from_x(double x);
    double m_value;
    void show_glow();
    double m_drag_x = 0;
    bool m_focused = false;
    std::function<void(double)> m_changed;
};

/// Puts a slider input over the slider view `slider`.
OptionsSliderInput* attach_slider(ZView& slider, double value, std::function<void(double)> changed);
/// Binds a toggle so that a press of the pointer and a confirm of the keys
/// both flip it once; `changed` hears the new value.
void bind_toggle(GGToggleButton& toggle, std::function<void(bool)> changed);

/// One options popup built from its layout: binds its controls, saves and
/// applies every change. The host keeps it while the popup is shown.
class OptionsPopup {
public:
    /// Binds `popup` for `context` ("ingame", "map" or "slots").
    OptionsPopup(ZView& popup, std::string context, OptionsServices services, Logger log);
    ~OptionsPopup();
    OptionsPopup(const OptionsPopup&) = delete;
    OptionsPopup& operator=(const OptionsPopup&) = delete;

    /// Buttons the host carries out: "close", "main_menu", "credits",
    /// "quit", "restart", "continue", "advanced_settings", "difficulty",
    /// "language", "support", "achievements".
    std::function<void(std::string_view action)> on_action;
    /// Asks the host to show the key assignment popup for a binding.
    std::function<void(const std::string& binding)> on_assign_key;

    /// Keys the popup takes before the focus moves: left and right over a
    /// slider, page up and down for the pages; true when taken. At an end
    /// of its track a slider lets a new press (not a held `repeat`) go on
    /// to the control beside it.
    bool key(ZWindow& window, std::string_view key, bool repeat = false);
    /// Shows page `n` (1 to 5) of a paged popup and its title.
    void show_page(int n);
    int page() const { return m_page; }
    /// The number of pages (0 on a popup without a pager).
    int page_count() const { return static_cast<int>(m_pages.size()); }
    /// Shows the current values of every control again.
    void refresh();
    /// Binds `key` to `binding`; a binding that had it takes the old key
    /// of `binding` (a swap). Saved and applied.
    void assign_key(const std::string& binding, const std::string& key);
    /// The binding that has `key` now, other than `except`; empty for none.
    std::string binding_of_key(std::string_view key, std::string_view except = {}) const;
    /// Restores every customisable key to its default.
    void reset_keys();
    /// The settings record.
    TablePtr settings() const;

private:
    void bind_sound(ZView& page);
    void bind_links(ZView& page);
    void bind_buttons(ZView& page);
    void bind_video(ZView& page);
    void bind_controls(ZView& page);
    void bind_shortcuts(ZView& page);
    void set_volume(std::string_view key, double v);
    void change(const std::function<void(Table&)>& edit);
    void show_keys();
    OptionsSliderInput* slider(ZView& slider_view, double value, std::function<void(double)> changed);
    OptionsSliderInput* key_slider(ZWindow& window) const;

    ZView& m_popup;
    std::string m_context;
    OptionsServices m_services;
    Logger m_log;
    std::vector<ZView*> m_pages;
    int m_page = 0;
    std::vector<std::function<void()>> m_refresh;
    /// The slider the pointer pressed last: the keys step it while nothing else has the focus.
    OptionsSliderInput* m_pressed_slider = nullptr;
    /// The volume each toggle gives back when switched on again.
    double m_music_before = 1, m_fx_before = 1;
    /// The video page's choices until they are confirmed.
    TablePtr m_video;
};

/// The advanced settings popup's two switches: shown values come from the
/// start parameters at `open`, and `close` writes them to the parameters
/// and the settings record.
class AdvancedSettings {
public:
    /// Binds `popup`; the letterbox row shows only where the feature table's
    /// `ingame_fit_width_targets` lists `target`.
    AdvancedSettings(ZView& popup, OptionsServices services, std::string_view target);
    /// Loads the switches from the parameters.
    void open();
    /// Stores them in the parameters and the settings record, and saves it.
    void close();

private:
    ZView& m_popup;
    OptionsServices m_services;
    bool m_letterbox_offered = false;
    bool m_hide_buy_av = false, m_no_letterbox = false;
};

/// The key assignment popup over the shortcuts page: the next key pressed is
/// shown and, when yes is pressed, bound (swapped with the binding that had
/// it); escape or no cancel.
class KeyAssignment {
public:
    KeyAssignment(ZView& popup, OptionsPopup& options, std::string binding,
                  std::function<std::string(std::string_view)> text);
    /// A key pressed while the popup is up; true always (it takes every key).
    bool key(std::string_view key);
    /// Ends the popup (host closes the view).
    std::function<void()> on_done;
    const std::string& chosen() const { return m_key; }

private:
    void confirm();
    ZView& m_popup;
    OptionsPopup& m_options;
    std::string m_binding, m_key;
    std::function<std::string(std::string_view)> m_text;
};

}  // namespace zq
