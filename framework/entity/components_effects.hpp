/*
 * Describes the effect components through X-macro field lists, so that a field's type, name,
 * default and description are written once. Each list is expanded in its struct body to declare
 * the members and is handed to ZQ_DEFINE_SCHEMA in the .cpp to build the schema. BulletPayload and
 * HitRecord are field types that hold entities, and their Codec specialisations decide how data
 * read, write, copy and walk them. They stand before the lists because Bullet and Modifier have
 * members of these types. The last macro lists the components as Ref fields for an entity.
 */
#pragma once
// Effect components: projectiles, spells, auras, modifiers and the effect
// records a modifier carries (damage and healing over time, armour buff, heal
// on kill, slow, haste, transformation).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/entity/filed_key.hpp"
#include "framework/entity/hooks.hpp"

namespace zq {

/// What a projectile releases: a template to create there, or an entity made
/// in advance that is inserted itself. Data give a template name or an
/// entity record; neither set means none.
struct BulletPayload {
    // The codec's set writes a whole new payload, so data leave at most one of the two members
    // filled. The struct itself does not enforce this: when code fills both, get reports the
    // entity and not the name.
    Name template_name;
    // Copying the struct copies this handle and no more. The separate entity comes from the
    // codec's deepen, so a projectile copied without that step would release the same entity as
    // its original.
    EntityPtr entity;

    // True only when both members are unset; a name alone or an entity alone is enough to make it
    // false.
    bool empty() const { return !entity && template_name.empty(); }
    // Explicit, so a payload can be tested in a condition but does not silently turn into a number
    // in arithmetic or a comparison.
    explicit operator bool() const { return !empty(); }
};

// This full specialisation has to be declared before any code instantiates Codec<BulletPayload>,
// which is why it directly follows the struct. The member bodies live in the .cpp, which keeps the
// use of the entity schema out of this header.
template <>
struct Codec<BulletPayload> {
    // The view points at a string literal, which lives as long as the program, so callers may keep
    // it.
    static std::string_view type_name() { return "payload"; }
    // Gives a table for an entity, a string for a template name and an empty Value for neither.
    // These are the shapes that set takes back, though a table read back becomes a new entity and
    // the identity of the first is lost.
    static Value get(const BulletPayload& p);
    // Replaces the whole payload: a falsy value clears it, a string becomes a template name and a
    // table becomes a newly made entity. Two payloads set from one table therefore hold two
    // entities. On any other type, or a table that does not fit the entity schema, it returns
    // false, puts the reason in error and leaves out as it was.
    static bool set(BulletPayload& out, const Value& v, std::string& error);
    /// A copied projectile carries its own copy of a prepared entity.
    static void deepen(BulletPayload& p);
    // Lets a walk over a projectile's fields go on into the prepared entity. The Node carries the
    // raw pointer from entity.get(), not a handle, so use it only while p still holds that entity.
    // A payload with just a template name gives an empty Node, as there is no record to enter.
    static Node descend(BulletPayload& p);
};

/// The damage record of the hit that put a modifier on, shared with the
/// damage queue. Set by code; a copied modifier refers to the same record.
struct HitRecord {
    // Sharing works by copying the handle. Codec<HitRecord> declares no deepen, unlike
    // Codec<BulletPayload>; adding one would cut a copied modifier off from the record it should
    // share.
    EntityPtr record;

    // Has to be spelled out, because the constructor below suppresses the implicit one. The
    // codec's HitRecord{} and the {} default of source_damage both need it.
    HitRecord() = default;
    // Left implicit so that an EntityPtr can be assigned straight to a HitRecord field. The handle
    // is taken by value and moved, so passing a temporary costs no extra handle copy.
    HitRecord(EntityPtr r) : record(std::move(r)) {}

    // Constness does not reach the record: a const HitRecord still yields a mutable Entity, and a
    // change made through it is seen by the other holders. Test the handle first, since an empty
    // one has no entity to point at.
    Entity* operator->() const { return record.operator->(); }
    // Tells whether a record is attached, not whether the hit did damage. The codec's get relies
    // on it to choose between a table and an empty Value.
    explicit operator bool() const { return static_cast<bool>(record); }
    /// Identity, as for entity handles.
    friend bool operator==(const HitRecord& a, const EntityPtr& b) { return a.record == b; }
};

// Its own codec: naming the entity's schema while the schemas are being
// built would go round in a circle (entity, modifier, entity).
template <>
struct Codec<HitRecord> {
    // A plain literal is used here, so asking for the type name does not touch the entity schema.
    static std::string_view type_name() { return "entity"; }
    // Builds a table from the record's fields through the entity schema, or gives an empty Value
    // when no record is attached.
    static Value get(const HitRecord& r);
    // Data can only clear the field: a falsy value resets it and returns true, and anything else
    // returns false with a message. A modifier table that carries a record taken from get is
    // therefore refused at this field.
    static bool set(HitRecord& out, const Value& v, std::string& error);
};

// Each X line takes four arguments. The parentheses round Vec2{0, 0} are needed because braces do
// not hide a comma from the preprocessor: without them the speed line would pass five arguments
// and fail to expand. An empty std::optional keeps "not given" apart from zero, so an absent
// flight_time differs from one of 0, while damage_radius is a plain double whose 0 has a meaning
// of its own.
#define ZQ_BULLET_FIELDS(X)                                                                                    \
    X(std::optional<double>, acceleration_factor, {}, "speed growth of accelerating shots, per tick")            \
    X(bool, align_with_trajectory, false, "the sprite turns with the direction of flight")                      \
    X(bool, asymmetrical, false, "an aligned sprite is mirrored vertically while flying leftwards")             \
    X(std::uint32_t, damage_bans, 0, "F_* bits of units the damage skips")                                      \
    X(double, damage_factor, 1, "damage multiplier")                                                            \
    X(std::uint32_t, damage_flags, 0, "F_* bits the damage carries")                                            \
    X(Value, damage_max, 0, "most damage, or a list of it by level")                                            \
    X(Value, damage_min, 0, "least damage, or a list of it by level")                                           \
    X(double, damage_radius, 0, "splash radius, world units; 0 hits the target alone")                          \
    X(std::uint32_t, damage_type, DAMAGE_PHYSICAL, "DAMAGE_* bits of the damage")                               \
    X(std::optional<double>, flight_time, {}, "seconds of flight of a parabolic or timed shot")                 \
    X(std::optional<double>, flight_time_base, {}, "base seconds of flight")                                    \
    X(std::optional<double>, flight_time_factor, {}, "seconds of flight per whole attack range")                \
    X(std::optional<double>, flight_time_min, {}, "seconds of flight at distance 0")                            \
    X(std::optional<Vec2>, from, {}, "launch point")                                                            \
    X(double, g, -900, "gravity of parabolic shots, world units per second squared")                            \
    X(std::optional<double>, hide_radius, {}, "the sprite is hidden this close to the launch or aim point")      \
    X(std::optional<Name>, hit_decal, {}, "decal template placed on impact")                                    \
    X(std::optional<Name>, hit_fx, {}, "effect template placed on impact")                                      \
    X(bool, hit_fx_ignore_hit_offset, false, "the impact effect sits at the target's position")                 \
    X(std::optional<Name>, hit_mod, {}, "modifier template of the impact")                                      \
    X(BulletPayload, hit_payload, {}, "released at the impact point")                                           \
    X(bool, ignore_hit_offset, false, "aim at the target's position, not its hit offset")                       \
    X(bool, ignore_rotation, false, "the sprite is never rotated")                                              \
    X(double, level, 0, "shot level; scales the per-level increases")                                           \
    X(std::optional<double>, max_speed, {}, "top speed of homing shots, world units per second")                \
    X(double, max_track_distance, REF_H / 12, "how far the target may move from the aim point before homing stops") \
    X(std::optional<double>, min_speed, {}, "starting speed of homing shots, world units per second")           \
    X(std::optional<Name>, miss_decal, {}, "decal template where a missed shot lands")                          \
    X(Value, mod, {}, "modifier template, or list of them, put on the target on impact")                        \
    X(FlagSeconds, node_prediction, {}, "aim at the node the target reaches in the flight; true or seconds")    \
    X(std::optional<Name>, particles_name, {}, "particle emitter template that follows the shot")               \
    X(BulletPayload, payload, {}, "carried and released on impact")                                             \
    X(std::vector<Name>, pop, {}, "pop templates, copied to the damage record")                                 \
    X(std::optional<double>, pop_chance, {}, "chance 0..1 of a pop, copied to the damage record")               \
    X(std::optional<std::uint32_t>, pop_conds, {}, "DR_* bits for a pop, copied to the damage record")          \
    X(bool, predict_target_pos, false, "aim where the target will be after flight_time")                        \
    X(bool, prediction_error, false, "adds a random error to the predicted aim")                                \
    X(double, reduce_armor, 0, "armour points the hit ignores")                                                 \
    X(double, reduce_magic_armor, 0, "magic armour points the hit ignores")                                     \
    X(std::optional<double>, rotation_speed, {}, "spin of the sprite in flight, radians per second")            \
    X(std::optional<double>, shot_index, {}, "index of the shot within a multi-shot attack")                    \
    X(std::optional<double>, loop_index, {}, "index of the loop within a looped attack")                        \
    X(std::optional<Name>, start_fx, {}, "effect template at the launch point")                                 \
    X(std::optional<EntityId>, target_id, {}, "the target")                                                     \
    X(bool, track_damage, false, "report the damage to the source, copied to the damage record")                \
    X(std::optional<Vec2>, to, {}, "aim point")                                                                 \
    X(std::optional<double>, turn_speed, {}, "turning rate of homing shots, radians per second")                \
    X(bool, use_unit_damage_factor, false, "the shooting soldier passes its own damage factor")                 \
    X(std::uint32_t, vis_bans, 0, "F_* bits of targets the shot refuses")                                       \
    X(std::uint32_t, vis_flags, 0, "F_* bits the shot carries")                                                 \
    X(std::optional<double>, xp_gain_factor, {}, "experience per damage point, copied to the damage record")    \
    X(Vec2, speed, (Vec2{0, 0}), "current velocity, world units per second")                                    \
    X(std::optional<double>, ts, {}, "launch time, simulation seconds")                                         \
    X(std::optional<EntityId>, source_id, {}, "the shooter")                                                    \
    X(std::optional<EntityId>, xp_dest_id, {}, "hero credited with the experience")                             \
    X(std::optional<double>, damage_min_inc, {}, "added to damage_min per level")
/// A projectile.
struct Bullet {
    // Members are declared in list order, so moving an X line also moves the member. Settings such
    // as damage_factor and flight state such as speed, ts and source_id share the one list, so the
    // schema covers both. The level starts at 0 here but at 1 in Aura and Modifier, which matters
    // when per-level values are carried from one to another. The default g of -900 changes the
    // vertical speed by -450 over half a second.
    ZQ_BULLET_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
// Pairs with the ZQ_DEFINE_SCHEMA line for the same type in the .cpp. A new component needs both,
// and also its register_c call there and its entry in ZQ_EFFECT_ENTITY_COMPONENTS below.
ZQ_DECLARE_SCHEMA(Bullet)

#define ZQ_SPELL_FIELDS(X)                                        \
    X(std::optional<EntityId>, target_id, {}, "the target")        \
    X(std::optional<EntityId>, source_id, {}, "the caster")        \
    X(std::optional<double>, ts, {}, "cast time, simulation seconds")
/// A spell instance.
struct Spell {
    // The listed fields all start empty, so a new spell has no target, caster or cast time. An
    // unset ts can be told from a cast at time 0, which the plain double ts of Aura, Modifier, Dps
    // and Hps cannot do.
    ZQ_SPELL_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Spell)

#define ZQ_AURA_FIELDS(X)                                                                                  \
    X(double, duration, 0, "seconds of life; negative: endless")                                            \
    X(double, duration_inc, 0, "seconds of life added per level")                                           \
    X(double, radius, 0, "radius of the affected ellipse, world units")                                     \
    X(double, cycle_time, 0.5, "seconds between effect cycles")                                             \
    X(std::optional<double>, cycles, {}, "cycles after which the aura ends")                                \
    X(std::optional<double>, targets_per_cycle, {}, "most targets affected per cycle")                      \
    X(std::optional<Name>, mod, {}, "modifier template put on each target")                                 \
    X(std::optional<double>, damage_min, {}, "least damage per target and cycle")                           \
    X(std::optional<double>, damage_max, {}, "most damage per target and cycle")                            \
    X(std::optional<double>, damage_inc, {}, "damage added per level")                                      \
    X(std::optional<std::uint32_t>, damage_type, {}, "DAMAGE_* bits of that damage")                        \
    X(double, level, 1, "aura level")                                                                       \
    X(std::uint32_t, vis_flags, 0, "F_* bits the aura carries")                                             \
    X(std::uint32_t, vis_bans, 0, "F_* bits of targets the aura refuses")                                   \
    X(bool, requires_magic, false, "works only while its enemy source can do magic")                        \
    X(bool, filter_source, false, "the source is never a target")                                           \
    X(bool, track_source, false, "follows its source and ends when the source is gone")                     \
    X(bool, track_dead, false, "keeps working after its source died")                                       \
    X(std::optional<std::vector<Name>>, allowed_templates, {}, "the only templates that are targets")       \
    X(std::vector<Name>, excluded_templates, {}, "templates that are never targets")                        \
    X(std::optional<EntityId>, source_id, {}, "the source")                                                 \
    X(double, ts, 0, "start time, simulation seconds")                                                      \
    X(bool, use_mod_offset, true, "effect sprites sit at the target's mod offset")                          \
    X(std::optional<EntityId>, xp_dest_id, {}, "hero credited with the experience")                         \
    X(std::optional<double>, xp_gain_factor, {}, "experience per damage point")
/// An area effect around a point or a source.
struct Aura {
    // Only a negative duration is described as endless; the default is 0, so a template meant to
    // last has to set it. With the default cycle_time of 0.5 there are two cycles a second. An
    // absent allowed_templates is a different state from an empty list: the first gives no
    // restriction, the second names no permitted template. An empty excluded_templates simply
    // excludes nothing, so it needs no optional.
    ZQ_AURA_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Aura)

#define ZQ_MODIFIER_FIELDS(X)                                                                                \
    X(FiledKey, target_id, {}, "the affected entity")                                                         \
    X(std::optional<EntityId>, source_id, {}, "the creator")                                                  \
    X(HitRecord, source_damage, {}, "the damage record of the hit that put it on; none for others")           \
    X(double, level, 1, "level, compared with copies of the same template or level group")                    \
    X(std::optional<Name>, level_group, {}, "modifiers of one group replace each other like one template")   \
    X(std::optional<double>, duration, {}, "seconds of life")                                                 \
    X(std::optional<double>, last_node, {}, "path node of the target at the start")                           \
    X(std::vector<Name>, bans, {}, "templates refused while this modifier is on the target")                  \
    X(std::vector<Name>, ban_types, {}, "MOD_TYPE_* kinds removed on insertion with remove_banned")           \
    X(std::uint32_t, vis_bans, 0, "F_* bits of targets the modifier refuses")                                 \
    X(std::uint32_t, vis_flags, 0, "F_* bits the modifier carries")                                           \
    X(bool, allows_duplicates, false, "a same-level copy is added beside the first")                          \
    X(bool, replaces_lower, true, "a higher-level copy replaces a lower one")                                 \
    X(bool, resets_same, true, "a same-level copy restarts the existing one instead")                         \
    X(bool, resets_same_tween, false, "that restart also restarts the existing one's tween")                  \
    X(std::optional<double>, resets_same_tween_offset, {}, "seconds taken off the restarted tween time")      \
    X(bool, use_mod_offset, true, "effect sprites sit at the target's mod offset")                            \
    X(bool, use_head_offset, false, "effect sprites sit at the target's head offset")                         \
    X(std::optional<Vec2>, health_bar_offset, {}, "offset of the target's health bar meanwhile")              \
    X(bool, remove_banned, false, "on insertion the target's banned modifiers go")                            \
    X(bool, removed_by_ban, false, "removed by another modifier's ban")                                       \
    X(double, ts, 0, "start time, simulation seconds")                                                        \
    X(std::optional<Name>, type, {}, "MOD_TYPE_* kind")
/// An effect attached to a target.
struct Modifier {
    // The stacking flags work as a set. With the defaults, as their descriptions have it, a level
    // 3 copy replaces a level 2 one, and a second level 2 copy restarts the first instead of being
    // added. The two resets_same_tween fields refine that restart, so they matter only where it
    // happens. Likewise ban_types is tied to remove_banned, which is off by default, so a template
    // that lists kinds to remove has to turn it on as well.
    ZQ_MODIFIER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Modifier)

#define ZQ_DPS_FIELDS(X)                                                                   \
    X(double, damage_min, 0, "least damage per tick of damage")                             \
    X(double, damage_max, 0, "most damage per tick of damage")                              \
    X(double, damage_inc, 0, "damage added per modifier level")                             \
    X(std::optional<double>, damage_last, {}, "damage dealt once when the duration ends")   \
    X(double, damage_every, 1, "seconds between ticks of damage")                           \
    X(std::uint32_t, damage_type, DAMAGE_PHYSICAL, "DAMAGE_* bits of the damage")           \
    X(bool, kill, true, "the damage may kill; false keeps the target at 1 hit point")       \
    X(std::optional<Name>, fx, {}, "effect template shown at each tick of damage")          \
    X(bool, fx_target_flip, false, "the effect is mirrored like the target")                \
    X(std::optional<double>, fx_every, {}, "seconds between effects")                       \
    X(bool, fx_tracks_target, false, "the effect follows the target")                       \
    X(double, ts, 0, "last tick of damage, simulation seconds")
/// Damage over time.
struct Dps {
    // Level and duration are not here but in the Modifier of the same effect. Both damage bounds
    // default to 0, so a template has to set them to hurt anything. A damage_every of 0.25 means
    // four ticks a second. An absent damage_last means no closing hit was given, which the
    // optional keeps apart from a closing hit of 0.
    ZQ_DPS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Dps)

#define ZQ_HPS_FIELDS(X)                                                          \
    X(double, heal_every, 1, "seconds between heals")                              \
    X(double, heal_min, 0, "least hit points per heal")                            \
    X(double, heal_max, 0, "most hit points per heal")                             \
    X(std::optional<double>, heal_min_inc, {}, "heal_min added per level")         \
    X(std::optional<double>, heal_max_inc, {}, "heal_max added per level")         \
    X(std::optional<Name>, fx, {}, "effect template of a heal")                    \
    X(double, ts, 0, "last heal, simulation seconds")
/// Healing over time.
struct Hps {
    // The two bounds grow separately, unlike Dps with its single damage_inc. Setting only
    // heal_max_inc widens the range with level: the top rises and heal_min stays where it is.
    ZQ_HPS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Hps)

#define ZQ_ARMOR_BUFF_FIELDS(X)                                                                \
    X(bool, magic, false, "raises magic armour instead of physical")                            \
    X(double, max_factor, 0, "armour added when factor is absent")                              \
    X(double, step_factor, 0, "armour added per step of a growing buff")                        \
    X(double, cycle_time, 1, "seconds between steps of a growing buff")                         \
    X(std::optional<double>, factor, {}, "armour added as a multiple of the target's current")
/// Armour raised while the modifier lives.
struct ArmorBuff {
    // Whether factor is present, not whether it is nonzero, selects the kind of increase, so a
    // factor of 0 is not the same as none. The units differ too: by their descriptions, a target
    // with armour 0.4 gains 0.2 from a factor of 0.5, because that is a multiple, while a
    // max_factor of 0.5 adds 0.5 whatever the target has.
    ZQ_ARMOR_BUFF_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(ArmorBuff)

#define ZQ_HEAL_ON_KILL_FIELDS(X) X(std::optional<double>, hp, {}, "hit points regained per kill")
struct HealOnKill {
    // Starts empty, so the component alone names no amount; hp has to come from data or code.
    ZQ_HEAL_ON_KILL_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(HealOnKill)

#define ZQ_SLOW_FIELDS(X)                                      \
    X(double, factor, 0.5, "speed multiplier")                  \
    X(std::optional<double>, factor_inc, {}, "factor change per level")
struct Slow {
    // The default already slows: at 0.5, a speed of 80 becomes 40. A lower factor is a stronger
    // slow, so a factor_inc meant to strengthen it with level has to be negative.
    ZQ_SLOW_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Slow)

#define ZQ_FAST_FIELDS(X)                                      \
    X(double, factor, 1, "speed multiplier")                    \
    X(std::optional<double>, factor_inc, {}, "factor change per level")
struct Fast {
    // Has the same fields as Slow but is a type of its own, since register_c and Ref tell
    // components apart by type. The default of 1 leaves speed unchanged, so 80 stays 80 until data
    // set a larger factor.
    ZQ_FAST_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Fast)

#define ZQ_POLYMORPH_FIELDS(X)                                                                                 \
    X(Value, custom_entity_names, (Value(Table::make())), "new template by target template; default for the rest") \
    X(Value, hit_fx_sizes, {}, "effect template by the target's unit size")                                     \
    X(std::optional<double>, transfer_lives_cost_factor, {}, "share of the target's lives cost passed on")      \
    X(std::optional<double>, transfer_gold_factor, {}, "share of the target's gold passed on")                  \
    X(std::optional<double>, transfer_health_factor, {}, "share of the target's hit points passed on")          \
    X(std::optional<double>, transfer_speed_factor, {}, "share of the target's speed passed on")
/// A transformation of the target into another entity.
struct Polymorph {
    // By default custom_entity_names holds a table, whereas hit_fx_sizes is an empty Value, so
    // test the latter before indexing it. The transfer factors are optional, which keeps a share
    // that was not given apart from a share of 0.
    ZQ_POLYMORPH_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Polymorph)

/// Registers the prototypes of this family.
void register_effect_components(EntityDb& db);

}  // namespace zq

// Macros ignore namespaces, so this one can stand outside zq, but the component types in it are
// unqualified and have to be visible where it is expanded. The field names equal the names used in
// register_c and ZQ_DEFINE_SCHEMA; rename all three together. Each field is a Ref with an empty
// default, so an entity starts without any of these components.
#define ZQ_EFFECT_ENTITY_COMPONENTS(X)                                  \
    X(Ref<Bullet>, bullet, {}, "a projectile")                          \
    X(Ref<Spell>, spell, {}, "a spell instance")                        \
    X(Ref<Aura>, aura, {}, "an area effect")                            \
    X(Ref<Modifier>, modifier, {}, "an effect attached to a target")    \
    X(Ref<Dps>, dps, {}, "damage over time")                            \
    X(Ref<Hps>, hps, {}, "healing over time")                           \
    X(Ref<ArmorBuff>, armor_buff, {}, "armour raised meanwhile")        \
    X(Ref<HealOnKill>, heal_on_kill, {}, "hit points back per kill")    \
    X(Ref<Slow>, slow, {}, "a slowing effect")                          \
    X(Ref<Fast>, fast, {}, "a hastening effect")                        \
    X(Ref<Polymorph>, polymorph, {}, "a transformation")
