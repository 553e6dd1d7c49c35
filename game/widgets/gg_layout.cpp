/*
 * Stacks views from the top, sets a text letter by letter along a sine curve, and shows pages of
 * rows built from tables. GGSlideshow rests on GGLayout: show_page() empties the layout that must
 * be its first child, builds a view for each usable row and then has the layout place them.
 * Start-up, keys and clicks on rows all change pages through show_page(), which also records the
 * page in the global save. GGEllipseText puts its work off until the first draw, and a later
 * change of text or font shows only after redraw().
 */
#include "game/widgets/gg_layout.hpp"

#include <cmath>
#include <numbers>

#include "framework/engine/utf8.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {

GGLayout::GGLayout() { propagate_on_click = propagate_on_down = propagate_on_up = true; }

bool GGLayout::set_key(std::string_view key, const Value& v) {
    if (key == "layout") {
        layout = std::string(v.string_or("top"));
        return true;
    }
    if (key == "space") {
        space = v.number_or(0);
        return true;
    }
    return ZView::set_key(key, v);
}

// A layout other than "top" leaves the children where they are. Hidden children are not skipped,
// so they keep their room in the stack.
void GGLayout::update_layout() {
    if (layout != "top") return;
    double y = 0;
    for (const auto& c : children()) {
        if (auto* l = dynamic_cast<GGLabel*>(c.get())) {
            // The width has to be set before the fit and the line count, since both depend on it.
            // The text box keeps its height until then, so that a label fitted by height has
            // something to fit; afterwards view and box take the height of the lines. Two lines of
            // a font 12 high at line height 1 give 24.
            l->size.x = size.x;
            l->text_size = Vec2{size.x, l->text_box().y};
            l->load_font();
            l->fit_text();
            const double h = l->get_wrap_lines().count * l->get_font_height() * l->get_line_height();
            l->size.y = h;
            l->text_size = Vec2{size.x, h};
        } else if (dynamic_cast<ZImageView*>(c.get())) {
            // Position and anchor both go to the middle: in a layout 200 wide, an unscaled image
            // 40 wide gets position 100 and anchor 20 and spans 80 to 120.
            c->pos.x = size.x / 2;
            c->anchor.x = c->size.x / 2;
        }
        c->pos.y = y;
        // The scaled height counts: a child 24 high at scale 0.5 with a space of 4 moves the next
        // one down by 16.
        y += c->size.y * c->scale.y + space;
    }
}

GGEllipseText::GGEllipseText() { colors["text"] = Color{200, 200, 200, 255}; }

bool GGEllipseText::set_key(std::string_view key, const Value& v) {
    // A value that is not a string empties the field.
    auto str = [&](std::string& out) {
        out = std::string(v.string_or(""));
        return true;
    };
    if (key == "text") return str(text);
    if (key == "text_key") return str(text_key);
    if (key == "font_name") return str(font_name);
    if (key == "font_size") {
        // A value that is not a number leaves the size as it was, yet the key still counts as
        // handled.
        if (v.is_number()) font_size = v.as_number();
        return true;
    }
    if (key == "max_angle") {
        max_angle = v.number_or(max_angle);
        return true;
    }
    return ZView::set_key(key, v);
}

void GGEllipseText::built() {
    // The curve is computed from this copy, so a later change of the view's size does not bend it.
    m_arch = size;
    if (!text_key.empty() && env) text = env->localized(text_key);
}

void GGEllipseText::draw_self(UiDrawCtx& ctx) {
    if (!m_built) redraw();
    ZView::draw_self(ctx);
}

void GGEllipseText::redraw() {
    // The old letters go first, or a second call would set the text twice.
    remove_children();
    m_built = true;
    // A view that never went through built() has no arch yet and takes its present size.
    if (m_arch.x == 0 && m_arch.y == 0) m_arch = size;
    if (text.empty()) return;
    std::vector<GGLabel*> letters;
    double total = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8_decode(text, i);
        auto l = std::make_unique<GGLabel>();
        // Environment, font name and size have to be in place before the width is asked for,
        // because the measurement depends on them.
        l->env = env;
        l->text = text.substr(i, c.bytes);
        // The index moves by the bytes of the decoded character, so a character of three bytes
        // stays whole in one label.
        i += c.bytes;
        l->font_name = font_name;
        l->font_size = font_size;
        l->colors["text"] = color("text").value_or(Color{200, 200, 200, 255});
        const double w = l->get_text_width(l->text), h = l->get_font_height();
        l->size = {w, h};
        l->anchor = {w / 2, h * 2 / 3};
        total += w;
        letters.push_back(&add(std::move(l)));
    }
    // Half of the room left centres the text. It is negative for a text wider than the arch, which
    // then hangs over both ends equally.
    const double x0 = (m_arch.x - total) / 2;
    double x = x0;
    for (GGLabel* l : letters) {
        const double w = l->size.x;
        l->pos.x = x + w / 2;
        // In an arch of 200 by 50 a letter centred at x = 100 gets y = 50, and one at x = 50 gets
        // about 35.4. An arch of width 0 gives a flat line instead of a division by zero.
        l->pos.y = m_arch.x != 0 ? std::sin(l->pos.x / m_arch.x * std::numbers::pi) * m_arch.y : 0;
        // The phase is taken at the letter's centre, so the outer letters stop short of half of
        // max_angle: four letters of equal width have phases 0.125 to 0.875 and turn from +0.375
        // to -0.375 of it.
        const double phase = total > 0 ? (l->pos.x - x0) / total : 0.5;
        l->r = -(phase - 0.5) * max_angle;
        x += w;
    }
}

GGSlideshow::GGSlideshow(const UiFactory& factory, WidgetHost& host) : m_factory(factory), m_host(host) {}

bool GGSlideshow::set_key(std::string_view key, const Value& v) {
    if (key == "pages") {
        pages = v.is_table() ? v.as_table() : nullptr;
        return true;
    }
    if (key == "default_font_name") {
        default_font_name = std::string(v.string_or(""));
        return true;
    }
    if (key == "default_font_size") {
        if (v.is_number()) default_font_size = v.as_number();
        return true;
    }
    return ZView::set_key(key, v);
}

void GGSlideshow::built() {
    if (!pages) {
        logger("gg_slideshow").error("pages property");
        return;
    }
    // Taken before the first page is shown, so that each page starts from the slideshow's own
    // colours and not from those of the page before.
    m_own_colors = colors;
    const TablePtr global = m_host.global_save ? m_host.global_save() : nullptr;
    const int n = static_cast<int>(pages->length());
    const int remembered = global ? static_cast<int>(global->get("ggslideshow_current_page").number_or(1)) : 1;
    // The save may remember a page that is gone: 9 of 5 pages becomes 5. The inner max keeps the
    // upper bound at 1 for an empty table, since clamp needs bounds in order.
    m_current = std::clamp(remembered, 1, std::max(1, n));
    show_page(m_current);
}

bool GGSlideshow::on_key(std::string_view key, bool repeat) {
    if (repeat || !pages) return false;
    const int n = static_cast<int>(pages->length());
    if (key == "right") {
        // At the last page the index stays the same and that page is built again; the first page
        // does likewise for "left".
        show_page(std::min(m_current + 1, n));
        return true;
    }
    if (key == "left") {
        show_page(std::max(m_current - 1, 1));
        return true;
    }
    if (key == "space") {
        // The space key toggles: from page 3 it jumps to the first page whose shortcut_key is
        // "space", and the next press goes back to 3. The arrow keys do not clear the return page,
        // so paging in between still ends at 3.
        if (m_return_page) {
            const int back = *m_return_page;
            m_return_page.reset();
            show_page(back);
            return true;
        }
        for (int i = 1; i <= n; ++i) {
            const Table* p = pages->at(static_cast<std::size_t>(i)).if_table();
            if (p && p->get("shortcut_key") == Value("space")) {
                m_return_page = m_current;
                show_page(i);
                break;
            }
        }
        return true;
    }
    return false;
}

void GGSlideshow::show_page(int index) {
    if (!pages) return;
    // The test for 1 comes before the cast, which would turn a negative index into a huge one. A
    // missing page leaves the current one on screen.
    const Table* page = index >= 1 ? pages->at(static_cast<std::size_t>(index)).if_table() : nullptr;
    if (!page) {
        logger("gg_slideshow").error("page %s does not exist", index);
        return;
    }
    m_current = index;
    if (m_host.global_save) {
        if (const TablePtr g = m_host.global_save()) g->set("ggslideshow_current_page", index);
        if (m_host.save_global) m_host.save_global();
    }
    ZView* layout = children().empty() ? nullptr : children().front().get();
    auto* stack = dynamic_cast<GGLayout*>(layout);
    if (!stack) return;
    // A row's click may have brought us here: its view goes at the next page change, not inside its own handler.
    m_retired.clear();
    while (!stack->children().empty()) m_retired.push_back(stack->remove_child(*stack->children().back()));
    colors = m_own_colors;
    if (const Table* pc = page->get("colors").if_table()) {
        for (const auto& [role, c] : pc->keyed()) {
            if (auto col = ui_color_of(c); col && role.is_string()) colors[role.string()] = *col;
        }
    }
    for (const Value& row : page->array()) {
        TablePtr node;
        if (row.is_string()) {
            node = Table::make_record({{"class", "GGLabel"}, {"text", row}});
        } else if (row.is_table()) {
            // The row is copied because defaults are written into it below; the page's own table
            // has to stay as given for the next visit.
            node = row.as_table()->deep_copy();
            if (!node->has("class")) node->set("class", "GGLabel");
            if (!node->has("text") && node->at(1).is_string()) node->set("text", node->at(1));
        } else {
            continue;
        }
        const std::optional<Vec2> sz = ui_vec_of(node->get("size"));
        // A row without a usable width gets half the slideshow's width. In a "top" layout a
        // GGLabel is widened to the stack later, so this width lasts only for other views.
        if (!sz || sz->x <= 0) node->set("size", Value(Table::make_record({{"x", size.x / 2}, {"y", size.y}})));
        if (!node->has("font_name") && !default_font_name.empty()) node->set("font_name", default_font_name);
        if (!node->has("font_size") && default_font_size) node->set("font_size", *default_font_size);
        const Value jump_to = node->get("jump_to");
        std::unique_ptr<ZView> v = m_factory.new_from_table(*node, node->get("class").string_or("GGLabel"));
        if (!v) continue;
        if (!jump_to.is_nil()) {
            // A number is a page index. Another value is compared with the id of the pages, the
            // first equal one wins, and without a match the page stays.
            v->on_click_fn = [this, jump_to](ZView&) {
                if (jump_to.is_number()) {
                    show_page(static_cast<int>(jump_to.as_number()));
                    return;
                }
                for (std::size_t i = 1; i <= pages->length(); ++i) {
                    const Table* p = pages->at(i).if_table();
                    if (p && p->get("id") == jump_to) return show_page(static_cast<int>(i));
                }
            };
            v->set_field("hover_background", Value(Table::make({255, 255, 0, 100})));
            v->on_enter_fn = [](ZView& self) { self.colors["background"] = Color{255, 255, 0, 100}; };
            v->on_exit_fn = [](ZView& self) { self.colors.erase("background"); };
        }
        stack->add_child(std::move(v));
    }
    if (auto* pn = dynamic_cast<ZLabel*>(ci("page_number"))) {
        pn->text = std::to_string(m_current) + "/" + std::to_string(pages->length());
    }
    // Placed once, after the last row is in, because each row's position depends on the heights
    // above it.
    stack->update_layout();
}

}  // namespace zq
