#include "framework/art/figures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/engine/animation_db.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art {
namespace {

const FigureBook& game_book() {
    static const FigureBook book = [] {
        FigureBook b;
        const std::vector<std::string> errors = b.read("data/art");
        EXPECT_EQ(errors, std::vector<std::string>{});
        return b;
    }();
    return book;
}

ArtImage frame(const std::string& prefix, const std::string& key, int phase, int phases) {
    ArtImage img{frame_image_name(prefix, phase + 1), "go_enemies_test", ArtFamily::unit, {}, phase + 1, key, phase, phases};
    return img;
}

TEST(FigurePose, TheKeysWordsAfterTheSheetSayTheActionAndFacing) {
    struct Case {
        const char* prefix;
        const char* key;
        Action action;
        Facing facing;
    };
    const Case cases[] = {
        {"goblin_creep", "goblin_creep_walk", Action::walk, Facing::side},
        {"goblin_creep", "goblin_creep_walk_front", Action::walk, Facing::front},
        {"goblin_creep", "goblin_creep_walk_back", Action::walk, Facing::back},
        {"goblin_creep", "goblin_creep_attack", Action::attack, Facing::side},
        {"goblin_creep", "goblin_creep_death", Action::death, Facing::side},
        {"goblin_creep", "goblin_creep_idle", Action::idle, Facing::side},
        {"sheep", "sheep_flying_walkingUp", Action::walk, Facing::back},
        {"sheep", "sheep_walkingDown", Action::walk, Facing::front},
        {"orc_shaman_creep", "orc_shaman_creep_cast", Action::cast, Facing::side},
        {"archers_shooter", "archers_shooter_shoot_up", Action::shoot, Facing::back},
        {"hero_x", "hero_x_respawn", Action::rise, Facing::side},
        {"troll_creep", "troll_creep_hit", Action::hit, Facing::side},
        // The action is in the prefix itself.
        {"soldier_musketeers_running", "soldier_musketeers_running", Action::walk, Facing::side},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Pose p = pose_of(frame(c.prefix, c.key, 3, 8));
        EXPECT_EQ(p.action, c.action);
        EXPECT_EQ(p.facing, c.facing);
        EXPECT_DOUBLE_EQ(p.t, 3.0 / 8);
    }
}

TEST(FigurePose, ATowersLevelIsTheNumberAfterItsLevelWord) {
    const std::pair<const char*, int> cases[] = {{"archer_tower_lvl3_tower", 3}, {"knights_order_tower_lvl4", 4},
                                                 {"sniper_tower2", 2},           {"mage_zq1_tower_idle", 1},
                                                 {"tower_level2_build", 2},      {"sunray_master_lvl1_tower", 1}};
    for (const auto& [name, level] : cases) EXPECT_EQ(tower_level(name), level) << name;
}

std::size_t opaque(const RgbaImage& img) {
    std::size_t n = 0;
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) n += img.pixels[i] > 0;
    return n;
}

long alpha_sum(const RgbaImage& img) {
    long n = 0;
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) n += img.pixels[i];
    return n;
}

TEST(Figures, FramesMoveAsTheirKeySaysAndDrawTheSameEachTime) {
    const FigureBook& book = game_book();
    const ArtImage walk0 = frame("goblin_creep", "goblin_creep_walk", 0, 8);
    const ArtImage walk2 = frame("goblin_creep", "goblin_creep_walk", 2, 8);
    const ArtImage walk6 = frame("goblin_creep", "goblin_creep_walk", 6, 8);
    const RgbaImage a = draw_figure(book, walk0);
    EXPECT_EQ(draw_figure(book, walk0).pixels, a.pixels) << "the same frame gives the same bytes";
    EXPECT_NE(draw_figure(book, walk2).pixels, a.pixels) << "a quarter stride later the legs are apart";
    EXPECT_NE(draw_figure(book, walk6).pixels, draw_figure(book, walk2).pixels) << "the other foot leads";
    EXPECT_GT(opaque(a), 300u);
    // A death falls and fades: its last frame holds less than its first.
    const RgbaImage dying = draw_figure(book, frame("goblin_creep", "goblin_creep_death", 0, 10));
    const RgbaImage dead = draw_figure(book, frame("goblin_creep", "goblin_creep_death", 9, 10));
    EXPECT_LT(alpha_sum(dead) * 2, alpha_sum(dying));
    // A goblin and an orc are not the same figure.
    EXPECT_NE(draw_figure(book, frame("orc_warrior_creep", "orc_warrior_creep_walk", 0, 8)).pixels, a.pixels);
}

TEST(Figures, TowersGrowByLevelAndABossIsLarge) {
    const FigureBook& book = game_book();
    const auto tower = [&](const char* name) {
        return draw_figure(book, ArtImage{name, "go_towers", ArtFamily::tower, {}, 0});
    };
    EXPECT_LT(opaque(tower("archer_tower_lvl1_tower")), opaque(tower("archer_tower_lvl4_tower")));
    EXPECT_NE(tower("archer_tower_lvl1_tower").pixels, tower("wizard_tower_lvl1").pixels);
    const ArtImage boss = frame("boss_bandit_chief", "boss_bandit_chief_walk", 0, 8);
    const ArtImage bandit = frame("bandit_enemy", "bandit_enemy_walk", 0, 8);
    EXPECT_GT(draw_figure(book, boss).w, draw_figure(book, bandit).w * 3 / 2);
}

const ArtCatalogue& game_catalogue() {
    static const ArtCatalogue cat = [] {
        ArtCatalogue c;
        c.collect("data");
        return c;
    }();
    return cat;
}

const ArtImage& game_image(const std::string& name) {
    static const ArtImage none;
    const auto it = game_catalogue().images().find(name);
    EXPECT_NE(it, game_catalogue().images().end()) << name << " is not an image of the game's data";
    return it == game_catalogue().images().end() ? none : it->second;
}

// The box of the pixels at least half opaque (a figure, not its shadow).
struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

Box solid_box(const RgbaImage& img) {
    Box b;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.at(x, y)[3] >= 128) b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    return b;
}

// How many of an image's solid pixels (at least half opaque) have each
// brightness: above `light`, below `dark`; and how many are bluish.
struct Shades {
    int solid = 0, light = 0, dark = 0, blue = 0;
};

Shades shades(const RgbaImage& img, int light, int dark) {
    Shades out;
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            const std::uint8_t* p = img.at(x, y);
            if (p[3] < 128) continue;
            ++out.solid;
            const int lum = (p[0] + p[1] + p[2]) / 3;
            out.light += lum > light;
            out.dark += lum < dark;
            out.blue += p[2] > p[0] + 20;
        }
    }
    return out;
}

// The power's soldiers stand as tall as the barracks' soldiers beside them,
// with their feet where their images' family puts a unit's.
TEST(Figures, TheReinforcementsAreAsLargeAsTheBarracksSoldiers) {
    const FigureBook& book = game_book();
    const Box barracks = solid_box(draw_figure(book, game_image("barrack_zq1_soldier_lvl1_idle_0001")));
    ASSERT_GT(barracks.h(), 30);
    for (const char* name : {"reinforcements_lvl1_1_0001", "reinforcements_lvl1_2_0001", "reinforcements_lvl1_3_0001",
                             "reinforcements_lvl2_1_0001", "reinforcements_lvl3_2_0001",
                             "reinforcements_lvl3_special_unit_0001"}) {
        SCOPED_TRACE(name);
        const ArtImage& img = game_image(name);
        const RgbaImage fig = draw_figure(book, img);
        const Box b = solid_box(fig);
        EXPECT_NEAR(b.h(), barracks.h(), barracks.h() * 0.12);
        // Feet at a unit's anchor: the lowest solid row near 0.15 of the height from the bottom.
        EXPECT_NEAR(fig.h - 1 - b.y1, fig.h * 0.15, fig.h * 0.05);
    }
}

// The sheep of stages 1 and 3 read as sheep at the size they are shown:
// wider than tall, mostly white wool, with a dark face and legs.
TEST(Figures, TheStagesSheepAreWhiteWoolOnDarkLegs) {
    const FigureBook& book = game_book();
    for (const char* name : {"stage_1_sheep_fleece", "stage_1_sheep_small_fleece", "stage_3_sheep_02_asst_stage3_sheep_f01",
                             "stage_3_sheep_small_02_asst_stage3_sheep_small_f01"}) {
        SCOPED_TRACE(name);
        const RgbaImage fig = draw_figure(book, game_image(name));
        const Box b = solid_box(fig);
        EXPECT_GE(b.w(), 20) << "too small to read at the game's scale";
        EXPECT_GT(b.w(), b.h()) << "a sheep is longer than it is tall";
        const Shades c = shades(fig, 200, 70);
        EXPECT_GT(c.light, c.solid / 2) << "the wool is white";
        EXPECT_GT(c.dark, c.solid / 20) << "the face and legs are dark";
    }
}

// Stage 3's fish leap from the lake as fish at every frame: grey-blue and
// longer than they are deep, not a white four-legged beast.
TEST(Figures, TheStageThreeFishAreBlueFish) {
    const FigureBook& book = game_book();
    for (const char* name : {"decal_stage_03_fish_jump_0001", "decal_stage_03_fish_jump_0003", "decal_stage_03_fish_jump_0004"}) {
        SCOPED_TRACE(name);
        const RgbaImage fig = draw_figure(book, game_image(name));
        const Box b = solid_box(fig);
        EXPECT_GE(b.w(), 14) << "too small to read at the game's scale";
        const Shades c = shades(fig, 200, 70);
        EXPECT_GT(c.blue, c.solid / 2) << "the scales are grey-blue";
    }
}

// Stage 3's cow reads as a cow at the size it is shown: a long white body
// with dark patches, larger than the small sheep beside it.
TEST(Figures, TheStageThreeCowIsPatchedAndAsLargeAsACow) {
    const FigureBook& book = game_book();
    const Box sheep = solid_box(draw_figure(book, game_image("stage_3_sheep_small_02_asst_stage3_sheep_small_f01")));
    for (const char* name : {"decal_stage_03_cow_idle_0001", "decal_stage_03_cow_eat_0001", "decal_stage_03_cow_action_0002"}) {
        SCOPED_TRACE(name);
        const RgbaImage fig = draw_figure(book, game_image(name));
        const Box b = solid_box(fig);
        EXPECT_GT(b.w(), sheep.w()) << "larger than a small sheep";
        EXPECT_GT(b.w(), b.h()) << "a cow is longer than it is tall";
        const Shades c = shades(fig, 180, 70);
        EXPECT_GT(c.light, c.solid / 3) << "the coat is white";
        EXPECT_GT(c.dark, c.solid / 12) << "with dark patches";
    }
}

// The parts of a skeletal figure put back where its skeleton sets them (the
// image's centre less the part's offset on the piece's pivot) make one
// figure: no two overlap, together they are one connected shape, and where a
// part's pivot lies in its image does not change what the skeleton shows.
TEST(Figures, ASkeletalFiguresPiecesPutBackMakeOneFigure) {
    const FigureBook& book = game_book();
    const auto compose = [&](double shift) {
        std::vector<ArtPiece> pieces = {{"orc_warrior_creep_body", 0, -24, 1, 1, 0, shift, 0},
                                        {"orc_warrior_creep_head", 0, -50, 1, 1, 0, 0, -shift},
                                        {"orc_warrior_creep_hand1", 14, -28, 1, 1, 0, -shift, shift},
                                        {"orc_warrior_creep_leg", -6, -4, 1, 1, 0, 0, 0}};
        const int side = 200, centre = 120;
        RgbaImage sheet(side, side);
        std::vector<int> cover(static_cast<std::size_t>(side * side), 0);
        for (const ArtPiece& p : pieces) {
            ArtImage part{p.name, "exoskeletons", ArtFamily::decal, {}, 0};
            part.pieces = pieces;
            const RgbaImage img = draw_figure(book, part);
            EXPECT_GT(opaque(img), 20u) << p.name;
            const int left = centre + static_cast<int>(std::lround(p.x - (img.w / 2.0 - p.ox)));
            const int top = centre + static_cast<int>(std::lround(p.y - (img.h / 2.0 - p.oy)));
            for (int y = 0; y < img.h; ++y) {
                for (int x = 0; x < img.w; ++x) {
                    if (img.at(x, y)[3] == 0 || left + x < 0 || top + y < 0 || left + x >= side || top + y >= side) continue;
                    ++cover[static_cast<std::size_t>((top + y) * side + left + x)];
                    std::copy_n(img.at(x, y), 4, sheet.at(left + x, top + y));
                }
            }
        }
        EXPECT_EQ(std::count_if(cover.begin(), cover.end(), [](int n) { return n > 1; }), 0) << "pieces overlap";
        // One shape: a walk from the first opaque pixel reaches nearly all.
        std::vector<int> todo;
        std::vector<bool> seen(cover.size(), false);
        const auto first = std::find_if(cover.begin(), cover.end(), [](int n) { return n > 0; });
        todo.push_back(static_cast<int>(first - cover.begin()));
        std::size_t reached = 0;
        while (!todo.empty()) {
            const int at = todo.back();
            todo.pop_back();
            if (at < 0 || at >= side * side || seen[static_cast<std::size_t>(at)] || cover[static_cast<std::size_t>(at)] == 0) continue;
            seen[static_cast<std::size_t>(at)] = true;
            ++reached;
            for (const int step : {1, -1, side, -side}) todo.push_back(at + step);
        }
        EXPECT_GT(reached * 100, opaque(sheet) * 95) << "the pieces lie apart";
        return sheet;
    };
    EXPECT_EQ(compose(0).pixels, compose(6).pixels);
}

// The menus' images take their pieces by the words of their names, and each
// state of a piece looks different from the others.
TEST(Figures, MenuImagesTakeTheirPiecesAndShowTheirStates) {
    const FigureBook& book = game_book();
    const auto gui = [](const std::string& name, int frame = 0) { return ArtImage{name, "gui", ArtFamily::gui, {}, frame}; };
    const std::pair<const char*, const char*> looks[] = {
        {"MapBackground1", "gui.world_map"},
        {"map_borders", "gui.vignette"},
        {"MASK_clouds", "gui.clouds"},
        {"loading_01_1", "gui.scene"},
        {"zq6_rooms_bg_illustration", "gui.scene"},
        {"logo_title", "gui.logo"},
        {"button_tab_general_selected", "gui.tab"},
        {"button_tab_towers_selected", "gui.tab_towers"},  // a tab with its symbol
        {"options_checkbox_on", "gui.check"},
        {"options_slider_knob", "gui.slider"},
        {"zq6_map_flags_animation_stage_flag_star_1_0002", "gui.star"},
        {"zq6_map_flags_animation_stage_flag_0001", "gui.stage_flag"},
        {"zq6_map_flags_animation_notification_dot_0012", "gui.alert_dot"},
        {"l12_map_path_dot_0004", "gui.path_dot"},
        {"image_towr_locked_padlock", "gui.padlock"},
        {"item_portrait_small_gem", "icon.gem"},
        {"screen_slots_button_start_0001", "gui.button"},
    };
    for (const auto& [name, look] : looks) {
        const Resolved r = resolve_image(book, gui(name));
        ASSERT_NE(r.look, nullptr) << name;
        EXPECT_EQ(r.look->kind + "." + r.look->name, look) << name;
        EXPECT_FALSE(r.fallback) << name;
    }
    // A menu screen's skeletal emblem, shown at twice its size, is drawn at half its look's.
    ArtImage emblem{"screen_slots_logo_emblem", "exoskeletons", ArtFamily::decal, {}, 0};
    const RgbaImage whole = draw_figure(book, emblem);
    emblem.shown_sx = emblem.shown_sy = 2;
    const RgbaImage half = draw_figure(book, emblem);
    EXPECT_EQ(resolve_image(book, emblem).look->name, "logo");
    EXPECT_EQ(half.w * 2, whole.w);
    EXPECT_EQ(half.h * 2, whole.h);
    // States: each pair draws differently.
    const std::vector<std::pair<ArtImage, ArtImage>> states = {
        {gui("button_ok_0001"), gui("button_ok_0002")},
        {gui("button_ok_0002"), gui("button_ok_0003")},
        {gui("button_ok_0001"), gui("button_ok_0004")},
        {gui("button_tab_towers"), gui("button_tab_towers_selected")},
        {gui("options_checkbox_off"), gui("options_checkbox_on")},
        {gui("map_star_off"), gui("map_star_on")},
        {gui("zq6_map_flags_animation_stage_flag", 1), gui("zq6_map_flags_animation_stage_flag", 100)},
        {gui("zq6_map_flags_animation_stage_flag", 100), gui("zq6_map_flags_animation_stage_flag", 160)},
        {gui("zq6_map_flags_animation_stage_flag", 1), gui("zq6_map_flags_locked")},
        {gui("loading_01_1"), gui("loading_02_1")},
    };
    for (const auto& [a, b] : states) {
        EXPECT_NE(draw_figure(book, a).pixels, draw_figure(book, b).pixels) << a.name << " / " << b.name << " frame " << b.frame;
    }
}

// The map's room buttons each say which room they open by a symbol of their
// own: no two of them draw alike (the towers' keep beside the upgrades' arrow).
TEST(Figures, TheMapsRoomButtonsEachDrawTheirOwnSymbol) {
    const FigureBook& book = game_book();
    const std::pair<const char*, const char*> buttons[] = {
        {"screen_map_image_button_map_heroes_0001", "icon.hero"},
        {"screen_map_image_button_map_towers_0001", "icon.tower"},
        {"screen_map_image_button_map_power_0001", "icon.power"},
        {"screen_map_image_button_map_upgrades_0001", "icon.upgrade"},
        {"screen_map_image_button_map_shop_0001", "icon.item"},
        {"screen_map_image_button_map_achievements_0001", "icon.star"},
        {"screen_map_image_button_map_encyclopedia_0001", "icon.book"},
    };
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> drawn;
    for (const auto& [name, look] : buttons) {
        const ArtImage image{name, "gui", ArtFamily::gui, {}, 0};
        const Resolved r = resolve_image(book, image);
        ASSERT_NE(r.look, nullptr) << name;
        EXPECT_EQ(r.look->kind + "." + r.look->name, look) << name;
        const RgbaImage picture = draw_figure(book, image);
        for (const auto& [other, pixels] : drawn) EXPECT_NE(picture.pixels, pixels) << name << " draws as " << other;
        drawn.emplace_back(name, picture.pixels);
    }
}

// The world map is two images side by side, 2486 x 1340 units together: the
// first 2048 wide, the second the rest, and the land runs on across the seam.
TEST(Figures, TheWorldMapsHalvesMeetAtTheSeam) {
    const FigureBook& book = game_book();
    const RgbaImage left = draw_figure(book, ArtImage{"MapBackground1", "gui", ArtFamily::gui, {}, 0});
    const RgbaImage right = draw_figure(book, ArtImage{"MapBackground2", "gui", ArtFamily::gui, {}, 0});
    ASSERT_EQ(left.w, 2048);
    ASSERT_EQ(right.w, 2486 - 2048);
    ASSERT_EQ(left.h, right.h);
    double step = 0, seam = 0;
    for (int y = 0; y < left.h; ++y) {
        for (int i = 0; i < 3; ++i) {
            step += std::abs(left.at(left.w - 1, y)[i] - left.at(left.w - 2, y)[i]);
            seam += std::abs(left.at(left.w - 1, y)[i] - right.at(0, y)[i]);
        }
    }
    // Across the seam the picture changes no more than from one column to the next.
    EXPECT_LT(seam, step * 1.5 + left.h);
}

TEST(Figures, TheGeneratedAtlasesAreTheSameBytesEveryRun) {
    ArtCatalogue c;
    c.collect("framework/engine/testdata/art");
    c.finish();
    const FigureBook& book = game_book();
    const ArtDrawer draw = [&](const ArtImage& img, const RoadLines& roads) { return draw_figure(book, img, roads); };
    for (const std::string& g : c.groups()) {
        SCOPED_TRACE(g);
        const GeneratedGroup first = generate_group(c, g, draw);
        const GeneratedGroup again = generate_group(c, g, draw);
        EXPECT_EQ(write_atlas_description(first.description), write_atlas_description(again.description));
        ASSERT_EQ(first.images.size(), again.images.size());
        for (std::size_t i = 0; i < first.images.size(); ++i) EXPECT_EQ(first.images[i].pixels, again.images[i].pixels);
    }
}

// The level select's stage picture is the stage's ground: the middle band of
// the reference stage, shrunk by averaging; a wider ground's margins are left out.
TEST(Figures, AStagePictureIsTheMiddleOfItsGroundShrunk) {
    for (const int width : {1024, 1364}) {
        SCOPED_TRACE(width);
        RgbaImage ground(width, 768);
        const int margin = (width - 1024) / 2;
        for (int y = 0; y < ground.h; ++y) {
            for (int x = 0; x < ground.w; ++x) {
                std::uint8_t* p = ground.at(x, y);
                const bool outside = x < margin || x >= margin + 1024;
                const bool road = y >= 374 && y < 394;  // a road across the middle
                p[0] = outside ? 255 : road ? 200 : 40;
                p[1] = outside ? 0 : road ? 160 : 120;
                p[2] = outside ? 0 : 40;
                p[3] = 255;
            }
        }
        const RgbaImage pic = stage_preview(ground, 445, 241);
        ASSERT_EQ(pic.w, 445);
        ASSERT_EQ(pic.h, 241);
        EXPECT_EQ(pic.at(0, 120)[0], 200) << "the road crosses the picture's middle";
        EXPECT_EQ(pic.at(444, 0)[1], 120) << "no margin colour at the corners";
        EXPECT_EQ(pic.at(0, 240)[0], 40);
        EXPECT_EQ(pic.at(222, 60)[3], 255);
    }
}

}  // namespace
}  // namespace zq::art
