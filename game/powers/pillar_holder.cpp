/*
 * Runs a pillar that breaks after a number of taps and gives way to a build spot. Its settings
 * live in a "pillar" table among the entity's extra values, which small readers fetch with a
 * fallback for whatever is absent. The update coroutine waits out a random delay, counts taps with
 * their sounds and animations, hands over to crumble, and removes the pillar at the end. Crumble
 * inserts the build spot, announces the swap by signal and later drops the landing effects. In the
 * level editor, separate hooks show two points of the same table as marker entities, copy their
 * positions back each tick and remove them with the pillar.
 */
#include "game/powers/pillar_holder.hpp"

#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/random.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_kit.hpp"

namespace zq::game {

namespace {

const Table* pillar_of(const Entity& e) {
    return e.extra.get("pillar").if_table();
}

double pillar_number(const Entity& e, std::string_view key, double fallback) {
    const Table* p = pillar_of(e);
    return p ? p->get(key).number_or(fallback) : fallback;
}

// Keeps "not set" apart from a real value, so that crumble can leave the build spot's own template
// value alone.
std::optional<double> pillar_optional(const Entity& e, std::string_view key) {
    const Table* p = pillar_of(e);
    const double* v = p ? p->get(key).if_number() : nullptr;
    return v ? std::optional<double>(*v) : std::nullopt;
}

// The text is borrowed from the pillar's table, not copied, so it must not be used after that key
// is changed or the pillar is gone.
const std::string* pillar_text(const Entity& e, std::string_view key) {
    const Table* p = pillar_of(e);
    return p ? p->get(key).if_string() : nullptr;
}

// Without a table under the key there is no point at all, but a table lacking one coordinate reads
// it as 0: {y = 380} gives (0, 380).
std::optional<Vec2> pillar_point(const Entity& e, std::string_view key) {
    const Table* p = pillar_of(e);
    const Table* at = p ? p->get(key).if_table() : nullptr;
    if (!at) return std::nullopt;
    return Vec2{at->get("x").number_or(0), at->get("y").number_or(0)};
}

void play_sound(Store& store, const Entity& e, std::string_view key) {
    if (!e.sound_events) return;
    if (const std::string* s = e.sound_events->extra.get(key).if_string()) queue_sound(store, Name(*s));
}

// Clears the click as it reports it, so one click counts once. The click is a flag, not a counter:
// two clicks before the next read count as one tap.
bool take_tap(Entity& e) {
    if (!e.ui || !e.ui->clicked) return false;
    e.ui->clicked = false;
    return true;
}

void loop_on_first(Store& store, const EntityPtr& e, const std::string& name) {
    if (e->render && !e->render->sprites.empty()) animation_start(e, Name(name), std::nullopt, store.tick_ts, true, 1, true);
}

// A null name gives an empty pointer, which lets the table leave out any of the optional effects.
EntityPtr spawn_at(Store& store, const std::string* name, Vec2 at) {
    return name ? power_spawn(store, *name, at) : EntityPtr();
}

// The swap and the landing are separate moments: the build spot is queued one tick after the sound
// and explosion, the aura and decal follow once the hit time has passed. The pillar has to stay
// alive throughout, since its table is read after both waits.
Task<> crumble(Store& store, EntityPtr self) {
    const Vec2 at = pos_of(*self);
    play_sound(store, *self, "crumble");
    (void)spawn_at(store, pillar_text(*self, "explosion_t"), at);
    co_await next_tick();
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->hidden = true;
    // Without a template name, or if the entity can't be created, there is neither a spot nor a
    // signal, yet the fall still lands.
    if (const std::string* name = pillar_text(*self, "holder_on_break")) {
        if (EntityPtr holder = store.services.db->create_entity(*name)) {
            // The spot gets a position object of its own, so moving one entity doesn't move the
            // other.
            holder->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
            if (holder->tower) {
                Tower& t = *holder->tower;
                if (const std::optional<double> style = pillar_optional(*self, "terrain_style")) t.terrain_style = style;
                if (const std::optional<Vec2> rally = pillar_point(*self, "default_rally_pos")) {
                    t.default_rally_pos = Ref<Pos>::make(Pos{rally->x, rally->y, {}});
                }
                if (const std::string* id = pillar_text(*self, "holder_id")) t.holder_id = *id;
                t.level = 1;
                t.can_be_mod = false;
            }
            if (holder->ui && self->ui) holder->ui->nav_mesh_id = self->ui->nav_mesh_id;
            queue_insert(store, holder);
            // Listeners get the pillar's id first and the new spot's id second.
            emit_signal(store, "tower-removed", static_cast<double>(self->id), static_cast<double>(holder->id));
        }
    }
    co_await power_wait(store, pillar_number(*self, "hit_time", 0));
    const Vec2 landing = pillar_point(*self, "pillar_damage_center").value_or(at);
    (void)spawn_at(store, pillar_text(*self, "damage_aura_t"), landing);
    (void)spawn_at(store, pillar_text(*self, "decal_t"), landing);
}

Task<> pillar_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto lo = static_cast<std::int64_t>(self->extra.get("random_min").number_or(0));
    const auto hi = static_cast<std::int64_t>(self->extra.get("random_max").number_or(0));
    // The upper bound is raised to the lower one if it is smaller, so the range is never reversed:
    // 5 and 3 draw from 5 to 5.
    const double delay = static_cast<double>(store_random(store).integer(lo, std::max(lo, hi)));
    const double start = store.tick_ts;
    bool tapped = false;
    while (!time_reached(store.tick_ts - start, delay)) {
        // The click is only looked at here, not cleared, so it ends the delay and take_tap below
        // still counts it as the first tap.
        if (self->ui && self->ui->clicked) {
            tapped = true;
            break;
        }
        co_await next_tick();
    }
    if (!tapped) loop_on_first(store, self, "idle");
    const int taps_to_break = static_cast<int>(pillar_number(*self, "taps_to_break", 1));
    int n = 0;
    bool pending = false;  // a tap that cut the last tap animation short
    for (;;) {
        // A pending tap has already been taken from the click flag, so it must be counted without
        // waiting for another.
        if (!pending && !take_tap(*self)) {
            co_await next_tick();
            continue;
        }
        pending = false;
        ++n;
        const bool breaks = n >= taps_to_break;
        std::string anim;
        // With three taps to break, tap 1 plays "tap", tap 2 is the last but one and plays the
        // "pre_crumble" sound with animation "tap_2", and tap 3 leaves the name empty and crumbles
        // at once. With two, tap 1 is also the last but one, but this branch comes first, so no
        // warning sounds.
        if (n == 1) {
            play_sound(store, *self, "tap");
            anim = "tap";
        } else if (!breaks) {
            play_sound(store, *self, n == taps_to_break - 1 ? "pre_crumble" : "tap");
            anim = "tap_" + std::to_string(n);
        }
        if (!anim.empty() && self->render && !self->render->sprites.empty()) {
            animation_start(self, Name(anim), std::nullopt, store.tick_ts, false, 1, true);
            while (!animation_finished(store, self, 1)) {
                co_await next_tick();
                if (take_tap(*self)) {
                    pending = true;
                    break;
                }
            }
            // Going back counts the interrupting tap before anything else. If one tap is enough, a
            // second one during the animation makes the count 2, which has no animation, so the
            // pillar crumbles without playing the first to its end.
            if (pending) continue;
        }
        if (breaks) break;
        // The idle loop is numbered one above the taps so far: after the first tap it is "idle_2".
        loop_on_first(store, self, "idle_" + std::to_string(n + 1));
    }
    Task<> fall = crumble(store, self);
    co_await std::move(fall);
    if (self->render && !self->render->sprites.empty()) {
        Task<> end = y_animation_wait(store, self, 1);
        co_await std::move(end);
    }
    queue_remove(store, self);
}

// ---- level editor ----

Table* pillar_table(Entity& e) {
    return e.extra.get("pillar").if_table();
}

// Marker ids are kept as numbers in the editor part; no editor part or no stored number means no
// marker.
std::optional<EntityId> editor_id(const Entity& e, std::string_view key) {
    const double* n = e.editor ? e.editor->extra.get(key).if_number() : nullptr;
    return n ? std::optional<EntityId>(static_cast<EntityId>(*n)) : std::nullopt;
}

void write_point(Entity& e, std::string_view key, const Pos& at) {
    if (Table* p = pillar_table(e)) p->set(key, Value(Table::make_record({{"x", at.x}, {"y", at.y}})));
}

// A marker of `marker_t` at the pillar's point `key`; a point with a zero
// coordinate counts as unset and becomes the pillar's position plus (50, 50).
EntityPtr place_marker(Store& store, const EntityPtr& self, std::string_view marker_t, std::string_view id_key,
                       std::string_view key) {
    EntityPtr marker = store.services.db->create_entity(marker_t);
    if (!marker || !marker->pos) return {};
    // The link goes both ways: the marker knows its pillar, and the stored marker id is what the
    // editor's update and remove hooks search by.
    marker->extra.set("tower_id", static_cast<double>(self->id));
    if (self->editor) self->editor->extra.set(id_key, static_cast<double>(marker->id));
    const std::optional<Vec2> point = pillar_point(*self, key);
    if (point && point->x != 0 && point->y != 0) {
        marker->pos->x = point->x;
        marker->pos->y = point->y;
    } else {
        marker->pos->x = pos_of(*self).x + 50;
        marker->pos->y = pos_of(*self).y + 50;
        // The default goes back into the table as well. For a pillar at (300, 350) with the point
        // (0, 380), marker and stored point both end at (350, 400).
        write_point(*self, key, *marker->pos);
    }
    queue_insert(store, marker);
    return marker;
}

bool pillar_editor_insert(const EntityPtr& self, Store& store) {
    (void)place_marker(store, self, "editor_pillar_rally_point", "pillar_point_id", "pillar_damage_center");
    const EntityPtr rally = place_marker(store, self, "editor_rally_point", "rally_point_id", "default_rally_pos");
    // A missing id, or one that isn't text, becomes the pillar's own entity id as text; an
    // existing text is kept.
    if (Table* p = pillar_table(*self); p && !p->get("holder_id").if_string()) p->set("holder_id", std::to_string(self->id));
    if (self->barrack && rally) self->barrack->rally_pos = rally->pos;
    return true;
}

// The points are data of the pillar, the markers entities of their own:
// a marker the editor moves takes its point along.
Task<> pillar_editor_update(EntityPtr self, Store& store) {
    for (;;) {
        for (const auto& [id_key, key] : {std::pair{"pillar_point_id", "pillar_damage_center"},
                                          std::pair{"rally_point_id", "default_rally_pos"}}) {
            // If a marker is gone, its point keeps the last position written.
            if (const EntityPtr marker = find_entity(store, editor_id(*self, id_key)); marker && marker->pos) {
                write_point(*self, key, *marker->pos);
            }
        }
        co_await next_tick();
    }
}

bool pillar_editor_remove(const EntityPtr& self, Store& store) {
    for (const char* key : {"pillar_point_id", "rally_point_id"}) {
        // A marker already on its way out is skipped, so it isn't queued for removal twice.
        if (const EntityPtr marker = find_entity(store, editor_id(*self, key)); marker && !marker->pending_removal) {
            queue_remove(store, marker);
        }
    }
    return true;
}

}  // namespace

void register_pillar_holder(EntityDb& db) {
    db.scripts().add({
        {"tower_holder_pillar_terrain_2_1",
         {.update = &pillar_update,
          .editor_insert = &pillar_editor_insert,
          .editor_update = &pillar_editor_update,
          .editor_remove = &pillar_editor_remove}},
    });
}

}  // namespace zq::game
