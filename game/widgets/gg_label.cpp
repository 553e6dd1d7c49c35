/*
 * Fits, wraps, aligns and prints the text of labels. Drawing loads the font, searches for a size
 * that fits, wraps Chinese and Japanese text and then prints, in that order, because each step
 * measures with the font the one before it settled on. The results of the search and of the wrap
 * are kept with the inputs they came from and made again when one of these differs. Fonts measure
 * in pixels that are font_scale times the label's units, so box widths are multiplied by it going
 * in and measures divided by it coming out. The shader label changes only the printing step.
 */
#include "game/widgets/gg_label.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <cmath>

#include "framework/engine/font_roles.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/engine/shader_effects.hpp"
#include "framework/engine/utf8.hpp"

namespace zq {

namespace {

const std::shared_ptr<Font>& stand_in_font() {
    // Stands in for "the current font" of a label that names none.
    static const std::shared_ptr<Font> f = std::make_shared<FixedFont>();
    return f;
}

const FontAdjust& plain_adjust() {
    static const FontAdjust a;
    return a;
}

// These stay with the character before them, so a wrapped line does not begin with a digit, a
// space or one of these marks.
bool is_no_break(char32_t cp) {
    return (cp >= '0' && cp <= '9') || cp == 0xFF0C || cp == 0x3002 || cp == '!' || cp == 0xFF01 || cp == 0x2026 ||
           cp == ' ' || cp == '%' || cp == 0xFF1F || cp == '?';
}

bool has_break_opportunity(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = utf8_decode(s, i);
        if (c.cp == ' ' || c.cp == ',' || c.cp == '\n' || c.cp == 0xFF0C || c.cp == 0x3002) return true;
        i += c.bytes;
    }
    return false;
}

// The widest word of a text: a fit that breaks a word inside ("UPGRADE" +
// "S") reads worse than a smaller size.
double widest_word(const Font& font, std::string_view s) {
    double widest = 0;
    std::size_t from = 0;
    // After a trailing space from equals the size; the word is then empty and is passed over.
    while (from <= s.size()) {
        const std::size_t end = s.find_first_of(" \n", from);
        const std::string_view word = s.substr(from, end == std::string_view::npos ? s.npos : end - from);
        if (!word.empty()) widest = std::max(widest, font.text_width(word));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    return widest;
}

}  // namespace

// Compares the whole name, so a longer tag such as ja-JP takes the ordinary path.
bool gg_is_cjk_locale(std::string_view locale) { return locale == "zh-Hans" || locale == "zh-Hant" || locale == "ja"; }

// Every character starts a new word unless it is a no-break one, which joins the word before; a
// newline is a word of its own. "ab12!\nc" gives "a", "b12!", "\n" and "c".
std::vector<std::string> gg_cjk_words(std::string_view text) {
    std::vector<std::string> words;
    std::string cur;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8_decode(text, i);
        const std::string_view bytes = text.substr(i, c.bytes);
        i += c.bytes;
        if (c.cp == '\n') {
            if (!cur.empty()) words.push_back(std::move(cur));
            // A moved-from string has no promised content, so it is cleared before it is used
            // again.
            cur.clear();
            words.emplace_back("\n");
        } else if (is_no_break(c.cp)) {
            cur += bytes;
        } else {
            if (!cur.empty()) words.push_back(std::move(cur));
            cur.assign(bytes);
        }
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

// Fills each line with as many words as stay within the limit, which is in font pixels, while the
// width returned is in label units. With characters 10 wide and a limit of 25, "abcd" becomes "ab"
// and "cd".
GGWrapLines gg_cjk_wrap(const Font& font, std::string_view text, double limit, double font_scale) {
    GGWrapLines out;
    std::string cur;
    for (const std::string& w : gg_cjk_words(text)) {
        if (w == "\n") {
            // A newline closes its line even when empty.
            out.lines.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        if (font.text_width(cur + w) <= limit) {
            cur += w;
        } else {
            // A word wider than the limit still gets a line of its own, and the test for empty
            // keeps it from leaving a blank line above.
            if (!cur.empty()) out.lines.push_back(std::move(cur));
            cur = w;
        }
    }
    // A newline at the very end adds no further line: "a\n" is one line, while "a\n\nb" is three.
    if (!cur.empty()) out.lines.push_back(std::move(cur));
    double widest = 0;
    for (const std::string& l : out.lines) widest = std::max(widest, font.text_width(l));
    out.count = static_cast<int>(out.lines.size());
    out.width = widest / font_scale;
    return out;
}

GGLabel::GGLabel() {
    font_scale = class_font_scale;
    colors["text_shadow"] = Color{0, 0, 0, 255};
    disabled_tint_color = Color{0, 0, 0, 105};
}

// A number or offset of the wrong type leaves the field as it was, yet the key still counts as
// handled and does not reach ZLabel.
bool GGLabel::set_key(std::string_view key, const Value& v) {
    if (key == "text_key") {
        text_key = std::string(v.string_or(""));
        return true;
    }
    if (key == "text_shadow") {
        text_shadow = ui_flag_of(v);
        return true;
    }
    if (key == "text_shadow_offset") {
        if (auto p = ui_vec_of(v)) text_shadow_offset = *p;
        return true;
    }
    if (key == "fit_lines") {
        if (v.is_number()) fit_lines = static_cast<int>(v.as_number());
        return true;
    }
    if (key == "fit_step") {
        if (v.is_number()) fit_step = v.as_number();
        return true;
    }
    if (key == "fit_size") {
        fit_size = ui_flag_of(v);
        return true;
    }
    if (key == "vertical_align") {
        vertical_align = std::string(v.string_or(""));
        return true;
    }
    return ZLabel::set_key(key, v);
}

void GGLabel::built() {
    // A text key replaces text that was set directly.
    if (!text_key.empty() && env) text = env->localized(text_key);
    if (env && env->debug_label_bg) colors["background"] = Color{255, 0, 0, 100};
}

void GGLabel::load_font() {
    // A size found by fitting goes before the declared one. This is also how fit_text() gets each
    // candidate loaded.
    const double wanted = m_fitted.value_or(font_size.value_or(0));
    // Nothing is loaded again while name and size stay the same; to force it, reset font first.
    if (font && m_loaded_name == font_name && m_loaded_size == wanted) return;
    // The fit remembers its font by bare address. A new font could land at the address of a freed
    // one and look like the old, so the address is dropped here.
    if (m_fit) m_fit->font = nullptr;
    m_loaded_name = font_name;
    m_loaded_size = wanted;
    if (!font_name.empty() && font_size && env && env->fonts) {
        const double asked = wanted * font_scale;
        if (const FontRoleTable* roles = env->font_roles) {
            // The role table's factor and shifts for the locale win over the face's own.
            const FontRoleAdjustAt at = roles->adjust_at(font_name, asked, locale());
            m_role_adjust = FontAdjust::from(at);
            // The role table may turn the asked size into another for this locale.
            font = env->fonts->get(font_name, roles->font_size(font_name, asked, locale())).font;
            font_adj = &m_role_adjust;
            return;
        }
        LoadedFont f = env->fonts->get(font_name, asked);
        font = f.font;
        m_role_adjust = FontAdjust::from(f.adjust);
        font_adj = &m_role_adjust;
        return;
    }
    // Reached without a font name, a size or a font store. The label still gets a font, so it can
    // be measured and drawn.
    logger("gg_label").debug("Font not specified for %s", id_path());
    font = stand_in_font();
    font_adj = &plain_adjust();
}

std::optional<int> GGLabel::effective_line_limit() const {
    if (!fit_lines) return std::nullopt;
    // A text with no place to break cannot use several lines properly, so "UPGRADE" with fit_lines
    // 3 is held to one line and shrinks instead of being split.
    if (!gg_is_cjk_locale(locale()) && *fit_lines > 1 && !has_break_opportunity(text)) return 1;
    return fit_lines;
}

// Measures with the font already loaded and not with its argument, so load_font() has to run for
// the candidate first.
bool GGLabel::fits(double) {
    const Vec2 box = text_box();
    int n = 0;
    if (gg_is_cjk_locale(locale())) {
        n = gg_cjk_wrap(*font, text, box.x * font_scale, font_scale).count;
    } else {
        // Refuses the size before wrapping can break a word inside. The branch above needs no such
        // test, as it may break between characters.
        if (widest_word(*font, text) > box.x * font_scale) return false;
        n = static_cast<int>(wrap_text(*font, text, box.x * font_scale).lines.size());
    }
    // Three lines of a font 40 high at font_scale 2 and line height 1.1 take 3 * 20 * 1.1 = 66
    // units.
    const double height = n * (font->height() / font_scale) * get_line_height();
    const std::optional<int> limit = effective_line_limit();
    // A limit that is not set always passes, so lines and height can each be fitted alone.
    const bool lines_ok = !limit || n <= *limit;
    const bool height_ok = !fit_size || height <= box.y;
    return lines_ok && height_ok;
}

void GGLabel::fit_text() {
    if ((!fit_lines && !fit_size) || text.empty()) return;
    load_font();
    const std::optional<int> limit = effective_line_limit();
    const Vec2 box = text_box();
    const double declared = font_size.value_or(0);
    // Draws call this each time, so the search is skipped unless the font or one of the inputs has
    // changed.
    if (m_fit && m_fit->font == font.get() && m_fit->declared == declared && m_fit->limit == limit &&
        m_fit->fit_size == fit_size && m_fit->step == fit_step && m_fit->box == box && m_fit->text == text) {
        return;
    }
    ++m_fit_runs;
    // A step that is no positive number would never end; the usual one serves.
    const double step = fit_step > 0 ? fit_step : 0.5;
    // The search begins at the declared size and not at the last fitted one, so a text that became
    // shorter can grow again.
    font.reset();
    m_fitted.reset();
    double candidate = declared;
    bool ok = false;
    // Goes down from the declared size, as in 20, 19.5, 19, and gives up below 1. If the first
    // size fits, m_fitted stays empty.
    while (candidate >= 1) {
        load_font();
        if (fits(candidate)) {
            ok = true;
            break;
        }
        candidate -= step;
        // Both are needed for the next load_font(): the new size to load, and no font, so that it
        // does not return early.
        m_fitted = candidate;
        font.reset();
    }
    // When nothing fits, the label goes back to its declared size. The outcome is remembered below
    // like any other, so the error is not logged again on each draw.
    if (!ok) {
        const std::array<Value, 6> args{Value(id), Value(text), Value(box.x), Value(box.y),
                                        limit ? Value(*limit) : Value(), Value(fit_size)};
        logger("gg_label").log(LogLevel::error, "Could not fit label %s for text %s, size:%s,%s, lines:%s, fit_size:%s",
                               std::span<const Value>(args));
        m_fitted.reset();
        font.reset();
        load_font();
    }
    m_fit = FitMemory{font.get(), declared, limit, fit_size, fit_step, box, text};
}

void GGLabel::wrap_text_cjk() {
    const std::string loc = locale();
    if (!gg_is_cjk_locale(loc)) {
        // Drops the wrap of an earlier locale, whose line count vertical_offset() would otherwise
        // still use.
        m_cjk.reset();
        return;
    }
    if (text.empty()) return;
    load_font();
    const Vec2 box = text_box();
    const double declared = font_size.value_or(0);
    if (m_cjk && m_cjk->font == font.get() && m_cjk->declared == declared && m_cjk->box == box && m_cjk->source == text &&
        m_cjk->locale == loc) {
        return;
    }
    const GGWrapLines w = gg_cjk_wrap(*font, text, box.x * font_scale, font_scale);
    std::string joined;
    // The lines are joined into a copy; the label's text stays as given and serves as the source
    // to compare with next time.
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
        if (i) joined += '\n';
        joined += w.lines[i];
    }
    m_cjk = CjkMemory{joined, w.width, w.count, font.get(), declared, box, text, loc};
}

// Wraps anew on each call and keeps nothing, unlike wrap_text_cjk().
GGWrapLines GGLabel::get_wrap_lines() {
    load_font();
    const Vec2 box = text_box();
    if (gg_is_cjk_locale(locale())) return gg_cjk_wrap(*font, text, box.x * font_scale, font_scale);
    const WrappedText w = wrap_text(*font, text, box.x * font_scale);
    return GGWrapLines{w.width / font_scale, static_cast<int>(w.lines.size()), w.lines};
}

// This and the getters below load the font first, so they measure at the size in effect, a fitted
// one included, and answer in label units.
double GGLabel::get_font_height() {
    load_font();
    return font ? font->height() / font_scale : 0;
}
double GGLabel::get_font_ascent() {
    load_font();
    return font ? font->ascent() / font_scale : 0;
}
double GGLabel::get_font_descent() {
    load_font();
    return font ? font->descent() / font_scale : 0;
}
double GGLabel::get_font_baseline() {
    load_font();
    return font ? font->baseline() / font_scale : 0;
}
double GGLabel::get_text_width(std::string_view s) {
    load_font();
    return font ? font->text_width(s) / font_scale : 0;
}

GGWrapLines GGLabel::do_fit_lines(std::optional<int> max_lines, std::optional<double> start_size,
                                  std::optional<double> step) {
    // Values given here stay on the label for later fits; those left out keep what was set before.
    if (max_lines) fit_lines = max_lines;
    if (start_size) font_size = start_size;
    if (step) fit_step = *step;
    // Without these two resets an unchanged label would skip the search.
    font.reset();
    m_fit.reset();
    fit_text();
    // Empty lines mean that no smaller size was taken: the text shows at its declared size,
    // whether it fits there or not.
    if (!m_fitted) return {};
    return get_wrap_lines();
}

double GGLabel::vertical_offset() {
    load_font();
    const double top = font_adj ? font_adj->top : 0;
    const std::string& va = vertical_align;
    // The top takes only the font's own shift; the shifts by alignment further down do not apply
    // to it.
    if (va.empty() || va == "top") return top / font_scale;
    const int n = m_cjk ? m_cjk->count : get_wrap_lines().count;
    const double H = get_font_height();
    // The first line takes the full height and each further one the height times the line height:
    // two lines of 20 at 1.5 take 50. In a box of 80, "middle" then gives 15, and "middle-caps"
    // with a descent of 6 gives 18.
    const double T = H + (n > 1 ? (n - 1) * H * get_line_height() : 0);
    // The size of the descent is wanted whichever sign the font reports it with.
    const double D = std::fabs(get_font_descent());
    const double B = get_font_baseline();
    const double Y = text_box().y;
    double off = 0;
    if (va == "middle") {
        off = std::floor((Y - T) / 2);
    } else if (va == "middle-caps") {
        off = std::floor((Y - T + D) / 2);
    } else if (va == "bottom") {
        off = Y - T;
    } else if (va == "bottom-caps") {
        off = Y - T + D;
    } else if (va == "base") {
        off = -B;
    } else {
        // An unknown alignment falls back to the top shift.
        off = top / font_scale;
    }
    if (font_adj) {
        const auto it = font_adj->by_align.find(va);
        if (it != font_adj->by_align.end()) off += it->second / font_scale;
    }
    return off;
}

void GGLabel::draw_self(UiDrawCtx& ctx) {
    ZView::draw_self(ctx);
    if (text.empty()) {
#ifndef NDEBUG
        // Logged once for each label, and only in builds without NDEBUG. The view's own drawing
        // above has already been done.
        if (!m_warned_no_text) logger("gg_label").info("GGLabel with nil text - %s", id_path());
#endif
        m_warned_no_text = true;
        return;
    }
    load_font();
    fit_text();
    wrap_text_cjk();
    if (!font) return;
    font->line_height = get_line_height();
    draw_text(ctx);
}

void GGLabel::draw_text(UiDrawCtx& ctx) {
    Renderer& R = ctx.r;
    const double off = vertical_offset();
    const Color saved = R.color();
    // A factor that joins the view's fading with the opacity already set: 0.5 and 255 give 0.5, so
    // an opaque text colour is drawn at 127.5.
    const double base_alpha = ctx.alpha * saved.a / 255;
    const std::string& s = printed_text();
    const double wrap = text_box().x;
    // Printed before the text so that it lies underneath.
    if (text_shadow) {
        const Color sh = color("text_shadow").value_or(Color{0, 0, 0, 255});
        R.set_color({sh.r, sh.g, sh.b, static_cast<float>(base_alpha * sh.a)});
        R.print(*font, s, text_offset.x + text_shadow_offset.x, text_offset.y + text_shadow_offset.y + off, wrap, align(),
                1 / font_scale);
    }
    // Without a colour of its own the text keeps the drawing colour, but
    // still fades with the views it lies in.
    R.set_color({saved.r, saved.g, saved.b, static_cast<float>(base_alpha * 255)});
    if (auto c = color("text")) {
        Color t = *c;
        // The tint multiplies each channel, so 200 under a tint of 128 becomes about 100. It has
        // no effect on a label without a text colour.
        if (auto tint = color("tint")) {
            t.r = t.r * tint->r / 255, t.g = t.g * tint->g / 255, t.b = t.b * tint->b / 255;
        }
        R.set_color({t.r, t.g, t.b, static_cast<float>(base_alpha * t.a)});
    }
    R.print(*font, s, text_offset.x, text_offset.y + off, wrap, align(), 1 / font_scale);
    // The shader label prints several times in a row; without this each pass would start from the
    // faded colour of the last and fade further.
    R.set_color(saved);
}

bool GGShaderLabel::set_key(std::string_view key, const Value& v) {
    if (key == "shaders") {
        // Setting the key again replaces the list, and a value that is no table leaves it empty.
        shaders.clear();
        if (const Table* t = v.if_table()) {
            for (const Value& s : t->array()) {
                if (s.is_string()) shaders.push_back(s.as_string());
            }
        }
        return true;
    }
    if (key == "shader_args") {
        shader_args = v.is_table() ? v.as_table() : nullptr;
        return true;
    }
    return GGLabel::set_key(key, v);
}

// Prints the whole text, shadow included, once for each shader that is found, one pass over the
// other, and then puts back the shader that was set before.
void GGShaderLabel::draw_text(UiDrawCtx& ctx) {
    Renderer& R = ctx.r;
    const ShaderEffect* before = R.shader();
    bool any = false;
    for (std::size_t i = 0; i < shaders.size(); ++i) {
        const ShaderEffect* e = find_shader_effect(shaders[i]);
        // An unknown name is passed over but keeps its place, so arguments still match by
        // position: those for the second name are at 2 even if the first was not found.
        if (!e) continue;
        any = true;
        R.set_shader(e);
        if (shader_args) {
            if (const Table* args = shader_args->at(i + 1).if_table()) {
                for (const auto& [k, val] : args->keyed()) {
                    if (k.is_string()) R.send(k.string(), val);
                }
            }
        }
        GGLabel::draw_text(ctx);
    }
    R.set_shader(before);
    // With no usable shader the text is printed once in the plain way, so a wrong name does not
    // make the label vanish.
    if (!any) GGLabel::draw_text(ctx);
    canvases_drawn = true;
}

}  // namespace zq
