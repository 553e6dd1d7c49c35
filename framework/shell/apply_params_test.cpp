/*
 * Checks the parameter appliers and the start-log blocks through their public functions. Each case
 * builds a fresh ApplyLog, whose hub feeds a capturing sink, runs one function on a small table,
 * and then looks at the returned value, the changed table or record, and the captured messages.
 * The file tests work in a SaveDir that is removed when the test ends. Most tests are tables of
 * cases, so a new rule usually needs one more row.
 */
#include "framework/shell/apply_params.hpp"

#include <gtest/gtest.h>

#include "framework/core/notation.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zq {
namespace {

// The members depend on their order: the logger is built on the hub, so the hub has to come first.
// The lowest level lets messages of every level reach the sink, and to_stderr is off to keep the
// test output quiet.
struct ApplyLog {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Logger log{hub, "main_utils"};
    ApplyLog() { hub.add_sink(capture); }
    // Looks for a part of the text within one level only, so a message logged at the wrong level
    // fails the test.
    bool has(LogLevel level, std::string_view part) const {
        for (const auto& t : capture->texts(level))
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

// A save folder of its own under the system's temporary folder.
struct SaveDir {
    // The random seed and the test's name keep folders of different tests apart. current_test_info
    // is null outside a running test, so a SaveDir may be created only inside one.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("zq_apply_params_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Sits one level below root so that a test can see whether a file escaped into the parent, and
    // root has to be declared before it.
    std::filesystem::path save = root / "save";
    SaveDir() { std::filesystem::create_directories(save); }
    ~SaveDir() { std::filesystem::remove_all(root); }
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ApplyParams, FrameRateGivesTheTickLength) {
    struct Case {
        Value fps;
        double draw_fps;
        bool warns;
    };
    // Covers text and number forms, a missing value, and three refusals: zero, a word and a
    // negative. The missing value must give 60 without a warning.
    const std::vector<Case> cases = {
        {"30", 30, false}, {60, 60, false}, {Value(), 60, false}, {"0", 60, true}, {"fast", 60, true}, {-5, 60, true},
    };
    for (const auto& c : cases) {
        ApplyLog log;
        Table p;
        p.set("fps", c.fps);
        VersionRecord v;
        auto out = apply_params(p, StartPlatform{}, v, log.log);
        EXPECT_EQ(out.draw_fps, c.draw_fps) << write_notation(c.fps.is_nil() ? Value("nil") : c.fps);
        // The tick length must follow the rate in use and not the one asked for: "fast" gives
        // 1/60.
        EXPECT_DOUBLE_EQ(out.tick_length, 1 / c.draw_fps);
        EXPECT_EQ(log.has(LogLevel::warning, "not a positive number"), c.warns);
    }
}

// Either key alone must set the switch; neither table contains skip_settings_dialog beforehand.
TEST(ApplyParams, DirectStartSkipsTheSettingsDialog) {
    for (const char* key : {"level", "screen"}) {
        ApplyLog log;
        Table p;
        p.set(key, "1");
        VersionRecord v;
        apply_params(p, StartPlatform{}, v, log.log);
        EXPECT_EQ(p.get("skip_settings_dialog"), true) << key;
    }
}

// A refused name has to leave the record's default "zq6" in place and log an error; an accepted
// one must log none. A space inside a name is allowed.
TEST(ApplyParams, IdentityTakesPlainNamesOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"zq6_test", true}, {"my save", true}, {"../elsewhere", false}, {"a/b", false}, {"a\\b", false},
        {"..", false},      {".", false},      {"", false},             {"c:x", false},
    };
    for (const auto& [name, ok] : cases) {
        ApplyLog log;
        Table p;
        p.set("identity", name);
        VersionRecord v;
        apply_params(p, StartPlatform{}, v, log.log);
        EXPECT_EQ(v.identity, ok ? name : "zq6") << name;
        EXPECT_EQ(log.has(LogLevel::error, "not a plain folder name"), !ok) << name;
    }
}

TEST(ApplyParams, FullscreenClearsHighDpiExceptOnIosAndOsx) {
    struct Case {
        std::string platform, os;
        bool kept;
    };
    // The mac row is kept because of its os and the ios row because of its platform, so both
    // halves of the condition are exercised.
    for (const auto& c : std::vector<Case>{{"win", "Windows", false}, {"linux", "Linux", false},
                                            {"mac", "OS X", true}, {"ios", "iOS", true}}) {
        ApplyLog log;
        auto p = Table::make_record({{"fullscreen", true}, {"highdpi", true}});
        StartPlatform plat;
        plat.platform = c.platform;
        plat.os = c.os;
        VersionRecord v;
        apply_params(*p, plat, v, log.log);
        EXPECT_EQ(p->has("highdpi"), c.kept) << c.os;
    }
}

// Three parts: a plain name is opened and written, names that point elsewhere are refused before
// any file is opened, and a folder that does not exist makes the open fail.
TEST(RedirectOutput, LogFileLandsInTheSaveFolderOnly) {
    SaveDir dir;
    {
        ApplyLog log;
        auto p = Table::make_record({{"log_file", "start.log"}});
        auto path = redirect_output(*p, dir.save, log.hub, log.log);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, dir.save / "start.log");
        log.log.info("after redirect");
        // The file is closed before it is read back, so that buffered text has reached the disk.
        log.hub.close_file();
        EXPECT_NE(read_file(*path).find("after redirect"), std::string::npos);
    }
    for (std::string bad : {"../escaped.log", "/tmp/zq_abs.log", "sub/x.log", ".."}) {
        ApplyLog log;
        auto p = Table::make_record({{"log_file", bad}});
        EXPECT_FALSE(redirect_output(*p, dir.save, log.hub, log.log).has_value()) << bad;
        EXPECT_TRUE(log.has(LogLevel::error, "not a plain file name")) << bad;
    }
    // The refusal alone would not show that nothing was written, so the place "../escaped.log"
    // would have reached is checked too.
    EXPECT_FALSE(std::filesystem::exists(dir.root / "escaped.log"));
    {
        ApplyLog log;
        auto p = Table::make_record({{"log_file", "start.log"}});
        // The name is plain here, so the failure comes from opening the file and must give the
        // other error text.
        EXPECT_FALSE(redirect_output(*p, dir.root / "missing", log.hub, log.log).has_value());
        EXPECT_TRUE(log.has(LogLevel::error, "Failed to open log file"));
    }
}

TEST(ApplyLogLevel, NamedLevelAppliesAndUnknownNameWarns) {
    ApplyLog log;
    apply_log_level(*Table::make_record({{"log_level", "warning"}}), log.hub, log.log);
    EXPECT_EQ(log.hub.level(), LogLevel::warning);
    // After the first call the hub lets warnings through but nothing milder, so the complaint
    // about "loud" is still captured while the level stays.
    apply_log_level(*Table::make_record({{"log_level", "loud"}}), log.hub, log.log);
    EXPECT_EQ(log.hub.level(), LogLevel::warning);
    EXPECT_TRUE(log.has(LogLevel::warning, "unknown log_level loud"));
}

TEST(StartDebugger, ConsolesAreNotBuilt) {
    struct Case {
        TablePtr params;
        bool debug_build;
        std::string warning;
    };
    // The first row gives both parameters and expects one warning, the debugger's. The last row
    // gives both in a release build and expects silence.
    const std::vector<Case> cases = {
        {Table::make_record({{"debug", true}, {"repl", "0.0.0.0:22"}}), true, "remote debugger not available"},
        {Table::make_record({{"repl", "0.0.0.0:22"}}), true, "interactive console not available"},
        {Table::make_record({{"debug", true}, {"repl", "x"}}), false, ""},
    };
    for (const auto& c : cases) {
        ApplyLog log;
        start_debugger(*c.params, c.debug_build, log.log);
        auto warnings = log.capture->texts(LogLevel::warning);
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos);
        }
    }
}

TEST(ColourSpace, OnlyOsxIsConcerned) {
    for (const char* os : {"Windows", "Linux", "OS X"}) {
        ApplyLog log;
        StartPlatform plat;
        plat.os = os;
        apply_colorspace(*Table::make_record({{"colorspace", "displayp3"}}), plat, log.log);
        // Counts records of every level, so any message on Windows or Linux fails the test.
        EXPECT_EQ(log.capture->records().size(), std::string_view(os) == "OS X" ? 1u : 0u) << os;
    }
}

// Looks for the hidden values themselves in the finished text, so a leak through any line of the
// block is caught, not just one in the parameter list.
TEST(StartReports, BlocksKeepSecretsOutOfTheLog) {
    auto params = Table::make_record({{"fps", 30},
                                      {"custom_script", "boot_hack"},
                                      {"localuser", true},
                                      {"identity", "private_name"},
                                      {"repl", "10.0.0.1:9000"}});
    DebugFacts facts;
    facts.draw_fps = 30;
    facts.fullscreen_modes = {{1920, 1080}, {1280, 720}};
    const std::string dbg = get_debug_info(*params, facts);
    EXPECT_NE(dbg.find("fps = 30"), std::string::npos);
    // vsync was not given and prints as nil.
    EXPECT_NE(dbg.find("FPS: 30  VSYNC: nil"), std::string::npos);
    EXPECT_NE(dbg.find("1920,1080  1280,720  "), std::string::npos);
    EXPECT_NE(dbg.find("custom_script = \"(hidden)\""), std::string::npos);
    for (const char* secret : {"boot_hack", "private_name", "10.0.0.1"}) EXPECT_EQ(dbg.find(secret), std::string::npos);
    // Redaction must work on a copy: the caller's table still holds the real value.
    EXPECT_EQ(params->get("custom_script"), "boot_hack");

    auto global = Table::make_record({{"wq_varrow", Table::make_record({{"device_id", "abc-123-device"}})}});
    auto varrow = get_wq_varrow_global_report(Value(global));
    ASSERT_TRUE(varrow.has_value());
    EXPECT_EQ(varrow->find("abc-123-device"), std::string::npos);
    // A global save without the wq_varrow table gives no block at all.
    EXPECT_FALSE(get_wq_varrow_global_report(Value(Table::make())).has_value());

    EXPECT_FALSE(get_windows_report("Linux").has_value());
    VersionRecord v;
    v.string = "1.0";
    OsFacts os;
    os.cpu_count = 4;
    // Each block must begin and end with a newline so that blocks can be written one after
    // another.
    for (const std::string& b : {dbg, *varrow, get_version_info(v), get_os_info(os),
                                 get_graphics_features(GraphicsFacts{}), *get_windows_report("Windows")}) {
        EXPECT_EQ(b.front(), '\n');
        EXPECT_EQ(b.back(), '\n');
    }
    // "cpu count" has nine characters and is padded to twelve before the colon.
    EXPECT_NE(get_os_info(os).find("\ncpu count   : 4\n"), std::string::npos);
    EXPECT_NE(get_version_info(v).find("\nstring    : 1.0\n"), std::string::npos);
}

}  // namespace
}  // namespace zq
