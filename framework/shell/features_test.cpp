/*
 * Tests loading, credential substitution, service entries and remote patching, mostly against the
 * table in data/features.tbl, so editing that data can change the counts and values expected here.
 * Broken tables and settings files are written to a temporary directory instead. The fixture feeds
 * a hub into a capturing sink, and tests read that sink to check what a load logged.
 */
#include "framework/shell/features.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

namespace zq {
namespace {

struct FeaturesFixture : ::testing::Test {
    // Members are built in declaration order, so the hub has to come before the logger made from
    // it.
    LogHub hub{LogOptions{LogLevel::debug, false}};
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    Logger log{hub, "features"};
    // The process id keeps test processes running side by side out of each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zq_features_" + std::to_string(::getpid()));

    FeaturesFixture() {
        hub.add_sink(sink);
        // Debug lines are asserted below, so the level has to let them through.
        hub.set_level(LogLevel::debug);
        std::filesystem::create_directories(dir);
    }
    ~FeaturesFixture() override { std::filesystem::remove_all(dir); }

    // Searches the captured records of every level for a substring.
    bool logged(std::string_view part) const {
        for (const LogRecord& r : sink->records()) {
            if (r.text.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // The map is captured by value, so the settings outlive the argument. Its transparent
    // comparator lets find() take a string_view directly.
    static BuildSettings settings_of(std::map<std::string, std::string, std::less<>> values) {
        return BuildSettings([values](std::string_view name) -> std::optional<std::string> {
            const auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        });
    }
    // The path is relative, so the tests must run from a directory that contains data/. A failed
    // load is reported with its message and yields an empty table, since a gtest ASSERT cannot be
    // used in a function that returns a value.
    Features game_features(const BuildSettings& settings) {
        std::string error;
        std::optional<Features> f = Features::load("data/features.tbl", settings, log, &error);
        EXPECT_TRUE(f) << error;
        return f ? *f : Features();
    }
};

TEST_F(FeaturesFixture, TheBuildsTableHoldsItsSwitchesAndAbsentKeysReadOff) {
    const Features f = game_features(BuildSettings());
    EXPECT_EQ(f.text("default_locale"), "en");
    EXPECT_TRUE(f.on("requires_privacy_policy"));
    EXPECT_TRUE(f.on("has_restore_savegame"));
    // These may be absent or set to false; on() does not tell the two apart.
    for (const char* off : {"censored_cn", "gray_blood", "no_end_credits", "delay_services_init", "overrides"}) {
        EXPECT_FALSE(f.on(off)) << off;
    }
    EXPECT_TRUE(f.hidden_for_underage("leaderboards"));
    EXPECT_FALSE(f.hidden_for_underage("news"));
    // The references below point into the table held by `f`, which therefore has to stay a named
    // variable.
    const Table& main_params = *f.get("main_params").as_table();
    EXPECT_EQ(main_params.get("texture_size"), Value("ipadhd"));
    EXPECT_EQ(main_params.get("image_db_releases_compressed_data"), Value(true));
    const Table& game_fallback = *f.get("asset_game_fallback").as_table()->at(1).as_table();
    EXPECT_EQ(game_fallback.get("path"), Value("zq6-phone"));
    EXPECT_EQ(game_fallback.get("texture_size"), Value("ipadhd"));
    EXPECT_EQ(f.get("asset_all_fallback").as_table()->at(1).as_table()->get("stop"), Value(true));
}

TEST_F(FeaturesFixture, ServiceEntriesTakeTheirOrderAndStartConditions) {
    const std::vector<ServiceEntry> entries = game_features(BuildSettings()).service_entries();
    // All eleven are counted and checked as enabled, but only the eight in `wants` are compared in
    // detail.
    ASSERT_EQ(entries.size(), 11u);
    std::map<std::string, const ServiceEntry*> by_role;
    for (const auto& e : entries) {
        EXPECT_TRUE(e.enabled) << e.role;
        // The pointers refer to elements of `entries`, so that vector must not change while the
        // map is in use.
        by_role[e.role] = &e;
    }
    struct Want {
        const char* role;
        const char* name;
        double order;
        std::optional<double> min_launch;
        std::vector<std::string> signals;
    };
    // Empty braces mean no launch count or no signals. Two roles share the name "gps", which is
    // why entries are looked up by role and not by name.
    const Want wants[] = {
        {"http", "http", 10, {}, {}},
        {"achievements", "gps", 50, {}, {}},
        {"cloudsave", "gps", 50, {}, {}},
        {"news", "news_qf", 50, 2, {}},
        {"varrow", "varrow", 90, {}, {}},
        {"appsflyer", "appsflyer", 90, {}, {"screen_slots-ready"}},
        {"push_noti", "fbm", 95, 5, {"screen_slots-ready"}},
        {"remote_balance", "remote_balance", 60, {}, {}},
    };
    for (const Want& w : wants) {
        // Stops the test on a missing role; operator[] would otherwise insert a null pointer that
        // the next line dereferences.
        ASSERT_TRUE(by_role.contains(w.role)) << w.role;
        const ServiceEntry& e = *by_role[w.role];
        EXPECT_EQ(e.name, w.name) << w.role;
        EXPECT_EQ(e.order, w.order) << w.role;
        EXPECT_EQ(e.min_launch_count, w.min_launch) << w.role;
        EXPECT_EQ(e.on_signals, w.signals) << w.role;
    }
    EXPECT_TRUE(by_role["http"]->essential);
    EXPECT_EQ(by_role["achievements"]->params.as_table()->get("version"), Value(2));
}

TEST_F(FeaturesFixture, CredentialsComeOnlyFromBuildSettingsAndUnsetOnesStayOff) {
    const Features unset = game_features(BuildSettings());
    // Walks to the `params` table of one role. Each step is dereferenced unchecked, so the role
    // must exist in the data.
    const auto params = [](const Features& f, const char* role) {
        return f.get("platform_services").as_table()->get(role).as_table()->get("params").as_table();
    };
    EXPECT_TRUE(params(unset, "appsflyer")->get("dev_key").is_nil());
    // A neighbouring key with a plain value passes through the substitution untouched, and its
    // explicit false is not turned into nil.
    EXPECT_EQ(params(unset, "appsflyer")->get("has_cmp"), Value(false));
    EXPECT_TRUE(logged("ZQ_ATTRIBUTION_DEV_KEY"));

    // Supplies the production key but not the staging one, so a single schema shows both a filled
    // and an absent credential.
    const Features set = game_features(settings_of({{"ZQ_ATTRIBUTION_DEV_KEY", "abcdefghij0123456789kl"},
                                                    {"ZQ_EVENTS_2488_PROD_API_KEY", "key-2488"}}));
    EXPECT_EQ(params(set, "appsflyer")->get("dev_key"), Value("abcdefghij0123456789kl"));
    const Table& schema = *params(set, "varrow")->get("schemas").as_table()->at(1).as_table();
    EXPECT_EQ(schema.get("game_id"), Value("2488"));
    EXPECT_EQ(schema.get("current"), Value(true));
    EXPECT_EQ(schema.get("production").as_table()->get("api_key"), Value("key-2488"));
    EXPECT_TRUE(schema.get("staging").as_table()->get("api_key").is_nil());

    // A settings file stands in where the environment has nothing.
    const auto file = dir / "build_settings.tbl";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // from_file() reads it.
    std::ofstream(file) << "return {ZQ_DEEP_LINK_URL = \"https://links.invalid/zq6\", ZQ_ATTRIBUTION_DEV_KEY = \"\"}\n";
    std::string error;
    const BuildSettings chained = settings_of({{"ZQ_ATTRIBUTION_DEV_KEY", "from-first"}})
                                      .or_else(BuildSettings::from_file(file, &error));
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(chained.get("ZQ_DEEP_LINK_URL"), "https://links.invalid/zq6");
    // Both sources name this setting, and the first one's answer wins.
    EXPECT_EQ(chained.get("ZQ_ATTRIBUTION_DEV_KEY"), "from-first");
    EXPECT_FALSE(BuildSettings::from_file(file).or_else(BuildSettings()).get("ZQ_ATTRIBUTION_DEV_KEY"));
    // Opening the stream again truncates the file, so the earlier pairs are gone.
    std::ofstream(file) << "return {ZQ_X = 1 + 2}\n";  // settings are literals, never expressions
    // `error` was still empty after the good read above, so any text in it now comes from this
    // call.
    BuildSettings::from_file(file, &error);
    EXPECT_FALSE(error.empty());
}

// A build without its keys is normal for a developer: one info line names
// the services left without keys, never a warning.
TEST_F(FeaturesFixture, UnsetSettingsAreOneInfoLineNamingTheirServices) {
    // `info` is the complete list of info lines expected from one load; an empty list means the
    // load must log none.
    struct Case {
        const char* what;
        BuildSettings settings;
        std::vector<std::string> info;
    };
    // Two keys supplied take the count from 14 to 12. One of them was the last one its service
    // lacked, so that service leaves the list, while varrow still lacks others and remains. The
    // last case answers every name, so nothing is unset.
    const Case cases[] = {
        {"none set",
         BuildSettings(),
         {"services: no keys built in for appsflyer, deep_links, varrow (14 build settings unset): those services "
          "stay off"}},
        {"some set",
         settings_of({{"ZQ_ATTRIBUTION_DEV_KEY", "k"}, {"ZQ_EVENTS_2488_PROD_API_KEY", "k"}}),
         {"services: no keys built in for deep_links, varrow (12 build settings unset): those services stay off"}},
        {"all set", BuildSettings([](std::string_view) { return std::optional<std::string>("k"); }), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the records of the previous case, as the comparison below is on the whole list.
        sink->clear();
        game_features(c.settings);
        EXPECT_EQ(sink->texts(LogLevel::info), c.info);
        EXPECT_TRUE(sink->texts(LogLevel::warning).empty());
        EXPECT_TRUE(sink->texts(LogLevel::error).empty());
    }
    // Each unset one is still named, a level down.
    sink->clear();
    // A lookup that finds nothing gives the same result as settings with no lookup at all: 14
    // debug lines, matching the count in the info line.
    game_features(settings_of({}));
    const std::vector<std::string> debug = sink->texts(LogLevel::debug);
    EXPECT_EQ(debug.size(), 14u);
    EXPECT_EQ(debug.front(),
              "build setting ZQ_ATTRIBUTION_DEV_KEY is not set; platform_services.appsflyer.params.dev_key "
              "stays off");
}

TEST_F(FeaturesFixture, RemoteCensorshipPatchTakesOnlyItsFiveKeys) {
    Features f = game_features(BuildSettings());
    // Mixes two accepted keys with two outside the list. One of the latter tries to switch off a
    // flag the build has on, the other to switch on one it has off; both must keep the build's
    // value.
    const Value flags = Table::make_record(
        {{"gray_blood", true}, {"pops_hidden", true}, {"requires_privacy_policy", false}, {"censored_cn", true}});
    f.patch_censorship_flags(flags, log);
    EXPECT_TRUE(f.on("gray_blood"));
    EXPECT_TRUE(f.on("pops_hidden"));
    EXPECT_TRUE(f.on("requires_privacy_policy"));
    EXPECT_FALSE(f.on("censored_cn"));
    EXPECT_TRUE(logged("n4v: patched features.gray_blood = true"));
    // Flags that are not a table are ignored, and the earlier patch stays in force.
    f.patch_censorship_flags(Value("not a table"), log);
    EXPECT_TRUE(f.on("gray_blood"));
}

TEST_F(FeaturesFixture, ABrokenOrMissingTableIsRefusedWithItsPlace) {
    std::string error;
    EXPECT_FALSE(Features::load(dir / "none.tbl", BuildSettings(), log, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
    // The value is missing on the second line of the file, so the message must carry "bad.tbl:2:";
    // the column is not checked.
    std::ofstream(dir / "bad.tbl") << "return {\n  default_locale = ,\n}\n";
    EXPECT_FALSE(Features::load(dir / "bad.tbl", BuildSettings(), log, &error));
    EXPECT_NE(error.find("bad.tbl:2:"), std::string::npos) << error;
    // A default Features owns a real empty table, so it can be queried without a load.
    EXPECT_FALSE(Features().on("anything"));
    EXPECT_FALSE(EngineConfig{}.physics);
}

}  // namespace
}  // namespace zq
