/*
 * Picks values by build target, searches the small tables of the header and serves constants by
 * name as data values. The selectors go through ov_find, which reads the target through
 * ov_dimension_value. For lookup by name, one builder per header table turns it into a Value,
 * make_constant_table puts these beside the single constants in a map, and constant_table keeps
 * that map for the rest of the run. find_constant and constant_names both read it, so whichever is
 * called first pays for building it. A constant added to the header stays unknown to data files
 * until it also gets a row in that map.
 */
#include "framework/core/constants.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace zq {

// Hands out a pointer into the caller's target, not a copy, so it is good only while that target
// lives and keeps its strings unchanged.
const std::string* ov_dimension_value(const BuildTarget& target, std::string_view dimension) {
    const std::string* value = nullptr;
    if (dimension == "game") value = &target.game;
    else if (dimension == "target") value = &target.target;
    else if (dimension == "platform") value = &target.platform;
    else if (dimension == "os") value = &target.os;
    // An unknown dimension and an empty string end the same way. So an empty key in a selector's
    // pairs never matches an unset target: ov_find stops before it compares any key.
    return value && !value->empty() ? value : nullptr;
}

// Pair i lies at indexes 2i and 2i + 1. With pairs {"phone", 1, "tablet", 2} and a tablet target,
// ov_find answers 1 and the result is pairs[3], which is 2.
Value ov_select(const BuildTarget& target, std::string_view dimension, const Value& def,
                std::span<const Value> pairs) {
    // The halving rounds down: five values count as two pairs, so the fifth is never read and the
    // value index below cannot run past the end.
    const auto at = ov_find(target, dimension, pairs.size() / 2, [&](std::size_t i) -> std::optional<std::string_view> {
        const std::string* key = pairs[2 * i].if_string();
        // An empty answer makes ov_find pass over this pair and go on to the next; it does not end
        // the search.
        if (!key) return std::nullopt;
        return std::string_view(*key);
    });
    // at is a pair number, not an index into pairs, hence the doubling; the added 1 steps from the
    // key to its value.
    return at ? pairs[2 * *at + 1] : def;
}

// About 1.333 unless the target is "phone", so tablets, desktops, consoles and an unset target
// share the default. The division must stay in floating point: 4 / 3 in whole numbers would give
// 1.
double MIN_SCREEN_ASPECT(const BuildTarget& target) { return OVT(target, 4.0 / 3.0, {{OV_PHONE, 1.5}}); }

// About 1.778 by default, a little above WIDE_SCREEN_ASPECT (1.775), so the two must not be
// compared for equality. Phones go up to 2.25.
double MAX_SCREEN_ASPECT(const BuildTarget& target) { return OVT(target, 16.0 / 9.0, {{OV_PHONE, 2.25}}); }

// Phones get 36 units and every other target, set or not, gets 20.
double DRAG_ENTITY_LOOKUP_MARGIN(const BuildTarget& target) { return OVT(target, 20.0, {{OV_PHONE, 36.0}}); }

// Scans the whole table and keeps the largest key that fits, so this search does not depend on the
// order of the rows. An aspect of 2.0 passes over 2.053125 and takes the 1.775 row; 2.2 takes the
// 2.053125 row with its wider side margins of 14. A 16:9 window, about 1.778, also lands on the
// 1.775 row.
SafeFrame safe_frame_default(double aspect) {
    // Stays null when no key fits, as for a negative aspect or a NaN, which fails every
    // comparison. The fallback then takes the last row, so the row with key 0 must stay last in
    // the table.
    const SafeFrameDefault* best = nullptr;
    for (const auto& entry : SAFE_FRAME_DEFAULTS) {
        // The null test comes first so that best is read only once it is set. The strict
        // comparison means that, of two rows with the same aspect, the earlier one would win.
        if (entry.aspect <= aspect && (!best || entry.aspect > best->aspect)) best = &entry;
    }
    // Key 0 covers every real window; a zero or negative aspect still gets it.
    if (!best) best = &SAFE_FRAME_DEFAULTS.back();
    return best->margins;
}

// The match is exact, letter case included: "ipadhd" gives 1536, "iPadHD" gives nothing.
std::optional<double> find_texture_size_alias(std::string_view name) {
    for (const auto& entry : TEXTURE_SIZE_ALIAS) {
        if (entry.name == name) return entry.height;
    }
    // Nothing, rather than 0, marks an unknown name, so a caller cannot take it for a height and
    // divide by it unnoticed.
    return std::nullopt;
}

// Both texts must match one row: "iphonehd" with "game" gives 0.95, while "iphonehd" with an
// unlisted item gives nothing. There is no "default" row to fall back to here, unlike the health
// bar sizes.
std::optional<double> find_texture_size_factor(std::string_view texture_size, std::string_view item) {
    for (const auto& entry : TEXTURE_SIZE_FACTOR) {
        if (entry.texture_size == texture_size && entry.item == item) return entry.factor;
    }
    return std::nullopt;
}

// Compares the two fields directly instead of going through the selectors, because a row needs
// game and device together. Game "zq6" on "desktop" gives 0.48; the same game on "phone" gives
// nothing. An unset field is an empty string, which equals no row's text.
std::optional<double> find_base_scale(const BuildTarget& target) {
    for (const auto& entry : BASE_SCALE_OV) {
        if (entry.game == target.game && entry.target == target.target) return entry.scale;
    }
    return std::nullopt;
}

// Works in two steps: first it settles which texture size's rows to use, then it looks for the bar
// type among those rows alone. With the present table "ipad" has no rows, so "ipad" and "small"
// read the "default" rows and give 20 by 3.
std::optional<Vec2> find_health_bar_size(std::string_view texture_size, std::string_view type) {
    // The search for one texture size. The name is a parameter because the final call passes
    // either the caller's name or "default".
    const auto in = [&](std::string_view size_name) -> std::optional<Vec2> {
        for (const auto& entry : HEALTH_BAR_SIZES) {
            if (entry.texture_size == size_name && entry.type == type) return entry.size;
        }
        // An unknown bar type ends here, under "default" as well, so callers must be ready for no
        // size at all.
        return std::nullopt;
    };
    // A texture size with its own table uses only that table.
    const bool listed = std::any_of(HEALTH_BAR_SIZES.begin(), HEALTH_BAR_SIZES.end(),
                                    [&](const HealthBarSize& e) { return e.texture_size == texture_size; });
    // The choice is made per texture size, not per type. If a new size is added with a row for
    // "small" only, asking it for "boss" gives nothing instead of the default 56 by 5, so a new
    // size needs a row for each bar type.
    return in(listed ? texture_size : std::string_view("default"));
}

// The result is either a constant of the program or the very view passed in. In the second case it
// points at the caller's text, which must outlive it. Only the exact text "red" is swapped, so
// "none" stays "none" in gray-blood builds.
std::string_view blood_color_for(std::string_view color, bool gray_blood) {
    return gray_blood && color == BLOOD_RED ? BLOOD_GRAY : color;
}

namespace {

// Labels of the 32 vision bits, lowest first. Bits shared with flags of other
// editions carry every name, so a dump read beside their data is unambiguous.
constexpr std::array<std::string_view, 32> k_vis_flag_labels{
    "F_BLOCK",      "F_RANGED",   "F_MOD",       "F_AREA",
    "F_HERO",       "F_BOSS",     "F_MINIBOSS",  "F_FLYING",
    "F_CLIFF",      "F_WATER",    "F_FRIEND",    "F_ENEMY",
    "F_CUSTOM",     "F_LETHAL",   "F_LAVA_BURN", "F_CANNIBALIZE",
    "F_BLOOD",      "F_DRILL_DRIDER", "F_EAT",   "F_INSTAKILL",
    "F_POISON",     "F_POLYMORPH", "F_STUN",     "F_TELEPORT",
    "F_THORN_TWISTER_RAGGIFY_NIGHTMARE", "F_SKELETON", "F_NET", "F_DISINTEGRATED",
    "F_FREEZE",     "F_ZOMBIE_SERVANT", "F_LYCAN_DARK_ELF", "F_SPELLCASTER",
};

// Every table value of this file is made here, out of line: inlined into the
// builders below, the handle's constructor trips a false maybe-uninitialized
// warning of GCC 12.
[[gnu::noinline]] Value table_value(TablePtr t) { return Value(std::move(t)); }

// The channels go in by position, red, green, blue, alpha, without names, so the order here is
// what readers of the colour rely on. A colour written without alpha carries 255 from the default
// in Rgba.
Value color_value(const Rgba& c) { return table_value(Table::make({c.r, c.g, c.b, c.a})); }

// The sub-table under a text key, made on first use.
Table& sub_table(Table& parent, std::string_view key) {
    // Anything under the key that is not a table counts as missing and is replaced by the new
    // table below.
    if (Table* t = parent.get(key).if_table()) return *t;
    TablePtr t = Table::make();
    parent.set(key, table_value(t));
    // The local handle ends with this return. The reference stays good because the parent already
    // holds the table, so the set must come before it, and the parent must outlive the use of the
    // reference.
    return *t;
}

// Keys are the aspect numbers themselves (2.053125, 1.775 and 0), not positions. A reader has to
// search for the largest key that fits, as safe_frame_default does.
Value safe_frame_defaults_value() {
    TablePtr t = Table::make();
    for (const auto& [aspect, m] : SAFE_FRAME_DEFAULTS) {
        // The aspect is wrapped in Key because this table is keyed by number, where the other
        // builders that set entries use text keys.
        t->set(Key(aspect), table_value(Table::make_record({{"r", m.r}, {"t", m.t}, {"l", m.l}, {"b", m.b}})));
    }
    return table_value(t);
}

// A flat table from name to height, so the entry "uhd" is 2160.
Value texture_size_alias_value() {
    TablePtr t = Table::make();
    for (const auto& [name, height] : TEXTURE_SIZE_ALIAS) t->set(name, height);
    return table_value(t);
}

// Two levels, texture size and then item: the entry "iphonehd" holds "game" and "game_editor",
// both 0.95. The first row makes the inner table and the second finds it again through sub_table,
// so rows of one size need not stand together.
Value texture_size_factor_value() {
    TablePtr t = Table::make();
    for (const auto& [size, item, factor] : TEXTURE_SIZE_FACTOR) sub_table(*t, size).set(item, factor);
    return table_value(t);
}

// Two levels, game and then device: "zq6" holds "desktop", which is 0.48. Other games and devices
// have no entry, just as find_base_scale gives nothing for them.
Value base_scale_ov_value() {
    TablePtr t = Table::make();
    for (const auto& [game, target, scale] : BASE_SCALE_OV) sub_table(*t, game).set(target, scale);
    return table_value(t);
}

// Entry n is the style of style number n, as holders index it.
Value terrain_styles_value() {
    // The entries are pushed in row order and the names are dropped, so the position is right only
    // while TERRAIN_STYLES lists its styles from 1 upward without gaps. A style inserted in the
    // middle would shift every later one.
    TablePtr t = Table::make();
    for (const auto& style : TERRAIN_STYLES) t->push(style.style);
    return table_value(t);
}

// Entries are {value, name, colour}, colour {r, g, b, a}.
Value nf_list_value() {
    // One entry per flag, in the order of NF_LIST. The position is not the flag: NF_RANGE is the
    // third entry, but its value is 4.
    TablePtr t = Table::make();
    for (const auto& [value, name, color] : NF_LIST) {
        // The first entry comes out as {1, "NF_NO_BACKWARDS", {255, 64, 64, 255}}, the colour
        // being a table inside the entry.
        t->push(table_value(Table::make({value, name, color_value(color)})));
    }
    return table_value(t);
}

// Two levels, texture size and then bar type: "default" holds "small" as x 20 and y 3. The table
// carries the rows alone; the fallback to "default" lives in find_health_bar_size, so code that
// indexes this table has to do it itself.
Value health_bar_sizes_value() {
    TablePtr t = Table::make();
    for (const auto& [size, type, wh] : HEALTH_BAR_SIZES) {
        sub_table(*t, size).set(type, table_value(Table::make_record({{"x", wh.x}, {"y", wh.y}})));
    }
    return table_value(t);
}

// The three colours are reached by name, but the channels inside each one by position, as
// color_value lays them out.
Value health_bar_colors_value() {
    const auto& c = HEALTH_BAR_COLORS;
    return table_value(Table::make_record(
        {{"bg", color_value(c.bg)}, {"fg", color_value(c.fg)}, {"black", color_value(c.black)}}));
}

// Entries are the engine quad's arguments {x, y, w, h, sw, sh}.
Value health_bar_corner_dot_quads_value() {
    // The entries keep the order of the header, from the 1024 atlas to the 8192 one, so a reader
    // can pick one by position. Reordering the array would give bars the wrong atlas size.
    TablePtr t = Table::make();
    for (const auto& q : HEALTH_BAR_CORNER_DOT_QUADS) {
        t->push(table_value(Table::make({q.x, q.y, q.w, q.h, q.sw, q.sh})));
    }
    return table_value(t);
}

using ConstantTable = std::unordered_map<std::string_view, Value>;

// Builds the whole map in one go. Its keys are views of string literals, which last as long as the
// program, so no name is copied. A name written twice raises no error: the map keeps one of the
// two rows.
ConstantTable make_constant_table() {
    // Data files read with the target unset, so the target-dependent
    // constants take their defaults.
    const BuildTarget unset{};
    // Nothing but the spelling ties a text to the constant beside it, so a slip in a row compiles
    // and hands data files the wrong value. A few texts differ on purpose: "NULL" stands for
    // NULL_MARKER. The target-dependent rows call their functions with the unset target, which
    // gives 4 / 3, 16 / 9 and 20.
    ConstantTable table{
        {"OV_PHONE", OV_PHONE},
        {"OV_TABLET", OV_TABLET},
        {"OV_DESKTOP", OV_DESKTOP},
        {"OV_CONSOLE", OV_CONSOLE},
        {"NULL", NULL_MARKER},
        {"FPS", FPS},
        {"ASPECT", ASPECT},
        {"REF_W", REF_W},
        {"REF_H", REF_H},
        {"REF_OX", REF_OX},
        {"GUI_REF_W", GUI_REF_W},
        {"GUI_REF_H", GUI_REF_H},
        {"WIDE_SCREEN_ASPECT", WIDE_SCREEN_ASPECT},
        {"ASPECT_16_9", ASPECT_16_9},
        {"ULTRAWIDE_SCREEN_ASPECT", ULTRAWIDE_SCREEN_ASPECT},
        {"ASPECT_2_053", ASPECT_2_053},
        {"HOVER_PULSE_PERIOD", HOVER_PULSE_PERIOD},
        {"HOVER_PULSE_ALPHA_MAX", HOVER_PULSE_ALPHA_MAX},
        {"HOVER_PULSE_ALPHA_MIN", HOVER_PULSE_ALPHA_MIN},
        {"HOVER_PULSE_ALPHA_MAX_INGAME", HOVER_PULSE_ALPHA_MAX_INGAME},
        {"HOVER_PULSE_ALPHA_MIN_INGAME", HOVER_PULSE_ALPHA_MIN_INGAME},
        {"Z_BACKGROUND", Z_BACKGROUND},
        {"Z_BACKGROUND_BETWEEN", Z_BACKGROUND_BETWEEN},
        {"Z_BACKGROUND_COVERS", Z_BACKGROUND_COVERS},
        {"Z_TOWER_BASES", Z_TOWER_BASES},
        {"Z_DECALS", Z_DECALS},
        {"Z_GUI_DECALS", Z_GUI_DECALS},
        {"Z_OBJECTS", Z_OBJECTS},
        {"Z_OBJECTS_COVERS", Z_OBJECTS_COVERS},
        {"Z_FLYING_HEROES", Z_FLYING_HEROES},
        {"Z_BULLET_PARTICLES", Z_BULLET_PARTICLES},
        {"Z_EFFECTS", Z_EFFECTS},
        {"Z_BULLETS", Z_BULLETS},
        {"Z_OBJECTS_SKY", Z_OBJECTS_SKY},
        {"Z_SCREEN_FIXED", Z_SCREEN_FIXED},
        {"Z_GUI", Z_GUI},
        {"GUI_MODE_IDLE", GUI_MODE_IDLE},
        {"GUI_MODE_RALLY_TOWER", GUI_MODE_RALLY_TOWER},
        {"GUI_MODE_RALLY_HERO", GUI_MODE_RALLY_HERO},
        {"GUI_MODE_RALLY_RE", GUI_MODE_RALLY_RE},
        {"GUI_MODE_POWER_1", GUI_MODE_POWER_1},
        {"GUI_MODE_POWER_2", GUI_MODE_POWER_2},
        {"GUI_MODE_POWER_3", GUI_MODE_POWER_3},
        {"GUI_MODE_BAG", GUI_MODE_BAG},
        {"GUI_MODE_BAG_ITEM", GUI_MODE_BAG_ITEM},
        {"GUI_MODE_TOWER_MENU", GUI_MODE_TOWER_MENU},
        {"GUI_MODE_PAUSE", GUI_MODE_PAUSE},
        {"GUI_MODE_SHOP_INGAME", GUI_MODE_SHOP_INGAME},
        {"GUI_MODE_NOTIFICATION", GUI_MODE_NOTIFICATION},
        {"GUI_MODE_WAVE_FLAG", GUI_MODE_WAVE_FLAG},
        {"GUI_MODE_SELECT_POINT", GUI_MODE_SELECT_POINT},
        {"GUI_MODE_POINTER", GUI_MODE_POINTER},
        {"GUI_MODE_DISABLED", GUI_MODE_DISABLED},
        {"GUI_MODE_FINISHED", GUI_MODE_FINISHED},
        {"GUI_MODE_TUTORIAL_LOCK", GUI_MODE_TUTORIAL_LOCK},
        {"GUI_MODE_CINEMATIC_LOCK", GUI_MODE_CINEMATIC_LOCK},
        {"GUI_MODE_ITEM_1", GUI_MODE_ITEM_1},
        {"GUI_MODE_ITEM_2", GUI_MODE_ITEM_2},
        {"GUI_MODE_ITEM_3", GUI_MODE_ITEM_3},
        {"GUI_MODE_DRAG_ENTITY", GUI_MODE_DRAG_ENTITY},
        {"GUI_MODE_DRAG_RALLY_TOWER", GUI_MODE_DRAG_RALLY_TOWER},
        {"GUI_MODE_SWAP_TOWER", GUI_MODE_SWAP_TOWER},
        {"STATS_TYPE_ENEMY", STATS_TYPE_ENEMY},
        {"STATS_TYPE_SOLDIER", STATS_TYPE_SOLDIER},
        {"STATS_TYPE_TOWER", STATS_TYPE_TOWER},
        {"STATS_TYPE_TOWER_BARRACK", STATS_TYPE_TOWER_BARRACK},
        {"STATS_TYPE_TOWER_MAGE", STATS_TYPE_TOWER_MAGE},
        {"STATS_TYPE_TOWER_NO_RANGE", STATS_TYPE_TOWER_NO_RANGE},
        {"STATS_TYPE_TEXT_PORTRAIT", STATS_TYPE_TEXT_PORTRAIT},
        {"STATS_TYPE_TEXT", STATS_TYPE_TEXT},
        {"DAMAGE_TRUE", DAMAGE_TRUE},
        {"DAMAGE_PHYSICAL", DAMAGE_PHYSICAL},
        {"DAMAGE_MAGICAL", DAMAGE_MAGICAL},
        {"DAMAGE_EXPLOSION", DAMAGE_EXPLOSION},
        {"DAMAGE_ELECTRICAL", DAMAGE_ELECTRICAL},
        {"DAMAGE_POISON", DAMAGE_POISON},
        {"DAMAGE_SPIKED_ARMOR", DAMAGE_SPIKED_ARMOR},
        {"DAMAGE_ARMOR", DAMAGE_ARMOR},
        {"DAMAGE_MAGICAL_ARMOR", DAMAGE_MAGICAL_ARMOR},
        {"DAMAGE_INSTAKILL", DAMAGE_INSTAKILL},
        {"DAMAGE_EAT", DAMAGE_EAT},
        {"DAMAGE_DISINTEGRATE", DAMAGE_DISINTEGRATE},
        {"DAMAGE_DISINTEGRATE_BOSS", DAMAGE_DISINTEGRATE_BOSS},
        {"DAMAGE_NO_KILL", DAMAGE_NO_KILL},
        {"DAMAGE_NO_SPAWNS", DAMAGE_NO_SPAWNS},
        {"DAMAGE_FX_EXPLODE", DAMAGE_FX_EXPLODE},
        {"DAMAGE_FX_NOT_EXPLODE", DAMAGE_FX_NOT_EXPLODE},
        {"DAMAGE_HOST", DAMAGE_HOST},
        {"DAMAGE_IGNORE_SHIELD", DAMAGE_IGNORE_SHIELD},
        {"DAMAGE_NO_SHIELD_HIT", DAMAGE_NO_SHIELD_HIT},
        {"DAMAGE_ONE_SHIELD_HIT", DAMAGE_ONE_SHIELD_HIT},
        {"DAMAGE_NO_LIFESTEAL", DAMAGE_NO_LIFESTEAL},
        {"DAMAGE_NO_DODGE", DAMAGE_NO_DODGE},
        {"DAMAGE_NONE", DAMAGE_NONE},
        {"DAMAGE_BASE_TYPES", DAMAGE_BASE_TYPES},
        {"DAMAGE_ALL_TYPES", DAMAGE_ALL_TYPES},
        {"DAMAGE_ALL", DAMAGE_ALL},
        {"DR_DAMAGE", DR_DAMAGE},
        {"DR_KILL", DR_KILL},
        {"DR_ARMOR", DR_ARMOR},
        {"DR_MAGICAL_ARMOR", DR_MAGICAL_ARMOR},
        {"F_NONE", F_NONE},
        {"F_BLOCK", F_BLOCK},
        {"F_RANGED", F_RANGED},
        {"F_MOD", F_MOD},
        {"F_AREA", F_AREA},
        {"F_HERO", F_HERO},
        {"F_BOSS", F_BOSS},
        {"F_MINIBOSS", F_MINIBOSS},
        {"F_FLYING", F_FLYING},
        {"F_CLIFF", F_CLIFF},
        {"F_WATER", F_WATER},
        {"F_FRIEND", F_FRIEND},
        {"F_ENEMY", F_ENEMY},
        {"F_CUSTOM", F_CUSTOM},
        {"F_LETHAL", F_LETHAL},
        {"F_LAVA", F_LAVA},
        {"F_CANNIBALIZE", F_CANNIBALIZE},
        {"F_BLOOD", F_BLOOD},
        {"F_DRILL", F_DRILL},
        {"F_EAT", F_EAT},
        {"F_INSTAKILL", F_INSTAKILL},
        {"F_POISON", F_POISON},
        {"F_POLYMORPH", F_POLYMORPH},
        {"F_STUN", F_STUN},
        {"F_TELEPORT", F_TELEPORT},
        {"F_THORN", F_THORN},
        {"F_TWISTER", F_TWISTER},
        {"F_SKELETON", F_SKELETON},
        {"F_NET", F_NET},
        {"F_DISINTEGRATED", F_DISINTEGRATED},
        {"F_FREEZE", F_FREEZE},
        {"F_ZOMBIE_SERVANT", F_ZOMBIE_SERVANT},
        {"F_SPELLCASTER", F_SPELLCASTER},
        {"F_ALL", F_ALL},
        {"TERRAIN_NONE", TERRAIN_NONE},
        {"TERRAIN_LAND", TERRAIN_LAND},
        {"TERRAIN_WATER", TERRAIN_WATER},
        {"TERRAIN_CLIFF", TERRAIN_CLIFF},
        {"TERRAIN_NOWALK", TERRAIN_NOWALK},
        {"TERRAIN_SHALLOW", TERRAIN_SHALLOW},
        {"TERRAIN_FAERIE", TERRAIN_FAERIE},
        {"TERRAIN_ICE", TERRAIN_ICE},
        {"TERRAIN_FLYING_NOWALK", TERRAIN_FLYING_NOWALK},
        {"TERRAIN_NO_SHADOW", TERRAIN_NO_SHADOW},
        {"TERRAIN_TYPES_MASK", TERRAIN_TYPES_MASK},
        {"TERRAIN_PROPS_MASK", TERRAIN_PROPS_MASK},
        {"TERRAIN_ALL_MASK", TERRAIN_ALL_MASK},
        {"TERRAIN_PROPS_COUNT", TERRAIN_PROPS_COUNT},
        {"TERRAIN_STYLE_GRASS", TERRAIN_STYLE_GRASS},
        {"TERRAIN_STYLE_DESERT", TERRAIN_STYLE_DESERT},
        {"TERRAIN_STYLE_SNOW", TERRAIN_STYLE_SNOW},
        {"TERRAIN_STYLE_UNDERGROUND", TERRAIN_STYLE_UNDERGROUND},
        {"TERRAIN_STYLE_SEA_OF_TREES", TERRAIN_STYLE_SEA_OF_TREES},
        {"GAME_MODE_CAMPAIGN", GAME_MODE_CAMPAIGN},
        {"GAME_MODE_HEROIC", GAME_MODE_HEROIC},
        {"GAME_MODE_IRON", GAME_MODE_IRON},
        {"GAME_MODE_ENDLESS", GAME_MODE_ENDLESS},
        {"GAME_MODE_NO_HEROES", GAME_MODE_NO_HEROES},
        {"GAME_MODE_EXTRA_HEROES", GAME_MODE_EXTRA_HEROES},
        {"GAME_MODE_BLITZ", GAME_MODE_BLITZ},
        {"GAME_MODE_ZQ1", GAME_MODE_ZQ1},
        {"DIFFICULTY_EASY", DIFFICULTY_EASY},
        {"DIFFICULTY_NORMAL", DIFFICULTY_NORMAL},
        {"DIFFICULTY_HARD", DIFFICULTY_HARD},
        {"DIFFICULTY_IMPOSSIBLE", DIFFICULTY_IMPOSSIBLE},
        {"UNIT_SIZE_SMALL", UNIT_SIZE_SMALL},
        {"UNIT_SIZE_MEDIUM", UNIT_SIZE_MEDIUM},
        {"UNIT_SIZE_LARGE", UNIT_SIZE_LARGE},
        {"TOWER_SIZE_SMALL", TOWER_SIZE_SMALL},
        {"COUNT_GROUP_CONCURRENT", COUNT_GROUP_CONCURRENT},
        {"COUNT_GROUP_CUMULATIVE", COUNT_GROUP_CUMULATIVE},
        {"MOD_TYPE_PROTECTION", MOD_TYPE_PROTECTION},
        {"MOD_TYPE_SLOW", MOD_TYPE_SLOW},
        {"MOD_TYPE_FAST", MOD_TYPE_FAST},
        {"MOD_TYPE_TELEPORT", MOD_TYPE_TELEPORT},
        {"MOD_TYPE_FREEZE", MOD_TYPE_FREEZE},
        {"MOD_TYPE_STUN", MOD_TYPE_STUN},
        {"MOD_TYPE_POISON", MOD_TYPE_POISON},
        {"MOD_TYPE_POLYMORPH", MOD_TYPE_POLYMORPH},
        {"MOD_TYPE_RAGE", MOD_TYPE_RAGE},
        {"A_DONE", A_DONE},
        {"A_IN_COOLDOWN", A_IN_COOLDOWN},
        {"A_NO_TARGET", A_NO_TARGET},
        {"NF_NO_BACKWARDS", NF_NO_BACKWARDS},
        {"NF_RALLY", NF_RALLY},
        {"NF_RANGE", NF_RANGE},
        {"NF_NO_TELEPORT", NF_NO_TELEPORT},
        {"NF_POWER_1", NF_POWER_1},
        {"NF_ALL", NF_ALL},
        {"BLOOD_RED", BLOOD_RED},
        {"BLOOD_GRAY", BLOOD_GRAY},
        {"BLOOD_NONE", BLOOD_NONE},
        {"SYSTEM_EVENT_ENEMY_REACHED_GOAL", SYSTEM_EVENT_ENEMY_REACHED_GOAL},
        {"HEALTH_BAR_SIZE_SMALL", HEALTH_BAR_SIZE_SMALL},
        {"HEALTH_BAR_SIZE_MEDIUM", HEALTH_BAR_SIZE_MEDIUM},
        {"HEALTH_BAR_SIZE_LARGE", HEALTH_BAR_SIZE_LARGE},
        {"HEALTH_BAR_SIZE_BOSS", HEALTH_BAR_SIZE_BOSS},
        {"PT_STRING", PT_STRING},
        {"PT_NUMBER", PT_NUMBER},
        {"PT_COORDS", PT_COORDS},
        {"TOWER_KIND_ARCHER", TOWER_KIND_ARCHER},
        {"TOWER_KIND_MAGE", TOWER_KIND_MAGE},
        {"TOWER_KIND_ENGINEER", TOWER_KIND_ENGINEER},
        {"TOWER_KIND_BARRACK", TOWER_KIND_BARRACK},
        {"P_LIFETIME", P_LIFETIME},
        {"P_LEVEL", P_LEVEL},
        {"P_WAVE", P_WAVE},
        {"P_SESSION", P_SESSION},
        {"P_POWER_1", P_POWER_1},
        {"I_MOUSE", I_MOUSE},
        {"I_TOUCH", I_TOUCH},
        {"I_KEYBOARD", I_KEYBOARD},
        {"I_GAMEPAD", I_GAMEPAD},
        {"DEVICE_PROFILE_HIGH", DEVICE_PROFILE_HIGH},
        {"DEVICE_PROFILE_LOW", DEVICE_PROFILE_LOW},
        {"AD_TYPE_REWARDED", AD_TYPE_REWARDED},
        {"AD_TYPE_INTERSTITIAL", AD_TYPE_INTERSTITIAL},
        {"TEAM_LINIREA", TEAM_LINIREA},
        {"TEAM_DARK_ARMY", TEAM_DARK_ARMY},
        {"SGN_DIRECTOR_ITEM_SHOWN", SGN_DIRECTOR_ITEM_SHOWN},
        {"SGN_FULLADS_REWARDS_SHOWN", SGN_FULLADS_REWARDS_SHOWN},
        {"SGN_FULLADS_WORKFLOW_ICON_TOUCHED", SGN_FULLADS_WORKFLOW_ICON_TOUCHED},
        {"SGN_PS_AD_SHOW_VIDEO_FINISHED", SGN_PS_AD_SHOW_VIDEO_FINISHED},
        {"SGN_PS_AD_SHOW_VIDEO_STARTED", SGN_PS_AD_SHOW_VIDEO_STARTED},
        {"SGN_PS_APPSFLYER_INIT_FINISHED", SGN_PS_APPSFLYER_INIT_FINISHED},
        {"SGN_PS_AUTH_FINISHED", SGN_PS_AUTH_FINISHED},
        {"SGN_PS_AUTH_STARTED", SGN_PS_AUTH_STARTED},
        {"SGN_PS_CHANNEL_LOGOUT", SGN_PS_CHANNEL_LOGOUT},
        {"SGN_PS_CHANNEL_QUIT_REQUESTED", SGN_PS_CHANNEL_QUIT_REQUESTED},
        {"SGN_PS_CONSOLE_JOYSTICK_PRESENT", SGN_PS_CONSOLE_JOYSTICK_PRESENT},
        {"SGN_PS_CONSOLE_NO_JOYSTICK_PRESENT", SGN_PS_CONSOLE_NO_JOYSTICK_PRESENT},
        {"SGN_PS_DEEP_LINK_CHANGED", SGN_PS_DEEP_LINK_CHANGED},
        {"SGN_PS_DELETE_CLOUDFILE_FINISHED", SGN_PS_DELETE_CLOUDFILE_FINISHED},
        {"SGN_PS_DELETE_SLOT_FINISHED", SGN_PS_DELETE_SLOT_FINISHED},
        {"SGN_PS_HTTP_GET_FINISHED", SGN_PS_HTTP_GET_FINISHED},
        {"SGN_PS_NEWS_CACHED", SGN_PS_NEWS_CACHED},
        {"SGN_PS_NEWS_IMAGE_CACHED", SGN_PS_NEWS_IMAGE_CACHED},
        {"SGN_PS_NEWS_URL_CLICKED", SGN_PS_NEWS_URL_CLICKED},
        {"SGN_PS_NEWS_URL_SHOWN", SGN_PS_NEWS_URL_SHOWN},
        {"SGN_PS_PULL_CLOUDFILE_FINISHED", SGN_PS_PULL_CLOUDFILE_FINISHED},
        {"SGN_PS_PUSH_CLOUDFILE_FINISHED", SGN_PS_PUSH_CLOUDFILE_FINISHED},
        {"SGN_PS_PUSH_NOTI_PERMISSION_FINISHED", SGN_PS_PUSH_NOTI_PERMISSION_FINISHED},
        {"SGN_PS_PUSH_NOTI_SHOULD_SHOW_RATIONALE", SGN_PS_PUSH_NOTI_SHOULD_SHOW_RATIONALE},
        {"SGN_PS_PUSH_SETTINGS_FINISHED", SGN_PS_PUSH_SETTINGS_FINISHED},
        {"SGN_PS_PUSH_SLOT_FINISHED", SGN_PS_PUSH_SLOT_FINISHED},
        {"SGN_PS_REMOTE_BALANCE_SYNC_STARTED", SGN_PS_REMOTE_BALANCE_SYNC_STARTED},
        {"SGN_PS_REMOTE_BALANCE_WAVES_CACHED", SGN_PS_REMOTE_BALANCE_WAVES_CACHED},
        {"SGN_PS_REMOTE_CONFIG_SYNC_FINISHED", SGN_PS_REMOTE_CONFIG_SYNC_FINISHED},
        {"SGN_PS_SHOW_CONSENT_FORM_FINISHED", SGN_PS_SHOW_CONSENT_FORM_FINISHED},
        {"SGN_PS_SHOW_CONSENT_OPTIONS_FINISHED", SGN_PS_SHOW_CONSENT_OPTIONS_FINISHED},
        {"SGN_PS_STATUS_CHANGED", SGN_PS_STATUS_CHANGED},
        {"SGN_PS_SYNC_ACHIEVEMENTS_FINISHED", SGN_PS_SYNC_ACHIEVEMENTS_FINISHED},
        {"SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED", SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED},
        {"SGN_PS_SYNC_AGE_RANGE_BOUNDS_STARTED", SGN_PS_SYNC_AGE_RANGE_BOUNDS_STARTED},
        {"SGN_PS_SYNC_CONSENT_STATUS_FINISHED", SGN_PS_SYNC_CONSENT_STATUS_FINISHED},
        {"SGN_PS_SYNC_SETTINGS_FINISHED", SGN_PS_SYNC_SETTINGS_FINISHED},
        {"SGN_PS_SYNC_SLOTS_FINISHED", SGN_PS_SYNC_SLOTS_FINISHED},
        {"SGN_REMOTE_CONFIG_UPDATED", SGN_REMOTE_CONFIG_UPDATED},
        {"SGN_SHOP_SHOW_IAP_PROGRESS", SGN_SHOP_SHOW_IAP_PROGRESS},
        {"SGN_SHOP_SHOW_MESSAGE", SGN_SHOP_SHOW_MESSAGE},
        {"MIN_SCREEN_ASPECT", MIN_SCREEN_ASPECT(unset)},
        {"MAX_SCREEN_ASPECT", MAX_SCREEN_ASPECT(unset)},
        {"DRAG_ENTITY_LOOKUP_MARGIN", DRAG_ENTITY_LOOKUP_MARGIN(unset)},
        {"SAFE_FRAME_DEFAULTS", safe_frame_defaults_value()},
        {"TEXTURE_SIZE_ALIAS", texture_size_alias_value()},
        {"TEXTURE_SIZE_FACTOR", texture_size_factor_value()},
        {"BASE_SCALE_OV", base_scale_ov_value()},
        {"TERRAIN_STYLES", terrain_styles_value()},
        {"NF_LIST", nf_list_value()},
        {"HEALTH_BAR_SIZES", health_bar_sizes_value()},
        {"HEALTH_BAR_COLORS", health_bar_colors_value()},
        {"HEALTH_BAR_CORNER_DOT_QUADS", health_bar_corner_dot_quads_value()},
    };
    return table;
}

}  // namespace

// Walks the bits from 0 to 31, and a bit's number is its index in the label list, so the labels
// must keep the order of the bits. 17 is bits 0 and 4 and gives "F_BLOCK|F_HERO"; 16385 gives
// "F_BLOCK|F_LAVA_BURN".
std::string dump_vis_flags(std::uint32_t flags) {
    // Tested first, because the loop would otherwise write out all 32 labels for the full set.
    if (flags == F_ALL) return "F_ALL";
    std::string out;
    for (std::size_t bit = 0; bit < k_vis_flag_labels.size(); ++bit) {
        // The shift binds tighter than the &, so this tests the single bit. The list has 32
        // labels, which keeps the shift at 31 or less; a longer list would make it undefined.
        if ((flags >> bit & 1u) == 0) continue;
        // The separator goes in front of each label except the first, so none is left hanging at
        // the end.
        if (!out.empty()) out += '|';
        out += k_vis_flag_labels[bit];
    }
    return out;
}

namespace {

// The map is made on the first call, not at program start, so code that runs while other globals
// are still being set up can use it as well. The language makes this first build happen once even
// when several threads arrive together.
const ConstantTable& constant_table() {
    static const ConstantTable table = make_constant_table();
    return table;
}

}  // namespace

// The pointer leads into the map kept by constant_table, which never changes after it is built. It
// therefore stays good until the program ends, and asking twice for one name gives the same
// address.
const Value* find_constant(std::string_view name) {
    const ConstantTable& table = constant_table();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// The names are views of the literals used as map keys, so they stay valid after the vector is
// gone. No name comes up twice, since map keys are unique.
std::vector<std::string_view> constant_names() {
    std::vector<std::string_view> names;
    for (const auto& [name, value] : constant_table()) names.push_back(name);
    // The map gives its keys in no fixed order, so without the sort the list could differ between
    // builds. The order is by character, not by number: "ASPECT_16_9" comes before "ASPECT_2_053".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zq
