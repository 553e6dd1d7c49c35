// Stage 8's objects in small scenes of the running stage: the goblin cart,
// the tower bombers, the catapult tower, the citizens and the templars.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_city.hpp"
#include "game/stages/stage_08_goblins.hpp"
#include "game/stages/stage_08_templars.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

// Built at the first call and kept for the whole process, so the scenes share one program while
// each fixture starts its own run from it.
const StageProgram& objects_program() {
    static const StageProgram p = game_stage_program();
    return p;
}

// Runs the stage for one scene. The references below point into `run`, so `run` must stay declared
// first: members are initialised in order of declaration, and the others read it at once. The cast
// needs the run's sound service to be a `RecordingSoundDb`.
struct Stage8Objects : ::testing::Test {
    StrictStageRun run{objects_program(), stage_play_kit::quiet_play_options("level08", 1)};
    Store& store = run.store();
    PathDb& paths = *store.services.path_db;
    RecordingSoundDb& sounds = *dynamic_cast<RecordingSoundDb*>(store.services.sounds);

    // Waits for the phase controller, which shows that the stage has set itself up, then clears
    // the road so that enemies already there don't disturb a scene. The 1000 gold is the base from
    // which the catapult tests subtract their prices.
    void SetUp() override {
        until([&] { return !find_all_t(&store, "controller_stage_08_phases").empty(); });
        run.tick();
        run.tick();
        clear_enemies();
        store.player_gold = 1000;
    }
    // Removal is only queued inside the loop; the tick after it lets the queue take effect, so
    // callers find the road clear on return.
    void clear_enemies() {
        for (const auto& [id, e] : store.entities)
            if (e->enemy) queue_remove(store, e);
        run.tick();
    }
    // Tests `done` before each tick, so a condition that already holds costs no time. The default
    // limit is 1800 ticks, a minute of play. Running out of ticks is not reported, which is why
    // callers check the result themselves afterwards.
    void until(const std::function<bool()>& done, int max_ticks = 30 * 60) {
        for (int i = 0; i < max_ticks && !done(); ++i) run.tick();
    }
    // Runs whole ticks at 30 a second, rounded to the nearest: 0.1 seconds gives 3.5, cut to 3
    // ticks. Adding the half keeps a product just under a whole number from losing a tick.
    void ticks(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5); ++i) run.tick();
    }
    // The entity is queued, not yet in the store, so callers run a tick before they look it up.
    // Fields set between this call and that tick are in place before its first update. A template
    // that can't be made fails the test and returns null.
    EntityPtr spawn(std::string_view name, Vec2 at) {
        EntityPtr e = make_at(store, name, at);
        EXPECT_TRUE(e) << name;
        if (e) queue_insert(store, e);
        return e;
    }
    // Goes by the id in the store, not by the pointer, which stays usable after the entity has
    // left. An entity whose removal is still queued counts as alive.
    bool alive(const EntityPtr& e) const { return e && store.entities.count(e->id); }
    // Counts the requests to play a sound and skips the requests to stop it, from the start of the
    // run or the last clearing of `requests`.
    int sound_count(std::string_view id) const {
        return static_cast<int>(std::count_if(sounds.requests.begin(), sounds.requests.end(),
                                              [&](const RecordingSoundDb::Request& r) { return !r.stop && r.id == id; }));
    }
    // The name of the animation on the first sprite, by which the scenes follow an object's state.
    // Empty without sprites; `e` itself must not be null.
    std::string sprite_name(const EntityPtr& e) const {
        return e->render && !e->render->sprites.empty() ? std::string(e->render->sprites.front()->name.view()) : "";
    }
    // Needs a node that exists: unlike `node_at` in the stage kit, it neither clamps the index nor
    // handles a missing position.
    Vec2 node(int pi, int spi, int ni) const { return *paths.node_pos({pi, spi, ni}); }
};

// ---- the goblin cart ----

TEST_F(Stage8Objects, ATappedCartBreaksOnEitherWayAndAWholeOneThrowsOntoTheLanesInTurn) {
    // Taps are counted by the phase in which they fall. Five on the way in break the cart before
    // it throws; five on the way out come after the throw, so all four goblins still fly, and that
    // row expects no death sound.
    struct Case {
        const char* what;
        int taps_in, taps_out;
        std::size_t thrown;
        int death_sounds;
    };
    const Case cases[] = {
        {"left alone", 0, 0, 4, 0},
        {"tapped to pieces rolling in", 5, 0, 0, 1},
        {"tapped to pieces rolling out", 0, 5, 4, 0},
    };
    // Uses the stage's own controller where there is one, because the dispatch below must report
    // exactly one handler; a second controller could answer as well.
    const EntityPtr controller = find_all_t(&store, "controller_stage_08_goblin_catapult").empty()
                                     ? spawn("controller_stage_08_goblin_catapult", Vec2{512, 384})
                                     : find_all_t(&store, "controller_stage_08_goblin_catapult").front();
    run.tick();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sounds.requests.clear();
        // The count travels as text, as wave event arguments do here, and must arrive on the cart
        // as the number 4.
        const Value args[] = {Value("4")};
        ASSERT_EQ(dispatch_event(store, k_stage_08_catapult_event, args), 1);
        run.tick();
        run.tick();
        const std::vector<EntityPtr> carts = find_all_t(&store, "decal_stage_08_goblin_catapult");
        ASSERT_EQ(carts.size(), 1u);
        const EntityPtr cart = carts.front();
        EXPECT_EQ(num(free_field(*cart, "spawn_count")), 4);
        EXPECT_EQ(num(free_field(*cart, "source_id")), static_cast<double>(controller->id));
        const Vec2 stop = *point_of(free_field(*cart, "stop_pos"));
        // `clicked` is a single flag, so each tap needs its own tick; five settings within one
        // tick would count as one tap.
        for (int i = 0; i < c.taps_in; ++i) {
            cart->ui->clicked = true;
            run.tick();
        }
        if (c.taps_out) {
            // The cart shows `walk_left` once it has thrown and is leaving, so these taps can't
            // fall in the earlier phase.
            until([&] { return sprite_name(cart) == "walk_left"; });
            for (int i = 0; i < c.taps_out; ++i) {
                cart->ui->clicked = true;
                run.tick();
            }
        }
        // Gathers the goblins on each check until the cart is gone, because some may land and
        // vanish before that. Keyed by id, a goblin seen over many ticks counts once, and the loop
        // below reads them in id order, taken as the order of throwing.
        std::map<EntityId, EntityPtr> bullets;
        until([&] {
            for (const EntityPtr& b : find_all_t(&store, "bullet_stage_08_goblin")) bullets[b->id] = b;
            return !alive(cart);
        });
        EXPECT_FALSE(alive(cart));
        EXPECT_EQ(sound_count("Stage08GoblinCatapultDeath"), c.death_sounds);
        EXPECT_TRUE(find_all_t(&store, "ps_stage_08_goblin_catapult_dust").empty()) << "the emitters go with the cart";
        ASSERT_EQ(bullets.size(), c.thrown);
        if (c.thrown) {
            // One sound for the whole throw, not one for each of the four goblins.
            EXPECT_EQ(sound_count("Stage08GoblinCatapultFire"), 1);
            // The road node nearest to where the cart stopped, then every
            // second node beyond the cart's reach on lanes 1, 2, 3, 1.
            NearestQuery q;
            q.valid_only = true;
            std::vector<NearestNode> near = paths.nearest_nodes(stop.x, stop.y, q);
            const NearestNode n = *std::min_element(near.begin(), near.end(), [](const auto& a, const auto& b) {
                return a.dist < b.dist;
            });
            const int ahead = static_cast<int>(num(free_field(*cart, "nodes_ahead")));
            const int end = *paths.get_end_node(n.pi);
            int i = 1;
            for (const auto& [id, b] : bullets) {
                // With the nearest node at 50 and `nodes_ahead` at 10, the four goblins aim at
                // nodes 62, 64, 66 and 68. `min` holds them on the last node when the road ends
                // sooner.
                const Vec2 to = node((n.pi), (i - 1) % 3 + 1, std::min(end, n.ni + ahead + 2 * i));
                EXPECT_NEAR(b->bullet->to->x, to.x, 1e-6) << "goblin " << i;
                EXPECT_NEAR(b->bullet->to->y, to.y, 1e-6) << "goblin " << i;
                EXPECT_EQ(num(free_field(*b, "path_to_spawn")), n.pi);
                ++i;
            }
        }
        // The rows share one store, so goblins that have landed must go before the next cart rolls
        // in.
        clear_enemies();
    }
}

// Puts the cart in the state the test's name describes by writing its fields directly: no taps
// left and nothing to throw. One click then has to end in the `death` animation.
TEST_F(Stage8Objects, ACartSentWhenTheBossFallsDiesAtItsNextTapCheckWithoutThrowing) {
    const EntityPtr cart = spawn("decal_stage_08_goblin_catapult", k_stage_08_cart_start);
    // No controller sends this cart, so the test supplies the count that the event would otherwise
    // have set.
    cart->extra.set("spawn_count", Value(3.0));
    run.tick();
    cart->extra.set("taps_to_explode", Value(0.0));
    cart->extra.set("spawn_count", Value(0.0));
    cart->ui->clicked = true;
    run.tick();
    EXPECT_EQ(sprite_name(cart), "death");
    // Stops at the cart's end or at the first goblin, whichever comes first. A goblin thrown by
    // mistake is thus caught while it is still in the air, not missed after it has landed.
    until([&] { return !alive(cart) || !find_all_t(&store, "bullet_stage_08_goblin").empty(); });
    EXPECT_FALSE(alive(cart));
    EXPECT_TRUE(find_all_t(&store, "bullet_stage_08_goblin").empty());
}

TEST_F(Stage8Objects, ACatapultEventNeedsAWholeCount) {
    // The handler is called directly, so a rejected count is tested on this controller alone,
    // without the dispatcher. The two ticks further down give a wrongly accepted event time to
    // bring its cart into the store.
    const EntityPtr controller = spawn("controller_stage_08_goblin_catapult", Vec2{512, 384});
    run.tick();
    for (const char* bad : {"three", "2.5", ""}) {
        const Value args[] = {Value(bad)};
        stage_08_goblin_catapult_on_event(controller, store, k_stage_08_catapult_event, args);
    }
    // An event without arguments passes an empty span, so the handler has to check the size before
    // it reads the first one.
    stage_08_goblin_catapult_on_event(controller, store, k_stage_08_catapult_event, {});
    run.tick();
    run.tick();
    EXPECT_TRUE(find_all_t(&store, "decal_stage_08_goblin_catapult").empty());
}

// ---- the tower bombers ----

struct StruckTower : Stage8Objects {
    EntityPtr tower;
    // Leaves `tower` as the sole tower apart from empty holders, and holders can't be struck. The
    // strike picks its own target, so this is what makes the outcome certain.
    void SetUp() override {
        Stage8Objects::SetUp();
        for (const auto& [id, e] : store.entities)
            if (e->tower && e->tower->type != Name("holder")) queue_remove(store, e);
        tower = spawn("tower_archers_lvl1", Vec2{500, 600});
        run.tick();
    }
    // Sends a strike without the goblin's animation and waits up to 5 seconds for its stun to
    // appear. Returns null if none does, so callers assert the result before using it.
    EntityPtr strike() {
        const EntityPtr s = make_at(store, "controller_stage_08_tower_stun_moment", Vec2{});
        // Set before the insertion, so the controller finds it on its first update.
        s->extra.set("skip_goblin_anim", Value(true));
        queue_insert(store, s);
        until([&] { return !find_all_t(&store, "mod_stage_08_tower_stun").empty(); }, 30 * 5);
        const std::vector<EntityPtr> mods = find_all_t(&store, "mod_stage_08_tower_stun");
        return mods.empty() ? EntityPtr() : mods.front();
    }
    // The repair table on the struck tower, or null when there is none. It is looked up anew at
    // each use because the table arrives with the strike and is gone once the tower is mended.
    const Table* repair() const { return tower->extra.get("repair").if_table(); }
};

// Both rows strike the same tower, so the second also shows that the first left it fit to be
// struck again: own type restored, unblocked and no longer marked.
TEST_F(StruckTower, ABrokenTowerIsMendedByPayingOnceOrByItselfAfterItsTime) {
    struct Case {
        const char* what;
        bool pay;
        double paid;
        double mended_within;  // seconds after the strike
    };
    const Case cases[] = {
        {"paid", true, 50, 1.0},
        {"left alone", false, 0, 21.0},
    };
    // Taken as a value before the first strike, because the strike overwrites the type with the
    // broken one.
    const Name type = *tower->tower->type;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.player_gold = 1000;
        // Drops the old selection, so the one that the paying row writes to below must have been
        // made since the strike.
        tower->user_selection.reset();
        const EntityPtr mod = strike();
        ASSERT_TRUE(mod);
        run.tick();
        EXPECT_TRUE(tower->tower->blocked);
        EXPECT_FALSE(tower->tower->can_be_sold);
        EXPECT_EQ(tower->tower->type, Name(k_stage_08_broken_tower));
        ASSERT_TRUE(repair());
        EXPECT_EQ(repair()->get("cost").number_or(0), 50);
        // Gold the player loses (the waves pay meanwhile).
        double paid = 0;
        // Adds up the falls in gold and ignores the rises. If gold goes from 1000 to 950 and later
        // to 960, this gives the 50 that was paid, where comparing start and end would give 40.
        const auto tick = [&] {
            const double before = store.player_gold;
            run.tick();
            paid += std::max(0.0, before - store.player_gold);
        };
        if (c.pay) {
            // Stands in for the player choosing the repair; the tick that follows takes it up and
            // marks the table active.
            tower->user_selection->in_progress = true;
            tick();
            EXPECT_TRUE(repair()->get("active").truthy());
            tower->user_selection->in_progress = true;  // a second choice buys nothing more
            tick();
        }
        const double start = store.tick_ts;
        for (int i = 0; i < 30 * 30 && tower->tower->blocked; ++i) tick();
        EXPECT_LE(store.tick_ts - start, c.mended_within);
        // Together with the upper limit this leaves a window of one second: 0 to 1 after paying,
        // 20 to 21 when left alone. A tower that mends itself too early fails here.
        EXPECT_GE(store.tick_ts - start, c.mended_within - 1.0);
        EXPECT_EQ(paid, c.paid);
        // The tower is unblocked before the stun leaves the store, so the checks on what remains
        // need one more tick.
        run.tick();
        EXPECT_FALSE(alive(mod));
        EXPECT_EQ(tower->tower->type, type) << "the tower gets its own type back";
        EXPECT_TRUE(tower->tower->can_be_sold);
        EXPECT_FALSE(repair());
        EXPECT_FALSE(free_field(*tower, "_to_be_stunned").truthy());
    }
}

// Each row takes a fresh tower and changes one thing, so a refusal can be traced to that change.
// The last row changes nothing and differs by its template.
TEST_F(StruckTower, OnlyTowersThatCanTakeAStunAreStruck) {
    struct Case {
        const char* what;
        std::function<void(Entity&)> make;
        bool struck;
        const char* tower = "tower_archers_lvl1";
    };
    const Case cases[] = {
        {"a plain tower", [](Entity&) {}, true},
        {"already targeted", [](Entity& t) { t.extra.set("_to_be_stunned", Value(true)); }, false},
        {"blocked", [](Entity& t) { t.tower->blocked = true; }, false},
        {"an empty holder", [](Entity& t) { t.tower->type = Name("holder"); }, false},
        {"banning stuns", [](Entity& t) { set_bans(*t.vis, t.vis->bans | F_STUN); }, false},
        {"refusing modifiers", [](Entity& t) { t.tower->can_be_mod = false; }, false},
        {"the stage's catapult", [](Entity&) {}, false, "tower_stage_08_catapult"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The probe never enters the store: the predicate is given the entity alone and judges it
        // by its own fields.
        const EntityPtr probe = make_at(store, c.tower, Vec2{});
        c.make(*probe);
        EXPECT_EQ(stage_08_tower_can_be_struck(*probe), c.struck);
    }
}

// The change comes after a tower has been chosen but before the bomb falls. An upgrade leaves a
// new tower to take the stun; a sale leaves none, and the strike must then end without one.
TEST_F(StruckTower, AStrikeOnATowerChangedUnderTheBombFallsOnWhatStandsThere) {
    struct Case {
        const char* what;
        std::function<void(StruckTower&)> change;
        const char* struck;  // template of the struck tower; none
    };
    const Case cases[] = {
        {"upgraded", [](StruckTower& t) { t.tower->tower->upgrade_to = Name("tower_archers_lvl2"); },
         "tower_archers_lvl2"},
        {"sold", [](StruckTower& t) { queue_remove(t.store, t.tower); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty holders go too, unlike in `SetUp`, along with the tower the previous row left
        // behind.
        for (const auto& [id, e] : store.entities)
            if (e->tower) queue_remove(store, e);
        run.tick();
        tower = spawn("tower_archers_lvl1", Vec2{500, 600});
        run.tick();
        // `strike()` won't do here: it returns once the stun exists, and the tower has to change
        // before that.
        const EntityPtr s = make_at(store, "controller_stage_08_tower_stun_moment", Vec2{});
        s->extra.set("skip_goblin_anim", Value(true));
        queue_insert(store, s);
        run.tick();
        run.tick();
        // The mark shows that the choice has been made, so the change below really happens under a
        // strike on its way.
        EXPECT_TRUE(free_field(*tower, "_to_be_stunned").truthy());
        c.change(*this);
        // Waits for the strike's controller to go, not for a stun to come, since the row with the
        // sold tower never gets one.
        until([&] { return !alive(s); }, 30 * 5);
        EXPECT_FALSE(alive(s));
        const std::vector<EntityPtr> mods = find_all_t(&store, "mod_stage_08_tower_stun");
        ASSERT_EQ(mods.size(), c.struck ? 1u : 0u);
        if (!c.struck) continue;
        // Goes by the stun's own target id, because `tower` still points to the entity chosen
        // before the change.
        const EntityPtr target = find_entity(store, mods.front()->modifier->target_id);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->template_name.view(), c.struck);
        EXPECT_TRUE(target->tower->blocked);
        // The next row counts stuns in the same store, so this one must not remain.
        queue_remove(store, mods.front());
        run.tick();
    }
}

// A tower replaced under its stun hands the stun to the one standing there;
// the lookup by target that blocks, mends and clears towers must find it on
// the new tower in the tick it moved, and no longer on the old one.
TEST_F(StruckTower, AStunHandedToTheTowerStandingThereIsFoundOnItAtOnce) {
    ASSERT_TRUE(live_index(store)) << "the stage runs with its index";
    const EntityPtr mod = strike();
    ASSERT_TRUE(mod);
    run.tick();
    ASSERT_EQ(mod->modifier->target_id, tower->id);
    const EntityPtr old = tower;
    // Removal and insertion are queued before the same tick, so the new tower takes over the exact
    // spot of the old one. The place is what links them; their ids differ.
    queue_remove(store, old);
    const EntityPtr next = spawn("tower_archers_lvl1", Vec2{500, 600});
    // Ends on the very tick in which the target changes. No tick may be added before the checks
    // below, or they would no longer show that the lookup is right at once.
    until([&] { return mod->modifier->target_id != old->id; }, 30);
    ASSERT_EQ(mod->modifier->target_id, next->id);
    EXPECT_TRUE(next->tower->blocked) << "the stun holds the tower standing there";
    const auto ids = [&](EntityId target) {
        std::vector<EntityId> found;
        for (const EntityPtr& m : modifiers_on(store, target)) found.push_back(m->id);
        return found;
    };
    EXPECT_EQ(ids(next->id), std::vector<EntityId>{mod->id});
    const std::vector<EntityId> on_old = ids(old->id);
    // Asks only whether this stun has left the old tower; whatever else the lookup may still hold
    // for that id does not matter here.
    EXPECT_EQ(std::count(on_old.begin(), on_old.end(), mod->id), 0);
}

// ---- the catapult tower ----

struct CatapultTower : Stage8Objects {
    EntityPtr tower, bubble;
    // The group number is zeroed before the tower appears, so the hint starts out held back. The
    // bubble is a separate entity that the tower knows by an id kept as a number, hence the cast.
    void SetUp() override {
        Stage8Objects::SetUp();
        store.wave_group_number = 0;
        tower = spawn("tower_stage_08_catapult", Vec2{300, 560});
        run.tick();
        run.tick();
        bubble = find_entity(store, static_cast<EntityId>(num(free_field(*tower, "bubble"))));
        ASSERT_TRUE(bubble);
    }
    double alpha() const { return bubble->render->sprites.front()->alpha; }
    // Seconds until the bubble is next seen.
    double until_shown() {
        // Gives the seconds from the call, and 0 if the bubble shows already. If it stays hidden
        // the result is about 40, which no expected time in the tests comes near.
        const double from = store.tick_ts;
        until([&] { return alpha() > 0; }, 30 * 40);
        return store.tick_ts - from;
    }
    // Runs until the bubble is fully transparent, so the time includes its fading out.
    double until_hidden() {
        const double from = store.tick_ts;
        until([&] { return alpha() <= 0; }, 30 * 40);
        return store.tick_ts - from;
    }
};

// Follows one hint through its cycle. The waits build on each other: each one starts where the
// last ended, so a tick slipped in between shifts the times after it.
TEST_F(CatapultTower, TheHintWaitsForTheFirstWaveGroupAndLongerAfterTheMenuWasOpened) {
    // Longer than the first pause, so when the wave group begins nothing else holds the hint back
    // and it shows almost at once.
    ticks(8);
    EXPECT_EQ(alpha(), 0) << "never before the first wave group";
    store.wave_group_number = 1;
    EXPECT_NEAR(until_shown(), 0.1, 0.1) << "the first pause has long passed";
    EXPECT_NEAR(until_hidden(), 5.3, 0.2);
    // The pauses count from the start of the fade.
    const double fade = 0.3;
    // The wait before this ended with the fade complete, so 0.3 of the 6 seconds had already
    // passed and 5.7 remain. The longer pause works the same way: 20 less 0.3 is 19.7.
    EXPECT_NEAR(until_shown(), 6 - fade, 0.1);
    tower->user_selection->menu_shown = true;
    EXPECT_NEAR(until_hidden(), fade, 0.1) << "the open menu sends the hint away";
    // The menu is closed again before the wait, so the 20 seconds come from its having been
    // opened, not from its still being open.
    tower->user_selection->menu_shown = false;
    EXPECT_NEAR(until_shown(), 20 - fade, 0.1);
}

TEST_F(CatapultTower, EveryShotCostsItsPriceAndLandsOnTheNearestRoadNodeAsItsMarkerGoes) {
    const double price = num(tower->attacks->list.front()->extra.get("price"));
    // With a price of 0 the gold checks below would pass without proving a payment.
    ASSERT_GT(price, 0);
    const Vec2 road = node(1, 1, 20);
    // Slightly off the node, so marker and shot can match `road` only if the pick was moved onto
    // it.
    const Vec2 aim{road.x + 1, road.y - 2};
    for (int shot = 1; shot <= 2; ++shot) {
        SCOPED_TRACE(shot);
        tower->user_selection->new_pos = aim;
        run.tick();
        run.tick();
        EXPECT_EQ(store.player_gold, 1000 - shot * price);
        // A pick is used up by its shot; left in place it would fire and charge again.
        EXPECT_FALSE(tower->user_selection->new_pos);
        const std::vector<EntityPtr> markers = find_all_t(&store, "decal_stage_08_catapult_target");
        ASSERT_EQ(markers.size(), 1u);
        const EntityPtr marker = markers.front();
        EXPECT_NEAR(where(*marker).x, road.x, 1e-6);
        EXPECT_NEAR(where(*marker).y, road.y, 1e-6);
        EntityPtr bullet;
        // Holds on to the bullet once seen, because it can't be found by name after landing.
        // Before one appears the wait goes on, so an empty store isn't mistaken for a landed shot.
        until([&] {
            const std::vector<EntityPtr> b = find_all_t(&store, "bullet_stage_08_catapult");
            if (!b.empty()) bullet = b.front();
            return bullet && !alive(bullet);
        });
        ASSERT_TRUE(bullet);
        EXPECT_NEAR(bullet->bullet->to->x, road.x, 1e-6);
        EXPECT_EQ(bullet->bullet->source_id, tower->id);
        run.tick();
        run.tick();
        EXPECT_FALSE(alive(marker)) << "the marker goes when the shot lands";
        // The next pick waits until the tower is back in `idle`, so that the second shot starts
        // from the same state as the first.
        until([&] { return sprite_name(tower) == "idle"; });
    }
    EXPECT_EQ(sound_count("Stage08CatapultLoad"), 2);
    EXPECT_EQ(sound_count("Stage08CatapultShoot"), 2);
}

TEST_F(CatapultTower, APickFiresTheAttackHeldThenAndWaitsWhileTheTowerHasNone) {
    // Copies the list of references, which keeps the attacks in existence while the tower's own
    // list is emptied.
    const std::vector<Ref<Attack>> held = tower->attacks->list;
    const double price = num(held.front()->extra.get("price"));
    const Vec2 road = node(1, 1, 20);
    tower->attacks->list.clear();
    tower->user_selection->new_pos = road;
    ticks(1);
    EXPECT_EQ(store.player_gold, 1000) << "nothing to fire";
    EXPECT_TRUE(tower->user_selection->new_pos) << "the pick waits for an attack";

    // A new attack made from the held one, with double the price. The pick was made before it
    // existed, so a charge of twice `price` shows that the attack is looked up when firing.
    Ref<Attack> dearer = Ref<Attack>::make(*held.front());
    dearer->extra.set("price", Value(2 * price));
    tower->attacks->list = {dearer};
    run.tick();
    run.tick();
    EXPECT_EQ(store.player_gold, 1000 - 2 * price) << "the attack held at the pick, not an earlier one";
    EXPECT_FALSE(tower->user_selection->new_pos);
}

TEST_F(CatapultTower, APointIsTakenNearAUsableRoadOnlyAndRemovalTakesTheBubble) {
    const Vec2 road = node(1, 1, 20);
    struct Case {
        const char* what;
        Vec2 at;
        bool ok;
    };
    // The first two rows show that a point needn't lie exactly on the road. The last two lie on a
    // road and are refused all the same: one is on a closed path, the other one node short of the
    // end of path 1.
    const Case cases[] = {
        {"on the road", road, true},
        {"beside the road", Vec2{road.x, road.y + 15}, true},
        {"far from every road", Vec2{40, 740}, false},
        {"on a closed road", node(5, 1, *paths.get_end_node(5) * 2 / 3), false},
        {"under the gate", node(1, 1, *paths.get_end_node(1) - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Asks the predicate alone; no pick is made, so the tower neither fires nor charges.
        EXPECT_EQ(stage_08_catapult_can_select_point(tower, c.at.x, c.at.y, store), c.ok);
    }
    queue_remove(store, tower);
    run.tick();
    run.tick();
    EXPECT_FALSE(alive(bubble));
}

// ---- the citizens ----

TEST_F(Stage8Objects, TheCrowdRunsWhenToldAndARestartSkipsItsFirstRun) {
    struct Case {
        const char* what;
        bool restarted;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"opening", false, {"idle", "run", "loop", "end"}},
        {"restarted", true, {"idle", "loop", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Crowds and controllers of the same kind, whether the stage's own or the previous row's,
        // are removed so that the new pair has no rivals.
        for (const EntityPtr& e : find_all_t(&store, "decal_stage_08_citizens_1")) queue_remove(store, e);
        for (const EntityPtr& e : find_all_t(&store, "controller_stage_08_citizens_1")) queue_remove(store, e);
        run.tick();
        const EntityPtr crowd = spawn("decal_stage_08_citizens_1", Vec2{300, 300});
        const EntityPtr controller = spawn("controller_stage_08_citizens_1", Vec2{300, 300});
        ticks(1);
        std::vector<std::string> shown{sprite_name(crowd)};
        // Written before the trigger and with no tick between them, so the controller sees both
        // together when it starts the run.
        controller->extra.set("restarted", Value(c.restarted));
        controller->extra.set("trigger_run", Value(true));
        int loops = 0;
        // Notes a name only when it differs from the last, so an animation held for many ticks
        // appears once and the list gives the order.
        until([&] {
            const std::string now = sprite_name(crowd);
            if (now != shown.back()) shown.push_back(now);
            if (now == "loop") loops = std::max(loops, static_cast<int>(crowd->render->sprites.front()->runs));
            return now == "end";
        });
        EXPECT_EQ(shown, c.shown);
        // The counter is read only while `loop` is still showing. The third run may end in the
        // same tick that brings `end`, so 2 is the most that can be relied on.
        EXPECT_GE(loops, 2) << "the loop runs three times";
        ticks(2);
        EXPECT_EQ(sprite_name(crowd), "end") << "the crowd stays as the end left it";
    }
}

// ---- the templars ----

TEST_F(Stage8Objects, ArchersStartAwayFromTheirPlaceByWallAndWalkInOnlyWhenLetGo) {
    // `wall` is left empty for an archer without a named wall, who must start from the same offset
    // as one on the second wall.
    struct Case {
        const char* what;
        std::optional<double> wall;
        Vec2 offset;
    };
    const Case cases[] = {
        {"first wall", 1.0, k_stage_08_archer_offset_wall_1},
        {"second wall", 2.0, k_stage_08_archer_offset_wall_2},
        {"no wall named", std::nullopt, k_stage_08_archer_offset_wall_2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vec2 place{250, 520};
        EntityPtr archer = make_at(store, "soldier_stage_08_templar_archer", place);
        if (c.wall) {
            // The wall is given before the insertion, because the first tick already moves the
            // archer by its offset.
            archer->editor = Ref<Editor>::make();
            archer->editor->extra.set("wall_id", Value(*c.wall));
        }
        queue_insert(store, archer);
        run.tick();
        EXPECT_NEAR(where(*archer).x, place.x + c.offset.x, 1e-6);
        EXPECT_NEAR(where(*archer).y, place.y + c.offset.y, 1e-6);
        ticks(2);
        EXPECT_NEAR(where(*archer).x, place.x + c.offset.x, 1e-6) << "top speed 0 holds it";
        // Raising the top speed is all it takes to let the archer go; its rally point has been its
        // final place from the start.
        archer->motion->max_speed = 900;
        // Near the place isn't enough: the rally must also have been marked as done, and the tick
        // after that turns the archer round.
        until([&] { return distance(where(*archer), place) < 1 && !archer->nav_rally->new_; }, 30 * 5);
        EXPECT_LT(distance(where(*archer), place), 1);
        run.tick();
        EXPECT_TRUE(archer->render->sprites.front()->flip_x) << "it faces the enemies' side";
        queue_remove(store, archer);
        run.tick();
    }
}

// Tests both sides of each limit. Path 1 allows a target from 9 nodes before its end, path 2 from
// 13; one node nearer to the gate is refused. Path 5 is closed, so even 40 nodes out doesn't help.
TEST_F(Stage8Objects, ArchersIgnoreEnemiesUnderTheGatesAndOnClosedRoads) {
    const EntityPtr archer = make_at(store, "soldier_stage_08_templar_archer", Vec2{});
    struct Case {
        const char* what;
        int pi;
        int from_end;
        bool target;
    };
    const Case cases[] = {
        {"path 1, 9 nodes out", 1, 9, true},  {"path 1, 8 nodes out", 1, 8, false},
        {"path 2, 13 nodes out", 2, 13, true}, {"path 2, 12 nodes out", 2, 12, false},
        {"a closed road", 5, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntityPtr enemy = make_at(store, "enemy_goblin", Vec2{});
        enemy->nav_path->pi = c.pi;
        // Counts back from the end of the path: on a path of 100 nodes, 9 out is node 91.
        enemy->nav_path->ni = *paths.get_end_node(c.pi) - c.from_end;
        EXPECT_EQ(stage_08_templar_archer_filter(enemy, archer, store), c.target);
    }
    const EntityPtr flyer = make_at(store, "fx", Vec2{});
    EXPECT_FALSE(stage_08_templar_archer_filter(flyer, archer, store)) << "no road, no target";
}

TEST_F(Stage8Objects, AnEnabledAuraShowsOnlyTheArchersWithinItsRadius) {
    const EntityPtr aura = spawn("aura_stage_08_archers_visibility", Vec2{400, 400});
    const double radius = aura->aura->radius;
    // An archer without a wall starts at an offset from its place; -140 and +224 cancel it. This
    // one therefore stands at x 400 + radius - 10 and y 400, level with the aura and 10 inside its
    // edge, and the other 10 outside. The assertion below confirms it.
    const EntityPtr near = spawn("soldier_stage_08_templar_archer", Vec2{400 - 140 + radius - 10, 400 + 224});
    const EntityPtr far = spawn("soldier_stage_08_templar_archer", Vec2{400 - 140 + radius + 10, 400 + 224});
    run.tick();
    ASSERT_NEAR(distance(where(*near), where(*aura)), radius - 10, 1e-6);
    // Both are hidden by hand first, so a visible archer can only be the aura's doing.
    for (const EntityPtr& a : {near, far}) a->render->sprites.front()->hidden = true;
    ticks(1);
    EXPECT_TRUE(near->render->sprites.front()->hidden) << "a disabled aura shows nobody";
    aura->extra.set("enabled", Value(true));
    ticks(1);
    EXPECT_FALSE(near->render->sprites.front()->hidden);
    EXPECT_TRUE(far->render->sprites.front()->hidden);
}

// The stage's controllers poll fields that a wave event or a phase writes now
// and then: between writes they sleep, a write wakes them at once, and one
// with nothing for them to do sends them back to sleep. The aura keeps
// awake while enabled, for its cycle.
TEST_F(Stage8Objects, TheStagesControllersSleepUntilTheirFieldsAreWritten) {
    struct Case {
        const char* name;
        const char* awake_while;  // a field that keeps it polling, or none
    };
    const Case cases[] = {
        {"controller_stage_08_crows", nullptr},
        {"controller_cloud_of_crows", nullptr},
        {"controller_stage_08_goblin_catapult", nullptr},
        {"aura_stage_08_archers_visibility", "enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<EntityPtr> found = find_all_t(&store, c.name);
        ASSERT_FALSE(found.empty());
        const EntityPtr e = found.front();
        // A script is asleep when its coroutine holds a sleep; an entity without a script never
        // counts as asleep.
        const auto asleep = [&] { return e->main_script && e->main_script->co.sleep() != nullptr; };
        // This write also wakes the script, so the tick after it is needed to let it find nothing
        // to do and sleep again.
        if (c.awake_while) e->extra.set(c.awake_while, Value(false));
        run.tick();
        EXPECT_TRUE(asleep());
        // The controllers don't need to know the field: the write itself wakes them, before a tick
        // has run.
        e->extra.set("poked", Value(true));
        EXPECT_FALSE(asleep());
        run.tick();
        EXPECT_TRUE(asleep());
        if (!c.awake_while) continue;
        e->extra.set(c.awake_while, Value(true));
        ticks(1);
        EXPECT_FALSE(asleep());
        e->extra.set(c.awake_while, Value(false));
        run.tick();
        EXPECT_TRUE(asleep());
    }
}

// Follows one squad from its spawning to its end. Leaving the road and dying must both lower
// `soldiers_alive`, because the next squad's pause begins when that reaches 0.
TEST_F(Stage8Objects, SwordsmenMarchUpTheRoadInSquadsAndTheNextSquadWaitsForTheLast) {
    paths.activate_path(6);
    const EntityPtr controller = spawn("controller_stage_08_templar_swordsmen", Vec2{512, 384});
    // Path and field are both set before the first tick, so the controller never sees another
    // path.
    controller->extra.set("path_id", Value(6.0));
    const double cooldown = num(free_field(*controller, "spawn_cooldown"));
    until([&] { return !find_all_t(&store, "soldier_stage_08_templar_swordsman").empty(); }, 30);
    run.tick();
    std::vector<EntityPtr> squad = find_all_t(&store, "soldier_stage_08_templar_swordsman");
    ASSERT_EQ(squad.size(), 3u);
    const int end = *paths.get_end_node(6);
    for (std::size_t i = 0; i < squad.size(); ++i) {
        SCOPED_TRACE(i);
        // The three stand 3 nodes apart, counted back from the end of the path, each on a lane of
        // its own: with an end of 100 they start at nodes 97, 94 and 91 on lanes 1, 2 and 3.
        EXPECT_EQ(num(free_field(*squad[i], "starting_ni")), end - 3 * static_cast<int>(i + 1));
        EXPECT_EQ(num(free_field(*squad[i], "subpath_id")), static_cast<double>(i + 1));
    }
    EXPECT_EQ(num(free_field(*controller, "soldiers_alive")), 3);
    // One marches all the way and leaves; the others fall.
    squad[0]->motion->max_speed = 2000;
    until([&] { return !alive(squad[0]); }, 30 * 30);
    EXPECT_FALSE(alive(squad[0])) << "it leaves below node 3";
    EXPECT_EQ(num(free_field(*controller, "soldiers_alive")), 2);
    for (std::size_t i = 1; i < squad.size(); ++i) squad[i]->health->hp = 0;
    until([&] { return num(free_field(*controller, "soldiers_alive")) == 0; }, 30 * 3);
    const double gone = store.tick_ts;
    // The two that fell may still be in the store, so finding soldiers proves nothing yet; a third
    // can only belong to a new squad.
    until([&] { return find_all_t(&store, "soldier_stage_08_templar_swordsman").size() > 2; }, 30 * 30);
    EXPECT_NEAR(store.tick_ts - gone, cooldown, 0.2);
}

}  // namespace
}  // namespace zq::game
