#include "game/enemies/area_damage.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;

void blast_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_blast", "aura")
        .set([](Entity& e) {
            e.aura->radius = 100;
            e.aura->damage_min = 10;
            e.aura->damage_max = 30;
            e.aura->damage_type = DAMAGE_PHYSICAL;
        })
        .main_script({"aura_utils.update"});
    c.t("t_mark", "modifier").set([](Entity& e) { e.modifier->duration = 5; });
    c.t("t_burn", "modifier").set([](Entity& e) { e.modifier->duration = 5; });
    c.t("t_egg", "decal").comps({"main_script"}).main_script({"decal_utils.insert"});
}

TEST(AreaDamage, ValueFallsFromTheCentreToTheEdgeAndTheFactorRoundsUp) {
    struct Case {
        const char* name;
        double damage_min, damage_max, dist_factor;
        bool full;
        std::optional<double> damage_factor;
        double expected;
    };
    const Case cases[] = {
        {"centre", 10, 30, 0, false, {}, 30},
        {"edge", 10, 30, 1, false, {}, 10},
        {"between, rounded down", 10, 30, 0.45, false, {}, 21},
        {"full damage far out", 10, 30, 0.9, true, {}, 30},
        {"factor rounds up", 7, 7, 0, false, 1.5, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(area_damage_value(c.damage_min, c.damage_max, c.dist_factor, c.full, c.damage_factor), c.expected);
    }
}

TEST(AreaDamage, AModAndAModsListAreJoinedAsAList) {
    Aura a;
    a.mod = Name("t_mark");
    a.extra.set("mods", Value(Table::make({"t_burn", "t_mark"})));
    EXPECT_EQ(area_mod_names(a), (std::vector<Name>{Name("t_mark"), Name("t_burn"), Name("t_mark")}));
    Aura only_list;
    only_list.extra.set("mods", Value(Table::make({"t_burn"})));
    EXPECT_EQ(area_mod_names(only_list), std::vector<Name>{Name("t_burn")});
}

TEST(AreaDamage, HitsEveryTargetOnceWithItsModsAndLeaves) {
    EnemyScene s({&blast_templates});
    EntityPtr near = s.unit_at("scene_enemy", {300, 300});
    EntityPtr soldier = s.unit_at("scene_soldier", {340, 300});
    EntityPtr far = s.unit_at("scene_enemy", {600, 300});
    EntityPtr blast = s.b.db().create_entity("t_blast");
    blast->pos->x = 300;
    blast->pos->y = 300;
    blast->aura->mod = Name("t_mark");
    blast->aura->extra.set("mods", Value(Table::make({"t_burn"})));
    s.b.stage.sim.queue_insert_entity(blast);
    s.b.ticks(3);
    EXPECT_FALSE(s.b.in_world(blast));
    EXPECT_EQ(near->health->hp, 70);
    EXPECT_EQ(soldier->health->hp.value_or(1000), 1000 - 22);  // 30 - 20 x 0.4, rounded down
    EXPECT_EQ(far->health->hp.value_or(100), 100);
    EXPECT_EQ(s.b.made("t_mark").size(), 2u);
    EXPECT_EQ(s.b.made("t_burn").size(), 2u);

    EntityPtr empty = s.b.db().create_entity("t_blast");
    empty->pos->x = 900;
    empty->pos->y = 100;
    s.b.stage.sim.queue_insert_entity(empty);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(empty));
}

TEST(CensorTest, AnEasterEggIsRefusedOnlyWhileTheSwitchIsOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        EnemyScene s({&blast_templates});
        s.store().services.features = Table::make_record({{"no_copyrighted_easter_eggs", on}});
        EntityPtr egg = s.unit_at("t_egg", {200, 200});
        s.b.ticks(1);
        EXPECT_EQ(s.b.in_world(egg), !on);
    }
}

}  // namespace
}  // namespace zq::game
