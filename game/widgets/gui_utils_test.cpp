/*
 * Exercises the gui_utils helpers on small hand-built records, together with the countdown
 * formatter that their header brings in. Most expectations sit on or next to a threshold, so a
 * shifted bound or a changed comparison shows up. The fake `tr` stands in for the localisation,
 * which lets the tests check the chosen key instead of a translated sentence.
 */
#include "game/widgets/gui_utils.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/ui/view.hpp"

namespace zq {
namespace {

// Texts show their key in brackets, so a test sees which key was looked up.
std::string tr(std::string_view key) {
    // These keys double as format strings, which lives_desc and damage_value_desc fill in after
    // the lookup. They come back without brackets so that the expected texts read "0 Life" or
    // "3-7".
    if (key == "%d Life" || key == "%d Lives" || key == "%i-%i") return std::string(key);
    return format("[%s]", key);
}

// Each row compares one finished text with its key. Neighbouring values pin which side of a bound
// is included, such as radius 160 against 159 around the diameter 320.
TEST(GuiTexts, GradedDescriptionsPickTheFirstMatchingRow) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {armor_value_desc(0.005, false, tr), "[CArmor0]"},
        {armor_value_desc(0.76, false, tr), "[CArmor3]"},
        {armor_value_desc(0.75, false, tr), "[CArmor2]"},
        {armor_value_desc(1, false, tr), "[CArmor9]"},
        {armor_value_desc(Value(), true, tr), "[CArmorSmall0]"},
        {std::to_string(armor_value_descrete(0.75)), "3"},
        {lives_desc(0, tr), "0 Life"},
        {lives_desc(1, tr), "1 Life"},
        {lives_desc(2, tr), "2 Lives"},
        {lives_desc(Value("x"), tr), "[None]"},
        {range_value_desc(160, tr), "[CRange1]"},
        {range_value_desc(159, tr), "[CRange0]"},
        {range_value_desc(230, tr), "[CRange4]"},
        {range_value_desc(1000, tr), "[CRange4]"},
        {cooldown_value_desc(Value("slow"), tr), "-"},
        {cooldown_value_desc(2, tr), "[CReload0]"},
        {cooldown_value_desc(0.49, tr), "[CReload4]"},
        {speed_value_desc(45, tr), "[CSpeed2]"},
        {speed_value_desc(20.9, tr), "[CSpeed0]"},
        {damage_value_desc(3.9, 7.2, tr), "3-7"},
        {damage_value_desc(3, 0, tr), "[None]"},
        {difficulty_desc(4, tr).value_or("none"), "[LEVEL_SELECT_DIFFICULTY_IMPOSSIBLE]"},
        {difficulty_desc(5, tr).value_or("none"), "none"},
        {difficulty_completed_desc(3, false, tr).value_or("none"), "[C_DIFFICULTY_HARD]"},
        {difficulty_completed_desc(3, true, tr).value_or("none"), "[LEVEL_SELECT_DIFFICULTY_VETERAN]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // One threshold of 250 leaves only the keys 0 and 1; radius 140 gives the diameter 280, which
    // reaches it, though it would miss the default 320.
    const auto overrides = Table::make({250});
    EXPECT_EQ(range_value_desc(140, tr, overrides.get()), "[CRange1]") << "an override list replaces the thresholds";
}

// The second argument switches between the clock form and the form with units. In the latter the
// second unit is padded to two digits and anything smaller is dropped: 3725 seconds are 1 hour, 2
// minutes and 5 seconds, and the 5 disappears.
TEST(GuiTexts, CountdownsShowTheTwoLargestUnits) {
    EXPECT_EQ(format_countdown_time(3599, false, tr), "59[MINUTES_ABBREVIATION] 59[SECONDS_ABBREVIATION]");
    // 90000 seconds are 25 hours, so the clock form shows only the one hour beyond the full day.
    EXPECT_EQ(format_countdown_time(90000, true, tr), "01:00:00") << "whole days are left out";
    EXPECT_EQ(format_countdown_time(90000, false, tr), "1[DAYS_ABBREVIATION] 01[HOURS_ABBREVIATION]");
    EXPECT_EQ(format_countdown_time(3725, false, tr), "1[HOURS_ABBREVIATION] 02[MINUTES_ABBREVIATION]");
}

TEST(GuiTexts, TheIncomingWaveReportCountsByNameKey) {
    // `creep_aux` is set only when given, so plain spawns also cover the case of a record without
    // that field.
    auto spawn = [](const char* creep, double max, const char* aux = nullptr, double same = 0) {
        auto s = Table::make_record({{"creep", creep}, {"max", max}, {"max_same", same}});
        if (aux) s->set("creep_aux", aux);
        return Value(s);
    };
    auto wave = [](double path, std::initializer_list<Value> spawns) {
        return Value(Table::make_record({{"path_index", path}, {"spawns", Value(Table::make(spawns))}}));
    };
    // Goblins come in two waves that must add up to 6, the orc's count of 0 must give no line, the
    // wolf walks another path, and the last wave alternates blocks of 2: 2 bandits, 2 brutes, 1
    // bandit.
    const auto group = Table::make_record({{"waves", Value(Table::make({
                                                         wave(1, {spawn("enemy_goblin", 3)}),
                                                         wave(1, {spawn("enemy_goblin", 3), spawn("enemy_orc", 0)}),
                                                         wave(2, {spawn("enemy_wolf", 4)}),
                                                         wave(1, {spawn("enemy_bandit", 5, "enemy_brute", 2)}),
                                                     }))}});
    auto keys = [](std::string_view t) -> std::optional<std::string> {
        if (t == "enemy_brute") return std::string("ENEMY_BANDIT");  // its i18n_key, shared with the bandit
        return std::nullopt;
    };
    // The shared key joins 3 bandits and 2 brutes into one line of 5.
    EXPECT_EQ(incoming_wave_report(*group, 1, 1, tr, keys), "[ENEMY_GOBLIN_NAME] x 6\n[ENEMY_BANDIT_NAME] x 5");
    // Without a key function each template uses its own upper-case name, so the brute gets a
    // separate line. Iron mode hides the counts but not the names.
    EXPECT_EQ(incoming_wave_report(*group, 1, GAME_MODE_IRON, tr), "[ENEMY_GOBLIN_NAME] ??\n[ENEMY_BANDIT_NAME] ??\n[ENEMY_BRUTE_NAME] ??");
    // With no path given the wolf counts too, and its line stands second because its wave comes
    // before the bandit's.
    EXPECT_EQ(incoming_wave_report(*group, std::nullopt, 1, tr, keys),
              "[ENEMY_GOBLIN_NAME] x 6\n[ENEMY_WOLF_NAME] x 4\n[ENEMY_BANDIT_NAME] x 5")
        << "one flag for every entrance counts every path";
    // The same alternation without a shared key shows the split itself: blocks of 2, 2 and 1 make
    // 3 of `a` and 2 of `b`.
    const auto alternating = Table::make_record(
        {{"waves", Value(Table::make({wave(1, {spawn("a", 5, "b", 2)})}))}});
    EXPECT_EQ(incoming_wave_report(*alternating, 1, 1, tr), "[A_NAME] x 3\n[B_NAME] x 2");
}

TEST(GuiTexts, BalanceValuesFillPlaceholders) {
    // Holds one value for each way a lookup can end: a list, two fractions, a false and a string
    // stored under the text key "10".
    const auto b = Table::make_record(
        {{"tower", Value(Table::make_record({{"archer", Value(Table::make_record({{"damage", Value(Table::make({4, 8}))},
                                                                                 {"chance", 0.15},
                                                                                 {"share", 0.125},
                                                                                 {"off", false}}))}}))},
         {"10", "ten"}});
    struct Case {
        const char* text;
        const char* want;
    };
    // The rows cover resolved paths with and without the "b." prefix, the percent form with its
    // truncation, and unresolved ones. The index 3 lies past the two damage values and `off` is
    // false, so both placeholders stay in the text.
    const Case cases[] = {
        {"deals {b.tower.archer.damage[2]} damage", "deals 8 damage"},
        {"{b.tower.archer.chance}% chance", "15% chance"},
        {"{tower.archer.share}%", "12%"},
        {"{b.a.b}", "{a.b}"},
        {"{b.a.b}%", "{a.b}%"},
        {"{tower.archer.off}", "{tower.archer.off}"},
        {"{10}", "ten"},
        {"{tower.archer.damage[3]}", "{tower.archer.damage[3]}"},
        {"no placeholder {", "no placeholder {"},
    };
    for (const Case& c : cases) EXPECT_EQ(balance_format(c.text, *b), c.want) << c.text;
    // Only the whole word tower_name is replaced; the path becomes tower.archer.damage[1], the
    // first of the two values.
    EXPECT_EQ(balance_format("{b.tower.tower_name.damage[1]}", *b, {{"tower_name", "archer"}}), "4");
}

TEST(GuiTexts, LevelsClaimsIconsAndColours) {
    // Nine thresholds make ten levels, so 72000 and everything above it is level 10 with full
    // progress.
    const std::vector<double> hero{1000, 4000, 8500, 15000, 22000, 30000, 40000, 52000, 72000};
    using L = std::pair<int, double>;
    EXPECT_EQ(get_unit_level(0, hero), (L{1, 0}));
    EXPECT_EQ(get_unit_level(2500, hero), (L{2, 0.5}));
    // A value equal to a threshold already belongs to the next level: 4000 passes two thresholds,
    // which gives level 3 with progress 0.
    EXPECT_EQ(get_unit_level(4000, hero), (L{3, 0}));
    EXPECT_EQ(get_unit_level(72000, hero), (L{10, 1}));
    EXPECT_EQ(get_unit_level(99999, hero), (L{10, 1}));
    // Without thresholds the first level is also the last, hence full progress.
    EXPECT_EQ(get_unit_level(5, {}), (L{1, 1}));

    const auto list = Table::make({Value(Table::make_record({{"name", "A"}})), Value(Table::make_record({{"name", "B"}}))});
    // Only A is done and it is claimed, so nothing is left to collect until B is marked done
    // below.
    auto slot = Table::make_record({{"achievements", Value(Table::make_record({{"A", true}}))},
                                    {"achievements_claimed", Value(Table::make({"A"}))}});
    EXPECT_FALSE(has_claimable_achievements(*list, *slot));
    // The nested table is changed in place, so the same slot now reports B as done but unclaimed.
    slot->get("achievements").as_table()->set("B", true);
    EXPECT_TRUE(has_claimable_achievements(*list, *slot));
    slot->set("achievements_claimed", Value());
    EXPECT_TRUE(has_claimable_achievements(*list, *slot)) << "a missing claimed list counts as empty";

    // Only two suffixes exist, the ones get_damage_icon falls back to.
    const auto suffixes = Table::make();
    suffixes->set(Key(static_cast<double>(DAMAGE_PHYSICAL)), "physical");
    suffixes->set(Key(static_cast<double>(DAMAGE_MAGICAL)), "magic");
    const auto mage = Table::make_record({{"type", STATS_TYPE_TOWER_MAGE}});
    EXPECT_EQ(get_damage_icon(DAMAGE_MAGICAL, "icon_%s_", nullptr, *suffixes), "icon_magic_");
    // With no damage type the context decides: a mage tower gives the magic icon, and no context
    // gives the physical one.
    EXPECT_EQ(get_damage_icon(0, "icon_%s_", mage.get(), *suffixes), "icon_magic_");
    EXPECT_EQ(get_damage_icon(DAMAGE_NONE, "icon_%s_", nullptr, *suffixes), "icon_physical_");

    // The red leads by 180 and 170, well over the limit of 75, while the brown leads green by only
    // 50 and must come back unchanged.
    Color red{200, 20, 30, 90}, brown{150, 100, 50, 255};
    override_color(Color{1, 2, 3, 4}, red);
    override_color(std::nullopt, brown);
    EXPECT_EQ(red, (Color{1, 2, 3, 90})) << "alpha is untouched";
    EXPECT_EQ(brown, (Color{150, 100, 50, 255})) << "not red enough";

    ZView root;
    root.base_scale = {2, 3};
    ZView& c = root.add(std::make_unique<ZView>());
    c.base_scale = {0.5, 2};
    // Own scale times the parent's, per axis: 0.5 * 2 = 1 and 2 * 3 = 6.
    EXPECT_EQ(get_base_scale(c, {1, 1}), (Vec2{1, 6}));
    disable_propagate_input(c);
    EXPECT_FALSE(c.propagate_on_click || c.propagate_on_enter || c.propagate_on_touch_down || c.propagate_drag);
}

TEST(GuiTexts, TooltipBalloonsRunClockwiseWithTheirTip) {
    // Scale 1 gives corners of radius 6, and two segments give three points per arc. `xy` holds x
    // and y alternately, so point n starts at index 2n.
    const GuiPolygon plain = rounded_rectangle(0, 0, 100, 50, 2, std::nullopt, 1);
    ASSERT_EQ(plain.mode, "fill");
    // start, top-right arc (3), tail (3), bottom-left arc (3), top-left arc (3)
    ASSERT_EQ(plain.xy.size(), 2u * 13);
    EXPECT_EQ(plain.xy[0], 50);
    EXPECT_EQ(plain.xy[1], 0);
    // The first arc starts where the top edge ends, at 100 - 6 = 94.
    EXPECT_NEAR(plain.xy[2], 94, 1e-9);
    EXPECT_NEAR(plain.xy[3], 0, 1e-9);
    EXPECT_NEAR(plain.xy[6], 100, 1e-9) << "the arc turns clockwise on screen";
    EXPECT_NEAR(plain.xy[7], 6, 1e-9);
    EXPECT_EQ(plain.xy[8], 100);
    // The tail leaves the right edge 7 above the bottom, at 50 - 7 = 43.
    EXPECT_EQ(plain.xy[9], 43);
    // A tip with y 0 points down: the outline now starts above it at x 30, and the tail gives way
    // to a full corner arc plus three tip points.
    const GuiPolygon bottom_tip = rounded_rectangle(0, 0, 100, 50, 2, Vec2{30, 0}, 1);
    EXPECT_EQ(bottom_tip.xy[0], 30);
    EXPECT_EQ(bottom_tip.xy.size(), 2u * (1 + 3 + 3 + 3 + 3 + 3));
    // Scale 2 doubles the tip as well: its upper foot lies 8 above y 20 and its point 18 beyond
    // the right edge, at 118.
    const GuiPolygon side_tip = rounded_rectangle(0, 0, 100, 50, 2, Vec2{0, 20}, 2);
    EXPECT_EQ(side_tip.xy[8], 100);
    EXPECT_EQ(side_tip.xy[9], 20 - 8);
    EXPECT_EQ(side_tip.xy[10], 118);
    EXPECT_EQ(rounded_rectangle_tipless(0, 0, 10, 10, 4, 1).xy.size(), 2u * 20);
}

}  // namespace
}  // namespace zq
