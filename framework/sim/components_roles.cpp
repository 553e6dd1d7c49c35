#include "framework/sim/components_roles.hpp"

#include "framework/sim/entity_db.hpp"

namespace zq {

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

}  // namespace zq
