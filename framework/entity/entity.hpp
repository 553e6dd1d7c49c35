#pragma once
// The entity: an id, its template name, the removal mark, one shared handle
// per component (named as the component: `e->health->hp`) and free fields.
// Templates are entities too. A component is present when its handle is set.

#include "framework/entity/components_combat.hpp"
#include "framework/entity/components_core.hpp"
#include "framework/entity/components_effects.hpp"
#include "framework/entity/components_presentation.hpp"
#include "framework/entity/components_roles.hpp"
#include "framework/entity/entity_map.hpp"
#include "framework/entity/health_slot.hpp"

namespace zq {

// The components the per-tick systems and routines read of most entities,
// together at the front: an entity is 27 cache lines, and with them spread
// over its families an idle soldier's tick read about ten of them. The rest
// stay with their families.
#define ZQ_HOT_ENTITY_COMPONENTS(X) \
    ZQ_HOT_UNIT_COMPONENTS(X)       \
    ZQ_HOT_ROLE_COMPONENTS(X)       \
    ZQ_HOT_TWEEN_COMPONENT(X)
#define ZQ_HOT_UNIT_COMPONENTS(X)                                                  \
    X(MainScriptRef, main_script, {}, "behaviour hooks")                           \
    X(Ref<Pos>, pos, {}, "place in the world")                                     \
    X(HealthSlot, health, {}, "hit points and defences")                           \
    X(Ref<Vis>, vis, {}, "visibility flags and bans")                              \
    X(Ref<Enemy>, enemy, {}, "enemy")                                              \
    X(Ref<NavPath>, nav_path, {}, "place on an enemy path")                        \
    X(Ref<Motion>, motion, {}, "walking towards a destination")                    \
    X(DrawnSlot<Render>, render, {}, "drawables")                                  \
    X(Ref<Unit>, unit, {}, "living unit")                                          \
    X(Ref<Soldier>, soldier, {}, "soldier")                                        \
    X(Ref<Melee>, melee, {}, "melee combat")                                       \
    X(Ref<Ranged>, ranged, {}, "ranged combat")                                    \
    X(Ref<NavRally>, nav_rally, {}, "rally point")                                 \
    X(Ref<Regen>, regen, {}, "healing out of combat")                              \
    X(Ref<IdleFlip>, idle_flip, {}, "idle fidgeting")                              \
    X(Ref<Hero>, hero, {}, "hero")                                                 \
    X(Ref<Powers>, powers, {}, "purchasable powers by name")
#define ZQ_HOT_ROLE_COMPONENTS(X)                                                  \
    X(TowerSlot, tower, {}, "built tower")                                         \
    X(Ref<Barrack>, barrack, {}, "tower keeping soldiers")                         \
    X(Ref<Attacks>, attacks, {}, "the attacks of a tower")
#define ZQ_HOT_TWEEN_COMPONENT(X) X(Ref<Tween>, tween, {}, "keyframe animation of sprite fields")

#define ZQ_ENTITY_NAMING_FIELDS(X)                                                 \
    X(EntityId, id, 0, "unique within a level run; 0 on templates")               \
    X(Name, template_name, {}, "registration name of the template it copies")
#define ZQ_ENTITY_REMOVAL_FIELD(X) X(bool, pending_removal, false, "queued for removal")
#define ZQ_ENTITY_PAYLOAD_FIELD(X) X(BulletPayload, payload, {}, "a prepared entity it releases later")

#define ZQ_ENTITY_FIELDS(X)                                                        \
    ZQ_ENTITY_NAMING_FIELDS(X)                                                     \
    ZQ_ENTITY_REMOVAL_FIELD(X)                                                     \
    ZQ_ENTITY_PAYLOAD_FIELD(X)                                                     \
    ZQ_HOT_ENTITY_COMPONENTS(X)                                                    \
    ZQ_CORE_ENTITY_COMPONENTS(X)                                                   \
    ZQ_PRESENTATION_ENTITY_COMPONENTS(X)                                           \
    ZQ_COMBAT_ENTITY_COMPONENTS(X)                                                 \
    ZQ_EFFECT_ENTITY_COMPONENTS(X)                                                 \
    ZQ_ROLE_ENTITY_COMPONENTS(X)

// The members in memory order. The schema keeps the order of the list above,
// which reflection, template copies and tables of entities show. The removal
// mark sits by the handles the searches read with it; the combat handles an
// idle unit reads only to find them empty sit by its others.
#define ZQ_ENTITY_LAYOUT(X)                                                        \
    ZQ_ENTITY_NAMING_FIELDS(X)                                                     \
    ZQ_ENTITY_PAYLOAD_FIELD(X)                                                     \
    ZQ_ENTITY_REMOVAL_FIELD(X)                                                     \
    ZQ_HOT_UNIT_COMPONENTS(X)                                                      \
    ZQ_HOT_ROLE_COMPONENTS(X)                                                      \
    ZQ_IDLE_COMBAT_COMPONENTS(X)                                                   \
    ZQ_HOT_TWEEN_COMPONENT(X)                                                      \
    ZQ_CORE_ENTITY_COMPONENTS(X)                                                   \
    ZQ_PRESENTATION_ENTITY_COMPONENTS(X)                                           \
    ZQ_BUSY_COMBAT_COMPONENTS(X)                                                   \
    ZQ_EFFECT_ENTITY_COMPONENTS(X)                                                 \
    ZQ_ROLE_ENTITY_COMPONENTS(X)

/// A simulation object of a stage, or a template.
struct Entity {
    ZQ_ENTITY_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;

    // Out of line and laid out for the empty handles, which are most of them.
    ~Entity();
};
ZQ_DECLARE_SCHEMA(Entity)

/// A property-path root for an entity.
inline Node entity_node(const EntityPtr& e) { return Node{e.get(), &schema_of<Entity>(), nullptr}; }

/// Registers the whole component catalogue, families in dependency order.
void register_components(EntityDb& db);

}  // namespace zq
