// The real zq6 program, started as a separate process: the runner's test
// stage in SDL's off-screen window for a counted number of frames, saved as
// a PNG that must show the stage's enemies; the start's word on the keys a
// build lacks; and the answers without a display and to --help.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "framework/core/notation.hpp"
#include "framework/platform/draw_dump.hpp"
#include "framework/platform/sdl_image.hpp"
#include "zq6_build_paths.hpp"

extern char** environ;

namespace zq {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;
    std::string output;  ///< standard output and error
};

// Starts zq6 with exactly `env` as its environment (no shell involved).
ProgramRun run_zq6_program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const fs::path& out_file) {
    std::vector<std::string> argv_s{ZQ6_PROGRAM};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = env;
    for (std::string& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ProgramRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out_file);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

class Zq6Program : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(ZQ6_BUILD_DIR) / "zq6_run_test" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
    }
    // A home of its own, so no save of the person running the tests is touched.
    std::vector<std::string> base_env() const {
        std::vector<std::string> env{"HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "home").string(),
                                     "ALSOFT_DRIVERS=null", "LANG=C"};
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        }
        return env;
    }
    // The save folder of a player who consented at an earlier start, as an
    // adult: the consent screen is passed over.
    void consented() const {
        fs::create_directories(dir / "home" / "zq6");
        std::ofstream(dir / "home" / "zq6" / "global.tbl")
            << "return {privacy_policy_token={age=16,birthdate=\"1990-01-31\",dateOfConsent=\"2025-01-01T00:00:00Z\","
               "deviceId=\"NONE\"}}\n";
    }
    fs::path dir;
};

// Distinct colours of a generated atlas, without the greys and the white
// block every atlas keeps.
std::set<std::uint32_t> atlas_colours(const fs::path& folder, const std::string& group) {
    std::set<std::uint32_t> colours;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(group) || entry.path().extension() != ".png") continue;
        const std::optional<RgbaImage> img = load_png(entry.path().string());
        if (!img) continue;
        for (int y = 0; y < img->h; ++y) {
            for (int x = 0; x < img->w; ++x) {
                const std::uint8_t* p = img->at(x, y);
                const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
                if (p[3] == 255 && spread > 40) colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        }
    }
    return colours;
}

TEST_F(Zq6Program, TheTestStageIsDrawnInTheOffscreenWindowWithItsEnemies) {
    const fs::path shot = dir / "shot.png";
    std::vector<std::string> env = base_env();
    env.push_back("SDL_VIDEODRIVER=offscreen");
    // The off-screen driver draws into memory; without this it also loads
    // the system's EGL driver, which leaks at exit (outside our code).
    env.push_back("SDL_VIDEO_EGL_DRIVER=none.so");
    env.push_back("ZQ6_DATA_DIR=" + (fs::path(ZQ6_BUILD_DIR) / "test_stage").string());
    env.push_back("ZQ6_EXIT_AFTER_FRAMES=600");
    env.push_back("ZQ6_SCREENSHOT=" + shot.string());
    // The automatic player calls the first wave, which a stage otherwise keeps for the player's call.
    const ProgramRun run =
        run_zq6_program({"-level", "1", "-auto", "-width", "1024", "-height", "768"}, env, dir / "out.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::optional<RgbaImage> img = load_png(shot.string());
    ASSERT_TRUE(img) << run.output;
    EXPECT_EQ(img->w, 1024);
    EXPECT_EQ(img->h, 768);

    const std::set<std::uint32_t> enemy =
        atlas_colours(fs::path(ZQ6_BUILD_DIR) / "assets" / "images" / "ipadhd", "go_enemies_common");
    ASSERT_FALSE(enemy.empty());
    std::set<std::uint32_t> seen;
    int enemy_pixels = 0;
    for (int y = 0; y < img->h; ++y) {
        for (int x = 0; x < img->w; ++x) {
            const std::uint8_t* p = img->at(x, y);
            const std::uint32_t c = p[0] << 16 | p[1] << 8 | p[2];
            seen.insert(c);
            enemy_pixels += enemy.contains(c);
        }
    }
    const std::uint8_t* corner = img->at(0, 0);
    const auto background = static_cast<std::uint32_t>(corner[0] << 16 | corner[1] << 8 | corner[2]);
    int drawn = 0;
    for (int y = 0; y < img->h; ++y) {
        for (int x = 0; x < img->w; ++x) {
            const std::uint8_t* p = img->at(x, y);
            drawn += static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]) != background;
        }
    }
    // The launch was counted and slot 1 made for the direct start, in the save folder.
    const fs::path saves = dir / "home" / "zq6";
    std::ifstream global(saves / "global.tbl");
    std::ostringstream global_text;
    global_text << global.rdbuf();
    EXPECT_NE(global_text.str().find("launch_count=1"), std::string::npos) << global_text.str();
    EXPECT_TRUE(fs::exists(saves / "slot_1.tbl"));
    EXPECT_GE(seen.size(), 3u) << "a blank frame";
    EXPECT_GT(drawn, 2000) << "a blank frame";
    EXPECT_GT(enemy_pixels, 50) << "no enemy drawn";
}

// The slot file of the run's home, read as the game reads it.
TablePtr saved_slot(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    const ReadResult r = read_notation(text.str(), NotationMode::data);
    return r.ok() && r.value.is_table() ? r.value.as_table() : nullptr;
}

double saved_xp(const Table& slot, const char* group, const char* unit) {
    const Table* g = slot.get(group).if_table();
    const Table* status = g ? g->get("status").if_table() : nullptr;
    const Table* u = status ? status->get(unit).if_table() : nullptr;
    return u ? u->get("xp").number_or(0) : 0;
}

// The equipped powers of a slot, in their buttons' order.
std::vector<std::string> equipped_powers(const Table& slot) {
    const Table* powers = slot.get("powers").if_table();
    const Table* selected = powers ? powers->get("selected").if_table() : nullptr;
    std::vector<std::string> out;
    if (selected) {
        for (const Value& v : selected->array()) out.emplace_back(v.string_or(""));
    }
    return out;
}

// The experience a power's second level opens at, from the game's settings.
double power_level_2_xp() {
    std::ifstream in(fs::path(ZQ6_SOURCE_DIR) / "data" / "game_settings.tbl");
    std::ostringstream text;
    text << in.rdbuf();
    const ReadResult r = read_notation(text.str(), NotationMode::data);
    const Table* settings = r.ok() ? r.value.if_table() : nullptr;
    const Table* steps = settings ? settings->get("powers_xp_thresholds").if_table() : nullptr;
    return steps && steps->length() > 0 ? steps->at(1).number_or(0) : 0;
}

// A new player wins stages 1 and 2 (the automatic player fights, the
// input file casts the powers and does the rest); the experience the
// stages gave is in the slot, the heroes' and each equipped power's, and is
// the hero's in the hero room, where the point its level gives is spent by
// the keys alone.
// The draw calls of one frame, for measuring SDL's own share: the frame
// asked for, or the one of a span of frames that asks SDL to fill the most,
// with the window's size and the game's first call, its clear to black; a
// request it cannot follow is said and the run goes on.
TEST_F(Zq6Program, ADumpOfAFramesDrawCallsHoldsTheFrameAskedFor) {
    struct Case {
        std::string which;  ///< before the colon
        long from, to;      ///< the frame dumped is one of these; 0: none, and an error
        const char* error;
    };
    const Case cases[] = {
        {"120", 120, 120, nullptr},
        {"100-120", 100, 120, nullptr},
        {"busiest", 1, 120, nullptr},
        {"121", 0, 0, "draw calls not written to"},
        {"seventh", 0, 0, "ZQ6_DUMP_DRAWS=seventh:"},
        {"0", 0, 0, "ZQ6_DUMP_DRAWS=0:"},
        {"20-10", 0, 0, "ZQ6_DUMP_DRAWS=20-10:"},
    };
    std::map<std::string, double> filled;  // by the frames asked for
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        const fs::path file = dir / ("frame." + c.which + ".draws");
        std::vector<std::string> env = base_env();
        for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=120"})
            env.push_back(e);
        env.push_back("ZQ6_DATA_DIR=" + (fs::path(ZQ6_BUILD_DIR) / "test_stage").string());
        env.push_back("ZQ6_DUMP_DRAWS=" + c.which + ":" + file.string());
        env.push_back("ZQ6_SCREENSHOT=" + (dir / "last.png").string());
        const ProgramRun run =
            run_zq6_program({"-level", "1", "-auto", "-width", "640", "-height", "400"}, env, dir / "out.txt");
        ASSERT_EQ(run.status, 0) << run.output;
        if (!c.from) {
            EXPECT_NE(run.output.find(std::string("[E] main: ") + c.error), std::string::npos) << run.output;
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        EXPECT_EQ(run.output.find("[E] main"), std::string::npos) << run.output;
        std::string error;
        const std::optional<DrawDump> d = read_draw_dump(file.string(), &error);
        ASSERT_TRUE(d) << error << run.output;
        EXPECT_GE(d->frame, c.from);
        EXPECT_LE(d->frame, c.to);
        filled[c.which] = covered_pixels(*d);
        EXPECT_EQ(d->output, (PixelSize{640, 400}));
        ASSERT_FALSE(d->calls.empty());
        EXPECT_EQ(d->calls[0].kind, DrawCall::Kind::clear);
        EXPECT_EQ((std::vector<int>(d->calls[0].color, d->calls[0].color + 4)), (std::vector<int>{0, 0, 0, 255}));
        if (c.which != "120") continue;
        // The last frame as shot: every pixel its calls lit lies on one of its textured quads.
        const std::optional<RgbaImage> shot = load_png((dir / "last.png").string());
        ASSERT_TRUE(shot);
        struct Box {
            double x0, y0, x1, y1;
        };
        std::vector<Box> boxes;
        for (const DrawCall& k : d->calls) {
            if (!k.texture) continue;
            for (std::size_t q = 0; q + 4 <= k.vertices.size(); q += 4) {
                Box b{1e9, 1e9, -1e9, -1e9};
                for (std::size_t i = q; i < q + 4; ++i) {
                    const double vx = k.vertices[i].x, vy = k.vertices[i].y;
                    b = {std::min(b.x0, vx), std::min(b.y0, vy), std::max(b.x1, vx), std::max(b.y1, vy)};
                }
                boxes.push_back(b);
            }
        }
        int lit = 0, stray = 0;
        for (int y = 0; y < shot->h; ++y) {
            for (int x = 0; x < shot->w; ++x) {
                const std::uint8_t* p = shot->at(x, y);
                if (p[0] + p[1] + p[2] == 0) continue;
                ++lit;
                const auto on = [&](const Box& b) { return x + 1 >= b.x0 && x <= b.x1 && y + 1 >= b.y0 && y <= b.y1; };
                stray += std::none_of(boxes.begin(), boxes.end(), on);
            }
        }
        EXPECT_GT(lit, 50);
        EXPECT_EQ(stray, 0);
    }
    // A run is the same frames every time: the span's pick fills at least
    // what its last frame does, and the whole run's at least the span's.
    EXPECT_GT(filled["120"], 0);
    EXPECT_GE(filled["100-120"], filled["120"]);
    EXPECT_GE(filled["busiest"], filled["100-120"]);
}

TEST_F(Zq6Program, TwoStagesWonFromANewSlotLeaveTheirExperienceToSpendInTheHeroRoom) {
    consented();
    std::vector<std::string> env = base_env();
    for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=100000"})
        env.push_back(e);
    const fs::path scripts = fs::path(ZQ6_SOURCE_DIR) / "game" / "app" / "testdata" / "progress";
    const fs::path slot_file = dir / "home" / "zq6" / "slot_1.tbl";
    const std::vector<std::string> window{"-auto", "-fps", "10", "-width", "1024", "-height", "768"};

    std::vector<std::string> first = env;
    first.push_back("ZQ6_INPUT_SCRIPT=" + (scripts / "stage_1.tbl").string());
    const ProgramRun one = run_zq6_program(window, first, dir / "out1.txt");
    ASSERT_EQ(one.status, 0) << one.output;
    EXPECT_EQ(one.output.find("[E]"), std::string::npos) << one.output;
    const TablePtr after_one = saved_slot(slot_file);
    ASSERT_TRUE(after_one);
    const double xp_one = saved_xp(*after_one, "heroes", "hero_zudova");
    EXPECT_GT(xp_one, 0) << "stage 1's experience is the hero's";
    const std::vector<std::string> powers = equipped_powers(*after_one);
    ASSERT_FALSE(powers.empty()) << "a new slot equips powers";
    std::map<std::string, double> power_xp_one;
    for (const std::string& power : powers) {
        power_xp_one[power] = saved_xp(*after_one, "powers", power.c_str());
        EXPECT_GT(power_xp_one[power], 0) << power << ": cast in stage 1";
    }

    std::vector<std::string> second = env;
    second.push_back("ZQ6_INPUT_SCRIPT=" + (scripts / "stage_2.tbl").string());
    std::vector<std::string> args{"-level", "2"};
    args.insert(args.end(), window.begin(), window.end());
    const ProgramRun two = run_zq6_program(args, second, dir / "out2.txt");
    ASSERT_EQ(two.status, 0) << two.output;
    EXPECT_EQ(two.output.find("[E]"), std::string::npos) << two.output;
    const TablePtr after_two = saved_slot(slot_file);
    ASSERT_TRUE(after_two);
    EXPECT_GT(saved_xp(*after_two, "heroes", "hero_zudova"), xp_one) << "stage 2 added its own";
    // Every hero of the team came out of the two wins with experience a new
    // slot does not have.
    const Table* heroes = after_two->get("heroes").if_table();
    const Table* team = heroes ? heroes->get("team").if_table() : nullptr;
    ASSERT_TRUE(team && team->length() > 0);
    for (const Value& hero : team->array())
        EXPECT_GT(saved_xp(*after_two, "heroes", std::string(hero.string_or("")).c_str()), 0) << hero.string_or("");
    // Each equipped power kept what its casts earned in both stages: enough
    // for the second level its room shows, which a new slot's 0 is not.
    const double level_2 = power_level_2_xp();
    ASSERT_GT(level_2, 0);
    EXPECT_EQ(equipped_powers(*after_two), powers);
    for (const std::string& power : powers) {
        const double xp = saved_xp(*after_two, "powers", power.c_str());
        EXPECT_GT(xp, power_xp_one[power]) << power << ": stage 2's casts added their own";
        EXPECT_GE(xp, level_2) << power << ": still at level 1 in its room";
    }
    const Table* trees = after_two->get("upgrades_trees").if_table();
    const Table* bought = trees ? trees->get("hero_zudova").if_table() : nullptr;
    ASSERT_TRUE(bought) << "no point was spent";
    EXPECT_EQ(bought->length(), 1u) << "the level gives one point, spent on the tree's first skill";
}

// Started without switches by a player who consented before, the splash
// passes and the flow leads to the start screen, which waits for the player:
// no slot is made or made active for them, and no screen on the way logs an
// error.
TEST_F(Zq6Program, AStartWithoutSwitchesWaitsOnTheStartScreenForTheSlot) {
    consented();
    std::vector<std::string> env = base_env();
    for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=400"})
        env.push_back(e);
    env.push_back("ZQ6_DATA_DIR=" + (fs::path(ZQ6_BUILD_DIR) / "test_stage").string());
    const ProgramRun run = run_zq6_program({"-width", "640", "-height", "360"}, env, dir / "out.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("slot idx is nil"), std::string::npos) << run.output;
    // The platform services a consent starts log their own (a desktop build lacks their modules).
    for (const char* from : {"[E] menu_", "[E] storage", "[E] director", "[E] gg", "[E] zui"})
        EXPECT_EQ(run.output.find(from), std::string::npos) << from << "\n" << run.output;
    EXPECT_FALSE(fs::exists(dir / "home" / "zq6" / "slot_1.tbl")) << run.output;
}

// Whatever image quality a player saved, the next start draws the start
// screen's art: a size the build does not draw is replaced by one it does.
TEST_F(Zq6Program, EverySavedImageQualityStartsWithTheStartScreensArt) {
    for (const char* size : {"ipad", "ipadhd", "fullhd", "nonsense"}) {
        SCOPED_TRACE(size);
        fs::remove_all(dir / "home");
        consented();
        std::ofstream(dir / "home" / "zq6" / "settings.tbl") << "return {texture_size=\"" << size << "\"}\n";
        const fs::path shot = dir / (std::string(size) + ".png");
        std::vector<std::string> env = base_env();
        for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=400"})
            env.push_back(e);
        env.push_back("ZQ6_SCREENSHOT=" + shot.string());
        const ProgramRun run = run_zq6_program({"-width", "640", "-height", "360"}, env, dir / "out.txt");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("Image not found"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("cannot be read"), std::string::npos) << run.output;
        const std::optional<RgbaImage> img = load_png(shot.string());
        ASSERT_TRUE(img) << run.output;
        std::set<std::uint32_t> colours;
        int lit = 0;
        for (int y = 0; y < img->h; ++y) {
            for (int x = 0; x < img->w; ++x) {
                const std::uint8_t* p = img->at(x, y);
                colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
                lit += p[0] + p[1] + p[2] > 60;
            }
        }
        // Bare text on black lights a few per cent of the frame; the art most of it.
        EXPECT_GT(lit, img->w * img->h / 2) << "a black frame";
        EXPECT_GE(colours.size(), 50u) << "no art drawn";
    }
}

// A first start passes the splash and waits at the consent screen for the
// player's answer: no slot yet, no consent stored, no error on the way.
TEST_F(Zq6Program, AFirstStartWaitsAtTheConsentScreen) {
    std::vector<std::string> env = base_env();
    for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=400"})
        env.push_back(e);
    const ProgramRun run = run_zq6_program({"-width", "640", "-height", "360"}, env, dir / "out.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("[E]"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "home" / "zq6" / "slot_1.tbl")) << run.output;
    std::ifstream global(dir / "home" / "zq6" / "global.tbl");
    std::ostringstream text;
    text << global.rdbuf();
    EXPECT_EQ(text.str().find("privacy_policy_token"), std::string::npos) << text.str();
}

// A build without keys starts as any other: its log names the services
// left without keys once, as information, and warns of no build setting.
TEST_F(Zq6Program, AStartWithoutKeysNamesTheServicesLeftWithoutThemOnce) {
    std::vector<std::string> env = base_env();
    for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=1"})
        env.push_back(e);
    env.push_back("ZQ6_DATA_DIR=" + (fs::path(ZQ6_BUILD_DIR) / "test_stage").string());
    const ProgramRun run = run_zq6_program({"-level", "1"}, env, dir / "out.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> about_keys;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // The word, not a folder's name the log's paths may hold ("h-keys/").
        if (line.find(" key") != std::string::npos || line.find("build setting") != std::string::npos)
            about_keys.push_back(line);
    }
    EXPECT_EQ(about_keys, std::vector<std::string>{"[I] main: services: no keys built in for appsflyer, deep_links, "
                                                   "varrow (14 build settings unset): those services stay off"})
        << run.output;
}

TEST_F(Zq6Program, AnswersWithoutADisplayToHelpAndToAStageWithoutLevelFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> args, env;
        int status;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {"no display", {"-level", "1"}, {"SDL_VIDEODRIVER=x11"}, 2, {"no display", "zq6-sim"}},
        {"no display, help first", {"-help"}, {"SDL_VIDEODRIVER=x11"}, 0, {"-level", "-fullscreen", "-fps"}},
        {"help", {"--help"}, {}, 0, {"usage: zq6", "-width"}},
        {"unknown device preset",
         {"-device_presets", "no_such_device"},
         {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so"},
         2,
         {"Could not load device_presets for device 'no_such_device'"}},
        {"stage without level files",
         {"-level", "80"},
         {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=500"},
         0,
         // The flow then goes back to its start, where the player picks a slot.
         {"level80: no level files", "level80_data.tbl does not exist"}},
    };
    consented();  // the flow goes back through the splash, and past the consent screen
    for (const Case& c : cases) {
        std::vector<std::string> env = base_env();
        env.insert(env.end(), c.env.begin(), c.env.end());
        const ProgramRun run = run_zq6_program(c.args, env, dir / "out.txt");
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
        for (const std::string& t : c.texts) EXPECT_NE(run.output.find(t), std::string::npos) << c.name << ": " << t;
    }
    // The message is one line.
    const ProgramRun run = run_zq6_program({}, base_env(), dir / "out.txt");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

// Lines of the log that tell of text the player cannot read: a glyph drawn
// as an empty box, or a key shown in place of its text.
std::vector<std::string> unreadable_text(const std::string& output) {
    std::vector<std::string> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("has no glyph") != std::string::npos || line.find("the key shows") != std::string::npos)
            out.push_back(line);
    }
    return out;
}

// Whether the frame holds drawn art and not a blank or black window.
bool drawn_frame(const RgbaImage& img) {
    std::set<std::uint32_t> colours;
    for (int y = 0; y < img.h; y += 2) {
        for (int x = 0; x < img.w; x += 2) {
            const std::uint8_t* p = img.at(x, y);
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
    }
    return colours.size() >= 50;
}

// A player whose desktop speaks French, Russian, Japanese or Chinese sees
// the start screen, the options and a stage's HUD in that language: every
// text drawn comes from its table and every glyph from a face that has it.
TEST_F(Zq6Program, TheStartTheOptionsAndAStagesHudShowEveryScriptReadably) {
    const std::pair<const char*, const char*> languages[] = {
        {"fr_FR.UTF-8", "fr"}, {"ru_RU.UTF-8", "ru"}, {"ja_JP.UTF-8", "ja"}, {"zh_CN.UTF-8", "zh-Hans"}};
    for (const auto& [lang, code] : languages) {
        SCOPED_TRACE(lang);
        fs::remove_all(dir / "home");
        consented();
        const fs::path start = dir / (std::string(code) + "_start.png");
        const fs::path options = dir / (std::string(code) + "_options.png");
        const fs::path list = dir / (std::string(code) + "_languages.png");
        // The start screen, its options by the button in the top left corner,
        // and the language list from there.
        std::ofstream(dir / "menus.tbl") << "return {\n{screen = \"slots\", timeout = 120}, {wait = 2},\n"
                                         << "{shot = \"" << start.string() << "\"},\n"
                                         << "{click = {75, 65}}, {wait = 2},\n"
                                         << "{shot = \"" << options.string() << "\"},\n"
                                         << "{click = {510, 425}}, {wait = 2},\n"  // Language: every script's name
                                         << "{shot = \"" << list.string() << "\"},\n"
                                         << "{quit = true},\n}\n";
        std::vector<std::string> env = base_env();
        env.erase(std::remove(env.begin(), env.end(), "LANG=C"), env.end());
        env.push_back(std::string("LANG=") + lang);
        for (const char* e : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEO_EGL_DRIVER=none.so", "ZQ6_EXIT_AFTER_FRAMES=3000"})
            env.push_back(e);
        std::vector<std::string> menus_env = env;
        menus_env.push_back("ZQ6_INPUT_SCRIPT=" + (dir / "menus.tbl").string());
        const ProgramRun menus = run_zq6_program({"-fps", "10", "-width", "1024", "-height", "768"}, menus_env,
                                                 dir / "menus.txt");
        ASSERT_EQ(menus.status, 0) << menus.output;
        EXPECT_NE(menus.output.find(std::string("main: texts in ") + code), std::string::npos) << menus.output;
        EXPECT_EQ(unreadable_text(menus.output), std::vector<std::string>{}) << menus.output;

        const fs::path hud = dir / (std::string(code) + "_hud.png");
        std::vector<std::string> stage_env = env;
        stage_env.back() = "ZQ6_EXIT_AFTER_FRAMES=900";
        stage_env.push_back("ZQ6_SCREENSHOT=" + hud.string());
        const ProgramRun stage = run_zq6_program({"-level", "1", "-fps", "10", "-width", "1024", "-height", "768"}, stage_env,
                                                 dir / "stage.txt");
        ASSERT_EQ(stage.status, 0) << stage.output;
        EXPECT_EQ(unreadable_text(stage.output), std::vector<std::string>{}) << stage.output;
        for (const fs::path& shot : {start, options, list, hud}) {
            const std::optional<RgbaImage> img = load_png(shot.string());
            ASSERT_TRUE(img) << shot;
            EXPECT_TRUE(drawn_frame(*img)) << shot;
        }
    }
}

}  // namespace
}  // namespace zq
