// What a player buys for the stages, bought as a player does and measured
// on stage 3 against the same stage without it: every node of the global
// upgrades room's four trees (a tower of the family in a fight), every node
// of every power's tree (the power's cast) and every item of the in-battle
// shop (what it gives).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/property_path.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/purchase_fight_test_kit.hpp"

namespace zq {
namespace {

using namespace purchase_kit;

enum class Measure {
    dealt,       // hit points taken from the enemies by `what`
    hits,        // blows of `what` that took hit points
    least_hit,   // the smallest blow of `what`, before armour
    made,        // how many things of `what` the fight saw
    soldier_hp,  // the greatest health any one of `what` had
    gold_paid,   // gold the tower and its ring skill cost
    ultimates,   // times a tower let its ultimate loose
    armed,       // soldiers of `what` whose own ultimate stands ready to cast
};

struct Row {
    const char* family;
    std::vector<std::string> before;  // bought in both fights, in this order
    const char* node;                 // bought on top in the second
    const char* tower;                // a tower of the family, on spot 2
    const char* skill;                // bought once in its ring in both fights (none: "")
    std::vector<const char*> spots;   // more of the same tower
    Measure measure;
    std::vector<const char*> what;    // template name prefixes of what is measured
    double seconds;
    bool changes = true;              // false: the node holds nothing of its own
    const char* helper = "";          // another tower on spot 3: the barracks that holds the enemies
};

std::string type_of(const std::string& tower) { return tower.substr(6, tower.rfind("_lvl") - 6); }

bool starts_with_any(const EntityPtr& e, const std::vector<const char*>& what) {
    return e && std::any_of(what.begin(), what.end(), [&](const char* p) { return e->template_name.view().starts_with(p); });
}

// A fight of `r`'s tower on stage 3 with its nodes bought in the global
// upgrades room (the row's node only when `bought`), waves called for the
// row's seconds: the row's measure.
double family_fight(const Row& r, bool bought) {
    TablePtr slot = new_slot();
    std::vector<std::string> deck = {type_of(r.tower)};
    if (r.helper[0]) deck.push_back(type_of(r.helper));
    set_list(*slot->get("towers").as_table(), "selected", deck);
    std::vector<std::string> nodes = r.before;
    if (bought) nodes.emplace_back(r.node);
    won_stages(*slot, 18);
    if (!nodes.empty()) slot = buy_in_room(slot, upgrades_room(r.family), nodes, r.family);
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    const double gold = 20000;
    play.store().player_gold = gold;
    std::vector<std::string> spots = {k_spot};
    spots.insert(spots.end(), r.spots.begin(), r.spots.end());
    for (const std::string& s : spots) {
        EXPECT_TRUE(upgrade_tower(play.store(), s, r.tower).ok()) << r.tower << " on " << s;
    }
    if (r.helper[0]) {
        EXPECT_TRUE(upgrade_tower(play.store(), "3", r.helper).ok()) << r.helper;
    }
    EntityPtr t;
    EXPECT_TRUE(play.play_until([&] { return (t = tower_named(play, r.tower)) != nullptr; }, 5)) << r.tower;
    if (!t) return -1;
    if (r.skill[0]) ring_buy(play, t, r.skill);
    const double paid = gold - play.store().player_gold;
    std::set<EntityId> ours;
    std::map<EntityId, EntityPtr> records;
    double most_hp = 0;
    std::set<EntityId> armed;
    const auto look = [&](const EntityPtr& e) {
        if (!starts_with_any(e, r.what)) return;
        ours.insert(e->id);
        if (e->health) most_hp = std::max(most_hp, e->health->hp_max);
        // With no skill bought, the soldiers' only timed attack awake is their ultimate.
        if (e->soldier && e->timed_attacks &&
            std::any_of(e->timed_attacks->list.begin(), e->timed_attacks->list.end(), [](const Ref<Attack>& a) { return a && !a->disabled; }))
            armed.insert(e->id);
    };
    double ultimates = 0;
    const Subscription ult = play.store().services.signals->subscribe("tower-ultimate-used", [&](std::span<const Value>) { ++ultimates; });
    gui_play_kit::play_calling_waves(play, [&] {
        for (const EntityPtr& e : play.store().pending_inserts) look(e);
        for (const auto& [id, e] : play.store().entities) look(e);
        for (const EntityPtr& d : play.store().damage_queue)
            if (d && d->damage) records.emplace(d->id, d);
        return false;
    }, r.seconds);
    EXPECT_EQ(errors(play), std::vector<std::string>{}) << r.family << " " << r.node;
    double dealt = 0;
    double hits = 0;
    double least = std::numeric_limits<double>::infinity();
    for (const auto& [id, d] : records) {
        if (!ours.contains(d->damage->source_id.value_or(0))) continue;
        least = std::min(least, d->damage->value);
        const double taken = d->damage->damage_applied.value_or(0);
        dealt += taken;
        hits += taken > 0 ? 1 : 0;
    }
    switch (r.measure) {
        case Measure::dealt: return dealt;
        case Measure::hits: return hits;
        case Measure::least_hit: return std::isfinite(least) ? least : 0;
        case Measure::made: return static_cast<double>(ours.size());
        case Measure::soldier_hp: return most_hp;
        case Measure::gold_paid: return paid;
        case Measure::ultimates: return ultimates;
        case Measure::armed: return static_cast<double>(armed.size());
    }
    return 0;
}

const std::vector<Row>& rows() {
    using enum Measure;
    static const std::vector<std::string> l2 = {"l1", "l2"};
    static const std::vector<std::string> l3a = {"l1", "l2", "l3a"};
    static const std::vector<std::string> l3b = {"l1", "l2", "l3b"};
    static const std::vector<std::string> l4a = {"l1", "l2", "l3a", "l4a"};
    static const std::vector<std::string> l4b = {"l1", "l2", "l3b", "l4b"};
    static const std::vector<Row> all = {
        // archers: farther, harder, harder on the held, faster, luckier, the ultimate
        {"archers", {}, "l1", "tower_archers_lvl4", "", {}, hits, {"tower_archers", "arrow_archers"}, 60},
        {"archers", {"l1"}, "l2", "tower_archers_lvl4", "", {}, dealt, {"tower_archers", "arrow_archers"}, 60},
        {"archers", l2, "l3a", "tower_archers_lvl4", "", {}, dealt, {"tower_archers", "arrow_archers"}, 60, true, "tower_knights_lvl4"},
        {"archers", l2, "l3b", "tower_archers_lvl4", "", {}, hits, {"tower_archers", "arrow_archers"}, 60},
        {"archers", l3a, "l4a", "tower_archers_lvl4", "", {}, dealt, {"tower_archers", "arrow_archers"}, 60},
        {"archers", l3b, "l4b", "tower_archers_lvl4", "", {}, dealt, {"tower_archers", "arrow_archers"}, 60, false},
        {"archers", l4a, "l5", "tower_archers_lvl4", "", {}, ultimates, {}, 100},
        // barracks: sturdier, back sooner, harder, armoured, the tower's own share, the last stand, the ultimate
        {"barracks", {}, "l1", "tower_knights_lvl4", "", {}, soldier_hp, {"soldier_knights"}, 20},
        // (level 1: its soldiers fall, and are replaced)
        {"barracks", {"l1"}, "l2", "tower_knights_lvl1", "", {}, made, {"soldier_knights"}, 100},
        {"barracks", l2, "l3a", "tower_knights_lvl4", "", {}, dealt, {"soldier_knights"}, 60},
        {"barracks", l2, "l3b", "tower_knights_lvl4", "", {}, soldier_hp, {"soldier_knights"}, 20},
        {"barracks", l3a, "l4a", "tower_knights_lvl4", "", {}, dealt, {"soldier_knights"}, 60},
        {"barracks", l3b, "l4b", "tower_knights_lvl4", "", {}, made, {"aura_upgrades_barracks_l4b"}, 20},
        // (the knights cast theirs near death, which stage 3 does not bring them: the
        // knights are measured armed; the tree's seed bomb and the elves' volley fall)
        {"barracks", l4a, "l5", "tower_knights_lvl4", "", {}, armed, {"soldier_knights"}, 20},
        {"barracks", l4a, "l5", "tower_tree_lvl4", "", {}, ultimates, {}, 100},
        {"barracks", l4a, "l5", "tower_elven_barrack_lvl4", "", {}, ultimates, {}, 100},
        // mages: a higher least bolt, a cheaper tower, cheaper skills, farther and harder,
        // quicker skills, harder with more mage towers, the ultimate
        {"mages", {}, "l1", "tower_wizard_lvl4", "", {}, least_hit, {"bolt_wizard"}, 60},
        {"mages", {"l1"}, "l2", "tower_wizard_lvl4", "", {}, gold_paid, {"tower_wizard"}, 1},
        {"mages", l2, "l3a", "tower_wizard_lvl4", "skill_a", {}, gold_paid, {"tower_wizard"}, 1},
        {"mages", l2, "l3b", "tower_wizard_lvl4", "", {}, dealt, {"tower_wizard", "bolt_wizard"}, 60},
        {"mages", l3a, "l4a", "tower_wizard_lvl4", "skill_a", {}, made, {"bullet_wizard_firebook"}, 100},
        {"mages", l3b, "l4b", "tower_wizard_lvl4", "", {"4", "6"}, dealt, {"tower_wizard", "bolt_wizard"}, 60},
        {"mages", l4a, "l5", "tower_wizard_lvl4", "", {}, ultimates, {}, 100},
        // artillery: wider, harder, faster, through armour, stunning, farther and harder, the ultimate
        {"artillery", {}, "l1", "tower_catapult_lvl4", "", {}, hits, {"tower_catapult", "bomb_catapult"}, 60},
        {"artillery", {"l1"}, "l2", "tower_catapult_lvl4", "", {}, dealt, {"tower_catapult", "bomb_catapult"}, 60},
        {"artillery", l2, "l3a", "tower_catapult_lvl4", "", {}, made, {"bomb_catapult_lvl4"}, 60},
        {"artillery", l2, "l3b", "tower_catapult_lvl4", "", {}, dealt, {"tower_catapult", "bomb_catapult"}, 60},
        {"artillery", l3a, "l4a", "tower_catapult_lvl4", "", {}, made, {"mod_artillery_upgrade_stun"}, 60},
        {"artillery", l3b, "l4b", "tower_catapult_lvl4", "", {}, dealt, {"tower_catapult", "bomb_catapult"}, 60},
        {"artillery", l4a, "l5", "tower_catapult_lvl4", "", {}, ultimates, {}, 100},
    };
    return all;
}

class GlobalTreeInAFight : public ::testing::TestWithParam<std::string> {};

TEST_P(GlobalTreeInAFight, EachNodeBoughtInTheRoomChangesWhatItsTowersDo) {
    int seen = 0;
    for (const Row& r : rows()) {
        if (r.family != GetParam()) continue;
        ++seen;
        const double without = family_fight(r, false);
        const double with = family_fight(r, true);
        if (!r.changes) {
            EXPECT_EQ(with, without) << r.family << " " << r.node << " holds nothing of its own, as its text says";
        } else if (r.measure == Measure::gold_paid) {
            EXPECT_LT(with, without) << r.family << " " << r.node << " makes nothing cheaper";
        } else {
            // Every other measure grows with its node.
            EXPECT_GT(with, without) << r.family << " " << r.node << " changes nothing";
        }
    }
    EXPECT_GE(seen, 7) << "a row for each node of " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Families, GlobalTreeInAFight, ::testing::Values("barracks", "archers", "mages", "artillery"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Every node of every power's tree, bought in the power room on the real
// map (its way there bought first, in both casts), then the power cast
// through its HUD button and a click on an enemy on the road: a number of
// what the cast brought within five seconds, against the same cast without
// the node. A node whose change puts something on the field (a floor, a
// modifier, a summon) is measured by how many of them came.
struct PowerRow {
    const char* node;
    const char* brings;  // template of what the cast puts on the field
    const char* path;    // what is read on the first one; "#": how many came
    char op = 0;         // '+': bought = base + value; '*': base x value; '=': bought is value; 0: differs
    double value = 0;
};

struct PowerTree {
    const char* power;
    std::vector<PowerRow> rows;
};

std::vector<std::string> way_to(const std::string& node) {
    static const std::map<std::string, std::vector<std::string>> ways = {
        {"l2a", {}}, {"l2b", {}}, {"l3", {"l2a"}}, {"l4a", {"l2a", "l3"}}, {"l4b", {"l2a", "l3"}},
        {"l5a", {"l2a", "l3", "l4a"}}, {"l5b", {"l2a", "l3", "l4b"}}, {"l6", {"l2a", "l3", "l4a", "l5a"}}};
    return ways.at(node);
}

bool walking_enemy(const Entity& e) {
    return e.enemy && e.pos && e.health && !e.health->dead && !e.pending_removal && !(e.vis && (e.vis->flags & F_FLYING));
}

// What `r` reads on the cast of `power` with `nodes` bought in the room;
// none when the cast brought nothing of its kind.
std::optional<double> power_cast(const std::string& power, const std::vector<std::string>& nodes, const PowerRow& r) {
    TablePtr slot = new_slot();
    set_list(*slot->get("powers").as_table(), "selected", {power});
    slot->get("powers").as_table()->get("status").as_table()->get(power).as_table()->set("xp", 12000.0);
    won_stages(*slot, 18);
    const std::string tree = "power_" + power;
    if (!nodes.empty()) slot = buy_in_room(slot, power_room(power), nodes, tree);
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    // The first wave called from its flag's key; a walking enemy by a build spot.
    play.key("n");
    EntityPtr enemy, spot;
    play.play_until([&] {
        if (play.store().tick_ts < 8) return false;
        for (const auto& [id, e] : play.store().entities) {
            if (!walking_enemy(*e)) continue;
            for (const auto& [sid, h] : play.store().entities)
                if (h->tower_holder && h->pos && std::hypot(h->pos->x - e->pos->x, h->pos->y - e->pos->y) < 120) {
                    enemy = e;
                    spot = h;
                    return true;
                }
        }
        return false;
    }, 240);
    EXPECT_TRUE(enemy) << "no enemy came near a build spot";
    if (!enemy) return std::nullopt;
    if (power == "royal_edict" || power == "regeneration_circle") {
        // The edict lifts the towers about its point, the circle heals the
        // soldiers in it: a tower stands there, its soldiers at the enemy.
        const bool soldiers = power == "regeneration_circle";
        play.store().player_gold += 1000;
        EXPECT_TRUE(build_tower(play.store(), *spot->tower->holder_id, soldiers ? "tower_knights_lvl1" : "tower_archers_lvl1").ok());
        play.frames(soldiers ? 90 : 3);
        if (!walking_enemy(*enemy)) {
            for (const auto& [id, e] : play.store().entities)
                if (walking_enemy(*e)) enemy = e;
        }
    }
    EXPECT_TRUE(play.shown("power_button_1"));
    play.click_view("power_button_1");
    play.click_world({enemy->pos->x, enemy->pos->y});
    std::vector<EntityPtr> out;
    const auto take = [&](const EntityPtr& e) {
        if (e->template_name.view() == r.brings && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    };
    const double until = play.store().tick_ts + 5;
    gui_play_kit::play_calling_waves(play, [&] {
        // A launcher lives one tick in the world; what it brings is seen queued.
        for (const EntityPtr& e : play.store().pending_inserts) take(e);
        for (const auto& [id, e] : play.store().entities) take(e);
        return play.store().tick_ts > until;
    }, 10);
    EXPECT_EQ(errors(play), std::vector<std::string>{}) << power << " " << r.node;
    if (std::string_view(r.path) == "#") return static_cast<double>(out.size());
    if (out.empty()) return std::nullopt;
    const Value v = get_property(entity_node(out.front()), r.path);
    return v.is_number() ? v.as_number() : v.truthy() ? 1 : 0;
}

// A node read as a switch on what the cast brought (`l4a_active`, a
// `disabled` turned off) acts later than the five seconds, or only on a
// hero, a stunned enemy or a dying one; its behaviour is played in the
// power's own tests.
const std::vector<PowerTree>& power_trees() {
    static const std::vector<PowerTree> all = {
        {"reinforcements", {{"l2a", "re_current", "reinforcement.duration", '+', 5},
                            {"l2b", "re_current", "melee.attacks[1].damage_max"},
                            {"l3", "re_current", "health.armor", '=', 0.4},
                            {"l4a", "re_current", "motion.max_speed"},
                            {"l4b", "re_current", "health.armor"},
                            {"l5a", "re_current", "health.hp_max"},
                            {"l5b", "re_current", "health.spiked_armor"},
                            {"l6", "power_reinforcements_control", "upgrade_special_unit"}}},
        {"rain_of_fire", {{"l2a", "power_rain_of_fire_control", "cooldown"},
                          {"l2b", "bullet_power_rain_of_fire", "bullet.damage_max"},
                          {"l3", "bullet_power_rain_of_fire", "upgrade_scorching_floor", '=', 1},
                          {"l3", "aura_rain_of_fire_burning_floor", "#"},
                          {"l4a", "aura_rain_of_fire_burning_floor", "aura.duration"},
                          {"l4b", "bullet_power_rain_of_fire", "#", '+', 2},
                          {"l5a", "aura_rain_of_fire_slow_floor", "#"},
                          {"l5b", "decal_rain_of_fire_extra_explosion", "#"},
                          {"l6", "bullet_power_rain_of_fire", "#"}}},
        {"royal_edict", {{"l2a", "power_royal_edict_control", "range", '*', 1.2},
                         {"l2b", "mod_power_royal_edict_towerbuff", "reset_skills_cd"},
                         {"l3", "mod_power_royal_edict_towerbuff", "range_factor"},
                         {"l4a", "mod_power_royal_edict_towerbuff", "damage_factor"},
                         {"l4b", "mod_power_royal_edict_golddebuff", "#"},
                         {"l5a", "mod_power_royal_edict_towerbuff", "respawn_barracks"},
                         {"l5b", "mod_power_royal_edict_towerbuff", "modifier.duration"},
                         {"l6", "power_royal_edict_control", "is_global", '=', 1}}},
        {"soaring_shop", {{"l2a", "bomb_soaring_shop", "bullet.damage_radius"},
                          {"l2b", "power_soaring_shop_control", "cooldown"},
                          {"l3", "soldier_soaring_shop", "timed_attacks.list[1].disabled", '=', 0},
                          {"l3", "bomb_soaring_shop_carpet", "#"},
                          {"l4a", "bomb_soaring_shop", "bullet.damage_max"},
                          {"l4b", "power_soaring_shop_control", "cooldown"},
                          {"l5a", "soldier_soaring_shop", "timed_attacks.list[1].cooldown"},
                          {"l5b", "soldier_soaring_shop", "duration", '*', 1.2},
                          {"l6", "soldier_soaring_shop", "timed_attacks.list[2].disabled"}}},
        {"aspect_of_sol", {{"l2a", "soldier_aspect_of_sol", "reinforcement.duration", '*', 1.34},
                           {"l2b", "soldier_aspect_of_sol", "melee.attacks[1].damage_max"},
                           {"l3", "soldier_aspect_of_sol", "spawn_with_beam"},
                           {"l4a", "mod_aspect_of_sol_damage", "modifier.duration"},
                           {"l4b", "soldier_aspect_of_sol", "melee.attacks[2].has_upgrade"},
                           {"l5a", "mod_aspect_of_sol_slow", "#"},
                           {"l5b", "soldier_aspect_of_sol", "l5b_disabled", '=', 0},
                           {"l6", "aura_power_aspect_of_sol_summon", "aura.damage_max"}}},
        {"teleportation_sigil", {{"l2a", "aura_teleportation_sigil", "duration", '*', 2},
                                 {"l2b", "mod_teleportation_sigil_slow", "#"},
                                 {"l3", "power_teleportation_sigil_mod", "second_tp_chance", '=', 0.3},
                                 {"l4a", "power_teleportation_sigil_control", "cooldown"},
                                 {"l4b", "aura_teleportation_sigil", "max_count", '=', 6},
                                 {"l5a", "mod_teleportation_sigil_silence", "#"},
                                 {"l5b", "mod_teleportation_sigil_stun", "#"},
                                 {"l6", "power_teleportation_sigil_mod", "instakill_chance"}}},
        {"thunder_zapper", {{"l2a", "aura_thunder_zapper", "aura.damage_max"},
                            {"l2b", "thunder_zapper", "duration", '*', 1.2},
                            {"l3", "bolt_thunder_zapper", "#"},
                            {"l4a", "power_thunder_zapper_control", "cooldown"},
                            {"l4b", "mod_thunder_zapper_slow", "#"},
                            {"l5a", "aura_thunder_zapper", "aura.radius"},
                            {"l5b", "mod_thunder_zapper_stun", "#"},
                            {"l6", "thunder_zapper", "timed_attacks.list[2].disabled", '=', 0},
                            {"l6", "aura_thunder_zapper_strike", "#"}}},
        {"wintersongs_wrath", {{"l2a", "wintersongs_wrath", "duration", '*', 1.5},
                               {"l2b", "aura_wintersongs_wrath", "aura.radius"},
                               {"l3", "wintersongs_wrath", "l3_disabled", '=', 0},
                               {"l3", "aura_wintersongs_wrath_spike", "#"},
                               {"l4a", "wintersongs_wrath", "spike_count"},
                               {"l4b", "mod_slow_wintersongs_wrath", "slow.factor"},
                               {"l5a", "aura_wintersongs_wrath_spike", "aura.damage_max"},
                               {"l5b", "mod_wintersongs_wrath_stun", "#"},
                               {"l6", "aura_wintersongs_wrath_l6", "#"}}},
        {"musketeers", {{"l2a", "soldier_musketeers", "reinforcement.duration", '+', 4},
                        {"l2b", "soldier_musketeers", "ranged.attacks[1].max_range"},
                        {"l3", "soldier_musketeers", "ranged.attacks[1].cooldown"},
                        {"l4a", "soldier_musketeers", "l4a_active"},
                        {"l4b", "soldier_musketeers", "l4b_active"},
                        {"l5a", "power_musketeers_control", "cooldown"},
                        {"l5b", "soldier_musketeers", "l5b_active"},
                        {"l6", "soldier_musketeers", "l6_active", '=', 1}}},
        {"knight_patrol", {{"l2a", "soldier_knight_patrol", "health.hp_max", '*', 1.2},
                           {"l2b", "soldier_knight_patrol", "melee.attacks[1].damage_max"},
                           {"l3", "soldier_knight_patrol", "#"},
                           {"l4a", "power_knight_patrol_control", "mighty_slash_damage_factor"},
                           {"l4b", "power_knight_patrol_control", "second_wind_extra_hp"},
                           {"l5a", "soldier_knight_patrol", "melee.attacks[1].damage_max"},
                           {"l5b", "soldier_knight_patrol", "health.hp_max"},
                           {"l6", "soldier_knight_patrol_captain", "#"}}},
        {"regeneration_circle", {{"l2a", "mod_power_regeneration_circle_heal", "hps.heal_max"},
                                 {"l2b", "decal_power_regeneration_circle", "max_targets", '+', 5},
                                 {"l3", "soldier_power_regeneration_circle_druid", "#"},
                                 {"l4a", "decal_power_regeneration_circle", "l4a_active"},
                                 {"l4b", "mod_power_regeneration_circle_slow", "#"},
                                 {"l5a", "decal_power_regeneration_circle", "l5a_active"},
                                 {"l5b", "decal_power_regeneration_circle", "l5b_active", '=', 1},
                                 {"l6", "soldier_power_regeneration_circle_druid", "health.hp_max"}}},
        {"sheepmorph", {{"l2a", "mod_power_sheepmorph", "modifier.duration"},
                        {"l2b", "power_sheepmorph_control", "max_targets", '+', 2},
                        {"l3", "mod_power_sheepmorph", "contagion"},
                        {"l4a", "soldier_power_sheepmorph_barbarian", "#"},
                        {"l4b", "mod_power_sheepmorph", "speed_factor"},
                        {"l5a", "soldier_power_sheepmorph_ninja", "#"},
                        {"l5b", "bullet_power_sheepmorph_bomb", "#"},
                        {"l6", "power_sheepmorph_control", "barbarian_max_alive"}}},
        {"roravi", {{"l2a", "decal_power_roravi", "instakill_hp_max"},
                    {"l2b", "power_roravi_control", "cooldown"},
                    {"l3", "mod_power_roravi_stun", "#"},
                    {"l4a", "decal_power_roravi", "spin_active"},
                    {"l4b", "decal_power_roravi", "hp_max_damage_factor"},
                    {"l5a", "decal_power_roravi", "cooldown_reduction_per_kill"},
                    {"l5b", "decal_power_roravi", "cutthroat_mod_t"},
                    {"l6", "power_roravi_control", "refresh_every"}}},
    };
    return all;
}

class PowerTreeInAFight : public ::testing::TestWithParam<std::string> {};

TEST_P(PowerTreeInAFight, EachNodeBoughtInTheRoomChangesWhatTheCastBrings) {
    const auto tree = std::find_if(power_trees().begin(), power_trees().end(), [&](const PowerTree& t) { return t.power == GetParam(); });
    ASSERT_NE(tree, power_trees().end());
    std::set<std::string> nodes_seen;
    for (const PowerRow& r : tree->rows) nodes_seen.insert(r.node);
    EXPECT_EQ(nodes_seen.size(), 8U) << "a row for each node";
    for (const PowerRow& r : tree->rows) {
        std::vector<std::string> nodes = way_to(r.node);
        const std::optional<double> without = power_cast(tree->power, nodes, r);
        nodes.emplace_back(r.node);
        const std::optional<double> with = power_cast(tree->power, nodes, r);
        if (!with || !without) {
            ADD_FAILURE() << tree->power << "." << r.node << ": the cast brings no " << r.brings << (with ? " without it" : "");
            continue;
        }
        EXPECT_NE(*with, *without) << tree->power << "." << r.node << " changes nothing on " << r.brings << " " << r.path;
        if (r.op) {
            const double want = r.op == '+' ? *without + r.value : r.op == '*' ? *without * r.value : r.value;
            EXPECT_NEAR(*with, want, 1e-9) << tree->power << "." << r.node;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Powers, PowerTreeInAFight,
                         ::testing::Values("reinforcements", "rain_of_fire", "royal_edict", "soaring_shop", "aspect_of_sol",
                                           "teleportation_sigil", "thunder_zapper", "wintersongs_wrath", "musketeers",
                                           "knight_patrol", "regeneration_circle", "sheepmorph", "roravi"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Every item of the in-battle shop, bought there with the slot's gems by
// clicks (an empty bag button opens the shop, the item's price buys it) and
// used from the bag with a click on the field, while the first wave walks
// in: what it brings, against the same stage at the same moment without it.
struct ItemRow {
    const char* item;
    int card;            // its place in the shop and the bag
    const char* brings;  // "lives", "gold" or "kills"
    const char* amount;  // the balance's amount, when it is exact
};

struct ItemPlay {
    double lives = 0;
    double gold = 0;
    double kills = 0;
};

ItemPlay item_play(const ItemRow& r, bool used) {
    TablePtr slot = new_slot();
    slot->set("gems", 2000.0);
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    ItemPlay out;
    const Subscription killed = play.store().services.signals->subscribe("entity-killed", [&](std::span<const Value> a) {
        const EntityPtr e = a.empty() ? nullptr : find_entity(play.store(), static_cast<EntityId>(a[0].number_or(0)));
        if (e && e->enemy) ++out.kills;
    });
    play.key("n");
    EXPECT_TRUE(play.play_until([&] { return play.store().tick_ts >= 20; }, 30));
    if (used) {
        const std::string bag = "bag_item_" + std::to_string(r.card);
        play.click_view(bag);
        EXPECT_TRUE(play.shown("popup_ingame_shop_container")) << "the empty bag button opens the shop";
        ZView* card = play.view("group_item_portrait_0" + std::to_string(r.card));
        EXPECT_TRUE(card);
        if (card) {
            const PixelRect b = card->ci("button_select")->screen_rect();
            play.click({b.x + b.w / 2, b.y + b.h / 2});
        }
        EXPECT_EQ(items_left(play.store(), r.item), 1) << r.item << " bought";
        play.click_view("button_room_back");
        play.click_view(bag);
        EXPECT_EQ(play.gui->aim(), GuiAim::item) << r.item << " in hand";
        play.click({512, 384});
        EXPECT_EQ(items_left(play.store(), r.item), 0) << r.item << " used";
    }
    const double from = play.store().tick_ts;
    play.play_until([&] { return play.store().tick_ts >= from + 5; }, 10);
    out.lives = play.store().lives;
    out.gold = play.store().player_gold;
    EXPECT_EQ(errors(play), std::vector<std::string>{}) << r.item;
    return out;
}

class ItemInAFight : public ::testing::TestWithParam<std::string> {};

TEST_P(ItemInAFight, BoughtInTheShopAndUsedFromTheBagItBringsWhatItSays) {
    const ItemRow rows[] = {
        {"hearts", 1, "lives", "items.hearts.lives"},
        {"gold", 2, "gold", "items.gold.gold"},
        {"bomb", 3, "kills", ""},
    };
    const ItemRow* r = std::find_if(std::begin(rows), std::end(rows), [&](const ItemRow& x) { return x.item == GetParam(); });
    ASSERT_NE(r, std::end(rows));
    const ItemPlay without = item_play(*r, false);
    const ItemPlay with = item_play(*r, true);
    const std::string brings = r->brings;
    const double before = brings == "lives" ? without.lives : brings == "gold" ? without.gold : without.kills;
    const double after = brings == "lives" ? with.lives : brings == "gold" ? with.gold : with.kills;
    if (r->amount[0]) {
        EXPECT_EQ(after, before + balance(r->amount)) << r->item;
    } else {
        EXPECT_GT(after, before) << r->item << " kills nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Items, ItemInAFight, ::testing::Values("hearts", "gold", "bomb"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zq
