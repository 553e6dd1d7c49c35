/*
 * Implements the helpers that need more than a field access: a tower search under an aura's own
 * rules, the removal of a build spot, and the life of an editor marker. A marker's id is stored in
 * the object's editor fields when it is inserted, and the follow and remove steps find it again
 * through that id, so they do nothing before the insertion.
 */
#include "game/stages/stage_object_kit.hpp"

#include <algorithm>
#include <optional>

#include "framework/entity/entity_db.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/store.hpp"
#include "game/enemies/enemy_kit.hpp"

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
        // A missing allowed list lets every template in, while one that is present but empty lets
        // none in. The excluded list applies in both cases.
        if (a.allowed_templates && !has(*a.allowed_templates, t->template_name)) return false;
        return !has(a.excluded_templates, t->template_name);
    };
    return !find_towers(store, store.entities, at, 0, a.radius, fits).empty();
}

void remove_spot(Store& store, const EntityPtr& spot) {
    for (const EntityPtr& m : modifiers_on(store, spot->id)) queue_remove(store, m);
    queue_remove(store, spot);
}

namespace {

Value point_record(const Pos& at) {
    return Value(Table::make_record({{"x", at.x}, {"y", at.y}}));
}

// Null when `self` has no editor part or no id was stored under `p.id_key`.
EntityPtr marker_of(const Store& store, const Entity& self, const EditorPoint& p) {
    const double* id = self.editor ? self.editor->extra.get(p.id_key).if_number() : nullptr;
    return id ? find_entity(store, static_cast<EntityId>(*id)) : EntityPtr();
}

}  // namespace

EntityPtr insert_editor_point(Store& store, const EntityPtr& self, const EditorPoint& p) {
    EntityPtr marker = store.services.db ? store.services.db->create_entity(p.marker_t) : EntityPtr();
    if (!marker || !marker->pos) return {};
    marker->extra.set("tower_id", static_cast<double>(self->id));
    if (self->editor) self->editor->extra.set(p.id_key, static_cast<double>(marker->id));
    const std::optional<Vec2> point = point_of(self->extra.get(p.key));
    // One zero coordinate is enough to count as unset: a point (0, 300) on an object at (400, 200)
    // with offset (10, 5) becomes (410, 205).
    const Vec2 at = point && point->x != 0 && point->y != 0 ? *point : where(*self) + p.offset;
    marker->pos->x = at.x;
    marker->pos->y = at.y;
    // Written back even when the offset was used, so point and marker agree before the first
    // follow step.
    self->extra.set(p.key, point_record(*marker->pos));
    queue_insert(store, marker);
    return marker;
}

Task<> y_follow_editor_point(Store& store, EntityPtr self, EditorPoint p) {
    for (;;) {
        // Looked up anew each tick; once the marker is gone, the point keeps its last value.
        if (const EntityPtr marker = marker_of(store, *self, p); marker && marker->pos)
            self->extra.set(p.key, point_record(*marker->pos));
        co_await next_tick();
    }
}

void remove_editor_point(Store& store, const Entity& self, const EditorPoint& p) {
    // The pending check keeps a marker from being queued for removal twice.
    if (const EntityPtr marker = marker_of(store, self, p); marker && !marker->pending_removal) queue_remove(store, marker);
}

}  // namespace zq::game::stage_object_kit
