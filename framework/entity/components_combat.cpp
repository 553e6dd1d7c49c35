/*
 * Fills an EntityDb with the combat prototypes and defines the schemas of the combat records.
 * Defaults run from the eight kinds of Attack into the holders: register_combat_components has the
 * kinds registered, then puts a clone of one into the melee holder and a clone of another into the
 * ranged one. The remaining components are registered with the defaults of their field lists. The
 * counter that DamageBound moves on a write is kept here as well, one for the whole program.
 */
#include "framework/entity/components_combat.hpp"

#include "framework/entity/entity_db.hpp"

namespace zq {

// Constant-initialised, so a bound written while other static objects are still being built is
// counted too.
std::atomic<std::uint64_t> detail::g_attack_damage_writes{0};

void attack_damage_written() {
    // The addition is atomic, so writes from several threads at once are all counted. Relaxed
    // order gives nothing more: the bound itself is not published to another thread through this
    // counter.
    detail::g_attack_damage_writes.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Each kind of attack is an Attack with the defaults of its kind; the fields
// a kind leaves alone stay absent.
void register_attacks(EntityDb& db) {
    // An empty handle from register_c skips the defaults of this kind, and the next kind is still
    // tried.
    if (Ref<Attack> a = db.register_c<Attack>("melee_attack")) {
        a->type = "melee";
        a->animation = Name("attack");
        // Four frames expressed in seconds; with an FPS of 30 this would be 0.133. The literal 4.0
        // keeps the division in floating point.
        a->dodge_time = 4.0 / FPS;
        // Going from absent to 0.0 is a change of the bound, so registration already moves the
        // write counter.
        a->damage_min = 0.0;
        a->damage_max = 0.0;
        a->damage_type = DAMAGE_PHYSICAL;
        a->chance = 1.0;
        a->level = 0.0;
        a->pop = {"pop_sok", "pop_pow"};
        a->pop_chance = 0.1;
        a->reduce_armor = 0.0;
        a->reduce_magic_armor = 0.0;
    }
    if (Ref<Attack> a = db.register_c<Attack>("spell_attack")) {
        a->type = "spell";
        // The optional now holds a default Name and tests as given, unlike a field that is left
        // alone. The bullet and entity fields below are set the same way.
        a->spell = Name();
        a->animation = Name("cast");
        a->min_range = 0.0;
        a->max_range = 0.0;
        a->cast_time = 0.0;
        a->chance = 1.0;
    }
    if (Ref<Attack> a = db.register_c<Attack>("bullet_attack")) {
        a->type = "bullet";
        a->animation = Name("shoot");
        a->bullet = Name();
        a->chance = 1.0;
        a->level = 1.0;
        a->min_range = 0.0;
        a->max_range = 0.0;
        a->max_track_distance = REF_H / 6;
        a->shoot_time = 0.0;
        a->vis_flags = F_RANGED;
        a->count = 0.0;
    }
    if (Ref<Attack> a = db.register_c<Attack>("area_attack")) {
        a->type = "area";
        a->animation = Name("attack");
        a->chance = 1.0;
        a->damage_min = 0.0;
        a->damage_max = 0.0;
        a->damage_radius = 0.0;
        a->damage_type = DAMAGE_EXPLOSION;
        a->level = 1.0;
        a->min_range = 0.0;
        a->max_range = 0.0;
        a->vis_flags = F_RANGED;
        a->vis_bans = F_FLYING;
        a->damage_flags = F_AREA;
        a->damage_bans = F_FLYING;
        a->reduce_armor = 0.0;
        a->reduce_magic_armor = 0.0;
    }
    if (Ref<Attack> a = db.register_c<Attack>("aura_attack")) {
        a->type = "aura";
    }
    if (Ref<Attack> a = db.register_c<Attack>("mod_attack")) {
        a->type = "mod";
        a->chance = 1.0;
    }
    if (Ref<Attack> a = db.register_c<Attack>("spawn_attack")) {
        a->type = "spawn";
        a->entity = Name();
        a->chance = 1.0;
    }
    if (Ref<Attack> a = db.register_c<Attack>("custom_attack")) {
        a->type = "custom";
        a->chance = 1.0;
    }
}

}  // namespace

void register_combat_components(EntityDb& db) {
    // The holders clone their first attack, so the attack kinds come first.
    register_attacks(db);

    if (Ref<Melee> m = db.register_c<Melee>("melee")) {
        // Without a clone the holder stays registered, with an empty attack list.
        if (Ref<Attack> first = db.clone_c<Attack>("melee_attack")) m->attacks.push_back(first);
    }
    if (Ref<Ranged> r = db.register_c<Ranged>("ranged")) {
        if (Ref<Attack> first = db.clone_c<Attack>("bullet_attack")) r->attacks.push_back(first);
    }
    db.register_c<TimedAttacks>("timed_attacks");
    db.register_c<TimedActions>("timed_actions");
    db.register_c<Attacks>("attacks");
    db.register_c<Auras>("auras");
    db.register_c<Dodge>("dodge");
    db.register_c<Revive>("revive");
    db.register_c<DeathSpawns>("death_spawns");
    db.register_c<Selfdestruct>("selfdestruct");
    db.register_c<Pickpocket>("pickpocket");
    db.register_c<Cloak>("cloak");
    db.register_c<TrackKills>("track_kills");
    db.register_c<TrackDamage>("track_damage");
}

// Melee passes two lists, one for the schema's order and one for the order in memory.
ZQ_DEFINE_SCHEMA(Attack, "attack", ZQ_ATTACK_FIELDS)
ZQ_DEFINE_SCHEMA(MeleeLastAttack, "melee_last_attack", ZQ_MELEE_LAST_ATTACK_FIELDS)
ZQ_DEFINE_SCHEMA(AuraEntry, "aura_entry", ZQ_AURA_ENTRY_FIELDS)
ZQ_DEFINE_SCHEMA_LAID_OUT(Melee, "melee", ZQ_MELEE_FIELDS, ZQ_MELEE_LAYOUT)
ZQ_DEFINE_SCHEMA(Ranged, "ranged", ZQ_RANGED_FIELDS)
ZQ_DEFINE_SCHEMA(TimedAttacks, "timed_attacks", ZQ_TIMED_ATTACKS_FIELDS)
ZQ_DEFINE_SCHEMA(TimedActions, "timed_actions", ZQ_TIMED_ACTIONS_FIELDS)
ZQ_DEFINE_SCHEMA(Attacks, "attacks", ZQ_ATTACKS_FIELDS)
ZQ_DEFINE_SCHEMA(Auras, "auras", ZQ_AURAS_FIELDS)
ZQ_DEFINE_SCHEMA(Dodge, "dodge", ZQ_DODGE_FIELDS)
ZQ_DEFINE_SCHEMA(Revive, "revive", ZQ_REVIVE_FIELDS)
ZQ_DEFINE_SCHEMA(DeathSpawns, "death_spawns", ZQ_DEATH_SPAWNS_FIELDS)
ZQ_DEFINE_SCHEMA(Selfdestruct, "selfdestruct", ZQ_SELFDESTRUCT_FIELDS)
ZQ_DEFINE_SCHEMA(Pickpocket, "pickpocket", ZQ_PICKPOCKET_FIELDS)
ZQ_DEFINE_SCHEMA(Cloak, "cloak", ZQ_CLOAK_FIELDS)
ZQ_DEFINE_SCHEMA(TrackKills, "track_kills", ZQ_TRACK_KILLS_FIELDS)
ZQ_DEFINE_SCHEMA(TrackDamage, "track_damage", ZQ_TRACK_DAMAGE_FIELDS)

}  // namespace zq
