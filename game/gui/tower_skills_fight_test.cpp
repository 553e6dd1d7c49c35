// Every rank of every level-4 tower skill, and every level-4 ultimate,
// bought the way a player buys it (the ring's buttons, the global tree's
// last node) and measured in a short fight on a real stage against the same
// fight one rank lower, with what the rank waits for set up around it (hurt
// soldiers, a hero beside them, tougher goblins, the tower's other mode).

#include <gtest/gtest.h>

#include <algorithm>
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

#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/program_fonts_test_kit.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/balance/data_fault_test_kit.hpp"
#include "game/gui/purchase_fight_test_kit.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {
namespace {

using namespace purchase_kit;

// What one fight saw, by template name of the thing that did it.
struct Seen {
    std::map<std::string, double> made;     // how many were made
    std::map<std::string, double> dealt;    // damage they dealt (before armour)
    std::map<std::string, double> hits;     // damage records they queued
    std::map<std::string, double> healed;   // health they gave back
    std::map<std::string, double> heals;    // how many times they gave some back
    std::map<std::string, double> longest;  // the longest one stood on the field (s)
    std::map<std::string, double> killed;   // how many of them died
    std::map<std::string, double> slowed;   // the most a slow of theirs took off a walker's speed (share)
    std::map<std::string, double> reach;    // the farthest from the tower an enemy they hit stood
    std::map<std::string, double> armor;    // the most armour one of them fought with
    std::map<std::string, double> mend;     // the most health one of them mended in a tick
    std::map<std::string, double> refused;  // blows aimed at them that took no health
    std::map<std::string, double> stayed;   // how many of them stood on the field (not refused on entry)
    std::map<std::string, double> outright; // how many of them died from above half their health in one tick
    std::map<std::string, double> at_once;  // the most of them on the field in one tick
    double gold = 0;                        // gold the tower's units signalled

    static double sum(const std::map<std::string, double>& m, std::string_view prefix) {
        double s = 0;
        for (const auto& [name, n] : m)
            if (name.starts_with(prefix)) s += n;
        return s;
    }
    static double most(const std::map<std::string, double>& m, std::string_view prefix) {
        double s = 0;
        for (const auto& [name, n] : m)
            if (name.starts_with(prefix)) s = std::max(s, n);
        return s;
    }
};

// What a rank needs around it before it can show: played each tick of the
// fight (hurt soldiers, a hero brought beside them), changes of the game's
// data, the fight's length and the seeds it is played with (a chance is
// counted over them all).
struct Situation {
    const char* name = "plain";
    double seconds = 60;
    int seeds = 1;
    std::function<void(GuiPlay&, const EntityPtr& tower)> tick{};
    std::vector<game_test::DataFault> patches{};
    // What the player does on the ring once the ranks are bought.
    std::function<void(GuiPlay&, const EntityPtr& tower)> after_buys{};
    // How many waves the player calls (none: every one offered).
    std::optional<int> waves{};
};

// The tower `stem` (its deck name; its level-4 template "tower_<stem>_lvl4")
// built on stage 3 and taken to level 4, the ring's `buys` bought in order
// by two clicks each, the family's global tree bought to its last node when
// `ultimate`, waves called for the situation's seconds.
Seen fight_once(const std::string& stem, const std::string& family, const std::vector<std::string>& buys, bool ultimate,
                const Situation& situation, std::uint64_t seed) {
    const double seconds = situation.seconds;
    TablePtr slot = new_slot();
    set_list(*slot->get("towers").as_table(), "selected", {stem});
    std::vector<std::string> nodes = {"l1", "l2", "l3a", "l4a"};
    if (ultimate) nodes.push_back("l5");
    set_list(*slot->get("upgrades_trees").as_table(), family, nodes);
    GuiPlay play(GuiPlayOptions{.level = "level03", .seed = seed, .slot = slot});
    play.store().player_gold = 20000;
    const std::string name = "tower_" + stem + "_lvl4";
    Seen seen;
    EXPECT_TRUE(upgrade_tower(play.store(), k_spot, name).ok()) << name;
    EntityPtr t;
    EXPECT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5)) << name;
    if (!t) return seen;
    for (const std::string& b : buys) ring_buy(play, t, b);
    if (situation.after_buys) situation.after_buys(play, t);
    std::map<EntityId, std::string> names;
    std::map<EntityId, double> stood;
    std::map<EntityId, double> last_hp;
    std::set<EntityId> counted;
    std::vector<std::pair<std::string, EntityPtr>> aimed_at;  // a damage record by the name of its target
    const auto name_of = [&](EntityId id) {
        const auto it = names.find(id);
        return it == names.end() ? std::string() : it->second;
    };
    Subscription heal = play.store().services.signals->subscribe("entity-healed", [&](std::span<const Value> args) {
        if (args.size() < 3) return;
        const std::string by = name_of(static_cast<EntityId>(args[0].number_or(0)));
        seen.healed[by] += args[2].number_or(0);
        seen.heals[by] += 1;
    });
    Subscription died = play.store().services.signals->subscribe("entity-killed", [&](std::span<const Value> args) {
        if (!args.empty()) seen.killed[name_of(static_cast<EntityId>(args[0].number_or(0)))] += 1;
    });
    Subscription gold = play.store().services.signals->subscribe("got-gold", [&](std::span<const Value> args) {
        if (args.size() >= 2) seen.gold += args[1].number_or(0);
    });
    const auto take = [&](const EntityPtr& e) {
        if (!e || names.contains(e->id)) return;
        names[e->id] = e->template_name.str();
        seen.made[e->template_name.str()] += 1;
    };
    int called = 0;
    play.store().lives = std::max(play.store().lives, 1000.0);
    (void)play.play_until([&] {
        if (!situation.waves || called < *situation.waves) {
            if (!play.gui->notification_shown().empty()) play.key("escape");
            if (play.shown("wave_flag")) {
                play.click_view("wave_flag");
                ++called;
            }
        }
        Store& store = play.store();
        if (situation.tick) situation.tick(play, t);
        for (const EntityPtr& e : store.pending_inserts) take(e);
        std::map<std::string, double> standing;
        for (const auto& [id, e] : store.entities) {
            take(e);
            stood[id] += store.tick_length;
            standing[names[id]] += 1;
            if (!e->health) continue;
            const std::string& of = names[id];
            seen.armor[of] = std::max(seen.armor[of], e->health->armor);
            if (e->health->dead) {
                if (const auto was = last_hp.find(id); was != last_hp.end()) {
                    if (was->second > e->health->hp_max / 2) seen.outright[of] += 1;
                    last_hp.erase(was);
                }
                continue;
            }
            const double hp = e->health->hp.value_or(e->health->hp_max);
            if (const auto was = last_hp.find(id); was != last_hp.end())
                seen.mend[of] = std::max(seen.mend[of], hp - was->second);
            last_hp[id] = hp;
        }
        for (const auto& [of, n] : standing) seen.at_once[of] = std::max(seen.at_once[of], n);
        for (const EntityPtr& r : store.damage_queue) {
            if (!r || !r->damage || !counted.insert(r->id).second) continue;
            const std::string from = name_of(r->damage->source_id.value_or(0));
            aimed_at.emplace_back(name_of(r->damage->target_id.value_or(0)), r);
            // An outright kill carries no damage worth summing.
            if (r->damage->damage_type & DAMAGE_INSTAKILL) continue;
            seen.dealt[from] += r->damage->value;
            seen.hits[from] += 1;
            if (const EntityPtr target = find_entity(store, r->damage->target_id); target && target->pos && t->pos) {
                double& far = seen.reach[from];
                far = std::max(far, std::hypot(target->pos->x - t->pos->x, target->pos->y - t->pos->y));
            }
        }
        for (const auto& [id, e] : store.entities) {
            if (!e->modifier || !e->slow) continue;
            const EntityPtr target = find_entity(store, e->modifier->target_id);
            const EntityPtr plain = target ? store.services.db->find_template(target->template_name.view()) : nullptr;
            if (!target || !target->motion || !plain || !plain->motion || plain->motion->max_speed <= 0) continue;
            double& most = seen.slowed[e->template_name.str()];
            most = std::max(most, 1 - target->motion->max_speed / plain->motion->max_speed);
        }
        return false;
    }, seconds);
    for (const auto& [id, s] : stood) {
        double& l = seen.longest[name_of(id)];
        l = std::max(l, s);
        seen.stayed[name_of(id)] += 1;
    }
    for (const auto& [target, r] : aimed_at)
        if (r->damage->value > 0 && r->damage->damage_applied.value_or(0) <= 0) seen.refused[target] += 1;
    EXPECT_EQ(errors(play), std::vector<std::string>{}) << name << " " << buys.size();
    return seen;
}

// The fight of `fight_once` on the data as the situation changes it, played
// with each of its seeds: the sums of what every fight saw (the longest, the
// most, the farthest of any).
Seen fight(const std::string& stem, const std::string& family, const std::vector<std::string>& buys, bool ultimate,
           const Situation& situation = {}) {
    // Each change is made on the copy the one before it left in use, and
    // undone before it.
    struct Changes {
        std::vector<std::unique_ptr<game_test::FaultyData>> made;
        ~Changes() {
            while (!made.empty()) made.pop_back();
        }
    } patched;
    for (const game_test::DataFault& patch : situation.patches) {
        patched.made.push_back(std::make_unique<game_test::FaultyData>(patch));
        EXPECT_TRUE(patched.made.back()->applied) << situation.name << ": " << patch.name;
    }
    Seen all;
    for (int seed = 1; seed <= situation.seeds; ++seed) {
        const Seen one = fight_once(stem, family, buys, ultimate, situation, static_cast<std::uint64_t>(seed));
        using Tally = std::map<std::string, double> Seen::*;
        for (Tally m : {&Seen::made, &Seen::dealt, &Seen::hits, &Seen::healed, &Seen::heals, &Seen::killed,
                        &Seen::refused, &Seen::stayed, &Seen::outright})
            for (const auto& [k, v] : one.*m) (all.*m)[k] += v;
        for (Tally m : {&Seen::longest, &Seen::slowed, &Seen::reach, &Seen::armor, &Seen::mend, &Seen::at_once})
            for (const auto& [k, v] : one.*m) (all.*m)[k] = std::max((all.*m)[k], v);
        all.gold += one.gold;
    }
    return all;
}

// What a row reads of a fight, summed over the templates whose names begin
// with its prefix: the damage they dealt, the mean of their hits, how many
// were made, the longest one stood (a mod's or an aura's duration), or the
// gold the tower's units signalled, the most their slows took off a
// walker's speed, or how far from the tower they struck.
// armor: the most armour they fought with; mend: the most health one of
// them mended in a tick; refused: the blows aimed at them that took no
// health; stayed: how many of
// them entered the field (a modifier its chance let through); mean_heal:
// the mean of the heals they gave; blows: how many hits they queued;
// outright: how many of them fell at once from above half their health (an
// instant kill); at_once: the most of them on the field in one tick.
enum class Measure {
    dealt, mean_hit, made, longest, gold, slowed, reach, armor, mend, refused, stayed, mean_heal, blows, outright, at_once
};

double measured(const Seen& s, Measure m, std::string_view what) {
    switch (m) {
        case Measure::dealt: return Seen::sum(s.dealt, what);
        case Measure::mean_hit: {
            const double hits = Seen::sum(s.hits, what);
            return hits > 0 ? Seen::sum(s.dealt, what) / hits : 0;
        }
        case Measure::made: return Seen::sum(s.made, what);
        case Measure::longest: return Seen::most(s.longest, what);
        case Measure::gold: return s.gold;
        case Measure::slowed: return Seen::most(s.slowed, what);
        case Measure::reach: return Seen::most(s.reach, what);
        case Measure::armor: return Seen::most(s.armor, what);
        case Measure::mend: return Seen::most(s.mend, what);
        case Measure::refused: return Seen::sum(s.refused, what);
        case Measure::stayed: return Seen::sum(s.stayed, what);
        case Measure::blows: return Seen::sum(s.hits, what);
        case Measure::outright: return Seen::sum(s.outright, what);
        case Measure::at_once: return Seen::most(s.at_once, what);
        case Measure::mean_heal: {
            const double heals = Seen::sum(s.heals, what);
            return heals > 0 ? Seen::sum(s.healed, what) / heals : 0;
        }
    }
    return 0;
}

// One purchase: the ring's `power` at `rank` (bought on top of the ranks
// before it, against the fight with those ranks only), or the ultimate the
// family tree's last node wakes (rank 0), read as `measure` of `what`.
struct Rank {
    const char* power;
    int rank;
    Measure measure;
    const char* what;
    const Situation* situation = nullptr;  // none: the plain fight
};

// The tower's soldiers standing on the field.
std::vector<EntityPtr> soldiers_of(GuiPlay& play, const EntityPtr& t) {
    std::vector<EntityPtr> out;
    if (!t || !t->barrack) return out;
    for (EntityId id : t->barrack->soldiers)
        if (EntityPtr s = find_entity(play.store(), id); s && s->health && !s->health->dead) out.push_back(s);
    return out;
}

// A blow of `value` that armour does not soften, as an enemy's would land.
void strike(GuiPlay& play, const EntityPtr& target, double value) {
    EntityPtr d = play.store().services.db->create_entity("damage");
    d->damage->target_id = target->id;
    d->damage->value = value;
    d->damage->damage_type = DAMAGE_TRUE;
    queue_damage(play.store(), d);
}

// Whether this tick starts a new period of `every` seconds (after the
// first few, when the soldiers have reached their post).
bool every(GuiPlay& play, double seconds) {
    const Store& s = play.store();
    const double n = std::floor(s.tick_ts / seconds);
    return s.tick_ts > 5 && n != std::floor((s.tick_ts - s.tick_length) / seconds);
}

// Goblins that take long to kill, so a post is never short of enemies to
// hit: the game's goblin with twenty times its health.
const game_test::DataFault k_tough_goblins{"tough_goblins", "balance/balance.btbl",
                                           "goblin = {gold = 3, hp = {20, 30, 40, 50}",
                                           "goblin = {gold = 3, hp = {400, 600, 800, 1000}"};

// Soldiers above half health are struck down to a third of it now and
// then, as a crowd at the post would.
const Situation k_hurt_soldiers{.name = "hurt soldiers", .tick = [](GuiPlay& play, const EntityPtr& t) {
    if (!every(play, 4)) return;
    for (const EntityPtr& s : soldiers_of(play, t))
        if (const double hp = s->health->hp.value_or(s->health->hp_max); hp > s->health->hp_max / 2)
            strike(play, s, hp - s->health->hp_max / 3);
}};

// Where a hero stands by the tower: its soldiers' post, else the road
// nearest to it.
std::optional<Vec2> post_of(GuiPlay& play, const EntityPtr& t) {
    if (!t || !t->pos) return std::nullopt;
    if (t->barrack && t->barrack->rally_pos) return Vec2{t->barrack->rally_pos->x, t->barrack->rally_pos->y};
    const PathDb* paths = play.store().services.path_db;
    const std::vector<NearestNode> near = paths ? paths->nearest_nodes(t->pos->x, t->pos->y) : std::vector<NearestNode>{};
    const auto best = std::min_element(near.begin(), near.end(), [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
    if (best == near.end()) return std::nullopt;
    return paths->node_pos(PathAddress{best->pi, best->spi, best->ni});
}

// The team's living hero.
EntityPtr hero_of(GuiPlay& play) {
    for (const auto& [id, e] : play.store().entities)
        if (e->hero && e->pos && e->health && !e->health->dead) return e;
    return nullptr;
}

// The team's hero walks (by the player's order) to the tower's post and
// stays there.
void bring_hero(GuiPlay& play, const EntityPtr& t) {
    const EntityPtr hero = hero_of(play);
    const std::optional<Vec2> post = post_of(play, t);
    if (hero && post && std::hypot(hero->pos->x - post->x, hero->pos->y - post->y) > 30)
        (void)move_hero(play.store(), hero, *post);
}

const Situation k_hero_beside{.name = "hero beside", .tick = [](GuiPlay& play, const EntityPtr& t) {
    if (every(play, 2)) bring_hero(play, t);
}};

// The hero at the tower's post, struck down to two fifths of its health now
// and then.
const Situation k_hurt_hero{.name = "hurt hero", .tick = [](GuiPlay& play, const EntityPtr& t) {
    if (every(play, 2)) bring_hero(play, t);
    if (!every(play, 6)) return;
    if (const EntityPtr hero = hero_of(play))
        if (const double hp = hero->health->hp.value_or(hero->health->hp_max); hp > hero->health->hp_max * 0.4)
            strike(play, hero, hp - hero->health->hp_max * 0.4);
}};

// The tower switched to its other mode on the ring (the sunray's rapid
// fire, the tree walking out to the road): the button armed, then pressed.
void change_mode(GuiPlay& play, const EntityPtr& t) {
    play.click_entity(t);
    ASSERT_TRUE(play.shown("tower_menu_tw_change_mode"));
    play.click_view("tower_menu_tw_change_mode");
    play.click_view("tower_menu_tw_change_mode");
    play.key("escape");
}
const Situation k_other_mode{.name = "other mode", .after_buys = &change_mode};

// Goblins of a health between two ranks' windows of the tree's grab.
const game_test::DataFault k_hardy_goblins{"hardy_goblins", "balance/balance.btbl",
                                           "goblin = {gold = 3, hp = {20, 30, 40, 50}",
                                           "goblin = {gold = 3, hp = {850, 850, 850, 850}"};
const Situation k_hardy{.name = "hardy goblins", .seconds = 120, .patches = {k_hardy_goblins}};

// The post is crowded with goblins that take long to kill.
const Situation k_tough{.name = "tough goblins", .patches = {k_tough_goblins}};
// The same, the tower in its other mode.
const Situation k_tough_other_mode{.name = "tough goblins, other mode", .patches = {k_tough_goblins}, .after_buys = &change_mode};
// The first wave called and then a long quiet, as between waves.
const Situation k_quiet{.name = "quiet", .seconds = 150, .waves = 1};
// The same counted over six seeds.
const Situation k_tough_seeds{.name = "tough goblins, six seeds", .seeds = 6, .patches = {k_tough_goblins}};

// The tough goblins that come near the tower's post stand there, a crowd
// around its soldiers; the tower in its other mode (the tree on the road).
const Situation k_crowd_other_mode{.name = "crowd at the post, other mode", .tick = [](GuiPlay& play, const EntityPtr& t) {
    const std::optional<Vec2> post = post_of(play, t);
    if (!post) return;
    for (const auto& [id, e] : play.store().entities)
        if (e->enemy && e->motion && e->pos && std::hypot(e->pos->x - post->x, e->pos->y - post->y) < 80)
            e->motion->max_speed = 0;
}, .patches = {k_tough_goblins}, .after_buys = &change_mode};

// Goblins no bolt can fell, and the heavy bolt cocked every few seconds:
// the goblins that fall are the ones its chance killed outright, counted
// over many shots.
const game_test::DataFault k_unfellable_goblins{"unfellable_goblins", "balance/balance.btbl",
                                                "goblin = {gold = 3, hp = {20, 30, 40, 50}",
                                                "goblin = {gold = 3, hp = {100000, 100000, 100000, 100000}"};
const game_test::DataFault k_quick_heavy_bolt{"quick_heavy_bolt", "balance/balance.btbl",
                                              "crossbows.skill_c = {price = {100, 200, 300}, cooldown = {20, 20, 20}",
                                              "crossbows.skill_c = {price = {100, 200, 300}, cooldown = {2, 2, 2}"};
const Situation k_heavy_bolts{.name = "unfellable goblins, quick heavy bolt", .seconds = 90, .seeds = 6,
                              .patches = {k_unfellable_goblins, k_quick_heavy_bolt}};

// One soldier at a busy post falls now and then, so his comrades see it;
// the stun's chance counted over three seeds.
const Situation k_fallen_comrade{.name = "fallen comrade", .seeds = 3, .tick = [](GuiPlay& play, const EntityPtr& t) {
    if (!every(play, 7)) return;
    const std::vector<EntityPtr> standing = soldiers_of(play, t);
    if (standing.size() >= 2) strike(play, standing.front(), standing.front()->health->hp_max * 2);
}, .patches = {k_tough_goblins}};

// The same counted over six seeds: the stun's chance, where quicker blows
// find more of the crowd already stunned.
const Situation k_fallen_comrade_seeds{.name = "fallen comrade, six seeds", .seeds = 6, .tick = k_fallen_comrade.tick,
                                       .patches = {k_tough_goblins}};

// The soldiers are worn down to a fifth of their health and below, blow
// after blow.
const Situation k_worn_down{.name = "worn down", .tick = [](GuiPlay& play, const EntityPtr& t) {
    if (!every(play, 1)) return;
    for (const EntityPtr& s : soldiers_of(play, t)) strike(play, s, s->health->hp_max * 0.12);
}};

struct TowerRanks {
    const char* stem;
    const char* family;
    std::vector<Rank> rows;
};

const std::vector<TowerRanks>& towers() {
    using enum Measure;
    static const std::vector<TowerRanks> all = {
        {"alchemist", "artillery", {
            {"ultimate", 0, made, "mod_alchemist_ult_polymorph"},
            // the sticky volley: more flasks, each hitting harder
            {"skill_a", 1, dealt, "bullet_alchemist_skill_a"},
            {"skill_a", 2, mean_hit, "bullet_alchemist_skill_a"},
            {"skill_a", 3, mean_hit, "bullet_alchemist_skill_a"},
            // the brute hits harder and stays longer
            {"skill_b", 1, dealt, "soldier_alchemist_skill_b"},
            {"skill_b", 2, dealt, "soldier_alchemist_skill_b"},
            {"skill_b", 3, dealt, "soldier_alchemist_skill_b"},
            // the purple puddles burn hotter
            {"skill_c", 1, mean_hit, "aura_alchemist_puddle"},
            {"skill_c", 2, mean_hit, "aura_alchemist_puddle"},
            {"skill_c", 3, mean_hit, "aura_alchemist_puddle"},
        }},
        {"archers", "archers", {
            {"ultimate", 0, made, "mod_archers_ultimate_marker"},
            // the volley's arrows hit harder at each rank
            {"skill_a", 1, mean_hit, "arrow_archers_skill_a"},
            {"skill_a", 2, mean_hit, "arrow_archers_skill_a"},
            {"skill_a", 3, mean_hit, "arrow_archers_skill_a"},
            {"skill_b", 1, made, "mod_archers_skill_b"},
            // the eagle's reach: enemies that live long enough are shot at
            // the edge of the range
            {"skill_b", 2, reach, "arrow_archers", &k_tough},
            {"skill_b", 3, reach, "arrow_archers", &k_tough},
            // the weakening mark lasts longer
            {"skill_c", 1, made, "mod_archers_skill_c_weak"},
            {"skill_c", 2, longest, "mod_archers_skill_c_weak"},
            {"skill_c", 3, longest, "mod_archers_skill_c_weak"},
        }},
        {"catapult", "artillery", {
            {"ultimate", 0, dealt, "aura_catapult_ultimate"},
            // the tar patch burns, then lies longer
            {"skill_a", 1, dealt, "bomb_catapult_tar"},
            {"skill_a", 2, longest, "aura_catapult_skill_a"},
            {"skill_a", 3, longest, "aura_catapult_skill_a"},
            {"skill_b", 1, dealt, "aura_catapult_skill_b_bomb"},
            {"skill_b", 2, dealt, "aura_catapult_skill_b_bomb"},
            {"skill_b", 3, dealt, "aura_catapult_skill_b_bomb"},
            {"skill_c", 1, dealt, "aura_catapult_skill_c_trap"},
            {"skill_c", 2, dealt, "aura_catapult_skill_c_trap"},
            {"skill_c", 3, dealt, "aura_catapult_skill_c_trap"},
        }},
        {"crossbows", "archers", {
            {"ultimate", 0, dealt, "soldier_crossbows_ult"},
            {"skill_a", 1, dealt, "bolt_crossbows_skill_a"},
            {"skill_a", 2, dealt, "bolt_crossbows_skill_a"},
            {"skill_a", 3, dealt, "bolt_crossbows_skill_a"},
            // the cloud slows more at each rank
            {"skill_b", 1, slowed, "mod_crossbows_skill_b_slow"},
            {"skill_b", 2, slowed, "mod_crossbows_skill_b_slow"},
            {"skill_b", 3, slowed, "mod_crossbows_skill_b_slow"},
            {"skill_c", 1, made, "bolt_crossbows_skill_c"},
            // the heavy bolt hits harder at each rank
            {"skill_c", 2, mean_hit, "bolt_crossbows_skill_c"},
            {"skill_c", 3, mean_hit, "bolt_crossbows_skill_c"},
            // and kills outright likelier
            {"skill_c", 1, outright, "enemy_goblin", &k_heavy_bolts},
            {"skill_c", 2, outright, "enemy_goblin", &k_heavy_bolts},
            {"skill_c", 3, outright, "enemy_goblin", &k_heavy_bolts},
        }},
        {"culverine", "artillery", {
            {"ultimate", 0, made, "aura_culverine_ultimate"},
            {"skill_a", 1, dealt, "bullet_culverine_skill_a"},
            {"skill_a", 2, dealt, "bullet_culverine_skill_a"},
            {"skill_a", 3, dealt, "bullet_culverine_skill_a"},
            // the burn of the fire shells
            {"skill_b", 1, mean_hit, "mod_culverine_skill_b_burn"},
            {"skill_b", 2, mean_hit, "mod_culverine_skill_b_burn"},
            {"skill_b", 3, mean_hit, "mod_culverine_skill_b_burn"},
            // the buff on the tower lasts longer
            {"skill_c", 1, longest, "decal_culverine_skill_c_buff_bg"},
            {"skill_c", 2, longest, "decal_culverine_skill_c_buff_bg"},
            {"skill_c", 3, longest, "decal_culverine_skill_c_buff_bg"},
        }},
        {"elven_barrack", "barracks", {
            {"skill_a", 1, made, "fx_elven_barrack_glaive_hit"},
            {"skill_a", 2, made, "fx_elven_barrack_glaive_hit"},
            {"skill_b", 1, dealt, "arrow_elven_barrack_skill_b"},
            {"skill_b", 2, dealt, "arrow_elven_barrack_skill_b"},
            {"skill_b", 3, dealt, "arrow_elven_barrack_skill_b"},
            // a fourth elf at the post
            {"skill_c", 1, made, "soldier_elven_barrack_lvl4"},
            // the glaive comes likelier: counted over six busy fights
            {"skill_a", 3, made, "fx_elven_barrack_glaive_hit", &k_tough_seeds},
            {"ultimate", 0, made, "arrow_elven_barrack_ultimate"},
        }},
        {"forger", "mages", {
            {"ultimate", 0, made, "decal_forger_ult"},
            {"skill_a", 1, dealt, "aura_forger_skill_a"},
            {"skill_a", 2, dealt, "aura_forger_skill_a"},
            {"skill_a", 3, dealt, "aura_forger_skill_a"},
            // the crystals' rays are the tower's own damage
            {"skill_b", 1, dealt, "tower_forger_lvl4"},
            {"skill_b", 2, dealt, "tower_forger_lvl4"},
            {"skill_b", 3, dealt, "tower_forger_lvl4"},
            {"skill_c", 1, longest, "mod_forger_skill_c_stun"},
            {"skill_c", 2, longest, "mod_forger_skill_c_stun"},
            {"skill_c", 3, longest, "mod_forger_skill_c_stun"},
        }},
        {"knights", "barracks", {
            // invulnerable when worn down: blows that take nothing
            {"ultimate", 0, refused, "soldier_knights", &k_worn_down},
            // armour while a hero stands beside them
            {"skill_a", 1, armor, "soldier_knights", &k_hero_beside},
            {"skill_a", 2, armor, "soldier_knights", &k_hero_beside},
            {"skill_a", 3, armor, "soldier_knights", &k_hero_beside},
            // a hurt knight heals a larger share of his health
            {"skill_b", 1, mend, "soldier_knights", &k_hurt_soldiers},
            {"skill_b", 2, mend, "soldier_knights", &k_hurt_soldiers},
            {"skill_b", 3, mend, "soldier_knights", &k_hurt_soldiers},
            // a fallen comrade sends them into a frenzy that stuns, quicker and likelier by rank
            {"skill_c", 1, made, "mod_knights_skill_c_stun", &k_fallen_comrade},
            {"skill_c", 2, stayed, "mod_knights_skill_c_stun", &k_fallen_comrade_seeds},
            {"skill_c", 3, stayed, "mod_knights_skill_c_stun", &k_fallen_comrade_seeds},
            // and the frenzy swings quicker at each rank: more blows
            {"skill_c", 1, blows, "soldier_knights", &k_fallen_comrade},
            {"skill_c", 2, blows, "soldier_knights", &k_fallen_comrade},
            {"skill_c", 3, blows, "soldier_knights", &k_fallen_comrade},
        }},
        {"light_priestess", "mages", {
            {"ultimate", 0, made, "bullet_light_priestess_ult"},
            // a hurt hero beside the tower is healed more at each rank
            {"skill_a", 1, mean_heal, "mod_light_priestess_skill_a_heal", &k_hurt_hero},
            {"skill_a", 2, mean_heal, "mod_light_priestess_skill_a_heal", &k_hurt_hero},
            {"skill_a", 3, mean_heal, "mod_light_priestess_skill_a_heal", &k_hurt_hero},
            // the bell's slow and silence last longer
            {"skill_b", 1, longest, "mod_light_priestess_skill_b_silence"},
            {"skill_b", 2, longest, "mod_light_priestess_skill_b_silence"},
            {"skill_b", 3, longest, "mod_light_priestess_skill_b_silence"},
            // the other tower's boost lasts longer
            {"skill_c", 1, longest, "mod_light_priestess_skill_c"},
            {"skill_c", 2, longest, "mod_light_priestess_skill_c"},
            {"skill_c", 3, longest, "mod_light_priestess_skill_c"},
        }},
        {"miners", "barracks", {
            {"skill_a", 1, mean_hit, "decal_miners_cart_skill_a"},
            {"skill_a", 2, mean_hit, "decal_miners_cart_skill_a"},
            {"skill_a", 3, mean_hit, "decal_miners_cart_skill_a"},
            {"skill_b", 1, mean_hit, "aura_miners_skill_b"},
            {"skill_b", 2, mean_hit, "aura_miners_skill_b"},
            {"skill_b", 3, mean_hit, "aura_miners_skill_b"},
            {"skill_c", 1, gold, ""},
            {"skill_c", 2, gold, ""},
            {"skill_c", 3, gold, ""},
            // the gold rush comes after a quiet spell of work
            {"ultimate", 0, gold, "", &k_quiet},
        }},
        {"owl", "archers", {
            {"ultimate", 0, made, "tower_owl_tornado"},
            {"skill_a", 1, dealt, "aura_owl_strike"},
            {"skill_a", 2, dealt, "aura_owl_strike"},
            {"skill_a", 3, dealt, "aura_owl_strike"},
            // the screech slows more at each rank
            {"skill_b", 1, slowed, "mod_owl_screech_slow"},
            {"skill_b", 2, slowed, "mod_owl_screech_slow"},
            {"skill_b", 3, slowed, "mod_owl_screech_slow"},
            {"skill_c", 1, mean_hit, "bomb_owl_longshot"},
            {"skill_c", 2, mean_hit, "bomb_owl_longshot"},
            {"skill_c", 3, mean_hit, "bomb_owl_longshot"},
        }},
        {"ranger", "archers", {
            {"ultimate", 0, made, "bullet_tower_ranger_ultimate"},
            // the poison bites harder at each rank
            {"skill_a", 1, mean_hit, "mod_ranger_poison"},
            {"skill_a", 2, mean_hit, "mod_ranger_poison"},
            {"skill_a", 3, mean_hit, "mod_ranger_poison"},
            // the bramble patch holds longer
            {"skill_b", 1, longest, "aura_ranger_skill_b"},
            {"skill_b", 2, longest, "aura_ranger_skill_b"},
            {"skill_b", 3, longest, "aura_ranger_skill_b"},
            // the bouncing shot hits harder at each rank
            {"skill_c", 1, mean_hit, "bullet_ranger_skill_c"},
            {"skill_c", 2, mean_hit, "bullet_ranger_skill_c"},
            {"skill_c", 3, mean_hit, "bullet_ranger_skill_c"},
        }},
        {"sniper", "archers", {
            {"ultimate", 0, made, "mod_sniper_crosshair_ult"},
            // the bullet a kill loads hits harder at each rank
            {"skill_a", 1, mean_hit, "bullet_sniper_skill_a"},
            {"skill_a", 2, mean_hit, "bullet_sniper_skill_a"},
            {"skill_a", 3, mean_hit, "bullet_sniper_skill_a"},
            {"skill_b", 1, made, "bullet_sniper_skill_b"},
            // the bleed of enemies the shot does not kill
            {"skill_b", 2, mean_hit, "mod_sniper_skill_b_bleed", &k_tough},
            {"skill_b", 3, mean_hit, "mod_sniper_skill_b_bleed", &k_tough},
            {"skill_c", 1, dealt, "decal_sniper_skill_c"},
            {"skill_c", 2, dealt, "decal_sniper_skill_c"},
            {"skill_c", 3, dealt, "decal_sniper_skill_c"},
        }},
        {"sunray_master", "mages", {
            {"ultimate", 0, dealt, "aura_sunray_master_ult"},
            {"skill_a", 1, made, "soldier_sunray_master_golem"},
            {"skill_a", 2, made, "soldier_sunray_master_golem"},
            {"skill_a", 3, made, "soldier_sunray_master_golem"},
            {"skill_b", 1, dealt, "aura_sunray_master_skill_b"},
            {"skill_b", 2, dealt, "aura_sunray_master_skill_b"},
            {"skill_b", 3, dealt, "aura_sunray_master_skill_b"},
            // in rapid fire, every few bolts a stronger one
            {"skill_c", 1, mean_hit, "bullet_sunray_master_skill_c", &k_other_mode},
            {"skill_c", 2, mean_hit, "bullet_sunray_master_skill_c", &k_other_mode},
            {"skill_c", 3, mean_hit, "bullet_sunray_master_skill_c", &k_other_mode},
        }},
        {"tree", "barracks", {
            {"ultimate", 0, dealt, "aura_tree_ultimate_burst"},
            // the blinding cloud lasts longer
            {"skill_a", 1, longest, "aura_tree_tower_skill_a_blind"},
            {"skill_a", 2, longest, "aura_tree_tower_skill_a_blind"},
            {"skill_a", 3, longest, "aura_tree_tower_skill_a_blind"},
            {"skill_b", 1, made, "decal_tree_skill_b_instakill"},
            {"skill_c", 1, made, "aura_tree_skill_c_root"},
            // the grab takes enemies of more health at each rank
            {"skill_b", 2, made, "decal_tree_skill_b_instakill", &k_tough},
            {"skill_b", 3, made, "decal_tree_skill_b_instakill", &k_hardy},
            // walking on the road, the tree roots enemies, longer at each rank
            {"skill_c", 1, stayed, "mod_tree_skill_c_root", &k_other_mode},
            {"skill_c", 2, longest, "mod_tree_skill_c_root", &k_tough_other_mode},
            {"skill_c", 3, longest, "mod_tree_skill_c_root", &k_tough_other_mode},
            // and each cast roots more of the crowd at once
            {"skill_c", 2, at_once, "mod_tree_skill_c_root", &k_crowd_other_mode},
            {"skill_c", 3, at_once, "mod_tree_skill_c_root", &k_crowd_other_mode},
        }},
        {"wildcat", "barracks", {
            {"ultimate", 0, made, "decal_wildcat_ult_panther"},
            {"skill_a", 1, dealt, "bullet_wildcat_skill_a"},
            {"skill_a", 2, dealt, "bullet_wildcat_skill_a"},
            {"skill_a", 3, dealt, "bullet_wildcat_skill_a"},
            // the cats' blows
            {"skill_b", 1, mean_hit, "soldier_wildcat_lvl4"},
            {"skill_b", 2, mean_hit, "soldier_wildcat_lvl4"},
            {"skill_b", 3, mean_hit, "soldier_wildcat_lvl4"},
            {"skill_c", 1, mean_hit, "bullet_wildcat_skill_c_arrows"},
            {"skill_c", 2, mean_hit, "bullet_wildcat_skill_c_arrows"},
            {"skill_c", 3, mean_hit, "bullet_wildcat_skill_c_arrows"},
        }},
        {"wizard", "mages", {
            {"ultimate", 0, dealt, "mod_wizard_ultimate"},
            {"skill_a", 1, dealt, "bullet_wizard_firebook"},
            {"skill_a", 2, dealt, "bullet_wizard_firebook"},
            {"skill_a", 3, dealt, "bullet_wizard_firebook"},
            {"skill_b", 1, longest, "mod_tower_arcane_wizard_power_empowerment"},
            {"skill_b", 2, longest, "mod_tower_arcane_wizard_power_empowerment"},
            {"skill_b", 3, longest, "mod_tower_arcane_wizard_power_empowerment"},
            {"skill_c", 1, dealt, "bullet_wizard_skill_c_shot"},
            {"skill_c", 2, dealt, "bullet_wizard_skill_c_shot"},
            {"skill_c", 3, dealt, "bullet_wizard_skill_c_shot"},
        }},
    };
    return all;
}

class TowerSkillsInAFight : public ::testing::TestWithParam<std::string> {};

TEST_P(TowerSkillsInAFight, EachRankBringsWhatItSells) {
    const auto it = std::find_if(towers().begin(), towers().end(), [](const TowerRanks& t) { return t.stem == GetParam(); });
    ASSERT_NE(it, towers().end());
    static const Situation plain;
    // The fights by what was bought and around them, each played once.
    std::map<std::tuple<std::vector<std::string>, bool, std::string>, Seen> fights;
    const auto seen = [&](const std::vector<std::string>& buys, bool ultimate, const Situation& around) -> const Seen& {
        const auto key = std::make_tuple(buys, ultimate, std::string(around.name));
        if (!fights.contains(key)) fights[key] = fight(it->stem, it->family, buys, ultimate, around);
        return fights[key];
    };
    for (const Rank& r : it->rows) {
        const bool ult = r.rank == 0;
        const Situation& around = r.situation ? *r.situation : plain;
        const std::vector<std::string> before(ult ? 0 : r.rank - 1, r.power);
        const std::vector<std::string> after(ult ? 0 : r.rank, r.power);
        const double without = measured(seen(before, false, around), r.measure, r.what);
        const double with = measured(seen(after, ult, around), r.measure, r.what);
        EXPECT_GT(with, without) << it->stem << " " << r.power << " rank " << r.rank << ": " << r.what
                                 << " changes nothing (" << around.name << ": " << without << " -> " << with << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(LevelFour, TowerSkillsInAFight,
                         ::testing::Values("alchemist", "archers", "catapult", "crossbows", "culverine",
                                           "elven_barrack", "forger", "knights", "light_priestess", "miners", "owl",
                                           "ranger", "sniper", "sunray_master", "tree", "wildcat", "wizard"));

// The miners' cart, bought rank by rank on the ring, lets out the count of
// miners the balance gives that rank: the most of them alive on the field
// at one time.
TEST(MinersCartInAFight, EachRankReleasesItsOwnCountOfMiners) {
    for (int rank = 1; rank <= 3; ++rank) {
        double most = 0;
        const Situation counting{.name = "counting the cart's miners", .tick = [&most](GuiPlay& play, const EntityPtr&) {
            double alive = 0;
            for (const auto& [id, e] : play.store().entities)
                if (e->template_name.view().starts_with("soldier_miners_skill_a") && e->health && !e->health->dead) ++alive;
            most = std::max(most, alive);
        }};
        (void)fight("miners", "barracks", std::vector<std::string>(rank, "skill_a"), false, counting);
        const std::string count = "towers.miners.skill_a.soldiers_count[" + std::to_string(rank) + "]";
        EXPECT_EQ(most, balance(count)) << "rank " << rank;
    }
}

// The ranger's and the archers' arrows fly for a while: they are aimed where
// a walking enemy will be when they come down, so most of them hit.
TEST(TowerArrowsInAFight, ArrowsHitWalkingEnemies) {
    const struct {
        const char* stem;
        const char* family;
        std::vector<std::string> buys;
        const char* arrow;
    } cases[] = {
        {"ranger", "archers", {}, "arrow_ranger_lvl4"},
        {"archers", "archers", {"skill_a"}, "arrow_archers_skill_a"},
    };
    for (const auto& c : cases) {
        const Seen s = fight(c.stem, c.family, c.buys, false);
        const double shot = Seen::sum(s.made, c.arrow);
        ASSERT_GT(shot, 0) << c.arrow;
        EXPECT_GT(Seen::sum(s.hits, c.arrow) / shot, 0.3) << c.arrow << ": " << Seen::sum(s.hits, c.arrow) << " of "
                                                          << shot << " hit";
    }
}

// The tooltip a skill button shows when armed, at each rank on offer, as
// the ring draws it: each rank after the first says in numbers what it
// adds, never only "stronger.".
TEST(TowerSkillsInTheRing, EachRankTooltipSaysWhatTheRankAdds) {
    for (const TowerRanks& tower : towers()) {
        SCOPED_TRACE(tower.stem);
        TablePtr slot = new_slot();
        set_list(*slot->get("towers").as_table(), "selected", {tower.stem});
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
        play.store().player_gold = 20000;
        const std::string name = std::string("tower_") + tower.stem + "_lvl4";
        ASSERT_TRUE(upgrade_tower(play.store(), k_spot, name).ok());
        EntityPtr t;
        ASSERT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5));
        for (const char* skill : {"skill_a", "skill_b", "skill_c"}) {
            const std::string button = std::string("tower_menu_upgrade_power_") + skill;
            const Table* record = t->powers ? t->powers->extra.get(skill).if_table() : nullptr;
            ASSERT_TRUE(record) << skill;
            const int ranks = static_cast<int>(record->get("max_level").number_or(0));
            EXPECT_GT(ranks, 0) << skill;
            std::string before;
            for (int rank = 1; rank <= ranks; ++rank) {
                play.click_entity(t);
                ASSERT_TRUE(play.shown(button)) << button;
                play.click_view(button);
                ASSERT_TRUE(play.shown("tower_menu_tooltip")) << skill << " rank " << rank;
                auto* desc = dynamic_cast<ZLabel*>(play.view("tower_menu_tooltip")->ci("label_desc"));
                ASSERT_TRUE(desc);
                const std::string text = desc->text;
                if (rank > 1) {
                    EXPECT_FALSE(text.ends_with("stronger.")) << text;
                    EXPECT_NE(text, before) << skill << " rank " << rank << " reads as the rank before";
                    const std::size_t colon = text.find(':');
                    const std::string said = colon == std::string::npos ? text : text.substr(colon + 1);
                    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](char c) { return c >= '0' && c <= '9'; }))
                        << skill << " rank " << rank << " gives no number: " << text;
                }
                before = text;
                play.click_view(button);
                play.key("escape");
            }
        }
    }
}

// The ring of each level-4 tower drawn with the game's generated art: its
// skill buttons show pictures apart from one another, so a player tells the
// skills by sight, not only by hovering.
TEST(TowerSkillsInTheRing, EachSkillButtonDrawsItsOwnPicture) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    SdlContext sdl;
    std::unique_ptr<Renderer> renderer = make_software_renderer({1024, 768});
    AtlasDb atlases{hub, ZQ_ART_DIR, renderer.get()};
    for (const std::string group : {"go_stage03_bg", "go_stage03", "go_enemies_common", "go_commons", "go_towers", "gui"})
        ASSERT_FALSE(atlases.load_group(group)) << group;
    AtlasImageDb images{atlases};
    AtlasDbTextures textures{atlases};
    for (const TowerRanks& tower : towers()) {
        SCOPED_TRACE(tower.stem);
        TablePtr slot = new_slot();
        set_list(*slot->get("towers").as_table(), "selected", {tower.stem});
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot, .width = 1024, .height = 768,
                                    .stage_images = &images, .draw_images = {&textures, &images, nullptr, &hub},
                                    .gui_renderer = renderer.get()});
        play.store().player_gold = 20000;
        const std::string name = std::string("tower_") + tower.stem + "_lvl4";
        ASSERT_TRUE(upgrade_tower(play.store(), k_spot, name).ok());
        EntityPtr t;
        ASSERT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5));
        play.click_entity(t);
        play.frames(15);  // the ring has opened
        renderer->clear({0, 0, 0, 255});
        play.game->draw(*renderer);
        const std::optional<RgbaImage> frame = renderer->read_pixels();
        ASSERT_TRUE(frame);
        // The middle of each skill button: its picture.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pictures;
        for (const char* skill : {"skill_a", "skill_b", "skill_c"}) {
            const std::string button = std::string("tower_menu_upgrade_power_") + skill;
            if (!play.shown(button)) continue;
            const PixelRect r = play.view(button)->screen_rect();
            const int side = std::max(4, static_cast<int>(std::min(r.w, r.h) / 2));
            const int x0 = static_cast<int>(r.x + (r.w - side) / 2);
            const int y0 = static_cast<int>(r.y + (r.h - side) / 2);
            std::vector<std::uint8_t> px;
            for (int y = y0; y < y0 + side; ++y)
                for (int x = x0; x < x0 + side; ++x) {
                    const bool in = x >= 0 && y >= 0 && x < frame->w && y < frame->h;
                    for (int c = 0; c < 3; ++c)
                        px.push_back(in ? frame->pixels[static_cast<std::size_t>((y * frame->w + x) * 4 + c)] : 0);
                }
            pictures.emplace_back(skill, std::move(px));
        }
        EXPECT_GE(pictures.size(), 2u) << "the ring shows the skills";
        for (std::size_t i = 0; i < pictures.size(); ++i)
            for (std::size_t j = i + 1; j < pictures.size(); ++j) {
                const auto& a = pictures[i].second;
                const auto& b = pictures[j].second;
                std::size_t apart = 0;
                const std::size_t n = std::min(a.size(), b.size()) / 3;
                for (std::size_t k = 0; k < n; ++k) {
                    int d = 0;
                    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(static_cast<int>(a[k * 3 + c]) - static_cast<int>(b[k * 3 + c])));
                    apart += d > 48;
                }
                EXPECT_GT(apart, n / 10) << pictures[i].first << " and " << pictures[j].first << " look the same";
            }
    }
}

// The info bar of every tower at every level, shown by a click on the
// tower: each number and word of its stats stays on one line ("174-218",
// "Average"), the font made smaller where the box is narrow.
TEST(TowerInfoBar, NoStatBreaksOverLines) {
    ProgramFonts fonts;
    for (const TowerRanks& tower : towers()) {
        SCOPED_TRACE(tower.stem);
        TablePtr slot = new_slot();
        set_list(*slot->get("towers").as_table(), "selected", {tower.stem});
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot, .fonts = &fonts.db});
        play.store().player_gold = 20000;
        for (int level = 1; level <= 4; ++level) {
            const std::string name = std::string("tower_") + tower.stem + "_lvl" + std::to_string(level);
            SCOPED_TRACE(name);
            ASSERT_TRUE(upgrade_tower(play.store(), k_spot, name).ok());
            EntityPtr t;
            ASSERT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5));
            play.click_entity(t);
            play.frames(10);
            ASSERT_NE(play.gui->infobar_type(), 0) << "the bar shows the tower";
            ZView* part = play.view("infobar_part_a");
            ASSERT_TRUE(part);
            int seen = 0;
            for (int type = 1; type <= 9; ++type) {
                ZView* group = part->ci("infobar_stats_type_" + std::to_string(type));
                if (!group || group->hidden) continue;
                for (const auto& child : group->children()) {
                    auto* label = dynamic_cast<GGLabel*>(child.get());
                    if (!label || label->hidden || label->text.empty()) continue;
                    ++seen;
                    label->fit_text();
                    const GGWrapLines lines = label->get_wrap_lines();
                    EXPECT_EQ(lines.count, 1) << label->id << " \"" << label->text << "\" breaks over "
                                              << lines.count << " lines";
                }
            }
            EXPECT_GT(seen, 0) << "the bar shows the tower's stats";
            play.key("escape");
        }
        EXPECT_EQ(errors(play), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
