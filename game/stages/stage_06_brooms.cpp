/*
 * Two scripts hand over to each other here: a ray bullet that hits one enemy, and a modifier that
 * swaps that enemy for a broom and later back. A ray first queues the next ray of the chain, and a
 * few frames later puts its modifiers on its own target. Rays of one cast share the
 * `chain_targets` table on their source entity. The modifier's insert, update and remove steps
 * share a static map that holds the swapped-out enemy and its broom; insert fills the entry, and
 * remove must read it before erasing it.
 */
#include "game/stages/stage_06_brooms.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

constexpr std::string_view k_broom = "enemy_varor_broom";
constexpr std::string_view k_broom_flying = "enemy_varor_broom_flying";

double field(const Entity& e, std::string_view key, double fallback = 0) {
    return num(free_field(e, key), fallback);
}

EntityPtr by_id(Store& store, std::optional<EntityId> id) {
    return id ? find_entity(store, *id) : EntityPtr();
}

bool in_store(const Store& store, const EntityPtr& e) {
    return e && store.entities.count(e->id);
}

void effect(Store& store, const std::optional<Name>& fx, Vec2 at) {
    if (!fx) return;
    if (EntityPtr e = make_at(store, fx->view(), at)) {
        if (e->render)
            for (const Ref<Sprite>& s : e->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, e);
    }
}

void hide(const EntityPtr& e) {
    if (e->render)
        for (const Ref<Sprite>& s : e->render->sprites) s->hidden = true;
}

// ---- ray ----

// The cast's set of enemies already hit, kept on the wizard's controller.
Table& chain_targets(const EntityPtr& source) {
    // Creates the table on first use, for a source on which no cast has set one up yet.
    if (!free_field(*source, "chain_targets").if_table()) source->extra.set("chain_targets", Value(Table::make()));
    return *free_field(*source, "chain_targets").as_table();
}

bool chained(const EntityPtr& source, EntityId id) {
    if (!source) return false;
    for (const Value& v : chain_targets(source).array())
        if (v.number_or(-1) == static_cast<double>(id)) return true;
    return false;
}

// Turns the first sprite towards `end` and stretches it to reach. Without `track_target` or a
// target, `end` and the bullet's `to` stay as they were, so a ray that loses its target keeps
// pointing at the last spot.
void size_ray(const EntityPtr& self, const EntityPtr& target, Vec2& end) {
    Bullet& b = *self->bullet;
    if (field(*self, "track_target") != 0 && target && target->motion) {
        end = hit_point(*target);
        b.to = end;
    }
    if (!self->render || self->render->sprites.empty()) return;
    Sprite& s = *self->render->sprites[0];
    const Vec2 at = where(*self);
    s.r = std::atan2(end.y - at.y, end.x - at.x);
    const double width = field(*self, "image_width", 100);
    // With an image 100 wide, a distance of 250 and an offset of 0, the x scale becomes 2.5. The y
    // scale is kept, and a width of zero or less divides by 1 instead.
    const double length = std::hypot(end.x - at.x, end.y - at.y) + field(*self, "dist_offset");
    s.scale = Vec2{length / (width > 0 ? width : 1), s.scale ? s.scale->y : 1};
}

Task<> broom_ray_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    EntityPtr target = by_id(store, b.target_id);
    const EntityPtr source = by_id(store, b.source_id);
    Vec2 end = b.to.value_or(where(*self));
    if (self->render && !self->render->sprites.empty() && !self->render->sprites[0]->scale)
        self->render->sprites[0]->scale = Vec2{1, 1};
    animation_start(self, Name("run"), std::nullopt, store.tick_ts, false);
    size_ray(self, target, end);
    if (b.hit_fx) effect(store, b.hit_fx, target ? hit_point(*target) : end);
    const double start = store.tick_ts;
    const double hit_time = field(*self, "hit_time");
    if (hit_time > fts(1)) {
        while (!time_reached(store.tick_ts - start, hit_time)) {
            // A target that becomes banned for ranged attacks while the ray is on its way is
            // dropped: the ray then neither chains nor applies its modifiers.
            if (target && target->vis && (target->vis->bans & F_RANGED)) target = EntityPtr();
            if (field(*self, "track_target") != 0) size_ray(self, target, end);
            co_await next_tick();
        }
    }
    co_await next_tick();
    const double pos = field(*self, "chain_pos", 1);
    // Positions count from 1. With a maximum of 4, the rays at 1, 2 and 3 can send another and the
    // ray at 4 cannot, so a chain hits at most four enemies.
    if (target && pos < field(*self, "max_chain_length", 1)) {
        const Vec2 from = hit_point(*target);
        const EntityId hit_id = target->id;
        const TargetFilter fresh = [&](const EntityPtr& c, Vec2) {
            return c->id != hit_id && !chained(source, c->id) && !stage_06_is_broom(*c);
        };
        const std::optional<NearestTarget> next =
            find_nearest_enemy(store, store.entities, where(*target), 0, field(*self, "chain_range", 100),
                               static_cast<std::uint32_t>(field(*self, "vis_flags", F_RANGED)),
                               static_cast<std::uint32_t>(field(*self, "vis_bans")), fresh);
        const std::optional<Name> chain_t = name_of(free_field(*self, "chain_ray_t"));
        if (next && next->target && chain_t) {
            if (EntityPtr ray = make_at(store, chain_t->view(), from); ray && ray->bullet) {
                ray->bullet->from = from;
                ray->bullet->to = hit_point(*next->target);
                ray->bullet->target_id = next->target->id;
                ray->bullet->source_id = b.source_id;
                ray->extra.set("chain_pos", Value(pos + 1));
                queue_insert(store, ray);
                // Recorded when the next ray is queued, not when it lands, so the enemy already
                // counts as taken while that ray is under way.
                if (source) chain_targets(source).push(Value(static_cast<double>(next->target->id)));
            }
        }
    }
    co_await y_wait(store, fts(5));
    if (!target) {
        hide(self);
        queue_remove(store, self);
        co_return;
    }
    std::vector<Name> mods;
    if (const std::optional<Name> one = name_of(b.mod)) mods.push_back(*one);
    if (const Table* list = b.mod.if_table())
        for (const Value& m : list->array())
            if (const std::optional<Name> n = name_of(m)) mods.push_back(*n);
    for (const Name& m : mods) {
        // The modifier refers to its target by id. If the enemy has left the store during the
        // wait, polymorph_insert fails to find it and refuses to go in.
        if (EntityPtr mod = make_at(store, m.view(), where(*target)); mod && mod->modifier) {
            mod->modifier->target_id = target->id;
            mod->modifier->source_id = b.source_id;
            queue_insert(store, mod);
        }
    }
    effect(store, name_of(free_field(*self, "transform_fx")), hit_point(*target));
    co_await y_wait(store, fts(4));
    hide(self);
    queue_remove(store, self);
}

// ---- polymorph ----

// The enemy out of play and its broom, per live polymorph: the store no
// longer holds the enemy, so the polymorph keeps it.
struct Transformed {
    std::shared_ptr<Entity> enemy;
    std::shared_ptr<Entity> broom;
};
// Keyed by store as well as modifier id, because the map is shared by the whole process and two
// stores may use the same id.
std::map<std::pair<const Store*, EntityId>, Transformed>& transformed() {
    static std::map<std::pair<const Store*, EntityId>, Transformed> held;
    return held;
}

// Gives an empty pointer for a missing entry or a null member. A broom that has died or left is
// still returned, so a caller that needs it in play must test that itself.
EntityPtr kept(const Store& store, const EntityPtr& self, bool broom) {
    const auto it = transformed().find({&store, self->id});
    if (it == transformed().end()) return EntityPtr();
    const std::shared_ptr<Entity>& e = broom ? it->second.broom : it->second.enemy;
    return e ? EntityPtr(e) : EntityPtr();
}

// Takes the enemy out of play and queues the broom in its place. Returning false refuses the
// modifier, which happens when the target is gone or has no path to hand to a broom.
bool polymorph_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr enemy = self->modifier ? by_id(store, self->modifier->target_id) : EntityPtr();
    if (!enemy || !enemy->nav_path) return false;
    if (enemy->render)
        for (const Ref<Sprite>& s : enemy->render->sprites) s->hidden = true;
    remove_modifiers(store, enemy);
    remove_auras(store, enemy);
    queue_remove(store, enemy);
    unblock_all(store, *enemy);
    if (enemy->ui) enemy->ui->can_click = false;
    if (enemy->main_script) {
        // Dropping the coroutine loses the point the enemy's script had reached. polymorph_remove
        // sets `runs` back to 1 for the enemy's return.
        enemy->main_script->co.reset();
        enemy->main_script->runs = 0;
    }
    // Its removal now and its return later leave its group's count alone.
    if (enemy->count_group) enemy->count_group->in_limbo = true;
    enemy->extra.set("trigger_deselect", Value(true));

    const bool flying = enemy->vis && (enemy->vis->flags & F_FLYING);
    const std::optional<Name> broom_t = name_of(free_field(*self, flying ? "entity_t_flying" : "entity_t"));
    EntityPtr broom = broom_t ? make_at(store, broom_t->view(), where(*enemy)) : EntityPtr();
    if (broom && broom->nav_path && broom->health && enemy->health) {
        *broom->nav_path = *enemy->nav_path;
        // With `hp_mult` at 0.5, an enemy at 200 of 400 gives a broom at 100 of 200. Health not
        // yet set counts as full.
        const double mult = field(*self, "hp_mult", 1);
        broom->health->hp_max = enemy->health->hp_max * mult;
        broom->health->hp = enemy->health->hp.value_or(enemy->health->hp_max) * mult;
        if (broom->enemy && enemy->enemy && free_field(*broom, "grant_original_enemy_gold").truthy())
            broom->enemy->gold = enemy->enemy->gold;
        queue_insert(store, broom);
    }
    // Stored even when no broom could be made, so that polymorph_remove still finds the enemy and
    // can settle its count group.
    transformed()[{&store, self->id}] = {enemy.shared(), broom ? broom.shared() : nullptr};
    return true;
}

Task<> polymorph_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    // The duration runs from the first update, not from when the modifier was made.
    m.ts = store.tick_ts;
    while (true) {
        // A dead or departed broom does not end the loop: the modifier waits out its duration, and
        // polymorph_remove then decides the enemy's fate.
        const EntityPtr broom = kept(store, self, true);
        if (broom && self->pos) {
            self->pos->x = where(*broom).x;
            self->pos->y = where(*broom).y;
        }
        if (time_reached(store.tick_ts - m.ts, m.duration.value_or(0))) break;
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool polymorph_remove(const EntityPtr& self, Store& store, MainScript&) {
    // Both pointers are taken before the entry is erased, because the map may hold the last owner
    // of the enemy.
    const EntityPtr enemy = kept(store, self, false);
    const EntityPtr broom = kept(store, self, true);
    transformed().erase({&store, self->id});
    if (!enemy) return true;
    // A null broom fails this test too. One that is dead but still in the store counts as lost.
    if (!in_store(store, broom) || !broom->health || broom->health->dead) {
        // Nothing comes back: the enemy leaves its count group for good.
        count_group_abandon(store, enemy);
        return true;
    }
    if (enemy->render)
        for (const Ref<Sprite>& s : enemy->render->sprites) s->hidden = false;
    if (enemy->main_script) enemy->main_script->runs = 1;
    if (enemy->ui) enemy->ui->can_click = true;
    if (!enemy->pos) enemy->pos = Ref<Pos>::make();
    enemy->pos->x = where(*broom).x;
    enemy->pos->y = where(*broom).y;
    if (broom->nav_path && enemy->nav_path) *enemy->nav_path = *broom->nav_path;
    // A broom at 50 of 200 brings a 400-health enemy back at 400 * 50 / 200 = 100. With a broom
    // maximum of zero the enemy keeps the health it had.
    if (enemy->health && broom->health->hp_max > 0)
        enemy->health->hp = enemy->health->hp_max * broom->health->hp.value_or(broom->health->hp_max) / broom->health->hp_max;
    queue_insert(store, enemy);
    broom->extra.set("trigger_deselect", Value(true));
    if (const std::optional<Name> s = name_of(free_field(*self, "sound_transform_out"))) queue_sound(store, *s);
    effect(store, name_of(free_field(*self, "transform_fx")), hit_point(*enemy));
    queue_remove(store, broom);
    return true;
}

}  // namespace

bool stage_06_is_broom(const Entity& e) {
    return e.template_name == Name(k_broom) || e.template_name == Name(k_broom_flying);
}

void register_stage_06_broom_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["bullet_varor_brooms"].update = &broom_ray_update;
    s["mod_varor_brooms_polymorph"].insert = &polymorph_insert;
    s["mod_varor_brooms_polymorph"].update = &polymorph_update;
    s["mod_varor_brooms_polymorph"].remove = &polymorph_remove;
}

}  // namespace zq::game
