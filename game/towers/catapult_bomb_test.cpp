// The game's lobbed bomb and the sprite shake on a test stage: the blast's
// falloff and its full-damage roll, the damage factor, when it lands at
// both tick lengths, the last position it notes, the modifiers and payload
// it hands on with the shooter's name, and a shake that moves only the
// sprites it lists.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// After the tower templates, so `bomb_ZQ6` is there to build on.
void register_bomb_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("bomb_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100000;
        e.health->armor = 0;
    });
    c.t("bomb_test_shell", "bomb_ZQ6").set([](Entity& e) {
        Bullet& b = *e.bullet;
        b.damage_min = 10;
        b.damage_max = 110;
        b.damage_radius = 60;
        b.damage_type = DAMAGE_PHYSICAL;
        b.flight_time = 0.5;
        b.hit_fx.reset();
        b.hit_decal.reset();
    });
    c.t("bomb_test_payload", "aura").set([](Entity& e) { e.aura->duration = 5; });
    c.t("bomb_test_mark", "modifier").set([](Entity& e) { e.modifier->duration = 5; });
}

class BombStage : public BehaviourStage {
public:
    BombStage()
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, static_cast<Registration>(&register_game_tower_templates),
                          &register_game_enemy_templates, &register_bomb_targets}) {
        strict_animations(game_test::game_animation_keys());
    }

    EntityPtr enemy_at(int ni) {
        EntityPtr e = spawn_at("bomb_test_enemy", {100 + 6.0 * (ni - 1), 300});
        e->nav_path->ni = ni;
        return e;
    }
    // A shell from above the landing point at node 45.
    EntityPtr shell(const std::function<void(Bullet&, Entity&)>& setup = {}) {
        EntityPtr s = stage.db.create_entity("bomb_test_shell");
        s->pos->x = 364;
        s->pos->y = 450;
        s->bullet->from = Vec2{364, 450};
        s->bullet->to = Vec2{364, 300};
        if (setup) setup(*s->bullet, *s);
        stage.sim.queue_insert_entity(s);
        return s;
    }
    static double lost(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
};

// The enemy at the centre takes the most, the one at 0.9 of the radius the
// falloff, unless the roll or the factor says otherwise.
TEST(BombBlast, FalloffRollAndFactor) {
    struct Case {
        const char* name;
        std::optional<double> ignore_chance;
        double factor;
        double centre;
        double edge;
    };
    const Case cases[] = {
        {"falloff", std::nullopt, 1, 110, 20},
        {"full damage roll", 1.0, 1, 110, 110},
        {"roll that fails", 0.0, 1, 110, 20},
        {"damage factor", std::nullopt, 2, 220, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BombStage b;
        b.start();
        const EntityPtr centre = b.enemy_at(45);
        const EntityPtr edge = b.enemy_at(54);
        const EntityPtr outside = b.enemy_at(60);
        b.shell([&](Bullet& bl, Entity&) {
            bl.damage_factor = c.factor;
            if (c.ignore_chance) bl.extra.set("chance_ignore_dist_factor", *c.ignore_chance);
        });
        b.ticks(30);
        EXPECT_EQ(BombStage::lost(centre), c.centre);
        EXPECT_EQ(BombStage::lost(edge), c.edge);
        EXPECT_EQ(BombStage::lost(outside), 0);
    }
}

// The bomb lands in the tick in which one more tick would reach its flight
// time, at 1/30 and 1/60 s alike.
TEST(BombBlast, LandsOnTheLastTickOfItsFlight) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        BombStage b;
        b.start(tick);
        const EntityPtr target = b.enemy_at(45);
        const EntityPtr s = b.shell();
        const double launched = b.now();
        b.ticks_until([&] { return BombStage::lost(target) > 0; }, 60);
        EXPECT_NEAR(b.now() - launched, 0.5, tick + 1e-9);
        EXPECT_TRUE(s->pending_removal || !b.in_world(s)) << "removed in its landing tick";
        EXPECT_NEAR(s->pos->y, 300, 20) << "it came down near its landing point";
    }
}

// Each step notes where the shell stood before it moved. A note someone
// kept from an earlier step keeps its values; the notes nobody kept still
// follow the shell.
TEST(BombBlast, NotesItsLastPositionAndKeptNotesStay) {
    BombStage b;
    b.start();
    const EntityPtr s = b.shell();
    const auto point = [](const Value& v) {
        const Table* p = v.if_table();
        return p ? std::pair(p->get("x").number_or(-1), p->get("y").number_or(-1)) : std::pair(-1.0, -1.0);
    };
    const auto note = [&] { return s->bullet->extra.get("last_pos"); };
    b.ticks_until([&] { return note().is_table(); }, 10);
    std::vector<std::pair<Value, std::pair<double, double>>> kept;
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        const std::pair before(s->pos->x, s->pos->y);
        if (step % 2 == 0) kept.emplace_back(note(), point(note()));
        b.ticks(1);
        EXPECT_EQ(point(note()), before);
    }
    for (const auto& [v, at] : kept) EXPECT_EQ(point(v), at);
    EXPECT_NE(kept.front().second, kept.back().second) << "the shell moved";
}

// Modifiers and the payload carry the shooter, not the bomb; a shake is
// started when the bomb asks for one.
TEST(BombBlast, HandsOnModsPayloadAndShake) {
    BombStage b;
    b.start();
    const EntityPtr target = b.enemy_at(45);
    const EntityPtr shooter = b.enemy_at(5);
    b.shell([&](Bullet& bl, Entity& e) {
        bl.source_id = shooter->id;
        bl.level = 2;
        bl.extra.set("mods", Value(Table::make({"bomb_test_mark"})));
        bl.hit_payload.template_name = Name("bomb_test_payload");
        e.extra.set("screenshake_amplitude", 1.5);
        e.extra.set("screenshake_duration", 0.4);
    });
    b.ticks(20);
    const std::vector<EntityPtr> marks = b.made("bomb_test_mark");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->modifier->target_id, std::optional<EntityId>(target->id));
    EXPECT_EQ(marks[0]->modifier->source_id, std::optional<EntityId>(shooter->id));
    EXPECT_EQ(marks[0]->modifier->level, 2);
    const std::vector<EntityPtr> payloads = b.made("bomb_test_payload");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]->aura->source_id, std::optional<EntityId>(shooter->id));
    EXPECT_EQ(payloads[0]->aura->level, 2);
    EXPECT_EQ(payloads[0]->pos->x, 364);
    const std::vector<EntityPtr> shakes = b.made("aura_screen_shake");
    ASSERT_EQ(shakes.size(), 1u);
    EXPECT_DOUBLE_EQ(shakes[0]->aura->duration, 0.4);
}

// Only the listed sprites move, they keep their last offset, and the aura
// ends after its duration.
TEST(ShakeAura, MovesTheListedSpritesForItsDuration) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        BombStage b;
        b.start(tick);
        const EntityPtr t = b.spawn_at("tower_catapult_lvl1", {300, 250});
        b.ticks(1);
        EntityPtr shake = b.db().create_entity("aura_shake_entity");
        shake->aura->duration = 0.5;
        shake->aura->extra.set("target_id", static_cast<double>(t->id));
        shake->aura->extra.set("sprites_to_shake", Value(Table::make({2.0, 3.0})));
        const Vec2 still = t->render->sprites[3]->offset;
        b.stage.sim.queue_insert_entity(shake);
        b.ticks(2);
        const Vec2 moved = t->render->sprites[1]->offset;
        EXPECT_GT(std::hypot(moved.x, moved.y), 0);
        EXPECT_EQ(t->render->sprites[2]->offset, moved);
        EXPECT_EQ(t->render->sprites[3]->offset, still);
        b.ticks(static_cast<int>(std::lround(0.6 / tick)));
        EXPECT_FALSE(b.in_world(shake));
        const Vec2 last = t->render->sprites[1]->offset;
        b.ticks(3);
        EXPECT_EQ(t->render->sprites[1]->offset, last) << "offsets are not reset";
    }
}

}  // namespace
}  // namespace zq::game
