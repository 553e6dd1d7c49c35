// The world map's decorations on the game's own layout, skeletons and
// generated art, drawn through SDL's software renderer: every decoration
// the map names loads and draws at its place, and the slot's progress
// changes what is drawn (walls that stand on a new slot lie broken once
// their stage is won; what they hid shows).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/widgets/gg_exo.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;

constexpr int k_w = 1280, k_h = 720;

// The map screen of a slot that has won `won` stages (and opened the next),
// drawn with the map's real textures and skeletons.
struct DrawnMap {
    /// `just_won`: the stage after them, won by the run that ends as the map opens.
    explicit DrawnMap(int won, std::optional<int> just_won = std::nullopt)
        : renderer(make_software_renderer({k_w, k_h})),
          art(play.hub, ZQ_ART_DIR, renderer.get()),
          images([this] { return &art; }),
          skeletons(play.hub, "data/exoskeletons") {
        for (const char* group : {"gui", k_map_deco_group.data()}) {
            const std::optional<std::string> failed = art.load_group(group);
            EXPECT_FALSE(failed) << group << ": " << failed.value_or("");
        }
        play.services.env.images = &images;
        play.services.env.skeletons = &skeletons;
        TablePtr slot = play.storage->create_slot(1);
        play.storage->set_active_slot(1);
        TablePtr levels = Table::make();
        for (int i = 1; i <= std::min(won + 1, 24); ++i) {
            TablePtr r = Table::make();
            if (i <= won) {
                r->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
                r->set("stars", 3);
            }
            levels->set(Key(static_cast<double>(i)), Value(r));
        }
        slot->set("levels", Value(levels));
        // No reward card nor tutorial over the map: their stars are counted, the tutorial seen.
        const int stars = 3 * (won + (just_won ? 1 : 0));
        slot->set("progression", Value(Table::make_record({{"last_stars", stars}})));
        slot->set("seen", Value(Table::make_record({{"tower_room_tutorial", true}})));
        if (just_won) {
            // The victory as the stage leaves it; the map takes it in when it opens.
            slot->set("last_victory", Value(Table::make_record({{"level_idx", *just_won},
                                                                 {"level_mode", GAME_MODE_CAMPAIGN},
                                                                 {"level_difficulty", DIFFICULTY_NORMAL},
                                                                 {"stars", 3}})));
        }
        play.storage->save_slot(slot);
        play.open<MapScreen>();
        play.frames(2);
    }

    // The screen's views hold uses of the skeletons and the art made after the kit.
    ~DrawnMap() {
        if (play.screen) play.screen->destroy();
        play.screen.reset();
    }
    DrawnMap(const DrawnMap&) = delete;
    DrawnMap& operator=(const DrawnMap&) = delete;

    MapView& map() {
        auto* m = dynamic_cast<MapView*>(play.view("map_view"));
        if (!m) throw std::runtime_error("the map screen has no map view");
        return *m;
    }

    // The whole map in the window, with nothing over it but its clouds: the
    // HUD, the border, the flags and the paths put aside.
    void bare_map() {
        for (const char* id : {"group_map_hud", "vignette_view", "group_map_flags", "group_map_paths"}) {
            if (ZView* v = play.view(id)) v->hidden = true;
        }
        MapView& m = map();
        const ZView* parent = m.parent();
        if (!parent) throw std::runtime_error("the map view has no window");
        const Affine to_screen = parent->world_transform();
        const double s = std::min(k_w / m.size.x, k_h / m.size.y) / std::abs(to_screen.a);
        m.scale = {s, s};
        // The window only scales and moves: the screen's corner in its units.
        m.pos = {-to_screen.tx / to_screen.a, -to_screen.ty / to_screen.d};
    }

    RgbaImage draw() {
        renderer->clear({0, 0, 0, 255});
        play.screen->draw(*renderer);
        std::optional<RgbaImage> px = renderer->read_pixels();
        EXPECT_TRUE(px);
        return px ? std::move(*px) : RgbaImage(1, 1);
    }

    std::vector<GGExo*> decorations() {
        std::vector<GGExo*> out;
        for (const auto& c : map().children()) {
            if (auto* e = dynamic_cast<GGExo*>(c.get())) out.push_back(e);
        }
        return out;
    }

    GGExo& deco(const char* id) {
        auto* e = dynamic_cast<GGExo*>(play.view(id));
        if (!e) throw std::runtime_error(std::string("the map has no decoration ") + id);
        return *e;
    }

    MenuPlay play;
    SdlContext sdl;
    std::unique_ptr<Renderer> renderer;
    AtlasDb art;
    QuietAtlasImages images;
    SkeletalRuntime skeletons;
};

// The screen rectangle around where a decoration's current frame places its pieces.
PixelRect placed_rect(const GGExo& e, double margin) {
    const SkeletalFrame* f = e.current_frame();
    if (!f || f->entries.empty()) return {0, 0, 0, 0};
    const Affine t = e.world_transform();
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const SkeletalEntry& en : f->entries) {
        const double x = t.apply_x(en.x, en.y), y = t.apply_y(en.x, en.y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    return {x0 - margin, y0 - margin, x1 - x0 + 2 * margin, y1 - y0 + 2 * margin};
}

// The rectangle around both; an empty one adds nothing.
PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.w <= 0) return b;
    if (b.w <= 0) return a;
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// Pixels of `a` and `b` that differ, inside `r` and outside it.
struct Changed {
    int inside = 0, outside = 0;
};
Changed changed(const RgbaImage& a, const RgbaImage& b, const PixelRect& r) {
    Changed c;
    for (int y = 0; y < std::min(a.h, b.h); ++y) {
        for (int x = 0; x < std::min(a.w, b.w); ++x) {
            const std::uint8_t *p = a.at(x, y), *q = b.at(x, y);
            const int d = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            if (d < 24) continue;
            const bool in = x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
            (in ? c.inside : c.outside) += 1;
        }
    }
    return c;
}

void no_errors(MenuPlay& p) {
    for (const std::string& line : p.lines(LogLevel::error)) ADD_FAILURE() << line;
}

TEST(MapDecorations, EveryDecorationTheMapNamesLoadsAndDrawsAtItsPlace) {
    DrawnMap m(0);
    m.bare_map();
    std::vector<GGExo*> decos = m.decorations();
    ASSERT_EQ(decos.size(), 52u);
    // Shown one at a time, in its start animation, over the map without any.
    for (GGExo* e : decos) e->hidden = true;
    const RgbaImage without = m.draw();
    for (GGExo* e : decos) {
        SCOPED_TRACE(e->exo_name + " (" + e->id + ")");
        EXPECT_TRUE(e->playable()) << "no skeleton";
        e->hidden = false;
        // A piece may be faded out at a moment of its loop: a few moments of it.
        int inside = 0;
        for (int step = 0; step < 3; ++step) {
            e->update(step == 0 ? 0 : 0.7);
            const Changed c = changed(without, m.draw(), placed_rect(*e, 40));
            inside = std::max(inside, c.inside);
            EXPECT_EQ(c.outside, 0) << "draws away from its place, animation " << e->exo_animation;
        }
        EXPECT_GT(inside, 10) << "draws nothing at its place, animation " << e->exo_animation;
        e->hidden = true;
    }
    no_errors(m.play);
}

// A stage's win changes its decorations on the map the next visit draws: the
// slot before it and the slot after it, drawn over the same bare map, differ
// where those decorations stand.
TEST(MapDecorations, WonStagesChangeTheirDecorationsOnTheDrawnMap) {
    struct Case {
        int won_before, won_after;
        std::vector<const char*> changed;  // ids whose places differ
    };
    const Case cases[] = {
        {3, 4, {"exo_s4_wall", "exo_s4_crane"}},   // the wall breaks, the crane goes
        {4, 5, {"exo_s5_tree", "exo_s5_light"}},   // the wood burns, its lights go out
        {7, 8, {"exo_s8_wall", "exo_s8_templars"}},
        {8, 9, {"exo_s10_mountain_wall", "exo_s10_jt"}},  // the pass opens on the camp
        {9, 10, {"exo_s11_mountain_wall", "exo_s11_spider"}},
        {10, 11, {"exo_s12_mountain_wall", "exo_s12_torches"}},
        {12, 13, {"exo_s13_sunray_tower"}},
        {14, 15, {"exo_s15_swamp"}},
        {15, 16, {"exo_s16_rotten_forest"}},
        {17, 18, {"exo_s18_tower"}},
        {22, 23, {"exo_s24_twilights"}},
    };
    // Each slot drawn once: the frame and where each addressed decoration stands.
    struct Shot {
        RgbaImage image{1, 1};
        std::map<std::string, PixelRect, std::less<>> at;
    };
    std::map<int, Shot> shots;
    const auto shot = [&](int won) -> const Shot& {
        if (!shots.contains(won)) {
            DrawnMap m(won);
            m.bare_map();
            Shot& s = shots[won];
            s.image = m.draw();
            for (GGExo* e : m.decorations()) {
                if (!e->id.empty()) s.at[e->id] = placed_rect(*e, 20);
            }
            no_errors(m.play);
        }
        return shots[won];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("won " + std::to_string(c.won_before) + " then " + std::to_string(c.won_after));
        const Shot &before = shot(c.won_before), &after = shot(c.won_after);
        for (const char* id : c.changed) {
            // Where it stands in either state.
            const Changed d = changed(before.image, after.image, unite(before.at.at(id), after.at.at(id)));
            EXPECT_GT(d.inside, 100) << id << " looks the same";
        }
    }
}

// The victory that opens stage 5 breaks the standing wall before the
// player's eyes: mid-way it is neither the standing nor the broken wall,
// and it ends as the broken one a later visit shows.
TEST(MapDecorations, TheWallBreaksWhenTheVictoryOpensTheNextStage) {
    DrawnMap standing(3), broken(4), breaking(3, 4);
    // The wall alone: the builders and the crane beside it move on their own clocks.
    const auto wall_alone = [](DrawnMap& m) {
        m.bare_map();
        for (GGExo* e : m.decorations()) e->hidden = e->id != "exo_s4_wall";
    };
    for (DrawnMap* m : {&standing, &broken, &breaking}) wall_alone(*m);
    const PixelRect wall = placed_rect(standing.deco("exo_s4_wall"), 30);
    const RgbaImage first = standing.draw(), last = broken.draw();
    ASSERT_GT(changed(first, last, wall).inside, 100);
    EXPECT_EQ(breaking.deco("exo_s4_wall").exo_animation, "run");
    breaking.play.frames(20);
    wall_alone(breaking);
    const RgbaImage mid = breaking.draw();
    EXPECT_GT(changed(mid, first, wall).inside, 40) << "still standing mid-way";
    EXPECT_GT(changed(mid, last, wall).inside, 40) << "already lies broken mid-way";
    ASSERT_TRUE(breaking.play.play_until([&] { return breaking.deco("exo_s4_wall").exo_animation == "idle_2"; }, 5));
    breaking.play.frames(2);
    wall_alone(breaking);  // the reveal pans the map
    const Changed end = changed(breaking.draw(), last, wall);
    EXPECT_LT(end.inside, 20) << "does not end broken";
    no_errors(breaking.play);
}

}  // namespace
}  // namespace zq
