#pragma once
// Test templates of the aura and tunnel tests: a plain stand-in modifier
// (no hooks, so admission alone decides its fate), targets, and one aura
// template per behaviour. Tests only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/behaviours/auras.hpp"
#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::aura_test {

using behaviour_test::BehaviourStage;
using behaviour_test::Lane;

inline void register_aura_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("test_mod", "modifier").set([](Entity& e) { e.modifier->duration = 1.0; });
    c.t("test_mod_b", "modifier").set([](Entity& e) { e.modifier->duration = 1.0; });
    c.t("test_mod_fx", "modifier").comps({"render"});
    // An enemy of 100 hit points, 30 units a second, without behaviour.
    c.t("test_target", "enemy").comps({"count_group"}).set([](Entity& e) {
        e.health->hp_max = 100;
        e.motion->max_speed = 30;
    });
    c.t("test_other", "test_target");
    c.t("test_aura_mod", "aura")
        .comps({"render"})
        .set([](Entity& e) {
            e.aura->radius = 50;
            e.aura->cycle_time = 0.5;
            e.aura->duration = -1;
            e.aura->mod = Name("test_mod");
        })
        .main_script({"aura_apply_mod.insert", "aura_apply_mod.update"});
    c.t("test_aura_damage", "aura")
        .set([](Entity& e) {
            e.aura->radius = 50;
            e.aura->cycle_time = 1;
            e.aura->duration = 5;
            e.aura->damage_min = 10.0;
            e.aura->damage_max = 20.0;
            e.aura->damage_type = DAMAGE_TRUE;
        })
        .main_script({"aura_apply_damage.update"});
    c.t("test_unit_regen", "aura").comps({"regen"}).main_script({"aura_unit_regen.update"});
    c.t("test_hero_regen", "aura").main_script({"aura_hero_regen.update"});
    c.t("test_loop_sound", "aura").main_script({"loop_sound_aura.update"});
    c.t("test_light", "decal").comps({"main_script"}).main_script({"decal_tunnel_light.update"});
    c.t("test_fx", "decal");
}

/// A stage with the aura records and the test templates.
inline std::vector<Registration> aura_behaviours() {
    return {&register_aura_behaviours};
}
inline std::vector<Registration> aura_templates() {
    return {&register_aura_test_templates};
}

/// Entities of `name` in the world (not those still queued).
inline int in_world_count(BehaviourStage& b, std::string_view name) {
    int n = 0;
    for (const EntityPtr& e : b.made(name)) n += b.in_world(e) ? 1 : 0;
    return n;
}

/// The modifiers in the world that target `target`.
inline std::vector<EntityPtr> mods_on(BehaviourStage& b, const EntityPtr& target, std::string_view name = "test_mod") {
    std::vector<EntityPtr> out;
    for (const EntityPtr& m : b.made(name)) {
        if (b.in_world(m) && m->modifier->target_id == target->id) out.push_back(m);
    }
    return out;
}

}  // namespace zq::aura_test
