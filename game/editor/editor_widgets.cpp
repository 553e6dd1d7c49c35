/*
 * Builds the editor's fields, buttons, lists and text inputs out of labels and buttons, and
 * registers them with the UI factory. A composite field keeps its own value beside child widgets,
 * which the view tree owns and the field reaches through raw pointers. User input lands in a child
 * whose callback captures the field, so a field must stay at its address once built. Property
 * fields made of ZENum children write to them silently, read back what they accepted and then call
 * their own on_change, so one change gives one notification.
 */
#include "game/editor/editor_widgets.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/format.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/ui/window.hpp"
#include "game/editor/editor_tool_widgets.hpp"
#include "game/editor/editor_windows.hpp"

namespace zq {

namespace ze {
// One instance shared by the whole editor, made on first use and written through the returned
// reference; ZENum::step_factor reads it at the moment of a click.
Modifiers& held_modifiers() {
    static Modifiers m;
    return m;
}
Pointer& pointer() {
    static Pointer p;
    return p;
}
// The shared time that the text caret's blinking is measured against. ZETextInput stores moments
// of it in blink_from, so it should run forward steadily.
double& clock() {
    static double t = 0;
    return t;
}
}  // namespace ze

namespace {

constexpr Color k_text{0, 0, 0, 255};

// Reads a table {lo, hi} as a range. The negated comparison turns down equal and reversed bounds
// and also NaN, so {0, 10} passes while {5, 5} and {10, 0} give no range. Callers can then divide
// by hi - lo.
std::optional<std::pair<double, double>> range_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t || t->length() < 2) return std::nullopt;
    const double* lo = t->at(1).if_number();
    const double* hi = t->at(2).if_number();
    if (!lo || !hi || !(*lo < *hi)) return std::nullopt;
    return std::pair{*lo, *hi};
}

// Values other than strings, numbers and booleans, nil among them, become an empty string, which
// is how an absent title or style reads.
std::string text_of(const Value& v) {
    if (const std::string* s = v.if_string()) return *s;
    if (const double* d = v.if_number()) return format_number(*d);
    if (const bool* b = v.if_bool()) return *b ? "true" : "false";
    return {};
}

// A label row of the editor font at (x, y).
template <class T = ZELabel>
T& label_child(ZView& parent, Vec2 at, Vec2 size, std::string text = {}) {
    auto l = std::make_unique<T>();
    l->pos = at;
    l->size = size;
    l->text = std::move(text);
    return parent.add(std::move(l));
}

// A step button of a number field.
class StepButton final : public ZSButton {
public:
    explicit StepButton(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void on_click(int, double, double) override {
        if (!disabled() && m_fn) m_fn();
    }

private:
    std::function<void()> m_fn;
};

// The value label of a ranged number field: drag, click and wheel set the value.
class RangeLabel final : public ZELabel {
public:
    // Holds a reference to the field that owns it as a child, so it needs no null check.
    explicit RangeLabel(ZENum& owner) : m_owner(owner) {}
    void on_down(int button, double x, double) override {
        if (button == 1) set_from(x);
    }
    void on_click(int button, double x, double) override {
        // The zero goes through the clamp in ZENum::set_value, so a range of 5 to 10 resets to 5.
        if (button == 2) m_owner.set_value(0);
        else if (button != 1) set_from(x);
    }
    // Moves by the plain step, without the modifier factor of the step buttons, and stays inside
    // the range because set_value clamps here.
    bool on_wheel(double, double dy) override {
        m_owner.set_value(m_owner.value + (dy > 0 ? 1 : -1) * m_owner.step);
        return true;
    }
private:
    void set_from(double x) {
        if (!m_owner.range) return;
        const auto [lo, hi] = *m_owner.range;
        // Maps the place along the label linearly onto the range: with a width of 100 and a range
        // of -10 to 10, x = 75 gives -10 + 0.75 * 20 = 5. An x beyond the label's ends is clamped
        // by set_value.
        m_owner.set_value(lo + x / size.x * (hi - lo));
    }
    ZENum& m_owner;
};

}  // namespace

// Limits the text to DROPDOWN_MAX_CHARS bytes, the three dots included. The length is counted in
// bytes, so text with multi-byte characters is cut after fewer visible ones.
std::string ze_shorten(const std::string& text) {
    if (text.size() <= ze::DROPDOWN_MAX_CHARS) return text;
    // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back to that character's first byte and drops it whole.
    std::size_t cut = ze::DROPDOWN_MAX_CHARS - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

ZELabel::ZELabel() {
    font_name = ze::FONT_NAME;
    font_size = ze::FONT_SIZE;
    colors["text"] = k_text;
}

ZSButton::ZSButton() {
    propagate_on_click = propagate_on_down = propagate_on_up = false;
    colors["background"] = ze::BUTTON_BG;
}

ZEButton::ZEButton(std::string title) {
    text = std::move(title);
    size = {ze::PROP_W, ze::PROP_H};
    text_offset = {4, (ze::PROP_H - ze::FONT_SIZE) / 2};
}

bool ZEButton::set_key(std::string_view key, const Value& v) {
    if (key == "title") {
        text = text_of(v);
        return true;
    }
    // The base class takes the key first, so that the centring below works with the offset and
    // size it has set.
    const bool taken = ZSButton::set_key(key, v);
    // A text offset without a height of its own centres the text vertically.
    if (key == "text_offset" || key == "size") {
        if (text_offset.y == 0) text_offset.y = (size.y - ze::FONT_SIZE) / 2;
    }
    return taken;
}

void ZEButton::activate() {
    active = true;
    colors["background"] = ze::ACTIVE_BG;
}

void ZEButton::deactivate() {
    active = false;
    colors["background"] = ze::BUTTON_BG;
}

// The base class is initialised before the members, so it gets its copy of the title before
// active_title moves it away. Without an inactive title both states show the active one.
ZEPropBool::ZEPropBool(std::string title, bool v, std::optional<std::string> inactive)
    : ZEButton(title), value(v), active_title(std::move(title)), inactive_title(std::move(inactive)) {
    refresh();
}

// The layout's keys come again after construction: they set the titles and
// the value, not the shown text.
bool ZEPropBool::set_key(std::string_view key, const Value& v) {
    if (key == "title") {
        active_title = text_of(v);
    } else if (key == "inactive_title") {
        // A value that is not a string leaves the earlier inactive title in place.
        if (v.is_string()) inactive_title = v.as_string();
    } else if (key == "value") {
        value = v.truthy();
    } else {
        return ZEButton::set_key(key, v);
    }
    refresh();
    return true;
}

void ZEPropBool::refresh() {
    if (value) activate();
    else deactivate();
    text = value || !inactive_title ? active_title : *inactive_title;
}

void ZEPropBool::update(double dt) {
    ZEButton::update(dt);
    // active records the state last shown, so a value written directly, without set_value, is
    // noticed here and brings the colour and text up to date.
    if (value != active) refresh();
}

void ZEPropBool::set_value(bool v, bool silent) {
    value = v;
    refresh();
    // Runs after the refresh, so the callback sees the new look, and it also runs when the value
    // was the same before.
    if (!silent && on_change) on_change(*this);
}

void ZEPropBool::on_click(int, double, double) {
    if (!disabled()) set_value(!value);
}

ZELayout::ZELayout(std::string s, Vec2 sep) : style(std::move(s)), separation(sep) { update_layout(); }

// Places the children one after another in their order and takes its own size from them. The
// separation follows each child, the last one too: two children 20 high with a separation of 6
// stand at 0 and 26 and give a height of 52. Hidden children keep their room. Call it again
// whenever a child's size changes, as ZEPropDropdown does.
void ZELayout::update_layout() {
    Vec2 cursor{0, 0};
    double across = 0;
    const bool vertical = style == "vertical";
    // Any other style puts all children on the same spot and gives the layout no size of its own.
    if (!vertical && style != "horizontal") {
        for (const auto& c : children()) c->pos = {0, 0};
        size = {0, 0};
        return;
    }
    for (const auto& c : children()) {
        c->pos = cursor;
        if (vertical) {
            cursor.y += c->size.y + separation.y;
            across = std::max(across, c->size.x + separation.x);
        } else {
            cursor.x += c->size.x + separation.x;
            across = std::max(across, c->size.y + separation.y);
        }
    }
    if (children().empty()) size = {0, 0};
    else size = vertical ? Vec2{across, cursor.y} : Vec2{cursor.x, across};
}

ZESep::ZESep(std::string title) {
    text = std::move(title);
    size = {ze::PROP_W, 1.5 * ze::PROP_H};
    text_offset = {0, ze::PROP_H / 2};
}

// A step of 0 is replaced by 1, as the step buttons would otherwise do nothing. Bounds must have
// first below second, as range_of ensures, because the bar's position and scale divide by their
// difference.
ZENum::ZENum(std::string style, double v, double s, std::optional<std::pair<double, double>> bounds)
    : step(s == 0 ? 1 : s), range(bounds) {
    propagate_on_down = propagate_on_up = propagate_on_click = propagate_drag = false;
    // Only the label's width is set here; the buttons and one gap come on top. A half field is
    // thus PROP_W / 2 - PROP_NUM_SEP wide in total, and two of them with a gap between end one
    // PROP_NUM_SEP short of PROP_W.
    width = style == "half"    ? ze::PROP_W / 2 - ze::PROP_NUM_BTN_W - 2 * ze::PROP_NUM_SEP
            : style == "third" ? ze::PROP_W / 3 - ze::PROP_NUM_BTN_W - 3 * ze::PROP_NUM_SEP
                               : ze::PROP_W - ze::PROP_NUM_BTN_W;
    if (range) {
        // The bar starts at zero, or at the bound nearest to zero if the range leaves it out. For
        // -10 to 10 it starts in the middle of the label, for 5 to 10 at the left edge.
        const double z = std::clamp(0.0, range->first, range->second);
        auto bar = std::make_unique<ZView>();
        bar->size = {width, ze::PROP_H};
        bar->pos = {width * (z - range->first) / (range->second - range->first), 0};
        lr = &add(std::move(bar));
        lv = &add(std::make_unique<RangeLabel>(*this));
    } else {
        lv = &add(std::make_unique<ZELabel>());
    }
    lv->size = {width, ze::PROP_H};
    lv->colors["background"] = ze::FIELD_BG;
    lv->text_offset = {2, 0.25 * ze::FONT_SIZE};
    // The last argument lifts the range, so the step buttons can take the value past the bounds
    // that dragging and the wheel keep to.
    auto up = std::make_unique<StepButton>([this] { set_value(value + step_factor() * step, false, true); });
    up->text = "+";
    up->size = {ze::PROP_NUM_BTN_W, 9.5};
    up->pos = {width + ze::PROP_NUM_SEP, 0};
    up->colors["background"] = ze::FIELD_BG;
    up->text_offset = {5, -1};
    plus = &add(std::move(up));
    auto down = std::make_unique<StepButton>([this] { set_value(value - step_factor() * step, false, true); });
    down->text = "-";
    down->size = {ze::PROP_NUM_BTN_W, 9.5};
    down->pos = {width + ze::PROP_NUM_SEP, 10.5};
    down->colors["background"] = ze::FIELD_BG;
    down->text_offset = {5, -3};
    minus = &add(std::move(down));
    size = {width + ze::PROP_NUM_BTN_W + ze::PROP_NUM_SEP, ze::PROP_H};
    // Must come last, since it writes to lv and, with a range, to lr. It also clamps the starting
    // value.
    set_value(v, true);
}

// The factors replace each other instead of multiplying, so the last match counts: alt beats ctrl,
// and ctrl beats shift. With a step of 1, shift and ctrl together move by 0.1.
double ZENum::step_factor() const {
    const ze::Modifiers& m = ze::held_modifiers();
    double f = 1;
    if (m.shift) f = 10;
    if (m.ctrl) f = 0.1;
    if (m.alt) f = 0.01;
    return f;
}

void ZENum::set_value(double v, bool silent, bool ignore_range) {
    // lr exists only if the constructor was given bounds, so a field built without a range must
    // not be given one later.
    if (range && !ignore_range) {
        const auto [lo, hi] = *range;
        v = std::clamp(v, lo, hi);
        const double z = std::clamp(0.0, lo, hi);
        // The signed share of the range between the bar's start and the value. In -10 to 10 the
        // value 5 gives 5 / 20 = 0.25 and -5 gives -0.25; the sign also picks the colour.
        const double s = (v - z) / (hi - lo);
        lr->scale.x = s;
        lr->colors["background"] = s > 0 ? Color{0, 255, 0, 100} : Color{100, 100, 255, 100};
    }
    value = v;
    lv->text = format(value_format, value);
    if (!silent && on_change) on_change(*this);
}

void ZENum::update(double dt) {
    ZView::update(dt);
    // Formatting again every frame shows a value or a value_format that was assigned directly.
    lv->text = format(value_format, value);
}

ZEEnum::ZEEnum(std::string style, std::vector<Value> l, std::optional<int> i) : list(std::move(l)), index(i) {
    const double w = style == "half" ? ze::PROP_W / 2 - ze::PROP_NUM_BTN_W - 2 * ze::PROP_NUM_SEP
                                     : ze::PROP_W - ze::PROP_NUM_BTN_W;
    lv = &label_child(*this, {0, 0}, {w, ze::PROP_H});
    lv->colors["background"] = ze::FIELD_BG;
    lv->text_offset = {2, 4};
    auto step_button = [&](const char* t, double y, int d) {
        auto b = std::make_unique<StepButton>([this, d] {
            // No choice counts as 0, so the buttons ask for 1 or -1 then, and set_value turns
            // these into the first and the last entry.
            const int at = index.value_or(0) + d;
            set_value(at);
        });
        b->text = t;
        b->size = {ze::PROP_NUM_BTN_W, 9};
        b->pos = {w + ze::PROP_NUM_SEP, y};
        b->colors["background"] = ze::FIELD_BG;
        b->text_offset = {5, -2};
        add(std::move(b));
    };
    step_button("+", 0, 1);
    step_button("-", 10, -1);
    size = {w + ze::PROP_NUM_BTN_W + ze::PROP_NUM_SEP, ze::PROP_H};
}

// Indexes count from 1, and an empty index means no choice, shown as a dash. The buttons therefore
// run in a ring through the dash: in a list of 3, going up from 3 clears the index, and the next
// step up gives 1.
void ZEEnum::set_value(std::optional<int> i, bool silent) {
    const int n = static_cast<int>(list.size());
    if (!i) index.reset();
    else if (!index) index = *i > 0 ? std::optional<int>(*i) : *i < 0 ? std::optional<int>(n) : std::nullopt;
    else if (*i < 1 || *i > n) index.reset();
    else index = *i;
    // Catches what the first branch lets through, such as 5 in a list of 3, or the last entry of
    // an empty list, which would be index 0.
    if (index && (*index < 1 || *index > n)) index.reset();
    lv->text = index ? text_of(list[static_cast<std::size_t>(*index - 1)]) : "-";
    if (!silent && on_change) on_change(*this);
}

// Checks the bounds again because list and index can be set without set_value; an index that no
// longer fits gives nil, which update shows as a dash.
Value ZEEnum::get_value() const {
    if (!index || *index < 1 || *index > static_cast<int>(list.size())) return Value();
    return list[static_cast<std::size_t>(*index - 1)];
}

void ZEEnum::update(double dt) {
    ZView::update(dt);
    const Value v = get_value();
    lv->text = v.is_nil() ? "-" : text_of(v);
}

ZEList::ZEList(Vec2 sz) {
    // A height of 0 or less, as from a layout without a size, becomes 150.
    size = {ze::PROP_W, sz.y > 0 ? sz.y : 150};
    colors["background"] = Color{0, 0, 0, 30};
    propagate_drag = false;
    propagate_on_down = propagate_on_up = propagate_on_click = false;
    clip = true;
    wheel_step = ze::PROP_H;
}

bool ZEList::set_key(std::string_view key, const Value& v) {
    const bool taken = ZScrollList::set_key(key, v);
    // The width is always the property width.
    if (key == "size") size = {ze::PROP_W, size.y > 0 ? size.y : 150};
    return taken;
}

// Gathers the labels among the content's children afresh on each call, in child order. The cast is
// needed because content() is called on a const list; nothing is changed through it.
std::vector<ZELabel*> ZEList::rows() const {
    std::vector<ZELabel*> out;
    for (const auto& c : const_cast<ZEList*>(this)->content().children()) {
        if (auto* l = dynamic_cast<ZELabel*>(c.get())) out.push_back(l);
    }
    return out;
}

// A row's background colour is the only record of its selection. Rows are matched by their text,
// so rows with equal text are selected together, and a text that matches none clears the selection
// unless add is set.
void ZEList::select(const std::string& v, bool add) {
    for (ZELabel* l : rows()) {
        if (l->text == v) l->colors["background"] = ze::ROW_SELECTED;
        else if (!add) l->colors["background"] = ze::ROW_UNSELECTED;
    }
}

void ZEList::deselect() {
    for (ZELabel* l : rows()) l->colors["background"] = ze::ROW_UNSELECTED;
}

void ZEList::clear_rows() {
    content().remove_children();
    // Lays out the now empty content, so that the list does not keep the measures of the removed
    // rows.
    layout_items();
}

namespace {
class ListRow final : public ZELabel {
public:
    explicit ListRow(std::function<void()> fn) : m_fn(std::move(fn)) {
        propagate_on_click = false;
        font_size = 10;
    }
    void on_click(int button, double, double) override {
        if (button == 1 && m_fn) m_fn();
    }
    // A row scrolled out of its list's window takes no pointer: the list
    // clips what it draws, not where it is hit.
    bool inside(double x, double y) const override {
        if (!ZELabel::inside(x, y)) return false;
        const ZView* content = parent();
        const ZView* list = content ? content->parent() : nullptr;
        if (!list) return true;
        // Carries y from the row through the content into the list's coordinates. For a row at 140
        // in content scrolled to -150, y = 5 gives -5, which lies above the window and is no hit.
        const double in_list = y + pos.y + content->pos.y;
        return in_list >= 0 && in_list < list->size.y;
    }

private:
    std::function<void()> m_fn;
};
}  // namespace

ZELabel& ZEList::add_row(std::string t, std::function<void()> click) {
    auto row = std::make_unique<ListRow>(std::move(click));
    row->text = std::move(t);
    row->size = {ze::PROP_W, 14};
    // One line: a long row runs on under the list's edge rather than wrapping.
    row->text_size = Vec2{2000, 14};
    row->text_offset = {4, 1};
    row->colors["background"] = ze::ROW_UNSELECTED;
    // Taken before the row is moved: the move hands over ownership, but the object stays where it
    // is, so the reference remains good for the caller.
    ZELabel& out = *row;
    add_item(std::move(row));
    return out;
}

ZEProp::ZEProp(std::string title, std::string v, bool ed) : value(std::move(v)), editable(ed) {
    lt = &label_child(*this, {ze::PROP_OX, 0}, {ze::PROP_W, ze::PROP_H}, std::move(title));
    lt->text_offset = {0, 4};
    // Reads the member value, since the parameter v was already moved into it.
    lv = &label_child(*this, {ze::PROP_OX, ze::PROP_H}, {ze::PROP_W, ze::PROP_H}, value);
    lv->colors["background"] = ze::FIELD_BG;
    lv->text_offset = {2, 4};
    size = {ze::PROP_W, 2 * ze::PROP_H};
}

bool ZEProp::set_key(std::string_view key, const Value& v) {
    if (key == "title") {
        lt->text = text_of(v);
        return true;
    }
    if (key == "value") {
        // Silent, so that loading a layout does not call on_change as an edit would.
        set_value(text_of(v), true);
        return true;
    }
    if (key == "editable") {
        editable = v.truthy();
        return true;
    }
    return ZView::set_key(key, v);
}

void ZEProp::set_value(std::string v, bool silent) {
    value = std::move(v);
    lv->text = value;
    if (!silent && on_change) on_change(*this);
}

// There is no caret: typed text goes to the end, and each piece typed calls on_change. Returning
// false when not editable leaves the input unhandled.
bool ZEProp::on_textinput(std::string_view t) {
    if (!editable) return false;
    set_value(value + std::string(t));
    return true;
}

bool ZEProp::on_keypressed(std::string_view key) {
    if (!editable) return false;
    if (key == "backspace") {
        std::string v = value;
        if (!v.empty()) {
            // Removes one whole UTF-8 character: for the bytes C3 A9 the last is a continuation
            // byte, so the cut moves back to C3 and both go.
            std::size_t cut = v.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
            v.resize(cut);
        }
        set_value(std::move(v));
        return true;
    }
    if (key == "delete") {
        // With no caret to delete at, this key empties the whole value.
        set_value("");
        return true;
    }
    return false;
}

ZEPropNum::ZEPropNum(std::string title, double v, double step, std::optional<std::pair<double, double>> range) {
    lt = &label_child(*this, {ze::PROP_OX, 0}, {ze::PROP_W, ze::PROP_H}, std::move(title));
    lt->text_offset = {0, 4};
    auto num = std::make_unique<ZENum>("", v, step, range);
    num->pos = {ze::PROP_OX, ze::PROP_H};
    // Set after the number field is built, so its starting value causes no call. From then on each
    // change in the child is copied here before the owner hears of it.
    num->on_change = [this](ZENum& n) {
        value = n.value;
        if (on_change) on_change(*this);
    };
    lv = &add(std::move(num));
    // Read back from the child, which may have clamped the starting value to the range.
    value = lv->value;
    size = {ze::PROP_W, 2 * ze::PROP_H};
}

void ZEPropNum::set_value(double v, bool silent) {
    // A silent write keeps the child's callback from calling on_change a first time before the
    // call below.
    lv->set_value(v, true);
    value = lv->value;
    if (!silent && on_change) on_change(*this);
}

std::optional<std::pair<double, double>> ze_range(const Value& v) { return range_of(v); }

// Expects a table of two ranges, one for each axis, such as {{0, 10}, {0, 5}}. A plain pair {0,
// 10} gives no range on either axis, since its entries are numbers and not tables.
ZEAxisRanges ze_axis_ranges(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return {};
    return {range_of(t->at(1)), range_of(t->at(2))};
}

ZEPropCoords::ZEPropCoords(std::string title, Vec2 v, double step, ZEAxisRanges ranges) {
    lt = &label_child(*this, {ze::PROP_OX, 0}, {ze::PROP_W, ze::PROP_H}, std::move(title));
    lt->text_offset = {0, 4};
    auto make = [&](double x, double at, std::size_t axis) {
        auto n = std::make_unique<ZENum>("half", x, step, ranges[axis]);
        n->pos = {at, ze::PROP_H};
        // Reads both fields whichever of them changed, so both pointers must be set before a
        // change can arrive; building a ZENum calls no callback.
        n->on_change = [this](ZENum&) {
            value = {lv1->value, lv2->value};
            if (on_change) on_change(*this);
        };
        return n;
    };
    lv1 = &add(make(v.x, ze::PROP_OX, 0));
    // Needs the first field in place, because its width decides where the second one begins.
    lv2 = &add(make(v.y, ze::PROP_OX + lv1->size.x + ze::PROP_NUM_SEP, 1));
    value = v;
    size = {ze::PROP_W, 2 * ze::PROP_H};
}

void ZEPropCoords::set_value(Vec2 v, bool silent) {
    lv1->set_value(v.x, true);
    lv2->set_value(v.y, true);
    value = {lv1->value, lv2->value};
    if (!silent && on_change) on_change(*this);
}

// Missing numbers count as 0, so {3} becomes (3, 0); numbers after the second are ignored.
ZEPropPair::ZEPropPair(std::string title, std::vector<double> v, double step, ZEAxisRanges ranges)
    : ZEPropCoords(std::move(title), Vec2{v.size() > 0 ? v[0] : 0, v.size() > 1 ? v[1] : 0}, step, ranges) {}

ZEPropTrio::ZEPropTrio(std::string title, std::vector<double> v, double step, std::string fmt) {
    lt = &label_child(*this, {ze::PROP_OX, 0}, {ze::PROP_W, ze::PROP_H}, std::move(title));
    lt->text_offset = {0, 4};
    // Pads with zeros or cuts to exactly three, so {1, 2} becomes {1, 2, 0} and the indexing below
    // stays in bounds.
    v.resize(3, 0);
    double x = ze::PROP_OX;
    // Addresses of the three member pointers, so that the loop can fill them in order.
    ZENum** parts[] = {&lv1, &lv2, &lv3};
    for (int i = 0; i < 3; ++i) {
        auto n = std::make_unique<ZENum>("third", v[static_cast<std::size_t>(i)], step, std::nullopt);
        // The field formatted its first text in its constructor, before this was set; its next
        // update applies the format.
        n->value_format = fmt.empty() ? "%.1f" : fmt;
        n->pos = {x, ze::PROP_H};
        n->on_change = [this](ZENum&) {
            value = {lv1->value, lv2->value, lv3->value};
            if (on_change) on_change(*this);
        };
        *parts[i] = &add(std::move(n));
        x += (*parts[i])->size.x + ze::PROP_NUM_SEP;
    }
    value = v;
    size = {ze::PROP_W, 2 * ze::PROP_H};
}

void ZEPropTrio::set_value(std::vector<double> v, bool silent) {
    v.resize(3, 0);
    lv1->set_value(v[0], true);
    lv2->set_value(v[1], true);
    lv3->set_value(v[2], true);
    value = {lv1->value, lv2->value, lv3->value};
    if (!silent && on_change) on_change(*this);
}

namespace {
// True for the bytes 10xxxxxx, which in UTF-8 only occur after the first byte of a character. A9
// passes, while C3 and plain ASCII letters do not.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

ZETextInput::ZETextInput(Vec2 sz, std::string pre) : prefix(std::move(pre)) {
    size = sz;
    text_offset = {6 * ze::PROP_NUM_SEP, (sz.y - ze::FONT_SIZE) / 2};
    colors["text"] = ze::WIN_TEXT;
    colors["background"] = Color{0, 0, 0, 40};
    colors["placeholder"] = Color{85, 85, 85, 255};
    propagate_on_click = propagate_on_down = propagate_on_up = false;
    text = prefix;
}

// Puts the caret at the end and restarts the blink. value and caret have to change together, as
// the editing methods rely on the caret lying within the value.
void ZETextInput::set_value(std::string v) {
    value = std::move(v);
    caret = value.size();
    blink_from = ze::clock();
}

// Like set_value, but with a chosen caret. The caret is a byte offset, capped at the end; it
// should stand at the start of a character, as this is not checked.
void ZETextInput::edit(std::string v, std::size_t c) {
    value = std::move(v);
    caret = std::min(c, value.size());
    blink_from = ze::clock();
}

void ZETextInput::focus() {
    if (ZWindow* w = window()) w->set_responder(this);
    // Saved only on the way into editing, so that a second click in the field does not replace the
    // text that escape brings back.
    if (!editing) saved_value = value;
    editing = true;
    colors["background"] = ze::ACTIVE_BG;
    set_value(value);
}

void ZETextInput::blur() {
    if (!editing) return;
    editing = false;
    colors["background"] = Color{0, 0, 0, 40};
    // Gives up the keyboard only if this field still holds it; another view that has become the
    // responder meanwhile keeps it.
    if (ZWindow* w = window(); w && w->responder() == this) w->set_responder(nullptr);
}

void ZETextInput::submit() {
    // The copy and the early blur let the callback set a new value or focus the field again
    // without disturbing the text it was handed.
    const std::string v = value;
    blur();
    if (on_submit) on_submit(v);
}

void ZETextInput::on_click(int button, double, double) {
    if (button == 1) focus();
}

bool ZETextInput::on_textinput(std::string_view t) {
    if (!editing) return false;
    std::string kept;
    for (std::size_t i = 0; i < t.size();) {
        // Finds the end of one UTF-8 character, so that allowed judges whole characters and never
        // single bytes of one.
        std::size_t j = i + 1;
        while (j < t.size() && continuation(static_cast<unsigned char>(t[j]))) ++j;
        const std::string_view ch = t.substr(i, j - i);
        if (!allowed || allowed(ch)) kept += ch;
        i = j;
    }
    // Text that was filtered out completely still counts as handled, so it does not go on to
    // another receiver.
    if (kept.empty()) return true;
    value.insert(caret, kept);
    caret += kept.size();
    blink_from = ze::clock();
    return true;
}

// Steps over one whole character. In the bytes 61 C3 A9, the caret goes from 1 to 3 here, and
// prev_caret takes it from 3 back to 1.
std::size_t ZETextInput::next_caret(std::size_t c) const {
    if (c >= value.size()) return value.size();
    std::size_t i = c + 1;
    while (i < value.size() && continuation(static_cast<unsigned char>(value[i]))) ++i;
    return i;
}

std::size_t ZETextInput::prev_caret(std::size_t c) const {
    if (c == 0) return 0;
    std::size_t i = c - 1;
    while (i > 0 && continuation(static_cast<unsigned char>(value[i]))) --i;
    return i;
}

// While editing, every key counts as handled, even one that does nothing here, so typing does not
// set off key commands elsewhere.
bool ZETextInput::on_keypressed(std::string_view key) {
    if (!editing) return false;
    if (key == "left") caret = prev_caret(caret);
    else if (key == "right") caret = next_caret(caret);
    else if (key == "home") caret = 0;
    else if (key == "end") caret = value.size();
    else if (key == "backspace" && caret > 0) {
        const std::size_t from = prev_caret(caret);
        value.erase(from, caret - from);
        caret = from;
    } else if (key == "delete" && caret < value.size()) {
        value.erase(caret, next_caret(caret) - caret);
    } else if (key == "return" || key == "kpenter") {
        // The field must outlive the on_submit callback, as blink_from is still written below.
        submit();
    } else if (key == "escape") {
        // Restores the text from before editing, then leaves without calling on_submit.
        set_value(saved_value);
        blur();
    }
    blink_from = ze::clock();
    return true;
}

void ZETextInput::update(double dt) {
    ZELabel::update(dt);
    // text is derived from prefix and value, so anything written to it directly lasts only until
    // the next update.
    text = prefix + value;
}

// Borrows the label's own drawing for the placeholder by swapping text and colour for the length
// of that call, then draws the caret over it.
void ZETextInput::draw_self(UiDrawCtx& ctx) {
    const bool show_placeholder = placeholder && value.empty() && !editing;
    const std::string shown = text;
    const std::optional<Color> ink = color("text");
    if (show_placeholder) {
        text = prefix + *placeholder;
        colors["text"] = color("placeholder").value_or(Color{85, 85, 85, 255});
    }
    ZELabel::draw_self(ctx);
    text = shown;
    if (ink) colors["text"] = *ink;
    // The caret shows in the first half of each second since blink_from: 1.2 seconds after an edit
    // it is visible, at 1.7 it is not. Each edit or caret move resets blink_from, so the caret is
    // visible right after it.
    if (!editing || std::fmod(ze::clock() - blink_from, 1.0) >= 0.5 || !font) return;
    // The width is measured up to the caret's byte offset, prefix included, and divided by
    // font_scale to bring it into the label's units.
    const double x = text_offset.x + font->text_width(prefix + value.substr(0, caret)) / font_scale;
    const Color saved = ctx.r.color();
    ctx.r.set_color(ink.value_or(ze::WIN_TEXT));
    ctx.r.fill_rect({x, text_offset.y, 1, ze::FONT_SIZE});
    ctx.r.set_color(saved);
}

namespace {
class OptionButton final : public ZSButton {
public:
    explicit OptionButton(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void on_click(int, double, double) override {
        if (!disabled() && m_fn) m_fn();
    }

private:
    std::function<void()> m_fn;
};
}  // namespace

ZEPropDropdown::ZEPropDropdown(std::string title, Value v) : value(std::move(v)) {
    lt = &label_child(*this, {ze::PROP_OX, 0}, {ze::PROP_W, ze::PROP_H}, std::move(title));
    lt->text_offset = {0, 4};
    // The value row is itself a button, and a click on it opens or closes the options.
    auto row = std::make_unique<OptionButton>([this] { set_open(!open); });
    row->pos = {ze::PROP_OX, ze::PROP_H};
    row->size = {ze::PROP_W, ze::PROP_H};
    row->colors["background"] = ze::FIELD_BG;
    row->text_offset = {2, 4};
    lv = &add(std::move(row));
    size = {ze::PROP_W, 2 * ze::PROP_H};
}

// The first entry with an equal value gives the name; a value not in the list stands in with its
// own text. An entry named Stone with the value rock reads "Stone  (rock)  v" before shortening.
std::string ZEPropDropdown::shown_text() const {
    std::string name = text_of(value);
    for (const Entry& e : list) {
        if (e.value == value) {
            name = e.name;
            break;
        }
    }
    return ze_shorten(name + "  (" + text_of(value) + ")  v");
}

void ZEPropDropdown::set_list(std::vector<Entry> l) {
    // Take the old buttons out of the view while their pointers are still known; clearing options
    // first would leave them in it.
    for (ZSButton* o : options) remove_child(*o);
    options.clear();
    list = std::move(l);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Each button holds its own copy of the value, so it does not depend on an index into a
        // list that may be replaced.
        const Value v = list[i].value;
        auto o = std::make_unique<OptionButton>([this, v] {
            set_open(false);
            set_value(v);
        });
        o->text = ze_shorten(list[i].name);
        // Title and value take rows 0 and 1, so the first option stands at twice PROP_H.
        o->pos = {ze::PROP_OX, ze::PROP_H * static_cast<double>(i + 2)};
        o->size = {ze::PROP_W, ze::PROP_H};
        o->text_offset = {2, 4};
        options.push_back(&add(std::move(o)));
    }
    // The value stays, but the names may be new, so the shown text is made again without
    // notifying.
    set_value(value, true);
    set_open(false);
}

// options and list must have the same length and order, as set_list leaves them. The highlight is
// worked out on each call, so a value chosen since shows at the next opening.
void ZEPropDropdown::set_open(bool o) {
    open = o;
    for (std::size_t i = 0; i < options.size(); ++i) {
        options[i]->hidden = !open;
        options[i]->colors["background"] = list[i].value == value ? ze::ACTIVE_BG : ze::BUTTON_BG;
    }
    // Two rows when closed; with 3 options open it is five rows high.
    size = {ze::PROP_W, ze::PROP_H * (2 + (open ? static_cast<double>(options.size()) : 0))};
    // A layout does not follow its children's sizes by itself here, so it is asked to move the
    // fields below. This works only if the dropdown is a direct child of the layout.
    if (auto* l = dynamic_cast<ZELayout*>(parent())) l->update_layout();
}

void ZEPropDropdown::set_value(Value v, bool silent) {
    value = std::move(v);
    lv->text = shown_text();
    if (!silent && on_change) on_change(*this);
}

// Each maker receives its arguments in the order of the names listed beside it, so the two must be
// changed together. The helpers are captured by value, so the makers do not refer to locals of
// this function after it returns.
void register_editor_widget_classes(UiFactory& f) {
    auto str = [](const Value& v) { return text_of(v); };
    auto num = [](const Value& v, double d) { return v.is_number() ? v.as_number() : d; };
    f.add_plain<ZELabel>("ZELabel");
    f.add_plain<ZSButton>("ZSButton");
    f.add("ZEButton", {{"title"}, [str](const std::vector<Value>& a) { return std::make_unique<ZEButton>(str(a[0])); }});
    f.add("ZELayout", {{"style", "separation"}, [](const std::vector<Value>& a) {
                           const std::string* s = a[0].if_string();
                           return std::make_unique<ZELayout>(s ? *s : "vertical", ui_vec_of(a[1]).value_or(Vec2{6, 6}));
                       }});
    f.add("ZESep", {{"title"}, [str](const std::vector<Value>& a) { return std::make_unique<ZESep>(str(a[0])); }});
    f.add("ZENum", {{"style", "value", "step", "range"}, [str, num](const std::vector<Value>& a) {
                        return std::make_unique<ZENum>(str(a[0]), num(a[1], 0), num(a[2], 1), range_of(a[3]));
                    }});
    f.add("ZEEnum", {{"style", "list", "index"}, [str](const std::vector<Value>& a) {
                         std::vector<Value> list;
                         if (const Table* t = a[1].if_table()) list = t->array();
                         std::optional<int> index;
                         // The conversion cuts off a fraction, so 2.7 selects entry 2.
                         if (a[2].is_number()) index = static_cast<int>(a[2].as_number());
                         return std::make_unique<ZEEnum>(str(a[0]), std::move(list), index);
                     }});
    f.add("ZEList", {{"size"}, [](const std::vector<Value>& a) {
                         return std::make_unique<ZEList>(ui_vec_of(a[0]).value_or(Vec2{0, 0}));
                     }});
    f.add("ZEProp", {{"title", "value", "editable"}, [str](const std::vector<Value>& a) {
                         return std::make_unique<ZEProp>(str(a[0]), str(a[1]), a[2].truthy());
                     }});
    f.add("ZEPropNum", {{"title", "value", "step", "range"}, [str, num](const std::vector<Value>& a) {
                            return std::make_unique<ZEPropNum>(str(a[0]), num(a[1], 0), num(a[2], 1), range_of(a[3]));
                        }});
    f.add("ZEPropCoords", {{"title", "value", "step", "ranges"}, [str, num](const std::vector<Value>& a) {
                               return std::make_unique<ZEPropCoords>(str(a[0]), ui_vec_of(a[1]).value_or(Vec2{0, 0}),
                                                                     num(a[2], 1), ze_axis_ranges(a[3]));
                           }});
    const auto numbers = [](const Value& v) {
        std::vector<double> out;
        if (const Table* t = v.if_table()) {
            // An entry that is no number counts as 0 instead of being skipped, so the others keep
            // their places.
            for (const Value& e : t->array()) out.push_back(e.number_or(0));
        }
        return out;
    };
    f.add("ZEPropPair", {{"title", "value", "step", "ranges"}, [str, num, numbers](const std::vector<Value>& a) {
                             return std::make_unique<ZEPropPair>(str(a[0]), numbers(a[1]), num(a[2], 1),
                                                                 ze_axis_ranges(a[3]));
                         }});
    f.add("ZEPropTrio", {{"title", "value", "step", "value_format"}, [str, num, numbers](const std::vector<Value>& a) {
                             // Without a value_format the string is empty, and the constructor
                             // falls back to one decimal.
                             return std::make_unique<ZEPropTrio>(str(a[0]), numbers(a[1]), num(a[2], 1), str(a[3]));
                         }});
    f.add("ZETextInput", {{"size", "prefix"}, [str](const std::vector<Value>& a) {
                              return std::make_unique<ZETextInput>(ui_vec_of(a[0]).value_or(Vec2{ze::PROP_W, ze::PROP_H}),
                                                                   str(a[1]));
                          }});
    f.add("ZEPropDropdown", {{"title", "value"}, [str](const std::vector<Value>& a) {
                                 return std::make_unique<ZEPropDropdown>(str(a[0]), a[1]);
                             }});
    f.add("ZEPropBool", {{"title", "value", "inactive_title"}, [str](const std::vector<Value>& a) {
                             std::optional<std::string> inactive;
                             if (a[2].is_string()) inactive = a[2].as_string();
                             return std::make_unique<ZEPropBool>(str(a[0]), a[1].truthy(), inactive);
                         }});
    f.add("ZEWindow", {{"title", "size"}, [str](const std::vector<Value>& a) {
                           return std::make_unique<ZEWindow>(str(a[0]), ui_vec_of(a[1]).value_or(Vec2{300, 200}));
                       }});
    // Included here so that one call makes both groups of classes known to the factory.
    register_editor_tool_widget_classes(f);
}

}  // namespace zq
