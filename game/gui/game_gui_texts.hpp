#pragma once
// The locale keys the in-game GUI builds from a unit's template, one rule
// for every view that names a unit.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zq {

class Entity;
class Table;

/// The key of a unit's name: its `info.i18n_key`, else its template name in
/// upper case, then "_NAME" ("tower_mage_zq1_lvl1" -> "TOWER_MAGE_ZQ1_LVL1_NAME").
std::string unit_name_key(const std::optional<std::string>& i18n_key, std::string_view template_name);
/// The name key of an entity or template (see above).
std::string unit_name_key(const Entity& e);

/// The icon number of an achievement by its name, from the achievements
/// table (rows {name = ..., icon = n}); none for a name it lacks.
std::function<std::optional<double>(std::string_view)> achievement_icon_lookup(const Table& achievements);

}  // namespace zq
