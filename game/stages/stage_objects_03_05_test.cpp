// The stage objects of stages 3 to 5 on their own stages: taps and player
// choices are made through the fields the in-game GUI sets, between ticks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

// Runs one stage for a test and records the signals it asked to hear. The listeners capture
// `this`, so a Stage must stay where it was built. Members are destroyed in reverse order, which
// drops the subscriptions before the run they listen to.
struct Stage {
    StageProgram program = game_stage_program();
    std::unique_ptr<StrictStageRun> run;
    std::vector<Subscription> subs;
    std::vector<std::string> heard;

    explicit Stage(const std::string& level, double mode = GAME_MODE_CAMPAIGN,
                   std::function<void(Store&)> before_start = {}) {
        StageRunOptions o;
        o.data_dir = "data";
        o.level = level;
        o.mode = mode;
        o.log_to_stderr = false;
        run = std::make_unique<StrictStageRun>(program, o);
        // Runs after the stage is built but before its first tick, so features or level fields
        // changed here are in place when the objects start.
        if (before_start) before_start(store());
    }
    Store& store() { return run->store(); }
    void listen(const std::string& signal) {
        subs.push_back(store().services.signals->subscribe(signal, [this, signal](std::span<const Value> args) {
            // Each signal becomes one line, its name and then its arguments separated by spaces,
            // as in "got-gold {x = 330, y = 290} 20".
            std::string line = signal;
            for (const Value& a : args) {
                line += ' ';
                line += to_display(a);
            }
            heard.push_back(line);
        }));
    }
    // Enemies get through while no tower stands: the stage is kept from its
    // defeat so the waves come on to the objects' events.
    void tick() {
        store().lives = 100;
        run->tick();
    }
    void ticks(int n) {
        for (int i = 0; i < n && !run->over(); ++i) tick();
    }
    /// Ticks until the test holds; false after `limit` ticks.
    bool until(const std::function<bool()>& test, int limit = 30 * 120) {
        // The test is asked before each tick, so a condition that already holds costs no tick, and
        // once more after the last one.
        for (int i = 0; i < limit && !run->over(); ++i) {
            if (test()) return true;
            tick();
        }
        return test();
    }
    EntityPtr first(std::string_view tmpl) {
        for (const auto& [id, e] : store().entities) {
            // An entity queued for removal counts as gone, even while it is still in the store.
            if (e->template_name.view() == tmpl && !e->pending_removal) return e;
        }
        return {};
    }
    // Returns its own list of pointers, so a caller may tick the stage while holding it.
    std::vector<EntityPtr> all(std::string_view tmpl) {
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : store().entities) {
            if (e->template_name.view() == tmpl && !e->pending_removal) out.push_back(e);
        }
        return out;
    }
    double errors() { return run->report().errors; }
};

// Needs an entity with at least one sprite; the tests read an object's phase from this animation
// name.
Name shown(const EntityPtr& e) {
    return e->render->sprites.front()->name;
}

// Tries the same purchase twice, first one gold short and then with five to spare, and follows the
// paid repair through its single drop.
TEST(Stage04Crane, ARepairTakesItsCostOnlyFromGoldThePlayerHasAndBuysOneDrop) {
    Stage s("level04");
    s.ticks(2);
    const EntityPtr crane = s.first("tower_stage_04_crane");
    ASSERT_TRUE(crane);
    // A reference into the crane's own fields, so the later reads of `active` see what the stage
    // changed in between.
    const Table& repair = *crane->extra.get("repair").if_table();
    const double cost = repair.get("cost").number_or(0);
    ASSERT_GT(cost, 0);

    s.store().player_gold = cost - 1;
    crane->user_selection->in_progress = true;
    s.ticks(2);
    EXPECT_EQ(s.store().player_gold, cost - 1);
    // A refused purchase still clears the request; otherwise it would go through by itself as soon
    // as the gold sufficed.
    EXPECT_FALSE(crane->user_selection->in_progress);
    EXPECT_FALSE(repair.get("active").truthy());
    EXPECT_TRUE(crane->user_selection->allowed);
    EXPECT_TRUE(crane->attacks->list.front()->disabled);

    s.store().player_gold = cost + 5;
    crane->user_selection->in_progress = true;
    s.ticks(2);
    // Exactly five left shows that the cost was taken once, although two ticks have passed.
    EXPECT_EQ(s.store().player_gold, 5);
    EXPECT_TRUE(repair.get("active").truthy());
    EXPECT_FALSE(crane->user_selection->allowed);
    // The repair is active before the crane is armed, so the attack is checked only once the crane
    // shows its repaired pose.
    ASSERT_TRUE(s.until([&] { return shown(crane) == Name("idle_2"); }, 60));
    EXPECT_FALSE(crane->attacks->list.front()->disabled);

    // Armed, it waits for an enemy in range, drops once and is broken again.
    ASSERT_TRUE(s.until([&] { return !s.all("bullet_stage_04_crane").empty(); }));
    const EntityPtr drop = s.all("bullet_stage_04_crane").front();
    EXPECT_EQ(drop->bullet->source_id, std::optional<EntityId>(crane->id));
    ASSERT_TRUE(s.until([&] { return !repair.get("active").truthy(); }, 90));
    EXPECT_TRUE(crane->user_selection->allowed);
    EXPECT_TRUE(crane->attacks->list.front()->disabled);
    s.ticks(90);
    // The first drop may still be in the world, so one is allowed; a second would mean the crane
    // fired without a new repair.
    EXPECT_LE(s.all("bullet_stage_04_crane").size(), 1u);
    EXPECT_EQ(s.errors(), 0);
}

// Sets gold and the repair's state directly, without buying, to check the highlight in each
// combination.
TEST(Stage04Crane, TheBuyHighlightShowsOverTheCraneOnlyWhileItsRepairCanBeBought) {
    Stage s("level04");
    s.ticks(2);
    const EntityPtr crane = s.first("tower_stage_04_crane");
    ASSERT_TRUE(crane);
    Table& repair = *crane->extra.get("repair").if_table();
    const double cost = repair.get("cost").number_or(0);
    EntityPtr mark;
    // The highlight is a modifier, matched by its target so that one on another entity is not
    // taken for the crane's.
    ASSERT_TRUE(s.until([&] {
        for (const EntityPtr& m : s.all("mod_buy_available"))
            if (m->modifier->target_id == crane->id) mark = m;
        return mark != nullptr;
    }, 30));
    struct Case {
        double gold;
        bool active;
        bool hidden;
    };
    // One gold short hides it, exactly the cost shows it, and an active repair hides it however
    // much gold there is.
    const Case cases[] = {{cost - 1, false, true}, {cost, false, false}, {cost + 500, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gold);
        s.store().player_gold = c.gold;
        repair.set("active", c.active);
        s.ticks(8);
        EXPECT_EQ(mark->render->sprites.front()->hidden, c.hidden);
    }
    repair.set("active", false);
    EXPECT_EQ(s.errors(), 0);
}

// Two taps change the pose without a signal; the third must send the signal once and take the cart
// away.
TEST(Stage04Cart, ComesDownOnItsWaveEventAndCrashesOnTheThirdTapOfItsStuckPhase) {
    Stage s("level04");
    s.listen("off-the-rails-stage04");
    s.ticks(2);
    const EntityPtr cart = s.first("decal_stage_04_minecraft");
    ASSERT_TRUE(cart);
    // If this early tap were kept, it would count towards the three and the cart would crash a tap
    // too soon.
    cart->ui->clicked = true;  // before it comes down: dropped
    ASSERT_TRUE(s.until([&] { return shown(cart) == Name("stuck_loop"); }, 30 * 120));
    EXPECT_FALSE(cart->extra.get("_looping_on_top").truthy());
    for (const char* idle : {"idle_2", "idle_3"}) {
        cart->ui->clicked = true;
        ASSERT_TRUE(s.until([&] { return shown(cart) == Name(idle); }, 90)) << idle;
        EXPECT_TRUE(s.heard.empty());
    }
    cart->ui->clicked = true;
    ASSERT_TRUE(s.until([&] { return !s.heard.empty(); }, 30 * 10));
    // The extra ticks give a repeated signal time to show and the cart time to leave.
    s.ticks(30);
    EXPECT_EQ(s.heard.size(), 1u);
    EXPECT_FALSE(s.first("decal_stage_04_minecraft"));
}

TEST(Stage04Cart, ABuildWithoutEasterEggsHasNoCart) {
    Stage s("level04", GAME_MODE_CAMPAIGN, [](Store& store) {
        store.services.features = Table::make_record({{"no_copyrighted_easter_eggs", true}});
    });
    s.ticks(2);
    EXPECT_FALSE(s.first("decal_stage_04_minecraft"));
    // The crane's presence shows that the stage's objects did load, so the missing cart is due to
    // the feature flag.
    EXPECT_TRUE(s.first("tower_stage_04_crane"));
}

// Follows the decoration through its three taps, then the runner that replaces it, up to the place
// where that runner disappears.
TEST(Stage03Davarod, ThreeTapsSendTheSheepBackAlongPathTwoFromNode88ToNode4) {
    Stage s("level03");
    s.listen("baby-davarod-stage03");
    s.ticks(2);
    const EntityPtr sheep_pose = s.first("decal_stage_03_davarod");
    ASSERT_TRUE(sheep_pose);
    // A copy, since the tap area is expected to change along with the pose.
    const Rect first_rect = sheep_pose->ui->click_rect;
    for (int tap = 1; tap <= 2; ++tap) {
        sheep_pose->ui->clicked = true;
        // Tap 1 must lead to "idle_2" and tap 2 to "idle_3"; waiting for each pose keeps two taps
        // from merging into one flag.
        ASSERT_TRUE(s.until([&] { return shown(sheep_pose) == Name("idle_" + std::to_string(tap + 1)); }, 90));
    }
    EXPECT_NE(sheep_pose->ui->click_rect, first_rect);
    EXPECT_TRUE(s.heard.empty());
    sheep_pose->ui->clicked = true;
    ASSERT_TRUE(s.until([&] { return !s.heard.empty(); }, 90));
    EXPECT_EQ(s.heard.size(), 1u);
    s.ticks(1);
    const EntityPtr runner = s.first("aura_stage_03_davarod_enraged");
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->extra.get("path_id"), Value(2));
    EXPECT_EQ(runner->extra.get("node_id"), Value(88));
    EXPECT_FALSE(s.first("decal_stage_03_davarod"));

    Vec2 last{runner->pos->x, runner->pos->y};
    ASSERT_TRUE(s.until([&] {
        // Returns before `last` is updated, so `last` keeps the position from the final check at
        // which the runner still stood.
        if (runner->pending_removal || !s.store().entities.count(runner->id)) return true;
        last = {runner->pos->x, runner->pos->y};
        return false;
    }));
    const Vec2 node4 = *s.store().services.path_db->node_pos(PathAddress{2, 1, 4});
    // The runner's end is compared with node 4 within 6 units on each axis, not for an exact
    // match.
    EXPECT_NEAR(last.x, node4.x, 6);
    EXPECT_NEAR(last.y, node4.y, 6);
    EXPECT_EQ(s.heard.size(), 1u);
}

// Taps whichever fish is showing until the fisherman reports them all found, then checks the
// signals and that the fish are gone.
TEST(Stage03Fishing, FiveCatchesPayTheRewardOnceAndTheFishLeave) {
    Stage s("level03");
    s.listen("thats-a-lot-of-fish-stage03");
    s.listen("got-gold");
    s.ticks(1);
    int taps_on_hidden = 0;
    const auto catch_one = [&] {
        for (const EntityPtr& fish : s.all("decal_stage_03_fish")) {
            if (!fish->render->sprites.front()->hidden) {
                fish->ui->clicked = true;
                return true;
            }
            // Only the first hidden fish met in the whole test is tapped; the counter keeps
            // rising, so later ones are just passed over.
            if (taps_on_hidden++ == 0) fish->ui->clicked = true;  // a hidden fish gives nothing
        }
        return false;
    };
    const EntityPtr fisherman = s.first("decal_stage_03_fisherman");
    ASSERT_TRUE(fisherman);
    // The condition itself does the tapping: each check taps at most one visible fish before the
    // stage ticks on.
    ASSERT_TRUE(s.until([&] {
        (void)catch_one();
        return fisherman->extra.get("_found_all_fish").truthy();
    }, 30 * 300));
    ASSERT_TRUE(s.until([&] { return s.heard.size() >= 2; }, 120));
    s.ticks(60);
    // The whole list is compared, so a second payment, a repeated signal or the reverse order
    // would fail.
    EXPECT_EQ(s.heard, (std::vector<std::string>{"thats-a-lot-of-fish-stage03", "got-gold {x = 330, y = 290} 20"}));
    EXPECT_TRUE(s.all("decal_stage_03_fish").empty());
}

// Follows one full cycle: ready with its aura out, tapped, recharging without the aura, and ready
// again.
TEST(Stage05Tree, ATapStunsTheLampsAndTheTreeRechargesInItsIronCooldown) {
    Stage s("level05", GAME_MODE_IRON);
    s.ticks(2);
    const EntityPtr tree = s.first("controller_stage_05_tree");
    const EntityPtr decal = s.first("decal_stage_05_tree");
    const EntityPtr lamp = s.first("decal_stage_05_lamp");
    ASSERT_TRUE(tree && decal && lamp);
    // In iron mode the stage must have put the iron value in place of the normal cooldown.
    EXPECT_EQ(tree->extra.get("cooldown"), tree->extra.get("cooldown_iron"));
    ASSERT_TRUE(s.until([&] { return shown(decal) == Name("idle"); }, 300));
    s.ticks(1);
    ASSERT_TRUE(s.first("aura_stage_05_tree"));
    tree->ui->clicked = true;
    ASSERT_TRUE(s.until([&] { return shown(lamp) == Name("treestun"); }, 60));
    EXPECT_FALSE(tree->ui->can_click);
    EXPECT_FALSE(s.first("aura_stage_05_tree"));
    // Timed from the moment the lamp is seen stunned, in game time. With a cooldown of 20, the
    // tree must become tappable after more than 20 and less than 23.
    const double stunned_at = s.store().tick_ts;
    ASSERT_TRUE(s.until([&] { return tree->ui->can_click; }, 30 * 30));
    const double cooldown = tree->extra.get("cooldown_iron").number_or(0);
    EXPECT_GT(s.store().tick_ts - stunned_at, cooldown);
    EXPECT_LT(s.store().tick_ts - stunned_at, cooldown + 3);
    EXPECT_TRUE(s.first("aura_stage_05_tree"));
    EXPECT_EQ(shown(lamp), Name("idle"));
}

// Runs the stage once per mode. The campaign case ends after the hero and camera checks; the
// heroic one goes on to the fire.
TEST(Stage05Script, TheStageHeroAndTheGoblinComeOnlyInTheirModes) {
    struct Case {
        const char* name;
        double mode;
        bool skip;
        bool hero;
    };
    for (const Case c : {Case{"campaign, cutscenes skipped", GAME_MODE_CAMPAIGN, true, true},
                         Case{"heroic", GAME_MODE_HEROIC, false, false}}) {
        SCOPED_TRACE(c.name);
        Stage s("level05", c.mode, [&](Store& store) {
            if (c.skip) store.level->extra.set("skip_cutscenes", true);
        });
        // Both listeners are set before the first tick, so the opening camera move is caught and
        // any curtain signal would break the expected list.
        s.listen("show-curtains");
        s.listen("pan-zoom-camera");
        s.ticks(3);
        const EntityPtr hero = s.first("hero_stage_05_veduzez");
        EXPECT_EQ(static_cast<bool>(hero), c.hero);
        EXPECT_TRUE(s.all("soldier_stage_05_veduzez_cat").empty());
        if (hero) {
            EXPECT_TRUE(hero->extra.get("ignore_in_animation").truthy());
        }
        EXPECT_EQ(s.heard, c.hero ? std::vector<std::string>{"pan-zoom-camera 0 {x = 660, y = 390} 1"}
                                  : std::vector<std::string>{});
        if (c.hero) continue;
        // Outside the campaign the fire opens the path without a cinematic,
        // and the upper path, never told its goblin is out, stays idle.
        s.listen("fire_end");
        // Held from here on, so its fields and pose can be read after the fire without searching
        // again.
        const EntityPtr upper = s.first("decal_stage_05_upper_path");
        ASSERT_TRUE(upper);
        ASSERT_TRUE(s.until([&] { return s.heard == std::vector<std::string>{"fire_end"}; }, 30 * 200));
        // Waits on after the signal, so a path that opened late would be caught.
        s.ticks(30 * 4);
        EXPECT_TRUE(upper->extra.get("open_path").truthy());
        EXPECT_FALSE(upper->extra.get("goblin_out").truthy());
        EXPECT_TRUE(s.first("decal_stage_05_upper_path"));
        EXPECT_NE(shown(upper), Name("openpath"));
        EXPECT_EQ(s.heard, std::vector<std::string>{"fire_end"});
    }
}

}  // namespace
}  // namespace zq::game
