#pragma once
// The figures the art generator draws, read from data/art/*.tbl: palettes by
// faction, unit families built of parts, towers by type, shots, effects,
// objects, icons, GUI pieces and stage grounds, and the rules that give every
// image name its look. Read strictly: an unknown file, field, word or
// reference is an error naming the file and line.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/art/canvas.hpp"
#include "framework/engine/art_catalogue.hpp"

namespace zq::art {

/// One definition of a table: its words, numbers and colours by field.
struct Look {
    std::string kind;  ///< "unit", "tower", "shot", "effect", "object", "icon", "gui", "ground"
    std::string name;
    std::map<std::string, std::string, std::less<>> words;
    std::map<std::string, double, std::less<>> numbers;
    std::map<std::string, Colour, std::less<>> colours;
    std::vector<double> list;  ///< a ground's stages

    std::string_view word(std::string_view field, std::string_view fallback = "none") const;
    double number(std::string_view field, double fallback) const;
    Colour colour(std::string_view field, const Colour& fallback) const;
};

/// A rule of looks.tbl: names with any of the words `match` (every one of
/// `all`, none of `unless`, of the catalogue family `family`, in a group starting with `group`) take `look`.
struct LookRule {
    std::vector<std::string> match, unless, all;
    std::string group;
    std::string family;  ///< only images of this catalogue family ("gui" ...); empty: any
    std::string look;  ///< "kind.name"
    double scale = 1;
    /// The state the image shows when its name does not say it: "on",
    /// "off" (a toggle's two values) or "focus"; empty: its name's words.
    std::string state;
    /// A catch-all that stands in for its family's fallback: what it takes
    /// still has no look of its own (listed with a `*`).
    bool fallback = false;
    std::string where;  ///< "file:line"
};

/// What an image is drawn as.
struct Resolved {
    const Look* look = nullptr;
    double scale = 1;
    bool fallback = false;  ///< no rule matched (or a catch-all did): the family's fallback look
    const LookRule* rule = nullptr;
};

class FigureBook {
public:
    /// Reads every table of `folder`; returns the errors ("file:line: why"),
    /// empty when the book is whole.
    std::vector<std::string> read(const std::filesystem::path& folder);
    /// Reads one table's text as if it were `file` (tests).
    void read_text(std::string_view file, std::string_view text, std::vector<std::string>& errors);
    /// Checks references between tables; call after the last read.
    void finish(std::vector<std::string>& errors);

    /// The look of an image: the first rule its sheet name matches, else
    /// its family's fallback.
    Resolved resolve(std::string_view sheet, std::string_view group, ArtFamily family) const;
    /// A definition by "kind.name"; nullptr when none.
    const Look* find(std::string_view qualified) const;
    /// A unit's palette colour (its own, else its palette's, else `fallback`).
    Colour unit_colour(const Look& unit, std::string_view part, const Colour& fallback) const;
    /// The ground of a stage number (the first whose stages hold it, else the first).
    const Look* ground_for(int stage) const;

    /// The figure a portrait shows: one bound to the image by name (an
    /// enemy's notification pictures), else the unit its name's rules give,
    /// else the plain hero's face (portraits.tbl `hero`). nullptr: no portrait.
    const Look* portrait_subject(const ArtImage& image, const Resolved& look) const;
    /// portraits.tbl's figure for a notification row's key ("enemy_goblin"); nullptr when none.
    const Look* notification_figure(std::string_view key) const;
    /// Shows `look` ("unit.goblins") in the picture `image`.
    void bind_subject(std::string image, std::string look) { m_subjects[std::move(image)] = std::move(look); }
    /// portraits.tbl's building of a `tower_order` entry ("tower_archers"); nullptr when none.
    const Look* tower_figure(std::string_view entry) const;
    /// portraits.tbl's icons of a tower's skills ("icon.sword"), by skill number from 1.
    const std::vector<std::string>& skill_icons() const { return m_skill_icons; }
    /// Draws the image `image` as `look` ("tower.archers"), whatever its name's
    /// rules say; a tower at `level` (0: the level its name gives).
    void bind_look(std::string image, std::string look, int level = 0) {
        m_bound[std::move(image)] = {std::move(look), level};
    }
    /// The look bound to an image by name, and its tower level; look nullptr when none.
    std::pair<const Look*, int> bound(std::string_view image) const;

    const std::vector<LookRule>& rules() const { return m_rules; }
    const std::map<std::string, Look, std::less<>>& looks() const { return m_looks; }

private:
    std::map<std::string, Look, std::less<>> m_looks;  ///< by "kind.name"
    std::vector<LookRule> m_rules;
    std::map<std::string, std::string, std::less<>> m_fallbacks;  ///< family name -> look
    std::vector<std::pair<std::string, std::string>> m_pending_refs;  ///< (where, "kind.name")
    std::map<std::string, std::string, std::less<>> m_notification_figures;  ///< row key -> look
    std::map<std::string, std::string, std::less<>> m_subjects;  ///< image name -> look
    std::map<std::string, std::string, std::less<>> m_tower_figures;  ///< tower_order entry -> look
    std::vector<std::string> m_skill_icons;
    std::map<std::string, std::pair<std::string, int>, std::less<>> m_bound;  ///< image name -> look, level
    std::string m_plain_hero;  ///< the face of a portrait that names no hero
};

/// `s` with A-Z made small.
std::string ascii_lower(std::string_view s);

/// True when `word` (small letters) starts one of the words of `name`:
/// after a non-letter, or where a capital follows a small letter
/// ("RayHitFX"); a word starting with "_" may stand anywhere.
bool has_word(std::string_view name, std::string_view word);

/// The sheet an image belongs to: its name without the frame number.
std::string_view sheet_of(const ArtImage& image);

}  // namespace zq::art
