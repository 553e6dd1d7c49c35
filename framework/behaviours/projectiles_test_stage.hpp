#pragma once
// Test fixture of the projectile records: the behaviour stage with the
// projectile group, test templates for the records no framework template
// binds, an upgrade tree that owns what a test names, and a log of every
// damage record the stage resolved. Tests only.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullet_kit_test_stage.hpp"
#include "framework/behaviours/missiles.hpp"
#include "framework/behaviours/projectiles.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::behaviour_test {

/// Templates of the records the game's own templates bind.
inline void register_projectile_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("test_missile", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.min_speed = 300.0;
            b.max_speed = 600.0;
            b.acceleration_factor = 0.05;
            b.turn_speed = 3.0;
            b.damage_min = 10;
            b.damage_max = 30;
            b.damage_type = DAMAGE_EXPLOSION;
            b.extra.set("retarget_range", 100);
            b.hit_fx = Name("fx_bolt_hit");
            sprite(e).animated = false;
            e.sound_events->extra.set("hit", "MissileHit");
            e.sound_events->extra.set("hit_water", "MissileWater");
        })
        .main_script({"missile.insert", "missile.update"});
    c.t("test_enemy_missile", "test_missile")
        .set([](Entity& e) { e.main_script->insert = nullptr; })
        .main_script({"enemy_missile.update"});

    c.t("test_bolt_blast", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.damage_radius = 40;
            b.extra.set("damage_radius_inc", 10);
            b.damage_min = 10;
            b.damage_max = 20;
            b.extra.set("damage_inc", 5);
            b.damage_type = DAMAGE_MAGICAL;
            sprite(e).prefix = Name("blast");
        })
        .main_script({"bolt_blast.insert", "bolt_blast.update"});

    c.t("test_fireball", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.min_speed = 200.0;
            b.g = 0;
            b.damage_min = 20;
            b.damage_max = 20;
            b.damage_radius = 30;
            b.damage_type = DAMAGE_MAGICAL;
            b.hit_fx = Name("fx_bolt_hit");
            b.hit_decal = Name("test_crater");
            b.extra.set("hit_fx_air", "test_air_fx");
            b.extra.set("emit_decal", "test_shadow");
            sprite(e).animated = false;
            e.sound_events->extra.set("hit", "FireballHit");
        })
        .main_script({"fireball.update"});
    c.t("test_shadow", "decal");
    c.t("test_crater", "decal").comps({"tween"}).set([](Entity& e) { e.tween->remove = false; });
    c.t("test_air_fx", "fx");

    c.t("test_illusion", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.min_speed = 100.0;
            b.max_speed = 100.0;
            b.damage_min = 7;
            b.damage_max = 7;
            b.hit_fx = Name("fx_blood_splat");
            b.extra.set("miss_fx", "test_air_fx");
            e.extra.set("animations", Value(Table::make_record({{"start", "raise"},
                                                                {"loop", "run"},
                                                                {"attack", "attack"},
                                                                {"miss", "fade"},
                                                                {"death", "death"}})));
            e.extra.set("lead_time", 0.5);
            e.sound_events->extra.set("hit", "IllusionHit");
            e.sound_events->extra.set("miss", "IllusionMiss");
            e.sound_events->death = "IllusionDeath";
        })
        .main_script({"bullet_illusion.insert", "bullet_illusion.update"});
}

class ProjectileStage : public BehaviourStage {
public:
    explicit ProjectileStage(std::vector<Lane> paths = {Lane{}})
        : BehaviourStage({&register_projectile_behaviours}, {&register_projectile_test_templates}, std::move(paths)) {
        store().services.upgrades = &upgrades;
    }

    /// A unit of `name` at `at` with plenty of hit points, queued.
    EntityPtr unit_at(std::string_view name, Vec2 at, std::uint32_t more_flags = 0) {
        EntityPtr e = spawn_at(name, at);
        e->health->hp_max = 10000;
        if (e->vis) e->vis->flags |= more_flags;
        return e;
    }
    /// A projectile of `name` at `from`, aimed at `to` and `target`, queued.
    EntityPtr shoot(std::string_view name, Vec2 from, Vec2 to, const EntityPtr& target = {}) {
        EntityPtr p = db().create_entity(name);
        p->pos->x = from.x;
        p->pos->y = from.y;
        p->bullet->from = from;
        p->bullet->to = to;
        if (target) p->bullet->target_id = target->id;
        return p;
    }
    void launch(const EntityPtr& p) { stage.sim.queue_insert_entity(p); }

    /// One tick, noting every damage record the health system resolved.
    void tick() {
        ticks(1);
        for (const EntityPtr& d : store().damage_queue)
            if (seen.insert(d->id).second) hits.push_back(d);
        for (const auto& [id, e] : store().entities) everything.emplace(id, e);
        for (const EntityPtr& e : store().pending_inserts) everything.emplace(e->id, e);
    }
    /// Entities of a template seen in the world or queued after any tick(), gone or not, in id order.
    std::vector<EntityPtr> made_ever(std::string_view template_name) const {
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : everything)
            if (e->template_name == template_name) out.push_back(e);
        return out;
    }
    /// Ticks until `e` left the world (at most `limit`); the ticks taken.
    int tick_until_gone(const EntityPtr& e, int limit = 300) {
        for (int n = 0; n < limit; ++n) {
            tick();
            if (!in_world(e) && n > 0) return n + 1;
        }
        ADD_FAILURE() << "still in the world after " << limit << " ticks";
        return limit;
    }
    /// The damage records that hit `target`, in the order resolved.
    std::vector<Damage> hits_on(const EntityPtr& target) const {
        std::vector<Damage> out;
        for (const EntityPtr& d : hits)
            if (d->damage->target_id == target->id) out.push_back(*d->damage);
        return out;
    }
    std::vector<std::string> sounds_played() const {
        std::vector<std::string> out;
        for (const auto& r : sounds.requests)
            if (!r.stop) out.push_back(r.id);
        return out;
    }

    TestUpgrades upgrades;
    std::vector<EntityPtr> hits;
    std::set<EntityId> seen;
    std::map<EntityId, EntityPtr> everything;
};

}  // namespace zq::behaviour_test
