#pragma once
// Stateless helpers that turn game values into what the screens show:
// graded descriptions, countdowns, the incoming-wave report, tooltip
// balloons, balance values in texts, levels from experience, claimable
// achievements, damage icons and three small view utilities.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/gfx_types.hpp"
#include "framework/world/level_progress.hpp"

namespace zq {

class ZView;

/// The localised text of a key (the key itself when it has none).
using GuiTr = std::function<std::string(std::string_view)>;

/// "%d Life" / "%d Lives", "None" for no number.
std::string lives_desc(const Value& v, const GuiTr& tr);
/// The armour grade text "CArmor<n>" ("CArmorSmall<n>" when `short_text`).
std::string armor_value_desc(const Value& v, bool short_text, const GuiTr& tr);
/// The armour grade 0..3.
int armor_value_descrete(const Value& v);
/// "CReload0".."CReload4"; "-" for no number.
std::string cooldown_value_desc(const Value& v, const GuiTr& tr);
/// "CSpeed0".."CSpeed2".
std::string speed_value_desc(const Value& v, const GuiTr& tr);
/// "CRange0".."CRange5" by the diameter against `thresholds` (none: 320, 360, 400, 460).
std::string range_value_desc(const Value& v, const GuiTr& tr, const Table* thresholds = nullptr);
/// "min-max", "None" without a positive maximum.
std::string damage_value_desc(const Value& min, const Value& max, const GuiTr& tr);
/// The name of difficulty 1..4.
std::optional<std::string> difficulty_desc(int i, const GuiTr& tr);
/// The completed-difficulty name of 1..4 (the short one as difficulty_desc).
std::optional<std::string> difficulty_completed_desc(int i, bool short_version, const GuiTr& tr);
// format_countdown_time (a countdown in "hh:mm:ss" or its two largest
// units) is the level progress one, declared by the include above.

/// The name key of a template: its `info.i18n_key`, or none.
using GuiTemplateKey = std::function<std::optional<std::string>(std::string_view template_name)>;
/// Lines "<name> x <count>" (in iron mode "<name> ??") of the creeps the
/// next wave group sends through `path_index` (none: through every path),
/// in order of first appearance; a name key is the template's key or its
/// upper-case name, followed by "_NAME".
std::string incoming_wave_report(const Table& group, std::optional<double> path_index, double game_mode, const GuiTr& tr,
                                 const GuiTemplateKey& key_of = {});

/// A filled polygon: "fill" and its corners.
struct GuiPolygon {
    std::string mode = "fill";
    std::vector<double> xy;
};
/// The balloon of a tooltip with rounded corners and a tip (none: a small tail).
GuiPolygon rounded_rectangle(double x, double y, double w, double h, int segments, std::optional<Vec2> tip,
                             double custom_scale = 1);
/// The same with the four arcs alone.
GuiPolygon rounded_rectangle_tipless(double x, double y, double w, double h, int segments, double custom_scale = 1);

/// `v` times the base scale of the view and of every ancestor.
Vec2 get_base_scale(const ZView& view, Vec2 v);
/// Fills "{path}" and "{path}%" placeholders with values of the balance record.
std::string balance_format(std::string_view s, const Table& b,
                           const std::vector<std::pair<std::string, std::string>>& replacements = {});
/// Replaces a red colour's components by `overrides` (black by default).
void override_color(std::optional<Color> overrides, Color& color_ref);
/// No input of the view reaches its parents (modal backgrounds).
void disable_propagate_input(ZView& view);

/// Level (from 1) and progress towards the next of `xp` against ascending thresholds.
std::pair<int, double> get_unit_level(double xp, const std::vector<double>& thresholds);
/// The thresholds stored under `key` of the settings table.
std::vector<double> gui_thresholds(const Table& settings, std::string_view key);
/// Whether an achievement is done and not yet claimed in the slot.
bool has_claimable_achievements(const Table& achievements, const Table& slot);
/// `fmt` with its "%s" filled by the damage type's icon suffix.
std::string get_damage_icon(double damage_type, std::string_view fmt, const Table* context, const Table& suffixes);

}  // namespace zq
