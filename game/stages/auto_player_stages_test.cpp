// The automatic test player on the game's own stages: it taps the objects
// that mark themselves for its taps on the tick they answer one and again
// at a quick hand's pace while they keep answering, which saves stage 22's
// harassed archers; it buys the powers of the towers a stage places in
// their ring's order, which raises stage 23's bear; and it takes those
// towers' other ring offers, each seen by what it brings onto the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/core/signal.hpp"
#include "framework/templates/templates.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

constexpr double k_runner_tick = 1.0 / 30;

bool tappable(const Entity& e) {
    return !e.pending_removal && e.ui && e.ui->can_click && (!e.user_selection || e.user_selection->allowed);
}

// Every object of a run that marks itself for the player's taps gets a
// probe among its click proxies: a tap on the object shows on the probe,
// whose `clicked` nothing else reads, until the watch takes it. The watch
// starts on an object once its probe stands in the world; an object that
// answers taps by then counts as tapped then.
class TapWatch {
public:
    struct Seen {
        int spells = 0;           ///< times it began answering taps
        int taps = 0;
        int waiting = 0;          ///< objects answering taps now, untapped since they began
        double worst_first = 0;   ///< longest wait from answering to the first tap
        double worst_repeat = 0;  ///< longest gap between taps while it kept answering
        int late = 0;             ///< spells that went untapped past first_within
    };

    // A tap comes on the tick the object answers or the next (its routine
    // may run after the player's within a tick); it repeats every 0.2 s,
    // one tick late at most.
    TapWatch(Store& store, double tick) : first_within(2 * tick + 1e-6), repeat_within(0.2 + tick + 1e-6), m_store(store) {}

    void look() {
        const double now = m_store.tick_ts;
        for (auto& [name, s] : seen) s.waiting = 0;
        for (const auto& [id, e] : m_store.entities) {
            if (!e->ui || !e->extra.get("auto_player_taps").truthy()) continue;
            auto [it, fresh] = m_objects.try_emplace(id);
            Object& o = it->second;
            Seen& s = seen[std::string(e->template_name.view())];
            const bool now_tappable = tappable(*e);
            if (fresh) {
                o.probe = m_store.services.db->create_entity("decal");
                o.probe->ui = Ref<Ui>::make();
                o.probe->render->sprites[0]->hidden = true;
                queue_insert(m_store, o.probe);
                e->ui->click_proxies.push_back(o.probe->id);
                continue;
            }
            if (!o.ready) {
                o.ready = m_store.entities.contains(o.probe->id);
                o.was_tappable = now_tappable;
                if (now_tappable) o.last_tap = now;
                continue;
            }
            const bool tapped = o.probe->ui->clicked;
            o.probe->ui->clicked = false;
            if (now_tappable && !o.was_tappable) {
                ++s.spells;
                o.since = now;
                o.last_tap.reset();
                o.counted_late = false;
            }
            if (tapped) {
                ++s.taps;
                if (!o.last_tap) s.worst_first = std::max(s.worst_first, now - o.since);
                else s.worst_repeat = std::max(s.worst_repeat, now - *o.last_tap);
                o.last_tap = now;
            } else if (now_tappable && !o.last_tap) {
                ++s.waiting;
                if (now - o.since > first_within && !o.counted_late) {
                    ++s.late;
                    o.counted_late = true;
                }
            } else if (now_tappable) {
                s.worst_repeat = std::max(s.worst_repeat, now - *o.last_tap);
            }
            o.was_tappable = now_tappable;
        }
    }

    const double first_within;
    const double repeat_within;
    std::map<std::string, Seen> seen;

private:
    struct Object {
        EntityPtr probe;
        bool ready = false;
        bool was_tappable = false;
        bool counted_late = false;
        double since = 0;
        std::optional<double> last_tap;
    };
    Store& m_store;
    std::map<EntityId, Object> m_objects;
};

void expect_prompt(const TapWatch& watch) {
    for (const auto& [t, s] : watch.seen) {
        SCOPED_TRACE(t);
        EXPECT_EQ(s.late, 0) << "answered taps and waited for one";
        EXPECT_LE(s.worst_first, watch.first_within);
        EXPECT_LE(s.worst_repeat, watch.repeat_within);
    }
}

struct Marked {
    const char* object;  ///< a marked template
    int spells;          ///< times it must begin answering taps after the watch starts on it
    int taps;            ///< taps it must get at least
};

struct TapCase {
    const char* level;
    std::vector<Marked> objects;
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.level; }

class AutoPlayerTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P(AutoPlayerTaps, EachMarkedObjectIsTappedOnceItAnswersAndAgainWhileItDoes) {
    const TapCase& c = GetParam();
    StageRunOptions o = stage_play_kit::seeded_options(c.level, GAME_MODE_CAMPAIGN);
    o.auto_player = true;
    StageRun run(stage_play_kit::shared_stage_program(), o);
    TapWatch watch(run.store(), k_runner_tick);
    const auto enough = [&] {
        for (const Marked& m : c.objects) {
            const auto it = watch.seen.find(m.object);
            if (it == watch.seen.end() || it->second.spells < m.spells || it->second.taps < m.taps ||
                it->second.waiting > 0)
                return false;
        }
        return true;
    };
    while (!run.over() && !enough()) {
        run.tick();
        watch.look();
    }
    for (const Marked& m : c.objects) {
        SCOPED_TRACE(m.object);
        const TapWatch::Seen s = watch.seen[m.object];
        EXPECT_GE(s.spells, m.spells) << "answered taps less often";
        EXPECT_GE(s.taps, m.taps);
    }
    expect_prompt(watch);
    EXPECT_EQ(run.report().errors, 0);
}

// Each object twice at least, so a second spell shows one that answers
// again is tapped again; the owl answers from the start and for good, the
// monkey anew after each of its first two dances.
INSTANTIATE_TEST_SUITE_P(
    Stages, AutoPlayerTaps,
    ::testing::Values(TapCase{"level13", {{"tower_stage_13_sunray_tower", 2, 2}}},
                      TapCase{"level16", {{"tower_stage_16_treant_killer", 2, 2}}},
                      TapCase{"level18", {{"mod_stage_18_vuduva_tower_jail", 2, 4}}},
                      TapCase{"level19", {{"decal_stage_19_owl", 0, 3}}},
                      TapCase{"level20", {{"decal_stage_20_monkey", 2, 2}}},
                      TapCase{"level22", {{"decal_stage_22_elf_trigger", 2, 2}, {"decal_stage_22_elf_archer", 2, 10}}},
                      TapCase{"level23",
                              {{"decal_stage_23_brewer_mushroom_azul", 2, 2},
                               {"decal_stage_23_brewer_mushroom_amarillo", 2, 2},
                               {"decal_stage_23_brewer_mushroom_rojo", 2, 2}}},
                      TapCase{"level24", {{"decal_stage_24_faro", 2, 2}}}),
    [](const ::testing::TestParamInfo<TapCase>& c) { return std::string(c.param.level); });

// The ring offers of the stage towers other than their powers, each seen by
// what it brings onto the field: a repaired tower, a paid call's soldier, a
// won bet's gold, an aimed shot's missile.
struct OfferCase {
    const char* level;
    const char* brought;  ///< a template that comes only once the offer is taken
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.level << " " << c.brought; }

class AutoPlayerOffers : public ::testing::TestWithParam<OfferCase> {};

TEST_P(AutoPlayerOffers, TakesEachStageTowersRingOffer) {
    const OfferCase& c = GetParam();
    StageRunOptions o = stage_play_kit::seeded_options(c.level, GAME_MODE_CAMPAIGN);
    o.auto_player = true;
    o.max_seconds = 600;
    StageRun run(stage_play_kit::shared_stage_program(), o);
    bool seen = false;
    while (!run.over() && !seen) {
        run.tick();
        seen = !find_all_t(&run.store(), c.brought).empty();
    }
    EXPECT_TRUE(seen) << "nothing the offer brings in " << run.store().tick_ts << " s";
    EXPECT_EQ(run.report().errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, AutoPlayerOffers,
                         ::testing::Values(OfferCase{"level07", "soldier_stage_07_barn"},
                                           OfferCase{"level08", "bullet_stage_08_catapult"},
                                           OfferCase{"level11", "aura_stage_11_camp_fire_arrow_fire"},
                                           OfferCase{"level13", "tower_stage_13_sunray_obelisk"},
                                           OfferCase{"level14", "tower_stage_14_armory"},
                                           OfferCase{"level17", "soldier_stage_17_paladin_recruit"},
                                           OfferCase{"level17", "decal_stage_17_joust_gold_reward"}),
                         [](const ::testing::TestParamInfo<OfferCase>& c) {
                             return std::string(c.param.level) + "_" + std::to_string(c.index);
                         });

class AutoPlayerOnTheStagesGold : public ::testing::TestWithParam<int> {};

// With the stage's own gold it prices every order before giving it: no
// order for a level a tower line lacks, so nothing is logged.
TEST_P(AutoPlayerOnTheStagesGold, PlaysTheStageWithoutAnError) {
    char level[16];
    std::snprintf(level, sizeof level, "level%02d", GetParam());
    StageRunOptions o = stage_play_kit::seeded_options(level, GAME_MODE_CAMPAIGN);
    o.auto_player = o.auto_player_real = true;
    const StageReport r = run_stage(stage_play_kit::shared_stage_program(), o);
    EXPECT_FALSE(r.outcome.empty()) << "the run came to no end";
    EXPECT_EQ(r.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, AutoPlayerOnTheStagesGold, ::testing::Range(1, 25));

class AutoPlayerTapsAtTickRates : public ::testing::TestWithParam<double> {};

// The eggs of stages 19 and 20, marked as their level data mark them, at 30
// and 60 ticks a second: the owl counts taps that come while it plays a
// click, the monkey takes none then, and both are found by the player's
// taps alone.
TEST_P(AutoPlayerTapsAtTickRates, TheEggsAreTappedAtTheSamePaceAndFound) {
    const double tick = GetParam();
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    behaviour_test::BehaviourStage b(parts.behaviours, parts.templates);
    b.start(tick);
    for (const auto& [t, at] : {std::pair{"decal_stage_19_owl", Vec2{200, 300}}, std::pair{"decal_stage_20_monkey", Vec2{600, 300}}})
        b.spawn_at(t, at)->extra.set("auto_player_taps", true);
    b.spawn("tool_auto_player");
    int eggs = 0;
    std::vector<Subscription> subs;
    for (const char* egg : {"easter_egg_owl_stage_19", "easter_egg_monkey_stage_20"})
        subs.push_back(b.store().services.signals->subscribe(egg, [&](std::span<const Value>) { ++eggs; }));
    TapWatch watch(b.store(), tick);
    // Three clicks of 1/3 s each at the scene's animation rate and the
    // monkey's last second and a third of play: well within 4 s.
    b.ticks_until([&] {
        watch.look();
        return eggs == 2;
    }, static_cast<int>(4 / tick));
    EXPECT_GE(watch.seen["decal_stage_20_monkey"].spells, 2) << "answers again after each dance";
    EXPECT_GE(watch.seen["decal_stage_20_monkey"].taps, 2);
    EXPECT_GE(watch.seen["decal_stage_19_owl"].taps, 2);
    expect_prompt(watch);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TickRates, AutoPlayerTapsAtTickRates, ::testing::Values(1.0 / 30, 1.0 / 60));

// Stage 22 whole: its taps save every harassed archer, which the stage
// answers with its all-saved signal, and none is lost to a harasser.
TEST(AutoPlayerOnStage22, SavesEveryHarassedArcher) {
    StageRunOptions o = stage_play_kit::seeded_options("level22", GAME_MODE_CAMPAIGN);
    o.auto_player = true;
    StrictStageRun run(stage_play_kit::shared_stage_program(), o);
    Store& store = run.store();
    int all_saved = 0;
    const Subscription sub =
        store.services.signals->subscribe("tower-defense-stage22", [&](std::span<const Value>) { ++all_saved; });
    std::set<std::string> shown;
    while (!run.over()) {
        run.tick();
        for (const EntityPtr& a : find_all_t(&store, "decal_stage_22_elf_archer"))
            shown.insert(std::string(a->render->sprites[0]->name.view()));
    }
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(all_saved, 1);
    EXPECT_TRUE(shown.contains("harraser_fight")) << "no archer was harassed";
    EXPECT_TRUE(shown.contains("elf_win"));
    EXPECT_FALSE(shown.contains("harraser_win")) << "an archer was lost";
    EXPECT_EQ(run.report().errors, 0);
}

// Stage 23: the druid tower's powers are bought level by level in its
// ring's order (skill_a, then skill_b), through the ring's purchase, on
// the kept gold and on the stage's own; skill_b raises the bear and then
// the stronger one.
TEST(AutoPlayerOnStage23, BuysTheDruidsPowersInTheRingsOrderAndRaisesTheBear) {
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "stage's own gold" : "kept gold");
        StageRunOptions o = stage_play_kit::seeded_options("level23", GAME_MODE_CAMPAIGN);
        o.auto_player = true;
        o.auto_player_real = real;
        StrictStageRun run(stage_play_kit::shared_stage_program(), o);
        Store& store = run.store();
        // Level by level in the ring's order: skill_b never ahead of
        // skill_a, skill_a never two ahead.
        double a = 0, b = 0;
        while (!run.over() && (a < 2 || b < 2)) {
            run.tick();
            const EntityPtr druid = stage_play_kit::first(store, "tower_stage_23_druid");
            if (!druid) continue;
            a = druid->powers->extra.get("skill_a").if_table()->get("level").number_or(0);
            b = druid->powers->extra.get("skill_b").if_table()->get("level").number_or(0);
            ASSERT_TRUE(b <= a && a <= b + 1) << "skill_a " << a << ", skill_b " << b << " at " << store.tick_ts;
        }
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, 2);
        // The stronger bear walks out of the upgrade.
        stage_play_kit::tick_until(run, [&] {
            return !find_all_t(&store, "soldier_stage_23_druid_bear_2").empty();
        }, 30 * 10);
        EXPECT_EQ(find_all_t(&store, "soldier_stage_23_druid_bear_2").size(), 1u);
        EXPECT_EQ(run.report().errors, 0);
    }
}

}  // namespace
}  // namespace zq::game
