/*
 * Registers one prototype for each role component in the entity database and defines the schema
 * that names the component's fields. The two halves use the same strings, so the name passed to
 * register_c has to match the one given to the schema macro for that type. The field lists come
 * from the header: a new field needs no change here, while a new component needs both a
 * registration and a schema.
 */
#include "framework/entity/components_roles.hpp"

#include "framework/entity/entity_db.hpp"

namespace zq {

// Only the tower prototype is touched after its registration: its field list leaves
// default_rally_pos an empty handle, so the record is made here. A null result from register_c
// skips that step alone, and the other components are still registered.
void register_role_components(EntityDb& db) {
    // The default rally point is a record of its own: a sale hands the very
    // record to the build spot, so a barrack built there later rallies to it.
    if (auto tower = db.register_c<Tower>("tower")) tower->default_rally_pos = Ref<Pos>::make();
    db.register_c<TowerHolder>("tower_holder");
    db.register_c<TowerUpgradePersistentData>("tower_upgrade_persistent_data");
    db.register_c<Enemy>("enemy");
    db.register_c<Soldier>("soldier");
    db.register_c<Reinforcement>("reinforcement");
    db.register_c<Hero>("hero");
    db.register_c<HeroSkill>("hero_skill");
    db.register_c<Barrack>("barrack");
    db.register_c<Power>("power");
    db.register_c<Powers>("powers");
    db.register_c<UserPower>("user_power");
    db.register_c<UserItem>("user_item");
    db.register_c<Water>("water");
    db.register_c<Cliff>("cliff");
    db.register_c<Spawner>("spawner");
    db.register_c<Graveyard>("graveyard");
    db.register_c<Tunnel>("tunnel");
    db.register_c<Teleport>("teleport");
    db.register_c<Transfer>("transfer");
    db.register_c<Taunts>("taunts");
    db.register_c<TauntSet>("taunt_set");
    db.register_c<Moon>("moon");
    db.register_c<GlareZq5>("glare_zq5");
    db.register_c<CorruptionZq5>("corruption_zq5");
    db.register_c<Endless>("endless");
    db.register_c<Plant>("plant");
    db.register_c<Crystal>("crystal");
}

// Each list that declares a struct's members is passed again here, so names and members stay in
// step. ZQ_NO_FIELDS serves the records that hold nothing but `extra`. Soldier alone passes two
// lists, because its memory order differs from its schema order.
ZQ_DEFINE_SCHEMA(Tower, "tower", ZQ_TOWER_FIELDS)
ZQ_DEFINE_SCHEMA(TowerHolder, "tower_holder", ZQ_TOWER_HOLDER_FIELDS)
ZQ_DEFINE_SCHEMA(TowerUpgradePersistentData, "tower_upgrade_persistent_data", ZQ_NO_FIELDS)
ZQ_DEFINE_SCHEMA(Enemy, "enemy", ZQ_ENEMY_FIELDS)
ZQ_DEFINE_SCHEMA_LAID_OUT(Soldier, "soldier", ZQ_SOLDIER_FIELDS, ZQ_SOLDIER_LAYOUT)
ZQ_DEFINE_SCHEMA(Reinforcement, "reinforcement", ZQ_REINFORCEMENT_FIELDS)
ZQ_DEFINE_SCHEMA(Hero, "hero", ZQ_HERO_FIELDS)
ZQ_DEFINE_SCHEMA(HeroSkill, "hero_skill", ZQ_HERO_SKILL_FIELDS)
ZQ_DEFINE_SCHEMA(Barrack, "barrack", ZQ_BARRACK_FIELDS)
ZQ_DEFINE_SCHEMA(Power, "power", ZQ_POWER_FIELDS)
ZQ_DEFINE_SCHEMA(Powers, "powers", ZQ_NO_FIELDS)
ZQ_DEFINE_SCHEMA(UserPower, "user_power", ZQ_USER_POWER_FIELDS)
ZQ_DEFINE_SCHEMA(UserItem, "user_item", ZQ_NO_FIELDS)
ZQ_DEFINE_SCHEMA(Water, "water", ZQ_WATER_FIELDS)
ZQ_DEFINE_SCHEMA(Cliff, "cliff", ZQ_CLIFF_FIELDS)
ZQ_DEFINE_SCHEMA(Spawner, "spawner", ZQ_SPAWNER_FIELDS)
ZQ_DEFINE_SCHEMA(Graveyard, "graveyard", ZQ_GRAVEYARD_FIELDS)
ZQ_DEFINE_SCHEMA(Tunnel, "tunnel", ZQ_TUNNEL_FIELDS)
ZQ_DEFINE_SCHEMA(Teleport, "teleport", ZQ_TELEPORT_FIELDS)
ZQ_DEFINE_SCHEMA(Transfer, "transfer", ZQ_TRANSFER_FIELDS)
ZQ_DEFINE_SCHEMA(Taunts, "taunts", ZQ_TAUNTS_FIELDS)
ZQ_DEFINE_SCHEMA(TauntSet, "taunt_set", ZQ_TAUNT_SET_FIELDS)
ZQ_DEFINE_SCHEMA(Moon, "moon", ZQ_MOON_FIELDS)
ZQ_DEFINE_SCHEMA(GlareZq5, "glare_zq5", ZQ_GLARE_ZQ5_FIELDS)
ZQ_DEFINE_SCHEMA(CorruptionZq5, "corruption_zq5", ZQ_CORRUPTION_ZQ5_FIELDS)
ZQ_DEFINE_SCHEMA(Endless, "endless", ZQ_ENDLESS_FIELDS)
ZQ_DEFINE_SCHEMA(Plant, "plant", ZQ_PLANT_FIELDS)
ZQ_DEFINE_SCHEMA(Crystal, "crystal", ZQ_NO_FIELDS)

}  // namespace zq
