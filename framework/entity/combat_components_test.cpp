// Copies of attack records and projectile payloads: the holders clone their
// first attack at registration, and every entity must own its attack
// records (their time stamps are per unit) and its payload entity.

#include <gtest/gtest.h>

#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

// Each test gets its own database, filled by register_components alone. The hub is declared before
// db because db's constructor takes it, and members are built in declaration order.
struct CombatComponents : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components}};
    void SetUp() override { db.load(); }

    // The static cast is unchecked, so the name must be that of a component whose record is an
    // Attack. The returned reference shares ownership of the looked-up record and copies nothing.
    Ref<Attack> attack_prototype(std::string_view name) {
        AnyRecord r = db.get_component(name);
        return Ref<Attack>(std::static_pointer_cast<Attack>(r.ptr));
    }
};

TEST_F(CombatComponents, FirstAttacksAreCopiesOfTheirKinds) {
    Ref<Attack> melee_kind = attack_prototype("melee_attack");
    Ref<Attack> bullet_kind = attack_prototype("bullet_attack");
    AnyRecord melee = db.get_component("melee");
    AnyRecord ranged = db.get_component("ranged");
    const Ref<Attack>& blow = std::static_pointer_cast<Melee>(melee.ptr)->attacks.at(0);
    const Ref<Attack>& shot = std::static_pointer_cast<Ranged>(ranged.ptr)->attacks.at(0);

    EXPECT_NE(blow, melee_kind);
    EXPECT_NE(shot, bullet_kind);
    // Different pointers alone would not prove independence, so the kinds are written to as well:
    // the holders' first attacks must keep a damage_max of 0 and an empty bullet name.
    melee_kind->damage_max = 50.0;
    bullet_kind->bullet = Name("arrow");
    EXPECT_EQ(blow->damage_max, 0.0);
    EXPECT_EQ(shot->bullet, Name());
}

TEST_F(CombatComponents, UnitsOfOneTemplateOwnTheirAttacks) {
    EntityPtr soldier = db.register_t("soldier_fixture");
    ASSERT_TRUE(db.add_comps(soldier, {"melee", "timed_attacks"}));
    // Added to the template before any entity is created, so the list element has to be cloned
    // along with the attack that melee brings by itself.
    soldier->timed_attacks->list.push_back(db.clone_c<Attack>("spell_attack"));

    EntityPtr a = db.create_entity("soldier_fixture");
    EntityPtr b = db.create_entity("soldier_fixture");
    // Only a is stamped, with 12 and 7. A record shared with b or with the template would show the
    // stamp there instead of 0.
    a->melee->attacks[0]->ts = 12;
    a->timed_attacks->list[0]->ts = 7;

    EXPECT_EQ(b->melee->attacks[0]->ts, 0);
    EXPECT_EQ(b->timed_attacks->list[0]->ts, 0);
    EXPECT_EQ(soldier->melee->attacks[0]->ts, 0);
}

TEST_F(CombatComponents, PayloadIsATemplateNameOrAnEntity) {
    EntityPtr shot = EntityPtr::make();
    ASSERT_TRUE(db.add_comps(shot, {"bullet"}));
    std::string error;

    // A string fills template_name and leaves entity unset, and reading the property gives the
    // same string back.
    ASSERT_TRUE(set_property(entity_node(shot), "bullet.hit_payload", "aura_tar", error)) << error;
    EXPECT_EQ(shot->bullet->hit_payload.template_name, Name("aura_tar"));
    EXPECT_FALSE(shot->bullet->hit_payload.entity);
    EXPECT_EQ(get_property(entity_node(shot), "bullet.hit_payload"), Value("aura_tar"));

    // A record given in data becomes an entity, and paths reach into it.
    TablePtr record = Table::make_record({{"template_name", "trap"}});
    ASSERT_TRUE(set_property(entity_node(shot), "bullet.payload", Value(record), error)) << error;
    ASSERT_TRUE(shot->bullet->payload.entity);
    EXPECT_EQ(shot->bullet->payload.entity->template_name, Name("trap"));
    EXPECT_EQ(get_property(entity_node(shot), "bullet.payload.template_name"), Value("trap"));

    // Nil clears the name set at the start of this test, leaving neither a template name nor an
    // entity.
    ASSERT_TRUE(set_property(entity_node(shot), "bullet.hit_payload", Value(), error)) << error;
    EXPECT_TRUE(shot->bullet->hit_payload.empty());
}

TEST_F(CombatComponents, ClonedShotCarriesItsOwnPayload) {
    EntityPtr shot = EntityPtr::make();
    ASSERT_TRUE(db.add_comps(shot, {"bullet"}));
    shot->bullet->payload.entity = EntityPtr::make();
    shot->bullet->payload.entity->template_name = Name("bomb");

    EntityPtr twin = db.clone_entity(shot);
    ASSERT_TRUE(twin->bullet->payload.entity);
    // Both checks are needed: the pointers differ, so the payload is not shared, and the name
    // matches, so it is a copy of the source's payload and not a blank entity.
    EXPECT_NE(twin->bullet->payload.entity, shot->bullet->payload.entity);
    EXPECT_EQ(twin->bullet->payload.entity->template_name, Name("bomb"));
}

}  // namespace
}  // namespace zq
