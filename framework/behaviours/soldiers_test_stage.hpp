#pragma once
// Test templates of the soldier and barrack tests, built on the framework's
// militia, hero and tower templates, and a recorder of the signals they
// emit. Tests only.

#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/behaviours/soldiers.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::behaviour_test {

inline Ref<Pos> pos_record(double x, double y) {
    Ref<Pos> p = Ref<Pos>::make();
    p->x = x;
    p->y = y;
    return p;
}

/// "test_soldier": a militia whose body goes 1 s after death and whose
/// health grows 10 per level of the power "p". "test_barrack": three of them
/// from a door on sprite 3, appearing 10 below the tower, rally point 60
/// below it. "test_barrack_2": the footmen's barrack it upgrades into.
/// "test_mercenaries" with "test_mercenary" (price 50).
inline void register_soldier_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("test_soldier", "soldier_militia").comps({"powers"}).set([](Entity& e) {
        e.health->dead_lifetime = 1;
        e.health->extra.set("power_name", "p");
        e.health->extra.set("hp_inc", 10.0);
    });
    c.t("test_footman", "soldier_footmen").set([](Entity& e) { e.health->dead_lifetime = 1; });
    const auto barrack = [](Name soldier) {
        return [soldier](Entity& e) {
            e.barrack->soldier_type = soldier;
            e.barrack->extra.set("respawn_offset", vec(0, -10));
            e.tower->default_rally_pos = pos_record(0, -60);
            e.sound_events->change_rally_point = "BarrackRally";
        };
    };
    c.t("test_barrack", "tower")
        .comps({"barrack", "powers"})
        .fresh_sprite(2)
        .fresh_sprite(3)
        .set(barrack(Name("test_soldier")))
        .info_fn("tower_barrack.get_info")
        .main_script({"tower_barrack.insert", "tower_barrack.update", "tower_barrack.remove"});
    c.t("test_barrack_2", "test_barrack").set(barrack(Name("test_footman")));
    c.t("test_mercenaries", "tower")
        .comps({"barrack"})
        .fresh_sprite(2)
        .set(barrack(Name("")))
        .info_fn("tower_barrack_mercenaries.get_info")
        .main_script({"tower_barrack_mercenaries.update"});
    // The spot a sold tower leaves.
    c.t("tower_holder").comps({"pos", "tower", "tower_holder"});
    c.t("test_mercenary", "test_soldier")
        .set([](Entity& e) { e.unit->price = 50; })
        .info_fn("soldier_mercenary.get_info");
}

/// The ids of sounds queued so far, in order.
inline std::vector<std::string> sound_ids(const RecordingSoundDb& sounds) {
    std::vector<std::string> out;
    for (const auto& r : sounds.requests) {
        if (!r.stop) out.push_back(r.id);
    }
    return out;
}

}  // namespace zq::behaviour_test
