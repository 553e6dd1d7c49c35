#pragma once
// The editor's widget set: small fixed-size controls in one monospaced
// font, from which the level editor's panels are built. Labels and flat
// buttons, the row and column layout, section headings, number fields with
// step buttons and an optional range bar, enumerations, lists, text rows
// and the property rows (number, coordinates, switch, dropdown). Each
// reports a change through `on_change`, unless the change was silent.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/gfx_types.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/kit_views.hpp"

namespace zq {

/// The shared sizes and colours of the editor widgets.
namespace ze {
inline constexpr double PROP_OX = 0;
inline constexpr double PROP_W = 180;
inline constexpr double PROP_H = 20;
inline constexpr double PROP_NUM_BTN_W = 18;
inline constexpr double PROP_NUM_SEP = 1;
inline constexpr const char* FONT_NAME = "DroidSansMono";
inline constexpr double FONT_SIZE = 12;
inline constexpr Color ACTIVE_BG{200, 200, 0, 60};
inline constexpr Color BUTTON_BG{0, 0, 0, 40};
inline constexpr Color FIELD_BG{0, 0, 0, 20};
inline constexpr Color ROW_SELECTED{0, 0, 0, 40};
inline constexpr Color ROW_UNSELECTED{0, 0, 0, 0};
inline constexpr std::size_t DROPDOWN_MAX_CHARS = 24;
/// Which modifier keys are held; the editor screen keeps it.
struct Modifiers {
    bool shift = false, ctrl = false, alt = false;
};
/// The keys held now, for the step buttons (one per program: the editor's).
Modifiers& held_modifiers();
/// The pointer in screen pixels and whether button 1 is held (the editor
/// screen keeps it), for windows and sliders that follow a drag.
struct Pointer {
    Vec2 pos;
    bool left = false;
};
Pointer& pointer();
inline constexpr Color WIN_TEXT{255, 255, 255, 255};
/// The clock of the caret's blink, seconds; the editor screen moves it.
double& clock();
}  // namespace ze

/// A label in the editor font (class "ZELabel").
class ZELabel : public ZLabel {
public:
    ZELabel();
    std::string_view class_name() const override { return "ZELabel"; }
};

/// A flat button: background and text, no images (class "ZSButton").
class ZSButton : public ZELabel {
public:
    ZSButton();
    std::string_view class_name() const override { return "ZSButton"; }
};

/// An editor button that can be marked active (class "ZEButton").
class ZEButton : public ZSButton {
public:
    explicit ZEButton(std::string title = {});
    std::string_view class_name() const override { return "ZEButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    void activate();
    void deactivate();
    bool active = false;
};

/// A switch: a button whose title follows its value (class "ZEPropBool").
class ZEPropBool : public ZEButton {
public:
    ZEPropBool(std::string title, bool value, std::optional<std::string> inactive_title);
    std::string_view class_name() const override { return "ZEPropBool"; }
    bool set_key(std::string_view key, const Value& value) override;
    void on_click(int button, double x, double y) override;
    void update(double dt) override;
    void set_value(bool v, bool silent = false);
    bool value = false;
    std::string active_title;
    std::optional<std::string> inactive_title;
    std::function<void(ZEPropBool&)> on_change;

private:
    void refresh();
};

/// Children stacked vertically or horizontally (class "ZELayout").
class ZELayout : public ZView {
public:
    explicit ZELayout(std::string style = "vertical", Vec2 separation = {6, 6});
    std::string_view class_name() const override { return "ZELayout"; }
    void built() override { update_layout(); }
    /// Places the children (hidden ones keep their place) and sets the size.
    void update_layout();
    std::string style;
    Vec2 separation;
};

/// A section heading with space above its text (class "ZESep").
class ZESep : public ZELabel {
public:
    explicit ZESep(std::string title = {});
    std::string_view class_name() const override { return "ZESep"; }
};

/// A number with "+" and "-" step buttons and, with a range, a bar that
/// the pointer drags (class "ZENum").
class ZENum : public ZView {
public:
    ZENum(std::string style, double value, double step, std::optional<std::pair<double, double>> range);
    std::string_view class_name() const override { return "ZENum"; }
    void update(double dt) override;
    void set_value(double v, bool silent = false, bool ignore_range = false);
    /// The factor of a step while the modifier keys are held.
    double step_factor() const;
    double value = 0;
    double step = 1;
    std::optional<std::pair<double, double>> range;
    std::string value_format = "%.2f";
    ZELabel* lv = nullptr;
    ZView* lr = nullptr;
    ZView* plus = nullptr;
    ZView* minus = nullptr;
    std::function<void(ZENum&)> on_change;
    double width = 0;
};

/// A choice among the entries of a list, stepped with "+" and "-"; none
/// chosen shows "-" (class "ZEEnum").
class ZEEnum : public ZView {
public:
    ZEEnum(std::string style, std::vector<Value> list, std::optional<int> index);
    std::string_view class_name() const override { return "ZEEnum"; }
    void update(double dt) override;
    /// Position `i` from 1; out of the list gives none, as the steps walk.
    void set_value(std::optional<int> i, bool silent = false);
    /// The entry chosen; nil for none.
    Value get_value() const;
    std::vector<Value> list;
    std::optional<int> index;
    ZELabel* lv = nullptr;
    std::function<void(ZEEnum&)> on_change;
};

/// A list of rows, one label each (class "ZEList").
class ZEList : public ZScrollList {
public:
    explicit ZEList(Vec2 size = {0, 0});
    std::string_view class_name() const override { return "ZEList"; }
    bool set_key(std::string_view key, const Value& value) override;
    /// Marks the rows whose text is `value`; the others unmarked unless `add`.
    void select(const std::string& value, bool add = false);
    void deselect();
    void clear_rows();
    /// Adds a row of `text`; `click` runs when it is clicked.
    ZELabel& add_row(std::string text, std::function<void()> click);
    /// The rows in order.
    std::vector<ZELabel*> rows() const;
};

/// A titled text row; editable rows take typed text while they hold the
/// editor's text focus (class "ZEProp").
class ZEProp : public ZView {
public:
    ZEProp(std::string title, std::string value, bool editable);
    std::string_view class_name() const override { return "ZEProp"; }
    bool set_key(std::string_view key, const Value& value) override;
    void set_value(std::string v, bool silent = false);
    /// Typed text: appended when editable.
    bool on_textinput(std::string_view text);
    /// "backspace" drops the last character, "delete" clears; editable rows only.
    bool on_keypressed(std::string_view key);
    std::string value;
    bool editable = false;
    ZELabel* lt = nullptr;
    ZELabel* lv = nullptr;
    std::function<void(ZEProp&)> on_change;
};

/// A titled number field (class "ZEPropNum").
class ZEPropNum : public ZView {
public:
    ZEPropNum(std::string title, double value, double step, std::optional<std::pair<double, double>> range);
    std::string_view class_name() const override { return "ZEPropNum"; }
    void set_value(double v, bool silent = false);
    double value = 0;
    ZELabel* lt = nullptr;
    ZENum* lv = nullptr;
    std::function<void(ZEPropNum&)> on_change;
};

/// The range of a value {lo, hi} with lo below hi; none otherwise.
std::optional<std::pair<double, double>> ze_range(const Value& v);
/// A range per axis of a coordinates or pair field; none: unbounded.
using ZEAxisRanges = std::array<std::optional<std::pair<double, double>>, 2>;
/// The ranges of a value {{lo, hi}, {lo, hi}} (a missing or bad one: none).
ZEAxisRanges ze_axis_ranges(const Value& v);

/// Two number fields side by side: x and y (class "ZEPropCoords").
class ZEPropCoords : public ZView {
public:
    ZEPropCoords(std::string title, Vec2 value, double step, ZEAxisRanges ranges = {});
    std::string_view class_name() const override { return "ZEPropCoords"; }
    void set_value(Vec2 v, bool silent = false);
    Vec2 value;
    ZELabel* lt = nullptr;
    ZENum* lv1 = nullptr;
    ZENum* lv2 = nullptr;
    std::function<void(ZEPropCoords&)> on_change;
};

/// Two number fields side by side: a pair {a, b} (class "ZEPropPair").
class ZEPropPair : public ZEPropCoords {
public:
    ZEPropPair(std::string title, std::vector<double> value, double step, ZEAxisRanges ranges = {});
    std::string_view class_name() const override { return "ZEPropPair"; }
    std::vector<double> pair() const { return {value.x, value.y}; }
};

/// Three third-width number fields (class "ZEPropTrio").
class ZEPropTrio : public ZView {
public:
    ZEPropTrio(std::string title, std::vector<double> value, double step, std::string value_format);
    std::string_view class_name() const override { return "ZEPropTrio"; }
    void set_value(std::vector<double> v, bool silent = false);
    std::vector<double> value{0, 0, 0};
    ZELabel* lt = nullptr;
    ZENum* lv1 = nullptr;
    ZENum* lv2 = nullptr;
    ZENum* lv3 = nullptr;
    std::function<void(ZEPropTrio&)> on_change;
};

/// A one-line text field with a caret, edited while it is focused (class "ZETextInput").
class ZETextInput : public ZELabel {
public:
    ZETextInput(Vec2 size = {ze::PROP_W, ze::PROP_H}, std::string prefix = {});
    std::string_view class_name() const override { return "ZETextInput"; }
    void set_value(std::string v);
    void edit(std::string v, std::size_t caret);
    void focus();
    void blur();
    void submit();
    void on_click(int button, double x, double y) override;
    bool on_textinput(std::string_view text);
    bool on_keypressed(std::string_view key);
    void update(double dt) override;
    void draw_self(UiDrawCtx& ctx) override;
    /// The offset past the character after byte offset `c`.
    std::size_t next_caret(std::size_t c) const;
    /// The offset before the character that ends at byte offset `c`.
    std::size_t prev_caret(std::size_t c) const;

    std::string prefix;
    std::string value;
    std::size_t caret = 0;
    bool editing = false;
    std::string saved_value;
    double blink_from = 0;
    /// Typed characters this keeps; none: every character.
    std::function<bool(std::string_view ch)> allowed;
    std::optional<std::string> placeholder;
    std::function<void(const std::string&)> on_submit;
};

/// A titled row that opens a list of options below it (class "ZEPropDropdown").
class ZEPropDropdown : public ZView {
public:
    struct Entry {
        Value value;
        std::string name;
    };
    ZEPropDropdown(std::string title, Value value);
    std::string_view class_name() const override { return "ZEPropDropdown"; }
    void set_list(std::vector<Entry> list);
    void set_open(bool open);
    void set_value(Value v, bool silent = false);
    /// The value row's text: "name  (value)  v", shortened.
    std::string shown_text() const;
    Value value;
    std::vector<Entry> list;
    bool open = false;
    ZELabel* lt = nullptr;
    ZSButton* lv = nullptr;
    std::vector<ZSButton*> options;
    std::function<void(ZEPropDropdown&)> on_change;
};

/// A text cut to `DROPDOWN_MAX_CHARS` bytes: 21 and "...", never inside a character.
std::string ze_shorten(const std::string& text);

/// Registers the widget classes (and the picker and read-outs) on a factory.
void register_editor_widget_classes(UiFactory& factory);

}  // namespace zq
