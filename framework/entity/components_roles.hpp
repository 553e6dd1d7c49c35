/*
 * Declares the data that gives an entity its role, as macro lists of fields that are expanded once
 * into struct members and passed again to the schema definitions in components_roles.cpp. The
 * records hold state, settings and a few function-pointer hooks; the routines that act on them
 * live elsewhere and talk to each other through these fields. Tower requests work by polling: a
 * writer sets a request field, its counted type moves a shared write counter, and readers look at
 * the towers only when that counter has moved. An entity reaches its records through Ref handles,
 * most of them listed in the macro at the end.
 */
#pragma once
// Role components: towers and build spots, enemies, soldiers, heroes,
// barracks, purchasable and player powers, the water and cliff forms of
// walking enemies, level objects (spawners, graveyards, tunnels, taunts) and
// hero travel. Positions are world units (y up), times seconds of simulation
// time, speeds units per second, gold in coins.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/entity/components_core.hpp"
#include "framework/entity/components_presentation.hpp"
#include "framework/entity/counted_writes.hpp"
#include "framework/entity/hooks.hpp"

namespace zq {

// Declared ahead because PowerUpgradeHook takes a Power&, while the Power record itself holds such
// a hook as a field, so neither can be written out fully before the other.
struct Power;


/// A notification to an entity: (entity, store).
using EntityHook = void (*)(const EntityPtr& self, Store& store);
/// A soldier applies one level of a purchased power: (soldier, power name, the power record).
using PowerUpgradeHook = void (*)(const EntityPtr& soldier, std::string_view power_name, Power& power);
/// A hero applies the stats of its current level; `initial` is true only for
/// the call its insertion makes.
using HeroLevelUpFn = void (*)(const EntityPtr& hero, Store& store, bool initial);

using TowerRequestWrites = WriteCounter<struct TowerRequestWriteKind>;
/// A tower's request field or block, or an entity's tower or upgrade-data
/// handle was written.
inline void tower_request_written() { TowerRequestWrites::written(); }
/// Moves on with every write of a tower's requests or block or of an
/// entity's tower or upgrade-data handle, so the upgrade walk need not read
/// every tower each tick to find none asking, nor a tower's routine its
/// record to find it unblocked.
inline std::uint64_t tower_request_writes() { return TowerRequestWrites::writes(); }

/// A request flag or the block of a tower, whose writes move the
/// tower-request writes.
using TowerRequestFlag = CountedFlag<&tower_request_written>;

/// A tower's template request, whose writes move the tower-request writes.
using TowerRequestName = CountedWrites<std::optional<Name>, &tower_request_written>;

// Each X entry gives type, member name, default and description. A default with commas inside
// braces needs its own parentheses, as in (Vec2{REF_W, 0}), because the preprocessor would
// otherwise split it into two arguments. Notes inside the list must be block comments: a line
// comment would swallow the continued lines after it. The fields read every tick stand first so
// that they lie close together in memory; keep new rarely read fields in the second group. The
// three requests and `blocked` use counted types, and a plain bool or optional in their place
// would leave readers unaware of a write.
#define ZQ_TOWER_FIELDS(X)                                                                                     \
    /* read every tick: by the routines and the knights */                                                     \
    X(TowerRequestFlag, blocked, false, "block_count above 0: the tower does nothing and is no search target") \
    X(TowerRequestFlag, destroy, false, "request: replace by the build spot without refund")                  \
    X(TowerRequestFlag, sell, false, "request: sell the tower")                                               \
    X(bool, can_do_magic, true, "the tower may use its spells; false while silenced")                         \
    X(double, damage_factor, 1, "multiplier on the tower's damage")                                           \
    X(TowerRequestName, upgrade_to, {}, "request: replace by this template")                                  \
    X(std::optional<Name>, type, {}, "tower family; \"build_animation\" marks the building phase")            \
    X(double, price, 0, "gold paid to build or upgrade into this tower")                                      \
    X(double, long_idle_cooldown, 3, "seconds without shooting before shooters face long_idle_pos")           \
    X(Vec2, long_idle_pos, (Vec2{REF_W, 0}), "point idle shooters face")                                      \
    X(Vec2, range_offset, (Vec2{0, 12}), "centre of the range relative to the position")                      \
    /* the rest */                                                                                             \
    X(bool, can_be_mod, true, "modifiers may be put on the tower")                                            \
    X(bool, can_be_sold, true, "the tower may be sold; not read by the framework")                            \
    X(Ref<Pos>, default_rally_pos, {}, "rally point of a barrack built here; kept through upgrades and sales") \
    X(bool, flip_x, false, "drawn mirrored; kept through upgrades and sales")                                 \
    X(bool, hide_dust, false, "no build dust when placed")                                                    \
    X(bool, hide_range, false, "not read by the framework")                                                   \
    X(std::optional<double>, level, {}, "tower level")                                                        \
    X(std::string, name, "", "tower name")                                                                \
    X(Vec2, menu_offset, (Vec2{0, 2}), "not read by the framework")                                           \
    X(double, refund_factor, 0.6, "share of spent returned on sale once the first wave started")              \
    X(double, size, TOWER_SIZE_SMALL, "size class")                                                           \
    X(std::optional<double>, terrain_style, {}, "number formatted into the sprite names; kept through upgrades and sales") \
    X(bool, can_hover, true, "the GUI shows hover feedback")                                                  \
    X(double, block_count, 0, "active silencing blocks")                                                      \
    X(std::optional<std::string>, holder_id, {}, "id text of the build spot the tower stands on")                           \
    X(std::optional<Name>, holder_template, {}, "build spot restored on sale; none: \"tower_holder\"")        \
    X(double, spent, 0, "gold spent on the tower and its upgrades")
/// A built tower.
struct Tower {
    // `blocked` and `block_count` go together, but nothing in the record derives one from the
    // other, so code that changes the count must also keep the flag right. With two overlapping
    // blocks the count runs 1, 2, 1, 0, and the tower may act again only at 0, not when the first
    // block ends. Only `blocked` moves the write counter; a change of `block_count` alone goes
    // unnoticed. On a sale after the first wave has started, a tower with 170 coins in `spent` and
    // the default factor returns 170 x 0.6 = 102.
    ZQ_TOWER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
// The matching ZQ_DEFINE_SCHEMA line stands in components_roles.cpp and gives the component its
// string name. The same pairing holds for each record below, so a declaration added here needs its
// definition there.
ZQ_DECLARE_SCHEMA(Tower)

/// The entity's tower handle, whose writes move the tower-request writes.
using TowerSlot = CountedWrites<Ref<Tower>, &tower_request_written>;

// These fields belong to the empty spot, not to the tower later built on it. What must survive
// building and selling travels through the tower record instead, in fields such as
// `holder_template`, `holder_id` and `default_rally_pos`.
#define ZQ_TOWER_HOLDER_FIELDS(X)                                                                  \
    X(bool, blocked, false, "must be bought free before building")                               \
    X(double, unblock_price, 0, "gold charged for unblocking instead of a tower price")           \
    X(std::vector<double>, preview_ids, {}, "indexes of the sprites previewing towers")           \
    X(Value, custom, {}, "not read by the framework")
/// An empty build spot.
struct TowerHolder {
    // `blocked` is a plain bool here and has another meaning than Tower::blocked: the spot has to
    // be bought free, and writing it does not move the tower-request counter. Unblocking and
    // building are two purchases. With an `unblock_price` of 100 and a tower costing 70, the
    // player pays 100 first and 70 only when the tower is built.
    ZQ_TOWER_HOLDER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(TowerHolder)

/// Free-form state a tower hands to the tower it is upgraded into.
struct TowerUpgradePersistentData {
    // There are no declared fields, so each tower family chooses its own keys, and the old and the
    // new tower must agree on them. The entity holds this record through TowerUpgradeDataSlot, so
    // replacing the handle moves the tower-request counter; changing a value inside `extra` does
    // not go through that slot.
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(TowerUpgradePersistentData)

/// The entity's upgrade-data handle, whose writes move the tower-request writes.
using TowerUpgradeDataSlot = CountedWrites<Ref<TowerUpgradePersistentData>, &tower_request_written>;

// Hooks default to nullptr, so a caller has to test `on_goal_reached` before calling it. Optional
// fields tell "not given" from a real zero, which matters for `max_blockers`: an absent limit is
// not the same value as a limit of 0. `valid_terrains` is a bit set, so terrains are added with |
// and tested with &, not compared for equality.
#define ZQ_ENEMY_FIELDS(X)                                                                                  \
    X(std::optional<std::string>, name, {}, "name key")                                                    \
    X(bool, can_do_magic, true, "may use its spells and magic auras")                                      \
    X(bool, can_accept_magic, true, "magic buffs may be put on it")                                        \
    X(std::vector<EntityId>, blockers, {}, "soldiers blocking it; the first is the main blocker")          \
    X(std::optional<double>, max_blockers, {}, "most soldiers that may block it")                         \
    X(Vec2, melee_slot, (Vec2{38, 0}), "where the main blocker stands, x toward the side it faces")        \
    X(Vec2, necromancer_offset, (Vec2{0, 0}), "not read by the framework")                                 \
    X(std::uint32_t, valid_terrains, TERRAIN_LAND, "TERRAIN_* bits it may walk")                           \
    X(double, gold, 0, "gold given when killed or at the goal")                                            \
    X(double, gold_bag, 0, "gold a pickpocket may steal; ceil(0.3 x gold) at insertion")                   \
    X(double, lives_cost, 1, "lives taken at the goal")                                                    \
    X(double, gems, 0, "gems collected when it dies")                                                      \
    X(Value, counts, Table::make(), "per-effect counters: how often each modifier was applied")           \
    X(bool, remove_at_goal_line, true, "the goal line removes it at the end of its path")                  \
    X(EntityHook, on_goal_reached, nullptr, "called when it reaches the goal")
/// An enemy.
struct Enemy {
    // The order of `blockers` carries meaning: taking out the first id makes the next one the main
    // blocker, and an empty list means that nobody blocks the enemy. The x of `melee_slot` is
    // mirrored with the facing: with the default 38, an enemy at x 500 facing left has its main
    // blocker at 462, and facing right at 538, before the soldier's own offset is added.
    // `gold_bag` is worked out from `gold` at insertion and rounded up, so 25 coins give ceil(7.5)
    // = 8; raising `gold` later does not by itself enlarge the bag.
    ZQ_ENEMY_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Enemy)

// A spread given with one axis only cannot be held; data gives both axes.
#define ZQ_SOLDIER_FIELDS(X)           \
    ZQ_SOLDIER_NAME_FIELD(X)           \
    ZQ_SOLDIER_TOWER_FIELD(X)          \
    ZQ_SOLDIER_SLOT_FIELDS(X)          \
    ZQ_SOLDIER_TARGET_FIELD(X)         \
    ZQ_SOLDIER_COURAGE_FIELD(X)
#define ZQ_SOLDIER_NAME_FIELD(X) X(std::optional<std::string>, name, {}, "name key")
#define ZQ_SOLDIER_TOWER_FIELD(X) X(std::optional<EntityId>, tower_id, {}, "its barrack or tower")
#define ZQ_SOLDIER_SLOT_FIELDS(X)                                                                        \
    X(Vec2, melee_slot_offset, (Vec2{0, 0}), "offset added to its melee slot")                           \
    X(PartialVec2, melee_slot_spread, {}, "extra offset of slots 2 and 3; an absent axis: x -3, y -6")
#define ZQ_SOLDIER_TARGET_FIELD(X) X(std::optional<EntityId>, target_id, {}, "the enemy it blocks")
#define ZQ_SOLDIER_COURAGE_FIELD(X) X(double, courage_ts, 0, "time stamp of the last courage heal")
// The members in memory order; the schema keeps the list's. An idle knight
// reads `tower_id` and then `target_id` every tick: side by side, on one line.
// A blocker reads the two slot fields together: at the front, they share a
// line in the records that start at 16 of one, as they did.
#define ZQ_SOLDIER_LAYOUT(X)      \
    ZQ_SOLDIER_SLOT_FIELDS(X)     \
    ZQ_SOLDIER_TOWER_FIELD(X)     \
    ZQ_SOLDIER_TARGET_FIELD(X)    \
    ZQ_SOLDIER_NAME_FIELD(X)      \
    ZQ_SOLDIER_COURAGE_FIELD(X)
/// A soldier.
struct Soldier {
    // Members are declared from the layout list, not from the field list, so the order of the
    // schema and the order in memory can differ. Both lists are built from the same five groups: a
    // new field put into one of those groups reaches both, while a new group has to be added to
    // each list by hand. Whatever is placed ahead of the tower group shifts the two ids, which the
    // assertion below then checks.
    ZQ_SOLDIER_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
// The 160-byte blocks start records at 16 or 48 of a line: 32 bytes from an
// offset of 16 mod 32 never straddle one.
static_assert(offsetof(Soldier, tower_id) % 32 == 16 &&
                  offsetof(Soldier, target_id) + sizeof(std::optional<EntityId>) <= offsetof(Soldier, tower_id) + 32,
              "the two ids leave their line");
// The bounds keep the record in the block size that the line arithmetic above relies on. Take
// `tower_id` at an offset of 16 mod 64: a record starting at 16 puts the ids at 32 to 63 of a
// line, and one starting at 48 puts them at 0 to 31 of the next, so neither case crosses a line.
// If the record grows past 144 bytes, the starts at 16 or 48 can no longer be assumed, and the
// layout has to be worked out again rather than the bound simply raised.
static_assert(sizeof(Soldier) > 128 && sizeof(Soldier) <= 144, "the record's block is no longer 160 bytes");
ZQ_DECLARE_SCHEMA(Soldier)

#define ZQ_REINFORCEMENT_FIELDS(X)                                                                          \
    X(double, duration, 21, "seconds of life")                                                             \
    X(bool, fade, true, "fades in and out")                                                                \
    X(bool, fade_in, false, "fades in only")                                                               \
    X(bool, fade_out, false, "fades out only")                                                             \
    X(std::optional<double>, hp_before_timeout, {}, "hit points left when the time ran out; such bodies are not raised")
/// A temporary soldier.
struct Reinforcement {
    // `fade` covers both ends of the life and is on by default, so a template that wants one end
    // only turns it off and sets `fade_in` or `fade_out`. `hp_before_timeout` also serves as a
    // mark: a soldier whose 21 seconds run out with 35 hit points left stores 35, and its body is
    // then not raised. One killed in a fight leaves the field empty. Test for presence, not for a
    // value above 0.
    ZQ_REINFORCEMENT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Reinforcement)

// Skills are keyed by name; they stay a table of skill records.
#define ZQ_HERO_FIELDS(X)                                                                                   \
    X(double, level, 1, "hero level 1..10")                                                                \
    X(double, xp, 0, "experience")                                                                         \
    X(double, xp_queued, 0, "experience earned this stage and not yet counted")                            \
    X(Value, level_stats, Table::make(), "per-level stat tables (hp_max and the like)")                    \
    X(Value, skills, Table::make(), "map of skill name to hero_skill record")                              \
    X(std::optional<double>, fixed_stat_health, {}, "not read by the framework")                           \
    X(std::optional<double>, fixed_stat_attack, {}, "not read by the framework")                           \
    X(std::optional<double>, fixed_stat_range, {}, "not read by the framework")                            \
    X(std::optional<double>, fixed_stat_speed, {}, "not read by the framework")                            \
    X(bool, stage_hero, false, "belongs to the stage, not to the player's team")                           \
    X(std::optional<double>, tombstone_show_time, {}, "seconds after death before the tombstone shows")     \
    X(Name, tombstone_decal, "decal_hero_tombstone", "tombstone template")                                 \
    X(std::optional<Vec2>, respawn_point, {}, "where the hero respawns; its tombstone's place at death")    \
    X(bool, use_custom_spawn_point, false, "starts at the stage's custom spawn position")                  \
    X(HeroLevelUpFn, fn_level_up, nullptr, "applies the current level's stats; none applies level_stats")
/// A hero.
struct Hero {
    // `xp_queued` is kept apart from `xp` so that experience from the running stage can still be
    // told from what already counts: a hero with 900 and 150 queued still has 900 until the queue
    // is taken over. A set `fn_level_up` takes the place of the plain use of `level_stats`, so
    // such a hero gets from that table only what its function reads. `respawn_point` has no value
    // until a place is known, and since a death writes the tombstone's place there, it should be
    // read as current state, not as a template setting.
    ZQ_HERO_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Hero)

#define ZQ_HERO_SKILL_FIELDS(X)                                                                             \
    X(std::optional<Name>, name, {}, "skill name")                                                         \
    X(Value, level, 0, "skill level, or a list of flags whose true count is the level")                    \
    X(double, xp_gain_factor, 1, "experience per use and level when xp_gain is none")                      \
    X(std::optional<std::vector<double>>, xp_gain, {}, "experience per use, by level")                     \
    X(Value, xp_level_steps, {}, "not read by the framework")                                              \
    X(double, hr_order, 1, "not read by the framework")                                                    \
    X(Value, hr_cost, {}, "not read by the framework")                                                     \
    X(Value, hr_icon, {}, "not read by the framework")
/// One skill of a hero.
struct HeroSkill {
    // `level` can take two forms, and readers must handle both: a number is the level itself,
    // while a list such as {true, false, true} stands for level 2, because two of its flags are
    // true. Experience per use comes from `xp_gain` by level when that list is present. Without it
    // the factor is multiplied by the level, so a factor of 20 at level 3 gives 60 per use. A
    // present `xp_gain` therefore makes `xp_gain_factor` irrelevant and needs an entry for each
    // level the skill can reach.
    ZQ_HERO_SKILL_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(HeroSkill)

// Soldiers are listed by slot as ids; 0 marks an empty slot.
#define ZQ_BARRACK_FIELDS(X)                                                                                 \
    /* read by the barrack's routine every tick */                                                           \
    X(double, max_soldiers, 3, "number of soldiers")                                                        \
    X(std::vector<EntityId>, soldiers, {}, "its soldiers by slot")                                          \
    X(double, door_open_ts, 0, "time stamp of the door opening")                                            \
    X(double, door_hold_time, 15.0 / FPS, "seconds the door stays open")                                    \
    X(bool, door_open, false, "door state")                                                                 \
    X(bool, has_door, true, "opens a door to let soldiers out")                                             \
    X(bool, rally_new, false, "the rally point changed")                                                    \
    X(std::optional<Name>, unit_bought, {}, "soldier template bought by the player, cleared once made")      \
    /* the rest */                                                                                           \
    X(Value, max_soldiers_by_type, {}, "limits per soldier template")                                       \
    X(Name, soldier_type, "", "template of its soldiers")                                                   \
    X(Value, solder_upgrade_map, {}, "map of old soldier template to new one on upgrade")                   \
    X(double, rally_range, 0, "greatest distance of the rally point from the tower")                        \
    X(double, rally_radius, 25, "radius of the formation around the rally point")                           \
    X(double, rally_angle_offset, 0, "rotation of the formation, radians")                                  \
    X(std::uint32_t, rally_terrains, TERRAIN_LAND | TERRAIN_ICE, "TERRAIN_* bits a rally point may lie on") \
    X(bool, rally_anywhere, false, "not read by the framework")                                             \
    X(Ref<Pos>, rally_pos, {}, "current rally point; a record its soldiers share")
/// A tower that keeps soldiers.
struct Barrack {
    // A soldier's place in `soldiers` is its slot, so a dead one is replaced by 0 instead of being
    // erased; erasing would move the later soldiers to other slots. {12, 0, 31} thus means that
    // slot 2 waits for a new soldier. `rally_pos` is a shared record: writing through it moves the
    // point for the soldiers too, while giving the barrack another handle leaves them with the old
    // one. `door_hold_time` is 15 frames expressed in seconds, and the 15.0 keeps the division
    // from being cut to a whole number should FPS be an integer.
    ZQ_BARRACK_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
// `rally_terrains` is wider by default than an enemy's `valid_terrains`: soldiers may be sent onto
// ice as well as land, while an enemy needs the ice bit given to it. `rally_range` starts at 0, so
// a barrack whose point can be moved has to set it.
ZQ_DECLARE_SCHEMA(Barrack)

#define ZQ_POWER_FIELDS(X)                                                                                \
    X(double, max_level, 3, "highest level")                                                             \
    X(double, level, 0, "levels bought")                                                                 \
    X(double, price_base, 0, "not read by the framework")                                                \
    X(double, price_inc, 0, "not read by the framework")                                                 \
    X(bool, changed, false, "bought and not yet applied; the behaviour clears it")                       \
    X(std::optional<Name>, name, {}, "power name")                                                       \
    X(Value, enc_icon, {}, "encyclopedia icon")                                                          \
    X(PowerUpgradeHook, on_power_upgrade, nullptr, "called when a soldier applies a level")
/// One purchasable power of a tower or soldier.
struct Power {
    // `changed` is a single flag, not a count. Two levels bought before the behaviour looks leave
    // it true once with `level` at 2, so the behaviour has to apply the state for the current
    // level and not add one step per flag. It also has to clear the flag afterwards, or the same
    // purchase is applied again at the next look. `on_power_upgrade` may be null and receives the
    // Power by reference without const, so it can change the very record it is given.
    ZQ_POWER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Power)

/// The powers of a tower by name, held as its free fields.
struct Powers {
    // The power names are data, not members, so a lookup by a wrong name cannot be caught when
    // compiling. The entries are Power records, each with its own `level` and `changed`, and the
    // powers of one tower are bought and applied independently of each other.
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Powers)

#define ZQ_USER_POWER_FIELDS(X)                                                                   \
    X(double, level, 1, "power level")                                                           \
    X(std::optional<double>, xp_per_use, {}, "experience the power earns per use")              \
    X(Value, power_id, {}, "the power's key among the selected powers")                          \
    X(std::optional<Name>, custom_pointer_name, {}, "not read by the framework")
/// A power the player casts on the stage.
struct UserPower {
    // A player power starts at level 1, unlike a purchasable Power, which starts at 0 and is
    // unbought until then. `power_id` is a Value, so the key keeps whatever kind the selection
    // uses; compare it as a Value and do not assume a number or a string.
    ZQ_USER_POWER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(UserPower)

/// Marks a consumable item the player uses on the stage.
struct UserItem {
    // The presence of this component is the whole message; what the item does has to come from the
    // entity's other components or from `extra`.
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(UserItem)

#define ZQ_WATER_FIELDS(X)                                                                                    \
    X(std::uint32_t, vis_bans, F_BLOCK | F_SKELETON, "F_* bits pushed onto the bans while in water")         \
    X(double, speed_factor, 1, "multiplies the walking speed while in water")                                \
    X(std::optional<Vec2>, health_bar_offset, {}, "health bar offset while in water")                        \
    X(bool, health_bar_hidden, false, "health bar hidden while in water")                                    \
    X(std::optional<Vec2>, hit_offset, {}, "unit hit offset while in water")                                 \
    X(std::optional<Vec2>, mod_offset, {}, "unit modifier offset while in water")                            \
    X(bool, remove_modifiers, false, "every modifier is removed on entering water")                          \
    X(std::vector<Name>, remove_modifier_templates, {}, "modifiers of these templates are removed on entering water") \
    X(std::string, sprite_suffix, "_water", "appended to every sprite prefix while in water")                \
    X(Value, angles_flip_vertical, (Table::make_record({{"walk", true}})), "replaces every sprite's while in water") \
    X(std::optional<MinMax>, hide_sprites_range, {}, "{from, to} sprite indexes hidden while in water")      \
    X(Name, splash_fx, "fx_enemy_splash", "effect at each step between water and land, sized by unit size")  \
    X(std::optional<double>, ignore_pi, {}, "path on which terrain changes are ignored")                     \
    X(std::optional<std::uint32_t>, last_terrain_type, {}, "TERRAIN_* type seen by the previous check")
/// The water form of a walking enemy.
struct Water {
    // These settings replace or extend the land values only while the enemy is in water, so what
    // is changed on entering has to be put back on leaving. `last_terrain_type` makes that work
    // once per crossing: a check compares the terrain with the stored type and finds no step when
    // they agree. Without it the suffix could be added again at each check, turning "walk_water"
    // into "walk_water_water". An empty optional offset means that the enemy has no special one
    // for water. `remove_modifiers` takes off every modifier, while the template list is for
    // removing chosen ones.
    ZQ_WATER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Water)

#define ZQ_CLIFF_FIELDS(X)                                                                                     \
    X(std::uint32_t, vis_bans, F_BLOCK | F_SKELETON | F_LAVA | F_DRILL, "F_* bits pushed onto the bans on a cliff") \
    X(double, speed_factor, 0.7, "multiplies the walking speed on a cliff")                                   \
    X(std::vector<double>, hide_sprite_ids, {}, "indexes of the sprites hidden on a cliff")                   \
    X(std::string, sprite_suffix, "_cliff", "appended to the prefix of the shown sprites on a cliff")         \
    X(std::optional<Vec2>, fall_to_pos, {}, "where the enemy falls when it dies on the cliff")                \
    X(double, fall_accel, 300, "growth of the falling speed, units per second squared")                      \
    X(std::optional<std::uint32_t>, last_terrain_type, {}, "TERRAIN_* type seen by the previous check")
/// The cliff-climbing form of a walking enemy.
struct Cliff {
    // This works like the water form, with its own bans, suffix and remembered terrain. The
    // default factor slows the climb: an enemy walking at 50 units per second climbs at 50 x 0.7 =
    // 35. Sprites named in `hide_sprite_ids` do not get the suffix, as it goes only to those still
    // shown. With the default `fall_accel` a falling body gains 150 units per second in each half
    // second, so a short drop is over quickly; an absent `fall_to_pos` gives no place to fall to.
    ZQ_CLIFF_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Cliff)

#define ZQ_SPAWNER_FIELDS(X)                                                                                  \
    X(std::vector<double>, allowed_subpaths, (std::vector<double>{1, 2, 3}), "lanes the spawns may use")     \
    X(std::optional<Name>, animation_loop, {}, "looped while releasing")                                     \
    X(std::optional<Name>, animation_end, {}, "played once after releasing; then the spawner goes")          \
    X(std::optional<Name>, animation_start, {}, "played once before releasing")                              \
    X(bool, check_node_valid, false, "a spawn on an invalid node is skipped")                                \
    X(double, count, 0, "spawns per release")                                                                \
    X(std::optional<Name>, count_group_name, {}, "counter each spawn joins")                                 \
    X(std::optional<Name>, count_group_type, {}, "COUNT_GROUP_* kind of that counter")                       \
    X(std::optional<double>, count_group_max, {}, "count at which releasing stops")                          \
    X(double, cycle_time, 0, "seconds between spawns")                                                       \
    X(Name, entity, "", "template spawned")                                                                  \
    X(bool, eternal, false, "never counts as a live enemy source")                                           \
    X(std::optional<Vec2>, forced_waypoint_offset, {}, "spawns first walk to the spawner position plus this") \
    X(Name, initial_spawn_animation, "idle", "first animation of each spawn")                                \
    X(bool, keep_gold, false, "spawns keep their gold; otherwise it is set to 0")                            \
    X(std::optional<Name>, name, {}, "name for wave commands")                                               \
    X(double, node_offset, 0, "nodes added to ni for each spawn")                                            \
    X(Value, patch_props, {}, "nested field values merged into each spawn")                                  \
    X(Vec2, pos_offset, (Vec2{0, 0}), "spawn position relative to the spawner")                              \
    X(std::optional<MinMax>, random_cycle, {}, "range of random seconds between spawns, replacing cycle_time") \
    X(bool, random_subpath, false, "each spawn takes a random allowed lane, else the lanes in turn")        \
    X(std::optional<MinMax>, random_node_offset_range, {}, "range of a random whole node offset, replacing node_offset") \
    X(bool, use_node_pos, false, "spawns start at their node's position")                                    \
    X(std::optional<double>, pi, {}, "path of the spawns; none: the nearest node's")                         \
    X(std::optional<double>, spi, {}, "lane of the spawns; none: the nearest node's")                        \
    X(std::optional<double>, ni, {}, "node of the spawns; none: the nearest node")                           \
    X(bool, interrupt, false, "stop releasing, also ending the wait between spawns")                         \
    X(Value, spawn_data, {}, "data handed to each spawn")
/// A stage object releasing enemies onto a path.
struct Spawner {
    // Several fields overrule others: `random_cycle` replaces `cycle_time`, and
    // `random_node_offset_range` replaces `node_offset`, so setting both members of a pair leaves
    // the plain one without effect. With `count` 5 and `cycle_time` 0.4, the first and last spawns
    // are 4 x 0.4 = 1.6 seconds apart. By default the lanes are used in turn, 1, 2, 3, then 1
    // again. `keep_gold` is off, so released enemies pay nothing unless the template asks for it.
    // `interrupt` also cuts a wait short, so a long cycle does not delay the stop.
    ZQ_SPAWNER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
// `count` defaults to 0 and `entity` to an empty name, so a template has to give both before
// anything is released. The three count_group fields describe one counter and belong together: a
// maximum has nothing to be compared with unless the name and kind say which counter it means.
ZQ_DECLARE_SCHEMA(Spawner)

#define ZQ_GRAVEYARD_FIELDS(X)                                                                            \
    X(double, dead_time, 0.5, "seconds a body lies before it is raised")                                 \
    X(double, spawn_interval, 0.1, "seconds between raises")                                             \
    X(Value, spawns_by_health, {}, "raise table by health; read by stage behaviours")                      \
    X(Value, spawn_pos, {}, "where raised units appear; read by stage behaviours")                                             \
    X(std::vector<Name>, excluded_templates, {}, "bodies of these templates are never raised")           \
    X(std::uint32_t, vis_bans, 0, "F_* bans of the body filter")                             \
    X(std::uint32_t, vis_flags, 0, "F_* flags of the body filter")                            \
    X(std::uint32_t, vis_has, 0, "F_* bits a body must have")                                            \
    X(std::optional<double>, pi, {}, "path the raised units walk")                                       \
    X(std::optional<double>, check_interval, {}, "seconds added to dead_time while the stage waits for it")                    \
    X(bool, interrupt, false, "stop raising; the stage stops waiting at once")
/// A place that raises dead units.
struct Graveyard {
    // A body has to lie for `dead_time` first, and raises are then spaced by `spawn_interval`: ten
    // bodies that are all ready take 9 x 0.1 = 0.9 seconds from the first raise to the last. While
    // the stage waits for the graveyard, `check_interval` lengthens the time, so 1 added to the
    // default 0.5 gives 1.5 seconds. `vis_has` at 0 asks for no bits and so rules out no body,
    // while a value with two bits needs both. `interrupt` ends the raising and the stage's waiting
    // together.
    ZQ_GRAVEYARD_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Graveyard)

// Picked enemies are out of the world while they travel, so the tunnel holds
// the entities themselves rather than ids.
#define ZQ_TUNNEL_FIELDS(X)                                                                                   \
    X(std::optional<double>, pick_pi, {}, "path enemies are taken from")                                     \
    X(std::optional<double>, pick_ni, {}, "node from which enemies are taken; none: the end node minus 1")   \
    X(std::optional<double>, place_pi, {}, "path enemies are put back on")                                   \
    X(std::optional<double>, place_ni, {}, "node enemies are put back at; none: 1")                          \
    X(double, speed_factor, 2, "multiplies an enemy's speed for the time it spends inside")                  \
    X(std::vector<std::shared_ptr<Entity>>, picked_enemies, {}, "enemies inside, out of the world")          \
    X(std::optional<Name>, pick_fx, {}, "effect at each pick")                                               \
    X(std::optional<Name>, place_fx, {}, "effect at each placement")                                         \
    X(double, entrance_nodes, 15, "not read by the framework")                                               \
    X(double, exit_nodes, 15, "not read by the framework")                                                   \
    X(std::optional<Name>, name, {}, "tunnel name")
/// A path tunnel moving enemies from one path to another.
struct Tunnel {
    // The shared pointers in `picked_enemies` keep the travellers alive while the world does not
    // hold them; clearing the list early can destroy enemies that have no other owner, and they
    // would never come out. The defaults join the ends of two paths: with an end node of 120,
    // enemies are taken from node 119 and put back at node 1 of the other path. `speed_factor`
    // holds only for the time inside, so an enemy moving at 40 goes at 80 and must be back at 40
    // when it is placed.
    ZQ_TUNNEL_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Tunnel)

#define ZQ_TELEPORT_FIELDS(X)                                                                                 \
    X(double, min_distance, 0, "a rally point farther than this is reached by teleport")                     \
    X(std::vector<Name>, animations, (std::vector<Name>{"teleport_out", "teleport_in"}), "played before and after the jump") \
    X(double, delay, 0, "seconds hidden between them")
/// A hero's teleport to a far rally point.
struct Teleport {
    // The comparison is strict, so a point exactly at `min_distance` is walked to, and the default
    // 0 makes nearly every order a teleport. The order of `animations` matters: the first is
    // played before the jump and the second after it, so a template that replaces the list has to
    // give both.
    ZQ_TELEPORT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Teleport)

#define ZQ_TRANSFER_FIELDS(X)                                                                               \
    X(double, min_distance, 0, "a rally point farther than this is reached by fast travel")                \
    X(std::vector<Name>, animations, (std::vector<Name>{"transfer_start", "transfer_loop", "transfer_end"}), \
      "start, travel and end animations")                                                                  \
    X(double, extra_speed, 3 * FPS, "units per second added to the walking speed while travelling")
/// A hero's fast travel to a far rally point.
struct Transfer {
    // `extra_speed` is added, not multiplied, so a slow hero gains relatively more than a fast
    // one. The default amounts to 3 units per frame, written per second: a hero walking at 60
    // travels at 60 + 3 x FPS. The three animations are taken by position, with the travel
    // animation in the middle, so a replacing list must keep that order.
    ZQ_TRANSFER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Transfer)

#define ZQ_TAUNTS_FIELDS(X)                                                                    \
    X(double, delay_min, 15, "shortest pause between repeated taunts, seconds")               \
    X(double, delay_max, 20, "longest pause between repeated taunts, seconds")                \
    X(double, duration, 4, "seconds a balloon shows")                                         \
    X(Value, sets, Table::make(), "map of set name to taunt_set record")                      \
    X(Vec2, offset, (Vec2{0, 0}), "balloon offset")                                           \
    X(std::optional<Name>, decal_name, {}, "balloon template")                                \
    X(double, ts, 0, "time stamp")                                                            \
    X(double, next_ts, 0, "not read by the framework")
/// Speech balloons of a stage object.
struct Taunts {
    // The pause between repeated taunts lies between the two delays, so `delay_min` must not
    // exceed `delay_max`; with the defaults it is 15 to 20 seconds. `duration` is well below the
    // shortest pause, and a template that raises it should keep it there if balloons are not to
    // overlap. `sets` is keyed by name and starts as an empty table.
    ZQ_TAUNTS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Taunts)

#define ZQ_TAUNT_SET_FIELDS(X)                                                                  \
    X(std::optional<std::string>, format, {}, "format of the text key, given the index")       \
    X(double, start_idx, 1, "first index picked from")                                         \
    X(double, end_idx, 1, "last index picked from")                                            \
    X(std::optional<std::vector<double>>, idxs, {}, "explicit indexes picked from")            \
    X(std::optional<Name>, decal_name, {}, "balloon template")                                 \
    X(std::optional<Vec2>, pos, {}, "balloon position")
/// One set of taunt texts.
struct TauntSet {
    // Both ends of the index range count, so 1 to 3 offers three texts, and the default 1 to 1
    // offers just one. `idxs` is for numbers that do not form a run, such as 2, 5 and 9. Each
    // index that can be picked has to lead to an existing text key once it is put into `format`.
    ZQ_TAUNT_SET_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(TauntSet)

#define ZQ_MOON_FIELDS(X)                                                          \
    X(bool, active, false, "not read by the framework")                           \
    X(std::optional<double>, speed_factor, {}, "not read by the framework")       \
    X(std::optional<double>, damage_factor, {}, "not read by the framework")      \
    X(std::optional<double>, regen_hp, {}, "not read by the framework")           \
    X(std::optional<Name>, transform_name, {}, "not read by the framework")       \
    X(std::optional<double>, lifesteal_damage_factor, {}, "not read by the framework")
/// Carried for other editions; nothing reads it here.
struct Moon {
    ZQ_MOON_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Moon)

#define ZQ_GLARE_ZQ5_FIELDS(X)                                                     \
    X(bool, active, false, "not read by the framework")                           \
    X(double, regen_hp, 0, "not read by the framework")                           \
    X(std::optional<double>, speed_factor, {}, "not read by the framework")       \
    X(std::optional<double>, damage_factor, {}, "not read by the framework")      \
    X(EntityHook, on_start_glare, nullptr, "not read by the framework")           \
    X(EntityHook, on_end_glare, nullptr, "not read by the framework")
/// Carried for other editions; nothing reads it here.
struct GlareZq5 {
    ZQ_GLARE_ZQ5_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(GlareZq5)

#define ZQ_CORRUPTION_ZQ5_FIELDS(X)                                                \
    X(double, count, 0, "not read by the framework")                              \
    X(double, limit, 3, "not read by the framework")                              \
    X(EntityHook, on_corrupt, nullptr, "not read by the framework")               \
    X(std::optional<Name>, spawn, {}, "not read by the framework")                \
    X(bool, enabled, true, "not read by the framework")
/// Carried for other editions; nothing reads it here.
struct CorruptionZq5 {
    ZQ_CORRUPTION_ZQ5_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(CorruptionZq5)

#define ZQ_ENDLESS_FIELDS(X) \
    X(Value, factor_map, {}, "list of {progression key, field path, rounding flag} scaled in endless mode")
/// Stats of an entity scaled by the endless-mode progression.
struct Endless {
    // Each entry of `factor_map` ties one progression key to one field path, so a stat that is to
    // grow in endless mode has to be listed here by its path. Renaming a field in one of the lists
    // above also means changing the paths that name it, since they are data and the compiler does
    // not check them. The rounding flag is for stats that must stay whole numbers.
    ZQ_ENDLESS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Endless)

#define ZQ_PLANT_FIELDS(X)                                      \
    X(double, block_count, 0, "not read by the framework")     \
    X(bool, blocked, false, "not read by the framework")
/// Carried for other editions; nothing reads it here.
struct Plant {
    ZQ_PLANT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Plant)

/// Carried for other editions; nothing reads it here.
struct Crystal {
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Crystal)


/// Registers the prototypes of this family.
void register_role_components(EntityDb& db);

}  // namespace zq

// `enemy`, `soldier`, `hero`, `powers`, `tower` and `barrack` stand in the
// entity's hot list (entity.hpp).
#define ZQ_ROLE_ENTITY_COMPONENTS(X)                                                               \
    X(Ref<TowerHolder>, tower_holder, {}, "empty build spot")                                      \
    X(TowerUpgradeDataSlot, tower_upgrade_persistent_data, {}, "state kept through upgrades")      \
    X(Ref<Reinforcement>, reinforcement, {}, "temporary soldier")                                  \
    X(Ref<HeroSkill>, hero_skill, {}, "one hero skill")                                            \
    X(Ref<Power>, power, {}, "one purchasable power")                                              \
    X(Ref<UserPower>, user_power, {}, "power the player casts")                                    \
    X(Ref<UserItem>, user_item, {}, "consumable item the player uses")                             \
    X(Ref<Water>, water, {}, "water form of a walking enemy")                                      \
    X(Ref<Cliff>, cliff, {}, "cliff form of a walking enemy")                                      \
    X(Ref<Spawner>, spawner, {}, "releases enemies onto a path")                                   \
    X(Ref<Graveyard>, graveyard, {}, "raises dead units")                                          \
    X(Ref<Tunnel>, tunnel, {}, "moves enemies between paths")                                      \
    X(Ref<Teleport>, teleport, {}, "hero teleport")                                                \
    X(Ref<Transfer>, transfer, {}, "hero fast travel")                                             \
    X(Ref<Taunts>, taunts, {}, "speech balloons")                                                  \
    X(Ref<TauntSet>, taunt_set, {}, "one set of taunt texts")                                      \
    X(Ref<Moon>, moon, {}, "other editions only")                                                  \
    X(Ref<GlareZq5>, glare_zq5, {}, "other editions only")                                         \
    X(Ref<CorruptionZq5>, corruption_zq5, {}, "other editions only")                               \
    X(Ref<Endless>, endless, {}, "endless-mode scaling")                                           \
    X(Ref<Plant>, plant, {}, "other editions only")                                                \
    X(Ref<Crystal>, crystal, {}, "other editions only")
