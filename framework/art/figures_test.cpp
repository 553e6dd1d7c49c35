#include "framework/art/figures.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zq::art
