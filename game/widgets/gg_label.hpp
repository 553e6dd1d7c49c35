#pragma once
// The game's text label: fonts by role and size from the font database,
// sizes lowered in steps until the text fits its lines or box, its own line
// breaking for Chinese and Japanese, an optional drop shadow and six
// vertical placements. GGShaderLabel draws the same through shader effects.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/kit_views.hpp"

namespace zq {

/// Lines of a label's text as laid out.
struct GGWrapLines {
    double width = 0;  ///< widest line, UI units
    int count = 0;
    std::vector<std::string> lines;
};

/// Whether a locale breaks lines by the character rule ("zh-Hans", "zh-Hant", "ja").
bool gg_is_cjk_locale(std::string_view locale);
/// Splits a text into the words of the character rule: digits and the
/// no-break marks stay with the character before them; a newline is a word.
std::vector<std::string> gg_cjk_words(std::string_view text);
/// Fills lines greedily with those words within `limit` font pixels.
GGWrapLines gg_cjk_wrap(const Font& font, std::string_view text, double limit, double font_scale);

/// The game's label (class "GGLabel").
class GGLabel : public ZLabel {
public:
    /// Font pixels per UI unit of labels built from now on.
    static inline double class_font_scale = 1;
    /// Reference height; button captions scale their defaults by ref_h / 768.
    static inline double ref_h = 768;

    GGLabel();
    std::string_view class_name() const override { return "GGLabel"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void draw_self(UiDrawCtx& ctx) override;

    /// Makes the font match the name and the fitted (else declared) size.
    void load_font();
    /// Fits again when an input of the last fit changed.
    void fit_text();
    /// Keeps the Chinese and Japanese line breaks current.
    void wrap_text_cjk();
    /// The lines of the current text within the box width.
    GGWrapLines get_wrap_lines();
    /// Font metrics in UI units; 0 without a font.
    double get_font_height();
    double get_font_ascent();
    double get_font_descent();
    double get_font_baseline();
    /// Width of `s` in UI units.
    double get_text_width(std::string_view s);
    /// The fitted size, else the declared one.
    double get_fitted_font_size() const { return m_fitted.value_or(font_size.value_or(0)); }
    /// Whether a reduced size is in effect.
    bool is_fitted() const { return m_fitted.has_value(); }
    /// Sets the fit fields given, drops the font and fits; (0, 0) when no
    /// reduced size is in effect, else the lines at the fitted size.
    GGWrapLines do_fit_lines(std::optional<int> max_lines, std::optional<double> start_size,
                             std::optional<double> step);
    /// The line limit of this fit: 1 for an unbreakable text outside the
    /// character-rule locales.
    std::optional<int> effective_line_limit() const;
    /// The vertical offset of the text in the box, UI units.
    double vertical_offset();
    /// The text as printed (with the character rule's breaks).
    const std::string& printed_text() const { return m_cjk ? m_cjk->text : text; }
    /// Fits run so far (for tests of the fit memory).
    int fit_runs() const { return m_fit_runs; }

    std::string text_key;
    bool text_shadow = false;
    Vec2 text_shadow_offset{1, 1};
    std::optional<int> fit_lines;
    double fit_step = 0.5;
    bool fit_size = false;
    std::string vertical_align;

protected:
    std::string locale() const { return env ? env->locale : std::string("en"); }
    /// Draws the text at the offset in the current colour: shadow then text.
    virtual void draw_text(UiDrawCtx& ctx);

private:
    struct FitMemory {
        const Font* font = nullptr;
        double declared = -1;
        std::optional<int> limit;
        bool fit_size = false;
        double step = 0;
        Vec2 box{-1, -1};
        std::string text;
    };
    struct CjkMemory {
        std::string text;
        double width = 0;
        int count = 0;
        const Font* font = nullptr;
        double declared = -1;
        Vec2 box{-1, -1};
        std::string source, locale;
    };
    bool fits(double candidate);

    FontAdjust m_role_adjust;
    std::optional<double> m_fitted;
    std::optional<FitMemory> m_fit;
    std::optional<CjkMemory> m_cjk;
    int m_fit_runs = 0;
    bool m_warned_no_text = false;
};

/// The label drawn through shader effects in order (class "GGShaderLabel").
class GGShaderLabel : public GGLabel {
public:
    std::string_view class_name() const override { return "GGShaderLabel"; }
    bool set_key(std::string_view key, const Value& value) override;

    std::vector<std::string> shaders;
    TablePtr shader_args;  ///< one record per shader, by position
    /// Cleared to draw again; effects are applied at every draw here.
    bool canvases_drawn = false;

protected:
    void draw_text(UiDrawCtx& ctx) override;
};

}  // namespace zq
