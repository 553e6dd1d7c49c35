/*
 * Checks the constants both as C++ values and as the Values that find_constant returns for the
 * same names, which is how data files read them. Bit families are written out once as name and
 * value lists, and the helpers derive the distinctness, lookup and mask checks from those lists.
 * Constants that depend on the build go through the selectors, which are called once with typed
 * C++ arguments and once through ov_select, and both must agree. A long pinned table holds the
 * fixed values, and a sweep over constant_names then demands that each remaining name belongs to a
 * family whose values are left open. The tests share only const lists, so they can run in any
 * order.
 */
#include "framework/core/constants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace zq {
namespace {

// The name serves as the label in failure messages and as the key passed to find_constant, so it
// must be spelled exactly as data files spell it.
struct NamedBits {
    std::string_view name;
    std::uint32_t value;
};
using BitList = std::vector<NamedBits>;

// Each bit family once; every check below is generated from these lists.
const BitList k_damage_base{
    {"DAMAGE_TRUE", DAMAGE_TRUE},         {"DAMAGE_PHYSICAL", DAMAGE_PHYSICAL},
    {"DAMAGE_MAGICAL", DAMAGE_MAGICAL},   {"DAMAGE_EXPLOSION", DAMAGE_EXPLOSION},
    {"DAMAGE_ELECTRICAL", DAMAGE_ELECTRICAL}, {"DAMAGE_POISON", DAMAGE_POISON},
};
// These bits count towards DAMAGE_ALL_TYPES but not DAMAGE_BASE_TYPES. A new damage kind outside
// the base set goes here, or the mask test fails.
const BitList k_damage_other_kinds{
    {"DAMAGE_SPIKED_ARMOR", DAMAGE_SPIKED_ARMOR}, {"DAMAGE_ARMOR", DAMAGE_ARMOR},
    {"DAMAGE_MAGICAL_ARMOR", DAMAGE_MAGICAL_ARMOR}, {"DAMAGE_INSTAKILL", DAMAGE_INSTAKILL},
    {"DAMAGE_EAT", DAMAGE_EAT}, {"DAMAGE_DISINTEGRATE", DAMAGE_DISINTEGRATE},
    {"DAMAGE_DISINTEGRATE_BOSS", DAMAGE_DISINTEGRATE_BOSS},
};
// These bits appear in DAMAGE_ALL but in neither types mask. DAMAGE_NONE is listed because it is a
// bit of its own, not zero; a zero would fail the single-bit check.
const BitList k_damage_modifiers{
    {"DAMAGE_NO_KILL", DAMAGE_NO_KILL},           {"DAMAGE_NO_SPAWNS", DAMAGE_NO_SPAWNS},
    {"DAMAGE_FX_EXPLODE", DAMAGE_FX_EXPLODE},     {"DAMAGE_FX_NOT_EXPLODE", DAMAGE_FX_NOT_EXPLODE},
    {"DAMAGE_HOST", DAMAGE_HOST},                 {"DAMAGE_IGNORE_SHIELD", DAMAGE_IGNORE_SHIELD},
    {"DAMAGE_NO_SHIELD_HIT", DAMAGE_NO_SHIELD_HIT}, {"DAMAGE_ONE_SHIELD_HIT", DAMAGE_ONE_SHIELD_HIT},
    {"DAMAGE_NO_LIFESTEAL", DAMAGE_NO_LIFESTEAL}, {"DAMAGE_NO_DODGE", DAMAGE_NO_DODGE},
    {"DAMAGE_NONE", DAMAGE_NONE},
};
// Checked as a separate family, so a DR_ value may equal a DAMAGE_ value without failing. The two
// sets are never joined.
const BitList k_damage_results{
    {"DR_DAMAGE", DR_DAMAGE}, {"DR_KILL", DR_KILL}, {"DR_ARMOR", DR_ARMOR}, {"DR_MAGICAL_ARMOR", DR_MAGICAL_ARMOR},
};
// F_TWISTER is F_THORN's bit; bit 30 has no name here.
const BitList k_vis_flags{
    {"F_BLOCK", F_BLOCK},       {"F_RANGED", F_RANGED},           {"F_MOD", F_MOD},
    {"F_AREA", F_AREA},         {"F_HERO", F_HERO},               {"F_BOSS", F_BOSS},
    {"F_MINIBOSS", F_MINIBOSS}, {"F_FLYING", F_FLYING},           {"F_CLIFF", F_CLIFF},
    {"F_WATER", F_WATER},       {"F_FRIEND", F_FRIEND},           {"F_ENEMY", F_ENEMY},
    {"F_CUSTOM", F_CUSTOM},     {"F_LETHAL", F_LETHAL},           {"F_LAVA", F_LAVA},
    {"F_CANNIBALIZE", F_CANNIBALIZE}, {"F_BLOOD", F_BLOOD},       {"F_DRILL", F_DRILL},
    {"F_EAT", F_EAT},           {"F_INSTAKILL", F_INSTAKILL},     {"F_POISON", F_POISON},
    {"F_POLYMORPH", F_POLYMORPH}, {"F_STUN", F_STUN},             {"F_TELEPORT", F_TELEPORT},
    {"F_THORN", F_THORN},       {"F_SKELETON", F_SKELETON},       {"F_NET", F_NET},
    {"F_DISINTEGRATED", F_DISINTEGRATED}, {"F_FREEZE", F_FREEZE}, {"F_ZOMBIE_SERVANT", F_ZOMBIE_SERVANT},
    {"F_SPELLCASTER", F_SPELLCASTER},
};
// Type bits must stay below 256, which leaves the values from 256 up to the properties in the next
// list.
const BitList k_terrain_types{
    {"TERRAIN_LAND", TERRAIN_LAND}, {"TERRAIN_WATER", TERRAIN_WATER}, {"TERRAIN_CLIFF", TERRAIN_CLIFF},
};
// The length of this list is compared with TERRAIN_PROPS_COUNT, so a new property must be added
// here and the count raised together with TERRAIN_PROPS_MASK.
const BitList k_terrain_props{
    {"TERRAIN_NOWALK", TERRAIN_NOWALK}, {"TERRAIN_SHALLOW", TERRAIN_SHALLOW},
    {"TERRAIN_FAERIE", TERRAIN_FAERIE}, {"TERRAIN_ICE", TERRAIN_ICE},
    {"TERRAIN_FLYING_NOWALK", TERRAIN_FLYING_NOWALK}, {"TERRAIN_NO_SHADOW", TERRAIN_NO_SHADOW},
};
// The order matters here, unlike in the other lists: NF_LIST is compared with it index by index.
const BitList k_node_flags{
    {"NF_NO_BACKWARDS", NF_NO_BACKWARDS}, {"NF_RALLY", NF_RALLY}, {"NF_RANGE", NF_RANGE},
    {"NF_NO_TELEPORT", NF_NO_TELEPORT},   {"NF_POWER_1", NF_POWER_1},
};

// Takes pointers because an initializer_list of BitList would copy each vector before its entries
// are copied again into the result. Entries keep their order, and duplicates are kept too, so the
// distinctness check can still see them.
BitList joined(std::initializer_list<const BitList*> lists) {
    BitList out;
    for (const BitList* l : lists) out.insert(out.end(), l->begin(), l->end());
    return out;
}

// Gives 0 for an empty list. A bit that occurs twice has no effect on the result, so equality with
// a mask does not prove that the members are distinct; that is left to
// expect_distinct_single_bits.
std::uint32_t union_of(const BitList& list) {
    std::uint32_t u = 0;
    for (const auto& b : list) u |= b.value;
    return u;
}

// Walks the list with the bits met so far in seen. With values 1, 2, 2, the third finds seen equal
// to 3, and 3 & 2 is 2, so it is reported as reused.
void expect_distinct_single_bits(std::string_view family, const BitList& list) {
    std::uint32_t seen = 0;
    for (const auto& [name, value] : list) {
        // Zero fails here as well, since it has no bit set. That matters because a zero would pass
        // the overlap check below.
        EXPECT_TRUE(std::has_single_bit(value)) << family << ": " << name << " = " << value;
        EXPECT_EQ(seen & value, 0u) << family << ": " << name << " reuses a bit";
        seen |= value;
    }
}

// The data-file value of every member, read by its name.
void expect_found_by_name(const BitList& list) {
    for (const auto& [name, value] : list) {
        const Value* v = find_constant(name);
        // A fatal assertion in a helper returns from the helper only. After a missing name, the
        // rest of this list is skipped while the calling test carries on with its next family. It
        // also keeps the null pointer from being dereferenced on the next line.
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(*v, Value(value)) << name;
    }
}

TEST(Constants, RefOxIsTheRoundedDownMarginOfAWideView) {
    EXPECT_EQ(REF_OX, 170);
    // 768 * 16 / 9 is about 1365.33; taking off 1024 leaves 341.33, half of which is 170.67,
    // rounded down to 170. Changing either reference size means changing REF_OX too.
    EXPECT_EQ(REF_OX, std::floor((REF_H * 16 / 9 - REF_W) / 2));
}

TEST(Constants, BitFamiliesAreDistinctSingleBits) {
    // The three damage lists are joined before the check so that a modifier sharing a bit with a
    // damage kind is caught. Checked one by one, each list could be distinct while they overlap
    // one another.
    const BitList damage = joined({&k_damage_base, &k_damage_other_kinds, &k_damage_modifiers});
    const struct {
        std::string_view family;
        BitList bits;
    } families[] = {
        {"DAMAGE", damage},
        {"DR", k_damage_results},
        {"F", k_vis_flags},
        {"TERRAIN", joined({&k_terrain_types, &k_terrain_props})},
        {"NF", k_node_flags},
    };
    // Each family starts with a fresh set of seen bits, so equal values in different families are
    // allowed: DAMAGE_TRUE and F_BLOCK are both 1.
    for (const auto& f : families) {
        expect_distinct_single_bits(f.family, f.bits);
        expect_found_by_name(f.bits);
    }
}

TEST(Constants, MasksAreTheUnionsOfTheirMembers) {
    EXPECT_EQ(DAMAGE_BASE_TYPES, union_of(k_damage_base));
    // The modifiers are left out on purpose: this mask covers kinds of damage, and only DAMAGE_ALL
    // on the next line adds the modifiers.
    EXPECT_EQ(DAMAGE_ALL_TYPES, union_of(joined({&k_damage_base, &k_damage_other_kinds})));
    EXPECT_EQ(DAMAGE_ALL, union_of(joined({&k_damage_base, &k_damage_other_kinds, &k_damage_modifiers})));
    EXPECT_EQ(NF_ALL, union_of(k_node_flags));
    EXPECT_EQ(TERRAIN_TYPES_MASK, union_of(k_terrain_types));
    EXPECT_EQ(TERRAIN_PROPS_MASK, union_of(k_terrain_props));
    EXPECT_EQ(TERRAIN_ALL_MASK, TERRAIN_TYPES_MASK | TERRAIN_PROPS_MASK);
    // The count is compared as a double, so the list size is converted to avoid mixing an unsigned
    // integer with it.
    EXPECT_EQ(TERRAIN_PROPS_COUNT, static_cast<double>(k_terrain_props.size()));
    // Every bit is F_ALL; the one unnamed bit is the one other editions share.
    EXPECT_EQ(F_ALL, 0xFFFFFFFFu);
    // Removing the 31 named flags from 32 set bits must leave exactly 1 << 30. Giving that bit a
    // C++ name in k_vis_flags, or dropping a flag from the list, changes the remainder and fails
    // here.
    EXPECT_EQ(F_ALL & ~union_of(k_vis_flags), 1073741824u);
    EXPECT_EQ(F_TWISTER, F_THORN);
}

TEST(Constants, OpenValuesKeepTheirPlaceInEachFamily) {
    // DAMAGE_NONE can be combined with a mask of damage kinds without turning any kind on, because
    // it lies outside DAMAGE_ALL_TYPES.
    EXPECT_EQ(DAMAGE_NONE & DAMAGE_ALL_TYPES, 0u);
    // 128 sits between DAMAGE_SPIKED_ARMOR at 64 and DAMAGE_ARMOR at 256 and is kept free, so
    // neither a kind nor a modifier may take it.
    EXPECT_EQ(DAMAGE_ALL & 128u, 0u);
    for (const auto& [name, value] : joined({&k_damage_other_kinds, &k_damage_modifiers})) {
        if (value > DAMAGE_MAGICAL_ARMOR) {
            EXPECT_GT(value, 512u) << name;
        }
    }
    // The split at 256 keeps types in the low byte and properties above it, so a combined terrain
    // value can be separated with the two masks.
    for (const auto& [name, value] : k_terrain_types) EXPECT_LT(value, 256u) << name;
    for (const auto& [name, value] : k_terrain_props) EXPECT_GE(value, 256u) << name;
    // TERRAIN_NO_SHADOW has no pinned value. As a single bit above TERRAIN_FLYING_NOWALK, which is
    // 4096, it must be 8192 or higher.
    EXPECT_GT(TERRAIN_NO_SHADOW, TERRAIN_FLYING_NOWALK);
    EXPECT_NE(TERRAIN_NO_SHADOW & TERRAIN_PROPS_MASK, 0u);
}

TEST(Constants, TextFamiliesHaveDistinctValues) {
    // The values of these text constants are not written down anywhere in this test; only their
    // difference within one family counts. Two families may share a text. A new member must be
    // added to its row by hand to be covered.
    const std::vector<std::vector<std::string_view>> families{
        {COUNT_GROUP_CONCURRENT, COUNT_GROUP_CUMULATIVE},
        {MOD_TYPE_PROTECTION, MOD_TYPE_SLOW, MOD_TYPE_FAST, MOD_TYPE_TELEPORT, MOD_TYPE_FREEZE, MOD_TYPE_STUN,
         MOD_TYPE_POISON, MOD_TYPE_POLYMORPH, MOD_TYPE_RAGE},
        {A_DONE, A_IN_COOLDOWN, A_NO_TARGET},
        {BLOOD_RED, BLOOD_GRAY, BLOOD_NONE},
        {HEALTH_BAR_SIZE_SMALL, HEALTH_BAR_SIZE_MEDIUM, HEALTH_BAR_SIZE_LARGE, HEALTH_BAR_SIZE_BOSS},
        {PT_STRING, PT_NUMBER, PT_COORDS},
        {TOWER_KIND_ARCHER, TOWER_KIND_MAGE, TOWER_KIND_ENGINEER, TOWER_KIND_BARRACK},
        {P_LIFETIME, P_LEVEL, P_WAVE, P_SESSION, P_POWER_1},
        {I_MOUSE, I_TOUCH, I_KEYBOARD, I_GAMEPAD},
        {DEVICE_PROFILE_HIGH, DEVICE_PROFILE_LOW},
        {AD_TYPE_REWARDED, AD_TYPE_INTERSTITIAL},
        {TEAM_LINIREA, TEAM_DARK_ARMY},
        {SGN_DIRECTOR_ITEM_SHOWN, SGN_FULLADS_REWARDS_SHOWN, SGN_FULLADS_WORKFLOW_ICON_TOUCHED,
         SGN_PS_AD_SHOW_VIDEO_FINISHED, SGN_PS_AD_SHOW_VIDEO_STARTED, SGN_PS_APPSFLYER_INIT_FINISHED,
         SGN_PS_AUTH_FINISHED, SGN_PS_AUTH_STARTED, SGN_PS_CHANNEL_LOGOUT, SGN_PS_CHANNEL_QUIT_REQUESTED,
         SGN_PS_CONSOLE_JOYSTICK_PRESENT, SGN_PS_CONSOLE_NO_JOYSTICK_PRESENT, SGN_PS_DEEP_LINK_CHANGED,
         SGN_PS_DELETE_CLOUDFILE_FINISHED, SGN_PS_DELETE_SLOT_FINISHED, SGN_PS_HTTP_GET_FINISHED,
         SGN_PS_NEWS_CACHED, SGN_PS_NEWS_IMAGE_CACHED, SGN_PS_NEWS_URL_CLICKED, SGN_PS_NEWS_URL_SHOWN,
         SGN_PS_PULL_CLOUDFILE_FINISHED, SGN_PS_PUSH_CLOUDFILE_FINISHED, SGN_PS_PUSH_NOTI_PERMISSION_FINISHED,
         SGN_PS_PUSH_NOTI_SHOULD_SHOW_RATIONALE, SGN_PS_PUSH_SETTINGS_FINISHED, SGN_PS_PUSH_SLOT_FINISHED,
         SGN_PS_REMOTE_BALANCE_SYNC_STARTED, SGN_PS_REMOTE_BALANCE_WAVES_CACHED,
         SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, SGN_PS_SHOW_CONSENT_FORM_FINISHED,
         SGN_PS_SHOW_CONSENT_OPTIONS_FINISHED, SGN_PS_STATUS_CHANGED, SGN_PS_SYNC_ACHIEVEMENTS_FINISHED,
         SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED, SGN_PS_SYNC_AGE_RANGE_BOUNDS_STARTED,
         SGN_PS_SYNC_CONSENT_STATUS_FINISHED, SGN_PS_SYNC_SETTINGS_FINISHED, SGN_PS_SYNC_SLOTS_FINISHED,
         SGN_REMOTE_CONFIG_UPDATED, SGN_SHOP_SHOW_IAP_PROGRESS, SGN_SHOP_SHOW_MESSAGE},
    };
    for (const auto& family : families) {
        // The set drops repeats, so a family of three with two equal texts gives 2 against 3. The
        // message names only the first member, to tell which family failed, not which value is
        // repeated.
        const std::set<std::string_view> distinct(family.begin(), family.end());
        EXPECT_EQ(distinct.size(), family.size()) << "first member " << family.front();
    }
}

TEST(Constants, NodeFlagListNamesEachFlagOnce) {
    // Must be fatal: the loop indexes k_node_flags with positions taken from NF_LIST, and a longer
    // NF_LIST would read past the end of the vector.
    ASSERT_EQ(NF_LIST.size(), k_node_flags.size());
    for (std::size_t i = 0; i < NF_LIST.size(); ++i) {
        EXPECT_EQ(NF_LIST[i].value, k_node_flags[i].value);
        EXPECT_EQ(NF_LIST[i].name, k_node_flags[i].name);
    }
}

// The target selectors, each call under every target, in both forms.
struct SelectorCase {
    // Used only in failure messages, to say which row and call went wrong; it is not parsed.
    std::string_view call;
    std::function<double(const BuildTarget&)> typed;
    // The same selection as the data reader asks for it.
    std::string_view dimension;
    // Default returned when no key in pairs matches the target's value in the chosen dimension.
    double def;
    // Keys and values in one flat run: key, value, key, value. A repeated key is allowed, and its
    // first value counts.
    std::vector<Value> pairs;
    // On phone, tablet, desktop, console, and with nothing set.
    std::array<double, 5> expected;
};

// Only the device varies. Game, platform and system stay at zq6, steam and linux, which is why the
// OVG row expects 3, the OVP row 1 and the OVO row, which knows only windows, its default 0 on
// each device.
BuildTarget on(std::string_view device) { return BuildTarget{"zq6", std::string(device), "steam", "linux"}; }

TEST(ConstantsSelectors, PickTheValueOfTheCurrentTarget) {
    // The order here must match the expected arrays, as both are read with the same index. The
    // last entry has nothing set, so each selector falls back to its default there.
    const std::array<BuildTarget, 5> targets{on(OV_PHONE), on(OV_TABLET), on(OV_DESKTOP), on(OV_CONSOLE),
                                             BuildTarget{}};
    // Each row states one selection twice, so the typed call and the flat pairs must be changed
    // together. The rows also fix the edge cases: an unknown dimension such as "device" gives the
    // default even when a key looks right, and for phone 1, phone 2 the first match wins and gives
    // 1. OVm applies its second value to phone and tablet, OVnm to desktop and console.
    const SelectorCase cases[] = {
        {"OVT(20, phone 36, tablet 20)",
         [](const BuildTarget& t) { return OVT(t, 20.0, {{"phone", 36.0}, {"tablet", 20.0}}); },
         "target", 20, {"phone", 36, "tablet", 20}, {36, 20, 20, 20, 20}},
        {"OV on an unknown dimension", [](const BuildTarget& t) { return OV(t, "device", 5.0, {{"phone", 9.0}}); },
         "device", 5, {"phone", 9}, {5, 5, 5, 5, 5}},
        {"OVnm(1, 2)", [](const BuildTarget& t) { return OVnm(t, 1.0, 2.0); },
         "target", 1, {"desktop", 2, "console", 2}, {1, 1, 2, 2, 1}},
        {"OVm(1, 2)", [](const BuildTarget& t) { return OVm(t, 1.0, 2.0); },
         "target", 1, {"phone", 2, "tablet", 2}, {2, 2, 1, 1, 1}},
        {"OVtargets(0, 1, 2, 3, 4)", [](const BuildTarget& t) { return OVtargets(t, 0.0, 1, 2, 3, 4); },
         "target", 0, {"phone", 1, "tablet", 2, "desktop", 3, "console", 4}, {1, 2, 3, 4, 0}},
        {"OVT with a repeated key", [](const BuildTarget& t) { return OVT(t, 0.0, {{"phone", 1.0}, {"phone", 2.0}}); },
         "target", 0, {"phone", 1, "phone", 2}, {1, 0, 0, 0, 0}},
        {"OVG(1, zq5 2, zq6 3)", [](const BuildTarget& t) { return OVG(t, 1.0, {{"zq5", 2.0}, {"zq6", 3.0}}); },
         "game", 1, {"zq5", 2, "zq6", 3}, {3, 3, 3, 3, 1}},
        {"OVP(0, steam 1)", [](const BuildTarget& t) { return OVP(t, 0.0, {{"steam", 1.0}}); },
         "platform", 0, {"steam", 1}, {1, 1, 1, 1, 0}},
        {"OVO(0, windows 1)", [](const BuildTarget& t) { return OVO(t, 0.0, {{"windows", 1.0}}); },
         "os", 0, {"windows", 1}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const std::string where = std::string(c.call) + " on \"" + targets[i].target + "\"";
            EXPECT_EQ(c.typed(targets[i]), c.expected[i]) << where;
            // The expected double is wrapped in a Value because the data form returns a Value; the
            // numbers in pairs were converted the same way.
            EXPECT_EQ(ov_select(targets[i], c.dimension, c.def, c.pairs), Value(c.expected[i])) << where;
        }
    }
}

TEST(ConstantsSelectors, ValueFormSkipsKeysThatAreNotTextAndATrailingKey) {
    const BuildTarget phone = on(OV_PHONE);
    // Five items make two full pairs and a key with no value. The pair keyed by the number 1 is
    // passed over and the scan goes on to "phone".
    const std::vector<Value> pairs{1, "number key", "phone", "phone value", "tablet"};
    EXPECT_EQ(ov_select(phone, "target", "default", pairs), Value("phone value"));
    // The tablet matches the trailing key, but nothing follows it, so the default is returned
    // instead of a read past the end.
    EXPECT_EQ(ov_select(on(OV_TABLET), "target", "default", pairs), Value("default"));
    // A selected table is the caller's own table, not a copy.
    const Value table(Table::make({1, 2}));
    const std::vector<Value> table_pairs{"phone", table};
    EXPECT_TRUE(same(ov_select(phone, "target", Value(), table_pairs), table));
}

TEST(ConstantsSelectors, TargetDependentConstants) {
    const BuildTarget phone = on(OV_PHONE);
    const BuildTarget desktop = on(OV_DESKTOP);
    EXPECT_EQ(MIN_SCREEN_ASPECT(phone), 1.5);
    // Exact comparison works because the expected value is the same division of doubles; a rounded
    // literal such as 1.3333 would fail.
    EXPECT_EQ(MIN_SCREEN_ASPECT(desktop), 4.0 / 3.0);
    EXPECT_EQ(MAX_SCREEN_ASPECT(phone), 2.25);
    EXPECT_EQ(MAX_SCREEN_ASPECT(on(OV_TABLET)), 16.0 / 9.0);
    EXPECT_EQ(DRAG_ENTITY_LOOKUP_MARGIN(phone), 36);
    EXPECT_EQ(DRAG_ENTITY_LOOKUP_MARGIN(BuildTarget{}), 20);
    EXPECT_EQ(find_base_scale(desktop), 0.48);
    EXPECT_EQ(find_base_scale(phone), std::nullopt);
    // The scale is looked up by game and then by target, so "desktop" without a game finds
    // nothing, while zq6 on desktop gives 0.48 above. An absent entry is nullopt, not a default of
    // 1, and callers must handle it.
    EXPECT_EQ(find_base_scale(BuildTarget{"", "desktop", "", ""}), std::nullopt);
}

// The data value of every constant whose value is fixed by design, and
// its tables in their data form; a wrong figure in the C++ constant shows here.
TEST(ConstantsPinned, EveryGivenValueReadsBackByName) {
    // Builds a string-keyed table for comparison by content. A later field with the same key would
    // go through set again, so keys should be given once.
    const auto rec = [](std::initializer_list<std::pair<const char*, Value>> fields) {
        TablePtr t = Table::make();
        for (const auto& [k, v] : fields) t->set(k, v);
        return Value(t);
    };
    // The arguments go in the order b, l, r, t. Swapping two of them is easy to miss, as the
    // entries for 1.775 and 0 have equal l and r.
    const auto margins = [&](double b, double l, double r, double t) {
        return rec({{"b", b}, {"l", l}, {"r", r}, {"t", t}});
    };
    // The keys are numbers, not text: each is the lowest aspect ratio for which its margins apply,
    // and 0 catches the rest.
    TablePtr safe_frames = Table::make();
    safe_frames->set(Key(2.053125), margins(10, 14, 14, 6));
    safe_frames->set(Key(1.775), margins(6, 4, 4, 6));
    safe_frames->set(Key(0), margins(6, 4, 4, 6));
    // Values are written as literals rather than through the C++ constants, since comparing a
    // constant with itself would hide a wrong figure. The largest flags are written as doubles
    // because 2147483648 and 4294967295 do not fit a signed 32-bit int.
    const struct {
        std::string_view name;
        Value expected;
    } cases[] = {
        // World and screen; data files see no target, so target-dependent values are their defaults.
        {"NULL", "__NULL__"}, {"FPS", 30}, {"ASPECT", 0.7}, {"REF_W", 1024}, {"REF_H", 768}, {"REF_OX", 170},
        {"GUI_REF_W", 1728}, {"GUI_REF_H", 768}, {"WIDE_SCREEN_ASPECT", 1.775}, {"ASPECT_16_9", 1.775},
        {"ULTRAWIDE_SCREEN_ASPECT", 2.053125}, {"ASPECT_2_053", 2.053125}, {"MIN_SCREEN_ASPECT", 4.0 / 3.0},
        {"MAX_SCREEN_ASPECT", 16.0 / 9.0}, {"HOVER_PULSE_PERIOD", 0.66}, {"HOVER_PULSE_ALPHA_MAX", 1},
        {"HOVER_PULSE_ALPHA_MIN", 0.6}, {"HOVER_PULSE_ALPHA_MAX_INGAME", 229.5},
        {"HOVER_PULSE_ALPHA_MIN_INGAME", 153}, {"DRAG_ENTITY_LOOKUP_MARGIN", 20}, {"OV_PHONE", "phone"},
        {"OV_TABLET", "tablet"}, {"OV_DESKTOP", "desktop"}, {"OV_CONSOLE", "console"},
        // Draw layers.
        {"Z_BACKGROUND", 1000}, {"Z_BACKGROUND_BETWEEN", 1100}, {"Z_BACKGROUND_COVERS", 1200},
        {"Z_TOWER_BASES", 1300}, {"Z_DECALS", 1400}, {"Z_GUI_DECALS", 2000}, {"Z_OBJECTS", 3000},
        {"Z_OBJECTS_COVERS", 3100}, {"Z_FLYING_HEROES", 3150}, {"Z_BULLET_PARTICLES", 3200}, {"Z_EFFECTS", 3300},
        {"Z_BULLETS", 3400}, {"Z_OBJECTS_SKY", 3500}, {"Z_SCREEN_FIXED", 3900}, {"Z_GUI", 4000},
        // GUI modes are the text of their own names.
        {"GUI_MODE_IDLE", "IDLE"}, {"GUI_MODE_RALLY_TOWER", "RALLY_TOWER"}, {"GUI_MODE_RALLY_HERO", "RALLY_HERO"},
        {"GUI_MODE_RALLY_RE", "RALLY_RE"}, {"GUI_MODE_POWER_1", "POWER_1"}, {"GUI_MODE_POWER_2", "POWER_2"},
        {"GUI_MODE_POWER_3", "POWER_3"}, {"GUI_MODE_BAG", "BAG"}, {"GUI_MODE_BAG_ITEM", "BAG_ITEM"},
        {"GUI_MODE_TOWER_MENU", "TOWER_MENU"}, {"GUI_MODE_PAUSE", "PAUSE"}, {"GUI_MODE_SHOP_INGAME", "SHOP_INGAME"},
        {"GUI_MODE_NOTIFICATION", "NOTIFICATION"}, {"GUI_MODE_WAVE_FLAG", "WAVE_FLAG"},
        {"GUI_MODE_SELECT_POINT", "SELECT_POINT"}, {"GUI_MODE_POINTER", "POINTER"}, {"GUI_MODE_DISABLED", "DISABLED"},
        {"GUI_MODE_FINISHED", "FINISHED"}, {"GUI_MODE_TUTORIAL_LOCK", "TUTORIAL_LOCK"},
        {"GUI_MODE_CINEMATIC_LOCK", "CINEMATIC_LOCK"}, {"GUI_MODE_ITEM_1", "ITEM_1"}, {"GUI_MODE_ITEM_2", "ITEM_2"},
        {"GUI_MODE_ITEM_3", "ITEM_3"}, {"GUI_MODE_DRAG_ENTITY", "DRAG_ENTITY"},
        {"GUI_MODE_DRAG_RALLY_TOWER", "DRAG_RALLY_TOWER"}, {"GUI_MODE_SWAP_TOWER", "SWAP_TOWER"},
        // Information kinds; there is no 7.
        {"STATS_TYPE_ENEMY", 1}, {"STATS_TYPE_SOLDIER", 2}, {"STATS_TYPE_TOWER", 3}, {"STATS_TYPE_TOWER_BARRACK", 4},
        {"STATS_TYPE_TOWER_MAGE", 5}, {"STATS_TYPE_TOWER_NO_RANGE", 6}, {"STATS_TYPE_TEXT_PORTRAIT", 8},
        {"STATS_TYPE_TEXT", 9},
        // Damage kinds with a fixed bit; 128 is free.
        {"DAMAGE_TRUE", 1}, {"DAMAGE_PHYSICAL", 2}, {"DAMAGE_MAGICAL", 4}, {"DAMAGE_EXPLOSION", 8},
        {"DAMAGE_ELECTRICAL", 16}, {"DAMAGE_POISON", 32}, {"DAMAGE_SPIKED_ARMOR", 64}, {"DAMAGE_ARMOR", 256},
        {"DAMAGE_MAGICAL_ARMOR", 512},
        // Vision flags.
        {"F_NONE", 0}, {"F_BLOCK", 1}, {"F_RANGED", 2}, {"F_MOD", 4}, {"F_AREA", 8}, {"F_HERO", 16}, {"F_BOSS", 32},
        {"F_MINIBOSS", 64}, {"F_FLYING", 128}, {"F_CLIFF", 256}, {"F_WATER", 512}, {"F_FRIEND", 1024},
        {"F_ENEMY", 2048}, {"F_CUSTOM", 4096}, {"F_LETHAL", 8192}, {"F_LAVA", 16384}, {"F_CANNIBALIZE", 32768},
        {"F_BLOOD", 65536}, {"F_DRILL", 131072}, {"F_EAT", 262144}, {"F_INSTAKILL", 524288}, {"F_POISON", 1048576},
        {"F_POLYMORPH", 2097152}, {"F_STUN", 4194304}, {"F_TELEPORT", 8388608}, {"F_THORN", 16777216},
        {"F_TWISTER", 16777216}, {"F_SKELETON", 33554432}, {"F_NET", 67108864}, {"F_DISINTEGRATED", 134217728},
        {"F_FREEZE", 268435456}, {"F_ZOMBIE_SERVANT", 536870912}, {"F_SPELLCASTER", 2147483648.0},
        {"F_ALL", 4294967295.0},
        // Terrain types and properties.
        {"TERRAIN_NONE", 0}, {"TERRAIN_LAND", 1}, {"TERRAIN_WATER", 2}, {"TERRAIN_CLIFF", 4}, {"TERRAIN_NOWALK", 256},
        {"TERRAIN_SHALLOW", 512}, {"TERRAIN_FAERIE", 1024}, {"TERRAIN_ICE", 2048}, {"TERRAIN_FLYING_NOWALK", 4096},
        // Modes, difficulties and unit sizes index per-mode, per-difficulty and per-size lists.
        {"GAME_MODE_CAMPAIGN", 1}, {"GAME_MODE_HEROIC", 2}, {"GAME_MODE_IRON", 3}, {"GAME_MODE_ENDLESS", 4},
        {"GAME_MODE_NO_HEROES", 5}, {"GAME_MODE_EXTRA_HEROES", 6}, {"GAME_MODE_BLITZ", 7}, {"GAME_MODE_ZQ1", 8},
        {"DIFFICULTY_EASY", 1}, {"DIFFICULTY_NORMAL", 2}, {"DIFFICULTY_HARD", 3}, {"DIFFICULTY_IMPOSSIBLE", 4},
        {"UNIT_SIZE_SMALL", 1}, {"UNIT_SIZE_MEDIUM", 2}, {"UNIT_SIZE_LARGE", 3},
        // Tables.
        {"SAFE_FRAME_DEFAULTS", Value(safe_frames)},
        {"TEXTURE_SIZE_ALIAS", rec({{"fullhd", 1080}, {"ipad", 768}, {"ipadhd", 1536}, {"iphone", 480},
                                    {"iphonehd", 960}, {"uhd", 2160}})},
        {"TEXTURE_SIZE_FACTOR", rec({{"iphonehd", rec({{"game", 0.95}, {"game_editor", 0.95}})}})},
        {"BASE_SCALE_OV", rec({{"zq6", rec({{"desktop", 0.48}})}})},
        {"HEALTH_BAR_COLORS", rec({{"black", Table::make({0, 0, 0, 255})}, {"bg", Table::make({208, 0, 23, 255})},
                                   {"fg", Table::make({0, 186, 0, 255})}})},
    };
    std::set<std::string_view> pinned;
    for (const auto& c : cases) {
        // Recorded before the lookup, for the sweep below. A missing name ends the whole test at
        // the assertion, so the sweep then does not run.
        pinned.insert(c.name);
        const Value* v = find_constant(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(*v, c.expected) << c.name;
    }
    // The table leaves these families' values open: the tests above hold
    // them distinct (and single bits, and unions, where used as bits).
    const std::string_view open_families[] = {
        "DAMAGE_", "DR_", "NF_", "TERRAIN_NO_SHADOW", "TERRAIN_TYPES_MASK", "TERRAIN_PROPS_", "TERRAIN_ALL_MASK",
        "TERRAIN_STYLE", "COUNT_GROUP_", "MOD_TYPE_", "A_", "BLOOD_", "SYSTEM_EVENT_", "HEALTH_BAR_", "PT_",
        "TOWER_KIND_", "TOWER_SIZE_", "P_", "I_", "DEVICE_PROFILE_", "AD_TYPE_", "TEAM_", "SGN_",
    };
    // Works from the registered names, so a new constant cannot go unnoticed: a new F_ flag fails
    // until it gets a row above, because F_ is not an open prefix.
    for (std::string_view name : constant_names()) {
        // Pinned names are skipped first, since some share a prefix with an open family:
        // DAMAGE_TRUE is fixed at 1 although DAMAGE_ is open. The prefix alone satisfies the check
        // below, so a fixed value added to an open family needs its own row to be held.
        if (pinned.count(name)) continue;
        const bool open = std::any_of(std::begin(open_families), std::end(open_families),
                                      [&](std::string_view prefix) { return name.starts_with(prefix); });
        EXPECT_TRUE(open) << name << " has a designed value but is not pinned here";
    }
}

TEST(Constants, LookupTablesAnswerByKey) {
    // The entry used is the one with the highest key not above the ratio. 2.2 is past 2.053125 and
    // gets l 14; the limit itself belongs to the wider entry, so b is 10; 1.9 falls back to the
    // 1.775 entry, and 4 / 3 to the entry for 0.
    EXPECT_EQ(safe_frame_default(2.2).l, 14);
    EXPECT_EQ(safe_frame_default(ULTRAWIDE_SCREEN_ASPECT).b, 10);
    EXPECT_EQ(safe_frame_default(1.9).l, 4);
    EXPECT_EQ(safe_frame_default(4.0 / 3.0).r, 4);
    EXPECT_EQ(find_texture_size_alias("iphonehd"), 960);
    // The whole key must match; a longer name that starts with a known alias finds nothing.
    EXPECT_EQ(find_texture_size_alias("iphonehd_x"), std::nullopt);
    EXPECT_EQ(find_texture_size_factor("iphonehd", "game_editor"), 0.95);
    EXPECT_EQ(find_texture_size_factor("ipadhd", "game"), std::nullopt);
    // The first row of HEALTH_BAR_SIZES is the one the data-form test below matches with the small
    // bar under "default", so "ipadhd" must give that same size.
    EXPECT_EQ(find_health_bar_size("ipadhd", HEALTH_BAR_SIZE_SMALL), HEALTH_BAR_SIZES[0].size);
    EXPECT_EQ(find_health_bar_size("default", "no_such_bar"), std::nullopt);
    // The flag turns red into gray but leaves BLOOD_NONE alone, so a unit without blood does not
    // gain any.
    EXPECT_EQ(blood_color_for(BLOOD_RED, true), BLOOD_GRAY);
    EXPECT_EQ(blood_color_for(BLOOD_RED, false), BLOOD_RED);
    EXPECT_EQ(blood_color_for(BLOOD_NONE, true), BLOOD_NONE);
}

TEST(ConstantsLookup, KnowsEveryKindOfConstantByName) {
    // Takes samples from each kind of constant, numbers, texts and target defaults. Where a value
    // is left open, as for MOD_TYPE_SLOW, the C++ constant itself is the expected value, so only
    // the link from name to value is tested.
    const struct {
        std::string_view name;
        Value expected;
    } cases[] = {
        {"FPS", 30},
        {"REF_OX", 170},
        {"ASPECT_2_053", 2.053125},
        {"Z_OBJECTS", 3000},
        {"GUI_MODE_IDLE", "IDLE"},
        {"STATS_TYPE_TEXT", 9},
        {"F_ALL", 4294967295.0},
        {"F_TWISTER", 16777216},
        {"GAME_MODE_IRON", 3},
        {"DIFFICULTY_HARD", 3},
        {"UNIT_SIZE_LARGE", 3},
        {"MOD_TYPE_SLOW", MOD_TYPE_SLOW},
        {"SGN_PS_STATUS_CHANGED", SGN_PS_STATUS_CHANGED},
        {"TERRAIN_STYLE_UNDERGROUND", TERRAIN_STYLE_UNDERGROUND},
        {"NULL", "__NULL__"},
        {"OV_CONSOLE", "console"},
        // Data files see no target.
        {"MIN_SCREEN_ASPECT", 4.0 / 3.0},
        {"DRAG_ENTITY_LOOKUP_MARGIN", 20},
    };
    for (const auto& c : cases) {
        const Value* v = find_constant(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(*v, c.expected) << c.name;
    }
}

TEST(ConstantsLookup, GivesTheTablesInTheirDataForm) {
    // Returns a reference, so a failed lookup needs a table that outlives the call; the static
    // empty one serves for that. The check is EXPECT because a fatal assertion contains a plain
    // return, which does not compile in a lambda that returns a value.
    const auto table = [](std::string_view name) -> const Table& {
        const Value* v = find_constant(name);
        EXPECT_NE(v, nullptr) << name;
        static const Table empty;
        return v && v->if_table() ? *v->if_table() : empty;
    };
    const Value& ultrawide = table("SAFE_FRAME_DEFAULTS").get(Key(2.053125));
    // Fatal, because if_table is dereferenced on the next line.
    ASSERT_TRUE(ultrawide.is_table());
    EXPECT_EQ(ultrawide.if_table()->get("l"), Value(14));
    EXPECT_EQ(table("SAFE_FRAME_DEFAULTS").get(Key(0)).if_table()->get("b"), Value(6));
    EXPECT_EQ(table("TEXTURE_SIZE_ALIAS").get("uhd"), Value(2160));
    EXPECT_EQ(table("TEXTURE_SIZE_FACTOR").get("iphonehd").if_table()->get("game"), Value(0.95));
    EXPECT_EQ(table("BASE_SCALE_OV").get("zq6").if_table()->get("desktop"), Value(0.48));
    // Games without a scale of their own have no "default" row to fall back on, in line with
    // find_base_scale giving nullopt.
    EXPECT_FALSE(table("BASE_SCALE_OV").has("default"));

    // Holders read the style of a style number at that position.
    const Table& styles = table("TERRAIN_STYLES");
    EXPECT_EQ(styles.length(), TERRAIN_STYLES.size());
    // The list must stay in style-number order without gaps, with positions counted from 1: style
    // n is found at position n.
    EXPECT_EQ(styles.at(static_cast<std::size_t>(TERRAIN_STYLE_UNDERGROUND)), Value(TERRAIN_STYLE_UNDERGROUND));

    const Table& nf = table("NF_LIST");
    ASSERT_EQ(nf.length(), NF_LIST.size());
    // Position 2 is the second flag, NF_RALLY, because at counts from 1 while the C++ array counts
    // from 0. Each part is read by position: the value first, then the name, then a table of four
    // items.
    const Table& rally = *nf.at(2).if_table();
    EXPECT_EQ(rally.at(1), Value(NF_RALLY));
    EXPECT_EQ(rally.at(2), Value("NF_RALLY"));
    EXPECT_EQ(rally.at(3).if_table()->length(), 4u);

    // The nesting goes from texture size name to bar size to the fields of the size, so the order
    // of the two lookups cannot be swapped.
    const Value& small = table("HEALTH_BAR_SIZES").get("default").if_table()->get(HEALTH_BAR_SIZE_SMALL);
    ASSERT_TRUE(small.is_table());
    EXPECT_EQ(small.if_table()->get("x"), Value(HEALTH_BAR_SIZES[0].size.x));
    EXPECT_EQ(table("HEALTH_BAR_COLORS").get("black"), Value(Table::make({0, 0, 0, 255})));
    const Table& quads = table("HEALTH_BAR_CORNER_DOT_QUADS");
    // Fatal, so that position 4, the last one, is known to exist before it is read.
    ASSERT_EQ(quads.length(), 4u);
    EXPECT_EQ(quads.at(4).if_table()->length(), 6u);
}

TEST(ConstantsLookup, UnknownNamesAndBuildSwitchesAreNotConstants) {
    // Lookup is case-sensitive, so "fps" does not find FPS. NULL_MARKER is absent because data
    // files know that value under the name NULL. Adding a build switch to the lookup would let
    // data files depend on the build, which this list rules out.
    for (std::string_view name : {"NO_SUCH_CONSTANT", "fps", "", "IS_SEQUEL", "IS_ZQ6", "IS_ZQ5", "IS_TREVANE",
                                  "ZQ_GAME", "ZQ_TARGET", "ZQ_PLATFORM", "ZQ_OS", "NULL_MARKER"}) {
        EXPECT_EQ(find_constant(name), nullptr) << name;
    }
}

TEST(ConstantsVisDump, NamesTheSetBits) {
    // F_ALL is printed only when all 32 bits are set. Otherwise the labels are joined with | from
    // the lowest bit up, so F_SPELLCASTER | F_DRILL starts with the drill label, bit 17 before bit
    // 31. A label can be longer than the C++ name, and bit 30 has a label although k_vis_flags has
    // no name for it.
    const struct {
        std::uint32_t flags;
        std::string_view dump;
    } cases[] = {
        {0xFFFFFFFFu, "F_ALL"},
        {F_BLOCK, "F_BLOCK"},
        {F_SPELLCASTER, "F_SPELLCASTER"},
        {F_LAVA, "F_LAVA_BURN"},
        {F_DRILL, "F_DRILL_DRIDER"},
        {F_TWISTER, "F_THORN_TWISTER_RAGGIFY_NIGHTMARE"},
        {1073741824u, "F_LYCAN_DARK_ELF"},
        {F_RANGED | F_BLOCK, "F_BLOCK|F_RANGED"},
        {F_SPELLCASTER | F_DRILL, "F_DRILL_DRIDER|F_SPELLCASTER"},
        {F_NONE, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_vis_flags(c.flags), c.dump) << c.flags;
}

TEST(ConstantsVisDump, LabelsEveryNamedFlagByItsName) {
    for (const auto& [name, value] : k_vis_flags) {
        // rfind with position 0 tests only for a prefix: it gives 0 when the dump begins with the
        // name. F_LAVA passes because its label is F_LAVA_BURN.
        EXPECT_EQ(dump_vis_flags(value).rfind(name, 0), 0u) << name;
    }
    // With one bit missing the F_ALL short form must not be used, and the list starts at the next
    // flag, F_RANGED.
    const std::string all_but_one = dump_vis_flags(F_ALL & ~F_BLOCK);
    EXPECT_EQ(all_but_one.rfind("F_RANGED|F_MOD|", 0), 0u);
    // 14 is the length of "|F_SPELLCASTER", separator included. It shows that bit 31 comes last
    // and that nothing trails it.
    EXPECT_EQ(all_but_one.substr(all_but_one.size() - 14), "|F_SPELLCASTER");
}

}  // namespace
}  // namespace zq
