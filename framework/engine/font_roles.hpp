#pragma once
// The font role table: texts name a role ("fla_h2", "hud", "taunts") and a
// size, never a family. The table maps each role to a family and small
// metric corrections, per locale: the rows of `global` hold everywhere, a
// locale's own section (else `default`) adds the rest. Shifts are fractions
// of the font size; a label multiplies them by its size, so text moves by
// the same share of its height at every size.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

/// A row's corrections, as the table writes them.
struct FontRoleAdjust {
    double size = 1;  ///< factor on the asked size
    /// Vertical shift per alignment ("top", "middle", "middle-caps", ...),
    /// as a fraction of the font size; positive moves text down.
    std::map<std::string, double, std::less<>> shifts;

    /// The shift of `alignment`; 0 when the row has none.
    double shift(std::string_view alignment) const;
};

/// A role resolved for one locale.
struct FontRole {
    std::string family;
    FontRoleAdjust adjust;
};

/// Corrections at one size, as labels apply them: shifts in pixels.
struct FontRoleAdjustAt {
    double size = 1;  ///< factor, as in the row
    std::map<std::string, double, std::less<>> shifts;

    /// The shift of `alignment` in pixels; 0 when the row has none.
    double shift(std::string_view alignment) const;
};

/// The table read from its file.
class FontRoleTable {
public:
    /// Reads the table's text (data mode). A bad row is left out with a
    /// warning; a text that is no table of sections is refused whole.
    static std::optional<FontRoleTable> read(std::string_view text, std::string* error = nullptr,
                                             std::vector<std::string>* warnings = nullptr);

    /// Whether the table has a section named `locale`.
    bool has_section(std::string_view locale) const { return m_sections.contains(locale); }

    /// The row of `name` in `locale`: the locale's section (or `default`
    /// when it has none), then `global`, then `default` for a role the
    /// locale's section lacks. None when no section names it.
    const FontRole* find(std::string_view name, std::string_view locale) const;
    /// As find, but a name that is no role is a family without corrections.
    FontRole resolve(std::string_view name, std::string_view locale) const;
    /// The corrections of `name` at `size` pixels: every shift times the size.
    FontRoleAdjustAt adjust_at(std::string_view name, double size, std::string_view locale) const;
    /// The size a font of `name` is made at: `size` times the row's factor.
    double font_size(std::string_view name, double size, std::string_view locale) const;

private:
    using Section = std::map<std::string, FontRole, std::less<>>;
    std::map<std::string, Section, std::less<>> m_sections;
};

/// The measures a label places its text with, in the label's units.
struct LabelTextMetrics {
    double box_height = 0;
    double font_height = 0;  ///< height of one line of the font
    double descent = 0;      ///< a positive length
    double baseline = 0;     ///< from the top of the text to its baseline
    double line_height = 1;  ///< factor on the font height for each further line
    int lines = 1;
};

/// Height of a label's text: one font height, plus the font height times
/// the line height for every further line.
double label_text_height(const LabelTextMetrics& m);

/// Where a label's text starts, down from the top of its box, for vertical
/// alignment `valign` (empty: none) with the corrections `adjust` taken at
/// the label's font size times `font_scale` (so shifts are divided by it).
/// "top" or none: the `top` shift; "middle": floor((box - text) / 2) plus
/// `middle`; "middle-caps": floor((box - text + descent) / 2) plus
/// `middle-caps`; "bottom", "bottom-caps" and "base" at the bottom, the
/// bottom plus the descent and the baseline on the top edge, each plus a
/// shift of its own name.
double label_text_y(std::string_view valign, const LabelTextMetrics& m, const FontRoleAdjustAt& adjust,
                    double font_scale = 1);

}  // namespace zq
