#include "game/stages/stage_object_kit.hpp"

#include <algorithm>

#include "framework/entity/entity_db.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"

namespace zq::game::stage_object_kit {

Task<> play(Store& store, EntityPtr e, std::string_view anim, double runs) {
    co_await y_animation_play(store, e, Name(anim), std::nullopt, store.tick_ts, runs);
}

bool towers_in_aura_reach(Store& store, Vec2 at, std::string_view aura) {
    const EntityPtr tmpl = store.services.db->find_template(std::string(aura));
    if (!tmpl || !tmpl->aura) return false;
    const Aura& a = *tmpl->aura;
    const auto has = [](const std::vector<Name>& list, const Name& n) {
        return std::find(list.begin(), list.end(), n) != list.end();
    };
    const TargetFilter fits = [&](const EntityPtr& t, Vec2) {
        if (!t->tower || t->tower->blocked) return false;
        if (t->tower->type && (t->tower->type->view() == "holder" || t->tower->type->view() == "build_animation"))
            return false;
        if (a.allowed_templates && !has(*a.allowed_templates, t->template_name)) return false;
        return !has(a.excluded_templates, t->template_name);
    };
    return !find_towers(store, store.entities, at, 0, a.radius, fits).empty();
}

void remove_spot(Store& store, const EntityPtr& spot) {
    for (const EntityPtr& m : modifiers_on(store, spot->id)) queue_remove(store, m);
    queue_remove(store, spot);
}

}  // namespace zq::game::stage_object_kit
