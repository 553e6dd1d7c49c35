/*
 * Builds two information tables: a localised description, and a magic tower's figures laid over
 * the common record. The second takes its damage from the bolt's template, so it answers with no
 * bolt in flight. Both are lookups that keep no state of their own, and are reached through the
 * script rows registered at the end.
 */
#include "game/towers/tower_info.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "framework/behaviours/shooting_towers.hpp"

namespace zq::game {

namespace {

// A bound written per level reads its first entry.
double bound_of(const Value& v) {
    // Lists count from 1, so a bound of {10, 20} reads as 10; an empty list reads as 0.
    if (const Table* list = v.if_table()) return list->length() > 0 ? list->at(1).number_or(0) : 0;
    return v.number_or(0);
}

}  // namespace

TablePtr towers_portrait_get_info(const EntityPtr& self, const Store& store) {
    std::string key;
    if (self->info && self->info->i18n_key) {
        key = *self->info->i18n_key;
    } else {
        key = self->template_name.str();
        // The parameter is unsigned char because toupper is undefined for a negative char.
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    key += "_DESCRIPTION";
    return Table::make_record({{"type", STATS_TYPE_TEXT_PORTRAIT}, {"desc", localized(store, key)}});
}

TablePtr tower_mage_zq6_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = tower_common_get_info(self, store);
    const Attack* a = self->attacks && !self->attacks->list.empty() ? self->attacks->list.front().get() : nullptr;
    const EntityPtr bolt =
        a && a->bullet && store.services.db ? store.services.db->find_template(a->bullet->view()) : EntityPtr();
    // Without an attack, a template database or a bolt, the damage from the common record stands.
    if (bolt && bolt->bullet) {
        const double f = self->tower ? self->tower->damage_factor : 1;
        info->set("damage_min", bound_of(bolt->bullet->damage_min) * f);
        info->set("damage_max", bound_of(bolt->bullet->damage_max) * f);
    }
    if (a && a->cooldown) info->set("cooldown", *a->cooldown);
    info->set("type", STATS_TYPE_TOWER_MAGE);
    if (self->attacks) info->set("range", self->attacks->range);
    return info;
}

void register_tower_info_behaviours(EntityDb& db) {
    db.scripts().add({
        {"towers_portrait", {.get_info = &towers_portrait_get_info}},
        {"tower_mage", {.get_info = &tower_mage_zq6_get_info}, RowWrites::replaces},
    });
}

}  // namespace zq::game
