/*
 * Supplies a tiny set of templates for playing a stage in tests: a tower holder, an archer tower,
 * its arrow and an enemy. stage_fixture_program lists the registrations an EntityDb needs for
 * them, framework parts first and these templates last, since they build on the names tower, arrow
 * and enemy.
 */
#include "framework/tools/stage_fixture.hpp"

#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/constants.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/templates/templates.hpp"

namespace zq {

void register_stage_fixture_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("tower_holder", "tower").comps({"tower_holder"}).set([](Entity& e) { e.tower->type = Name("holder"); });
    c.t("arrow_fixture", "arrow").set([](Entity& e) {
        // Against the enemy's 40 health, and before any modifiers, three arrows do at most 42 and
        // four at least 40, so it falls to three or four hits.
        e.bullet->damage_min = 10;
        e.bullet->damage_max = 14;
    });
    c.t("tower_archer_fixture", "tower")
        .comps({"attacks"})
        .fresh_sprite(2)
        .fresh_sprite(3)
        .fresh_sprite(4)
        .fresh_sprite(5)
        .set([&db](Entity& e) {
            e.tower->type = Name("archer");
            e.tower->price = 100;
            e.attacks->range = 200;
            // The attack starts as a clone of bullet_attack, so fields not set below keep that
            // component's values. The bullet is given by name and must match the arrow template
            // above.
            Ref<Attack> shot = db.clone_c<Attack>("bullet_attack");
            shot->bullet = Name("arrow_fixture");
            shot->cooldown = 0.5;
            shot->shoot_time = fts(5);
            shot->bullet_start_offset = {{-8, 50}, {0, 50}, {8, 50}};
            e.attacks->list = {shot};
        })
        .main_script({"tower_archer.insert", "tower_archer.update"});
    c.t("enemy_fixture", "enemy").set([](Entity& e) {
        e.health->hp_max = 40;
        e.motion->max_speed = 30;
        e.enemy->gold = 6;
        e.enemy->lives_cost = 4;
    });
}

StageProgram stage_fixture_program() {
    StageProgram p;
    p.registrations = {&register_components, &register_framework_behaviours, &register_framework_templates,
                       &register_stage_fixture_templates};
    return p;
}

}  // namespace zq
