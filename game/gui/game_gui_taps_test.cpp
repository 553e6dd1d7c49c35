// Taps on the stage objects of stages 1-8, played through the GUI's input
// on the game's own data: decorations and easter eggs, the stage-5 tree, the
// stage-6 wizard, the stage-7 barn and knights, the stage-8 catapult.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/script/step_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::call_wave_if_offered;
using gui_play_kit::play_calling_waves;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::SignalCount;
using gui_play_kit::tap;

// A tap counts as possible only when the previous one has been consumed, which the cleared clicked
// flag shows. The last two conditions matter for callers that hold a pointer over many frames: the
// entity may be on its way out or already gone from the store.
bool takes_taps(GuiPlay& play, const EntityPtr& e) {
    return e && e->ui && e->ui->can_click && !e->ui->clicked && !e->pending_removal &&
           play.store().entities.contains(e->id);
}

// The first entity of `name` that takes a tap now.
EntityPtr tappable(GuiPlay& play, std::string_view name) {
    // The search starts afresh on each call, so with several entities of one name successive taps
    // may land on different ones, for example when the first is still busy with its reaction.
    for (const EntityPtr& e : play.find_all(name))
        if (takes_taps(play, e)) return e;
    return nullptr;
}

bool sound_played(GuiPlay& play, std::string_view id) {
    // Looks through every request recorded so far and skips those that stop a sound. Once a sound
    // has been requested the answer stays true, however long ago it played.
    return std::any_of(play.sounds.requests.begin(), play.sounds.requests.end(),
                       [&](const auto& r) { return r.id == id && !r.stop; });
}

// One row of the table below. At least one of signal, sound and shows must be filled in: with all
// three empty the effect counts as reached before the first tap, and the test would pass without
// touching the object.
struct TapCase {
    const char* name;
    const char* level;
    std::vector<std::string> taps;  ///< templates tapped in turn, each once it takes a tap, until the effect
    std::string signal;             ///< the achievement signal the taps earn; empty: none
    std::string sound;              ///< a sound the tapped object plays; empty: none
    bool call_waves = false;        ///< the object waits for a wave that the player calls early
    double seconds = 60;
    std::string shows{};            ///< a template the reaction puts into the world; empty: none
    double tap_every = 1;           ///< seconds between taps, as fast as the object needs
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TapCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class StageTaps : public ::testing::TestWithParam<TapCase> {};

// Each tap waits until the object takes one again and a second more (less
// for a cart rolling by), as a player watching its animation would.
TEST_P(StageTaps, TappingTheObjectPlaysItsReactionAndEarnsItsAchievementOnce) {
    const TapCase& c = GetParam();
    GuiPlay play(GuiPlayOptions{.level = c.level});
    SignalCount signals(play, {c.signal});
    // A case that names no template starts out as shown, so effect() never searches for an empty
    // name.
    bool shown = c.shows.empty();
    const auto effect = [&] {
        // The sighting is remembered, because a short-lived effect such as a splash may be gone
        // again by the time the signal or sound arrives. It is only noticed if effect() runs while
        // the entity exists, hence the polling through play_until.
        shown = shown || play.find(c.shows);
        return (c.signal.empty() || signals[c.signal] > 0) && (c.sound.empty() || sound_played(play, c.sound)) && shown;
    };
    // Moves on only when a tap is really made, so the test waits for the current template instead
    // of skipping it. The index wraps around: with the six chess pieces, the seventh tap goes to
    // the bishop again.
    std::size_t next = 0;
    int taps = 0;
    if (c.call_waves) play.store().lives = 1000;  // the towers that would hold the line are left out
    const ScreenCamera* camera = play.game->camera();
    ASSERT_TRUE(camera) << "the stage has no camera";
    // The limit counts passes, not time played. 60 seconds give 1800 passes; a pass without a tap
    // runs one frame, but one with a tap plays on for up to tap_every seconds, so a case may last
    // longer than its seconds.
    for (int frame = 0; frame < static_cast<int>(c.seconds * 30) && !effect(); ++frame) {
        if (c.call_waves) call_wave_if_offered(play);
        // The player taps once a cinematic is over and the view stands still.
        const bool settled = !play.store().cinematic && !camera->tweening();
        const EntityPtr e = settled ? tappable(play, c.taps[next % c.taps.size()]) : nullptr;
        if (!e) {
            play.frames(1);
            continue;
        }
        tap(play, e);
        ++taps;
        ++next;
        EXPECT_EQ(play.gui->menu_entity(), nullptr) << "a tap on " << e->template_name.str() << " opened a ring";
        // Stops early when the effect appears. Its result is not needed, since the loop condition
        // asks effect() again.
        play.play_until(effect, c.tap_every);
    }
    EXPECT_TRUE(effect()) << c.name << ": no effect after " << taps << " taps";
    if (!c.signal.empty()) {
        // More taps earn nothing more.
        for (int i = 0; i < 3; ++i) {
            // Two seconds pass before each further tap, so the object has time to become tappable
            // again. One that no longer takes taps is simply left alone.
            play.frames(60);
            if (const EntityPtr e = tappable(play, c.taps.front())) tap(play, e);
        }
        // Five more seconds let a late second signal arrive before the count is checked.
        play.frames(150);
        EXPECT_EQ(signals[c.signal], 1) << c.signal;
    }
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Fields are filled by position, so a row that needs a later one must spell out those before it:
// the fish gives false and 60 only to reach its splash template. The lambda at the end turns each
// name into a test name, so names must be unique and hold only letters, digits and underscores, as
// in "cow" and "cow3".
INSTANTIATE_TEST_SUITE_P(
    StagesOneToEight, StageTaps,
    ::testing::Values(
        TapCase{"stone", "level01", {"decal_stage_01_stone"}, "my-cabbages-stage01", "Stage01StoneBreak"},
        TapCase{"cow", "level01", {"decal_stage_01_cow"}, "cow-ard-spies-stage01", ""},
        TapCase{"sheep", "level01", {"decal_stage_01_sheep"}, "", "Stage01SheepExplode"},
        TapCase{"small_sheep", "level01", {"decal_stage_01_sheep_small"}, "", "Stage01SheepExplode"},
        TapCase{"statue", "level01", {"decal_stage_01_statue"}, "", "Stage01StatueTap"},
        TapCase{"chess",
                "level02",
                {"decal_stage_02_chess_bishop", "decal_stage_02_chess_bishop_black", "decal_stage_02_chess_knight",
                 "decal_stage_02_chess_knight_black", "decal_stage_02_chess_rook", "decal_stage_02_chess_rook_black"},
                "checkmate-stage02",
                ""},
        TapCase{"ravere", "level02", {"decal_stage_02_ravere"}, "", "Stage02RavereTap1"},
        TapCase{"merlin", "level02", {"decal_stage_02_merlin"}, "", "Stage02MerlinTap1"},
        TapCase{"book", "level02", {"decal_stage_02_book"}, "", "Stage02BookTap"},
        TapCase{"scroll", "level02", {"decal_stage_02_scroll"}, "", "Stage02ScrollTap"},
        TapCase{"davarod", "level03", {"decal_stage_03_davarod"}, "baby-davarod-stage03", ""},
        TapCase{"cow3", "level03", {"decal_stage_03_cow"}, "", "Stage03Cow"},
        TapCase{"fish", "level03", {"decal_stage_03_fish"}, "", "", false, 60, "fx_stage_03_fish_splash"},
        TapCase{"minecart", "level04", {"decal_stage_04_minecraft"}, "off-the-rails-stage04", "", true, 240},
        TapCase{"spirits", "level05", {"decal_stage_05_kodama"}, "frenzied-spirits-stage05", ""},
        TapCase{"lamp", "level05", {"decal_stage_05_lamp"}, "", "Stage05LampTap"},
        TapCase{"upper_path", "level05", {"decal_stage_05_upper_path"}, "", "Stage05BushRustle"},
        TapCase{"mushroom_mage", "level06", {"decal_stage_06_mushroom_mage"}, "", "Stage06MushroomMagePuff"},
        TapCase{"flush_stick", "level06", {"decal_stage_06_flush_stick"}, "", "Stage06Flush"},
        TapCase{"bonfire", "level07", {"decal_stage_07_bonfire"}, "", "Stage07BonfireOut"},
        TapCase{"horse", "level07", {"decal_stage_07_horse"}, "", "Stage07HorseTap"},
        TapCase{"goblin_cart", "level08", {"decal_stage_08_goblin_catapult"}, "", "Stage08GoblinCatapultDeath", true, 900, "", 0.2}),
    [](const ::testing::TestParamInfo<TapCase>& i) { return std::string(i.param.name); });

// Returns a copy, so a point taken from a walking enemy stays put while the enemy moves on. The
// entity must have a position.
Vec2 where(const EntityPtr& e) { return {e->pos->x, e->pos->y}; }

// Living enemies with a position, in the store's own order. The first one is therefore not the
// nearest or the foremost, just an enemy that can be aimed at.
std::vector<EntityPtr> enemies(GuiPlay& play) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : play.store().entities)
        if (e->enemy && e->pos && e->health && !e->health->dead) out.push_back(e);
    return out;
}

// Stage 5 played until the tree is ready and an enemy walks within its reach.
struct ReadyTree {
    // The members are initialised in the order they are declared: the tree is looked up in the
    // running game, then radius and centre are read from the tree. Reordering them would read
    // members that are not yet set.
    GuiPlay play{GuiPlayOptions{.level = "level05", .start_switches = {"skip_cutscenes"}}};
    EntityPtr tree = play.find("controller_stage_05_tree");
    double radius = tree ? tree->extra.get("radius").number_or(0) : 0;
    // The centre used for distances lies 20 units below the tree's position. If the tree is
    // missing, radius is 0 and ready() returns false.
    Vec2 centre = tree ? where(tree) - Vec2{0, 20} : Vec2{};

    bool ready() {
        const auto near_tree = [&] {
            for (const EntityPtr& e : enemies(play))
                if (distance(where(e), centre) < radius * 0.8) return true;
            return false;
        };
        // Both conditions must hold in the same frame, because the test taps as soon as this
        // returns.
        return tree && radius > 0 && play_calling_waves(play, [&] { return takes_taps(play, tree) && near_tree(); }, 120);
    }
};

TEST(StageTapsTree, AClickOnTheTreeStunsTheEnemiesWithinItsRadiusAndNoneBeyond) {
    ReadyTree t;
    ASSERT_TRUE(t.ready()) << "the tree readies and an enemy comes near it";
    GuiPlay& play = t.play;
    const EntityPtr& tree = t.tree;
    const double radius = t.radius;
    const Vec2 centre = t.centre;
    tap(play, tree);
    EXPECT_TRUE(play.play_until([&] { return play.find("fx_stage_05_tree_stun") != nullptr; }, 0.5)) << "the stun shows";
    ASSERT_TRUE(play.play_until([&] { return !play.find_all("mod_stage_05_tree_stun").empty(); }, 2));
    play.frames(2);
    int stunned = 0;
    for (const EntityPtr& e : enemies(play)) {
        // Enemies without a stun are passed over; the loop checks only that those stunned are near
        // enough. The 30 units of leeway mean that with a radius of 100 a stunned enemy may stand
        // up to 130 away.
        if (!is_stunned(*e)) continue;
        ++stunned;
        EXPECT_LT(distance(where(e), centre), radius + 30) << e->template_name.str() << " stunned far from the tree";
    }
    // Without this, the loop above would also pass if no enemy had been stunned at all.
    EXPECT_GT(stunned, 0);
    EXPECT_FALSE(tree->ui->can_click) << "the tree recharges before the next tap";
    EXPECT_EQ(play.gui->aim(), GuiAim::none) << "the tap went to the tree, not to a hero";
}

TEST(StageTapsTree, TheGamepadWalksItsFocusToTheTreeAndItsButtonTapsIt) {
    ReadyTree t;
    ASSERT_TRUE(t.ready());
    const std::optional<Vec2> target = stage_object_focus(t.play.store(), t.tree);
    ASSERT_TRUE(target);
    // Thirty presses bound the walk, so a focus that never arrives fails the checks below instead
    // of looping forever.
    for (int i = 0; i < 30; ++i) {
        const std::optional<Vec2> at = t.play.gui->focus_point();
        if (at && distance(*at, *target) < 1) break;
        const Vec2 d = at ? *target - *at : Vec2{};
        // Steps along the axis with the greater distance left. If the tree is 120 to the right and
        // 40 below, the press is "dpright". Equal distances go to the vertical axis, and with no
        // focus yet the difference is zero, which gives "dpdown" as the first press.
        t.play.pad(std::abs(d.x) > std::abs(d.y) ? (d.x > 0 ? "dpright" : "dpleft") : (d.y > 0 ? "dpup" : "dpdown"));
    }
    // The walk may end without a focus, so this is asserted before the value is read below.
    ASSERT_TRUE(t.play.gui->focus_point());
    ASSERT_LT(distance(*t.play.gui->focus_point(), *target), 1) << "the focus reaches the tree";
    t.play.pad("a");
    EXPECT_TRUE(t.play.play_until([&] { return !t.play.find_all("mod_stage_05_tree_stun").empty(); }, 2));
}

TEST(StageTapsWizard, TapsOnTheWizardCastHisBooksHisDisintegrationAndHisBroomRayThatTurnsEnemiesToBrooms) {
    GuiPlay play(GuiPlayOptions{.level = "level06"});
    const EntityPtr varor = play.find("controller_stage_06_varor");
    ASSERT_TRUE(varor);
    // Remembers each spell once seen, since a book or bullet may be gone before the next one is
    // cast.
    std::set<std::string> seen;
    const std::vector<std::string> spells{"soldier_varor_book", "fx_varor_disintegrate", "bullet_varor_brooms",
                                          "mod_varor_brooms_polymorph"};
    int taps = 0;
    // The condition does the work here: besides reporting whether all the spells have been seen,
    // it notes new ones and taps the wizard whenever he is ready.
    play_calling_waves(play, [&] {
        for (const std::string& t : spells)
            if (play.find(t)) seen.insert(t);
        // Holds the taps to two a second on average. The first needs more than 0.5 s on the clock,
        // the second more than 1 s, and after 10 s there have been fewer than 20. Taps missed
        // while he was busy may be made up faster.
        if (play.store().tick_ts * 2 > taps + 1 && takes_taps(play, varor)) {
            tap(play, varor);
            ++taps;
        }
        // Comparing sizes is enough, because only names from the list are inserted and the list
        // has no duplicates.
        return seen.size() == spells.size();
    }, 400);
    // Compares the sets themselves, so that a failure prints which spells were missing.
    EXPECT_EQ(seen, std::set<std::string>(spells.begin(), spells.end())) << "after " << taps << " taps, at " << play.store().tick_ts << " s";
    EXPECT_EQ(play.gui->menu_entity(), nullptr);
}

TEST(StageTapsBarn, TheBarnSoldierBoughtOnItsRingReadiesAHorseAndATapOnTheBarnSendsAKnight) {
    GuiPlay play(GuiPlayOptions{.level = "level07"});
    SignalCount signals(play, {"four-horsemen-stage07"});
    // Two entities share the work: the tower carries the ring where soldiers are bought, and the
    // controller takes the tap that sends the horse out.
    const EntityPtr barn = play.find("tower_stage_07_barn");
    const EntityPtr stable = play.find("controller_stage_07_barn");
    ASSERT_TRUE(barn && stable);
    tap(play, barn);
    ASSERT_EQ(play.gui->menu_entity(), barn) << "a click on the barn opens its ring";
    const std::string buy = "tower_menu_tw_custom_no_close";
    ASSERT_TRUE(play.view(buy));
    EXPECT_TRUE(play.view_at(buy).disabled()) << "nothing to buy before the first wave";
    ASSERT_TRUE(play_calling_waves(play, [&] { return play.store().wave_group_number > 0; }, 30));
    // The ring may still be open from the first tap. Tapping again regardless could close it.
    if (play.gui->menu_entity() != barn) tap(play, barn);
    play.frames(2);
    ASSERT_FALSE(play.view_at(buy).disabled());
    const double gold = play.store().player_gold;
    // Two clicks make one purchase: the gold must fall by 60, not 120, and a single soldier must
    // appear.
    play.click_view(buy);
    play.click_view(buy);
    play.frames(2);
    EXPECT_EQ(play.store().player_gold, gold - 60) << "the soldier is paid";
    EXPECT_EQ(play.find_all("soldier_stage_07_barn").size(), 1U);
    EXPECT_EQ(play.gui->menu_entity(), barn) << "the ring stays open for the next purchase";
    ASSERT_TRUE(play.play_until([&] { return takes_taps(play, stable); }, 240)) << "the soldier reaches the farm and readies a horse";
    play.frames(1);
    EXPECT_TRUE(play.find("decal_stage_07_barn_bubble")) << "the bubble asks for the tap";
    tap(play, stable);
    EXPECT_EQ(play.gui->menu_entity(), nullptr) << "the tap lets the horse out instead of opening the ring";
    ASSERT_TRUE(play.play_until([&] { return play.find("aura_stage_07_knight") != nullptr; }, 10));
    // One more second lets a second signal show, so the count of 1 also means that it was not
    // repeated.
    play.frames(30);
    EXPECT_EQ(signals["four-horsemen-stage07"], 1);
    EXPECT_FALSE(stable->ui->can_click) << "no horse is left ready";
}

TEST(StageTapsCatapult, TheCatapultShotIsBoughtOnItsRingInPhaseTwoAndLandsWhereThePlayerTaps) {
    GuiPlay play(GuiPlayOptions{.level = "level08", .start_switches = {"skip_cutscenes"}});
    const EntityPtr catapult = play.find("tower_stage_08_catapult");
    ASSERT_TRUE(catapult && catapult->attacks && !catapult->attacks->list.empty());
    // A reference and not a copy, so that shot.disabled below always reads the catapult's present
    // state.
    const Attack& shot = *catapult->attacks->list.front();
    const double price = shot.extra.get("price").number_or(0);
    const std::string buy = "tower_menu_tw_buy_attack";
    const auto phase = [&] {
        const EntityPtr c = play.find("controller_stage_08_phases");
        // A missing controller reads as phase 0, which neither wait below accepts.
        return c ? c->extra.get("current_phase").number_or(0) : 0;
    };
    // Waiting for the first wave as well rules out that the button is disabled merely because no
    // wave has begun.
    ASSERT_TRUE(play_calling_waves(play, [&] { return phase() == 1 && play.store().wave_group_number > 0; }, 60));
    tap(play, catapult);
    ASSERT_EQ(play.gui->menu_entity(), catapult);
    EXPECT_TRUE(play.view_at(buy).disabled()) << "no shot before the second phase";
    EXPECT_TRUE(shot.disabled);
    // Closes the ring before the long stretch of play up to the second phase.
    play.key("escape");
    ASSERT_TRUE(play_calling_waves(play, [&] { return phase() == 2; }, 900)) << "phase " << phase();
    // The shot is offered once the second wall's barrage has come down.
    EXPECT_TRUE(play_calling_waves(play, [&] { return !shot.disabled; }, 10)) << "the second phase offers the shot";
    // Tops the purse up to the price but never lowers it: with a price of 200, 150 becomes 200 and
    // 500 stays 500. The frame that follows lets the interface take in the new amount.
    play.store().player_gold = std::max(play.store().player_gold, price);
    play.frames(1);
    if (play.gui->menu_entity() != catapult) tap(play, catapult);
    ASSERT_EQ(play.gui->menu_entity(), catapult);
    ASSERT_FALSE(play.view_at(buy).disabled());
    play.click_view(buy);
    play.click_view(buy);
    ASSERT_EQ(play.gui->aim(), GuiAim::attack) << "the shot waits for its point";
    const std::vector<EntityPtr> foes = enemies(play);
    ASSERT_FALSE(foes.empty());
    const Vec2 point = where(foes.front());
    // Read after the button was confirmed and before the point is picked, so the check below shows
    // that the price is taken when the shot is given its target.
    const double gold = play.store().player_gold;
    play.click_world(point);
    play.frames(1);
    EXPECT_EQ(play.gui->aim(), GuiAim::none);
    EXPECT_EQ(play.store().player_gold, gold - price) << "the shot is paid";
    const EntityPtr marker = play.find("decal_stage_08_catapult_target");
    ASSERT_TRUE(marker) << "the target shows";
    // The marker need not sit exactly on the tapped point, so up to 40 units are allowed.
    EXPECT_LT(distance(where(marker), point), 40) << "on the road next to the tapped point";
    EntityPtr bullet;
    // The condition also stores the bullet in the frame it appears, so its target can be read
    // before it lands.
    ASSERT_TRUE(play.play_until([&] { return (bullet = play.find("bullet_stage_08_catapult")) != nullptr; }, 5));
    // A bullet without a target is measured from the origin, which fails unless the marker happens
    // to be there.
    EXPECT_LT(distance(bullet->bullet->to.value_or(Vec2{}), where(marker)), 1) << "the stone flies to the marker";
    ASSERT_TRUE(play.play_until([&] { return play.find("bullet_stage_08_catapult") == nullptr; }, 5)) << "and lands";
}

TEST(StageTapsRing, EveryBuildSpotOfStagesOneToEightStillOpensItsRing) {
    for (const char* level : {"level01", "level02", "level03", "level04", "level05", "level06", "level07", "level08"}) {
        // An intro holds the battlefield's taps back (the HUD is away): started without it.
        GuiPlay play(GuiPlayOptions{.level = level, .start_switches = {"skip_cutscenes"}});
        for (const auto& [id, e] : play.store().entities) {
            // The holder id tells build spots from other towers, and spots that take no clicks at
            // the start are left out.
            if (!e->tower || !e->tower->holder_id || !e->ui || !e->ui->can_click) continue;
            play.click_entity(e);
            EXPECT_EQ(play.gui->menu_entity(), e) << level << " spot " << *e->tower->holder_id;
            // Closes this spot's ring, so that the next check cannot be met by one left open.
            play.key("escape");
        }
    }
}

TEST(StageTapsSheep, ATapOnASheepOfTheSheepmorphHopsIt) {
    GuiPlay play(GuiPlayOptions{.level = "level05", .start_switches = {"skip_cutscenes"}});
    ASSERT_TRUE(play_calling_waves(play, [&] { return enemies(play).size() >= 2; }, 60));
    // The power is cast where the enemies walk (its own button is another test's).
    ASSERT_TRUE(use_power(play.store(), "power_sheepmorph_control", where(enemies(play).front())).ok());
    EntityPtr sheep;
    ASSERT_TRUE(play.play_until([&] { return (sheep = tappable(play, "enemy_power_sheepmorph_sheep")) != nullptr; }, 5));
    // A few frames let the clock move on, so that a hop restarted by the tap has a later start
    // time than the one recorded below.
    play.frames(5);
    ASSERT_TRUE(sheep->tween);
    // An unset start time reads as -1. The comparison after the tap is strict, so a tween that
    // still has none would fail it.
    const double before = sheep->tween->ts.value_or(-1);
    tap(play, sheep);
    // The flag is cleared once the sheep has handled the tap, so the start time is compared only
    // after that.
    EXPECT_TRUE(play.play_until([&] { return !sheep->ui->clicked; }, 1)) << "the sheep takes the tap";
    EXPECT_GT(sheep->tween->ts.value_or(-1), before) << "the hop restarts";
    EXPECT_FALSE(sheep->tween->disabled);
    EXPECT_EQ(play.gui->menu_entity(), nullptr);
}

}  // namespace
}  // namespace zq
