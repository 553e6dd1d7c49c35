/*
 * Holds the out-of-line parts of the core components: the process-wide counter of routine writes,
 * the rectangle codec, the registration of prototypes and the schemas used for reflection.
 * Registration stores each record type under the same key its schema carries. A reflected write of
 * a vis record's `bans` goes from the schema's setter to `write_vis_bans`, the path direct C++
 * writes take too.
 */
#include "framework/entity/components_core.hpp"

#include "framework/entity/entity_db.hpp"

namespace zq {

// Starts at 1, so the low half is already nonzero before the first write.
std::atomic<std::uint64_t> detail::g_main_script_writes{1};

void main_script_written() {
    auto& writes = detail::g_main_script_writes;
    // `fetch_add` gives the old value, so adding 1 yields this call's own count. From 0xFFFFFFFF
    // the count becomes 0x100000000, whose low half is 0, and the second add moves it on to
    // 0x100000001. Relaxed order keeps the count itself exact but publishes no other data to the
    // reading thread.
    if (static_cast<std::uint32_t>(writes.fetch_add(1, std::memory_order_relaxed) + 1) == 0) {
        writes.fetch_add(1, std::memory_order_relaxed);
    }
}

Value Codec<Rect>::get(const Rect& r) {
    return Table::make_record({{"pos", Codec<Vec2>::get(r.pos)}, {"size", Codec<Vec2>::get(r.size)}});
}

bool Codec<Rect>::set(Rect& out, const Value& v, std::string& error) {
    const Table* t = v.if_table();
    if (!t || !t->has("pos") || !t->has("size")) {
        error = "rectangle with pos and size expected, got " + std::string(v.type_name());
        return false;
    }
    // Decoded into a local first: if `pos` decodes and `size` then fails, `out` still holds its
    // old rectangle.
    Rect r;
    if (!Codec<Vec2>::set(r.pos, t->get("pos"), error) || !Codec<Vec2>::set(r.size, t->get("size"), error)) {
        return false;
    }
    out = r;
    return true;
}

// Keep each key here equal to the one in the type's schema definition below.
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
        if (auto first = db.clone_c<Event>("event")) events->list.push_back(first);
    }
    db.register_c<Lifespan>("lifespan");
}

ZQ_DEFINE_SCHEMA(Pos, "pos", ZQ_POS_FIELDS)
ZQ_DEFINE_SCHEMA(Heading, "heading", ZQ_HEADING_FIELDS)
ZQ_DEFINE_SCHEMA_LAID_OUT(Health, "health", ZQ_HEALTH_FIELDS, ZQ_HEALTH_LAYOUT)
ZQ_DEFINE_SCHEMA_LAID_OUT(HealthBar, "health_bar", ZQ_HEALTH_BAR_FIELDS, ZQ_HEALTH_BAR_LAYOUT)
ZQ_DEFINE_SCHEMA_LAID_OUT(Regen, "regen", ZQ_REGEN_FIELDS, ZQ_REGEN_LAYOUT)
ZQ_DEFINE_SCHEMA(Damage, "damage", ZQ_DAMAGE_FIELDS)
ZQ_DEFINE_SCHEMA(Motion, "motion", ZQ_MOTION_FIELDS)
ZQ_DEFINE_SCHEMA(ForceMotion, "force_motion", ZQ_FORCE_MOTION_FIELDS)
ZQ_DEFINE_SCHEMA(NavPath, "nav_path", ZQ_NAV_PATH_FIELDS)
ZQ_DEFINE_SCHEMA_LAID_OUT(NavRally, "nav_rally", ZQ_NAV_RALLY_FIELDS, ZQ_NAV_RALLY_LAYOUT)
ZQ_DEFINE_SCHEMA(NavGrid, "nav_grid", ZQ_NAV_GRID_FIELDS)
ZQ_DEFINE_SCHEMA(MainScript, "main_script", ZQ_MAIN_SCRIPT_FIELDS)
// As generated, but a reflected write of `bans` goes through the ban stack,
// so one that equals the fold in force still wins over the pushed rows.
template <>
const Schema& schema_of<Vis>() {
    using Self [[maybe_unused]] = Vis;
    // Built on the first call and shared by later ones, so the setter must be replaced before the
    // schema is returned.
    static const Schema s = [] {
        Schema schema = make_schema<Vis>("vis", {ZQ_VIS_FIELDS(ZQ_FIELD_INFO)}, ZQ_SCHEMA_COPIERS(ZQ_VIS_FIELDS));
        for (FieldInfo& f : schema.fields) {
            // Matched by name: if the field is renamed in the list, this loop finds nothing and
            // the generated setter stays in force.
            if (f.name != "bans") continue;
            f.set = [](void* record, const Value& v, std::string& error) {
                std::uint32_t bans = 0;
                // Decoding comes before the write, so a rejected value leaves both the bans and
                // their stack as they were.
                if (!Codec<std::uint32_t>::set(bans, v, error)) return false;
                write_vis_bans(*static_cast<Vis*>(record), bans);
                return true;
            };
        }
        return schema;
    }();
    return s;
}

void write_vis_bans(Vis& vis, std::uint32_t bans) {
    // Both free fields go together, since the second is the fold of the first. With rows folding
    // to 6, a plain write of 6 leaves the number unchanged but still drops the stack.
    vis.extra.set(VIS_BANS_STACK, Value());
    vis.extra.set(VIS_BANS_STACK_VALUE, Value());
    // Stored through friendship, because `VisBans` deletes assignment from a number.
    vis.bans.m_v = bans;
}
ZQ_DEFINE_SCHEMA(MarkFlags, "mark_flags", ZQ_MARK_FLAGS_FIELDS)
ZQ_DEFINE_SCHEMA(Unit, "unit", ZQ_UNIT_FIELDS)
ZQ_DEFINE_SCHEMA(Ui, "ui", ZQ_UI_FIELDS)
ZQ_DEFINE_SCHEMA(Info, "info", ZQ_INFO_FIELDS)
ZQ_DEFINE_SCHEMA(UserSelection, "user_selection", ZQ_USER_SELECTION_FIELDS)
ZQ_DEFINE_SCHEMA(SoundEvents, "sound_events", ZQ_SOUND_EVENTS_FIELDS)
ZQ_DEFINE_SCHEMA(CountGroup, "count_group", ZQ_COUNT_GROUP_FIELDS)
ZQ_DEFINE_SCHEMA(Event, "event", ZQ_EVENT_FIELDS)
ZQ_DEFINE_SCHEMA(Events, "events", ZQ_EVENTS_FIELDS)
ZQ_DEFINE_SCHEMA(Lifespan, "lifespan", ZQ_LIFESPAN_FIELDS)

}  // namespace zq
