/*
 * Four functions write templates into one Catalogue, and ModifierStage starts a BehaviourStage
 * with them and the modifier behaviours. A test places a target with `unit`, which spends a tick,
 * then calls `apply`, which only queues, so the test ticks the stage itself before the modifier
 * can act. Templates refer to each other by name, as base, holder or list entry, so renaming one
 * means changing those strings too.
 */
#pragma once
// Fixture of the modifier tests: the behaviour stage with the modifier
// records, still test units and towers (no behaviours of their own) and
// small test modifiers built on the framework's. Tests only.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::modifiers_test {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// Health of 100 on the enemy, soldier and hero lets a test read hit points directly as
// percentages: a heal of 10 is a tenth. Bases are declared before the templates built on them, as
// with `test_enemy` and `test_other_enemy`.
inline void unit_templates(Catalogue& c) {
    c.t("test_enemy", "enemy").set([](Entity& e) {
        e.health->hp_max = 100;
        e.motion->max_speed = 30;
        e.unit->mod_offset = {2, 14};
    });
    c.t("test_other_enemy", "test_enemy");
    c.t("test_soldier", "soldier").comps({"track_damage", "track_kills"}).set([](Entity& e) {
        e.health->hp_max = 100;
    });
    c.t("test_hero", "hero").set([](Entity& e) { e.health->hp_max = 100; });
    c.t("test_holder", "tower").comps({"tower_holder"});
    // `holder_template` refers by name to the `test_holder` declared just above, so the two
    // strings have to stay equal. `test_tower_2` builds on this one and changes the range alone,
    // 100 to 150, which makes the pair tell an upgrade apart by range.
    c.t("test_tower", "tower").comps({"attacks"}).set([](Entity& e) {
        e.attacks->range = 100;
        e.tower->holder_template = Name("test_holder");
        e.tower->price = 10;
    });
    c.t("test_tower_2", "test_tower").set([](Entity& e) { e.attacks->range = 150; });
    c.t("test_barrack", "tower").comps({"barrack"}).set([](Entity& e) { e.barrack->rally_range = 80; });
}

// Many of these come in pairs that differ in one value, such as a duration of 1 s against 2 s, or
// one banned flag against another. A test can then put both on one target and know which of them
// caused a change.
inline void status_templates(Catalogue& c) {
    c.t("test_mark", "modifier")
        .comps({"mark_flags"})
        .set([](Entity& e) {
            e.mark_flags->vis_bans = F_MOD;
            e.modifier->duration = 1.0;
        })
        .main_script({"mod_mark_flags.queue", "mod_mark_flags.dequeue", "mod_mark_flags.update"});
    c.t("test_mark_other", "test_mark").set([](Entity& e) { e.mark_flags->vis_bans = F_BLOOD; });
    c.t("test_mark_endless", "test_mark").set([](Entity& e) { e.modifier->duration = -1.0; });
    c.t("test_track", "mod_track_target_fx").set([](Entity& e) {
        e.modifier->duration = -1.0;
        e.modifier->last_node = 12;
    });
    c.t("test_silence", "modifier")
        .comps({"render"})
        .set([](Entity& e) { e.modifier->duration = 1.0; })
        .main_script({"mod_silence.insert", "mod_silence.remove", "mod_track_target.update"});
    c.t("test_silence_long", "test_silence").set([](Entity& e) { e.modifier->duration = 2.0; });
    c.t("test_slow_other", "mod_slow").set([](Entity& e) {
        e.slow->factor = 0.8;
        e.modifier->duration = 1.0;
    });
    // The excluded name is the enemy derived from `test_enemy`, so the two enemies differ for this
    // modifier by template name alone.
    c.t("test_slow_picky", "mod_slow").set([](Entity& e) {
        e.modifier->extra.set("excluded_templates", list({"test_other_enemy"}));
    });
    // Both tables use the key "flying", which pairs the suffix `_air` with the offset (4, 30). The
    // offset is itself a record with `x` and `y`, not a Vec2.
    c.t("test_freeze_fx", "mod_freeze").comps({"render"}).set([](Entity& e) {
        sprite(e).prefix = Name("freeze");
        e.extra.set("custom_suffixes", Table::make_record({{"flying", "_air"}}));
        e.extra.set("custom_offsets", Table::make_record({{"flying", Table::make_record({{"x", 4}, {"y", 30}})}}));
    });
    c.t("test_stun_heroes", "mod_stun").set([](Entity& e) { e.modifier->extra.set("duration_heroes", 4.0); });
    c.t("test_stun_phased", "mod_stun").set([](Entity& e) {
        e.modifier->extra.set("animation_phases", true);
        e.modifier->extra.set("hide_target_delay", 0.1);
    });
}

// Minimum and maximum are equal wherever a range is given, so a random roll between them has one
// outcome and tests can compare exact hit points.
inline void damage_templates(Catalogue& c) {
    // The 3 s duration is a whole multiple of the 1 s interval, so the third interval and the end
    // of the modifier fall at the same moment. Changing either number moves that boundary case.
    c.t("test_dps", "modifier")
        .comps({"dps"})
        .set([](Entity& e) {
            e.modifier->duration = 3.0;
            e.dps->damage_min = 5;
            e.dps->damage_max = 5;
            e.dps->damage_every = 1;
            e.dps->damage_type = DAMAGE_TRUE;
        })
        .main_script({"mod_dps.insert", "mod_dps.update"});
    c.t("test_dps_last", "test_dps").set([](Entity& e) {
        e.dps->damage_last = 7;
        e.dps->extra.set("damage_first", 1);
    });
    // Unlike `test_dps`, the duration is no multiple of the interval: 2.5 s holds two whole
    // seconds, and the end falls half an interval after the second.
    c.t("test_hps", "modifier")
        .comps({"hps"})
        .set([](Entity& e) {
            e.modifier->duration = 2.5;
            e.hps->heal_min = 10;
            e.hps->heal_max = 10;
            e.hps->heal_every = 1;
        })
        .main_script({"mod_hps.insert", "mod_hps.update"});
    c.t("test_hps_any", "test_hps").set([](Entity& e) { e.extra.set("skip_hp_max_check", true); });
    // `heal_remove_modifiers` lists `test_dps` by template name. A factor of 0.5 makes half of a
    // 12 point `test_hit` come to 6.
    c.t("test_heal_on_damage", "modifier")
        .comps({"render"})
        .set([](Entity& e) {
            e.extra.set("heal_factor", 0.5);
            e.extra.set("heal_remove_modifiers", list({"test_dps"}));
        })
        .main_script({"mod_heal_on_damage.insert", "mod_heal_on_damage.update"});
    c.t("test_heal_on_kill", "modifier")
        .comps({"heal_on_kill"})
        .set([](Entity& e) { e.heal_on_kill->hp = 15; })
        .main_script({"mod_heal_on_kill.insert", "mod_heal_on_kill.update"});
    c.t("test_lifesteal", "modifier")
        .set([](Entity& e) { e.extra.set("heal_hp", 30); })
        .main_script({"mod_simple_lifesteal.insert"});
    c.t("test_hit", "mod_damage").set([](Entity& e) {
        e.extra.set("damage_min", 12);
        e.extra.set("damage_max", 12);
        e.extra.set("damage_type", DAMAGE_TRUE);
    });
}

// The factors are chosen for easy arithmetic against the test units: a `range_factor` of 1.2 makes
// 120 of the 100 range of `test_tower`, and 180 of the 150 of `test_tower_2`.
inline void stat_templates(Catalogue& c) {
    c.t("test_armor", "modifier")
        .comps({"armor_buff"})
        .set([](Entity& e) {
            e.modifier->duration = 10.0;
            e.armor_buff->max_factor = 0.5;
        })
        .main_script({"mod_armor_buff.insert", "mod_armor_buff.update", "mod_armor_buff.remove"});
    // Here `factor` equals the `max_factor` of 0.5 set in `test_armor`, so changing the base also
    // changes how the two values relate.
    c.t("test_armor_growing", "test_armor").set([](Entity& e) {
        e.armor_buff->factor = 0.5;
        e.armor_buff->step_factor = 0.1;
        e.armor_buff->cycle_time = 1;
    });
    c.t("test_damage_half", "modifier")
        .set([](Entity& e) {
            e.extra.set("received_damage_factor", 0.5);
            e.extra.set("inflicted_damage_factor", 0.5);
        })
        .main_script({"mod_damage_factors.insert", "mod_damage_factors.remove"});
    // These factors are the inverse of those in `test_damage_half`: 0.5 times 2 is 1, so
    // multiplying by both leaves a value unchanged.
    c.t("test_damage_double", "test_damage_half").set([](Entity& e) {
        e.extra.set("received_damage_factor", 2);
        e.extra.set("inflicted_damage_factor", 2);
    });
    c.t("test_tower_factors", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 3.0;
            e.modifier->extra.set("keep_on_tower_upgrade", true);
            e.extra.set("range_factor", 1.2);
            e.extra.set("damage_factor", 1.5);
        })
        .main_script({"mod_tower_factors.insert", "mod_tower_factors.update", "mod_tower_factors.remove"});
    // The script list names no insert step, so what this modifier does to a tower starts in its
    // update and is left to its remove.
    c.t("test_block", "modifier")
        .comps({"render"})
        .set([](Entity& e) {
            e.modifier->duration = 1.0;
            e.modifier->extra.set("hide_tower", true);
            e.sound_events->extra.set("finish", "TowerBlockEnd");
        })
        .main_script({"mod_tower_block.update", "mod_tower_block.remove"});
    c.t("test_block_long", "test_block").set([](Entity& e) { e.modifier->duration = 2.0; });
    c.t("test_tower_silence", "modifier")
        .set([](Entity& e) { e.modifier->duration = 1.0; })
        .main_script({"mod_tower_silence.update", "mod_tower_silence.remove"});
    c.t("test_tower_silence_long", "test_tower_silence").set([](Entity& e) { e.modifier->duration = 2.0; });
    c.t("test_tower_remove", "modifier")
        .comps({"render"})
        .set([](Entity& e) { e.modifier->extra.set("hide_time", 0.5); })
        .main_script({"mod_tower_remove.update", "mod_tower_remove.remove"});
}

// Passed to the stage as its template function. Building for `db.target` keeps the templates on
// the same target as the database that receives them.
inline void test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    unit_templates(c);
    status_templates(c);
    damage_templates(c);
    stat_templates(c);
}

/// The stage, started, with helpers to place units and apply modifiers.
class ModifierStage {
public:
    // The behaviour registration and the templates are given to the stage before `start`, so both
    // are known when it begins to run. A different `tick_length` changes how many ticks a duration
    // takes: 1 s is about 30 ticks at the default.
    explicit ModifierStage(double tick_length = 1.0 / 30) : b({&register_modifier_behaviours}, {&test_templates}) {
        b.start(tick_length);
    }

    /// A unit or tower of `name`, inserted (one tick).
    EntityPtr unit(std::string_view name, Vec2 at = {300, 300}) {
        EntityPtr e = b.spawn_at(name, at);
        // Spawning is followed by one tick so that the entity is in the world on return.
        // Time-sensitive tests have to count that tick for each unit placed.
        b.ticks(1);
        EXPECT_TRUE(b.in_world(e)) << name;
        return e;
    }
    /// A modifier of `name` on `target`, queued; `fill` changes it before queueing.
    EntityPtr apply(std::string_view name, const EntityPtr& target, const std::function<void(Entity&)>& fill = {},
                    std::optional<EntityId> source = std::nullopt) {
        // `name` has to be a registered template with a modifier component, and `target` must not
        // be null, since both are dereferenced here.
        EntityPtr m = b.db().create_entity(name);
        EXPECT_TRUE(m) << name;
        m->modifier->target_id = target->id;
        m->modifier->source_id = source;
        // Runs after the target and source are set, so it may override them, and before queueing,
        // so the insert script already sees its changes.
        if (fill) fill(*m);
        b.stage.sim.queue_insert_entity(m);
        return m;
    }
    /// Ticks until the entity left the world (at most `limit` ticks); the ticks taken.
    int until_gone(const EntityPtr& e, int limit = 600) {
        // The pending check matters right after `apply`: a queued modifier is not yet in the world
        // and would otherwise count as gone after no ticks. The default limit of 600 ticks is 20 s
        // at 1/30 s per tick.
        return b.ticks_until([&] { return !b.in_world(e) && !pending(e); }, limit);
    }
    // Compares pointers, so a second modifier of the same template in the queue is not mistaken
    // for this one.
    bool pending(const EntityPtr& e) const {
        for (const EntityPtr& p : b.stage.store.pending_inserts)
            if (p == e) return true;
        return false;
    }

    // Public, so tests can tick the stage and reach its database and store directly.
    BehaviourStage b;
};

}  // namespace zq::modifiers_test
