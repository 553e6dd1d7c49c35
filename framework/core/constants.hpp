#pragma once
// Program-wide constants of the game: world units and reference sizes, draw
// layers, GUI modes, the bit families of damage, vision, terrain and path
// nodes, game modes and difficulties, small lookup tables, and the selectors
// that pick a value by the build target. Values never change during a run;
// the gray-blood build swaps the blood colour through `blood_color_for`
// instead of changing `BLOOD_RED`.
//
// Families whose values are ours to choose follow one rule: bit families
// are distinct single bits with masks that are the union of their members;
// every other family is the lower-case text of its member's name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

// ---------------------------------------------------------------------------
// Edition switches and the build target. Data files never see these.

/// The game of this build.
inline constexpr std::string_view ZQ_GAME = "zq6";
/// Sequel editions share the behaviour this game is written for.
inline constexpr bool IS_SEQUEL = true;
inline constexpr bool IS_ZQ5 = false;
inline constexpr bool IS_ZQ6 = true;
inline constexpr bool IS_TREVANE = false;

/// The build target; an empty string means the dimension is unset.
struct BuildTarget {
    std::string game, target, platform, os;
};

inline constexpr std::string_view OV_PHONE = "phone";
inline constexpr std::string_view OV_TABLET = "tablet";
inline constexpr std::string_view OV_DESKTOP = "desktop";
inline constexpr std::string_view OV_CONSOLE = "console";

// ---------------------------------------------------------------------------
// Target selectors.

/// The target's value of a dimension ("game", "target", "platform", "os");
/// nullptr for any other dimension or when the value is unset.
const std::string* ov_dimension_value(const BuildTarget& target, std::string_view dimension);

/// Position of the first of `count` keys equal to the target's value of
/// `dimension`; nothing when none matches or the dimension has no value.
/// `key_at(i)` gives key i, or nothing for a key that can never match.
/// Both selector forms select through this one rule.
template <typename KeyAt>
std::optional<std::size_t> ov_find(const BuildTarget& target, std::string_view dimension, std::size_t count,
                                   KeyAt&& key_at) {
    const std::string* current = ov_dimension_value(target, dimension);
    if (!current) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string_view> key = key_at(i);
        if (key && *key == *current) return i;
    }
    return std::nullopt;
}

/// Value form of the selector, for data files: `pairs` is flattened key,
/// value, key, value ...; gives the value of the first pair whose key equals
/// the target's value of `dimension`, else `def`. Keys that are not strings
/// never match; a trailing key without a value is ignored.
Value ov_select(const BuildTarget& target, std::string_view dimension, const Value& def,
                std::span<const Value> pairs);

/// One key and value of a typed selector call.
template <typename T>
struct OvPair {
    std::string_view key;
    T value;
};

/// Pairs of a typed selector call; the value type comes from the default.
template <typename T>
using OvPairs = std::initializer_list<OvPair<std::type_identity_t<T>>>;

/// The value of the first pair whose key equals the target's value of
/// `dimension` ("game", "target", "platform" or "os"), else `def`.
template <typename T>
T OV(const BuildTarget& target, std::string_view dimension, T def, OvPairs<T> pairs) {
    const auto at = ov_find(target, dimension, pairs.size(),
                            [&](std::size_t i) -> std::optional<std::string_view> { return pairs.begin()[i].key; });
    return at ? pairs.begin()[*at].value : def;
}

/// `OV` on the game.
template <typename T>
T OVG(const BuildTarget& target, T def, OvPairs<T> pairs) {
    return OV<T>(target, "game", std::move(def), pairs);
}
/// `OV` on the target device.
template <typename T>
T OVT(const BuildTarget& target, T def, OvPairs<T> pairs) {
    return OV<T>(target, "target", std::move(def), pairs);
}
/// `OV` on the platform.
template <typename T>
T OVP(const BuildTarget& target, T def, OvPairs<T> pairs) {
    return OV<T>(target, "platform", std::move(def), pairs);
}
/// `OV` on the operating system.
template <typename T>
T OVO(const BuildTarget& target, T def, OvPairs<T> pairs) {
    return OV<T>(target, "os", std::move(def), pairs);
}
/// `OVT` with one value for each of the four targets.
template <typename T>
T OVtargets(const BuildTarget& target, T def, std::type_identity_t<T> phone, std::type_identity_t<T> tablet,
            std::type_identity_t<T> desktop, std::type_identity_t<T> console) {
    return OVT<T>(target, std::move(def),
                  {{OV_PHONE, std::move(phone)},
                   {OV_TABLET, std::move(tablet)},
                   {OV_DESKTOP, std::move(desktop)},
                   {OV_CONSOLE, std::move(console)}});
}
/// `mobile` on phones and tablets, else `def`.
template <typename T>
T OVm(const BuildTarget& target, T def, std::type_identity_t<T> mobile) {
    return OVT<T>(target, std::move(def), {{OV_PHONE, mobile}, {OV_TABLET, mobile}});
}
/// `other` on desktop and console targets, else `def`.
template <typename T>
T OVnm(const BuildTarget& target, T def, std::type_identity_t<T> other) {
    return OVT<T>(target, std::move(def), {{OV_DESKTOP, other}, {OV_CONSOLE, other}});
}

// ---------------------------------------------------------------------------
// World and screen.

/// Marker for an absent value in saved overrides; data files name it "NULL"
/// (the C++ name avoids the standard macro).
inline constexpr std::string_view NULL_MARKER = "__NULL__";
/// Frames per second of every duration written in frames.
inline constexpr double FPS = 30;
/// Vertical scale of elliptic ranges.
inline constexpr double ASPECT = 0.7;
inline constexpr double REF_W = 1024;
inline constexpr double REF_H = 768;
/// Margin of a 16:9 view beyond the reference width, rounded down.
inline constexpr double REF_OX = 170;
inline constexpr double GUI_REF_W = 1728;
inline constexpr double GUI_REF_H = 768;
inline constexpr double WIDE_SCREEN_ASPECT = 1.775;
inline constexpr double ASPECT_16_9 = WIDE_SCREEN_ASPECT;
inline constexpr double ULTRAWIDE_SCREEN_ASPECT = 2.053125;
inline constexpr double ASPECT_2_053 = ULTRAWIDE_SCREEN_ASPECT;
/// Seconds of one hover highlight pulse.
inline constexpr double HOVER_PULSE_PERIOD = 0.66;
inline constexpr double HOVER_PULSE_ALPHA_MAX = 1;
inline constexpr double HOVER_PULSE_ALPHA_MIN = 0.6;
/// The pulse range on the 0-255 alpha scale of the stage.
inline constexpr double HOVER_PULSE_ALPHA_MAX_INGAME = 229.5;
inline constexpr double HOVER_PULSE_ALPHA_MIN_INGAME = 153;

/// Narrowest aspect shown without bars.
double MIN_SCREEN_ASPECT(const BuildTarget& target);
/// Widest aspect shown without bars.
double MAX_SCREEN_ASPECT(const BuildTarget& target);
/// Extra pick margin, in world units, when dragging entities.
double DRAG_ENTITY_LOOKUP_MARGIN(const BuildTarget& target);

/// Safe-frame margins in reference units.
struct SafeFrame {
    double r = 0, t = 0, l = 0, b = 0;
};
/// Default margins from a window aspect upward.
struct SafeFrameDefault {
    double aspect;
    SafeFrame margins;
};
/// Default safe-frame margins; key 0 serves every narrower aspect.
inline constexpr std::array<SafeFrameDefault, 3> SAFE_FRAME_DEFAULTS{{
    {ULTRAWIDE_SCREEN_ASPECT, {14, 6, 14, 10}},
    {WIDE_SCREEN_ASPECT, {4, 6, 4, 6}},
    {0, {4, 6, 4, 6}},
}};
/// The default margins of the largest aspect key not above `aspect`.
SafeFrame safe_frame_default(double aspect);

/// Pixel height of a texture size name.
struct TextureSizeAlias {
    std::string_view name;
    double height;
};
inline constexpr std::array<TextureSizeAlias, 6> TEXTURE_SIZE_ALIAS{{
    {"fullhd", 1080},
    {"ipad", 768},
    {"ipadhd", 1536},
    {"iphone", 480},
    {"iphonehd", 960},
    {"uhd", 2160},
}};
/// The pixel height of a texture size name, if it has one.
std::optional<double> find_texture_size_alias(std::string_view name);

/// Divisor of the texture scale for one texture size and screen item.
struct TextureSizeFactor {
    std::string_view texture_size;
    std::string_view item;
    double factor;
};
inline constexpr std::array<TextureSizeFactor, 2> TEXTURE_SIZE_FACTOR{{
    {"iphonehd", "game", 0.95},
    {"iphonehd", "game_editor", 0.95},
}};
/// The factor of a texture size and screen item, if there is one.
std::optional<double> find_texture_size_factor(std::string_view texture_size, std::string_view item);

/// Base scale of the views for one game and target.
struct BaseScaleOv {
    std::string_view game;
    std::string_view target;
    double scale;
};
inline constexpr std::array<BaseScaleOv, 1> BASE_SCALE_OV{{
    {"zq6", "desktop", 0.48},
}};
/// The base scale for the target's game and device; nothing without an
/// entry, so the caller's own default applies.
std::optional<double> find_base_scale(const BuildTarget& target);

// ---------------------------------------------------------------------------
// Draw layers: the `z` of sprites and render frames, higher on top.

inline constexpr double Z_BACKGROUND = 1000;
inline constexpr double Z_BACKGROUND_BETWEEN = 1100;
inline constexpr double Z_BACKGROUND_COVERS = 1200;
inline constexpr double Z_TOWER_BASES = 1300;
inline constexpr double Z_DECALS = 1400;
inline constexpr double Z_GUI_DECALS = 2000;
inline constexpr double Z_OBJECTS = 3000;
inline constexpr double Z_OBJECTS_COVERS = 3100;
inline constexpr double Z_FLYING_HEROES = 3150;
inline constexpr double Z_BULLET_PARTICLES = 3200;
inline constexpr double Z_EFFECTS = 3300;
inline constexpr double Z_BULLETS = 3400;
inline constexpr double Z_OBJECTS_SKY = 3500;
inline constexpr double Z_SCREEN_FIXED = 3900;
inline constexpr double Z_GUI = 4000;

// ---------------------------------------------------------------------------
// In-game GUI modes.

inline constexpr std::string_view GUI_MODE_IDLE = "IDLE";
inline constexpr std::string_view GUI_MODE_RALLY_TOWER = "RALLY_TOWER";
inline constexpr std::string_view GUI_MODE_RALLY_HERO = "RALLY_HERO";
inline constexpr std::string_view GUI_MODE_RALLY_RE = "RALLY_RE";
inline constexpr std::string_view GUI_MODE_POWER_1 = "POWER_1";
inline constexpr std::string_view GUI_MODE_POWER_2 = "POWER_2";
inline constexpr std::string_view GUI_MODE_POWER_3 = "POWER_3";
inline constexpr std::string_view GUI_MODE_BAG = "BAG";
inline constexpr std::string_view GUI_MODE_BAG_ITEM = "BAG_ITEM";
inline constexpr std::string_view GUI_MODE_TOWER_MENU = "TOWER_MENU";
inline constexpr std::string_view GUI_MODE_PAUSE = "PAUSE";
inline constexpr std::string_view GUI_MODE_SHOP_INGAME = "SHOP_INGAME";
inline constexpr std::string_view GUI_MODE_NOTIFICATION = "NOTIFICATION";
inline constexpr std::string_view GUI_MODE_WAVE_FLAG = "WAVE_FLAG";
inline constexpr std::string_view GUI_MODE_SELECT_POINT = "SELECT_POINT";
inline constexpr std::string_view GUI_MODE_POINTER = "POINTER";
inline constexpr std::string_view GUI_MODE_DISABLED = "DISABLED";
inline constexpr std::string_view GUI_MODE_FINISHED = "FINISHED";
inline constexpr std::string_view GUI_MODE_TUTORIAL_LOCK = "TUTORIAL_LOCK";
inline constexpr std::string_view GUI_MODE_CINEMATIC_LOCK = "CINEMATIC_LOCK";
inline constexpr std::string_view GUI_MODE_ITEM_1 = "ITEM_1";
inline constexpr std::string_view GUI_MODE_ITEM_2 = "ITEM_2";
inline constexpr std::string_view GUI_MODE_ITEM_3 = "ITEM_3";
inline constexpr std::string_view GUI_MODE_DRAG_ENTITY = "DRAG_ENTITY";
inline constexpr std::string_view GUI_MODE_DRAG_RALLY_TOWER = "DRAG_RALLY_TOWER";
inline constexpr std::string_view GUI_MODE_SWAP_TOWER = "SWAP_TOWER";

// ---------------------------------------------------------------------------
// Kinds of the information record of the information panel (there is no 7).

inline constexpr double STATS_TYPE_ENEMY = 1;
inline constexpr double STATS_TYPE_SOLDIER = 2;
inline constexpr double STATS_TYPE_TOWER = 3;
inline constexpr double STATS_TYPE_TOWER_BARRACK = 4;
inline constexpr double STATS_TYPE_TOWER_MAGE = 5;
inline constexpr double STATS_TYPE_TOWER_NO_RANGE = 6;
inline constexpr double STATS_TYPE_TEXT_PORTRAIT = 8;
inline constexpr double STATS_TYPE_TEXT = 9;

// ---------------------------------------------------------------------------
// Damage type bits. 128 is left free.

inline constexpr std::uint32_t DAMAGE_TRUE = 1;
inline constexpr std::uint32_t DAMAGE_PHYSICAL = 2;
inline constexpr std::uint32_t DAMAGE_MAGICAL = 4;
inline constexpr std::uint32_t DAMAGE_EXPLOSION = 8;
inline constexpr std::uint32_t DAMAGE_ELECTRICAL = 16;
inline constexpr std::uint32_t DAMAGE_POISON = 32;
inline constexpr std::uint32_t DAMAGE_SPIKED_ARMOR = 64;
inline constexpr std::uint32_t DAMAGE_ARMOR = 256;
inline constexpr std::uint32_t DAMAGE_MAGICAL_ARMOR = 512;
/// Kills outright.
inline constexpr std::uint32_t DAMAGE_INSTAKILL = 1u << 10;
/// Kills outright; the victim is eaten: no death spawns, no revival.
inline constexpr std::uint32_t DAMAGE_EAT = 1u << 11;
/// Ignores armour; the victim disintegrates and is not revived.
inline constexpr std::uint32_t DAMAGE_DISINTEGRATE = 1u << 12;
inline constexpr std::uint32_t DAMAGE_DISINTEGRATE_BOSS = 1u << 13;
/// Never takes the last hit point.
inline constexpr std::uint32_t DAMAGE_NO_KILL = 1u << 14;
/// The victim leaves no death spawns.
inline constexpr std::uint32_t DAMAGE_NO_SPAWNS = 1u << 15;
inline constexpr std::uint32_t DAMAGE_FX_EXPLODE = 1u << 16;
inline constexpr std::uint32_t DAMAGE_FX_NOT_EXPLODE = 1u << 17;
inline constexpr std::uint32_t DAMAGE_HOST = 1u << 18;
inline constexpr std::uint32_t DAMAGE_IGNORE_SHIELD = 1u << 19;
inline constexpr std::uint32_t DAMAGE_NO_SHIELD_HIT = 1u << 20;
inline constexpr std::uint32_t DAMAGE_ONE_SHIELD_HIT = 1u << 21;
inline constexpr std::uint32_t DAMAGE_NO_LIFESTEAL = 1u << 22;
inline constexpr std::uint32_t DAMAGE_NO_DODGE = 1u << 23;
/// No damage kind: a record of this type removes nothing. A bit of its own,
/// so that a record whose type was never set is not mistaken for it.
inline constexpr std::uint32_t DAMAGE_NONE = 1u << 24;
/// The kinds that armour, magic armour and poison armour act on.
inline constexpr std::uint32_t DAMAGE_BASE_TYPES =
    DAMAGE_TRUE | DAMAGE_PHYSICAL | DAMAGE_MAGICAL | DAMAGE_EXPLOSION | DAMAGE_ELECTRICAL | DAMAGE_POISON;
/// Every damage kind; the other bits only modify how a hit plays out.
inline constexpr std::uint32_t DAMAGE_ALL_TYPES = DAMAGE_BASE_TYPES | DAMAGE_SPIKED_ARMOR | DAMAGE_ARMOR |
                                                  DAMAGE_MAGICAL_ARMOR | DAMAGE_INSTAKILL | DAMAGE_EAT |
                                                  DAMAGE_DISINTEGRATE | DAMAGE_DISINTEGRATE_BOSS;
/// Every damage bit: immunity to everything.
inline constexpr std::uint32_t DAMAGE_ALL =
    DAMAGE_ALL_TYPES | DAMAGE_NO_KILL | DAMAGE_NO_SPAWNS | DAMAGE_FX_EXPLODE | DAMAGE_FX_NOT_EXPLODE |
    DAMAGE_HOST | DAMAGE_IGNORE_SHIELD | DAMAGE_NO_SHIELD_HIT | DAMAGE_ONE_SHIELD_HIT | DAMAGE_NO_LIFESTEAL |
    DAMAGE_NO_DODGE | DAMAGE_NONE;

// Damage result bits.
inline constexpr std::uint32_t DR_DAMAGE = 1;
inline constexpr std::uint32_t DR_KILL = 2;
inline constexpr std::uint32_t DR_ARMOR = 4;
inline constexpr std::uint32_t DR_MAGICAL_ARMOR = 8;

// ---------------------------------------------------------------------------
// Vision flags. Bit 1073741824 belongs to two flags of other editions and
// has no name here; the vision dump labels it.

inline constexpr std::uint32_t F_NONE = 0;
inline constexpr std::uint32_t F_BLOCK = 1;
inline constexpr std::uint32_t F_RANGED = 2;
inline constexpr std::uint32_t F_MOD = 4;
inline constexpr std::uint32_t F_AREA = 8;
inline constexpr std::uint32_t F_HERO = 16;
inline constexpr std::uint32_t F_BOSS = 32;
inline constexpr std::uint32_t F_MINIBOSS = 64;
inline constexpr std::uint32_t F_FLYING = 128;
inline constexpr std::uint32_t F_CLIFF = 256;
inline constexpr std::uint32_t F_WATER = 512;
inline constexpr std::uint32_t F_FRIEND = 1024;
inline constexpr std::uint32_t F_ENEMY = 2048;
inline constexpr std::uint32_t F_CUSTOM = 4096;
inline constexpr std::uint32_t F_LETHAL = 8192;
inline constexpr std::uint32_t F_LAVA = 16384;
inline constexpr std::uint32_t F_CANNIBALIZE = 32768;
inline constexpr std::uint32_t F_BLOOD = 65536;
inline constexpr std::uint32_t F_DRILL = 131072;
inline constexpr std::uint32_t F_EAT = 262144;
inline constexpr std::uint32_t F_INSTAKILL = 524288;
inline constexpr std::uint32_t F_POISON = 1048576;
inline constexpr std::uint32_t F_POLYMORPH = 2097152;
inline constexpr std::uint32_t F_STUN = 4194304;
inline constexpr std::uint32_t F_TELEPORT = 8388608;
inline constexpr std::uint32_t F_THORN = 16777216;
/// Shares its bit with `F_THORN`.
inline constexpr std::uint32_t F_TWISTER = F_THORN;
inline constexpr std::uint32_t F_SKELETON = 33554432;
inline constexpr std::uint32_t F_NET = 67108864;
inline constexpr std::uint32_t F_DISINTEGRATED = 134217728;
inline constexpr std::uint32_t F_FREEZE = 268435456;
inline constexpr std::uint32_t F_ZOMBIE_SERVANT = 536870912;
inline constexpr std::uint32_t F_SPELLCASTER = 2147483648u;
/// Every bit: as bans it makes a unit untouchable.
inline constexpr std::uint32_t F_ALL = 0xFFFFFFFFu;

/// The developer dump of vision flags: "F_ALL" for every bit, otherwise the
/// labels of the set bits from the lowest up, joined by "|" (empty for 0).
/// Bits shared with other editions' flags carry a joint label, such as
/// "F_LAVA_BURN".
std::string dump_vis_flags(std::uint32_t flags);

// ---------------------------------------------------------------------------
// Terrain bits of grid cells: types in the low byte, properties from 256 up.

inline constexpr std::uint32_t TERRAIN_NONE = 0;
inline constexpr std::uint32_t TERRAIN_LAND = 1;
inline constexpr std::uint32_t TERRAIN_WATER = 2;
inline constexpr std::uint32_t TERRAIN_CLIFF = 4;
/// Not walkable.
inline constexpr std::uint32_t TERRAIN_NOWALK = 256;
inline constexpr std::uint32_t TERRAIN_SHALLOW = 512;
inline constexpr std::uint32_t TERRAIN_FAERIE = 1024;
/// Walkable and rally-able like land.
inline constexpr std::uint32_t TERRAIN_ICE = 2048;
inline constexpr std::uint32_t TERRAIN_FLYING_NOWALK = 4096;
/// Units there show no shadow.
inline constexpr std::uint32_t TERRAIN_NO_SHADOW = 8192;
inline constexpr std::uint32_t TERRAIN_TYPES_MASK = TERRAIN_LAND | TERRAIN_WATER | TERRAIN_CLIFF;
inline constexpr std::uint32_t TERRAIN_PROPS_MASK =
    TERRAIN_NOWALK | TERRAIN_SHALLOW | TERRAIN_FAERIE | TERRAIN_ICE | TERRAIN_FLYING_NOWALK | TERRAIN_NO_SHADOW;
inline constexpr std::uint32_t TERRAIN_ALL_MASK = TERRAIN_TYPES_MASK | TERRAIN_PROPS_MASK;
/// Property bits counted from 256 upward.
inline constexpr double TERRAIN_PROPS_COUNT = 6;

// Terrain styles of tower holders: numbers formatted into holder sprite names.
inline constexpr double TERRAIN_STYLE_GRASS = 1;
inline constexpr double TERRAIN_STYLE_DESERT = 2;
inline constexpr double TERRAIN_STYLE_SNOW = 3;
inline constexpr double TERRAIN_STYLE_UNDERGROUND = 4;
inline constexpr double TERRAIN_STYLE_SEA_OF_TREES = 5;

/// A terrain style and its name.
struct TerrainStyle {
    std::string_view name;
    double style;
};
/// The styles by 1-based style number (entry n is style number n + 1).
inline constexpr std::array<TerrainStyle, 5> TERRAIN_STYLES{{
    {"TERRAIN_STYLE_GRASS", TERRAIN_STYLE_GRASS},
    {"TERRAIN_STYLE_DESERT", TERRAIN_STYLE_DESERT},
    {"TERRAIN_STYLE_SNOW", TERRAIN_STYLE_SNOW},
    {"TERRAIN_STYLE_UNDERGROUND", TERRAIN_STYLE_UNDERGROUND},
    {"TERRAIN_STYLE_SEA_OF_TREES", TERRAIN_STYLE_SEA_OF_TREES},
}};

// ---------------------------------------------------------------------------
// Game modes and difficulties: indexes of per-mode and per-difficulty lists.

inline constexpr double GAME_MODE_CAMPAIGN = 1;
inline constexpr double GAME_MODE_HEROIC = 2;
inline constexpr double GAME_MODE_IRON = 3;
inline constexpr double GAME_MODE_ENDLESS = 4;
inline constexpr double GAME_MODE_NO_HEROES = 5;
inline constexpr double GAME_MODE_EXTRA_HEROES = 6;
inline constexpr double GAME_MODE_BLITZ = 7;
inline constexpr double GAME_MODE_ZQ1 = 8;

/// Shown as casual.
inline constexpr double DIFFICULTY_EASY = 1;
inline constexpr double DIFFICULTY_NORMAL = 2;
/// Shown as veteran.
inline constexpr double DIFFICULTY_HARD = 3;
inline constexpr double DIFFICULTY_IMPOSSIBLE = 4;

// Unit sizes index three-entry lists (size names, prefixes, effect scales).
inline constexpr double UNIT_SIZE_SMALL = 1;
inline constexpr double UNIT_SIZE_MEDIUM = 2;
inline constexpr double UNIT_SIZE_LARGE = 3;
/// The default tower size.
inline constexpr double TOWER_SIZE_SMALL = 1;

// ---------------------------------------------------------------------------
// Smaller families.

inline constexpr std::string_view COUNT_GROUP_CONCURRENT = "concurrent";
inline constexpr std::string_view COUNT_GROUP_CUMULATIVE = "cumulative";

inline constexpr std::string_view MOD_TYPE_PROTECTION = "protection";
inline constexpr std::string_view MOD_TYPE_SLOW = "slow";
inline constexpr std::string_view MOD_TYPE_FAST = "fast";
inline constexpr std::string_view MOD_TYPE_TELEPORT = "teleport";
inline constexpr std::string_view MOD_TYPE_FREEZE = "freeze";
inline constexpr std::string_view MOD_TYPE_STUN = "stun";
inline constexpr std::string_view MOD_TYPE_POISON = "poison";
inline constexpr std::string_view MOD_TYPE_POLYMORPH = "polymorph";
inline constexpr std::string_view MOD_TYPE_RAGE = "rage";

// Result of one call of an attack step.
inline constexpr std::string_view A_DONE = "done";
inline constexpr std::string_view A_IN_COOLDOWN = "in_cooldown";
inline constexpr std::string_view A_NO_TARGET = "no_target";

// Path node flags of invalid path ranges.
inline constexpr std::uint32_t NF_NO_BACKWARDS = 1;
inline constexpr std::uint32_t NF_RALLY = 2;
inline constexpr std::uint32_t NF_RANGE = 4;
inline constexpr std::uint32_t NF_NO_TELEPORT = 8;
inline constexpr std::uint32_t NF_POWER_1 = 16;
inline constexpr std::uint32_t NF_ALL = NF_NO_BACKWARDS | NF_RALLY | NF_RANGE | NF_NO_TELEPORT | NF_POWER_1;

/// A colour with 0-255 channels.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 255;
};

/// A node flag with its name and the colour the path debug view draws it in.
struct NodeFlagInfo {
    std::uint32_t value;
    std::string_view name;
    Rgba color;
};
inline constexpr std::array<NodeFlagInfo, 5> NF_LIST{{
    {NF_NO_BACKWARDS, "NF_NO_BACKWARDS", {255, 64, 64, 255}},
    {NF_RALLY, "NF_RALLY", {64, 160, 255, 255}},
    {NF_RANGE, "NF_RANGE", {255, 200, 0, 255}},
    {NF_NO_TELEPORT, "NF_NO_TELEPORT", {200, 64, 255, 255}},
    {NF_POWER_1, "NF_POWER_1", {64, 220, 64, 255}},
}};

// Blood colours of units: the names of blood effects and pools.
inline constexpr std::string_view BLOOD_RED = "red";
inline constexpr std::string_view BLOOD_GRAY = "gray";
inline constexpr std::string_view BLOOD_NONE = "none";
/// The blood colour to show: in gray-blood builds `BLOOD_RED` shows as
/// `BLOOD_GRAY`; every other colour shows as itself.
std::string_view blood_color_for(std::string_view color, bool gray_blood);

/// Name of the event the goal line raises.
inline constexpr std::string_view SYSTEM_EVENT_ENEMY_REACHED_GOAL = "enemy_reached_goal";

// ---------------------------------------------------------------------------
// Health bars.

inline constexpr std::string_view HEALTH_BAR_SIZE_SMALL = "small";
inline constexpr std::string_view HEALTH_BAR_SIZE_MEDIUM = "medium";
inline constexpr std::string_view HEALTH_BAR_SIZE_LARGE = "large";
inline constexpr std::string_view HEALTH_BAR_SIZE_BOSS = "boss";

/// Width and height of one bar size for one texture size.
struct HealthBarSize {
    std::string_view texture_size;
    std::string_view type;
    Vec2 size;
};
/// Bar sizes by texture size name, "default" for any texture size not listed.
inline constexpr std::array<HealthBarSize, 4> HEALTH_BAR_SIZES{{
    {"default", HEALTH_BAR_SIZE_SMALL, {20, 3}},
    {"default", HEALTH_BAR_SIZE_MEDIUM, {28, 3}},
    {"default", HEALTH_BAR_SIZE_LARGE, {36, 4}},
    {"default", HEALTH_BAR_SIZE_BOSS, {56, 5}},
}};
/// The size of a bar type for a texture size, falling back to "default".
std::optional<Vec2> find_health_bar_size(std::string_view texture_size, std::string_view type);

/// Colours of a health bar.
struct HealthBarColors {
    Rgba bg, fg, black;
};
/// This game's bar colours; game settings that give their own replace them.
inline constexpr HealthBarColors HEALTH_BAR_COLORS{{208, 0, 23, 255}, {0, 186, 0, 255}, {0, 0, 0, 255}};

/// Arguments of one engine quad: a region of an atlas of the given size.
struct QuadArgs {
    double x, y, w, h, sw, sh;
};
/// The one-texel region that bars are stretched from, for atlases of up to
/// 1024, 2048, 4096 and more pixels on the longer side. The atlas packer
/// keeps a white 3x3 dot at the top-left corner (texel 1, 1 is its centre,
/// so filtering never reaches a neighbour).
inline constexpr std::array<QuadArgs, 4> HEALTH_BAR_CORNER_DOT_QUADS{{
    {1, 1, 1, 1, 1024, 1024},
    {1, 1, 1, 1, 2048, 2048},
    {1, 1, 1, 1, 4096, 4096},
    {1, 1, 1, 1, 8192, 8192},
}};

// ---------------------------------------------------------------------------
// Level editor property kinds, tower kinds, achievement periods, input
// kinds, device profiles, ad types and teams.

inline constexpr std::string_view PT_STRING = "string";
inline constexpr std::string_view PT_NUMBER = "number";
inline constexpr std::string_view PT_COORDS = "coords";

inline constexpr std::string_view TOWER_KIND_ARCHER = "archer";
inline constexpr std::string_view TOWER_KIND_MAGE = "mage";
inline constexpr std::string_view TOWER_KIND_ENGINEER = "engineer";
inline constexpr std::string_view TOWER_KIND_BARRACK = "barrack";

inline constexpr std::string_view P_LIFETIME = "lifetime";
inline constexpr std::string_view P_LEVEL = "level";
inline constexpr std::string_view P_WAVE = "wave";
inline constexpr std::string_view P_SESSION = "session";
inline constexpr std::string_view P_POWER_1 = "power_1";

inline constexpr std::string_view I_MOUSE = "mouse";
inline constexpr std::string_view I_TOUCH = "touch";
inline constexpr std::string_view I_KEYBOARD = "keyboard";
inline constexpr std::string_view I_GAMEPAD = "gamepad";

inline constexpr std::string_view DEVICE_PROFILE_HIGH = "high";
inline constexpr std::string_view DEVICE_PROFILE_LOW = "low";

inline constexpr std::string_view AD_TYPE_REWARDED = "rewarded";
inline constexpr std::string_view AD_TYPE_INTERSTITIAL = "interstitial";

inline constexpr std::string_view TEAM_LINIREA = "linirea";
inline constexpr std::string_view TEAM_DARK_ARMY = "dark_army";

// ---------------------------------------------------------------------------
// Signal names of the platform services and the GUI.

inline constexpr std::string_view SGN_DIRECTOR_ITEM_SHOWN = "sgn-director-item-shown";
inline constexpr std::string_view SGN_FULLADS_REWARDS_SHOWN = "sgn-fullads-rewards-shown";
inline constexpr std::string_view SGN_FULLADS_WORKFLOW_ICON_TOUCHED = "sgn-fullads-workflow-icon-touched";
inline constexpr std::string_view SGN_PS_AD_SHOW_VIDEO_FINISHED = "sgn-ps-ad-show-video-finished";
inline constexpr std::string_view SGN_PS_AD_SHOW_VIDEO_STARTED = "sgn-ps-ad-show-video-started";
inline constexpr std::string_view SGN_PS_APPSFLYER_INIT_FINISHED = "sgn-ps-appsflyer-init-finished";
inline constexpr std::string_view SGN_PS_AUTH_FINISHED = "sgn-ps-auth-finished";
inline constexpr std::string_view SGN_PS_AUTH_STARTED = "sgn-ps-auth-started";
inline constexpr std::string_view SGN_PS_CHANNEL_LOGOUT = "sgn-ps-channel-logout";
inline constexpr std::string_view SGN_PS_CHANNEL_QUIT_REQUESTED = "sgn-ps-channel-quit-requested";
inline constexpr std::string_view SGN_PS_CONSOLE_JOYSTICK_PRESENT = "sgn-ps-console-joystick-present";
inline constexpr std::string_view SGN_PS_CONSOLE_NO_JOYSTICK_PRESENT = "sgn-ps-console-no-joystick-present";
inline constexpr std::string_view SGN_PS_DEEP_LINK_CHANGED = "sgn-ps-deep-link-changed";
inline constexpr std::string_view SGN_PS_DELETE_CLOUDFILE_FINISHED = "sgn-ps-delete-cloudfile-finished";
inline constexpr std::string_view SGN_PS_DELETE_SLOT_FINISHED = "sgn-ps-delete-slot-finished";
inline constexpr std::string_view SGN_PS_HTTP_GET_FINISHED = "sgn-ps-http-get-finished";
inline constexpr std::string_view SGN_PS_NEWS_CACHED = "sgn-ps-news-cached";
inline constexpr std::string_view SGN_PS_NEWS_IMAGE_CACHED = "sgn-ps-news-image-cached";
inline constexpr std::string_view SGN_PS_NEWS_URL_CLICKED = "sgn-ps-news-url-clicked";
inline constexpr std::string_view SGN_PS_NEWS_URL_SHOWN = "sgn-ps-news-url-shown";
inline constexpr std::string_view SGN_PS_PULL_CLOUDFILE_FINISHED = "sgn-ps-pull-cloudfile-finished";
inline constexpr std::string_view SGN_PS_PUSH_CLOUDFILE_FINISHED = "sgn-ps-push-cloudfile-finished";
inline constexpr std::string_view SGN_PS_PUSH_NOTI_PERMISSION_FINISHED = "sgn-ps-push-noti-permission-finished";
inline constexpr std::string_view SGN_PS_PUSH_NOTI_SHOULD_SHOW_RATIONALE = "sgn-ps-push-noti-should-show-rationale";
inline constexpr std::string_view SGN_PS_PUSH_SETTINGS_FINISHED = "sgn-ps-push-settings-finished";
inline constexpr std::string_view SGN_PS_PUSH_SLOT_FINISHED = "sgn-ps-push-slot-finished";
inline constexpr std::string_view SGN_PS_REMOTE_BALANCE_SYNC_STARTED = "sgn-ps-remote-balance-sync-started";
inline constexpr std::string_view SGN_PS_REMOTE_BALANCE_WAVES_CACHED = "sgn-ps-remote-balance-waves-cached";
inline constexpr std::string_view SGN_PS_REMOTE_CONFIG_SYNC_FINISHED = "sgn-ps-remote-config-sync-finished";
inline constexpr std::string_view SGN_PS_SHOW_CONSENT_FORM_FINISHED = "sgn-ps-show-consent-form-finished";
inline constexpr std::string_view SGN_PS_SHOW_CONSENT_OPTIONS_FINISHED = "sgn-ps-show-consent-options-finished";
inline constexpr std::string_view SGN_PS_STATUS_CHANGED = "sgn-ps-status-changed";
inline constexpr std::string_view SGN_PS_SYNC_ACHIEVEMENTS_FINISHED = "sgn-ps-sync-achievements-finished";
inline constexpr std::string_view SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED = "sgn-ps-sync-age-range-bounds-finished";
inline constexpr std::string_view SGN_PS_SYNC_AGE_RANGE_BOUNDS_STARTED = "sgn-ps-sync-age-range-bounds-started";
inline constexpr std::string_view SGN_PS_SYNC_CONSENT_STATUS_FINISHED = "sgn-ps-sync-consent-status-finished";
inline constexpr std::string_view SGN_PS_SYNC_SETTINGS_FINISHED = "sgn-ps-sync-settings-finished";
inline constexpr std::string_view SGN_PS_SYNC_SLOTS_FINISHED = "sgn-ps-sync-slots-finished";
inline constexpr std::string_view SGN_REMOTE_CONFIG_UPDATED = "sgn-remote-config-updated";
inline constexpr std::string_view SGN_SHOP_SHOW_IAP_PROGRESS = "sgn-shop-show-iap-progress";
inline constexpr std::string_view SGN_SHOP_SHOW_MESSAGE = "sgn-shop-show-message";

// ---------------------------------------------------------------------------
// Lookup by name for data files.

/// The constant of that name as a data value (numbers, bits as whole
/// numbers, texts, tables), as data files see it: the build switches and
/// the target are unset, so target-dependent constants give their defaults.
/// Nullptr when no constant has that name. The value is shared: copy a
/// table before changing it.
const Value* find_constant(std::string_view name);

/// Every name `find_constant` knows, sorted.
std::vector<std::string_view> constant_names();

}  // namespace zq
