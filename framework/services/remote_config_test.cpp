/*
 * Checks the literal reader, the flag filter and the value store, then the shipped defaults file
 * and a provider service polled by a registry. The RemoteConfig tests emit the sync-finished
 * signal by hand in place of a real fetch, while the last test lets the registry's update bring it
 * about. RegistryFixture supplies the bus, the captured log and the clock they share. Tests of the
 * shipped file open it by a relative path, so they need a working directory that holds data.
 */
#include "framework/services/remote_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/core/file_io.hpp"
#include "framework/core/pattern.hpp"
#include "framework/services/firebase_rc.hpp"
#include "framework/services/registry_fixture.hpp"

namespace zq {
namespace {

// Some texts aim at the record the reader wraps around them: "1 }, w = { 2" tries to close it and
// open another, and "{ v = 1 } }" brings a brace too many. 1e300 fits a double, whose largest
// value is about 1.8e308, while 1e400 does not and must be refused even deep inside a table.
TEST(RemoteLiteral, ReadsLiteralsAndRefusesEverythingElse) {
    struct Case {
        const char* text;
        // Empty means the text is refused; a Value() means it was read and is nil. The has_value
        // comparison below tells the two apart.
        std::optional<Value> expect;
    } cases[] = {
        {"true", Value(true)},
        {"  -12.5 ", Value(-12.5)},
        {"\"quoted \\\"text\\\"\"", Value("quoted \"text\"")},
        {"nil", Value()},
        {"{ 1, 2, 3 }", Value(Table::make({1, 2, 3}))},
        {"{ a = { b = \"c\" }, [\"k y\"] = false }",
         Value(Table::make_record({{"a", Value(Table::make_record({{"b", "c"}}))}, {"k y", false}}))},
        {"unquoted", std::nullopt},
        {"os.exit()", std::nullopt},
        {"f(1)", std::nullopt},
        {"1 + 2", std::nullopt},
        {"-x", std::nullopt},
        {"{ 1, g() }", std::nullopt},
        {"function() return 1 end", std::nullopt},
        {"1, 2", std::nullopt},
        {"1 }, w = { 2", std::nullopt},
        {"1 -- comment", std::nullopt},
        {"", std::nullopt},
        {"{ v = 1 } }", std::nullopt},
        {"1e300", Value(1e300)},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"{ 1, { f = 1e400 } }", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = read_remote_literal(c.text);
        // Stops the test on a mismatch, so that below both optionals hold a value whenever got
        // does.
        ASSERT_EQ(got.has_value(), c.expect.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expect);
        }
    }
}

TEST(RemoteFeatureFlags, OnlyAllowedBooleanSwitchesAreTaken) {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    const Logger log(hub, "remote_config");
    // debug_console is put on the build's list on purpose: being listed is not enough when the
    // name is not among the fixed remote switches.
    auto features = Table::make_record(
        {{"gray_blood", false},
         {"pops_hidden", false},
         {"no_red_text", false},
         {"remote_config_flags", Value(Table::make({"gray_blood", "no_red_text", "debug_console"}))}});
    const Value flags = Table::make_record({{"gray_blood", true},       // allowed
                                            {"pops_hidden", true},      // known, but this build does not allow it
                                            {"no_red_text", "yes"},     // malformed: kept
                                            {"debug_console", true}});  // never a remote switch
    EXPECT_EQ(apply_remote_feature_flags(*features, flags, log), std::vector<std::string>{"gray_blood"});
    EXPECT_EQ(features->get("gray_blood"), Value(true));
    EXPECT_EQ(features->get("pops_hidden"), Value(false));
    EXPECT_EQ(features->get("no_red_text"), Value(false));
    // A refused flag must not even be created in the table.
    EXPECT_FALSE(features->has("debug_console"));

    // The switch exists in this table, but without a remote_config_flags list nothing may be
    // taken.
    auto locked = Table::make_record({{"gray_blood", false}});
    EXPECT_TRUE(apply_remote_feature_flags(*locked, flags, log).empty());
    // A string that looks like a table is not parsed; it counts as a value of the wrong type.
    EXPECT_TRUE(apply_remote_feature_flags(*features, Value("{gray_blood=true}"), log).empty());
}

// A provider whose keys and texts the test sets.
struct TableProvider final : RemoteConfigProvider {
    // Kept apart from texts, so a test can give a text for a key that the provider does not list.
    std::vector<std::string> keys;
    std::map<std::string, Value> texts;
    int syncs = 0;
    std::vector<std::string> get_keys() override { return keys; }
    Value get_string(const std::string& key) override {
        auto it = texts.find(key);
        return it == texts.end() ? Value() : it->second;
    }
    // Counts the call and emits no signal; tests that want a finished fetch emit it themselves.
    void sync() override { ++syncs; }
};

struct RemoteConfigTest : ::testing::Test, RegistryFixture {
    // The test name keeps the files of this fixture's tests apart. gtest builds the fixture while
    // the test is current, so the name is known here.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("zq_rc_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".tbl");
    TableProvider provider;
    // Read by the lambda below at each lookup, so a test can take the provider away and bring it
    // back midway.
    bool with_provider = true;
    RemoteConfig rc{{bus, Logger(hub, "remote_config"), file,
                     [this]() -> RemoteConfigProvider* { return with_provider ? &provider : nullptr; }}};
    int updates = 0;
    Subscription updated = bus.subscribe(std::string(SGN_REMOTE_CONFIG_UPDATED), [this](auto) { ++updates; });

    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // reload reads it.
    void write(std::string_view text) { std::ofstream(file) << text; }
    // Removing a file that is already gone is no error, which the reload test relies on.
    void TearDown() override { std::filesystem::remove(file); }
};

TEST_F(RemoteConfigTest, DefaultsAnswerUntilARemoteValueIsApplied) {
    write(
        "return { ask_for_rating = true, news_url = \"https://news.zq6.invalid/x\", levels = { 4, 7, 12 },"
        " shop = true, keep = 1 }");
    rc.init();
    EXPECT_EQ(rc.v("ask_for_rating"), Value(true));
    EXPECT_TRUE(rc.v("unknown").is_nil());

    // "levels" is a default key as well and "extra" is not, so the merged key list is tried with
    // an overlap and an addition.
    provider.keys = {"extra", "levels"};
    provider.texts = {{"ask_for_rating", "false"},
                      {"news_url", "unquoted words"},        // not a literal: the default shows
                      {"levels", "{ 1, { deep = true } }"},  // nested value
                      {"shop", "os.execute(\"rm\")"},        // a call is refused
                      {"keep", ""},                          // empty: unchanged
                      {"extra", "\"only remote\""}};
    // Handlers run within emit, so the results can be checked right after it. The true is the
    // success flag that lets the values be applied.
    bus.emit(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, "remoteconfig", true);
    // One update for the whole pass, although two of the texts were refused.
    EXPECT_EQ(updates, 1);
    // A remote false must hide a default of true: only nil falls through to the default.
    EXPECT_EQ(rc.v("ask_for_rating"), Value(false));
    EXPECT_EQ(rc.v("news_url"), Value("https://news.zq6.invalid/x"));
    // The remote table replaces { 4, 7, 12 } as a whole; the two are not merged.
    EXPECT_EQ(rc.v("levels"), Value(Table::make({1, Value(Table::make_record({{"deep", true}}))})));
    EXPECT_EQ(rc.v("shop"), Value(true));
    EXPECT_EQ(rc.v("keep"), Value(1));
    EXPECT_EQ(rc.v("extra"), Value("only remote"));
    EXPECT_TRUE(
        logged(LogLevel::error,
               "error loading remote config string for key:news_url value:unquoted words. reactivating default"));
    EXPECT_TRUE(
        logged(LogLevel::error,
               "error loading remote config string for key:shop value:os.execute(\"rm\"). reactivating default"));

    // A later fetch that no longer sends a key keeps its value; a broken
    // text brings the default back; a number is taken as it is.
    provider.keys = {};
    // The provider lists no keys now, yet ask_for_rating and keep are still asked for because they
    // are default keys. "extra" is in neither list, so its value is left alone.
    provider.texts = {{"ask_for_rating", "{"}, {"keep", 5}};
    bus.emit(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, "remoteconfig", true);
    EXPECT_EQ(rc.v("extra"), Value("only remote"));
    EXPECT_EQ(rc.v("ask_for_rating"), Value(true));
    EXPECT_EQ(rc.v("keep"), Value(5));

    // A failed fetch applies nothing.
    provider.texts = {{"keep", "6"}};
    bus.emit(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, "remoteconfig", false);
    EXPECT_EQ(rc.v("keep"), Value(5));
    // Two signals carried success and one did not, hence two updates.
    EXPECT_EQ(updates, 2);
}

TEST_F(RemoteConfigTest, ReloadReplacesOnlyTheDefaults) {
    write("return { a = 1, b = 2 }");
    rc.init();
    // No key is listed, but "a" is a default key, so its text is fetched all the same.
    provider.texts = {{"a", "10"}};
    rc.apply_remote_config();
    write("return { a = 100, b = 200, c = 300 }");
    rc.reload();
    // The applied 10 still hides the new default of 100, while b and c show what the file now
    // says.
    EXPECT_EQ(rc.v("a"), Value(10));
    EXPECT_EQ(rc.v("b"), Value(200));
    EXPECT_EQ(rc.v("c"), Value(300));

    // A broken or missing file keeps the defaults held so far.
    write("return { a = ");
    rc.reload();
    EXPECT_EQ(rc.v("b"), Value(200));
    // The broken text accounts for the one error; the missing file below is logged at info level.
    EXPECT_EQ(capture->texts(LogLevel::error).size(), 1u);
    std::filesystem::remove(file);
    rc.reload();
    EXPECT_EQ(rc.v("c"), Value(300));
    EXPECT_TRUE(logged(LogLevel::info, "error loading " + file.string() + ". File not found"));
}

TEST_F(RemoteConfigTest, WithoutAProviderSyncAndApplyDoNothing) {
    write("return { a = 1 }");
    rc.init();
    with_provider = false;
    rc.sync();
    rc.apply_remote_config();
    // Applying without a provider returns before the signal is sent, so listeners hear nothing.
    EXPECT_EQ(updates, 0);
    with_provider = true;
    rc.sync();
    // One call, from the sync just above; the earlier one found no provider to pass it to.
    EXPECT_EQ(provider.syncs, 1);
    // Drops the subscription, so the successful signal below reaches no handler and "a" keeps its
    // default of 1 although the provider offers 2.
    rc.destroy();
    provider.texts = {{"a", "2"}};
    bus.emit(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, "remoteconfig", true);
    EXPECT_EQ(rc.v("a"), Value(1));
}

// The game's remote configuration defaults as the build ships them.
ReadResult read_defaults() {
    std::ifstream in("data/remote_config_defaults.tbl");
    return read_notation(read_open_file(in, "data/remote_config_defaults.tbl"), NotationMode::data);
}

TEST(RemoteConfigDefaults, PerBuildMapsAndPatternsOfTheBuildsFile) {
    const ReadResult r = read_defaults();
    ASSERT_TRUE(r.ok());
    // Refers to the table held by r, so r has to outlive it.
    const Table& d = *r.value.as_table();
    EXPECT_EQ(value_for_build(d.get("url_store"), "com.zq6.android").as_string(),
              "https://store.zq6.invalid/store/apps/details?id=com.zq6.android");
    EXPECT_EQ(value_for_build(d.get("url_store"), "com.other"), d.get("url_store").as_table()->get("default"));
    // With neither an entry of its own nor a default to fall back on, the build gets nil.
    EXPECT_TRUE(value_for_build(d.get("link_more_games"), "com.other").is_nil());

    const std::string extract = d.get("open_extract_regex").as_string();
    const auto m = pattern_match("https://links.zq6.invalid/open/stage/3", extract);
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->captures.size(), 1u);
    // A capture is a pair of start and end offsets, while substr wants a length, hence the
    // subtraction.
    EXPECT_EQ(std::string("https://links.zq6.invalid/open/stage/3")
                  .substr(m->captures[0].first, m->captures[0].second - m->captures[0].first),
              "/stage/3");
    // A link with nothing after /open must not match at all, rather than give an empty capture.
    EXPECT_FALSE(pattern_match("https://links.zq6.invalid/open", extract).has_value());
    const auto token =
        pattern_match("https://r.zq6.invalid/restore?token=abc", d.get("restore_extract_token_regex").as_string());
    ASSERT_TRUE(token.has_value());
}

// An outside link of a megabyte, with the link patterns of the defaults: one
// that fails (only slashes, the worst case of a backtracking matcher) and
// one that matches at its very end. Both must answer, and answer right.
TEST(RemoteConfigDefaults, TheLinkPatternsAnswerOnAMegabyteLink) {
    const ReadResult r = read_defaults();
    ASSERT_TRUE(r.ok());
    const Table& d = *r.value.as_table();
    struct Case {
        const char* key;
        std::string tail;     // ends the matching link
        std::string capture;  // its first capture, or the whole match without one
    };
    const Case cases[] = {
        {"restore_extract_token_regex", "/restore?token=abcdef12", "abcdef12"},
        {"challenges_share_url_pattern", "x?acid=O0a1", "O0a1"},
        {"open_extract_regex", "/open/stage/3", "/stage/3"},
        {"open_filter_fmt", "https://links.zq6.invalid/open/stage/3", "https://links.zq6.invalid/open/stage/3"},
    };
    // 2 to the power of 20, that is 1048576 characters.
    constexpr std::size_t k_megabyte = std::size_t{1} << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Pattern pattern(d.get(c.key).as_string());
        const std::string failing(k_megabyte, '/');
        EXPECT_FALSE(pattern.match(failing).has_value());
        // Pads in front so that the whole link is exactly a megabyte: the tail "/open/stage/3" has
        // 13 characters, which leaves 1048563 slashes before it. A match therefore has to get past
        // all the padding.
        std::string link(k_megabyte - c.tail.size(), '/');
        link += c.tail;
        const auto m = pattern.match(link);
        ASSERT_TRUE(m.has_value());
        // A pattern without captures is judged by its whole match, as the last case needs.
        const PatternSpan s = m->captures.empty() ? m->span : m->captures.front();
        EXPECT_EQ(link.substr(s.first, s.second - s.first), c.capture);
    }
}

// The native-side provider over a scripted native layer, started and polled
// by the registry, feeding remote configuration.
struct FirebaseProviderTest : ::testing::Test, RegistryFixture {
    // Declared before the bridge and the service built on it, and so destroyed after them; the
    // registry comes last and goes first.
    FakeNativeLayer fake;
    NativeBridge bridge{fake, Logger(hub, "jni_android")};
    std::shared_ptr<FirebaseRemoteConfigService> fbrc = std::make_shared<FirebaseRemoteConfigService>(
        bridge, bus, [this] { return now; }, Logger(hub, "fbrc"), true);
    std::vector<Value> finished;
    // Keeps the second argument, the success flag; the first one is the role.
    Subscription sub = bus.subscribe(std::string(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED),
                                     [this](std::span<const Value> a) { finished.push_back(a[1]); });
    std::unique_ptr<ServiceRegistry> reg;

    void start() {
        ServiceModules m;
        // Hands out the fixture's own service instead of a new one, so the test and the registry
        // work on the same object.
        m["platform_services_firebase_rc"] = [this] { return fbrc; };
        reg = registry(std::move(m), R"({ platform_services = {
            remoteconfig = { enabled = true, name = "fbrc", src = "platform_services_firebase_rc" } } })");
        reg->init();
    }
};

TEST_F(FirebaseProviderTest, ARefusedNativeStartRegistersNothing) {
    // Scripted before start, because the native start is called from within the registry's init.
    fake.answer("initService", false);
    start();
    EXPECT_EQ(reg->find("remoteconfig"), nullptr);
    EXPECT_TRUE(logged(LogLevel::error, "service remoteconfig: native init_service failed"));
}

TEST_F(FirebaseProviderTest, AFetchIsPolledThenApplied) {
    fake.answer("initService", true);
    start();
    // The service is found by its configured name here and by its role, remoteconfig, further
    // down.
    ASSERT_EQ(reg->find("fbrc"), fbrc.get());
    // The debug parameter is expected as the very first native call, ahead of the service's start.
    EXPECT_EQ(fake.calls[0].method, "setServiceParam");
    EXPECT_EQ(fake.calls[0].args, (std::vector<Value>{"firebase_rc_debug_on", "true"}));

    // An id of -1 means that no request was made: the sync logs it and queues nothing to poll.
    fake.answer("createRequestSyncRemoteConfig", -1);
    fbrc->sync();
    EXPECT_TRUE(logged(LogLevel::error, "remote config sync error: -1"));
    EXPECT_TRUE(pending_of(*fbrc).empty());

    std::filesystem::path file = std::filesystem::temp_directory_path() / "zq_rc_firebase_defaults.tbl";
    std::ofstream(file) << "return { a = 1, b = \"x\" }";
    // The registry hands out the general service interface, so the provider side is reached by a
    // cast. When the service is not found, the cast of null gives null, and RemoteConfig takes
    // that as no provider.
    RemoteConfig rc{{bus, Logger(hub, "remote_config"), file, [this]() -> RemoteConfigProvider* {
                         return dynamic_cast<RemoteConfigProvider*>(reg->find("remoteconfig"));
                     }}};
    rc.init();
    // Assigned directly to replace the -1 scripted above; the new request gets id 7.
    fake.answers["createRequestSyncRemoteConfig"] = {{NativeAnswer::Kind::value, 7}};
    // Status 1 keeps the request in flight, so the first update must signal nothing.
    fake.answer("getRequestStatus", 1);
    rc.sync();
    ASSERT_TRUE(pending_of(*fbrc).contains(7));
    reg->update(1);
    EXPECT_TRUE(finished.empty());

    // Status 0 ends the request as a success, on which the provider is expected to signal true.
    fake.answers["getRequestStatus"] = {{NativeAnswer::Kind::value, 0}};
    // The empty entries at the end must do no harm; "b" is left out, yet it is asked for as a
    // default key.
    fake.answer("getRemoteConfigKeys", "a,c,,");
    fake.script = [](const NativeOp& op, std::span<const Value> args) -> std::optional<NativeAnswer> {
        // Returning nothing leaves other native calls to the scripted answers.
        if (op.name != "get_remote_config_string") return std::nullopt;
        const std::string key(args[1].string_or(""));
        // The text for "b" is empty, so its default "x" has to stay.
        return NativeAnswer{NativeAnswer::Kind::value, key == "a" ? "2" : key == "c" ? "{ 3 }" : ""};
    };
    // The clock stands still unless the test moves it, so it is advanced by hand along with the
    // update.
    now = 3;
    reg->update(3);
    EXPECT_EQ(finished, std::vector<Value>{true});
    // The text "2" arrives as the number 2, having passed through the literal reader.
    EXPECT_EQ(rc.v("a"), Value(2));
    EXPECT_EQ(rc.v("b"), Value("x"));
    EXPECT_EQ(rc.v("c"), Value(Table::make({3})));
    EXPECT_FALSE(pending_of(*fbrc).contains(7));
    // The finished request is also released on the native side, as the last call made.
    EXPECT_EQ(fake.methods().back(), "deleteRequest");

    // A failed fetch signals false and applies nothing.
    fake.answers["createRequestSyncRemoteConfig"] = {{NativeAnswer::Kind::value, 8}};
    // Status 5 ends the request as a failure.
    fake.answers["getRequestStatus"] = {{NativeAnswer::Kind::value, 5}};
    fake.script = {};
    rc.sync();
    now = 6;
    reg->update(3);
    // The earlier true is still in the list; the failed fetch adds one false.
    EXPECT_EQ(finished, (std::vector<Value>{true, false}));
    EXPECT_EQ(rc.v("a"), Value(2));
    // This fixture has no TearDown of its own, so the test removes its file itself.
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace zq
