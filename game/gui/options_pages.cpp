/*
 * Turns the views of the options popup, its advanced settings and its key assignment popup into
 * working controls over the saved settings table. OptionsPopup finds views by id when it is built,
 * and keeps in m_refresh the functions that copy settings back into them. An edit goes through
 * change, which loads, edits, saves and applies; refresh then shows the result. Video choices
 * differ: they wait in a pending table for the apply button. AdvancedSettings reads on open and
 * writes on close, and KeyAssignment hands its key to OptionsPopup::assign_key. Handlers hold
 * `this`, so these objects must live as long as their views can be clicked.
 */
#include "game/gui/options_pages.hpp"

#include <algorithm>
#include <tuple>
#include <cctype>
#include <cmath>

#include "framework/shell/window_helpers.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/window.hpp"
#include "game/gui/game_gui.hpp"
#include "game/widgets/gg_buttons.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {

namespace {

struct BindingDefault {
    std::string_view binding, key;
};

// The shortcuts page's actions with the keys a new player has; the stage's
// controls take their defaults from here (default_gui_key).
constexpr BindingDefault k_bindings[] = {
    {"key_up", "up"},           {"key_down", "down"},         {"key_left", "left"},       {"key_right", "right"},
    {"key_pow_1", "1"},         {"key_pow_2", "2"},           {"key_pow_3", "3"},         {"key_hero_1", "f1"},
    {"key_hero_2", "f2"},       {"key_hero_3", "f3"},         {"key_hero_4", "f4"},       {"key_prev_hero", "q"},
    {"key_next_hero", "e"},     {"key_prev_re", "z"},         {"key_next_re", "x"},       {"key_tower_rally", "r"},
    {"key_tower_change", "t"},  {"key_wave_info", "i"},       {"key_wave", "n"},          {"key_show_noti", "v"},
    {"key_pointer", "c"},
};

// What holds a camera key the page is asked to give an action.
constexpr std::string_view k_camera_binding = "camera";

// Keys the screens answer themselves: escape goes back, return and space
// press, p pauses, tab moves the focus.
constexpr std::string_view k_fixed_keys[] = {"escape", "return", "kpenter", "space", "p", "tab", "backspace"};

// The controller sliders: setting, lowest and highest value, default.
struct JoyRange {
    // Names both the setting and the slider view on the controls page, so the two must stay the
    // same word.
    std::string_view key;
    // A slider knows only 0 to 1, so the setting is lo + v * (hi - lo). The default speed of 800
    // in 100 to 2000 stands at 700 / 1900, about 0.37 of the track. hi must differ from lo, as the
    // way back divides by their difference.
    double lo, hi, def;
};
constexpr JoyRange k_joy[] = {
    {"joy_pointer_speed", 100, 2000, 800},      {"joy_pointer_power", 1, 4, 2},
    {"joy_pointer_accel", 0, 4, 1},             {"joy_pointer_accel_max", 1, 8, 3},
    {"joy_pointer_threshold", 0.05, 0.5, 0.2},  {"joy_rate_limit_delay", 0.1, 1, 0.4},
    {"joy_rate_limit_delay_repeat", 0.02, 0.5, 0.1},
};

// The frame rates and image qualities the video page offers.
constexpr int k_fps_choices[] = {30, 60};

// Each name makes a button id ("button_discord") and a remote configuration key ("url_discord").
constexpr std::string_view k_social[] = {"twitter", "facebook", "instagram", "discord", "tiktok"};

// "page_03", "button_page_03": a prefix and a two-digit number.
std::string numbered(std::string_view prefix, std::size_t n) {
    // 3 gives "03" and 12 stays "12".
    return std::string(prefix) + (n < 10 ? "0" : "") + std::to_string(n);
}

// Null both when no view has the id and when the view is of another type, so one test at the
// caller covers both.
template <class T>
T* find_as(ZView& root, std::string_view id) {
    return dynamic_cast<T*>(root.ci(id));
}

double number_in(const Table& t, std::string_view key, double fallback) { return t.get(key).number_or(fallback); }

// Takes null and views that are no label without effect, so callers can pass the result of a
// lookup straight in.
void set_label(ZView* v, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(v)) l->text = text;
}

// The key assignment popup's message: the `label` that is no key cap's.
ZView* message_label(ZView& popup) {
    // Only direct children are looked at: a key cap keeps its own `label` deeper, inside its
    // button, and a search by id through the whole tree could return that one.
    ZView* contents = popup.ci("contents");
    for (const auto& c : (contents ? contents : &popup)->children()) {
        if (c->id == "label") return c.get();
    }
    return nullptr;
}

// Every view of `root` whose id is `id`, depth first.
void collect_ids(ZView& root, std::string_view id, std::vector<ZView*>& out) {
    // One id may stand on several pages, so all matches are gathered where a plain lookup gives a
    // single view. The root itself is not tested, and the search goes on below a match.
    for (const auto& c : root.children()) {
        if (c->id == id) out.push_back(c.get());
        collect_ids(*c, id, out);
    }
}

// The address a remote-configuration link gives the build: its own entry, else `default`.
std::string link_for(const TablePtr& config, std::string_view key, const std::string& bundle, bool with_default) {
    // The entry has to be a table keyed by bundle id. Without a configuration, an entry or a
    // usable string in it the result is empty, which callers take as no link.
    const Table* t = config ? config->get(key).if_table() : nullptr;
    if (!t) return {};
    if (const std::string* s = t->get(bundle).if_string()) return *s;
    if (with_default) {
        if (const std::string* s = t->get("default").if_string()) return *s;
    }
    return {};
}

// A choice list (class GG5SelectList): its rows are labels made here, the
// chosen one marked; a click or a confirm on a row chooses it. The rows are
// made once and shown again in place, so a row's own click may refill them.
void fill_choices(ZView& list, const std::vector<std::string>& labels, std::size_t chosen,
                  std::function<void(std::size_t)> picked) {
    const double row_h = 40;
    const double w = list.size.x > 0 ? list.size.x : 445;
    // Whole rows only, and at least one: a list 200 high holds 5. With 5 rows, choice 7 makes
    // `first` 3, so rows 3 to 7 show and the chosen one is at the bottom; choices 0 to 4 leave the
    // list at its top.
    const std::size_t rows = std::max<std::size_t>(1, static_cast<std::size_t>((list.size.y > 0 ? list.size.y : 200) / row_h));
    // The rows around the chosen one, so it is always in view.
    const std::size_t first = chosen >= rows ? chosen - rows + 1 : 0;
    // While the number of labels stays the same, the rows and the `picked` they were made with are
    // kept, and the one passed now is not used. A caller must therefore pass a function that does
    // the same thing on each call.
    if (list.children().size() != labels.size()) {
        list.remove_children();
        // One function shared by the rows; it must outlive this call, since the rows call it on
        // later clicks.
        auto shared = std::make_shared<std::function<void(std::size_t)>>(std::move(picked));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            auto row = std::make_unique<GGLabel>();
            row->id = list.id + "_row_" + std::to_string(i + 1);
            row->font_name = "fla_h2";
            row->font_size = 24;
            row->text_align = "center";
            row->size = {w, row_h - 4};
            row->focusable = true;
            row->on_click_fn = [shared, i](ZView&) { (*shared)(i); };
            list.add_child(std::move(row));
        }
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        auto* row = dynamic_cast<GGLabel*>(list.children()[i].get());
        if (!row) continue;
        row->text = labels[i];
        // Rows outside the visible stretch stay children of the list, so that child i remains
        // label i.
        row->hidden = i < first || i >= first + rows;
        // Subtracted as doubles because an unsigned difference would wrap for rows above the first
        // shown one. With `first` at 3, row 1 lies at -80, where it is hidden.
        row->pos = {0, (static_cast<double>(i) - static_cast<double>(first)) * row_h};
        row->colors["background"] = i == chosen ? Color{120, 70, 30, 230} : Color{40, 25, 15, 150};
    }
}

}  // namespace

// --- keys --------------------------------------------------------------------------

const std::vector<std::string_view>& customizable_key_bindings() {
    // Built once in the order of k_bindings. The views point at string literals, so they stay
    // valid for the whole run.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const BindingDefault& b : k_bindings) out.push_back(b.binding);
        return out;
    }();
    return names;
}

std::string_view default_binding_key(std::string_view binding) {
    for (const BindingDefault& b : k_bindings) {
        if (b.binding == binding) return b.key;
    }
    // An unknown action has an empty key, so callers can tell it from a bound one.
    return {};
}

std::string bound_key(const Table& settings, std::string_view binding) {
    // An empty saved string counts as not set and gives way to the default.
    if (const std::string* k = settings.get(binding).if_string(); k && !k->empty()) return *k;
    return std::string(default_binding_key(binding));
}

// Looks the key up in the table first and otherwise puts it in capitals: "pageup" becomes "PG UP"
// and "f1" becomes "F1". The same function also builds parts of text keys, from a texture size or
// an action's name, so a change to its results changes which texts are found.
std::string key_cap_name(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> k_names[] = {
        {"escape", "ESC"}, {"return", "RET"}, {"space", "SPC"}, {"backspace", "BKSP"}, {"left", "LEFT"},
        {"right", "RIGHT"}, {"up", "UP"}, {"down", "DOWN"}, {"pageup", "PG UP"}, {"pagedown", "PG DN"},
        {"lshift", "SHIFT"}, {"rshift", "SHIFT"}, {"lctrl", "CTRL"}, {"rctrl", "CTRL"}, {"lalt", "ALT"},
        {"ralt", "ALT"}, {"delete", "DEL"}, {"insert", "INS"}, {"home", "HOME"}, {"end", "END"}};
    for (const auto& [k, name] : k_names) {
        if (k == key) return std::string(name);
    }
    std::string out(key);
    // toupper is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool key_is_fixed(std::string_view key) {
    return std::find(std::begin(k_fixed_keys), std::end(k_fixed_keys), key) != std::end(k_fixed_keys);
}

// --- slider and toggle -------------------------------------------------------------------

OptionsSliderInput::OptionsSliderInput(double value, std::function<void(double)> changed)
    : m_value(std::clamp(value, 0.0, 1.0)), m_changed(std::move(changed)) {
    focusable = true;
    can_drag = true;
}

// Takes x in the strip's own units: 50 on a strip 200 wide gives 0.25, and points beyond an end
// count as that end. A strip without width keeps its value rather than dividing by zero. The value
// is shown first, so the handler is given what was really stored.
void OptionsSliderInput::set_from_x(double x) {
    const double v = size.x > 0 ? std::clamp(x / size.x, 0.0, 1.0) : m_value;
    show_value(v);
    if (m_changed) m_changed(m_value);
}

void OptionsSliderInput::on_down(int, double x, double) {
    // Told before the value changes, so the owner already knows which slider is in use when the
    // change handler runs.
    if (on_pressed) on_pressed(*this);
    m_drag_x = x;
    set_from_x(x);
}

// The strip stays where it is: a drag moves the value, not the view.
void OptionsSliderInput::on_drag(double dx, double) {
    // The movement is divided by the strip's scale to bring it into its own units: 10 at a scale
    // of 0.5 counts as 20. m_drag_x is left unclamped, so a pointer that ran past the end must
    // come back to the track before the value moves again. The tiny lower bound prevents a
    // division by zero.
    m_drag_x += dx / std::max(1e-9, scale.x * base_scale.x);
    set_from_x(m_drag_x);
}

// Nothing is left to do on release, since each movement has already reported its value.
void OptionsSliderInput::on_drag_end() {}

// Moves by a share of the track, so 0.1 is a tenth of the range whatever the setting's units. The
// handler is called even when the value was at its end already.
void OptionsSliderInput::step(double s) {
    show_value(m_value + s);
    if (m_changed) m_changed(m_value);
}

// Changes the value and the picture without calling m_changed. That lets refresh call it from
// inside a change handler without starting another change.
void OptionsSliderInput::show_value(double v) {
    m_value = std::clamp(v, 0.0, 1.0);
    // The bar, knob and glow are looked up through the parent slider, so before the strip is added
    // to one only the value is stored.
    ZView* slider = parent();
    if (!slider) return;
    // The bar grows from its left end; the knob rides its right end.
    if (ZView* bar = slider->ci("bar")) bar->scale.x = std::max(0.001, m_value);
    // The knob is placed from the strip's own offset: a strip at x 10 and 200 wide with value 0.25
    // puts it at 60.
    if (ZView* knob = slider->ci("knob")) knob->pos.x = pos.x + m_value * size.x;
    show_glow();
}

void OptionsSliderInput::on_focus(bool) {
    m_focused = true;
    show_glow();
}

void OptionsSliderInput::on_defocus() {
    m_focused = false;
    show_glow();
}

// Run on both focus changes and value changes, so the glow agrees with m_focused after either.
void OptionsSliderInput::show_glow() {
    if (ZView* slider = parent())
        if (ZView* glow = slider->ci("glow")) glow->hidden = !m_focused;
}

// Adds an invisible input strip to a slider drawn from separate views. The slider owns the strip,
// and the returned pointer lasts only as long as it stays there.
OptionsSliderInput* attach_slider(ZView& slider, double value, std::function<void(double)> changed) {
    auto input = std::make_unique<OptionsSliderInput>(value, std::move(changed));
    input->id = slider.id + "_input";
    // Over the track: the background's box, else the slider's own.
    const ZView* track = slider.ci("background");
    input->pos = track ? track->pos : Vec2{0, 0};
    input->size = track && track->size.x > 0 ? track->size : slider.size;
    // A thin track is hard to hit, so the strip is at least 40 high and is moved up by half of
    // what it gained. A track 16 high at y 20 gets a strip 40 high at y 8. Without a background
    // the shift is zero.
    input->size.y = std::max(input->size.y, 40.0);
    input->pos.y -= (input->size.y - (track ? track->size.y : input->size.y)) / 2;
    OptionsSliderInput& ref = slider.add(std::move(input));
    // Must follow the add, because show_value needs the parent to find the bar and knob. It does
    // not call `changed`, so binding a slider saves nothing.
    ref.show_value(value);
    return &ref;
}

// Makes one flip out of either way of pressing. With the pointer, on_change sets the shared flag
// and the click that follows merely clears it. With a confirm, the flag is still false at the
// click, so the click flips the toggle itself.
void bind_toggle(GGToggleButton& toggle, std::function<void(bool)> changed) {
    // The pointer flips the toggle as it goes down; a confirm of the keys only clicks.
    auto flipped = std::make_shared<bool>(false);
    toggle.on_change = [flipped, changed](bool v) {
        *flipped = true;
        if (changed) changed(v);
    };
    toggle.on_click_fn = [flipped, &toggle](ZView&) {
        if (!*flipped) toggle.set_value(!toggle.value);
        *flipped = false;
    };
}

// --- the options popup ---------------------------------------------------------------------

OptionsPopup::OptionsPopup(ZView& popup, std::string context, OptionsServices services, Logger log)
    : m_popup(popup), m_context(std::move(context)), m_services(std::move(services)), m_log(std::move(log)) {
    // Pages that do not exist are skipped, so a popup with fewer pages works. Buttons are matched
    // by position in m_pages, which expects the pages to be numbered from 1 without a gap.
    for (int i = 1; i <= 5; ++i) {
        if (ZView* p = popup.ci(numbered("page_", static_cast<std::size_t>(i)))) m_pages.push_back(p);
    }
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (auto* t = find_as<GGToggleButton>(popup, numbered("button_page_", i + 1))) {
            set_label(t->ci("label_page"), std::to_string(i + 1));
            const int n = static_cast<int>(i + 1);
            // The new state of the toggle is ignored: show_page decides which page button is on,
            // so pressing the current page's button keeps that page.
            bind_toggle(*t, [this, n](bool) { show_page(n); });
        }
    }
    // The popup may hold several close buttons, and each gets the same handler.
    for (ZView* close : [&] {
             std::vector<ZView*> v;
             collect_ids(popup, "button_close_popup", v);
             return v;
         }()) {
        close->on_click_fn = [this](ZView&) {
            // on_action is tested at the click and not here, so the owner can set it after
            // construction.
            if (on_action) on_action("close");
        };
    }
    if (!m_services.version.empty()) {
        std::vector<ZView*> labels;
        collect_ids(popup, "label_version", labels);
        for (ZView* l : labels) {
            // The version is plain text, so the label is cut loose from the text key it was laid
            // out with.
            if (auto* g = dynamic_cast<GGLabel*>(l)) g->text_key.clear();
            set_label(l, "V " + m_services.version);
        }
    }
    if (m_services.slot_difficulty && m_services.text) {
        std::vector<ZView*> captions;
        collect_ids(popup, "label_button_difficulty", captions);
        // Registered as a refresh so that the captions follow the slot's difficulty when it
        // changes. Difficulty 2 shows the text of LEVEL_SELECT_MODE_DIFFICULTY_2, and a slot
        // without one leaves the captions as they are.
        m_refresh.push_back([this, captions] {
            const std::optional<int> d = m_services.slot_difficulty();
            if (!d) return;
            for (ZView* c : captions) {
                if (auto* g = dynamic_cast<GGLabel*>(c)) g->text_key.clear();
                set_label(c, m_services.text("LEVEL_SELECT_MODE_DIFFICULTY_" + std::to_string(*d)));
            }
        });
    }
    // Sound, buttons and links are searched for in the whole popup, while the video, controls and
    // shortcuts each belong to one page and are skipped if it is missing.
    bind_sound(popup);
    bind_buttons(popup);
    bind_links(popup);
    if (ZView* v = popup.ci("page_05")) bind_video(*v);
    if (ZView* c = popup.ci("page_03")) bind_controls(*c);
    if (ZView* s = popup.ci("page_04")) bind_shortcuts(*s);
    if (!m_pages.empty()) show_page(1);
    // Comes after the binding calls, since they register the functions it runs; the placeholder
    // slider values are replaced here by the saved ones.
    refresh();
}

OptionsPopup::~OptionsPopup() = default;

// Asks the service again on each call and does not hold the table, so a change made elsewhere is
// seen. The result is never null: failing to load gives an empty table, from which readers take
// their defaults.
TablePtr OptionsPopup::settings() const {
    TablePtr s = m_services.load_settings ? m_services.load_settings() : nullptr;
    return s ? s : Table::make();
}

void OptionsPopup::change(const std::function<void(Table&)>& edit) {
    TablePtr s = settings();
    // A deep copy taken before the edit, because the edit works on the table in place and
    // apply_settings needs the old values to compare with.
    const TablePtr before = s->deep_copy();
    edit(*s);
    // A failed save is logged and the change still applied, so the player's choice takes effect in
    // the running game.
    if (m_services.save_settings && !m_services.save_settings(s)) m_log.error("error saving settings");
    if (m_services.apply_settings) m_services.apply_settings(*s, *before);
}

void OptionsPopup::refresh() {
    for (const auto& r : m_refresh) r();
}

void OptionsPopup::show_page(int n) {
    if (m_pages.empty()) return;
    // Any number is brought into 1 to page_count, so the index below is valid.
    m_page = std::clamp(n, 1, page_count());
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        const bool shown = static_cast<int>(i + 1) == m_page;
        m_pages[i]->hidden = !shown;
        if (auto* t = find_as<GGToggleButton>(m_popup, numbered("button_page_", i + 1))) {
            // Written to the field and not through set_value, so the buttons' own handlers do not
            // call show_page again. The picture then has to be changed by hand.
            t->value = shown;
            t->image_name = shown ? t->true_image_name : t->false_image_name;
        }
    }
    ZView& page = *m_pages[static_cast<std::size_t>(m_page - 1)];
    const std::string* key = page.field("title_key").if_string();
    if (auto* title = find_as<GGLabel>(m_popup, "title_text"); title && key) {
        title->text_key = *key;
        // Without a text service the key itself is shown, so the title is not left from the former
        // page.
        title->text = m_services.text ? m_services.text(*key) : *key;
    }
    // The focus follows the page: a hidden control keeps none.
    if (ZWindow* w = m_popup.window()) {
        if (ZView* f = w->focused_view()) {
            // Hiding a page sets the flag on the page alone, so the focused view's parents have to
            // be checked as well as the view itself.
            for (ZView* p = f; p; p = p->parent()) {
                if (p->hidden) {
                    w->focus_view(nullptr);
                    break;
                }
            }
        }
    }
}

// Returns true when the key was used up, and false to let the window handle it, for example by
// moving the focus.
bool OptionsPopup::key(ZWindow& window, std::string_view key, bool repeat) {
    if (!m_pages.empty() && (key == "pageup" || key == "pagedown")) {
        const int n = page_count();
        // Wraps around at both ends. With 5 pages, page up from 1 gives (1 + 5 - 2) % 5 + 1 = 5,
        // and page down from 5 gives 5 % 5 + 1 = 1.
        show_page(key == "pageup" ? (m_page + n - 2) % n + 1 : m_page % n + 1);
        return true;
    }
    if (key != "left" && key != "right" && key != "dpleft" && key != "dpright") return false;
    OptionsSliderInput* s = key_slider(window);
    if (!s) return false;
    const double step = key == "left" || key == "dpleft" ? -0.1 : 0.1;
    // A control beside a slider is reached by the arrows too: at the end of
    // the track a new press goes on, while a held key stays at the end.
    if (step < 0 ? s->value() <= 0 : s->value() >= 1) return repeat;
    s->step(step);
    return true;
}

// Every slider of the popup is made through here, so that each press is remembered for the arrow
// keys. The pointer is to a view its slider owns.
OptionsSliderInput* OptionsPopup::slider(ZView& slider_view, double value, std::function<void(double)> changed) {
    OptionsSliderInput* in = attach_slider(slider_view, value, std::move(changed));
    in->on_pressed = [this](OptionsSliderInput& s) { m_pressed_slider = &s; };
    return in;
}

// The focused slider; else, while the keys show no focus, the one the
// pointer pressed last, if its page is still shown.
OptionsSliderInput* OptionsPopup::key_slider(ZWindow& window) const {
    // Any focused view decides: if it is not a slider the arrows are left to the window, even when
    // a slider was pressed before.
    if (ZView* f = window.focused_view()) return dynamic_cast<OptionsSliderInput*>(f);
    // Climbs from the slider towards the popup and gives up if it or a view on the way is hidden,
    // as on a page no longer shown. With no slider pressed yet the loop does not run and null is
    // returned.
    for (ZView* v = m_pressed_slider; v && v != &m_popup; v = v->parent()) {
        if (v->hidden) return nullptr;
    }
    return m_pressed_slider;
}

void OptionsPopup::set_volume(std::string_view key, double v) {
    // Kept to hundredths, so ten steps of the keys land on whole tenths.
    const double kept = std::round(std::clamp(v, 0.0, 1.0) * 100) / 100;
    change([&](Table& s) { s.set(key, kept); });
}

// Binds music and effects in the same way. Each volume is a single setting that several sliders
// and toggles may show; whichever is used writes the setting and calls refresh, which brings the
// others into line.
void OptionsPopup::bind_sound(ZView& root) {
    struct Row {
        std::string_view slider, toggle, alt_toggle, key;
        // Points at the member that remembers the last volume above zero, one for each kind of
        // sound.
        double* before;
    };
    const Row rows[] = {{"volume_music", "toggle_music", "toggle_ingame_music", "volume_music", &m_music_before},
                        {"volume_fx", "toggle_sfx", "toggle_ingame_sfx", "volume_fx", &m_fx_before}};
    for (const Row& row : rows) {
        // The handlers outlive `rows`, so they take copies of the key and the pointer and nothing
        // by reference.
        const std::string key(row.key);
        double* before = row.before;
        std::vector<ZView*> sliders;
        collect_ids(root, row.slider, sliders);
        std::vector<GGToggleButton*> toggles;
        for (std::string_view tid : {row.toggle, row.alt_toggle}) {
            std::vector<ZView*> found;
            collect_ids(root, tid, found);
            for (ZView* f : found) {
                if (auto* t = dynamic_cast<GGToggleButton*>(f)) toggles.push_back(t);
            }
        }
        auto inputs = std::make_shared<std::vector<OptionsSliderInput*>>();
        for (ZView* s : sliders) {
            inputs->push_back(slider(*s, 1, [this, key, before](double v) {
                // Zero is not remembered, so a slider dragged down to silence still leaves a
                // volume for the toggle to return to.
                if (v > 0) *before = v;
                set_volume(key, v);
                refresh();
            }));
        }
        for (GGToggleButton* t : toggles) {
            // Off keeps the volume it had, which on gives back.
            bind_toggle(*t, [this, key, before](bool on) {
                const double now = number_in(*settings(), key, 1);
                // Read before the zero is saved. Switched off at 0.6, the setting becomes 0 and
                // 0.6 is kept; switched on again, it gets 0.6 back. With nothing remembered it
                // goes to full volume.
                if (!on && now > 0) *before = now;
                set_volume(key, on ? (*before > 0 ? *before : 1) : 0);
                refresh();
            });
        }
        m_refresh.push_back([this, key, inputs, toggles] {
            // A missing volume reads as full, and a saved value outside 0 to 1 is brought inside.
            const double v = std::clamp(number_in(*settings(), key, 1), 0.0, 1.0);
            for (OptionsSliderInput* in : *inputs) in->show_value(v);
            for (GGToggleButton* t : toggles) {
                // The toggle has no state of its own to save: it is on exactly while the volume is
                // above zero.
                t->value = v > 0;
                t->image_name = t->value ? t->true_image_name : t->false_image_name;
            }
        });
    }
}

void OptionsPopup::bind_buttons(ZView& root) {
    static constexpr std::pair<std::string_view, std::string_view> k_actions[] = {
        {"button_main_menu", "main_menu"},         {"button_credits", "credits"},
        {"options_quit_button", "quit"},           {"button_quit", "quit"},
        {"options_restart_button", "restart"},     {"button_restart", "restart"},
        {"options_continue_button", "continue"},   {"button_advanced_settings", "advanced_settings"},
        {"button_difficulty", "difficulty"},       {"options_difficulty_button", "difficulty"},
        {"button_language", "language"},           {"button_support", "support"},
        {"button_achievements", "achievements"}};
    // Different layouts use different ids for one action, so several ids may lead to the same
    // word. The popup carries out none of them itself and only passes the word to on_action.
    for (const auto& [id, action] : k_actions) {
        std::vector<ZView*> found;
        collect_ids(root, id, found);
        // An under-age player does not see what the build hides from them.
        const bool shown = action != "achievements" || !m_services.can_show || m_services.can_show("achievements");
        // A hidden button also loses its handler, so nothing can still trigger it.
        for (ZView* b : found) {
            const std::string a(action);
            if (!shown) {
                b->hidden = true;
                b->on_click_fn = nullptr;
                continue;
            }
            b->on_click_fn = [this, a](ZView&) {
                if (on_action) on_action(a);
            };
        }
    }
}

void OptionsPopup::bind_links(ZView& root) {
    // Without a feature table the external links are shown.
    const bool hide_external = m_services.features && m_services.features->get("hide_external_links").truthy();
    auto open = [this](const std::string& url) {
        // The tests run in order, so the opener is not called for an empty address or when there
        // is none. Each of the three failures ends in the same warning.
        if (url.empty() || !m_services.open_url || !m_services.open_url(url)) m_log.warning("link not opened: %s", url);
    };
    for (std::string_view net : k_social) {
        std::vector<ZView*> found;
        collect_ids(root, "button_" + std::string(net), found);
        // Read once while binding, with the `default` entry as a fallback. The link of the more
        // games buttons below is instead read at each click and must be listed for this bundle.
        const std::string url = link_for(m_services.remote_config, "url_" + std::string(net), m_services.bundle_id, true);
        for (ZView* b : found) b->on_click_fn = [open, url](ZView&) { open(url); };
    }
    std::vector<ZView*> privacy;
    collect_ids(root, "button_privacy_policy", privacy);
    const std::string pp = link_for(m_services.remote_config, "url_privacy_policy", m_services.bundle_id, true);
    for (ZView* b : privacy) b->on_click_fn = [open, pp](ZView&) { open(pp); };
    for (std::string_view id : {"button_quillfeather", "button_more_games"}) {
        std::vector<ZView*> found;
        collect_ids(root, id, found);
        for (ZView* b : found) {
            if (hide_external) {
                b->hidden = true;
                b->on_click_fn = nullptr;
                continue;
            }
            b->on_click_fn = [this, open](ZView&) {
                const std::string url = link_for(m_services.remote_config, "link_more_games", m_services.bundle_id, false);
                // An absent entry is reported as an error here and not passed on, so that open
                // does not add its own warning.
                if (url.empty()) {
                    m_log.error("link_more_games[%s] is nil", m_services.bundle_id);
                    return;
                }
                open(url);
            };
        }
    }
    // The start screen's place holds achievements or more games: more games here.
    if (m_context == "slots" && !hide_external) {
        if (ZView* a = root.ci("group_options_slots")) {
            // Runs after bind_buttons, so it has the last word even where the achievements button
            // was allowed.
            if (ZView* ach = a->ci("button_achievements")) ach->hidden = true;
        }
    }
}

// Choices on this page gather in m_video and touch neither the settings nor the window until apply
// is clicked. Each control shows the pending value if there is one and the saved value otherwise.
void OptionsPopup::bind_video(ZView& page) {
    m_video = Table::make();
    struct Check {
        std::string_view id, key;
    };
    static constexpr Check k_checks[] = {{"toggle_options_large_mouse_pointer", "large_pointer"},
                                         {"toggle_options_vsync", "vsync"},
                                         {"toggle_options_fullscreen", "fullscreen"},
                                         {"toggle_options_borderless", "fullscreentype"},
                                         {"toggle_options_highdpi", "highdpi"}};
    // Returns a copy on purpose: the table from settings() may end with the statement, and a
    // reference into it would dangle.
    auto current = [this](std::string_view key) -> Value {
        const Value& pending = m_video->get(key);
        return pending.is_nil() ? settings()->get(key) : pending;
    };
    for (const Check& c : k_checks) {
        auto* t = find_as<GGToggleButton>(page, c.id);
        if (!t) continue;
        const std::string key(c.key);
        bind_toggle(*t, [this, key](bool on) {
            // This setting holds a word and not a yes or no. On stands for "desktop", which is
            // also how a missing value is read below.
            if (key == "fullscreentype") m_video->set(key, on ? "desktop" : "exclusive");
            else m_video->set(key, on);
        });
        m_refresh.push_back([t, key, current] {
            const Value v = current(key);
            t->value = key == "fullscreentype" ? v.string_or("desktop") == "desktop" : v.truthy();
            t->image_name = t->value ? t->true_image_name : t->false_image_name;
        });
    }
    // What one choice list needs: its row texts, the index of the row to mark, and what to do with
    // a picked index. All three must count in the same order.
    struct List {
        std::string_view id;
        std::function<std::vector<std::string>()> labels;
        std::function<std::size_t()> chosen;
        std::function<void(std::size_t)> pick;
    };
    // A short built-in list stands in when the display reports no sizes, so `res` is never empty,
    // which the fallback to its last entry relies on.
    std::vector<std::pair<int, int>> res = m_services.resolutions.empty()
                                               ? std::vector<std::pair<int, int>>{{1024, 768}, {1280, 720}, {1920, 1080}}
                                               : m_services.resolutions;
    // A window of a size the display does not list (a window the player
    // resized) is listed too, so the page can mark it.
    if (m_services.window_size) {
        const std::pair<int, int> now = m_services.window_size();
        if (now.first > 0 && std::find(res.begin(), res.end(), now) == res.end()) {
            // Pairs compare by width and then height, so 1100 x 700 goes between 1024 x 768 and
            // 1280 x 720. The list has to be in ascending order already for upper_bound to work.
            res.insert(std::upper_bound(res.begin(), res.end(), now), now);
        }
    }
    std::vector<List> lists;
    lists.push_back(List{"selectlist_resolution",
                         [res] {
                             std::vector<std::string> out;
                             for (const auto& [w, h] : res) out.push_back(std::to_string(w) + " x " + std::to_string(h));
                             return out;
                         },
                         [this, res, current] {
                             // The saved size is a first guess; as long as no size is pending, the
                             // window's real size replaces it.
                             int w = static_cast<int>(current("width").number_or(1280));
                             int h = static_cast<int>(current("height").number_or(720));
                             // The size the window has, unless the page changed it.
                             if (m_services.window_size && !m_video->has("width"))
                                 std::tie(w, h) = m_services.window_size();
                             for (std::size_t i = 0; i < res.size(); ++i) {
                                 if (res[i].first == w && res[i].second == h) return i;
                             }
                             // A size that is not listed marks the last row.
                             return res.size() - 1;
                         },
                         [this, res](std::size_t i) {
                             // Both are set together, since the test for a pending "width" above
                             // speaks for the height too.
                             m_video->set("width", res[i].first);
                             m_video->set("height", res[i].second);
                         }});
    // At least one display is listed, which also keeps the clamp below valid with its bounds in
    // order.
    const int displays = std::max(1, m_services.display_count);
    lists.push_back(List{"selectlist_display",
                         [displays] {
                             std::vector<std::string> out;
                             for (int i = 1; i <= displays; ++i) out.push_back(std::to_string(i));
                             return out;
                         },
                         [displays, current] {
                             const int d = static_cast<int>(current("display").number_or(1));
                             // Displays are saved counting from 1 and rows count from 0. A saved
                             // display 3 on a machine with 2 is marked as row 1, the second
                             // display.
                             return static_cast<std::size_t>(std::clamp(d, 1, displays) - 1);
                         },
                         [this](std::size_t i) { m_video->set("display", static_cast<double>(i + 1)); }});
    // Only the art sets the build draws: the feature table's texture-size list,
    // or the running size alone without one.
    std::vector<std::string> sizes;
    const Table* main_params = m_services.features ? m_services.features->get("main_params").if_table() : nullptr;
    for (const TextureSizeRow& r : texture_size_rows(main_params ? main_params->get("texture_size_list") : Value())) {
        // Several rows of the feature table may name the same size; the first one keeps its place
        // and the rest are dropped.
        if (std::find(sizes.begin(), sizes.end(), r.size) == sizes.end()) sizes.push_back(r.size);
    }
    if (sizes.empty()) sizes.emplace_back(current("texture_size").string_or("ipadhd"));
    lists.push_back(List{"selectlist_image_quality",
                         [this, sizes] {
                             std::vector<std::string> out;
                             for (const std::string& t : sizes) {
                                 // The size "ipadhd" looks for the text
                                 // SETTINGS_IMAGE_QUALITY_IPADHD.
                                 const std::string key = "SETTINGS_IMAGE_QUALITY_" + key_cap_name(t);
                                 out.push_back(m_services.text ? m_services.text(key) : t);
                             }
                             return out;
                         },
                         [current, sizes] {
                             const std::string t(current("texture_size").string_or(""));
                             const auto it = std::find(sizes.begin(), sizes.end(), t);
                             // An unknown or missing size marks the first row, which exists
                             // because `sizes` was given at least one entry.
                             return static_cast<std::size_t>(it == sizes.end() ? 0 : it - sizes.begin());
                         },
                         [this, sizes](std::size_t i) { m_video->set("texture_size", sizes.at(i)); }});
    lists.push_back(List{"selectlist_fps",
                         [] {
                             std::vector<std::string> out;
                             for (int f : k_fps_choices) out.push_back(std::to_string(f));
                             return out;
                         },
                         [current] {
                             const int f = static_cast<int>(current("fps").number_or(60));
                             // The two indexes follow the order of k_fps_choices. A saved rate
                             // between the choices, such as 50, marks the row for 60.
                             return f <= 30 ? std::size_t{0} : std::size_t{1};
                         },
                         [this](std::size_t i) { m_video->set("fps", k_fps_choices[i]); }});
    for (List& l : lists) {
        // A layout without one of the lists simply goes without it.
        ZView* view = page.ci(l.id);
        if (!view) continue;
        // Moved out of `lists`, which ends with this function, into shared storage that the row
        // handlers and the refresh can keep.
        auto shared = std::make_shared<List>(std::move(l));
        auto fill = std::make_shared<std::function<void()>>();
        // The rows call the fill again through a weak hold: the popup's refresh list owns it.
        std::weak_ptr<std::function<void()>> again = fill;
        *fill = [view, shared, again] {
            fill_choices(*view, shared->labels(), shared->chosen(), [shared, again](std::size_t i) {
                // The pick only changes the pending table, so the list is filled again at once to
                // move the mark to the new row.
                shared->pick(i);
                if (auto f = again.lock()) (*f)();
            });
        };
        m_refresh.push_back([fill] { (*fill)(); });
    }
    if (ZView* apply = page.ci("video_settings_apply_button")) {
        apply->on_click_fn = [this](ZView&) {
            TablePtr chosen = m_video;
            change([&](Table& s) {
                // Only the keys the player touched are pending, so the other settings keep their
                // saved values.
                for (const auto& [k, v] : chosen->keyed()) s.set(k, v);
                s.set("player_customized", true);
            });
            // Emptied after the save and before the refresh, so that the controls show the
            // settings again and not old choices.
            m_video = Table::make();
            refresh();
        };
    }
}

// Unlike the video page, each movement of a slider here is saved and applied at once.
void OptionsPopup::bind_controls(ZView& page) {
    for (const JoyRange& j : k_joy) {
        ZView* s = page.ci(j.key);
        if (!s) continue;
        const std::string key(j.key);
        const double lo = j.lo, hi = j.hi, def = j.def;
        // The default is turned into a share of the track: power 2 in 1 to 4 stands at one third.
        // The handler goes the other way, so the middle of that track saves 2.5.
        OptionsSliderInput* in = slider(*s, (def - lo) / (hi - lo), [this, key, lo, hi](double v) {
            change([&](Table& t) { t.set(key, lo + v * (hi - lo)); });
        });
        m_refresh.push_back([this, in, key, lo, hi, def] {
            in->show_value((number_in(*settings(), key, def) - lo) / (hi - lo));
        });
    }
    if (ZView* reset = page.ci("controller_settings_reset_button")) {
        reset->on_click_fn = [this](ZView&) {
            // Writes the defaults as explicit values in a single change, so settings are saved and
            // applied once; the refresh then moves the sliders.
            change([](Table& t) {
                for (const JoyRange& j : k_joy) t.set(j.key, j.def);
            });
            refresh();
        };
    }
}

// The buttons carry the action's name in their id, as in "button_custom_key_up". A click only
// reports the action through on_assign_key; the chosen key comes back later by way of assign_key.
void OptionsPopup::bind_shortcuts(ZView& page) {
    for (std::string_view binding : customizable_key_bindings()) {
        ZView* b = page.ci("button_custom_" + std::string(binding));
        if (!b) continue;
        const std::string name(binding);
        b->on_click_fn = [this, name](ZView&) {
            if (on_assign_key) on_assign_key(name);
        };
    }
    if (ZView* reset = page.ci("button_reset_shortcuts")) reset->on_click_fn = [this](ZView&) { reset_keys(); };
    m_refresh.push_back([this] { show_keys(); });
}

void OptionsPopup::show_keys() {
    const TablePtr s = settings();
    for (std::string_view binding : customizable_key_bindings()) {
        // Goes through bound_key, so an action the player never changed shows its default key.
        if (ZView* b = m_popup.ci("button_custom_" + std::string(binding))) set_label(b->ci("label"), key_cap_name(bound_key(*s, binding)));
    }
}

// Finds which action answers to a key, or returns an empty string if it is free. `except` is the
// action being changed, so that its present key is not reported as a clash with itself.
std::string OptionsPopup::binding_of_key(std::string_view key, std::string_view except) const {
    // Every control the stage answers, the item keys the page shows no button for too.
    const TablePtr s = settings();
    for (std::string_view binding : gui_key_bindings()) {
        const std::string* set = s->get(binding).if_string();
        // The same rule as bound_key, but with default_gui_key, as this list is wider than the
        // page's own.
        const std::string bound = set && !set->empty() ? *set : std::string(default_gui_key(binding));
        if (binding != except && bound == key) return std::string(binding);
    }
    // The camera gives its keys up to a binding (the stage asks the bindings first).
    if (is_camera_key(key)) return std::string(k_camera_binding);
    return {};
}

void OptionsPopup::assign_key(const std::string& binding, const std::string& key) {
    // Has to be looked up before the change, while the key still belongs to its former action.
    const std::string other = binding_of_key(key, binding);
    change([&](Table& s) {
        const std::string old = bound_key(s, binding);
        // Swaps the keys so that neither action is left without one. With "up" and "down" on their
        // defaults, giving "down" to key_up gives "up" to key_down. The camera is no setting, so
        // nothing is written for it. The old key is read before the new one is set, or the swap
        // would hand back the new key.
        if (!other.empty() && other != k_camera_binding) s.set(other, old);
        s.set(binding, key);
    });
    show_keys();
}

void OptionsPopup::reset_keys() {
    change([](Table& s) {
        // Resets the actions of this page only; other controls that binding_of_key knows keep
        // their saved keys.
        for (const BindingDefault& b : k_bindings) s.set(b.binding, std::string(b.key));
    });
    show_keys();
}

// --- advanced settings ----------------------------------------------------------------------

AdvancedSettings::AdvancedSettings(ZView& popup, OptionsServices services, std::string_view target)
    : m_popup(popup), m_services(std::move(services)) {
    if (const Table* list = m_services.features ? m_services.features->get("ingame_fit_width_targets").if_table() : nullptr) {
        // Letterboxing is offered only when this build's target is in the feature list; without
        // the list it stays off the page.
        for (const Value& v : list->array()) m_letterbox_offered = m_letterbox_offered || v.string_or("") == target;
    }
    if (auto* t = find_as<GGToggleButton>(popup, "toggle_adv_set_highlight_affordable_towers")) {
        // The toggle says "show" and the setting says "hide", so the value is turned round here
        // and again in open.
        bind_toggle(*t, [this](bool on) { m_hide_buy_av = !on; });
    }
    auto* box = find_as<GGToggleButton>(popup, "toggle_adv_allow_letterboxing");
    if (box && m_letterbox_offered) {
        bind_toggle(*box, [this](bool on) { m_no_letterbox = !on; });
    } else {
        // The toggle and its caption are separate views, and both have to go.
        if (box) box->hidden = true;
        if (ZView* l = popup.ci("label_adv_allow_letterboxing")) l->hidden = true;
    }
}

void AdvancedSettings::open() {
    const Table empty;
    // Missing parameters read as an empty table, which lives to the end of this function, so the
    // reference stays valid.
    const Table& p = m_services.params ? *m_services.params : empty;
    if (auto* t = find_as<GGToggleButton>(m_popup, "toggle_adv_set_highlight_affordable_towers")) {
        t->set_value(!p.get("adv_hide_buy_av").truthy());
    }
    // Set after the toggle, whose handler may write this member, and also needed when the layout
    // has no such toggle.
    m_hide_buy_av = p.get("adv_hide_buy_av").truthy();
    if (m_letterbox_offered) {
        // An absent value means no letterboxing, so the toggle starts off. That is the reverse of
        // adv_hide_buy_av, where absent counts as false.
        m_no_letterbox = !p.has("adv_no_letterbox") || p.get("adv_no_letterbox").truthy();
        if (auto* t = find_as<GGToggleButton>(m_popup, "toggle_adv_allow_letterboxing")) {
            t->value = !m_no_letterbox;
            t->image_name = t->value ? t->true_image_name : t->false_image_name;
        }
    }
}

// Closing is what saves: the choices go to the running parameters and to the saved settings, and
// there is no way to leave without keeping them.
void AdvancedSettings::close() {
    if (m_services.params) m_services.params->set("adv_hide_buy_av", m_hide_buy_av);
    TablePtr s = m_services.load_settings ? m_services.load_settings() : Table::make();
    if (!s) s = Table::make();
    const TablePtr before = s->deep_copy();
    s->set("adv_hide_buy_av", m_hide_buy_av);
    // Where letterboxing is not offered its setting is left alone, so a value saved earlier is not
    // overwritten.
    if (m_letterbox_offered) {
        if (m_services.params) m_services.params->set("adv_no_letterbox", m_no_letterbox);
        s->set("adv_no_letterbox", m_no_letterbox);
    }
    if (m_services.save_settings) m_services.save_settings(s);
    if (m_services.apply_settings) m_services.apply_settings(*s, *before);
}

// --- key assignment ---------------------------------------------------------------------------

KeyAssignment::KeyAssignment(ZView& popup, OptionsPopup& options, std::string binding,
                             std::function<std::string(std::string_view)> text)
    : m_popup(popup), m_options(options), m_binding(std::move(binding)), m_text(std::move(text)) {
    // The cap first shows the key the action has now. m_text is called without a test here and
    // below, so the caller must pass a real function.
    const TablePtr s = options.settings();
    if (ZView* cap = popup.ci("button_keyboardbutton_config")) set_label(cap->ci("label"), key_cap_name(bound_key(*s, m_binding)));
    set_label(message_label(popup), m_text("KEY_SHORTCUT_PRESS_A_KEY"));
    if (ZView* yes = popup.ci("button_shortcut_config_yes")) yes->on_click_fn = [this](ZView&) { confirm(); };
    if (ZView* no = popup.ci("button_shortcut_config_no")) {
        no->on_click_fn = [this](ZView&) {
            if (on_done) on_done();
        };
    }
}

// Each key ends here with true, so none reaches the window below while the popup waits. The order
// of the tests matters: escape, return and space are fixed keys too, and would otherwise only get
// the reserved message.
bool KeyAssignment::key(std::string_view key) {
    if (key == "escape") {
        if (on_done) on_done();
        return true;
    }
    // Return and space press the focused yes or no once a key is chosen.
    if (!m_key.empty() && (key == "return" || key == "space")) {
        ZWindow* w = m_popup.window();
        // A focused button gets its own click, so return on "no" cancels. Without one the press
        // counts as yes. Before a key is chosen this step is skipped, and return is refused as
        // reserved.
        if (ZView* f = w ? w->focused_view() : nullptr; f && f->on_click_fn) {
            f->on_click_fn(*f);
            return true;
        }
        confirm();
        return true;
    }
    if (key_is_fixed(key)) {
        // A key chosen earlier stays chosen; only the message changes.
        set_label(message_label(m_popup), m_text("KEY_SHORTCUT_KEY_RESERVED"));
        return true;
    }
    // Only remembered here: another press replaces it, and the settings change on confirm.
    m_key = std::string(key);
    if (ZView* cap = m_popup.ci("button_keyboardbutton_config")) set_label(cap->ci("label"), key_cap_name(m_key));
    const std::string other = m_options.binding_of_key(m_key, m_binding);
    // The action's name loses its first four characters, "key_", before it joins the text key:
    // key_tower_rally gives KEY_SHORTCUT_ACTION_TOWER_RALLY. This expects every binding name to
    // begin that way.
    std::string message;
    if (other.empty()) {
        message = m_text("KEY_SHORTCUT_ASSIGN");
    } else {
        // The key is in use: yes swaps the two actions' keys.
        message = other == k_camera_binding
                      ? m_text("KEY_SHORTCUT_CAMERA_KEY")
                      : m_text("KEY_SHORTCUT_IN_USE") + "\n" + m_text("KEY_SHORTCUT_ACTION_" + key_cap_name(other.substr(4)));
    }
    set_label(message_label(m_popup), message);
    return true;
}

void KeyAssignment::confirm() {
    // A yes before any key was pressed closes the popup and changes nothing. on_done comes last,
    // after the new key has been saved and shown.
    if (!m_key.empty()) m_options.assign_key(m_binding, m_key);
    if (on_done) on_done();
}

}  // namespace zq
