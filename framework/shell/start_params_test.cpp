/*
 * Feeds saved settings, switches and stubbed device answers through parse_args and default_params,
 * then reads the finished table by key. params_from runs the command line layer over a table, and
 * a test hands that table on to default_params, which completes it in place. services gives the
 * neighbours in their simplest form and a test replaces the one it is about, while ParamsLog
 * catches the messages that go with a repair. The Linux probe test is the exception to the stubs:
 * it reads the real machine and changes the locale variables of the whole process while it runs.
 */
#include "framework/shell/start_params.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zq {
namespace {

// hub must stay declared before log: members are built in declaration order, and log's initialiser
// uses hub.
struct ParamsLog {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Logger log{hub, "main_utils"};
    ParamsLog() { hub.add_sink(capture); }
    // Matches a piece of text anywhere in a message of the given level, so a test can name just
    // the telling part, such as the rejected code "xx".
    bool has(LogLevel level, std::string_view part) const {
        for (const auto& t : capture->texts(level))
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

// The build's feature table as this game ships it.
Value game_features() {
    // There is no texture_size_list here, so "ipadhd" stands as the texture size; the test of the
    // list adds one itself. The "en" beside it is where the locale tests land when nothing better
    // is found.
    auto main = Table::make_record({{"image_db_releases_compressed_data", true}, {"texture_size", "ipadhd"}});
    return Table::make_record({{"main_params", main}, {"default_locale", "en"}});
}

// The functions left unset keep the meaning the header gives a missing one: every size fits and no
// preset is known.
StartServices services() {
    StartServices s;
    s.features = game_features();
    s.is_supported_locale = [](std::string_view c) { return c == "en" || c == "fr" || c == "de"; };
    // Dropping script and region means that "fr_CA" and "de_AT_#Latn" must come out as plain "fr"
    // and "de".
    s.find_fallback_locale = [](std::string_view lang, std::string_view, std::string_view) {
        return std::optional<std::string>(lang);
    };
    return s;
}

// Writes into the very table passed as saved and returns the same pointer, so the caller's table
// changes too. The default argument is evaluated at each call, so cases without saved settings
// start from a new empty table.
TablePtr params_from(std::vector<std::string> args, TablePtr saved = Table::make()) {
    parse_args(args, *saved);
    return saved;
}

// A nil expected value stands for a key that the switches must leave absent.
struct ArgCase {
    std::vector<std::string> args;
    std::string key;
    Value expected;
};

TEST(ParseArgs, LaterSwitchOfTheTableWinsAndValuesFollowTheirSwitch) {
    auto list = [](std::initializer_list<Value> v) { return Value(Table::make(v)); };
    // Swapped pairs show that the parser's own order decides: "-fullscreen" and "-windowed" give
    // false either way round. A repeated switch keeps its first value, so level is "3" and not
    // "5". Width is turned into a number and "wide" gives nil, while fps, level and wpos stay
    // text. One bad part in safe_frame drops the whole list.
    const std::vector<ArgCase> cases = {
        {{"-fullscreen", "-windowed"}, "fullscreen", false},
        {{"-windowed", "-fullscreen"}, "fullscreen", false},
        {{"-vsync", "-novsync"}, "vsync", false},
        {{"-novsync", "-vsync"}, "vsync", false},
        {{"-jit", "-nojit"}, "nojit", false},
        {{"-highdpi", "yes"}, "highdpi", false},
        {{"-highdpi", "true"}, "highdpi", true},
        {{"-highdpi"}, "highdpi", false},
        {{"-width", "800"}, "width", 800},
        {{"-width", "wide"}, "width", Value()},
        {{"-level", "3", "-level", "5"}, "level", "3"},
        {{"-debug_from_start"}, "debug", Value()},
        {{"-debug_from_start"}, "debug_from_start", true},
        {{"-draw-stats"}, "draw_stats", true},
        {{"-level", "2", "-auto"}, "auto_player", true},
        {{"-wpos", "10,20"}, "wpos", list({"10", "20"})},
        {{"-safe_frame", "1,2,3.5,4"}, "safe_frame", list({1, 2, 3.5, 4})},
        {{"-safe_frame", "1,x,3,4"}, "safe_frame", Value()},
        {{"zq6", "-fps", "30"}, "fps", "30"},
    };
    for (const auto& c : cases) {
        auto p = params_from(c.args);
        // The failure text reads args.front(), so a row needs at least one argument.
        EXPECT_EQ(p->get(c.key), c.expected) << c.args.front() << " -> " << c.key;
    }
}

TEST(ParseArgs, ValueSwitchStandingLastClearsTheSavedValue) {
    // The switch is the only argument, so no value follows it. The saved 5 must go, which would
    // not happen if the parser merely skipped an incomplete switch.
    for (std::string key : {"width", "fps", "wpos", "safe_frame", "locale"}) {
        auto saved = Table::make_record({{key, 5}});
        auto p = params_from({"-" + key}, saved);
        EXPECT_FALSE(p->has(key)) << key;
    }
}

TEST(ParseArgs, SwitchesInTableOrderWithHelp) {
    const auto& sw = start_switches();
    // An assertion that stops the test, because sw[8] and back() below rely on the list being long
    // enough. The positions matter, since the order of this list settles which of two opposing
    // switches wins.
    ASSERT_EQ(sw.size(), 50u);
    EXPECT_EQ(sw.front().name, "audio_mode");
    EXPECT_EQ(sw[8].name, "jit");
    EXPECT_EQ(sw.back().name, "test_crash_log");
    const std::string help = params_help_text();
    // The space after the name keeps a longer switch that begins the same way from passing for
    // this one.
    for (const auto& s : sw) EXPECT_NE(help.find("-" + std::string(s.name) + " "), std::string::npos) << s.name;
    EXPECT_TRUE(wants_help({"zq6", "--help"}));
    EXPECT_TRUE(wants_help({"-help"}));
    EXPECT_FALSE(wants_help({"-level", "1"}));
}

TEST(DefaultParams, LinuxDesktopWithoutSavedSettings) {
    ParamsLog log;
    StartPlatform plat;
    auto s = services();
    // The encoding suffix has to be cut off before the text can map to "fr".
    s.device.locale = "fr_FR.UTF-8";
    Table p;
    default_params(p, plat, s, log.log);
    EXPECT_EQ(p.get("width"), 1024);
    EXPECT_EQ(p.get("height"), 768);
    EXPECT_EQ(p.get("display"), 1);
    EXPECT_EQ(p.get("fps"), 60);
    EXPECT_EQ(p.get("vsync"), false);
    EXPECT_EQ(p.get("fullscreentype"), "exclusive");
    EXPECT_EQ(p.get("texture_size"), "ipadhd");
    EXPECT_EQ(p.get("volume_music"), 1);
    EXPECT_EQ(p.get("adv_no_letterbox"), true);
    EXPECT_EQ(p.get("locale"), "fr");
    // Asks for presence rather than a value: on this path the key stays absent, whereas the phone
    // defaults write an explicit false.
    EXPECT_FALSE(p.has("fullscreen"));
    EXPECT_FALSE(p.has("colorspace"));
}

TEST(DefaultParams, DesktopRepairsWhatThisMachineCannotShow) {
    ParamsLog log;
    StartPlatform plat;
    plat.display_count = 2;
    auto s = services();
    s.resolution_fits = [](double w, double h, bool, std::string_view) {
        // The limit goes back with the verdict because the warning quotes it as the largest size.
        return StartServices::Fit{w <= 1920 && h <= 1080, 1920, 1080};
    };
    // Display 3 does not exist among two, and 2560 x 1440 exceeds 1920 x 1080. The display falls
    // back to 1 and the size to 1024 x 768, and fullscreen and player_customized are dropped with
    // the size they belonged to. The fps is unrelated and stays the text "30".
    auto saved = Table::make_record({{"display", 3}, {"width", 2560}, {"height", 1440}, {"fullscreen", true},
                                     {"player_customized", true}, {"fps", "30"}});
    auto p = params_from({}, saved);
    default_params(*p, plat, s, log.log);
    EXPECT_EQ(p->get("display"), 1);
    EXPECT_EQ(p->get("width"), 1024);
    EXPECT_EQ(p->get("height"), 768);
    EXPECT_FALSE(p->has("fullscreen"));
    EXPECT_FALSE(p->has("player_customized"));
    EXPECT_EQ(p->get("fps"), "30");
    EXPECT_TRUE(log.has(LogLevel::warning, "saved resolution 2560 x 1440 does not fit any display (largest 1920 x 1080)"));
}

TEST(DefaultParams, PhonePresetOnTheDesktopKeepsItsSafeFrameOnly) {
    ParamsLog log;
    StartPlatform plat;
    auto s = services();
    auto frame = Table::make({44, 0, 34, 0});
    s.device_preset = [&](std::string_view id) -> std::optional<TablePtr> {
        // The empty answer for other ids is what makes "toaster" below stop the start.
        if (id != "iphone10") return std::nullopt;
        return Table::make_record({{"width", 2436}, {"height", 1125}, {"safe_frame", frame}});
    };
    s.resolution_fits = [](double w, double h, bool, std::string_view) {
        return StartServices::Fit{w <= 1920 && h <= 1080, 1920, 1080};
    };
    // The preset first replaces the 800 with 2436 x 1125. That fails the fit test on both sides,
    // so the size ends at the default 1024 x 768, and only the safe frame is left of the preset.
    auto p = params_from({"-device_presets", "iphone10", "-width", "800"});
    default_params(*p, plat, s, log.log);
    EXPECT_EQ(p->get("width"), 1024);
    EXPECT_EQ(p->get("height"), 768);
    EXPECT_EQ(p->get("safe_frame"), Value(frame));
    EXPECT_TRUE(log.has(LogLevel::info, "Setting params from device_presets:iphone10"));

    // On the phone itself the preset's size stands: there is no fit test.
    StartPlatform phone;
    phone.platform = "ios";
    phone.target = "phone";
    auto on_phone = params_from({"-device_presets", "iphone10", "-width", "800"});
    default_params(*on_phone, phone, s, log.log);
    EXPECT_EQ(on_phone->get("width"), 2436);
    EXPECT_EQ(on_phone->get("height"), 1125);
    EXPECT_EQ(on_phone->get("fullscreen"), true);
    EXPECT_EQ(on_phone->get("highdpi"), true);

    auto unknown = params_from({"-device_presets", "toaster"});
    // Caught by hand so that the message can be checked as well as the type. If nothing is thrown,
    // FAIL ends the test.
    try {
        default_params(*unknown, plat, s, log.log);
        FAIL() << "an unknown preset must stop the start";
    } catch (const StartParamsError& e) {
        EXPECT_STREQ(e.what(), "Could not load device_presets for device 'toaster'");
    }
}

TEST(DefaultParams, DesktopTextureSizeFromTheBuildList) {
    // The rows hold just a label and a size name, without thresholds, because the stub below
    // chooses by height and ignores the list.
    auto list = Table::make({Table::make({1080, "fullhd"}), Table::make({768, "ipadhd"})});
    auto s = services();
    // This changes the nested table in place. Other tests are not affected, since services builds
    // a new feature table at each call.
    s.features.as_table()->get("main_params").as_table()->set("texture_size_list", list);
    s.best_fullscreen_resolution = [](int) { return std::optional(std::pair(1920.0, 1080.0)); };
    s.best_texture_size = [](double, double h, const Value&, bool, const Value&) {
        return std::optional<std::string>(h >= 1080 ? "fullhd" : "ipadhd");
    };
    StartPlatform plat;
    {
        ParamsLog log;
        // The flag takes the size from the best full-screen mode, and the height of 1080 then
        // makes the stub answer "fullhd".
        auto p = params_from({}, Table::make_record({{"first_launch_fullscreen", true}}));
        default_params(*p, plat, s, log.log);
        EXPECT_EQ(p->get("width"), 1920);
        EXPECT_EQ(p->get("fullscreen"), true);
        EXPECT_EQ(p->get("texture_size"), "fullhd");
        EXPECT_TRUE(log.has(LogLevel::info, "setting first launch fullscreen: 1920 x 1080 : fullhd"));
    }
    {
        ParamsLog log;
        // "huge" is not a size name in the list, so the answer for a height of 768 replaces it and
        // the change is logged as an error.
        auto p = params_from({"-texture_size", "huge", "-width", "1024", "-height", "768"});
        default_params(*p, plat, s, log.log);
        EXPECT_EQ(p->get("texture_size"), "ipadhd");
        EXPECT_TRUE(log.has(LogLevel::error, "current texture_size huge not in texture_size_list. replaced by ipadhd"));
    }
}

struct ProfileCase {
    std::string platform;
    std::string target;
    DeviceAnswers device;
    std::vector<std::string> args;
    double fps;
};

TEST(DefaultParams, FrameRateByPlatformAndDeviceProfile) {
    // Cores and memory are the same in each of these answers, so the API level alone makes the
    // difference: 29 gives 30 frames and 31 gives 60.
    auto android = [](std::string api) {
        DeviceAnswers a;
        a.properties = {{"API_LEVEL", api}, {"DEVICE_CPU_CORES", "8"}, {"DEVICE_RAM", "6000"}};
        return a;
    };
    auto ios = [](std::string model) {
        DeviceAnswers a;
        a.model = model;
        return a;
    };
    // Android, iOS and nx force the rate over the command line: "-fps 30" still ends at 60 on an
    // iPhone9,1, and "-fps 60" at 30 on nx. The desktop keeps what was asked. A device with no
    // answers, or a model such as "x86_64" that is neither iPhone nor iPad, gets 30.
    const std::vector<ProfileCase> cases = {
        {"android", "phone", android("29"), {}, 30},
        {"android", "phone", android("31"), {}, 60},
        {"android", "phone", android("31"), {"-fps", "30"}, 60},
        {"android", "phone", DeviceAnswers{}, {}, 30},
        {"ios", "phone", ios("iPhone8,1"), {}, 30},
        {"ios", "phone", ios("iPhone9,1"), {"-fps", "30"}, 60},
        {"ios", "tablet", ios("iPad4,2"), {}, 30},
        {"ios", "tablet", ios("iPad5,1"), {}, 60},
        {"ios", "phone", ios("x86_64"), {}, 30},
        {"nx", "console", DeviceAnswers{}, {"-fps", "60"}, 30},
        {"linux", "desktop", DeviceAnswers{}, {"-fps", "30"}, 30},
    };
    for (const auto& c : cases) {
        ParamsLog log;
        StartPlatform plat;
        plat.platform = c.platform;
        plat.target = c.target;
        auto s = services();
        s.device = c.device;
        auto p = params_from(c.args);
        default_params(*p, plat, s, log.log);
        const Value& fps = p->get("fps");
        // A rate from the command line is still text while a forced one is a number, so both are
        // brought to a number here. The -1 makes a missing rate fail instead of matching a case.
        const double got = fps.is_string() ? std::stod(fps.as_string()) : fps.number_or(-1);
        EXPECT_EQ(got, c.fps) << c.platform << " " << c.device.model.value_or("") << " "
                              << (c.device.properties.contains("API_LEVEL") ? c.device.properties.at("API_LEVEL") : "");
    }
}

TEST(DefaultParams, PhoneWithoutSavedSettings) {
    ParamsLog log;
    StartPlatform plat;
    plat.platform = "android";
    plat.target = "phone";
    auto s = services();
    s.device.properties = {{"API_LEVEL", "18"}, {"CURRENT_LOCALE", "de_AT_#Latn"}};
    Table p;
    default_params(p, plat, s, log.log);
    EXPECT_EQ(p.get("texture_size"), "ipadhd");
    EXPECT_EQ(p.get("fullscreen"), false);
    EXPECT_EQ(p.get("fullscreentype"), "exclusive");
    EXPECT_EQ(p.get("nojit"), true);
    EXPECT_EQ(p.get("skip_settings_dialog"), true);
    EXPECT_EQ(p.get("image_db_uses_canvas"), true);
    EXPECT_EQ(p.get("vsync"), true);
    EXPECT_EQ(p.get("locale"), "de");
}

TEST(DefaultParams, UnsupportedSavedLocaleFallsBackToTheBuildDefault) {
    ParamsLog log;
    StartPlatform plat;
    auto s = services();
    // The device offers a supported locale, yet the result is "en": a saved locale that is refused
    // gives way to the build's default, not to the device's language.
    s.device.locale = "fr_FR";
    auto p = params_from({}, Table::make_record({{"locale", "xx"}}));
    default_params(*p, plat, s, log.log);
    EXPECT_EQ(p->get("locale"), "en");
    EXPECT_TRUE(log.has(LogLevel::error, "xx"));
}

TEST(DefaultParams, GamepadMappingsRegisteredInOrder) {
    const auto& texts = gamepad_mapping_texts();
    ASSERT_EQ(texts.size(), 8u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(texts[0].rfind("6e7061645f68616e6468656c64307801,Joy-Cons connected to console,", 0), 0u);
    EXPECT_NE(texts[6].find(",platform: Linux,a:b0,b:b1,"), std::string::npos);
    // The fourth text, from its first ",platform" on, must equal the end of the first text from
    // its last one, so both mappings close with the same platform part.
    EXPECT_EQ(texts[3].substr(texts[3].find(",platform")), texts[0].substr(texts[0].rfind(",platform")));
    // Without joystick support nothing may be registered, so the expected list is then empty.
    for (bool support : {true, false}) {
        ParamsLog log;
        StartPlatform plat;
        plat.joystick_support = support;
        auto s = services();
        std::vector<std::string> got;
        s.register_gamepad_mapping = [&](const std::string& m) { got.push_back(m); };
        Table p;
        default_params(p, plat, s, log.log);
        EXPECT_EQ(got, support ? texts : std::vector<std::string>{});
    }
}

TEST(MakeStartParams, CommandLineOverSavedSettingsLeavesTheSavedTable) {
    ParamsLog log;
    auto saved = Table::make_record({{"width", 1280}, {"height", 720}, {"volume_music", 0.3}});
    // The three layers can be told apart by key: width comes from the command line, height from
    // the saved table, and the program name in front is passed over.
    auto out = make_start_params(Value(saved), {"zq6", "-width", "1600", "-custom_script", "boot"}, StartPlatform{},
                                 services(), log.log);
    EXPECT_EQ(out.params->get("width"), 1600);
    EXPECT_EQ(out.params->get("height"), 720);
    EXPECT_EQ(out.params->get("volume_music"), 0.3);
    EXPECT_EQ(out.params->get("custom_script"), "boot");
    EXPECT_EQ(saved->get("width"), 1280);
    // The defaults fill in locale, so its absence here shows that they too wrote to the copy.
    EXPECT_FALSE(saved->has("locale"));
}

// Sets the locale variables for one test and puts them back after it.
class LocaleEnv {
public:
    explicit LocaleEnv(const std::vector<std::pair<const char*, const char*>>& vars) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            // The text is copied before unsetenv, because the pointer from getenv may not outlive
            // a change to the environment. An unset variable is kept as nullopt, apart from one
            // set to an empty text.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        for (const auto& [name, value] : vars) setenv(name, value, 1);
    }
    // Runs at the end of the scope even when the test throws, so later tests find the environment
    // as it was.
    ~LocaleEnv() {
        for (const auto& [name, value] : m_saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(LinuxProbe, LocaleFromTheFirstMeaningfulVariable) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> vars;
        std::optional<std::string> locale;
        std::string mapped;
    };
    // "C" and "POSIX" name no language and are passed over: LC_ALL=C lets LC_MESSAGES decide, and
    // LANG=POSIX alone leaves no locale, so the build's "en" applies.
    const std::vector<Case> cases = {
        {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8", "de"},
        {{{"LC_ALL", "C"}, {"LC_MESSAGES", "fr_CA"}, {"LANG", "de_DE"}}, "fr_CA", "fr"},
        {{{"LANG", "POSIX"}}, std::nullopt, "en"},
    };
    for (const auto& c : cases) {
        // Must be in place before the probe reads the variables, and it lasts to the end of this
        // round.
        LocaleEnv env(c.vars);
        auto s = services();
        s.device = probe_linux_machine();
        EXPECT_EQ(s.device.locale, c.locale);
        // These figures come from the machine running the test, so only lower bounds can be
        // checked.
        EXPECT_GE(s.device.cpu_cores.value_or(0), 1);
        EXPECT_GT(s.device.ram_mb.value_or(0), 0);
        ParamsLog log;
        Table p;
        const DeviceInfo d = default_params(p, StartPlatform{}, s, log.log);
        EXPECT_EQ(p.get("locale"), c.mapped) << c.locale.value_or("none");
        // real_locale keeps the text as the device gave it, "fr_CA", while the table holds the
        // mapped "fr".
        EXPECT_EQ(d.real_locale, c.locale);
    }
}

}  // namespace
}  // namespace zq
