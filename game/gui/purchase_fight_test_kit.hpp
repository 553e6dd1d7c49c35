// Purchases measured in a fight on a real stage: a tower bought on a build
// spot with its ring skills, a hero of the team with tree nodes, each fight
// played with the waves called and measured against the same fight without
// the purchase. Shared by the purchase tables of the GUI tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/balance/balance_table.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq::purchase_kit {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

inline constexpr const char* k_spot = "2";

// The number at `path` of the game's balance table.
inline double balance(std::string_view path) {
    static const BalanceRead read = load_balance_file("data/balance/balance.btbl");
    const Value* v = read.root ? balance_find(*read.root, path) : nullptr;
    EXPECT_TRUE(v && v->is_number()) << path;
    return v && v->is_number() ? v->as_number() : 0;
}

// The error lines of the stage, but for the orc wildlings' riding pictures,
// which the stage-3 waves play and the enemy sheets do not have yet.
inline std::vector<std::string> errors(GuiPlay& play) {
    std::vector<std::string> out;
    for (const std::string& l : play.lines(LogLevel::error))
        if (l.find("wildling_enemy_ride") == std::string::npos) out.push_back(l);
    return out;
}

inline TablePtr new_slot() { return load_slot_template("data/slot_template.tbl", nullptr)->deep_copy(); }

inline void set_list(Table& t, const std::string& key, const std::vector<std::string>& names) {
    TablePtr list = Table::make();
    for (const std::string& n : names) list->push(Value(n));
    t.set(key, list);
}

// Everything made whose template name begins with `prefix`, kept by id, as
// the stage plays.
struct Made {
    std::string prefix;
    std::set<EntityId> ids;
    void look(const Store& store) {
        const auto take = [&](const EntityPtr& e) {
            if (e && e->template_name.view().starts_with(prefix)) ids.insert(e->id);
        };
        for (const EntityPtr& e : store.pending_inserts) take(e);
        for (const auto& [id, e] : store.entities) take(e);
    }
};

inline EntityPtr tower_named(GuiPlay& play, std::string_view name, const std::string& spot = k_spot) {
    const EntityPtr t = tower_on_holder(play.store(), spot);
    return t && t->template_name.view() == name && play.store().entities.contains(t->id) ? t : EntityPtr();
}

// Two clicks on a ring item of the tower: the first arms it, the second buys.
inline void ring_buy(GuiPlay& play, const EntityPtr& t, const std::string& power) {
    play.click_entity(t);
    ASSERT_EQ(play.gui->menu_entity(), t) << "a click on the tower opens its ring";
    const std::string item = "tower_menu_upgrade_power_" + power;
    ASSERT_TRUE(play.shown(item)) << item;
    play.click_view(item);
    play.click_view(item);
    play.key("escape");
}

// A level-4 tower of the deck on stage 3, the slot's global tree holding
// `nodes` and the ring's `skill` bought once (none: nothing bought), waves
// called for `seconds`: how many things of `made` the fight saw.
struct TowerFight {
    const char* deck;
    const char* tower;
    const char* tree;
    std::vector<std::string> nodes;
    const char* skill;
    const char* made;
    double seconds;
};

inline double tower_fight(const TowerFight& f, bool bought) {
    TablePtr slot = new_slot();
    set_list(*slot->get("towers").as_table(), "selected", {f.deck});
    std::vector<std::string> nodes = f.nodes;
    if (!bought && f.tree[0] && !nodes.empty()) nodes.pop_back();
    if (f.tree[0]) set_list(*slot->get("upgrades_trees").as_table(), f.tree, nodes);
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    play.store().player_gold = 20000;
    EXPECT_TRUE(upgrade_tower(play.store(), k_spot, f.tower).ok()) << f.tower;
    EntityPtr t;
    EXPECT_TRUE(play.play_until([&] { return (t = tower_named(play, f.tower)) != nullptr; }, 5)) << f.tower;
    if (!t) return -1;
    if (bought && f.skill[0]) ring_buy(play, t, f.skill);
    Made seen{f.made, {}};
    gui_play_kit::play_calling_waves(play, [&] {
        seen.look(play.store());
        return false;
    }, f.seconds);
    EXPECT_EQ(errors(play), std::vector<std::string>{}) << f.tower;
    return static_cast<double>(seen.ids.size());
}

// A hero of the slot's team holding the tree nodes `base` (and `node` when
// bought) on stage 6, sent onto the road and left to fight the waves with
// no tower built, measured on the things whose template name begins with
// `what`: the mean or the sum of the damage they dealt, the mean of the
// heals they gave, or the longest any one of them stood on the field
// (seconds). The mean holds when the hero
// kills every enemy either way, where a sum would stop growing.
// Also: the experience earned, the most health any of them had, the share
// of the damage aimed at them that they took (a dodged blow takes none;
// negated, so less hurt is more), the seconds they stood alive, how many
// of them were made, the longest they lay fallen (negated: a quicker
// return is more), the shortest wait between two of them made (negated:
// sooner is more), their top speed, the share of their damage that armour
// let through, their longest shot, and the most health one of them mended
// in a tick.
enum class Measure {
    mean_hit, total, mean_heal, longest_stay, xp, most_health, hurt_less, time_alive, made, quick_return,
    soonest_made, top_speed, pierce, farthest_shot, biggest_mend
};

struct HeroFight {
    const char* hero;
    std::vector<std::string> base;
    const char* node;
    Measure measure;
    const char* what;
};

inline double hero_fight(const HeroFight& f, bool bought) {
    TablePtr slot = new_slot();
    set_list(*slot->get("heroes").as_table(), "team", {f.hero});
    std::vector<std::string> nodes = f.base;
    if (bought) nodes.push_back(f.node);
    set_list(*slot->get("upgrades_trees").as_table(), f.hero, nodes);
    GuiPlay play(GuiPlayOptions{.level = "level06", .slot = slot});
    const EntityPtr hero = play.find(f.hero);
    EXPECT_TRUE(hero) << f.hero;
    if (!hero) return -1;
    const std::optional<Vec2> road = play.store().services.path_db->node_pos(PathAddress{1, 1, 60});
    play.frames(30);
    EXPECT_TRUE(road && move_hero(play.store(), hero, *road).ok()) << "sent to the road";
    const auto ours = [&](const EntityPtr& e) { return e && e->template_name.view().starts_with(f.what); };
    std::set<EntityId> counted;
    double dealt = 0;
    double hits = 0;
    std::map<EntityId, double> stood;
    double healed = 0;
    double heals = 0;
    std::map<EntityId, double> fallen;
    std::vector<EntityPtr> taken;
    std::vector<EntityPtr> given;
    std::vector<double> born;
    std::map<EntityId, std::pair<Vec2, double>> last_seen;
    double top_speed = 0, farthest_shot = 0, biggest_mend = 0;
    double xp = 0, most_health = 0, alive = 0, dodged = 0, longest_fall = 0;
    Subscription heal = play.store().services.signals->subscribe("entity-healed", [&](std::span<const Value> args) {
        if (args.size() < 3) return;
        if (!ours(find_entity(play.store(), static_cast<EntityId>(args[0].number_or(0))))) return;
        healed += args[2].number_or(0);
        heals += 1;
    });
    gui_play_kit::play_calling_waves(play, [&] {
        const double t = play.store().tick_ts;
        for (const auto& [id, e] : play.store().entities) {
            if (!ours(e)) continue;
            if (!stood.contains(id)) {
                born.push_back(t);
                if (e->bullet && e->bullet->from && e->bullet->to)
                    farthest_shot = std::max(farthest_shot, distance(*e->bullet->to, *e->bullet->from));
            }
            stood[id] += play.store().tick_length;
        }
        for (const EntityPtr& r : play.store().damage_queue) {
            if (!r || !r->damage || !counted.insert(r->id).second) continue;
            if (ours(find_entity(play.store(), r->damage->target_id.value_or(0)))) taken.push_back(r);
            if (!ours(find_entity(play.store(), r->damage->source_id.value_or(0)))) continue;
            dealt += r->damage->value;
            hits += 1;
            given.push_back(r);
        }
        for (const auto& [id, e] : play.store().entities) {
            if (!ours(e)) continue;
            if (e->hero) xp = std::max(xp, e->hero->xp + e->hero->xp_queued);
            if (!e->health) continue;
            most_health = std::max(most_health, e->health->hp_max);
            // A fall, a rise and the walk back from it are no step and no mending.
            const auto seen = last_seen.find(id);
            if (e->health->dead) {
                last_seen.erase(id);
                longest_fall = std::max(longest_fall, fallen[id] += play.store().tick_length);
            } else {
                const Vec2 at{e->pos ? e->pos->x : 0, e->pos ? e->pos->y : 0};
                const double hp = e->health->hp.value_or(e->health->hp_max);
                if (seen != last_seen.end()) {
                    top_speed = std::max(top_speed, distance(at, seen->second.first) / play.store().tick_length);
                    biggest_mend = std::max(biggest_mend, hp - seen->second.second);
                }
                last_seen[id] = {at, hp};
                alive += play.store().tick_length;
                fallen[id] = 0;
            }
            if (e->dodge && e->dodge->extra.get("last_doge_ts").number_or(-1) == play.store().tick_ts) dodged += 1;
        }
        return false;
    }, 120);
    EXPECT_EQ(errors(play), std::vector<std::string>{}) << f.hero << " " << f.node;
    double longest = 0;
    for (const auto& [id, seconds] : stood) longest = std::max(longest, seconds);
    double aimed = 0, reached = 0;
    for (const EntityPtr& r : taken) {
        aimed += r->damage->value;
        reached += r->damage->damage_applied.value_or(0);
    }
    const double blows = static_cast<double>(taken.size()) + dodged;
    const double share = aimed > 0 ? reached / aimed * static_cast<double>(taken.size()) / blows : 0;
    double sent = 0, landed = 0;
    for (const EntityPtr& r : given) {
        sent += r->damage->value;
        landed += r->damage->damage_applied.value_or(0);
    }
    // The shortest wait between two distinct moments of a list, negated;
    // far below any wait when there are not two.
    const auto soonest = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        double gap = 1e9;
        for (std::size_t i = 1; i < times.size(); ++i)
            if (times[i] > times[i - 1]) gap = std::min(gap, times[i] - times[i - 1]);
        return -gap;
    };
    switch (f.measure) {
        case Measure::mean_hit: return hits > 0 ? dealt / hits : 0;
        case Measure::total: return dealt;
        case Measure::mean_heal: return heals > 0 ? healed / heals : 0;
        case Measure::longest_stay: return longest;
        case Measure::xp: return xp;
        case Measure::most_health: return most_health;
        case Measure::hurt_less: return -share;
        case Measure::time_alive: return alive;
        case Measure::made: return static_cast<double>(stood.size());
        case Measure::quick_return: return -longest_fall;
        case Measure::soonest_made: return soonest(born);
        case Measure::top_speed: return top_speed;
        case Measure::pierce: return sent > 0 ? landed / sent : 0;
        case Measure::farthest_shot: return farthest_shot;
        case Measure::biggest_mend: return biggest_mend;
    }
    return 0;
}

// Each row of `rows` for `hero`, its node bought on top of what it needs:
// what the node's text names grows against the same fight without it.
inline void expect_each_node_brings_what_it_sells(std::span<const HeroFight> rows, std::string_view hero) {
    int seen = 0;
    for (const HeroFight& c : rows) {
        if (c.hero != hero) continue;
        ++seen;
        const double without = hero_fight(c, false);
        const double with = hero_fight(c, true);
        EXPECT_GT(with, without) << c.hero << " " << c.node << " changes nothing";
    }
    EXPECT_GT(seen, 0) << "no row for " << hero;
}

// A test name of a hero's template name ("hero_connor" -> "connor").
inline std::string hero_test_name(const ::testing::TestParamInfo<std::string>& info) {
    return info.param.starts_with("hero_") ? info.param.substr(5) : info.param;
}

}  // namespace zq::purchase_kit
