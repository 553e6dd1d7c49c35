// Purchases measured in a fight on a real stage: a tower bought on a build
// spot with its ring skills, a hero of the team with tree nodes, each fight
// played with the waves called and measured against the same fight without
// the purchase. Shared by the purchase tables of the GUI tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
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
// stage 6, sent onto the road and left to fight the waves with no tower
// built, measured on the things whose template name begins with `what`:
// one number of the fight, told by the observer of each measure below
// (observer_of). A mean holds when the hero kills every enemy either way,
// where a sum would stop growing.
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
    // More changes, each made on top of the ones before it.
    std::vector<const game_test::DataFault*> more_data{};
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

// A minute over the quickest gap of more than a second between two of
// `times` (in order): a cooldown, where things that come together in a
// burst count once; 0 for none.
inline double per_minute_apart(const std::vector<double>& times) {
    double gap = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (const double d = times[i] - times[i - 1]; d > 1 && (gap == 0 || d < gap)) gap = d;
    return gap > 0 ? 60 / gap : 0;
}

// What one tick of a hero fight shows the measures: the things of the row
// among the entities and among those waiting to enter, and the damage
// records new this tick that they dealt and that were aimed at them.
struct FightTick {
    Store& store;
    const EntityPtr& hero;
    const std::function<bool(const EntityPtr&)>& ours;
    std::vector<EntityPtr> given;
    std::vector<EntityPtr> taken;
    double dt() const { return store.tick_length; }
};

// A measure of the fight: told of every tick once, then asked its number.
struct Observer {
    virtual ~Observer() = default;
    virtual void see(const FightTick& t) = 0;
    virtual double result() const = 0;
};

// A measure that looks at each of the row's things on the field in turn.
struct EachOurs : Observer {
    void see(const FightTick& t) override {
        for (const auto& [id, e] : t.store.entities)
            if (t.ours(e)) look(t, id, *e);
    }
    virtual void look(const FightTick& t, EntityId id, const Entity& e) = 0;
};

// The mean, the sum or the largest of the damage they dealt.
struct Dealt : Observer {
    Measure m;
    double dealt = 0, hits = 0, largest = 0;
    explicit Dealt(Measure which) : m(which) {}
    void see(const FightTick& t) override {
        for (const EntityPtr& r : t.given) {
            dealt += r->damage->value;
            hits += 1;
            largest = std::max(largest, r->damage->value);
        }
    }
    double result() const override {
        return m == Measure::total ? dealt : m == Measure::largest_hit ? largest : hits > 0 ? dealt / hits : 0;
    }
};

// The ticks they dealt damage in: the pace of their blows, or the quickest
// gap of more than a second between two (a cooldown).
struct HitTimes : Observer {
    Measure m;
    std::vector<double> times;
    explicit HitTimes(Measure which) : m(which) {}
    void see(const FightTick& t) override {
        for (std::size_t i = 0; i < t.given.size(); ++i)
            if (times.empty() || t.store.tick_ts > times.back()) times.push_back(t.store.tick_ts);
    }
    double result() const override { return m == Measure::hit_pace ? per_minute(times) : per_minute_apart(times); }
};

// The farthest from the hero an enemy they struck stood.
struct FarthestHit : Observer {
    double farthest = 0;
    void see(const FightTick& t) override {
        for (const EntityPtr& r : t.given)
            if (const EntityPtr struck = find_entity(t.store, r->damage->target_id); struck && struck->pos && t.hero->pos)
                farthest = std::max(farthest, std::hypot(struck->pos->x - t.hero->pos->x, struck->pos->y - t.hero->pos->y));
    }
    double result() const override { return farthest; }
};

// The share of their damage that armour let through (read at the end: a
// record learns what it applied when the tick deals it).
struct Pierce : Observer {
    std::vector<EntityPtr> given;
    void see(const FightTick& t) override { given.insert(given.end(), t.given.begin(), t.given.end()); }
    double result() const override {
        double sent = 0, landed = 0;
        for (const EntityPtr& r : given) {
            sent += r->damage->value;
            landed += r->damage->damage_applied.value_or(0);
        }
        return sent > 0 ? landed / sent : 0;
    }
};

// The share of the damage aimed at them that they took, a dodged blow
// taking none; negated, so less hurt is more.
struct HurtLess : Observer {
    std::vector<EntityPtr> taken;
    double dodged_blows = 0;
    void see(const FightTick& t) override {
        taken.insert(taken.end(), t.taken.begin(), t.taken.end());
        for (const auto& [id, e] : t.store.entities)
            if (t.ours(e) && e->health && e->dodge && e->dodge->extra.get("last_doge_ts").number_or(-1) == t.store.tick_ts)
                dodged_blows += 1;
    }
    double result() const override {
        double aimed = 0, reached = 0;
        for (const EntityPtr& r : taken) {
            aimed += r->damage->value;
            reached += r->damage->damage_applied.value_or(0);
        }
        const double blows_aimed = static_cast<double>(taken.size()) + dodged_blows;
        return aimed > 0 ? -(reached / aimed * static_cast<double>(taken.size()) / blows_aimed) : 0;
    }
};

// The mean of what a signal names as given to one of them: the heals they
// were given, or the health one regeneration step gave.
struct Signalled : Observer {
    double sum = 0, n = 0;
    Subscription sub;
    Signalled(Store& store, const std::function<bool(const EntityPtr&)>& ours, const char* signal, std::size_t amount_at)
        : sub(store.services.signals->subscribe(signal, [&store, &ours, this, amount_at](std::span<const Value> args) {
              if (args.size() <= amount_at || !ours(find_entity(store, static_cast<EntityId>(args[0].number_or(0)))))
                  return;
              sum += args[amount_at].number_or(0);
              n += 1;
          })) {}
    void see(const FightTick&) override {}
    double result() const override { return n > 0 ? sum / n : 0; }
};

// The longest any one of them stood on the field.
struct LongestStay : EachOurs {
    std::map<EntityId, double> stood;
    void look(const FightTick& t, EntityId id, const Entity&) override { stood[id] += t.dt(); }
    double result() const override {
        double longest = 0;
        for (const auto& [id, seconds] : stood) longest = std::max(longest, seconds);
        return longest;
    }
};

// The seconds they stood alive.
struct TimeAlive : EachOurs {
    double alive = 0;
    void look(const FightTick& t, EntityId, const Entity& e) override {
        if (!(e.health && e.health->dead)) alive += t.dt();
    }
    double result() const override { return alive; }
};

// The experience they earned.
struct Xp : EachOurs {
    double xp = 0;
    void look(const FightTick&, EntityId, const Entity& e) override {
        if (e.hero) xp = std::max(xp, e.hero->xp + e.hero->xp_queued);
    }
    double result() const override { return xp; }
};

// The longest they lay fallen (negated), their top speed standing and the
// most health one of them mended in a tick: a fall, a rise and the walk
// back from it are no step and no mending.
struct Standing : EachOurs {
    Measure m;
    std::map<EntityId, std::pair<Vec2, double>> last_seen;
    std::map<EntityId, double> fallen;
    double longest_fall = 0, top_speed = 0, biggest_mend = 0;
    explicit Standing(Measure which) : m(which) {}
    void look(const FightTick& t, EntityId id, const Entity& e) override {
        if (!e.health) return;
        const auto last = last_seen.find(id);
        if (e.health->dead) {
            last_seen.erase(id);
            longest_fall = std::max(longest_fall, fallen[id] += t.dt());
            return;
        }
        const Vec2 at{e.pos ? e.pos->x : 0, e.pos ? e.pos->y : 0};
        const double hp = e.health->hp.value_or(e.health->hp_max);
        if (last != last_seen.end()) {
            top_speed = std::max(top_speed, distance(at, last->second.first) / t.dt());
            biggest_mend = std::max(biggest_mend, hp - last->second.second);
        }
        last_seen[id] = {at, hp};
        fallen[id] = 0;
    }
    double result() const override {
        return m == Measure::quick_return ? -longest_fall : m == Measure::top_speed_alive ? top_speed : biggest_mend;
    }
};

// The most of them standing alive at one time.
struct MostAtOnce : Observer {
    double most = 0;
    void see(const FightTick& t) override {
        double standing = 0;
        for (const auto& [id, e] : t.store.entities)
            if (t.ours(e) && e->health && !e->health->dead) standing += 1;
        most = std::max(most, standing);
    }
    double result() const override { return most; }
};

// The quickest gap of more than a second between two of them appearing,
// the ones waiting to enter included (a cooldown, seen from outside).
struct QuickestRate : Observer {
    std::map<EntityId, double> appeared;
    void see(const FightTick& t) override {
        for (const EntityPtr& e : t.store.pending_inserts)
            if (t.ours(e)) appeared.emplace(e->id, t.store.tick_ts);
        for (const auto& [id, e] : t.store.entities)
            if (t.ours(e)) appeared.emplace(id, t.store.tick_ts);
    }
    double result() const override {
        std::vector<double> times;
        for (const auto& [id, at] : appeared) times.push_back(at);
        std::sort(times.begin(), times.end());
        return per_minute_apart(times);
    }
};

// The longest way from launch to aim of the shots among them.
struct FarthestShot : Observer {
    std::set<EntityId> seen;
    double farthest = 0;
    void shot(const FightTick& t, const EntityPtr& e) {
        if (!t.ours(e) || !seen.insert(e->id).second || !e->bullet || !e->bullet->from || !e->bullet->to) return;
        farthest = std::max(farthest, std::hypot(e->bullet->to->x - e->bullet->from->x, e->bullet->to->y - e->bullet->from->y));
    }
    void see(const FightTick& t) override {
        for (const EntityPtr& e : t.store.pending_inserts) shot(t, e);
        for (const auto& [id, e] : t.store.entities) shot(t, e);
    }
    double result() const override { return farthest; }
};

// The fastest they moved in a tick (a jump by a respawn is no move).
struct TopSpeed : EachOurs {
    std::map<EntityId, Vec2> was;
    double fastest = 0;
    void look(const FightTick& t, EntityId id, const Entity& e) override {
        if (!e.pos) return;
        const Vec2 at{e.pos->x, e.pos->y};
        if (const auto last = was.find(id); last != was.end()) {
            const double speed = std::hypot(at.x - last->second.x, at.y - last->second.y) / t.dt();
            if (speed < 1000) fastest = std::max(fastest, speed);
        }
        was[id] = at;
    }
    double result() const override { return fastest; }
};

// The longest way one of them went in one tick (a teleport).
struct LongestStep : EachOurs {
    std::map<EntityId, Vec2> was;
    double longest = 0;
    void look(const FightTick&, EntityId id, const Entity& e) override {
        if (!e.pos) return;
        if (const auto w = was.find(id); w != was.end())
            longest = std::max(longest, std::hypot(e.pos->x - w->second.x, e.pos->y - w->second.y));
        was[id] = Vec2{e.pos->x, e.pos->y};
    }
    double result() const override { return longest; }
};

// The share of the blows aimed at them that they dodged.
struct Dodged : EachOurs {
    std::map<EntityId, std::pair<double, double>> tried;  // the last blow's and the last dodge's time
    double blows = 0, dodges = 0;
    void look(const FightTick&, EntityId id, const Entity& e) override {
        if (!e.dodge) return;
        const auto at = tried.emplace(id, std::pair{-1.0, -1.0}).first;
        const double blow = e.dodge->extra.get("last_check_ts").number_or(-1);
        const double dodge = e.dodge->extra.get("last_doge_ts").number_or(-1);
        blows += blow != at->second.first && blow >= 0 ? 1 : 0;
        dodges += dodge != at->second.second && dodge >= 0 ? 1 : 0;
        at->second = {blow, dodge};
    }
    double result() const override { return blows > 0 ? dodges / blows : 0; }
};

// The highest health or armour they fought with.
struct Most : EachOurs {
    Measure m;
    double most = 0;
    explicit Most(Measure which) : m(which) {}
    void look(const FightTick&, EntityId, const Entity& e) override {
        if (e.health) most = std::max(most, m == Measure::most_armor ? e.health->armor : e.health->hp_max);
    }
    double result() const override { return most; }
};

// How many of them were made, and a minute over the shortest time between
// two of them made.
struct MadeCount : EachOurs {
    Measure m;
    std::set<EntityId> seen;
    std::vector<double> made_at;
    explicit MadeCount(Measure which) : m(which) {}
    void look(const FightTick& t, EntityId id, const Entity&) override {
        if (seen.insert(id).second) made_at.push_back(t.store.tick_ts);
    }
    double result() const override { return m == Measure::count ? static_cast<double>(seen.size()) : per_minute(made_at); }
};

// The mean of the greatest health each had.
struct MeanHealthMax : EachOurs {
    std::map<EntityId, double> most;
    void look(const FightTick&, EntityId id, const Entity& e) override {
        if (e.health) most[id] = std::max(most[id], e.health->hp_max);
    }
    double result() const override {
        double sum = 0;
        for (const auto& [id, hp] : most) sum += hp;
        return most.empty() ? 0 : sum / static_cast<double>(most.size());
    }
};

// The highest top speed they were given, or how far below its own top
// speed the most slowed of them walked.
struct Speeds : EachOurs {
    Measure m;
    std::map<EntityId, double> top_given;
    double top = 0, deepest = 0;
    explicit Speeds(Measure which) : m(which) {}
    void look(const FightTick&, EntityId id, const Entity& e) override {
        if (!e.motion) return;
        top = std::max(top, e.motion->max_speed);
        double& own = top_given[id];
        own = std::max(own, e.motion->max_speed);
        if (own > 0) deepest = std::max(deepest, 1 - e.motion->max_speed / own);
    }
    double result() const override { return m == Measure::top_max_speed ? top : deepest; }
};

// The mean step by which their health rose (regeneration, however given);
// a death forgets the last step, so rising again is no regeneration.
struct MeanRise : EachOurs {
    std::map<EntityId, double> last_hp;
    double risen = 0, rises = 0;
    void look(const FightTick&, EntityId id, const Entity& e) override {
        if (!e.health) return;
        if (e.health->dead) {
            last_hp.erase(id);
            return;
        }
        const double hp = e.health->hp.value_or(e.health->hp_max);
        const auto before = last_hp.find(id);
        if (before != last_hp.end() && hp > before->second) {
            risen += hp - before->second;
            rises += 1;
        }
        last_hp[id] = hp;
    }
    double result() const override { return rises > 0 ? risen / rises : 0; }
};

// The observer that measures `m`.
inline std::unique_ptr<Observer> observer_of(Measure m, Store& store, const std::function<bool(const EntityPtr&)>& ours) {
    switch (m) {
        case Measure::mean_hit:
        case Measure::total:
        case Measure::largest_hit: return std::make_unique<Dealt>(m);
        case Measure::quickest_hits:
        case Measure::hit_pace: return std::make_unique<HitTimes>(m);
        case Measure::farthest_hit: return std::make_unique<FarthestHit>();
        case Measure::pierce: return std::make_unique<Pierce>();
        case Measure::hurt_less: return std::make_unique<HurtLess>();
        case Measure::mean_heal: return std::make_unique<Signalled>(store, ours, "entity-healed", 2);
        case Measure::mean_regen: return std::make_unique<Signalled>(store, ours, "health-regen", 1);
        case Measure::longest_stay: return std::make_unique<LongestStay>();
        case Measure::time_alive: return std::make_unique<TimeAlive>();
        case Measure::xp: return std::make_unique<Xp>();
        case Measure::quick_return:
        case Measure::top_speed_alive:
        case Measure::biggest_mend: return std::make_unique<Standing>(m);
        case Measure::most_at_once: return std::make_unique<MostAtOnce>();
        case Measure::quickest_rate: return std::make_unique<QuickestRate>();
        case Measure::farthest_shot: return std::make_unique<FarthestShot>();
        case Measure::top_speed: return std::make_unique<TopSpeed>();
        case Measure::longest_step: return std::make_unique<LongestStep>();
        case Measure::dodged: return std::make_unique<Dodged>();
        case Measure::most_health:
        case Measure::most_armor: return std::make_unique<Most>(m);
        case Measure::count:
        case Measure::pace: return std::make_unique<MadeCount>(m);
        case Measure::mean_health_max: return std::make_unique<MeanHealthMax>();
        case Measure::top_max_speed:
        case Measure::deepest_slow: return std::make_unique<Speeds>(m);
        case Measure::mean_rise: return std::make_unique<MeanRise>();
    }
    return nullptr;
}

// The fight itself takes the row's nodes as they stand (the room's check
// above proves a player can buy them), so a row measures the node alone
// against the same nodes without it.
// What one fight of `hero_fights` measures: a row's measure of its things.
struct FightMeasure {
    Measure measure;
    const char* what;
};

// One fight of `f`'s hero with `f`'s nodes (and its node when `bought`), each
// of `measures` told of every tick on its own; their numbers in that order.
inline std::vector<double> hero_fights(const HeroFight& f, bool bought, std::span<const FightMeasure> measures) {
    std::optional<game_test::FaultyData> changed;
    if (f.data) changed.emplace(*f.data);
    // Undone in the reverse order, each giving back the data before it.
    struct More {
        std::vector<std::unique_ptr<game_test::FaultyData>> made;
        ~More() {
            while (!made.empty()) made.pop_back();
        }
    } changed_more;
    for (const game_test::DataFault* more : f.more_data) changed_more.made.push_back(std::make_unique<game_test::FaultyData>(*more));
    TablePtr slot = new_slot();
    set_list(*slot->get("heroes").as_table(), "team", {f.hero});
    std::vector<std::string> nodes = f.base;
    if (bought) nodes.push_back(f.node);
    set_list(*slot->get("upgrades_trees").as_table(), f.hero, nodes);
    GuiPlay play(GuiPlayOptions{.level = "level06", .slot = slot});
    const EntityPtr hero = play.find(f.hero);
    EXPECT_TRUE(hero) << f.hero;
    if (!hero) return std::vector<double>(measures.size(), -1);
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
    struct Watch {
        std::function<bool(const EntityPtr&)> ours;
        std::unique_ptr<Observer> observer;
        std::set<EntityId> counted;
    };
    std::vector<Watch> watches(measures.size());
    for (std::size_t i = 0; i < measures.size(); ++i) {
        Watch& w = watches[i];
        w.ours = [what = std::string_view(measures[i].what)](const EntityPtr& e) {
            return e && e->template_name.view().starts_with(what);
        };
        w.observer = observer_of(measures[i].measure, play.store(), w.ours);
    }
    // Each tick measured once, before the player's tap on the wave flag
    // too: that tap runs a tick of its own, and the damage records of the
    // tick before it leave the queue then.
    double measured_at = -1;
    const auto measure_new_tick = [&] {
        if (play.store().tick_ts == measured_at) return;
        measured_at = play.store().tick_ts;
        for (Watch& w : watches) {
            FightTick t{play.store(), hero, w.ours, {}, {}};
            for (const EntityPtr& r : play.store().damage_queue) {
                if (!r || !r->damage || !w.counted.insert(r->id).second) continue;
                if (w.ours(find_entity(play.store(), r->damage->target_id.value_or(0)))) t.taken.push_back(r);
                if (w.ours(find_entity(play.store(), r->damage->source_id.value_or(0)))) t.given.push_back(r);
            }
            w.observer->see(t);
        }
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
    std::vector<double> out;
    for (const Watch& w : watches) out.push_back(w.observer->result());
    return out;
}

inline double hero_fight(const HeroFight& f, bool bought) {
    const FightMeasure m{f.measure, f.what};
    return hero_fights(f, bought, std::span(&m, 1)).front();
}

// Each row of `rows` for `hero`, its node bought on top of what it needs:
// what the node's text names grows against the same fight without it.
// Rows whose fights have the same nodes, data and scene share one fight:
// the game plays it the same each time, and each row's measure sees it on
// its own.
inline void expect_each_node_brings_what_it_sells(std::span<const HeroFight> rows, std::string_view hero) {
    struct Fight {
        const HeroFight* row;  // plays it: its nodes, with its node when `bought`
        bool bought;
        std::vector<FightMeasure> measures;
    };
    using Key = std::tuple<std::vector<std::string>, const game_test::DataFault*,
                           std::vector<const game_test::DataFault*>, Scene>;
    std::map<Key, std::size_t> index;
    std::vector<Fight> fights;
    // Per row, the fight and measure of its number without its node and with it.
    std::vector<std::array<std::pair<std::size_t, std::size_t>, 2>> asks;
    std::vector<const HeroFight*> ours;
    for (const HeroFight& c : rows) {
        if (c.hero != hero) continue;
        ours.push_back(&c);
        expect_the_room_sells(c);
        std::array<std::pair<std::size_t, std::size_t>, 2> ask{};
        for (const bool bought : {false, true}) {
            std::vector<std::string> nodes = c.base;
            if (bought) nodes.push_back(c.node);
            const auto [at, fresh] = index.try_emplace(Key{std::move(nodes), c.data, c.more_data, c.scene}, fights.size());
            if (fresh) fights.push_back({&c, bought, {}});
            Fight& f = fights[at->second];
            ask[bought] = {at->second, f.measures.size()};
            f.measures.push_back({c.measure, c.what});
        }
        asks.push_back(ask);
    }
    std::vector<std::vector<double>> measured;
    for (const Fight& f : fights) measured.push_back(hero_fights(*f.row, f.bought, f.measures));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const HeroFight& c = *ours[i];
        const double without = measured[asks[i][0].first][asks[i][0].second];
        const double with = measured[asks[i][1].first][asks[i][1].second];
        EXPECT_GT(with, without) << c.hero << " " << c.node << " changes nothing (" << c.what << ": " << without
                                 << " -> " << with << ")";
    }
    EXPECT_GT(ours.size(), 0u) << "no row for " << hero;
}

// A test name of a hero's template name ("hero_connor" -> "connor").
inline std::string hero_test_name(const ::testing::TestParamInfo<std::string>& info) {
    return info.param.starts_with("hero_") ? info.param.substr(5) : info.param;
}

}  // namespace zq::purchase_kit
