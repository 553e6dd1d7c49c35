#include "framework/tools/stage_fixture.hpp"

#include "framework/behaviours/behaviour_kit.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/constants.hpp"
#include "framework/sim/entity.hpp"
#include "framework/sim/templates.hpp"

namespace zq {
namespace {

void bind(EntityDb& db, const EntityPtr& t, std::string_view record) {
    const BehaviourRecord& r = db.scripts().get(record);
    t->main_script->insert = r.insert;
    t->main_script->update = r.update;
    t->main_script->remove = r.remove;
}

}  // namespace

void register_stage_fixture_templates(EntityDb& db) {
    EntityPtr holder = db.register_t("tower_holder", "tower");
    db.add_comps(holder, {"tower_holder"});
    holder->tower->type = Name("holder");

    EntityPtr archer = db.register_t("tower_archer_fixture", "tower");
    db.add_comps(archer, {"attacks"});
    archer->tower->type = Name("archer");
    archer->tower->price = 100;
    while (archer->render->sprites.size() < 5) archer->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
    archer->attacks->range = 200;
    Ref<Attack> shot = db.clone_c<Attack>("bullet_attack");
    shot->bullet = Name("arrow");
    shot->cooldown = 0.5;
    shot->shoot_time = fts(5);
    archer->attacks->list.push_back(shot);
    bind(db, archer, "tower_archer");

    EntityPtr enemy = db.register_t("enemy_fixture", "enemy");
    enemy->health->hp_max = 40;
    enemy->motion->max_speed = 30;
    enemy->enemy->gold = 6;
    enemy->enemy->lives_cost = 4;
}

StageProgram stage_fixture_program() {
    StageProgram p;
    p.registrations = {&register_components, &register_framework_behaviours, &register_framework_templates,
                       &register_stage_fixture_templates};
    return p;
}

}  // namespace zq
