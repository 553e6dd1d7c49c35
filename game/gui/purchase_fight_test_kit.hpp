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
#include "game/balance/data_fault_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/rooms/hex_tree_view.hpp"
#include "game/rooms/room_classes.hpp"
#include "game/rooms/rooms_test_screen.hpp"
#include "game/rooms/unit_rooms.hpp"
#include "game/upgrades/upgrade_graph.hpp"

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

// Where a tree is bought on the map: the HUD button that opens its room,
// the roster portrait that shows the unit (none: the room shows every tree
// at once), the button that opens the unit's tree panel (none: the trees
// stand in the room) and the tree's view.
struct Room {
    std::string hud;
    std::string roster;
    std::string panel;
    std::string tree;
};

// The global upgrades room's tree of a tower family.
inline Room upgrades_room(const std::string& family) {
    return {"button_map_upgrades", "", "", "group_tw_upgrade_lvl_tree_" + family};
}

// The power room's tree of a power.
inline Room power_room(const std::string& power) {
    return {"button_map_powers", "button_roster_" + power, "button_upgrade", "group_power_lvl_tree"};
}

// The slot after a player bought `nodes`, in that order, on the real map:
// the room opened by its HUD button, each node tapped twice (its tooltip,
// then the purchase). The slot must hold what the nodes cost (campaign
// wins for the global trees, experience for a unit's): a node the room
// refuses fails the test.
inline TablePtr buy_in_room(const TablePtr& slot, const Room& room, const std::vector<std::string>& nodes,
                            const std::string& tree_name) {
    menu_play_kit::MenuPlay p;
    add_room_classes(p.services);
    add_level_select_classes(p.services);
    p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    EXPECT_TRUE(p.storage->save_slot(slot));
    p.open<MapScreen>();
    p.frames(30);
    p.click_view(room.hud);
    p.frames(30);
    if (!room.roster.empty()) p.click_view(room.roster);
    if (!room.panel.empty()) p.click_view(room.panel);
    p.frames(10);
    auto* tree = dynamic_cast<HexTreeView*>(p.view(room.tree));
    EXPECT_TRUE(tree && p.shown(room.tree)) << room.tree << " is not shown";
    std::vector<std::string> want;
    for (const std::string& node : nodes) {
        ZView* b = tree ? tree->node_view(node) : nullptr;
        EXPECT_TRUE(b) << tree_name << ": no button for " << node;
        if (!b) continue;
        const PixelRect r = b->screen_rect();
        for (int tap = 0; tap < 2; ++tap) {
            p.click({r.x + r.w / 2, r.y + r.h / 2});
            p.frames(2);
        }
        want.push_back(node);
    }
    p.frames(10);
    TablePtr out = p.storage->load_slot();
    std::vector<std::string> got;
    if (const Table* list = out->get("upgrades_trees").as_table()->get(tree_name).if_table())
        for (const Value& v : list->array()) got.emplace_back(v.string_or(""));
    EXPECT_EQ(got, want) << tree_name << ": what the room bought";
    std::vector<std::string> errors = p.lines(LogLevel::error);
    std::erase_if(errors, [](const std::string& l) { return l.starts_with("Could not fit label"); });
    EXPECT_EQ(errors, std::vector<std::string>{}) << tree_name;
    return out->deep_copy();
}

// A slot that won the first `stages` stages of the campaign: the global
// trees' points.
inline void won_stages(Table& slot, int stages) {
    TablePtr levels = Table::make();
    for (int i = 1; i <= stages; ++i) {
        TablePtr won = Table::make();
        won->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
        won->set("stars", 3);
        levels->set(Key(static_cast<double>(i)), Value(won));
    }
    slot.set("levels", Value(levels));
    if (Table* progression = slot.get("progression").if_table()) progression->set("last_stars", 3.0 * stages);
    if (Table* seen = slot.get("seen").if_table()) {
        seen->set("tower_room_tutorial", true);
        seen->set("difficulty", true);
    }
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

// A level-4 tower of the deck on stage 3, `nodes` bought in the global
// upgrades room (the last one only when bought) and the ring's `skill`
// bought once (none: nothing bought), waves called for `seconds`: how many
// things of `made` the fight saw.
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
    if (f.tree[0]) {
        won_stages(*slot, 18);
        slot = buy_in_room(slot, upgrades_room(f.tree), nodes, f.tree);
    }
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
// bought), each with the cheapest way to it, bought in the hero room, on
// stage 6, sent onto the road and left to fight the waves with
// no tower built, measured on the things whose template name begins with
// `what`: the mean or the sum of the damage they dealt, the mean of the
// heals they gave, or the longest any one of them stood on the field
// (seconds). The mean holds when the hero
// kills every enemy either way, where a sum would stop growing.
// largest_hit: the hardest single hit;
// quickest_rate: how many a minute the quickest gap of more than a second
// between two of them appearing would make (a cooldown, seen from outside);
// quickest_hits: the same of the gaps between the hits they dealt;
// time_alive: the seconds they stood on the field alive; mean_regen: the
// mean health one regeneration step gave them; dodged: the share of the
// blows aimed at them that they dodged; farthest_shot: the longest way from
// launch to aim of the shots among them; top_speed: the fastest they moved
// in a tick (world units a second; a jump by a respawn is no move);
// most_health, most_armor: the highest health and armour they fought with.
// count: how many of them were made; mean_health_max: the mean of the
// greatest health each had (a shield's size, the hero's own); top_max_speed:
// the highest top speed they were given; mean_rise: the mean step by which
// their health rose (regeneration, however given); pace: a minute over the
// shortest time between two of them made (a cooldown); deepest_slow: how far below its own top speed the most slowed
// of them walked (a share); farthest_hit: the farthest from the hero an
// enemy they struck stood (a reach); hit_pace: the pace of their blows;
// longest_step: the longest way one of them went in one tick (a teleport).
// xp: the experience earned; hurt_less: the share of the damage aimed at
// them that they took (a dodged blow takes none; negated, so less hurt is
// more); quick_return: the longest they lay fallen (negated: a quicker
// return is more); top_speed_alive: their top speed while standing (a fall and a rise are no
// step); pierce: the share of their damage that armour let through;
// biggest_mend: the most health one of them mended in a tick;
// most_at_once: the most of them standing alive at one time.
enum class Measure {
    mean_hit, total, mean_heal, longest_stay, largest_hit, quickest_rate, quickest_hits, time_alive, mean_regen, dodged,
    farthest_shot, top_speed, most_health, most_armor,
    count, mean_health_max, top_max_speed, mean_rise, pace, deepest_slow, farthest_hit, hit_pace, longest_step,
    xp, hurt_less, quick_return, top_speed_alive, pierce, biggest_mend, most_at_once
};

// How the fight is played around the hero: left on the road; with every
// enemy that comes within `k_crowd_reach` of him held there (a crowd for
// the skills that wait for several foes); or walked by the player's move command between two points of the
// road every `k_walk_ticks` ticks (the skills that fire while he walks).
enum class Scene { road, crowd, walking };

inline constexpr double k_crowd_reach = 90;
inline constexpr int k_walk_ticks = 45;

struct HeroFight {
    const char* hero;
    std::vector<std::string> base;
    const char* node;
    Measure measure;
    const char* what;
    Scene scene = Scene::road;
    // A change of the game's data the fight is played on (none: the data as
    // it stands), such as an enemy grown stronger than the hero.
    const game_test::DataFault* data = nullptr;
};

// A minute over the shortest time between two of `times` (in order); 0
// for fewer than two.
inline double per_minute(const std::vector<double>& times) {
    double gap = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (const double d = times[i] - times[i - 1]; d > 0 && (gap == 0 || d < gap)) gap = d;
    return gap > 0 ? 60 / gap : 0;
}

// The cheapest way through `tree` from what `owned` holds to `node`, the
// node last: the nodes a player clicks in that order. A node not in the tree
// gives just itself, so the room's refusal shows.
inline std::vector<std::string> way_to(const game::TreeGraph& tree, const std::set<std::string>& owned, const std::string& node) {
    std::map<std::string, double> best;
    std::map<std::string, std::string> from;
    std::set<std::string> done;
    const auto price = [&](const std::string& id) {
        const auto it = tree.nodes.find(id);
        return owned.contains(id) || game::is_decision_node(id) || it == tree.nodes.end() ? 0.0 : it->second.cost.value_or(0);
    };
    best["origin"] = 0;
    while (true) {
        std::string at;
        for (const auto& [id, d] : best)
            if (!done.contains(id) && (at.empty() || d < best[at])) at = id;
        if (at.empty() || at == node) break;
        done.insert(at);
        // Past a node not yet held the way goes on only once it is bought,
        // so only the target may be a way's end; every node links both ways.
        for (const game::GraphEdge& e : tree.nodes.at(at).edges) {
            const double d = best[at] + price(e.to);
            if (!best.contains(e.to) || d < best[e.to]) best[e.to] = d, from[e.to] = at;
        }
    }
    std::vector<std::string> out;
    if (!best.contains(node)) return {node};
    for (std::string at = node; at != "origin"; at = from[at])
        if (!owned.contains(at) && !game::is_decision_node(at)) out.insert(out.begin(), at);
    return out;
}

// The least experience that gives `hero` `points` tree points: the level the
// settings give those points at, its threshold.
inline double xp_for_points(const Table& settings, double points) {
    const Table* per_level = settings.get("skill_points_for_hero_level").if_table();
    const Table* thresholds = settings.get("hero_xp_thresholds").if_table();
    if (!per_level || !thresholds) return 0;
    for (std::size_t level = 1; level <= per_level->array().size(); ++level) {
        if (per_level->array()[level - 1].number_or(0) < points) continue;
        return level == 1 ? 0 : thresholds->array()[level - 2].number_or(0);
    }
    ADD_FAILURE() << points << " points are more than the top level gives";
    return thresholds->array().empty() ? 0 : thresholds->array().back().number_or(0);
}

// A new slot whose team is `hero` alone, with the experience for every point
// of the bought case, its tree bought as a player does: the hero room opened
// on the game's layout, the upgrades panel, each node of `nodes` (with the
// cheapest way to it) tapped for its tooltip and tapped again to buy it, the
// slot saved by the room.
inline TablePtr slot_bought_in_the_room(const char* hero, const std::vector<std::string>& nodes, double xp) {
    menu_play_kit::MenuPlay p;
    add_room_classes(p.services);
    rooms_test::make_slot(p, [&](Table& slot) {
        set_list(*slot.get("heroes").as_table(), "team", {hero});
        slot.get("heroes").as_table()->get("status").as_table()->get(hero).as_table()->set("xp", xp);
    });
    p.open<rooms_test::RoomsScreen>("hero_room_view", "HeroRoomView",
                                    "background_id = 'modal_bg_rooms', content_id = 'group_hero_room', children = { { id = 'group_hero_room', class = 'ZView' } }");
    p.click_view("button_open");
    const auto* room = dynamic_cast<HeroRoomView*>(p.view("hero_room_view"));
    EXPECT_TRUE(room && room->unit_shown() == hero) << "the room opens on the team's hero";
    p.click_view("button_upgrade");
    const auto* tree = dynamic_cast<HexTreeView*>(p.view("group_hero_lvl_tree"));
    EXPECT_TRUE(tree && p.shown("group_hero_lvl_tree")) << hero;
    for (const std::string& node : nodes) {
        ZView* b = tree ? tree->node_view(node) : nullptr;
        if (!b) {
            ADD_FAILURE() << hero << " " << node << ": the room's tree has no such node";
            continue;
        }
        const std::string state = tree->node_state(node);
        p.click_view(b->id);  // its tooltip
        p.click_view(b->id);  // bought
        const Table* trees = p.storage->load_slot()->get("upgrades_trees").if_table();
        const Table* list = trees ? trees->get(hero).if_table() : nullptr;
        bool held = false;
        for (const Value& v : list ? list->array() : std::vector<Value>{}) held = held || v == Value(node);
        EXPECT_TRUE(held) << hero << " " << node << ": the room refuses it (" << state << ")";
    }
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{}) << hero;
    return p.storage->load_slot()->deep_copy();
}

// The room sells what a row buys: the hero room opened on the game's
// layout with the experience for the points of the row's nodes and the
// cheapest way to each, every node of that way tapped for its tooltip and
// tapped again to buy it, the slot the room saved holding them all.
inline void expect_the_room_sells(const HeroFight& f) {
    static const TablePtr settings = menu_play_kit::read_table_or_fail("data/game_settings.tbl");
    static const game::UpgradeGraph graph = [] {
        game::UpgradeGraph g = game::UpgradeGraph::from_file("data/zui_templates/balance_hex.tsv").value_or(game::UpgradeGraph{});
        const TablePtr map = menu_play_kit::read_table_or_fail("data/map_data.tbl");
        if (const Table* data = map ? map->get("data_upgrades").if_table() : nullptr) g.fill_costs(*data);
        return g;
    }();
    const game::TreeGraph* tree = graph.tree(f.hero);
    ASSERT_TRUE(tree) << f.hero;
    std::vector<std::string> clicks;
    std::set<std::string> owned;
    double points = 0;
    const auto add = [&](const std::string& node) {
        for (const std::string& n : way_to(*tree, owned, node)) {
            clicks.push_back(n);
            owned.insert(n);
            const auto it = tree->nodes.find(n);
            points += it == tree->nodes.end() ? 0 : it->second.cost.value_or(0);
        }
    };
    for (const std::string& n : f.base) add(n);
    add(f.node);
    slot_bought_in_the_room(f.hero, clicks, xp_for_points(*settings, points));
}

// The fight itself takes the row's nodes as they stand (the room's check
// above proves a player can buy them), so a row measures the node alone
// against the same nodes without it.
inline double hero_fight(const HeroFight& f, bool bought) {
    std::optional<game_test::FaultyData> changed;
    if (f.data) changed.emplace(*f.data);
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
    const std::optional<Vec2> back = play.store().services.path_db->node_pos(PathAddress{1, 1, 35});
    play.frames(30);
    EXPECT_TRUE(road && back && move_hero(play.store(), hero, *road).ok()) << "sent to the road";
    int scene_ticks = 0;
    std::map<EntityId, double> held;  // the crowd, each with its own top speed
    const auto play_the_scene = [&] {
        if (f.scene == Scene::crowd && hero->pos) {
            // An enemy someone blocks walks on to its fight; the rest stand.
            for (const auto& [id, e] : play.store().entities) {
                if (!e->enemy || !e->motion || !e->pos) continue;
                const auto h = held.find(id);
                if (!e->enemy->blockers.empty()) {
                    if (h != held.end()) e->motion->max_speed = h->second, held.erase(h);
                } else if (h == held.end() &&
                           std::hypot(e->pos->x - hero->pos->x, e->pos->y - hero->pos->y) < k_crowd_reach) {
                    held.emplace(id, e->motion->max_speed);
                    e->motion->max_speed = 0;
                }
            }
        } else if (f.scene == Scene::walking && ++scene_ticks % k_walk_ticks == 0) {
            (void)move_hero(play.store(), hero, (scene_ticks / k_walk_ticks) % 2 ? *back : *road);
        }
    };
    const auto ours = [&](const EntityPtr& e) { return e && e->template_name.view().starts_with(f.what); };
    std::set<EntityId> counted;
    double dealt = 0;
    double hits = 0;
    std::map<EntityId, double> stood;
    double largest = 0;
    std::map<EntityId, double> appeared;
    std::vector<double> hit_times;
    double alive = 0;
    std::map<EntityId, std::pair<double, double>> tried;  // the last blow's and the last dodge's time
    double blows = 0;
    double dodges = 0;
    double farthest = 0;
    std::map<EntityId, Vec2> was;
    double fastest = 0;
    double health = 0;
    double armor = 0;
    double healed = 0;
    double heals = 0;
    double regained = 0;
    double regens = 0;
    std::set<EntityId> seen;
    std::map<EntityId, double> most_health;
    std::map<EntityId, double> last_hp;
    double top_max_speed = 0;
    double risen = 0;
    double rises = 0;
    std::vector<double> made_at;
    std::map<EntityId, double> top_given;
    double deepest_slow = 0;
    double farthest_struck = 0;
    std::map<EntityId, Vec2> was_at;
    double longest_step = 0;
    std::map<EntityId, double> fallen;
    std::vector<EntityPtr> taken;
    std::vector<EntityPtr> given;
    std::map<EntityId, std::pair<Vec2, double>> last_seen;
    double top_speed_alive = 0, biggest_mend = 0, xp = 0, dodged_blows = 0, longest_fall = 0, most_at_once = 0;
    Subscription regen = play.store().services.signals->subscribe("health-regen", [&](std::span<const Value> args) {
        if (args.size() < 2 || !ours(find_entity(play.store(), static_cast<EntityId>(args[0].number_or(0))))) return;
        regained += args[1].number_or(0);
        regens += 1;
    });
    Subscription heal = play.store().services.signals->subscribe("entity-healed", [&](std::span<const Value> args) {
        if (args.size() < 3) return;
        if (!ours(find_entity(play.store(), static_cast<EntityId>(args[0].number_or(0))))) return;
        healed += args[2].number_or(0);
        heals += 1;
    });
    const auto measure = [&] {
        double standing = 0;
        for (const auto& [id, e] : play.store().entities) {
            if (!ours(e)) continue;
            stood[id] += play.store().tick_length;
            standing += e->health && !e->health->dead ? 1 : 0;
            if (e->hero) xp = std::max(xp, e->hero->xp + e->hero->xp_queued);
            if (!e->health) continue;
            // A fall, a rise and the walk back from it are no step and no mending.
            const auto last = last_seen.find(id);
            if (e->health->dead) {
                last_seen.erase(id);
                longest_fall = std::max(longest_fall, fallen[id] += play.store().tick_length);
            } else {
                const Vec2 at{e->pos ? e->pos->x : 0, e->pos ? e->pos->y : 0};
                const double hp = e->health->hp.value_or(e->health->hp_max);
                if (last != last_seen.end()) {
                    top_speed_alive = std::max(top_speed_alive, distance(at, last->second.first) / play.store().tick_length);
                    biggest_mend = std::max(biggest_mend, hp - last->second.second);
                }
                last_seen[id] = {at, hp};
                fallen[id] = 0;
            }
            if (e->dodge && e->dodge->extra.get("last_doge_ts").number_or(-1) == play.store().tick_ts) dodged_blows += 1;
        }
        most_at_once = std::max(most_at_once, standing);
        const auto shot = [&](const EntityPtr& e) {
            if (appeared.contains(e->id) || !e->bullet || !e->bullet->from || !e->bullet->to) return;
            farthest = std::max(farthest, std::hypot(e->bullet->to->x - e->bullet->from->x, e->bullet->to->y - e->bullet->from->y));
        };
        for (const EntityPtr& e : play.store().pending_inserts) {
            if (!ours(e)) continue;
            shot(e);
            appeared.emplace(e->id, play.store().tick_ts);
        }
        for (const auto& [id, e] : play.store().entities) {
            if (!ours(e)) continue;
            shot(e);
            appeared.emplace(id, play.store().tick_ts);
            if (e->pos) {
                const Vec2 at{e->pos->x, e->pos->y};
                if (const auto last = was.find(id); last != was.end()) {
                    const double speed = std::hypot(at.x - last->second.x, at.y - last->second.y) / play.store().tick_length;
                    if (speed < 1000) fastest = std::max(fastest, speed);
                }
                was[id] = at;
            }
            if (e->dodge) {
                const auto at = tried.emplace(id, std::pair{-1.0, -1.0}).first;
                const double blow = e->dodge->extra.get("last_check_ts").number_or(-1);
                const double dodge = e->dodge->extra.get("last_doge_ts").number_or(-1);
                blows += blow != at->second.first && blow >= 0 ? 1 : 0;
                dodges += dodge != at->second.second && dodge >= 0 ? 1 : 0;
                at->second = {blow, dodge};
            }
            if (!(e->health && e->health->dead)) alive += play.store().tick_length;
            if (e->health) {
                health = std::max(health, e->health->hp_max);
                armor = std::max(armor, e->health->armor);
            }
            if (seen.insert(id).second) made_at.push_back(play.store().tick_ts);
            if (e->pos) {
                if (const auto w = was_at.find(id); w != was_at.end())
                    longest_step = std::max(longest_step, std::hypot(e->pos->x - w->second.x, e->pos->y - w->second.y));
                was_at[id] = Vec2{e->pos->x, e->pos->y};
            }
            if (e->motion) {
                top_max_speed = std::max(top_max_speed, e->motion->max_speed);
                double& top = top_given[id];
                top = std::max(top, e->motion->max_speed);
                if (top > 0) deepest_slow = std::max(deepest_slow, 1 - e->motion->max_speed / top);
            }
            if (!e->health) continue;
            most_health[id] = std::max(most_health[id], e->health->hp_max);
            // a death forgets the last step: rising again is no regeneration
            if (e->health->dead) {
                last_hp.erase(id);
                continue;
            }
            const double hp = e->health->hp.value_or(e->health->hp_max);
            const auto before = last_hp.find(id);
            if (before != last_hp.end() && hp > before->second) {
                risen += hp - before->second;
                rises += 1;
            }
            last_hp[id] = hp;
        }
        for (const EntityPtr& r : play.store().damage_queue) {
            if (!r || !r->damage || !counted.insert(r->id).second) continue;
            if (ours(find_entity(play.store(), r->damage->target_id.value_or(0)))) taken.push_back(r);
            if (!ours(find_entity(play.store(), r->damage->source_id.value_or(0)))) continue;
            given.push_back(r);
            dealt += r->damage->value;
            hits += 1;
            largest = std::max(largest, r->damage->value);
            if (hit_times.empty() || play.store().tick_ts > hit_times.back()) hit_times.push_back(play.store().tick_ts);
            if (const EntityPtr struck = find_entity(play.store(), r->damage->target_id); struck && struck->pos && hero->pos)
                farthest_struck = std::max(farthest_struck, std::hypot(struck->pos->x - hero->pos->x, struck->pos->y - hero->pos->y));
        }
    };
    // Each tick measured once, before the player's tap on the wave flag
    // too: that tap runs a tick of its own, and the damage records of the
    // tick before it leave the queue then.
    double measured_at = -1;
    const auto measure_new_tick = [&] {
        if (play.store().tick_ts == measured_at) return;
        measured_at = play.store().tick_ts;
        measure();
    };
    play.store().lives = std::max(play.store().lives, 1000.0);
    (void)play.play_until([&] {
        play_the_scene();
        measure_new_tick();
        gui_play_kit::call_wave_if_offered(play);
        measure_new_tick();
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
    const double blows_aimed = static_cast<double>(taken.size()) + dodged_blows;
    const double share = aimed > 0 ? reached / aimed * static_cast<double>(taken.size()) / blows_aimed : 0;
    double sent = 0, landed = 0;
    for (const EntityPtr& r : given) {
        sent += r->damage->value;
        landed += r->damage->damage_applied.value_or(0);
    }
    switch (f.measure) {
        case Measure::mean_hit: return hits > 0 ? dealt / hits : 0;
        case Measure::total: return dealt;
        case Measure::mean_heal: return heals > 0 ? healed / heals : 0;
        case Measure::longest_stay: return longest;
        case Measure::largest_hit: return largest;
        case Measure::quickest_rate:
        case Measure::quickest_hits: {
            std::vector<double> times = hit_times;
            if (f.measure == Measure::quickest_rate) {
                times.clear();
                for (const auto& [id, t] : appeared) times.push_back(t);
                std::sort(times.begin(), times.end());
            }
            double gap = 0;
            for (std::size_t i = 1; i < times.size(); ++i)
                if (times[i] - times[i - 1] > 1 && (gap == 0 || times[i] - times[i - 1] < gap)) gap = times[i] - times[i - 1];
            return gap > 0 ? 60 / gap : 0;
        }
        case Measure::time_alive: return alive;
        case Measure::mean_regen: return regens > 0 ? regained / regens : 0;
        case Measure::dodged: return blows > 0 ? dodges / blows : 0;
        case Measure::farthest_shot: return farthest;
        case Measure::top_speed: return fastest;
        case Measure::most_health: return health;
        case Measure::most_armor: return armor;
        case Measure::count: return static_cast<double>(seen.size());
        case Measure::mean_health_max: {
            double sum = 0;
            for (const auto& [id, hp] : most_health) sum += hp;
            return most_health.empty() ? 0 : sum / static_cast<double>(most_health.size());
        }
        case Measure::top_max_speed: return top_max_speed;
        case Measure::mean_rise: return rises > 0 ? risen / rises : 0;
        case Measure::pace: return per_minute(made_at);
        case Measure::farthest_hit: return farthest_struck;
        case Measure::hit_pace: return per_minute(hit_times);
        case Measure::longest_step: return longest_step;
        case Measure::deepest_slow: return deepest_slow;
        case Measure::xp: return xp;
        case Measure::hurt_less: return -share;
        case Measure::quick_return: return -longest_fall;
        case Measure::top_speed_alive: return top_speed_alive;
        case Measure::pierce: return sent > 0 ? landed / sent : 0;
        case Measure::biggest_mend: return biggest_mend;
        case Measure::most_at_once: return most_at_once;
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
        expect_the_room_sells(c);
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
