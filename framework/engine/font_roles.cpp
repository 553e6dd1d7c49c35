/*
 * Parses the font role table into sections of rows, looks rows up by role and locale, and works
 * out where a label's text starts. `read` passes each list entry to `row_of` and keeps the good
 * ones; the finished table is then queried through const methods. `resolve`, `adjust_at` and
 * `font_size` all go through `find`, so they agree on which row wins. `adjust_at` turns a row's
 * fractions into pixels, which `label_text_y` then adds to the placement.
 */
#include "framework/engine/font_roles.hpp"

#include <cmath>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {

namespace {

constexpr std::string_view k_global = "global";
constexpr std::string_view k_default = "default";

double shift_of(const std::map<std::string, double, std::less<>>& shifts, std::string_view alignment) {
    const auto it = shifts.find(alignment);
    return it == shifts.end() ? 0 : it->second;
}

// One row {role, family, adjustments?}; none, with `why` set, when it is not one.
std::optional<std::pair<std::string, FontRole>> row_of(const Value& v, std::string& why) {
    const Table* row = v.is_table() ? v.as_table().get() : nullptr;
    if (!row || !row->get(Key(1)).is_string() || !row->get(Key(2)).is_string()) {
        why = "a row needs a role and a family";
        return std::nullopt;
    }
    FontRole role;
    role.family = row->get(Key(2)).as_string();
    const Value& adjust = row->get(Key(3));
    if (adjust.is_table()) {
        bool bad = false;
        // The callback cannot return from `row_of`, so a bad entry raises a flag that is checked
        // after the walk, and the half-filled role is dropped.
        adjust.as_table()->for_each([&](const Key& k, const Value& x) {
            if (!k.is_string() || !x.is_number()) {
                bad = true;
                return;
            }
            // `size` is the one reserved key. Any other name is stored as a shift without being
            // compared to the alignments `label_text_y` knows.
            if (k.string() == "size") {
                role.adjust.size = x.as_number();
            } else {
                role.adjust.shifts[k.string()] = x.as_number();
            }
        });
        if (bad) {
            why = "adjustments are named numbers";
            return std::nullopt;
        }
    } else if (!adjust.is_nil()) {
        // A row of two elements never gets here: its third is nil, and it keeps factor 1 and no
        // shifts.
        why = "adjustments are a record";
        return std::nullopt;
    }
    return std::make_pair(row->get(Key(1)).as_string(), std::move(role));
}

}  // namespace

double FontRoleAdjust::shift(std::string_view alignment) const { return shift_of(shifts, alignment); }

double FontRoleAdjustAt::shift(std::string_view alignment) const { return shift_of(shifts, alignment); }

std::optional<FontRoleTable> FontRoleTable::read(std::string_view text, std::string* error,
                                                 std::vector<std::string>* warnings) {
    const ReadResult parsed = read_notation(text, NotationMode::data);
    if (!parsed.ok()) {
        if (error) *error = format("%d:%d: %s", parsed.error->line, parsed.error->column, parsed.error->message);
        return std::nullopt;
    }
    FontRoleTable table;
    std::string refused;
    parsed.value.as_table()->for_each([&](const Key& k, const Value& rows) {
        if (!k.is_string() || !rows.is_table()) {
            if (refused.empty()) refused = "sections are named lists of rows";
            return;
        }
        // The section is created before its rows are read, so a list that is empty or all bad
        // still counts for `has_section`. That matters to `find`, which then tries `global` before
        // `default`.
        Section& section = table.m_sections[k.string()];
        const auto& list = rows.as_table()->array();
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string why;
            auto row = row_of(list[i], why);
            if (!row) {
                // Positions count from 1, so the second entry of `default` is reported as
                // `default[2]`.
                if (warnings) warnings->push_back(format("%s[%d]: %s", k.string(), static_cast<int>(i + 1), why));
                continue;
            }
            // When a role appears twice in one section, the later row replaces the earlier.
            section.insert_or_assign(std::move(row->first), std::move(row->second));
        }
    });
    if (!refused.empty()) {
        if (error) *error = refused;
        return std::nullopt;
    }
    return table;
}

const FontRole* FontRoleTable::find(std::string_view name, std::string_view locale) const {
    const auto in = [&](std::string_view section) -> const FontRole* {
        const auto s = m_sections.find(section);
        if (s == m_sections.end()) return nullptr;
        const auto r = s->second.find(name);
        return r == s->second.end() ? nullptr : &r->second;
    };
    // With a `ru` section the order is `ru`, `global`, `default`. A locale without one starts at
    // `default`, so there a default row beats a global row of the same name.
    const std::string_view own = has_section(locale) ? locale : k_default;
    if (const FontRole* r = in(own)) return r;
    if (const FontRole* r = in(k_global)) return r;
    // A locale's section that lacks a role still shows text in the default face.
    return in(k_default);
}

FontRole FontRoleTable::resolve(std::string_view name, std::string_view locale) const {
    if (const FontRole* r = find(name, locale)) return *r;
    return FontRole{std::string(name), {}};
}

FontRoleAdjustAt FontRoleTable::adjust_at(std::string_view name, double size, std::string_view locale) const {
    FontRoleAdjustAt out;
    if (const FontRole* r = find(name, locale)) {
        out.size = r->adjust.size;
        // A fraction of -0.15 at size 20 becomes -3 pixels. `out.size` stays a plain factor and is
        // not multiplied.
        for (const auto& [alignment, fraction] : r->adjust.shifts) out.shifts[alignment] = fraction * size;
    }
    return out;
}

double FontRoleTable::font_size(std::string_view name, double size, std::string_view locale) const {
    const FontRole* r = find(name, locale);
    return r ? size * r->adjust.size : size;
}

double label_text_height(const LabelTextMetrics& m) {
    // Zero or negative line counts are treated as one line. Three lines of height 10 at line
    // height 1.5 give 10 + 2 * 10 * 1.5 = 40.
    const int further = m.lines > 1 ? m.lines - 1 : 0;
    return m.font_height + further * m.font_height * m.line_height;
}

double label_text_y(std::string_view valign, const LabelTextMetrics& m, const FontRoleAdjustAt& adjust,
                    double font_scale) {
    // A scale of zero or less counts as 1, which keeps the division below defined.
    const double scale = font_scale > 0 ? font_scale : 1;
    const double text = label_text_height(m);
    const auto shift = [&](std::string_view name) { return adjust.shift(name) / scale; };
    if (valign.empty() || valign == "top") return shift("top");
    // Only the centred position is floored and the shift is added afterwards, so a fractional
    // shift survives. Text taller than its box starts above it: box 10 and text 25 give
    // floor(-7.5) = -8.
    if (valign == "middle") return std::floor((m.box_height - text) / 2) + shift("middle");
    if (valign == "middle-caps") return std::floor((m.box_height - text + m.descent) / 2) + shift("middle-caps");
    if (valign == "bottom") return m.box_height - text + shift("bottom");
    if (valign == "bottom-caps") return m.box_height - text + m.descent + shift("bottom-caps");
    if (valign == "base") return -m.baseline + shift("base");
    // An alignment no label knows places the text as "top" does.
    return shift("top");
}

}  // namespace zq
