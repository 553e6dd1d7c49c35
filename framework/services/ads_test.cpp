// The rewarded video ads over a scripted native side, driven by the
// registry's polling, and the ad workflows over them: the provider tiers,
// the sound paused while a video plays and always given back, rewards paid
// into the slot only on success, the workflows' conditions, reward draws,
// history marks and gem factors.
#include "framework/services/ad_workflows.hpp"
#include "framework/services/client_test_kit.hpp"
#include "framework/services/rewarded_video.hpp"

namespace zq {
namespace {

// The scripted native side reads `has_ad`, `show_status` and `next_rid` at the time of each call,
// so a test steers it by assigning these members between steps. The counters and vectors gather
// what the services did in answer.
struct Ads : ::testing::Test, client_kit::ClientFixture {
    std::map<int, bool> has_ad;  // by native id
    int show_status = request_status::pending;
    int next_rid = 7;
    int paused = 0, resumed = 0;
    // Every test starts from 5 gems, which is why a paid reward of 20 is expected as 25 and one of
    // 7 as 12.
    TablePtr slot = Table::make_record({{"gems", 5}});
    int slot_saves = 0;
    bool underage = false, consent = true;
    // The fixed seed makes the provider choice and the reward draws repeat from run to run, so the
    // tolerances below cannot fail now and then.
    Random rng = Random::from_seed(5);
    // Both pointers stay null until the registry runs the factories given in `start_ads`.
    std::shared_ptr<RewardedVideoService> ads;
    std::shared_ptr<AdWorkflowsService> fullads;
    std::vector<std::string> finished, messages, events;
    std::optional<FullAdsLevel> level;
    TablePtr game_settings = Table::make_record({{"gems_factor_per_mode", Table::make({1, 0.5, 2})}});
    // Declared after the vectors it fills, so it is destroyed before them. An entry joins the
    // success flag in argument 1 with the status in argument 3, as in "failed:5".
    Subscription f = bus.subscribe(std::string(SGN_PS_AD_SHOW_VIDEO_FINISHED), [this](std::span<const Value> a) {
        finished.push_back(std::string(a[1].truthy() ? "ok:" : "failed:") + std::to_string(static_cast<int>(a[3].as_number())));
    });
    Subscription m = bus.subscribe(std::string(SGN_SHOP_SHOW_MESSAGE), [this](std::span<const Value> a) {
        messages.push_back(a[0].as_string());
    });

    Ads() {
        fake.answer("initService", true);
        fake.script = [this](const NativeOp& op, std::span<const Value> args) -> std::optional<NativeAnswer> {
            auto value = [](Value v) { return NativeAnswer{NativeAnswer::Kind::value, std::move(v)}; };
            // An id missing from the map is inserted as false, so a provider that a test leaves
            // out has no video.
            if (op.name == "has_video_ad") return value(has_ad[static_cast<int>(args[0].as_number())]);
            if (op.name == "create_request_show_video_ad") return value(next_rid);
            if (op.name == "get_request_status") return value(show_status);
            return std::nullopt;
        };
    }
    // `params` is pasted between the braces of the entry's params table, so it must be a list of
    // fields without outer braces. The default puts `a` alone in the first tier and `b` with `c`
    // in a pool behind it.
    void start_ads(const std::string& params =
                       R"(providers = { a = { enabled = true, srvid = 11, srvparams = { app = "x" } },
                                        b = { enabled = true, srvid = 12 }, c = { enabled = true, srvid = 13 },
                                        off = { srvid = 14 } },
                          prio = { "a", { "b", "c" } })",
                   bool with_workflows = false) {
        ServiceModules mods;
        mods["platform_services_ads"] = [this] {
            AdsSetup a;
            a.pause_sound = [this] { ++paused; };
            a.resume_sound = [this] { ++resumed; };
            // The slot is fetched by a callback rather than handed over, and the second callback
            // counts the saves.
            a.slot = RewardSlot{[this] { return slot; }, [this](bool) { ++slot_saves; }};
            a.is_underage = [this] { return underage; };
            a.has_consent = [this] { return consent; };
            a.rng = &rng;
            return ads = std::make_shared<RewardedVideoService>(setup("platform_services_ads"), a);
        };
        mods["platform_services_fullads"] = [this] {
            FullAdsSetup s;
            s.rng = &rng;
            // The ads service is looked up at each use, so the workflows get null when the role is
            // absent instead of a stale pointer.
            s.ads = [this]() -> VideoAdProvider* { return dynamic_cast<RewardedVideoService*>(reg->find("ads")); };
            // The key is dropped from the record; an entry reads "name=value".
            s.log_event = [this](const std::string& n, const std::string&, const std::string& v) {
                events.push_back(n + "=" + v);
            };
            s.level = [this] { return level; };
            s.active_slot = [this] { return slot; };
            s.game_settings = game_settings;
            return fullads = std::make_shared<AdWorkflowsService>(setup("platform_services_fullads"), s);
        };
        std::string entries = "ads = { enabled = true, name = \"ads\", src = \"platform_services_ads\", params = { " +
                              params + " } }";
        if (with_workflows)
            entries += ", fullads = { enabled = true, name = \"fullads\", src = \"platform_services_fullads\" }";
        start(std::move(mods), entries);
    }
    // One pass is long enough for the registry to poll a pending request, so a changed
    // `show_status` is expected to take effect after a single call.
    void pass() { step(3.5); }
};

TEST_F(Ads, TiersChooseTheFirstReadyProviderAndAPoolAtRandom) {
    start_ads();
    ASSERT_TRUE(ads && ads->inited);
    EXPECT_EQ(ads->providers().size(), 3u);  // "off" is not enabled
    struct Case {
        std::map<int, bool> ready;
        std::vector<std::string> allowed;  // empty: none
    } cases[] = {
        {{{12, true}, {13, true}}, {"b", "c"}},
        {{{11, true}, {12, true}, {13, true}}, {"a"}},
        {{{13, true}}, {"c"}},  // a pool with one ready
        {{}, {}},
    };
    for (const Case& c : cases) {
        has_ad = c.ready;
        std::set<std::string> seen;
        // With two ready providers in a pool, an even draw misses one of them in 20 tries about
        // twice in a million, so the set can be compared exactly.
        for (int i = 0; i < 20; ++i) {
            const auto p = ads->get_provider_with_video_ad("interstitial");
            // No provider is recorded as the empty string, which is how the last case expects a
            // set holding just "".
            seen.insert(p.value_or(""));
        }
        const std::set<std::string> want = c.allowed.empty() ? std::set<std::string>{""}
                                                             : std::set<std::string>(c.allowed.begin(), c.allowed.end());
        // Equality checks both directions: nothing outside the first ready tier is chosen, and
        // each ready member of a pool is chosen at some point.
        EXPECT_EQ(seen, want);
    }
    // A remote list replaces the entry's whole, even naming nothing configured.
    has_ad = {{11, true}};
    // The list is set after the start, so this also shows that it is read at the time of the
    // choice. `a` has a video but is not named, so nothing is returned.
    remote["ads_prio"] = services_table(R"({ "z" })");
    EXPECT_FALSE(ads->get_provider_with_video_ad("rewarded"));
}

TEST_F(Ads, AShownVideoPaysOnSuccessAndAlwaysGivesTheSoundBack) {
    start_ads();
    has_ad = {{11, true}};
    const Value data = services_table(R"({ rewards = { gems = 20 } })");
    struct Case {
        int status;
        const char* signal;
        double gems;
    } cases[] = {
        {request_status::success, "ok:0", 25},
        {5, "failed:5", 5},
        {request_status::no_request, "failed:-1", 5},  // the native side forgot it
    };
    // The cases share one service, so gems, signals and counters are put back first, and each case
    // must end with no request left pending.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        slot->set("gems", 5);
        finished.clear();
        paused = resumed = 0;
        show_status = request_status::pending;
        ASSERT_TRUE(ads->show_video_ad("a", data, "rewarded"));
        EXPECT_EQ(paused, 1);
        // Ten minutes of video never time out.
        for (int i = 0; i < 200; ++i) pass();
        EXPECT_EQ(resumed, 0);
        EXPECT_TRUE(finished.empty());
        // The request ends only now, and its status travels unchanged into the signal: 5 gives
        // "failed:5" and leaves the 5 gems alone.
        show_status = c.status;
        pass();
        EXPECT_EQ(resumed, 1);
        EXPECT_EQ(finished, std::vector<std::string>{c.signal});
        EXPECT_EQ(slot->get("gems"), Value(c.gems));
        EXPECT_TRUE(pending_of(*ads).empty());
    }
    // A refused request pauses nothing and signals nothing.
    next_rid = -3;
    paused = 0;
    EXPECT_FALSE(ads->show_video_ad("a", data, "rewarded"));
    EXPECT_EQ(paused, 0);
}

TEST_F(Ads, TheUnderageAndConsentFlagsGoBeforeEachStartAndOnlyWhenTrue) {
    underage = true;
    consent = false;
    start_ads(R"(providers = { a = { enabled = true, srvid = 11 } })");
    std::vector<std::string> params;
    // The recorded calls are walked in order, so the vector proves that the flag came before the
    // start. Consent is false here and must leave no entry at all.
    for (const NativeCall& call : fake.calls) {
        if (call.method == "setServiceParam") params.push_back(call.args[0].as_string() + "=" + call.args[1].as_string());
        if (call.method == "initService" && call.args[0] == Value(11)) params.push_back("init");
    }
    EXPECT_EQ(params, (std::vector<std::string>{"underage=true", "init"}));
    // Without `providers` the start fails, so the role cannot be found afterwards.
    start_ads("prio = {}");
    EXPECT_FALSE(reg->find("ads"));
    EXPECT_TRUE(logged(LogLevel::error, "ads requires params.providers"));
}

struct Workflows : Ads {
    void start_workflows(const std::string& workflows) {
        // The remote list is set before the services start, so it is already there when the
        // workflows initialise.
        remote["fullads_workflows"] = services_table(workflows);
        start_ads(R"(providers = { a = { enabled = true, srvid = 11 } })", true);
        ASSERT_TRUE(fullads && fullads->inited);
    }
    // A context without a list and a list with nothing on offer both come out empty here, so a
    // test that must tell them apart calls `get_workflows` itself.
    std::vector<std::string> offered(const std::string& context) {
        std::vector<std::string> ids;
        for (const Value& w : fullads->get_workflows(context).value_or(std::vector<Value>{}))
            ids.emplace_back(w.as_table()->get("id").as_string());
        return ids;
    }
};

TEST_F(Workflows, ConditionsDecideWhatIsOffered) {
    start_workflows(R"({ map = {
        { id = "empty", conditions = {} },
        { id = "or_empty", conditions = { OR = {} } },
        { id = "unknown", conditions = { no_such_check = 1 } },
        { id = "off", conditions = { disabled = true } },
        { id = "any", conditions = { disabled = "any" } },
        { id = "ads", conditions = { rewarded_ads_available = true } },
        { id = "plays", conditions = { player_played_levels_since_shown = 2 } },
        { id = "fresh", conditions = { seconds_passed_since_shown = 3600 } },
        { id = "restarts", conditions = { game_was_restarted_gt_times = 0, game_defeats_eq = -1 } },
    } })");
    // Empty conditions pass, an empty OR fails, and an unknown check does not block. `fresh`
    // passes because it was never shown, while `plays` needs an earlier showing to count from.
    EXPECT_EQ(offered("map"), (std::vector<std::string>{"empty", "unknown", "any", "fresh"}));
    EXPECT_FALSE(fullads->get_workflows("shop"));
    has_ad = {{11, true}};
    // The touch marks `plays` as shown at a count of 0. The victory and the defeat then raise the
    // count to 2, which meets its condition, so the touch has to come first.
    bus.emit(SGN_FULLADS_WORKFLOW_ICON_TOUCHED, "plays");
    bus.emit("game-victory");
    bus.emit("game-defeat");
    bus.emit(SGN_FULLADS_REWARDS_SHOWN, services_table(R"({ id = "fresh" })"), "reward");
    // `defeat_count` stays unset, and the condition value -1 is expected to match that; 2 restarts
    // exceed 0.
    level = FullAdsLevel{.restart_count = 2};
    EXPECT_EQ(offered("map"), (std::vector<std::string>{"empty", "unknown", "any", "ads", "plays", "restarts"}));
    // `fresh` dropped out when its reward was shown; 3601 seconds later its 3600 have passed and
    // it returns.
    wall += 3601;
    EXPECT_EQ(offered("map"), (std::vector<std::string>{"empty", "unknown", "any", "ads", "plays", "fresh", "restarts"}));
    EXPECT_EQ(global->get("fullads").as_table()->get("plays_count_when_shown_for_plays"), Value(0));
}

TEST_F(Workflows, RewardsAreDrawnAndScaledByTheLevelsGems) {
    start_workflows(R"({ victory = {
        { id = "half", rewards_list = { { chance = 0.5, gems = 1 }, { chance = 0.5, gems_multiplier = 2 } } },
        { id = "some", rewards_list = { { chance = 0.2, gems = 1 }, { chance = 0.3, gems = 2 } } },
    } })");
    level = FullAdsLevel{.gems_collected = 30};
    int none = 0, doubled = 0;
    // Each call draws anew. The chances of `some` add up to 0.5, so about 200 of 400 draws give
    // nothing; the standard deviation is 10, which makes the tolerance of 50 five of them.
    for (int i = 0; i < 400; ++i) {
        const std::vector<Value> wfs = *fullads->get_workflows("victory");
        const Table* half = wfs[0].as_table()->get("rewards").if_table();
        ASSERT_TRUE(half);  // chances adding up to 1 always draw
        if (half->has("gems_multiplier")) {
            ++doubled;
            // The multiplier 2 on 30 collected gems gives 60 extra, and the total adds the 30
            // already collected.
            EXPECT_EQ(half->get("gems"), Value(60));
            EXPECT_EQ(half->get("total_gems"), Value(90));
        }
        if (!wfs[1].as_table()->has("rewards")) ++none;
    }
    EXPECT_NEAR(doubled, 200, 50);
    EXPECT_NEAR(none, 200, 50);
    level.reset();  // on the map: no level, no gems
    for (int i = 0; i < 50; ++i) {
        const std::vector<Value> wfs = *fullads->get_workflows("victory");
        const Table* r = wfs[0].as_table()->get("rewards").if_table();
        if (r->has("gems_multiplier")) {
            EXPECT_EQ(r->get("gems"), Value(0));
            EXPECT_EQ(r->get("total_gems"), Value(0));
        }
    }
}

TEST_F(Workflows, APreviewWithoutRewardsPlaysAtOnceAndARewardedOnePaysThroughTheAds) {
    start_workflows(R"({ map = {
        { id = "inter" },
        { id = "gift", skip_preview = true, rewards = { gems = 7 } },
    } })");
    const std::vector<Value> wfs = *fullads->get_workflows("map");
    // No ad ready: the reward error, and the ads are asked to cache.
    fullads->do_fullads_workflow(wfs[0], "preview");
    EXPECT_EQ(messages, std::vector<std::string>{"reward_error"});
    EXPECT_EQ(fake.methods().back(), "cacheVideoAd");
    has_ad = {{11, true}};
    // `skip_preview` sends the rewarded workflow straight to the video, so the sound is paused
    // within this call.
    fullads->do_fullads_workflow(wfs[1], "preview");
    EXPECT_EQ(paused, 1);
    show_status = request_status::success;
    pass();
    EXPECT_EQ(slot->get("gems"), Value(12));
    EXPECT_EQ(finished, std::vector<std::string>{"ok:0"});
    // `inter` logged its preview but no play, since no ad was ready for it.
    EXPECT_EQ(events, (std::vector<std::string>{"zq_fullads_preview=inter", "zq_fullads_preview=gift",
                                                "zq_fullads_play_ad=gift"}));
    bool after = false;
    // With no rewards to show, the callback runs before the call returns, so capturing a local by
    // reference is fine here.
    fullads->do_fullads_workflow(wfs[0], "reward", [&] { after = true; });
    EXPECT_TRUE(after);
}

TEST_F(Workflows, RemoteGemFactorsMultiplyTheGamesOwnOnes) {
    start_workflows("{ map = {} }");
    remote["fullads_gems_factors_per_mode"] = services_table("{ 2, 2, 2 }");
    bus.emit(SGN_REMOTE_CONFIG_UPDATED);
    remote["fullads_gems_factors_per_mode"] = services_table("{ 3, 1, 1 }");
    bus.emit(SGN_REMOTE_CONFIG_UPDATED);
    // The second update starts from the kept original: 1, 0.5, 2 times 3, 1, 1 gives 3, 0.5, 2.
    // Multiplying the first result of 2, 1, 4 would give 6, 1, 4.
    EXPECT_TRUE(game_settings->get("gems_factor_per_mode").as_table()->deep_equals(*Table::make({3, 0.5, 2})));
    EXPECT_TRUE(game_settings->get("gems_factor_per_mode_original").as_table()->deep_equals(*Table::make({1, 0.5, 2})));
}

}  // namespace
}  // namespace zq
