// The book and broom spells of stage 6's wizard in a running stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "framework/core/constants.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_06_books.hpp"
#include "game/stages/stage_06_brooms.hpp"

namespace zq::game {
namespace {

const StageProgram& broom_program() {
    static const StageProgram p = game_stage_program();
    return p;
}

StageRunOptions broom_options() {
    StageRunOptions o;
    // The path is relative, so the tests must run from the directory that holds `data`. The fixed
    // seed makes the random picks repeat from run to run.
    o.data_dir = "data";
    o.level = "level06";
    o.mode = GAME_MODE_CAMPAIGN;
    o.seed = 1;
    o.log_to_stderr = std::getenv("ZQ_STAGE_LOGS") != nullptr;
    return o;
}

struct VarorSpellStage : ::testing::Test {
    // Declared before `store`, which refers into it; members are initialised in this order.
    StageRun run{broom_program(), broom_options()};
    Store& store = run.store();
    EntityPtr varor;

    // Runs the stage until the controller exists, then clears the enemies present by then so that
    // a test starts with an empty road.
    void SetUp() override {
        until([&] { return !find_all_t(&store, "controller_stage_06_varor").empty(); });
        varor = find_all_t(&store, "controller_stage_06_varor").front();
        clear_enemies();
    }
    void clear_enemies() {
        // queue_remove defers the removal, so the map is not changed while it is being walked; the
        // tick after the loop carries it out.
        for (const auto& [id, e] : store.entities)
            if (e->enemy) queue_remove(store, e);
        run.tick();
    }
    void until(const std::function<bool()>& done, int max_ticks = 30 * 30) {
        // The condition is tested before each tick, so one that already holds costs none. Running
        // out of ticks is silent, so a caller has to check the result afterwards.
        for (int i = 0; i < max_ticks && !done() && !run.over(); ++i) run.tick();
    }
    // A standing enemy on node `ni` of path 1.
    EntityPtr place(const char* t, int ni, bool flying = false) {
        // Speed zero keeps the enemy on its node, and 400 health makes the shares in the tests
        // come out even. The insertion is queued, so the caller must tick before the enemy is in
        // the store.
        const Vec2 at = *store.services.path_db->node_pos({1, 1, ni});
        EntityPtr e = make_at(store, t, at);
        e->nav_path->pi = 1;
        e->nav_path->ni = ni;
        e->motion->max_speed = 0;
        e->health->hp_max = 400;
        e->health->hp = 400;
        if (flying) e->vis->flags |= F_FLYING;
        queue_insert(store, e);
        return e;
    }
    std::vector<EntityPtr> brooms() {
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : store.entities)
            if (stage_06_is_broom(*e)) out.push_back(e);
        return out;
    }
    void polymorph(const EntityPtr& target) {
        // Puts the modifier on directly, without a ray. It takes two ticks, since the modifier's
        // insertion is queued and polymorph_insert then queues the broom's.
        EntityPtr mod = make_at(store, "mod_varor_brooms_polymorph", where(*target));
        mod->modifier->target_id = target->id;
        mod->modifier->source_id = varor->id;
        queue_insert(store, mod);
        run.tick();
        run.tick();
    }
    bool in_store(const EntityPtr& e) const { return store.entities.count(e->id) > 0; }
};

TEST_F(VarorSpellStage, ARayChainsToAtMostItsLengthAndNeverTurnsABroomAgain) {
    struct Case {
        int enemies;
        std::size_t brooms;
    };
    // The ray's chain is four long.
    const Case cases[] = {{6, 4}, {2, 2}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enemies);
        std::vector<EntityPtr> group;
        // Three nodes apart, from node 60: six enemies stand at 60, 63 and so on to 75. With a
        // chain of four, two of them are left standing.
        for (int i = 0; i < c.enemies; ++i) group.push_back(place("enemy_goblin", 60 + 3 * i));
        run.tick();
        EntityPtr ray = make_at(store, "bullet_varor_brooms", where(*group.front()));
        ray->bullet->from = where(*group.front());
        ray->bullet->to = where(*group.front());
        ray->bullet->target_id = group.front()->id;
        ray->bullet->source_id = varor->id;
        // y_cast_brooms sets this table for a real cast; here the ray is made by hand, so the test
        // starts the set empty for every case.
        varor->extra.set("chain_targets", Value(Table::make()));
        queue_insert(store, ray);
        run.tick();
        until([&] { return find_all_t(&store, "bullet_varor_brooms").empty(); }, 30 * 5);
        // The last ray goes soon after queueing its modifier; the extra ticks let the polymorph
        // and its broom settle.
        for (int i = 0; i < 5; ++i) run.tick();
        EXPECT_EQ(brooms().size(), c.brooms);
        std::size_t gone = 0;
        for (const EntityPtr& e : group) gone += !in_store(e);
        EXPECT_EQ(gone, c.brooms) << "each broom stands for one enemy out of play";
        // With its broom removed, an ending polymorph abandons the enemy instead of bringing it
        // back. Waiting for the modifiers to run out keeps them from reaching into the next case.
        for (const EntityPtr& b : brooms()) queue_remove(store, b);
        clear_enemies();
        until([&] { return find_all_t(&store, "mod_varor_brooms_polymorph").empty(); });
    }
}

TEST_F(VarorSpellStage, TheEnemyComesBackWhereTheBroomIsWithItsShareOfHealth) {
    struct Case {
        bool flying;
        double hp;           // of 400
        double broom_loss;   // share of the broom's health it loses
        double back;         // of 400
    };
    // The last case, traced: 200 of 400 makes a broom at 100 of 200, losing half leaves 50, and
    // 400 * 50 / 200 brings the enemy back at 100.
    const Case cases[] = {
        {false, 400, 0, 400},
        {false, 200, 0, 200},
        {true, 200, 0.5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        // Far from the wizard's missiles.
        EntityPtr e = place("enemy_goblin", 5, c.flying);
        run.tick();
        e->health->hp = c.hp;
        polymorph(e);
        ASSERT_EQ(brooms().size(), 1u);
        const EntityPtr broom = brooms().front();
        // Both kinds start from the same goblin template; the F_FLYING flag added by `place`
        // decides which broom it gets.
        EXPECT_EQ(broom->template_name, Name(c.flying ? "enemy_varor_broom_flying" : "enemy_varor_broom"));
        EXPECT_FALSE(in_store(e));
        EXPECT_EQ(broom->nav_path->pi, 1);
        EXPECT_EQ(broom->health->hp_max, 200);
        EXPECT_EQ(*broom->health->hp, c.hp / 2);
        *broom->health->hp *= 1 - c.broom_loss;
        // Moved off the enemy's old spot, so that a return to where the enemy was turned would
        // show up.
        broom->pos->x += 10;
        until([&] { return in_store(e); }, 30 * 8);
        ASSERT_TRUE(in_store(e));
        EXPECT_DOUBLE_EQ(*e->health->hp, c.back);
        EXPECT_NEAR(where(*e).x, where(*broom).x, 3) << "where the broom walked to";
        run.tick();
        EXPECT_FALSE(in_store(broom));
        clear_enemies();
    }
}

// An enemy turned into a broom stays counted in its group while out of
// play; it leaves the group when it comes back dead or not at all.
TEST_F(VarorSpellStage, ATurnedEnemyLeavesItsCountGroupOnlyWhenItIsGoneForGood) {
    struct Case {
        const char* what;
        std::function<void(const EntityPtr& broom)> fate;
        double count_after;
    };
    // A killed broom may still be in the store, and one that leaves is alive but absent;
    // polymorph_remove treats both as the enemy's end.
    const Case cases[] = {
        {"the broom lives", [](const EntityPtr&) {}, 1},
        {"the broom is killed", [&](const EntityPtr& b) { b->health->hp = 0; b->health->dead = true; }, 0},
        {"the broom leaves", [&](const EntityPtr& b) { queue_remove(store, b); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntityPtr e = make_at(store, "enemy_goblin", *store.services.path_db->node_pos({1, 1, 50}));
        e->nav_path->pi = 1;
        e->nav_path->ni = 50;
        e->motion->max_speed = 0;
        e->count_group = Ref<CountGroup>::make();
        e->count_group->name = Name("broom_test_group");
        queue_insert(store, e);
        run.tick();
        const auto count = [&] { return count_group_count(store, COUNT_GROUP_CONCURRENT, "broom_test_group"); };
        ASSERT_EQ(count(), 1);
        polymorph(e);
        EXPECT_EQ(count(), 1) << "out of play is not gone";
        c.fate(brooms().front());
        // The count is settled when polymorph_remove runs, not when the broom dies, so the test
        // waits for the modifier to go.
        until([&] { return find_all_t(&store, "mod_varor_brooms_polymorph").empty(); }, 30 * 8);
        run.tick();
        EXPECT_EQ(count(), c.count_after);
        clear_enemies();
        for (const EntityPtr& b : brooms()) queue_remove(store, b);
        run.tick();
        EXPECT_EQ(count(), 0);
    }
}

// The wizard's controller through its cycle: books, disintegration, brooms.
struct VarorCycle : VarorSpellStage {
    // A valid node of path 1 well inside every spell's reach of the clearing.
    int near_node() {
        // The centre used below is the one the controller searches around. Nodes are tried from 1
        // on, so 0 can stand for none found.
        const PathDb& paths = *store.services.path_db;
        for (int ni = 1; ni <= paths.get_end_node(1).value_or(0); ++ni) {
            const Vec2 p = *paths.node_pos({1, 1, ni});
            if (std::hypot(p.x - 512, p.y - 350) < 150 && paths.is_node_valid(1, ni)) return ni;
        }
        return 0;
    }
    EntityPtr figure() {
        const std::vector<EntityPtr> all = find_all_t(&store, "decal_stage_06_varor");
        return all.empty() ? EntityPtr() : all.back();
    }
    void tap() { varor->ui->clicked = true; }
    // The bubble entity exists from the figure's appearance until the tap is taken, even while its
    // sprite is hidden.
    bool holding(const char* bubble) { return !find_all_t(&store, bubble).empty(); }
    std::size_t charged() { return find_all_t(&store, "decal_varor_book_charge").size(); }
};

struct BookCase {
    bool early_tap;  // while the second book charges, with an enemy in reach
    std::size_t books;
};
struct VarorBooks : VarorCycle, ::testing::WithParamInterface<BookCase> {};

TEST_P(VarorBooks, BooksChargeUntilATapFindsATargetAndLandAsATriangleOnTheRoad) {
    const BookCase c = GetParam();
    {
        ASSERT_NE(near_node(), 0);
        // The early tap ends the charge only when the search finds a target, so that case needs an
        // enemy in reach.
        if (c.early_tap) place("enemy_goblin", near_node());
        until([&] { return charged() == 2; }, 30 * 10);
        ASSERT_EQ(charged(), 2u);
        if (c.early_tap) tap();
        // Stops at the third book or, after an early tap, once the controller has taken the tap.
        // The further 120 ticks leave time for a book that should not come.
        until([&] { return charged() == 3 || (c.early_tap && !varor->ui->clicked); }, 30 * 5);
        for (int i = 0; i < 30 * 4; ++i) run.tick();
        EXPECT_EQ(charged(), c.books);
        EXPECT_TRUE(find_all_t(&store, "soldier_varor_book").empty()) << "the cast waits for a further tap";
        // The early tap was used up by ending the charge, so both cases need this one to cast.
        tap();
        until([&] { return find_all_t(&store, "soldier_varor_book").size() == c.books; }, 30 * 5);
        const std::vector<EntityPtr> books = find_all_t(&store, "soldier_varor_book");
        ASSERT_EQ(books.size(), c.books);
        EXPECT_EQ(charged(), 0u) << "the hovering books became the flying ones";
        for (const EntityPtr& b : books)
            EXPECT_TRUE(store.services.path_db->valid_node_nearby(where(*b).x, where(*b).y)) << "each lands on a road";
        // Waits for the squad controller to finish and leave, since the rally points checked below
        // are its work.
        until([&] { return find_all_t(&store, "controller_stage_06_varor_books_squads").empty(); }, 30);
        ASSERT_TRUE(find_all_t(&store, "controller_stage_06_varor_books_squads").empty());
        const Vec2 centre = *books.front()->nav_rally->center;
        std::vector<Vec2> places;
        for (const EntityPtr& b : books) {
            EXPECT_FALSE(free_field(*b, "squad_id").is_nil());
            EXPECT_EQ(*b->nav_rally->center, centre);
            const Vec2 p{b->nav_rally->pos->x, b->nav_rally->pos->y};
            // The places lie on a circle of 25 squeezed to 0.7 in height: one straight above the
            // centre would be 17.5 away. Dividing y by 0.7 undoes the squeeze.
            EXPECT_NEAR(std::hypot(p.x - centre.x, (p.y - centre.y) / 0.7), 25, 1e-6);
            for (const Vec2& q : places) EXPECT_GT(std::hypot(p.x - q.x, p.y - q.y), 20);
            places.push_back(p);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, VarorBooks, ::testing::Values(BookCase{false, 3}, BookCase{true, 2}));

TEST_F(VarorCycle, BadLandingCellsAndNoAimFallBackToTheClearingRoad) {
    const std::vector<Vec2> fallback = stage_06_book_landings(store, std::nullopt, 3);
    ASSERT_EQ(fallback.size(), 3u);
    // Cells of the map no soldier can stand on, far from the fallback.
    const TerrainGrid& grid = *store.services.grid;
    int bad = 0;
    for (double x = 16; x < 1024 && bad < 5; x += 32) {
        for (double y = 16; y < 768 && bad < 5; y += 32) {
            const bool off = !grid.cell_is(x, y, TERRAIN_LAND | TERRAIN_ICE) || grid.cell_is(x, y, TERRAIN_NOWALK);
            // Near the fallback, a bad cell taken as it stands could lead to the same nodes and
            // prove nothing.
            if (!off || std::hypot(x - 575, y - 235) < 200) continue;
            ++bad;
            EXPECT_EQ(stage_06_book_landings(store, Vec2{x, y}, 3), fallback) << x << "," << y;
        }
    }
    // Without this, a map on which no cell qualified would pass with nothing tested.
    EXPECT_GT(bad, 0);
    const std::vector<Vec2> two = stage_06_book_landings(store, std::nullopt, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], fallback[0]);
    EXPECT_GT(std::hypot(fallback[1].x - fallback[0].x, fallback[1].y - fallback[0].y), 10)
        << "books 2 and 3 land ahead, on their own lanes";
}

// One cycle on: the books go with no enemy about; the disintegration holds
// and erases its pick, the brooms' ray starts from theirs, and the missile
// volleys fly up and aside before they home in.
TEST_F(VarorCycle, EachSpellPicksItsOwnTargetAndTheMissilesRiseBeforeTheyHome) {
    const int ni = near_node();
    ASSERT_NE(ni, 0);
    until([&] { return charged() == 3; }, 30 * 10);
    // These ticks let the charge finish, so the tap reaches the waiting loop and not
    // tap_ends_charge, which would find no target and use the tap up.
    for (int i = 0; i < 30 * 3; ++i) run.tick();
    tap();
    until([&] { return holding("decal_stage_06_varor_bubble_disintegrate"); }, 30 * 40);
    ASSERT_TRUE(holding("decal_stage_06_varor_bubble_disintegrate"));
    // Foremost first: only the one behind has health inside the window.
    EntityPtr weak = place("enemy_goblin", ni + 2);
    EntityPtr fit = place("enemy_goblin", ni);
    weak->health->hp = 100;
    fit->health->hp = 300;
    run.tick();
    // The first volley, `cooldown` after the wait began.
    until([&] { return !find_all_t(&store, "bullet_varor_magic_missiles").empty(); }, 30 * 20);
    const std::vector<EntityPtr> missiles = find_all_t(&store, "bullet_varor_magic_missiles");
    ASSERT_FALSE(missiles.empty());
    for (const EntityPtr& m : missiles) {
        const Vec2 from = *m->bullet->from;
        EXPECT_TRUE(m->bullet->target_id == weak->id || m->bullet->target_id == fit->id);
        // magic_missile_insert sets the first leg 100 to 300 up and 10 to 90 to either side, so
        // these limits hold for every random draw.
        EXPECT_GE(m->bullet->to->y - from.y, 100) << "first up";
        EXPECT_LE(std::abs(m->bullet->to->x - from.x), 90) << "and aside";
    }
    EntityPtr ghost = make_at(store, "bullet_varor_magic_missiles", where(*varor));
    // No entity is expected under this id, so the insert step returns false and the missile stays
    // out of the store.
    ghost->bullet->target_id = 999999;
    queue_insert(store, ghost);
    run.tick();
    EXPECT_EQ(store.entities.count(ghost->id), 0u) << "no missile for a target gone";

    // The volley may have hurt both, so their health is set again before the tap. Ignoring damage
    // keeps the weak one alive for the broom spell later.
    weak->health->hp = 100;
    fit->health->hp = 300;
    weak->health->ignore_damage = true;
    tap();
    until([&] { return fit->health->ignore_damage; }, 30 * 3);
    ASSERT_TRUE(fit->health->ignore_damage) << "held while the wizard comes";
    // Another effect already holds it untouchable: the wizard's hold, equal to
    // the bans in force, outlasts that effect's end.
    const std::optional<BanHandle> other = push_bans(store, *fit->vis, F_ALL, "set");
    // y_cast_disintegrate sets the bans one frame after it turns damage off; the two ticks take
    // the test past that point.
    run.tick();
    run.tick();
    EXPECT_EQ(fit->vis->bans, F_ALL);
    ASSERT_TRUE(other);
    pop_bans(store, *fit->vis, *other);
    EXPECT_EQ(fit->vis->bans, F_ALL) << "the wizard's hold stands when the other effect ends";
    until([&] { return std::hypot(where(*figure()).x - where(*fit).x, where(*figure()).y - where(*fit).y) < 80; },
          30 * 4);
    EXPECT_LT(std::hypot(where(*figure()).x - where(*fit).x, where(*figure()).y - where(*fit).y), 80)
        << "the wizard stands beside it";
    until([&] { return !store.entities.count(fit->id) || fit->health->dead; }, 30 * 4);
    EXPECT_TRUE(!store.entities.count(fit->id) || fit->health->dead);
    EXPECT_TRUE(store.entities.count(weak->id) && !weak->health->dead);
    until([&] { return holding("decal_stage_06_varor_bubble_brooms"); }, 30 * 30);
    ASSERT_TRUE(holding("decal_stage_06_varor_bubble_brooms"));
    EXPECT_NEAR(where(*figure()).x, 512, 1e-6) << "back on his spot for the next spell";
    // Enemies the stage has sent meanwhile would compete for the pick; with them gone the weak one
    // is the sole target.
    for (const auto& [id, e] : store.entities)
        if (e->enemy && e != weak) queue_remove(store, e);
    tap();
    until([&] { return !find_all_t(&store, "bullet_varor_brooms").empty(); }, 30 * 3);
    ASSERT_FALSE(find_all_t(&store, "bullet_varor_brooms").empty());
    const EntityPtr ray = find_all_t(&store, "bullet_varor_brooms").front();
    EXPECT_EQ(ray->bullet->target_id, weak->id);
    const Vec2 a = *ray->bullet->from, b = *ray->bullet->to;
    // Mirrors the count in y_cast_brooms: 400 units give 400 / 80 = 5 parts and so 4 sparks
    // between the ends. Short rays give none.
    const int sparks = std::max(0, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 80) - 1);
    for (int i = 0; i < sparks + 1; ++i) run.tick();
    EXPECT_EQ(find_all_t(&store, "fx_varor_brooms_magic").size(), static_cast<std::size_t>(sparks))
        << "one spark every 80 units along the ray";
}

}  // namespace
}  // namespace zq::game
