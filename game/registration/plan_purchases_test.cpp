// Plans buy and use what a player buys and uses: a hero's tree nodes with
// the experience the plan states, a tower's powers in its ring, a hero sent
// somewhere, an item from the bag. Each is measured in the fight on stage 3
// with the game's own data, against the same plan without it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/sim/damage.hpp"
#include "framework/sim/store.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/balance/balance_table.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;

// Drakkan on stage 3 with the towers of level03_win.plan, as the game's plan
// has it; the tests choose what he learns.
const fs::path k_drakkan_plan = "game/stages/testdata/level03_hero_drakkan.plan";
const std::string k_drakkan_line = "{at = 0, hero = \"hero_drakkan\"}";

std::string text_of(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A plan written beside the test's other scratch files, removed at the end.
struct ScratchPlan {
    fs::path file;
    ScratchPlan(const std::string& name, const std::string& text)
        : file(fs::temp_directory_path() / ("zq_plan_" + std::to_string(::getpid()) + "_" + name + ".plan")) {
        std::ofstream(file) << text;
    }
    ~ScratchPlan() { fs::remove(file); }
};

// The Drakkan plan with its hero line (whatever tree it buys) replaced and
// lines added before its end.
std::string drakkan_plan(const std::string& hero_line, const std::string& more = "") {
    std::string t = text_of(k_drakkan_plan);
    const std::size_t at = t.find("{at = 0, hero = \"hero_drakkan\"");
    if (at == std::string::npos) {
        ADD_FAILURE() << k_drakkan_plan << " no longer chooses Drakkan";
        return t;
    }
    const std::size_t end = t.rfind("},", t.find('\n', at));
    t.replace(at, end + 1 - at, hero_line);
    t.insert(t.rfind('}'), more);
    return t;
}

StageRunOptions stage3(const fs::path& plan, double seconds) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = "level03";
    o.seed = 1;
    o.log_to_stderr = false;
    o.max_seconds = seconds;
    o.plan = plan;
    return o;
}

EntityPtr hero_in(Store& store, std::string_view name) {
    for (const auto& [id, e] : store.entities)
        if (e->hero && e->template_name.view() == name) return e;
    return nullptr;
}

double hero_xp(const Entity& h) {
    return h.hero->xp + h.hero->xp_queued;
}

// The experience Drakkan earns in the fight (damage dealt times the gain
// factor) over the first `seconds`; what `where` sees of him every tick.
double drakkan_earns(const std::string& text, double seconds, const std::function<void(Store&, Entity&)>& where = {}) {
    const ScratchPlan plan("drakkan", text);
    StageRun run(game_stage_program(), stage3(plan.file, seconds));
    double start = -1;
    double xp = 0;
    while (!run.over()) {
        run.tick();
        const EntityPtr h = hero_in(run.store(), "hero_drakkan");
        if (!h) continue;
        if (start < 0) start = hero_xp(*h);
        xp = hero_xp(*h);
        if (where) where(run.store(), *h);
    }
    EXPECT_EQ(run.report().errors, 0);
    EXPECT_GE(start, 0) << "Drakkan took the field";
    return xp - start;
}

// The hit points the enemies lost, each counted down to the lowest it fell to.
struct EnemyLosses {
    std::map<EntityId, std::pair<double, double>> seen;  // id -> full, lowest
    void look(const Store& store) {
        for (const auto& [id, e] : store.entities) {
            if (!e->enemy || !e->health) continue;
            const double hp = e->health->dead ? 0 : std::max(0.0, current_hp(*e->health));
            auto& s = seen.try_emplace(id, e->health->hp_max, e->health->hp_max).first->second;
            s.second = std::min(s.second, hp);
        }
    }
    double total() const {
        double sum = 0;
        for (const auto& [id, s] : seen) sum += s.first - s.second;
        return sum;
    }
};

// The skills the tree teaches are his to use: Drakkan alone on the road,
// no tower beside him, the same seed, and with four nodes bought the
// enemies lose far more.
TEST(PlanPurchases, HeroTreeNodesBoughtByAPlanMakeTheHeroDealMore) {
    struct Fight {
        double dealt = 0;
        std::set<std::string> skills;  // what his skills put on the field
    };
    const auto fight = [](const std::string& hero_line) {
        const ScratchPlan plan("alone", "return {\n    " + hero_line +
                                            ",\n    {at = 1, move = \"hero_drakkan\", pos = v(480, 450)},\n}\n");
        StageRun run(game_stage_program(), stage3(plan.file, 120));
        EnemyLosses losses;
        Fight f;
        while (!run.over()) {
            run.tick();
            losses.look(run.store());
            for (const auto& [id, e] : run.store().entities) {
                const std::string_view name = e->template_name.view();
                if (name.starts_with("aura_drakkan_skill_") || name == "soldier_drakkan_clone") f.skills.emplace(name);
            }
        }
        EXPECT_EQ(run.report().errors, 0);
        f.dealt = losses.total();
        return f;
    };
    const Fight plain = fight(k_drakkan_line);
    const Fight taught =
        fight("{at = 0, hero = \"hero_drakkan\", tree = {\"skill_1\", \"skill_2\", \"skill_3\", \"skill_1_2\"}}");
    EXPECT_GT(plain.dealt, 0) << "he fought";
    EXPECT_EQ(plain.skills, std::set<std::string>{}) << "with basic attacks only";
    EXPECT_EQ(taught.skills, (std::set<std::string>{"aura_drakkan_skill_a", "aura_drakkan_skill_b", "soldier_drakkan_clone"}));
    EXPECT_GT(taught.dealt, plain.dealt * 1.05) << "plain " << plain.dealt << ", taught " << taught.dealt;
}

// The ring's powers bought on the marksman tower: fewer enemies slip past
// it alone over the same waves than past the same tower without them.
TEST(PlanPurchases, TowerPowersBoughtInTheRingByAPlanKeepMoreLives) {
    const std::string tower =
        "    {at = 0, build = \"tower_sniper_lvl1\", holder = \"7\"},\n"
        "    {at = 0, upgrade = \"7\", to = \"tower_sniper_lvl2\"},\n"
        "    {at = 0, upgrade = \"7\", to = \"tower_sniper_lvl3\"},\n"
        "    {at = 0, upgrade = \"7\", to = \"tower_sniper_lvl4\"},\n";
    const std::string powers =
        "    {at = 0, buy = \"skill_b\", holder = \"7\"},\n"
        "    {at = 0, buy = \"skill_c\", holder = \"7\"},\n";
    const auto play = [](const std::string& name, const std::string& lines) {
        const ScratchPlan plan(name, "return {\n" + lines + "}\n");
        StageRun run(game_stage_program(), stage3(plan.file, 200));
        while (!run.over()) run.tick();
        const StageReport r = run.report();
        EXPECT_EQ(r.errors, 0) << name;
        return r;
    };
    const StageReport plain = play("plain", tower);
    const StageReport bought = play("bought", tower + powers);
    EXPECT_GT(bought.lives, plain.lives);
    EXPECT_GE(bought.enemies_killed, plain.enemies_killed);
    EXPECT_LT(bought.gold, plain.gold) << "the powers were paid for";
}

// A ring power comes in the plan's order: the player saves for the dearer
// upgrade named before it rather than buying the cheaper skill first.
TEST(PlanPurchases, ARingPowerWaitsForTheOrdersBeforeIt) {
    const ScratchPlan plan("turn",
                           "return {\n"
                           "    {at = 0, build = \"tower_sniper_lvl1\", holder = \"7\"},\n"
                           "    {at = 0, upgrade = \"7\", to = \"tower_sniper_lvl2\"},\n"
                           "    {at = 0, upgrade = \"7\", to = \"tower_sniper_lvl3\"},\n"
                           "    {at = 0, upgrade = \"7\", to = \"tower_sniper_lvl4\"},\n"
                           "    {at = 0, build = \"tower_archers_lvl1\", holder = \"8\"},\n"
                           "    {at = 0, upgrade = \"8\", to = \"tower_archers_lvl2\"},\n"
                           "    {at = 0, upgrade = \"8\", to = \"tower_archers_lvl3\"},\n"
                           "    {at = 0, upgrade = \"8\", to = \"tower_archers_lvl4\"},\n"
                           "    {at = 0, buy = \"skill_a\", holder = \"7\"},\n"
                           "}\n");
    StageRun run(game_stage_program(), stage3(plan.file, 400));
    std::string beside;  // what stood on holder 8 when the skill was bought
    while (!run.over() && beside.empty()) {
        run.tick();
        const EntityPtr t = tower_on_holder(run.store(), "7");
        const Table* skill = t && t->powers ? t->powers->extra.get("skill_a").if_table() : nullptr;
        if (skill && skill->get("level").number_or(0) > 0) {
            const EntityPtr other = tower_on_holder(run.store(), "8");
            beside = other ? std::string(other->template_name.view()) : "nothing";
        }
    }
    EXPECT_EQ(beside, "tower_archers_lvl4");
}

// Sent down the road at the start, Drakkan stands and fights there, where
// the plan without the order never goes; to a point and to a path node alike.
TEST(PlanPurchases, AMovedHeroFightsWhereItWasSent) {
    const Vec2 road{480, 450};  // a point of path 1 by holders 3 and 4
    // The path node nearest that point, from the stage's own paths.
    int node = 0;
    {
        const ScratchPlan probe("probe", drakkan_plan(k_drakkan_line));
        StageRun run(game_stage_program(), stage3(probe.file, 1));
        const PathDb* paths = run.store().services.path_db;
        ASSERT_NE(paths, nullptr);
        double nearest = 1e9;
        ASSERT_NE(paths->path(1), nullptr);
        for (int n = 1; n <= static_cast<int>(paths->path(1)->size()); ++n) {
            const std::optional<Vec2> p = paths->node_pos(PathAddress{1, 1, n});
            if (!p) break;
            if (const double d = std::hypot(p->x - road.x, p->y - road.y); d < nearest) {
                nearest = d;
                node = n;
            }
        }
        ASSERT_LT(nearest, 30);
    }
    struct Case {
        const char* name;
        std::string order;
    };
    const Case cases[] = {
        {"point", "    {at = 2, move = \"hero_drakkan\", pos = v(480, 450)},\n"},
        {"path node", "    {at = 2, move = \"hero_drakkan\", path = 1, node = " + std::to_string(node) + "},\n"},
    };
    const auto near_road = [&](const Entity& h) {
        return h.pos && std::hypot(h.pos->x - road.x, h.pos->y - road.y) < 60;
    };
    double plain_there = 0;
    drakkan_earns(drakkan_plan(k_drakkan_line), 150, [&](Store&, Entity& h) {
        if (near_road(h)) ++plain_there;
    });
    EXPECT_EQ(plain_there, 0) << "at his post he never stands on that road";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double ticks_there = 0;
        double earned_there = 0;
        double last = -1;
        drakkan_earns(drakkan_plan(k_drakkan_line, c.order), 150, [&](Store&, Entity& h) {
            const double xp = hero_xp(h);
            if (near_road(h)) {
                ++ticks_there;
                if (last >= 0) earned_there += xp - last;
            }
            last = xp;
        });
        EXPECT_GT(ticks_there, 30 * 100) << "he stood there most of the fight";
        EXPECT_GT(earned_there, 0) << "and fought there";
    }
}

// An item from the bag does what the shop says, by the balance's number:
// hearts give lives, gold gives gold, and the bag holds one fewer.
TEST(PlanPurchases, AnItemUsedShowsItsEffectAndLeavesTheBag) {
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file("data/balance/balance.btbl");
    ASSERT_TRUE(balance && balance->ok());
    const Table& items = *balance->root->get("items").as_table();
    struct Case {
        const char* item;
        const char* field;
        double Store::*measured;
    };
    const Case cases[] = {{"hearts", "lives", &Store::lives}, {"gold", "gold", &Store::player_gold}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const double gives = items.get(c.item).as_table()->get(c.field).as_number();
        const std::string bag = std::string("    {at = 0, bag = {") + c.item + " = 2}},\n";
        const auto measure = [&](const std::string& name, const std::string& lines, double* left) {
            const ScratchPlan plan(name, "return {\n" + lines + "}\n");
            StageRun run(game_stage_program(), stage3(plan.file, 12));
            while (!run.over()) run.tick();
            if (left) *left = items_left(run.store(), c.item);
            return run.store().*c.measured;
        };
        const double without = measure("without", bag, nullptr);
        double left = -1;
        const double with = measure(
            "with", bag + "    {at = 10, item = \"" + std::string(c.item) + "\", pos = v(480, 450)},\n", &left);
        EXPECT_EQ(with - without, gives);
        EXPECT_EQ(left, 1);
    }
}

// Each bad line stops the run before it starts, naming its file and line;
// nothing is played or reported.
TEST(PlanPurchases, BadPlanLinesAreRefusedWithTheirFileAndLine) {
    const std::string sniper4 =
        "    {at = 0, build = \"tower_sniper_lvl1\", holder = \"7\"},\n"
        "    {at = 0, upgrade = \"7\", to = \"tower_sniper_lvl4\"},\n";
    struct Case {
        std::string lines;  // from line 2
        int line;
        std::string says;
    };
    const Case cases[] = {
        {"    {at = 0, hero = \"hero_nobody\"},\n", 2, "unknown hero hero_nobody"},
        {"    {at = 0, hero = \"hero_drakkan\", tree = {\"skill_9\"}},\n", 2, "no node skill_9 of hero_drakkan's tree"},
        {"    {at = 0, hero = \"hero_drakkan\", tree = {\"skill_3\"}},\n", 2,
         "node skill_3 of hero_drakkan's tree needs the nodes before it bought first"},
        {"    {at = 0, hero = \"hero_drakkan\", tree = {\"skill_1\", \"skill_1\"}},\n", 2,
         "node skill_1 of hero_drakkan's tree is bought twice"},
        {"    {at = 0, hero = \"hero_drakkan\", xp = 0, tree = {\"skill_1\", \"skill_2\", \"skill_3\", \"skill_1_2\", "
         "\"ulti\"}},\n",
         2, "node ulti of hero_drakkan's tree costs"},
        {"    {at = 0, hero = \"hero_drakkan\", xp = -5},\n", 2, "`xp` must be a number from 0"},
        {sniper4 + "    {at = 5, buy = \"skill_x\", holder = \"7\"},\n", 4,
         "holder 7 holds tower_sniper_lvl4 by then, which sells no skill_x (it sells skill_a, skill_b, skill_c"},
        {sniper4.substr(0, sniper4.find('\n') + 1) + "    {at = 5, buy = \"skill_a\", holder = \"7\"},\n", 3,
         "holder 7 holds tower_sniper_lvl1 by then, which sells no skill_a"},
        {"    {at = 5, item = \"potion\", pos = v(480, 450)},\n", 2, "unknown item potion"},
        {"    {at = 0, bag = {potion = 1}},\n", 2, "unknown item potion"},
        {"    {at = 0, bag = {hearts = 1.5}},\n", 2, "`bag` must name items with whole counts"},
        {"    {at = 3, bag = {hearts = 1}},\n", 2, "the bag is filled `at = 0`"},
        {"    {at = 5, move = \"tower_archers_lvl1\", pos = v(480, 450)},\n", 2, "unknown hero tower_archers_lvl1"},
        {"    {at = 5, move = \"hero_drakkan\", path = 9, node = 1},\n", 2, "the stage has no node 1 on path 9"},
        {"    {at = 5, move = \"hero_drakkan\", path = 1},\n", 2, "a hero moves to `pos`, or to `path` and `node`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ScratchPlan plan("bad", "return {\n" + c.lines + "}\n");
        const std::string file = plan.file.string();
        std::vector<std::string> args = {"--data", "data", "--level", "level03", "--plan", file};
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out, err;
        EXPECT_EQ(run_sim_tool(views, out, err, game_stage_program()), 2);
        EXPECT_NE(err.str().find(file + ":" + std::to_string(c.line) + ": " + c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "") << "no run was reported";
    }
}

}  // namespace
}  // namespace zq::game
