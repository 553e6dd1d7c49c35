/*
 * Builds the locale key for a unit's name and turns the achievements table into a lookup by name.
 * The entity overload only chooses the inputs and hands them to the string overload, so the rule
 * for the key sits in one place.
 */
#include "game/gui/game_gui_texts.hpp"

#include <map>

#include "framework/core/value.hpp"
#include "framework/core/text_case.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

std::string unit_name_key(const std::optional<std::string>& i18n_key, std::string_view template_name) {
    return (i18n_key ? *i18n_key : ascii_upper(template_name)) + "_NAME";
}

std::string unit_name_key(const Entity& e) {
    // An entity without info is treated like one whose key is unset: its template name decides.
    return unit_name_key(e.info ? e.info->i18n_key : std::nullopt, e.template_name.view());
}

std::function<std::optional<double>(std::string_view)> achievement_icon_lookup(const Table& achievements) {
    std::map<std::string, double, std::less<>> icons;
    for (const Value& row : achievements.array()) {
        const Table* r = row.if_table();
        // Rows without a string name and a numeric icon are skipped; emplace keeps the first of
        // two rows with the same name.
        if (r && r->get("name").is_string() && r->get("icon").is_number())
            icons.emplace(r->get("name").as_string(), r->get("icon").as_number());
    }
    // The closure owns the map, so the table may go once this function returns.
    return [icons = std::move(icons)](std::string_view name) -> std::optional<double> {
        const auto it = icons.find(name);
        return it == icons.end() ? std::nullopt : std::optional<double>(it->second);
    };
}

}  // namespace zq
