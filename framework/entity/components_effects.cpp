/*
 * Turns the two entity-holding field types, BulletPayload and HitRecord, into Values and reads
 * back what data may set, then registers the effect components and defines their schemas from the
 * header's field lists. Both codecs call schema_of<Entity>() inside function bodies, so the entity
 * schema is looked up when a value is converted. The names given to register_c match those in
 * ZQ_DEFINE_SCHEMA, so change them together.
 */
#include "framework/entity/components_effects.hpp"

#include "framework/entity/entity_db.hpp"

namespace zq {

Value Codec<HitRecord>::get(const HitRecord& r) {
    return r ? Value(record_to_table(schema_of<Entity>(), r.record.get())) : Value();
}

bool Codec<HitRecord>::set(HitRecord& out, const Value& v, std::string& error) {
    if (!v.truthy()) {
        out = HitRecord{};
        return true;
    }
    // Anything truthy ends here, even a table that get produced, and out keeps the record it had.
    error = "a hit's damage record is set by code, not by data";
    return false;
}

Value Codec<BulletPayload>::get(const BulletPayload& p) {
    // The entity is tested first, so a payload holding both parts is reported as a table and its
    // name is left out.
    if (p.entity) return record_to_table(schema_of<Entity>(), p.entity.get());
    if (!p.template_name.empty()) return p.template_name.str();
    return {};
}

bool Codec<BulletPayload>::set(BulletPayload& out, const Value& v, std::string& error) {
    if (!v.truthy()) {
        out = BulletPayload{};
        return true;
    }
    if (const std::string* name = v.if_string()) {
        out = BulletPayload{Name(*name), EntityPtr()};
        return true;
    }
    if (const Table* t = v.if_table()) {
        EntityPtr e = EntityPtr::make();
        // Filling a fresh entity first means that a bad field returns false while out still holds
        // its old payload.
        if (!assign_record(schema_of<Entity>(), e.get(), *t, error)) return false;
        out = BulletPayload{Name(), std::move(e)};
        return true;
    }
    error = "template name or entity record expected, got " + std::string(v.type_name());
    return false;
}

void Codec<BulletPayload>::deepen(BulletPayload& p) {
    if (p.entity) p.entity = p.entity.deep_copy();
}

Node Codec<BulletPayload>::descend(BulletPayload& p) {
    return p.entity ? Node{p.entity.get(), &schema_of<Entity>(), nullptr} : Node{};
}

void register_effect_components(EntityDb& db) {
    db.register_c<Bullet>("bullet");
    db.register_c<Spell>("spell");
    db.register_c<Aura>("aura");
    db.register_c<Modifier>("modifier");
    db.register_c<Dps>("dps");
    db.register_c<Hps>("hps");
    db.register_c<ArmorBuff>("armor_buff");
    db.register_c<HealOnKill>("heal_on_kill");
    db.register_c<Slow>("slow");
    db.register_c<Fast>("fast");
    db.register_c<Polymorph>("polymorph");
}

ZQ_DEFINE_SCHEMA(Bullet, "bullet", ZQ_BULLET_FIELDS)
ZQ_DEFINE_SCHEMA(Spell, "spell", ZQ_SPELL_FIELDS)
ZQ_DEFINE_SCHEMA(Aura, "aura", ZQ_AURA_FIELDS)
ZQ_DEFINE_SCHEMA(Modifier, "modifier", ZQ_MODIFIER_FIELDS)
ZQ_DEFINE_SCHEMA(Dps, "dps", ZQ_DPS_FIELDS)
ZQ_DEFINE_SCHEMA(Hps, "hps", ZQ_HPS_FIELDS)
ZQ_DEFINE_SCHEMA(ArmorBuff, "armor_buff", ZQ_ARMOR_BUFF_FIELDS)
ZQ_DEFINE_SCHEMA(HealOnKill, "heal_on_kill", ZQ_HEAL_ON_KILL_FIELDS)
ZQ_DEFINE_SCHEMA(Slow, "slow", ZQ_SLOW_FIELDS)
ZQ_DEFINE_SCHEMA(Fast, "fast", ZQ_FAST_FIELDS)
ZQ_DEFINE_SCHEMA(Polymorph, "polymorph", ZQ_POLYMORPH_FIELDS)

}  // namespace zq
