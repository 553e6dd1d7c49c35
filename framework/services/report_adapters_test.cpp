// The analytics and attribution adapters over a scripted native side,
// started by the registry: the events and their pairs as the native side
// receives them, the age class asked at each event, the consent outcomes,
// and the attribution's start order with and without the consent platform.
#include "framework/services/analytics_adapter.hpp"
#include "framework/services/attribution_adapter.hpp"
#include "framework/services/consent_platform_service.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// The adapters ask underage, in_stage and stage through callbacks, so a test may change these
// after start() and the next event uses the new value. platform, dev_key and upgrades are read
// when a module factory runs, so a test sets them before start(). Members are built in declaration
// order and destroyed in reverse: bridge needs fake before it, and subs goes before signals, the
// list its callbacks write to.
struct ReportAdapters : ::testing::Test, RegistryFixture {
    FakeNativeLayer fake;
    NativeBridge bridge{fake, Logger(hub, "jni_android")};
    bool underage = false;
    bool in_stage = false;
    std::optional<StageFacts> stage;
    UpgradeTreeSource upgrades;
    std::string platform = "android";
    std::string dev_key = "AbCdEfGhIjKlMnOpQrStUv";
    std::shared_ptr<AnalyticsAdapter> analytics;
    std::shared_ptr<AttributionAdapter> attribution;
    std::shared_ptr<ConsentPlatformService> cmp;
    std::unique_ptr<ServiceRegistry> reg;
    std::vector<std::string> signals;
    std::vector<Subscription> subs;

    ReportAdapters() {
        // The usual answer, so that the native start succeeds; the test of a failed start takes it
        // back.
        fake.answer("initService", true);
        for (const char* s : {"ftue-step", "sgn-ps-appsflyer-init-finished"})
            subs.push_back(bus.subscribe(s, [this, s](std::span<const Value> a) {
                // A signal without arguments is kept as its bare name, and one with arguments as
                // name:first, such as ftue-step:att. Further arguments are not recorded.
                signals.push_back(std::string(s) + (a.empty() ? "" : ":" + std::string(a[0].string_or(""))));
            }));
    }

    // Takes the text of the registry entries, wraps it in a platform_services table and starts the
    // services it names. A test may call it again after a shutdown; the new registry then replaces
    // the old one.
    void start(const std::string& entries) {
        ServiceModules m;
        // The assignment's value is returned, so the registry and the fixture share one instance,
        // and a test can call the adapter directly by its own type.
        m["platform_services_firebase_a"] = [this] {
            return analytics = std::make_shared<AnalyticsAdapter>(
                       AnalyticsAdapterSetup{.bridge = bridge,
                                             .bus = bus,
                                             .log = Logger(hub, "platform_services_firebase_a"),
                                             .platform = platform,
                                             .is_underage = [this] { return underage; },
                                             .stage = [this] { return stage; },
                                             .in_stage = [this] { return in_stage; },
                                             .upgrades = upgrades});
        };
        // The consent platform is looked up by role each time the adapter asks, so an entry list
        // without cmp gives null here instead of a stale pointer.
        m["platform_services_appsflyer"] = [this] {
            return attribution = std::make_shared<AttributionAdapter>(AttributionAdapterSetup{
                       .bridge = bridge,
                       .bus = bus,
                       .log = Logger(hub, "platform_services_appsflyer"),
                       .platform = platform,
                       .is_underage = [this] { return underage; },
                       .cmp = [this] { return dynamic_cast<ConsentPlatformService*>(reg->find("cmp")); },
                       .stage = [this] { return stage; },
                       .dev_key = dev_key});
        };
        m["platform_services_gump"] = [this] {
            return cmp = std::make_shared<ConsentPlatformService>(bridge, bus, [this] { return now; },
                                                                  Logger(hub, "platform_services_gump"));
        };
        // The attribution's cmp lookup goes through reg, so the assignment has to come before
        // init() starts the services.
        reg = registry(std::move(m), "{ platform_services = {" + entries + "} }");
        reg->init();
    }
    void start_analytics(const std::string& params = "") {
        start(R"(analytics = { enabled = true, name = "fba", src = "platform_services_firebase_a", params = {)" +
              params + "} },");
    }
    // The events the native side received: "name|k==v;;k==v".
    std::vector<std::string> events(const char* method = "logAnalyticsEventMultiparam") const {
        std::vector<std::string> out;
        for (const NativeCall& c : fake.calls)
            if (c.method == method) {
                // The first argument is left out; the second is the event's name and the third its
                // pairs, or the parameter's name for logAnalyticsEvent.
                std::string line = c.args[1].as_string() + "|" + c.args[2].as_string();
                // Calls with a fourth argument get one more bar: af_level_achieved, af_level and 7
                // become af_level_achieved|af_level|7.
                if (c.args.size() > 3) line += "|" + c.args[3].as_string();
                out.push_back(line);
            }
        return out;
    }
    std::vector<std::string> params_set() const {
        std::vector<std::string> out;
        // Kept in call order, so a comparison with the whole list checks the order of the
        // parameters as well as their values.
        for (const NativeCall& c : fake.calls)
            if (c.method == "setServiceParam") out.push_back(c.args[0].as_string() + "=" + c.args[1].as_string());
        return out;
    }
};

TEST_F(ReportAdapters, StageEventsCarryTheTeamTheAgeAndTheInstallSource) {
    // The answer must be in place before the start, since the log line about the install source is
    // expected as soon as start_analytics() returns.
    fake.answer("getInstallerPackageName", "com.android.vending");
    start_analytics();
    ASSERT_NE(reg->find("analytics"), nullptr);
    EXPECT_TRUE(logged(LogLevel::info, "install_source: store (installer package: com.android.vending)"));
    stage = StageFacts{.level_idx = 7, .level_mode = 1, .level_difficulty = 2, .lives = 18, .player_gold = 250,
                        .gems_collected = 3, .wave_group_number = 12, .team = {"hero_a", "hero_b"},
                        .towers = {"t1", "t2", "t3"}, .items = {"bomb"}};
    bus.emit("game-victory");
    underage = true;  // asked at the moment of each event
    bus.emit("game-defeat");
    // The lists are filled up to fixed widths of four heroes, five towers and three items. With
    // two heroes, three towers and one item given, the remaining slots are still sent, with
    // nothing after the ==.
    const std::string team = "hero_1==hero_a;;hero_2==hero_b;;hero_3==;;hero_4==;;tower_1==t1;;tower_2==t2;;"
                             "tower_3==t3;;tower_4==;;tower_5==;;item_1==bomb;;item_2==;;item_3==";
    const std::string r = "level_idx==7;;level_mode==1;;level_difficulty==2";
    // No mapped bit fields in this build: no upgrade-tree pairs.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "zq_game_win|" + r + ";;gems==3;;lives==18;;gold==250;;" + team +
                                ";;age==overage;;install_source==store",
                            "zq_game_defeat|" + r + ";;lives==18;;gold==250;;" + team +
                                ";;wave==12;;age==underage;;install_source==store"}));
    EXPECT_EQ(fake.methods().front(), "setCrashCollection");  // before the native start
}

TEST_F(ReportAdapters, UpgradeTreesJoinTheirBitFieldsWhenTheTreeOffersThem) {
    upgrades = UpgradeTreeSource{.tower_trees = [] { return std::vector<std::string>{"archer", "mage"}; },
                                 .bitfield = [](const std::string& t) -> std::int64_t {
                                     // mage yields 0 to show that an empty bit field is still
                                     // written into the list and not skipped. The final 3 is what
                                     // the power fire gets.
                                     return t == "archer" ? 5 : t == "mage" ? 0 : t == "hero_a" ? 9 : 3;
                                 }};
    platform = "linux";  // no installer query here: no install source
    start_analytics();
    stage = StageFacts{.level_idx = 2, .team = {"hero_a"}, .powers = {"fire"}, .team_xp = {40.9},
                        .powers_xp = {7.2}};
    bus.emit("game-quit");
    const std::vector<std::string> e = events();
    ASSERT_EQ(e.size(), 1u);
    // Towers are bare bit fields joined by a comma, 5 for archer and 0 for mage. A hero is
    // bits:xp, so hero_a gives 9:40, and a spell is name:bits:xp, so fire gives fire:3:7. The
    // experience loses its fraction: 40.9 becomes 40 and 7.2 becomes 7.
    EXPECT_NE(e[0].find(";;age==overage;;tower_upgrade_trees==5,0;;hero_upgrade_trees==9:40;;"
                        "spell_upgrade_trees==fire:3:7"),
              std::string::npos)
        << e[0];
    EXPECT_EQ(e[0].find("install_source"), std::string::npos);
}

TEST_F(ReportAdapters, ServiceEventsAndTheirEdgeCases) {
    fake.answer("getInstallerPackageName", "org.example.store");
    start_analytics();
    analytics->log_event("plain");
    analytics->log_event("one", "k", 2.5);
    // The arguments stand in the order RewardedVideoService::finish() emits them: role, success,
    // data, status. The success flag decides whether an event is sent.
    bus.emit(std::string(SGN_PS_AD_SHOW_VIDEO_FINISHED), "ads", false, Value(), 1);  // failed: nothing
    bus.emit(std::string(SGN_PS_AD_SHOW_VIDEO_FINISHED), "ads", true, Value(), 0);
    // The same signal is sent on both sides of this change, so shown_in_game must turn from false
    // to true without a restart.
    in_stage = true;
    bus.emit(std::string(SGN_PS_AD_SHOW_VIDEO_FINISHED), "ads", true, Value(), 0);
    // The client's name becomes part of the event's name, and the other three arguments become the
    // url, code and data pairs.
    bus.emit("http-client-error", "varrow_client", "https://e.zq6.invalid/x?key=***", 404, "no");
    // Neither argument shows up in the event, which goes out as debug_event with the install
    // source alone.
    bus.emit("debug-event", "", "x");
    bus.emit("got-achievement", "FIRST_BLOOD");
    // A package without a short name of its own serves as the install source unchanged.
    const std::string src = "install_source==org.example.store";
    // Unlike the stage events, none of these carries an age pair. The failed ad leaves no line, so
    // only two zq_ad_rewarded events are expected from three signals.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "plain|" + src, "one|k==2.5;;" + src, "zq_ad_rewarded|shown_in_game==false;;" + src,
                            "zq_ad_rewarded|shown_in_game==true;;" + src,
                            "http_client_error_varrow_client|url==https://e.zq6.invalid/x?key=***;;code==404;;data==no;;" +
                                src,
                            "debug_event|" + src, "zq_got_achievement|id==FIRST_BLOOD;;" + src}));
}

TEST_F(ReportAdapters, ConsentOutcomesOfTheConsentPlatform) {
    // After a successful sync, statuses 1 and 3 grant the consent, while 2 and 0 refuse it. Status
    // 3 is there twice: in the last case only the success flag differs, and a failed sync must
    // leave the native consent alone instead of refusing it.
    struct Case {
        bool success;
        int status;
        std::optional<bool> granted;  // none: native consent untouched
    } cases[] = {{true, 1, true}, {true, 3, true}, {true, 2, false}, {true, 0, false}, {false, 3, std::nullopt}};
    start_analytics();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Drops the calls of the start and of the case before, so the checks below see this
        // signal's calls only.
        fake.calls.clear();
        bus.emit(std::string(SGN_PS_SYNC_CONSENT_STATUS_FINISHED), "cmp", c.success, c.status, "mode-a");
        if (!c.granted) {
            EXPECT_TRUE(fake.calls.empty());
            continue;
        }
        ASSERT_EQ(fake.methods(), std::vector<std::string>{"setAnalyticsConsent"});
        // The signal's last argument is passed on to the native side as it came, behind the yes or
        // no.
        EXPECT_EQ(fake.calls[0].args, (std::vector<Value>{51, *c.granted, "mode-a"}));
    }
    EXPECT_TRUE(logged(LogLevel::info, "CMP platform did not give consent to upload analytics"));
}

TEST_F(ReportAdapters, AFailedNativeStartOrDisabledCrashCollection) {
    start_analytics("disable_crashlytics = true");
    EXPECT_EQ(fake.methods().front(), "initService");  // collection left as it was
    // The first adapter is stopped before its calls are cleared, so nothing of the first run mixes
    // with the second.
    reg->shutdown();
    fake.calls.clear();
    // The constructor's true is removed before false is scripted, so no earlier answer is left to
    // be given.
    fake.answers.erase("initService");
    fake.answer("initService", false);
    start_analytics();
    // A service whose start fails is not offered under its role, so callers of find() get null and
    // must check for it.
    EXPECT_EQ(reg->find("analytics"), nullptr);
    EXPECT_TRUE(logged(LogLevel::error, "analytics native init failed"));
    bus.emit("game-victory");
    // The call list was cleared before the second start, so an empty result covers both the
    // adapter that was shut down and the one that failed.
    EXPECT_TRUE(events().empty());
}

// has_cmp = false lets the kit start during init(), with no consent answer to wait for.
const char* k_appsflyer = R"(appsflyer = { enabled = true, name = "appsflyer", src = "platform_services_appsflyer",
    order = 90, params = { has_cmp = false } },)";

TEST_F(ReportAdapters, TheAttributionStartsWithItsParametersThenTheNativeKit) {
    start(k_appsflyer);
    ASSERT_NE(reg->find("appsflyer"), nullptr);
    // The whole list is compared, so a missing, extra or reordered parameter fails. The flags
    // travel as the texts true and false.
    EXPECT_EQ(params_set(), (std::vector<std::string>{"appsflyer_dev_key=AbCdEfGhIjKlMnOpQrStUv",
                                                      "appsflyer_underage=false", "appsflyer_has_cmp=false",
                                                      "appsflyer_debug=false"}));
    // This check has to come before the ftue-step signals emitted below, because the fixture's own
    // subscription would add them to the list.
    EXPECT_EQ(signals, (std::vector<std::string>{"ftue-step:att", "sgn-ps-appsflyer-init-finished"}));
    stage = StageFacts{.level_idx = 7};
    bus.emit("game-victory");
    // drag_hero has no attribution event; only tutorial_ends yields one, with an empty parameter
    // name and value, hence the two bars at its end.
    bus.emit("ftue-step", "drag_hero");
    bus.emit("ftue-step", "tutorial_ends");
    EXPECT_EQ(events("logAnalyticsEvent"),
              (std::vector<std::string>{"af_level_achieved|af_level|7", "af_tutorial_completion||"}));
    EXPECT_EQ(attribution->get_uid(), std::nullopt);  // the native id is still empty
    // An id that was empty is not remembered: the next get_uid() finds the one the native side has
    // by then.
    fake.answer("getAnalyticsUID", "AF-1");
    EXPECT_EQ(attribution->get_uid(), "AF-1");
    // The key never reaches the log.
    for (LogLevel level : {LogLevel::paranoid, LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        for (const auto& line : capture->texts(level)) EXPECT_EQ(line.find(dev_key), std::string::npos) << line;
}

TEST_F(ReportAdapters, WithoutTheKeyTheAttributionStaysOffWithOneInfoLine) {
    // Cleared before the start, since the factory copies the key into the setup when it runs.
    dev_key.clear();
    start(k_appsflyer);
    EXPECT_EQ(reg->find("appsflyer"), nullptr);
    // The complete info output is compared, so a second info line would fail here too. A missing
    // key counts as a configuration and not as an error.
    EXPECT_EQ(capture->texts(LogLevel::info), std::vector<std::string>{"appsflyer requires params.dev_key"});
    EXPECT_TRUE(capture->texts(LogLevel::error).empty());
    // The key is checked before any parameter goes to the native side.
    EXPECT_TRUE(params_set().empty());
}

TEST_F(ReportAdapters, WithTheConsentPlatformTheKitWaitsForItsAnswers) {
    const std::string entries = std::string(R"(cmp = { enabled = true, name = "gump", src = "platform_services_gump",
        order = 20 },)") + R"(appsflyer = { enabled = true, name = "appsflyer", src = "platform_services_appsflyer",
        order = 90, params = { has_cmp = true } },)";
    // Status 2: a sync; after it still 2: the form; after the form: the kit.
    fake.answer("getConsentStatus", 2);
    fake.answer("createRequestSyncConsentStatus", 11);
    fake.answer("createRequestShowConsentForm", 12);
    start(entries);
    ASSERT_NE(reg->find("appsflyer"), nullptr);
    // The service is already in the registry while its kit still waits, so being found by role
    // does not mean that the kit has started.
    EXPECT_TRUE(signals.empty());
    bus.emit(std::string(SGN_PS_SYNC_CONSENT_STATUS_FINISHED), "cmp", true, 2, "");
    EXPECT_TRUE(signals.empty());
    bus.emit(std::string(SGN_PS_SHOW_CONSENT_FORM_FINISHED), "cmp", true, 3, "");
    EXPECT_EQ(signals, (std::vector<std::string>{"ftue-step:att", "sgn-ps-appsflyer-init-finished"}));
    const auto methods = fake.methods();
    EXPECT_NE(std::find(methods.begin(), methods.end(), "createRequestSyncConsentStatus"), methods.end());
    EXPECT_NE(std::find(methods.begin(), methods.end(), "createRequestShowConsentForm"), methods.end());

    // An under-age player skips the consent platform, told through the flag.
    reg->shutdown();
    fake.calls.clear();
    // The first run's two signals would otherwise stand in front of those expected at the end.
    signals.clear();
    underage = true;
    start(entries);
    const std::vector<std::string> set = params_set();
    EXPECT_NE(std::find(set.begin(), set.end(), "appsflyer_underage=true"), set.end());
    // Covers each native method with Consent in its name, so neither a status query nor a sync or
    // form request may be made for this player.
    for (const std::string& m : fake.methods()) EXPECT_EQ(m.find("Consent"), std::string::npos) << m;
    EXPECT_EQ(signals, (std::vector<std::string>{"ftue-step:att", "sgn-ps-appsflyer-init-finished"}));
}

// Known installer packages get short names, an unknown one stands for itself, and a missing one
// gives unknown.
TEST(InstallSource, PackagesMapToSources) {
    EXPECT_EQ(install_source_of("com.amazon.venezia"), "amazon");
    EXPECT_EQ(install_source_of("com.google.android.packageinstaller"), "manual_install");
    EXPECT_EQ(install_source_of("com.sec.android.app.samsungapps"), "samsung");
    EXPECT_EQ(install_source_of("org.example.store"), "org.example.store");
    EXPECT_EQ(install_source_of(std::nullopt), "unknown");
}

}  // namespace
}  // namespace zq
