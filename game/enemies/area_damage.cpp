/*
 * Carries out a one-shot area blast and an insertion test for decorations. The blast finds its
 * targets, decides once whether distance matters, then queues a damage entity and the listed
 * modifiers for each target, and finally queues its own removal. It never waits, so all of this
 * happens in a single run of the routine.
 */
#include "game/enemies/area_damage.hpp"

#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/random.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

std::vector<Name> area_mod_names(const Aura& aura) {
    std::vector<Name> out;
    if (aura.mod) out.push_back(*aura.mod);
    // A list, never a record: joining key by key would let `mods[1]` stand
    // in for `mod` and drop one of them.
    if (const Table* mods = aura.extra.get("mods").if_table()) {
        // Entries that cannot be read as a name are skipped.
        for (const Value& v : mods->array())
            if (std::optional<Name> n = name_of(v)) out.push_back(*n);
    }
    return out;
}

double area_damage_value(double damage_min, double damage_max, double dist_factor, bool full,
                         std::optional<double> damage_factor) {
    // The falloff is rounded down before the factor is applied and rounded up: 7 x 1.5 = 10.5
    // gives 11. Full damage skips the first rounding, so a fractional maximum stays as it is.
    double value = full ? damage_max : std::floor(damage_max - (damage_max - damage_min) * dist_factor);
    if (damage_factor) value = std::ceil(value * *damage_factor);
    return value;
}

namespace {

Task<> apply_area_damage(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Aura& a = *self->aura;
    const Vec2 centre = where(*self);
    const std::vector<EntityPtr> targets =
        find_targets_in_range(store, store.entities, centre, 0, a.radius, a.vis_flags, a.vis_bans);
    if (!targets.empty()) {
        const FreeFields& x = a.extra;
        // Decided once for the whole blast, so either every target takes full damage or none is
        // exempt from the falloff. The random number is drawn only when there are targets and the
        // flag is not already set.
        bool full = x.get("ignore_dist_factor").truthy();
        if (!full) {
            if (const double* chance = x.get("chance_ignore_dist_factor").if_number())
                full = game_random(store).real() <= *chance;
        }
        const std::uint32_t type = a.damage_type.value_or(DAMAGE_PHYSICAL);
        const std::optional<double> factor =
            x.get("damage_factor").is_number() ? std::optional<double>(x.get("damage_factor").as_number()) : std::nullopt;
        const std::vector<Name> mods = area_mod_names(a);
        for (const EntityPtr& t : targets) {
            EntityPtr d = store.services.db->create_entity("damage");
            d->damage->damage_type = type;
            d->damage->value = area_damage_value(a.damage_min.value_or(0), a.damage_max.value_or(0),
                                                 dist_factor_inside_ellipse(where(*t), centre, a.radius), full, factor);
            if (const double* r = x.get("reduce_armor").if_number()) d->damage->reduce_armor = *r;
            // Compared by equality, not as a bit test: a type that combines several bits does not
            // carry the factor.
            if (type == DAMAGE_EXPLOSION || type == DAMAGE_ELECTRICAL) {
                if (const double* f = x.get("explosive_factor").if_number()) d->damage->extra.set("explosive_factor", *f);
            }
            d->damage->source_id = self->id;
            d->damage->target_id = t->id;
            queue_damage(store, d);
            for (const Name& m : mods) {
                EntityPtr mod = make_at(store, m.view(), where(*t));
                // A name that gives no entity, or one that is not a modifier, is passed over and
                // the rest of the list still applies.
                if (!mod || !mod->modifier) continue;
                mod->modifier->target_id = t->id;
                mod->modifier->level = a.level;
                queue_insert(store, mod);
            }
        }
    }
    // Outside the target check, so a blast that finds nobody leaves too.
    queue_remove(store, self);
    co_return;
}

// True lets the decoration in, which is also the answer when there is no feature table.
bool censor_cn_insert(const EntityPtr& /*self*/, Store& store, MainScript& /*script*/) {
    const TablePtr& features = store.services.features;
    return !(features && features->get("no_copyrighted_easter_eggs").truthy());
}

}  // namespace

void register_area_damage_behaviours(EntityDb& db) {
    db.scripts()["aura_utils"].update = &apply_area_damage;
    db.scripts()["decal_utils"].insert = &censor_cn_insert;
}

}  // namespace zq::game
