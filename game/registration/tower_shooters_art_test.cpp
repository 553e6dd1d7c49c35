// The game's towers and the art drawn for them: every archer, crossbowman
// or gunner a tower's template stands on it has its feet on the tower's deck, at every level,
// where the template's offsets and anchors and the generated images put them.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/art/figures.hpp"
#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/test_stage.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

const art::FigureBook& game_book() {
    static const art::FigureBook book = [] {
        art::FigureBook b;
        EXPECT_EQ(b.read("data/art"), std::vector<std::string>{});
        return b;
    }();
    return book;
}

const ArtCatalogue& game_catalogue() {
    static const ArtCatalogue cat = [] {
        ArtCatalogue c;
        c.collect("data");
        return c;
    }();
    return cat;
}

// The first frame a sprite shows: its animation's, else the image it names.
const ArtImage* sprite_image(const Sprite& s) {
    const ArtCatalogue& cat = game_catalogue();
    const std::optional<Name>& prefix = s.prefix.get();
    const std::string key = prefix ? prefix->str() + "_" + s.name.get().str() : s.name.get().str();
    const auto frames = cat.animations().find(key);
    const std::string image = frames != cat.animations().end() && !frames->second.empty() ? frames->second.front() : key;
    const auto it = cat.images().find(image);
    return it == cat.images().end() ? nullptr : &it->second;
}

// World height above the entity of the point an image is anchored by at
// fraction `at` of its height from the bottom.
double world_y(const Sprite& s, const ArtImage& img, double at_from_top) {
    const art::Resolved look = art::resolve_image(game_book(), img);
    const PixelSize size = art::figure_size(img, look);
    const double sy = s.scale ? s.scale->y : 1;
    return s.offset.y + ((size.h - at_from_top) - s.anchor.y * size.h) * sy;
}

// How far above its tower's footing a figure stands to be on the tower.
constexpr double k_on_the_tower = 24;

struct Shooter {
    std::string tower;
    std::size_t sprite = 0;
    double feet_x = 0, feet_y = 0;
    double deck_y = 0, half_width = 0;
};

std::vector<Shooter> tower_shooters() {
    TestStage stage(game_registrations());
    std::vector<Shooter> out;
    for (const EntityPtr& t : stage.db.filter_templates({"tower"})) {
        if (!t->render || t->render->sprites.size() < 3) continue;
        const Sprite& body = *t->render->sprites[1];
        const ArtImage* tower_img = sprite_image(body);
        if (!tower_img) continue;
        const std::optional<art::TowerDeck> deck = art::tower_deck(game_book(), *tower_img);
        const art::FigureFooting base = art::figure_footing(*tower_img, art::resolve_image(game_book(), *tower_img));
        for (std::size_t i = 2; i < t->render->sprites.size(); ++i) {
            const Sprite& s = *t->render->sprites[i];
            const ArtImage* img = sprite_image(s);
            // A hidden sprite (an effect shown for a moment) stands nowhere.
            if (!img || s.hidden) continue;
            const art::Resolved look = art::resolve_image(game_book(), *img);
            // A shooter: a figure with a bow, crossbow, gun or staff on the
            // tower, or one its sheet calls so (a mage).
            if (!look.look || look.look->kind != "unit") continue;
            const std::string_view weapon = look.look->word("weapon", "none");
            if (weapon != "bow" && weapon != "crossbow" && weapon != "gun" && weapon != "staff" &&
                !art::has_word(img->name, "shooter"))
                continue;
            Shooter sh{t->template_name.str(), i + 1};
            const art::FigureFooting feet = art::figure_footing(*img, look);
            sh.feet_x = s.offset.x - body.offset.x;
            sh.feet_y = world_y(s, *img, feet.y);
            // One who stands at the tower's foot (a wizard at his door) is not on it.
            if (sh.feet_y - world_y(body, *tower_img, base.y) < k_on_the_tower) continue;
            if (deck) {
                sh.deck_y = world_y(body, *tower_img, base.y) + deck->height;
                sh.half_width = deck->half_width;
            } else {
                sh.deck_y = std::nan("");
            }
            out.push_back(sh);
        }
    }
    return out;
}

TEST(TowerShootersArt, EveryShootersFeetAreOnItsTowersDeckAtEveryLevel) {
    const std::vector<Shooter> shooters = tower_shooters();
    std::set<std::string> towers;
    for (const Shooter& s : shooters) {
        towers.insert(s.tower);
        SCOPED_TRACE(s.tower + " sprite " + std::to_string(s.sprite));
        if (std::isnan(s.deck_y)) {
            ADD_FAILURE() << "the tower's look has no deck to stand on (feet at " << s.feet_y << ")";
            continue;
        }
        // Feet within the deck's floor: as high as it, no wider.
        EXPECT_NEAR(s.feet_y, s.deck_y, 3.5);
        EXPECT_LE(std::abs(s.feet_x), s.half_width);
    }
    // The archers, crossbows, rangers, musketeers, mages, alchemists and priestesses at each of their levels.
    for (const char* name : {"tower_archers_lvl1", "tower_archers_lvl4", "tower_crossbows_lvl1", "tower_crossbows_lvl4",
                             "tower_archer_zq1_lvl1", "tower_archer_zq1_lvl3", "tower_ranger_zq1", "tower_musketeer_zq1",
                             "tower_mage_zq1_lvl1", "tower_mage_zq1_lvl3", "tower_sorcerer_zq1", "tower_arcane_wizard_zq1",
                             "tower_alchemist_lvl1", "tower_alchemist_lvl4", "tower_light_priestess_lvl1",
                             "tower_light_priestess_lvl4"})
        EXPECT_TRUE(towers.contains(name)) << name << " has no shooter standing on it";
}

}  // namespace
}  // namespace zq::game
