/*
 * Converts rectangles to and from table values and registers the core component prototypes with
 * the entity database. Both directions of the conversion use the same two fields, `pos` and
 * `size`, and leave their parts to the `Vec2` codec. Registration also fills in the prototypes
 * that hold other records, which makes the order of some calls matter.
 */
#include "framework/sim/components_core.hpp"

#include "framework/sim/entity_db.hpp"

namespace zq {

Value Codec<Rect>::get(const Rect& r) {
    return Table::make_record({{"pos", Codec<Vec2>::get(r.pos)}, {"size", Codec<Vec2>::get(r.size)}});
}

// On failure `error` says why and `out` keeps its old value.
bool Codec<Rect>::set(Rect& out, const Value& v, std::string& error) {
    const Table* t = v.if_table();
    if (!t || !t->has("pos") || !t->has("size")) {
        error = "rectangle with pos and size expected, got " + std::string(v.type_name());
        return false;
    }
    // Filled apart from `out`, so a good `pos` followed by a bad `size` does not leave a
    // half-changed rectangle. The first part that fails sets the error, as the second is then not
    // tried.
    Rect r;
    if (!Codec<Vec2>::set(r.pos, t->get("pos"), error) || !Codec<Vec2>::set(r.size, t->get("size"), error)) {
        return false;
    }
    out = r;
    return true;
}

void register_core_components(EntityDb& db) {
    db.register_c<Pos>("pos");
    db.register_c<Heading>("heading");
    db.register_c<Health>("health");
    db.register_c<HealthBar>("health_bar");
    db.register_c<Regen>("regen");
    db.register_c<Damage>("damage");
    db.register_c<Motion>("motion");
    db.register_c<ForceMotion>("force_motion");
    db.register_c<NavPath>("nav_path");
    // The rally point is a record of its own so that a tower can hand the
    // same one to all its soldiers.
    if (auto rally = db.register_c<NavRally>("nav_rally")) rally->pos = Ref<Pos>::make();
    db.register_c<NavGrid>("nav_grid");
    db.register_c<MainScript>("main_script");
    db.register_c<Vis>("vis");
    db.register_c<MarkFlags>("mark_flags");
    db.register_c<Unit>("unit");
    db.register_c<Ui>("ui");
    db.register_c<Info>("info");
    db.register_c<UserSelection>("user_selection");
    db.register_c<SoundEvents>("sound_events");
    db.register_c<CountGroup>("count_group");
    // `events` starts with a copy of `event`, so `event` goes first.
    db.register_c<Event>("event");
    if (auto events = db.register_c<Events>("events")) {
        // The clone is looked up by name, so the string must match the one registered above. If
        // there is no clone, the list stays as it was.
        if (auto first = db.clone_c<Event>("event")) events->list.push_back(first);
    }
    db.register_c<Lifespan>("lifespan");
}

}  // namespace zq
