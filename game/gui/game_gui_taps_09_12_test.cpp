// Taps on the stage objects of stages 9-12, played through the GUI's input
// on the game's own data, and what stage 10's falling ice draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/sim/particle_system.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::call_wave_if_offered;
using gui_play_kit::play_calling_waves;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;


bool reeling(const EntityPtr& duel) {
    return duel->render->sprites.front()->name.view().ends_with("_mareo_loop");
}

TEST(Stage09Duel, ATapOutsideTheReelIsDroppedAndATapWhileAFighterReelsFinishesTheBrawlOnce) {
    GuiPlay play(GuiPlayOptions{.level = "level09"});
    const gui_play_kit::SignalCount signals(play, {"finishing-blow-stage09"});
    const auto finishers = [&] { return signals["finishing-blow-stage09"]; };
    const EntityPtr duel = play.find("decal_stage_09_duel");
    ASSERT_TRUE(duel && duel->ui && duel->ui->can_click);
    ASSERT_FALSE(reeling(duel));
    tap(play, duel);
    play.frames(2);
    EXPECT_FALSE(duel->ui->clicked) << "a tap outside the reel is not kept";
    EXPECT_EQ(play.gui->menu_entity(), nullptr);
    ASSERT_TRUE(play.play_until([&] { return reeling(duel); }, 20));
    EXPECT_EQ(finishers(), 0);
    tap(play, duel);
    ASSERT_TRUE(play.play_until([&] { return finishers() > 0; }, 5));
    play.frames(30);
    EXPECT_EQ(finishers(), 1);
    EXPECT_TRUE(play.find_all("decal_stage_09_duel").empty()) << "the brawlers leave with the finishing blow";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Left alone, the brawlers take turns: each reels and recovers in turn.
TEST(Stage09Duel, UntappedTheFightersTakeTurns) {
    GuiPlay play(GuiPlayOptions{.level = "level09"});
    const EntityPtr duel = play.find("decal_stage_09_duel");
    ASSERT_TRUE(duel);
    std::vector<std::string> reels;
    play.play_until([&] {
        const std::string name(duel->render->sprites.front()->name.view());
        if (name.ends_with("_mareo_loop") && (reels.empty() || reels.back() != name)) reels.push_back(name);
        return reels.size() >= 2;
    }, 40);
    EXPECT_EQ(reels, (std::vector<std::string>{"blue_mareo_loop", "red_mareo_loop"}));
}

bool sound_played(GuiPlay& play, std::string_view id) {
    return std::any_of(play.sounds.requests.begin(), play.sounds.requests.end(),
                       [&](const auto& r) { return r.id == id && !r.stop; });
}

// Four taps and the walker fires its volleys; taps afterwards do nothing.
TEST(Stage10Walker, FourTapsFireTheVolleysAtItsRockAndNoMore) {
    GuiPlay play(GuiPlayOptions{.level = "level10"});
    const EntityPtr walker = play.find("decal_stage_10_walker");
    ASSERT_TRUE(walker && walker->ui);
    for (int i = 0; i < 3; ++i) {
        tap(play, walker);
        play.frames(20);
    }
    EXPECT_TRUE(play.find_all("bullet_stage_10_walker").empty()) << "three taps fire nothing";
    tap(play, walker);
    ASSERT_TRUE(play.play_until([&] { return !play.find_all("bullet_stage_10_walker").empty(); }, 3));
    EXPECT_TRUE(sound_played(play, "Stage10WalkerFire"));
    play.frames(90);
    EXPECT_FALSE(walker->ui->can_click) << "a spent walker takes no tap";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The yeti reacts to two taps and then stays as it is.
TEST(Stage10Yeti, TwoTapsAndItKeepsItsSecondPose) {
    GuiPlay play(GuiPlayOptions{.level = "level10"});
    const EntityPtr yeti = play.find("decal_stage_10_yeti");
    ASSERT_TRUE(yeti);
    tap(play, yeti);
    play.frames(45);
    EXPECT_EQ(yeti->render->sprites.front()->name.view(), "idle_1");
    tap(play, yeti);
    play.frames(45);
    EXPECT_EQ(yeti->render->sprites.front()->name.view(), "idle_2");
    EXPECT_FALSE(yeti->ui->can_click);
}

// Before the fifth wave the bell takes no tap; once it is thawed a tap
// rings it and the door opens for the grab.
TEST(Stage10Bell, TheBellRingsOnATapOnlyOnceThawed) {
    GuiPlay play(GuiPlayOptions{.level = "level10", .start_switches = {"skip_cutscenes"}});
    play.store().lives = 1000;  // the towers that would hold the line are left out
    const EntityPtr door = play.find("decal_stage_10_jt_door");
    const EntityPtr swipe = play.find("controller_stage_10_jt_swipe");
    ASSERT_TRUE(door && swipe);
    tap(play, door);
    play.frames(5);
    EXPECT_TRUE(door->extra.get("ready").truthy()) << "a tap before the fifth wave is dropped";
    EXPECT_FALSE(sound_played(play, "Stage10BellRing"));
    ASSERT_TRUE(play.play_until([&] {
        call_wave_if_offered(play);
        return swipe->extra.get("swipe_active").truthy() && !door->extra.get("in_use").truthy() &&
               door->extra.get("ready").truthy();
    }, 400));
    tap(play, door);
    ASSERT_TRUE(play.play_until([&] { return !door->extra.get("ready").truthy(); }, 2));
    EXPECT_TRUE(sound_played(play, "Stage10BellRing"));
    ASSERT_TRUE(play.play_until([&] { return swipe->extra.get("_signal").truthy(); }, 5));
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The boss's ice on a tower breaks under three taps, long before it
// would melt, and frees the tower. The tower stands there already, as the
// player built it earlier.
TEST(Stage10TowerIce, ThreeTapsBreakTheIceBeforeItMelts) {
    GuiPlay play(GuiPlayOptions{.level = "level10"});
    ASSERT_TRUE(build_tower(play.store(), "5", "tower_archers_lvl1").ok());
    EntityPtr tower;
    ASSERT_TRUE(play.play_until([&] {
        tower = tower_on_holder(play.store(), "5");
        return tower && tower->template_name == Name("tower_archers_lvl1");
    }, 5));
    EntityPtr ice = play.store().services.db->create_entity("mod_boss_tower_block");
    ice->modifier->target_id = tower->id;
    queue_insert(play.store(), ice);
    ASSERT_TRUE(play.play_until([&] { return tower->tower->blocked; }, 2));
    const double frozen = play.store().tick_ts;
    play.frames(30);
    for (int i = 0; i < 3 && play.store().entities.contains(ice->id); ++i) {
        tap(play, ice);
        play.frames(8);
    }
    ASSERT_TRUE(play.play_until([&] { return !play.store().entities.contains(ice->id); }, 2));
    EXPECT_FALSE(tower->tower->blocked);
    EXPECT_LT(play.store().tick_ts - frozen, 4) << "broken, not melted";
}

// The screen at `tick` seconds a tick, as the program forces a rate.
void at_tick_length(GuiPlay& play, double tick) {
    if (std::abs(tick - 1.0 / 30) > 1e-12) play.game->force_fps(1 / tick);
}

// The tower's ice, laid as the boss's freeze lays it, once taps count on it
// (its forming animation over).
EntityPtr frozen_tower(GuiPlay& play, double tick, EntityPtr& tower) {
    EXPECT_TRUE(build_tower(play.store(), "5", "tower_archers_lvl1").ok());
    EXPECT_TRUE(play.play_until([&] {
        tower = tower_on_holder(play.store(), "5");
        return tower && tower->template_name == Name("tower_archers_lvl1");
    }, 5, tick));
    if (!tower) return nullptr;
    EntityPtr ice = play.store().services.db->create_entity("mod_boss_tower_block");
    ice->modifier->target_id = tower->id;
    queue_insert(play.store(), ice);
    EXPECT_TRUE(play.play_until([&] {
        return tower->tower->blocked && ice->render->sprites.front()->name == Name("loop");
    }, 3, tick));
    // Taps count from 0.11 s after that.
    play.frames(static_cast<int>(std::lround(0.2 / tick)), tick);
    return ice;
}

// Where the frame draws an entity's first sprite.
Vec2 drawn_at(const Entity& e) {
    const RenderFrame& f = *e.render->frames.front();
    return f.pos + f.offset;
}

class Stage10TowerIceShake : public ::testing::TestWithParam<double> {};

// Each counted tap shakes the drawn ice, never the tower under it, for a
// tenth of a second, by at most 4 units a side; a tap sooner than 0.11 s
// after a counted one is dropped: it neither shakes the ice nor brings it
// nearer to breaking.
TEST_P(Stage10TowerIceShake, ACountedTapShakesTheIceATenthOfASecondAndATooSoonTapNeither) {
    const double tick = GetParam();
    GuiPlay play(GuiPlayOptions{.level = "level10"});
    at_tick_length(play, tick);
    EntityPtr tower;
    const EntityPtr ice = frozen_tower(play, tick, tower);
    ASSERT_TRUE(ice && tower);
    const Vec2 still = drawn_at(*ice);
    const Vec2 tower_still = drawn_at(*tower);
    // Plays 0.4 s after a tap (with a second tap `again_after` s in, when
    // given): from when to when after the tap the ice was drawn off its
    // place, and by how much at most. A tap plays a screen frame of 1/30 s.
    struct Shake {
        double first = -1, last = -1, most = 0;
    };
    const auto tap_and_watch = [&](std::optional<double> again_after) {
        Shake s;
        const double tapped = play.store().tick_ts;
        tap(play, ice);
        for (double t = play.store().tick_ts - tapped; t < 0.4; t = play.store().tick_ts - tapped) {
            if (again_after && t > *again_after - 1e-9) {
                tap(play, ice);
                again_after.reset();
            } else {
                play.frames(1, tick);
            }
            const double off = distance(drawn_at(*ice), still);
            if (off > 1e-6) {
                if (s.first < 0) s.first = play.store().tick_ts - tapped;
                s.last = play.store().tick_ts - tapped;
            }
            s.most = std::max(s.most, off);
            EXPECT_EQ(drawn_at(*tower), tower_still) << "the tower stays still under its ice";
        }
        EXPECT_EQ(drawn_at(*ice), still) << "back in its place after the shake";
        return s;
    };
    const int needed = static_cast<int>(ice->extra.get("taps_to_remove").number_or(0));
    ASSERT_GE(needed, 2);
    for (int counted = 1; counted < needed; ++counted) {
        SCOPED_TRACE(counted);
        // The first comes with a second tap 0.067 s later, which is dropped.
        const Shake s = tap_and_watch(counted == 1 ? std::optional<double>(2.0 / 30) : std::nullopt);
        EXPECT_GT(s.most, 0.5) << "the ice shakes";
        EXPECT_LE(s.most, 4 * std::sqrt(2.0) + 1e-9);
        // The tap counts on the next tick and the shake starts on the one after.
        EXPECT_GT(s.first, 0);
        EXPECT_LE(s.first, 2.0 / 30 + 1e-9) << "it shakes at once";
        EXPECT_NEAR(s.last, 0.1, tick + 1e-9) << "for 0.1 s after the tap, once";
        EXPECT_FALSE(ice->render->frames.front()->hidden) << "the ice holds after " << counted << " counted taps of " << needed;
        EXPECT_TRUE(tower->tower->blocked);
    }
    tap(play, ice);
    EXPECT_TRUE(play.play_until([&] { return ice->render->frames.front()->hidden; }, 2 * tick + 1e-9, tick))
        << "the last counted tap breaks it";
    EXPECT_TRUE(play.play_until([&] { return !tower->tower->blocked; }, 1, tick));
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TickRates, Stage10TowerIceShake, ::testing::Values(1.0 / 30, 1.0 / 60));

// Particles of a trail the frame draws: with an image, seen, in the frame list.
int drawn_particles(const Store& store, const Entity& trail) {
    int n = 0;
    for (const std::shared_ptr<Particle>& p : trail.particle_system->particles) {
        const RenderFrame* f = p->f.get();
        if (!f || !f->ss || f->hidden || !(f->alpha > 0)) continue;
        n += std::any_of(store.render_frames.begin(), store.render_frames.end(),
                         [&](const std::shared_ptr<RenderFrame>& g) { return g.get() == f; });
    }
    return n;
}

class Stage10IcicleTrail : public ::testing::TestWithParam<double> {};

// Every icicle of a cluster leaves frost drawn behind it all the way down,
// on its own line of fall; once it lands its trail sheds no more and the
// frost already shed fades out, the trail gone with it.
TEST_P(Stage10IcicleTrail, EachFallingIcicleLeavesFrostBehindItUntilItLands) {
    const double tick = GetParam();
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    AtlasDb atlases{hub, ZQ_ART_DIR, nullptr};
    ASSERT_FALSE(atlases.load_group("go_stage10"));
    AtlasImageDb images{atlases};
    GuiPlay play(GuiPlayOptions{.level = "level10", .stage_images = &images});
    at_tick_length(play, tick);
    const EntityPtr controller = play.find("controller_stage_10_jt_icicles");
    ASSERT_TRUE(controller);
    // As the wave sheet asks for a barrage: one cluster at a random point.
    const Value one_random[] = {Value(1.0), Value(0.0), Value(0.0)};
    ASSERT_EQ(dispatch_event(play.store(), "stage_10_icicles", one_random), 1);
    struct Fall {
        EntityPtr icicle, trail;
        int most_drawn = 0, ahead = 0, drawn_on_landing = -1;
        double landed = -1, last_birth = -1, gone = -1;
    };
    std::map<EntityId, Fall> falls;
    const Store& store = play.store();
    play.play_until([&] {
        for (const auto& [id, e] : store.entities) {
            if (e->template_name == Name("decal_stage_10_jt_door_icicle")) falls.try_emplace(id, Fall{e, {}});
            if (e->particle_system && e->particle_system->track_id)
                if (auto f = falls.find(*e->particle_system->track_id); f != falls.end()) f->second.trail = e;
        }
        bool over = !falls.empty();
        for (auto& [id, f] : falls) {
            const bool falling = store.entities.contains(id);
            if (!falling && f.landed < 0) f.landed = store.tick_ts;
            over = over && f.gone >= 0;
            if (!f.trail || f.gone >= 0) continue;
            if (!store.entities.contains(f.trail->id)) {
                f.gone = store.tick_ts;
                continue;
            }
            const int drawn = drawn_particles(store, *f.trail);
            if (falling) {
                f.most_drawn = std::max(f.most_drawn, drawn);
                // Behind: above the icicle, on the line it falls along.
                const Vec2 at{f.icicle->pos->x, f.icicle->pos->y};
                const Vec2 from = *f.icicle->bullet->from;
                const Vec2 line = (at - from) * (1 / std::max(1e-9, distance(at, from)));
                for (const std::shared_ptr<Particle>& p : f.trail->particle_system->particles) {
                    const Vec2 d = p->pos - from;
                    if (p->pos.y < at.y - 5 || std::abs(d.x * line.y - d.y * line.x) > 6) ++f.ahead;
                }
            } else {
                if (f.drawn_on_landing < 0) f.drawn_on_landing = drawn;
                for (const std::shared_ptr<Particle>& p : f.trail->particle_system->particles)
                    f.last_birth = std::max(f.last_birth, p->ts);
            }
        }
        return over;
    }, 10, tick);
    ASSERT_EQ(static_cast<int>(falls.size()), static_cast<int>(controller->extra.get("icicles_per_cluster").number_or(0)));
    for (const auto& [id, f] : falls) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(f.trail) << "the icicle has a trail";
        EXPECT_GE(f.most_drawn, 4) << "frost drawn behind the falling icicle";
        EXPECT_EQ(f.ahead, 0) << "particles off the line of fall or ahead of the icicle";
        ASSERT_GE(f.landed, 0);
        EXPECT_GT(f.drawn_on_landing, 0) << "the frost shed stays a moment";
        EXPECT_LE(f.last_birth, f.landed) << "no frost shed after the landing";
        ASSERT_GE(f.gone, 0) << "the trail leaves once its frost faded";
        EXPECT_LE(f.gone - f.landed, f.trail->particle_system->particle_lifetime[1] + 3 * tick);
    }
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TickRates, Stage10IcicleTrail, ::testing::Values(1.0 / 30, 1.0 / 60));

// An enemy the player has tapped dives under the ice: its info bar goes
// with it, as it is now out of reach.
TEST(Stage10Puddles, TheInfoBarOfAnEnemyThatDivesUnderTheIceSlidesAway) {
    GuiPlay play(GuiPlayOptions{.level = "level10"});
    const EntityPtr puddle = play.find("aura_stage_10_puddle_entrance");
    ASSERT_TRUE(puddle);
    // One walking the ice road, a few steps before the hole.
    EntityPtr enemy;
    ASSERT_TRUE(play_calling_waves(play, [&] {
        for (const auto& [id, e] : play.store().entities) {
            if (!e->enemy || !e->nav_path || e->nav_path->pi != 2 || !e->ui || !e->ui->can_click || !e->health ||
                e->health->dead)
                continue;
            const double d = distance(Vec2{e->pos->x, e->pos->y}, Vec2{puddle->pos->x, puddle->pos->y});
            if (d > 60 && d < 140) enemy = e;
        }
        return enemy != nullptr;
    }, 120));
    tap(play, enemy);
    play.frames(20);
    ASSERT_EQ(play.gui->selected_entity(), enemy);
    ASSERT_NE(play.gui->infobar_type(), 0);
    const ZView* bar = play.view("infobar_view");
    ASSERT_TRUE(bar);
    const double shown_y = bar->pos.y;
    ASSERT_TRUE(play.play_until([&] { return enemy->extra.get("_passed_entrance").truthy(); }, 20));
    play.frames(20);
    EXPECT_EQ(play.gui->infobar_type(), 0);
    EXPECT_GT(bar->pos.y, shown_y) << "the bar slid out of the window";
}

}  // namespace
}  // namespace zq
