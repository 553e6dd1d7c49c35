/*
 * Compares the terrain type under an enemy with the one stored at the last check and, when they
 * differ, runs the matching enter or leave helper. Each pair of helpers shares the component's
 * free fields: `_in_form` says whether the form is on, and the saved speed and ban bits let the
 * leave helper undo exactly what the enter helper did. The water form also saves values on the
 * unit, health bar and sprites, while the cliff form returns sprites and dead lifetime to fixed
 * land values. Anything added to an enter helper needs its counterpart in the leave helper.
 */
#include "framework/script/enemy_terrain.hpp"

#include <string>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "script_utils";
constexpr double k_cliff_dead_lifetime = 3;
constexpr double k_land_dead_lifetime = 2;

// Free fields hold Values, so a vector is stored as a table with `x` and `y`.
Value vec_value(Vec2 v) {
    return Value(Table::make_record({{"x", v.x}, {"y", v.y}}));
}

// Anything but a table reads as the zero vector, so callers test `is_table()` first; otherwise an
// offset that was never saved would be restored as zero.
Vec2 value_vec(const Value& v) {
    if (!v.is_table()) return {};
    return {v.as_table()->get("x").number_or(0), v.as_table()->get("y").number_or(0)};
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Adding twice has no further effect: a prefix that already ends with the suffix is left alone. A
// sprite without a prefix gets the suffix as its whole prefix.
void add_suffix(Sprite& s, std::string_view suffix) {
    if (suffix.empty()) return;
    const std::string prefix = s.prefix ? std::string(s.prefix->view()) : std::string();
    if (!ends_with(prefix, suffix)) s.prefix = Name(prefix + std::string(suffix));
}

void strip_suffix(Sprite& s, std::string_view suffix) {
    if (suffix.empty() || !s.prefix) return;
    const std::string_view prefix = s.prefix->view();
    if (ends_with(prefix, suffix)) s.prefix = Name(prefix.substr(0, prefix.size() - suffix.size()));
}

// The walking speed of a form. Entering keeps the speed before and after
// the factor; leaving gives the speed back exactly when nothing changed it
// meanwhile, and divides by the factor otherwise (a slow that began in the
// form then stays in force). A factor of 0 cannot be divided out, so the
// saved speed returns.
void scale_speed(Entity& e, FreeFields& saved, double factor) {
    if (!e.motion) return;
    // With speed 30 and factor 0.5 this saves 30 as the original and 15 as the form's speed.
    saved.set("_orig_max_speed", e.motion->max_speed);
    e.motion->max_speed *= factor;
    saved.set("_form_max_speed", e.motion->max_speed);
}

void unscale_speed(Entity& e, FreeFields& saved, double factor) {
    if (!e.motion) return;
    const Value before = saved.get("_orig_max_speed");
    const Value during = saved.get("_form_max_speed");
    // Continuing that example, a speed still at 15 returns to exactly 30, with no rounding from a
    // division. If a slow has made it 7.5 meanwhile, the branch below gives 7.5 / 0.5 = 15, which
    // keeps the slow. A missing form speed reads as -1, which no ordinary speed equals.
    if (before.is_number() && (during.number_or(-1) == e.motion->max_speed || factor == 0)) {
        e.motion->max_speed = before.as_number();
    } else if (factor != 0) {
        e.motion->max_speed /= factor;
    }
    // Cleared so that a later leave cannot pick up speeds from an earlier stay.
    saved.set("_orig_max_speed", Value());
    saved.set("_form_max_speed", Value());
}

// The form's ban row, kept by its bits so it can be popped by content.
void push_form_bans(Store& store, Entity& e, FreeFields& saved, std::uint32_t bans) {
    if (!e.vis) return;
    // The bits are noted only if a row was really pushed, so leaving does not pop a row this form
    // never added. A double holds every 32-bit value exactly.
    if (push_bans(store, *e.vis, bans, "bor")) saved.set("_pushed_bans", static_cast<double>(bans));
}

void pop_form_bans(Entity& e, FreeFields& saved) {
    const Value row = saved.get("_pushed_bans");
    if (e.vis && row.is_number()) {
        // The pop finds its row by content, so operator and bits must equal those pushed. Using
        // the saved bits keeps this right even if the component's `vis_bans` changed during the
        // form.
        BanStack(*e.vis).pop(BanRow{BanOp::bor, static_cast<std::uint32_t>(row.as_number())});
    }
    saved.set("_pushed_bans", Value());
}

bool in_form(const FreeFields& saved) {
    return saved.get("_in_form").truthy();
}

void splash(Store& store, const EntityPtr& e, const Water& water) {
    if (store.services.db) {
        if (EntityPtr fx = store.services.db->create_entity(water.splash_fx.view())) {
            // A copy of the position, so the effect stays where the splash happened while the
            // enemy moves on.
            fx->pos = Ref<Pos>::make(deep_copy_record(*e->pos));
            if (fx->render && !fx->render->sprites.empty()) {
                Sprite& s = *fx->render->sprites.front();
                const auto size = static_cast<std::size_t>(e->unit ? e->unit->size : 0);
                // Sizes count from 1: size 2 takes entry 1 of the list. Size 0, or one beyond the
                // list, keeps the template's own sprite name.
                if (s.size_names && size >= 1 && size <= s.size_names->size()) s.name = (*s.size_names)[size - 1];
                // Starts the effect's animation at the current tick.
                s.ts = store.tick_ts;
            }
            queue_insert(store, fx);
        }
    }
    if (e->sound_events && store.services.sounds) {
        // Works without the effect above; a field that holds no string plays nothing.
        const Value& sound = e->sound_events->extra.get("water_splash");
        if (const std::string* id = sound.if_string()) store.services.sounds->queue(*id);
    }
}

// The caller must have checked `in_form`: a second entry would save the form's own values as the
// originals, and leaving could then no longer restore the land ones.
void enter_water(Store& store, const EntityPtr& e, Water& water) {
    water.extra.set("_in_form", true);
    if (e->vis) e->vis->flags |= F_WATER;
    push_form_bans(store, *e, water.extra, water.vis_bans);
    scale_speed(*e, water.extra, water.speed_factor);
    if (e->health_bar) {
        if (water.health_bar_offset) {
            // Saved on the health bar and not on the water component; `leave_water` looks for it
            // only while `health_bar_offset` is set, so that option must not change during the
            // form.
            e->health_bar->extra.set("_orig_offset", vec_value(e->health_bar->offset));
            e->health_bar->offset = *water.health_bar_offset;
        }
        if (water.health_bar_hidden) e->health_bar->hidden = true;
    }
    // Runs after the speed was scaled. If removing a modifier alters `max_speed`, it no longer
    // equals the saved form speed, and `leave_water` divides by the factor, so the change outlives
    // the form.
    if (water.remove_modifiers) remove_modifiers(store, e);
    for (const Name& t : water.remove_modifier_templates) remove_modifiers(store, e, t);
    if (e->unit) {
        Unit& u = *e->unit;
        if (water.hit_offset) {
            u.extra.set("_orig_hit_offset", vec_value(u.hit_offset));
            u.hit_offset = *water.hit_offset;
        }
        if (water.mod_offset) {
            u.extra.set("_orig_mod_offset", vec_value(u.mod_offset));
            u.mod_offset = *water.mod_offset;
        }
        // Both switches are saved with their present values, then turned off for as long as the
        // form lasts, so a unit that had them off keeps them off afterwards.
        u.extra.set("_orig_can_explode", u.can_explode);
        u.extra.set("_orig_show_blood_pool", u.show_blood_pool);
        u.can_explode = false;
        u.show_blood_pool = false;
    }
    if (e->render) {
        for (const Ref<Sprite>& ref : e->render->sprites) {
            Sprite& s = *ref;
            add_suffix(s, water.sprite_suffix);
            s.extra.set("_orig_angles_flip_vertical", s.angles_flip_vertical);
            // A table is copied for each sprite, so changing one sprite's flips cannot reach the
            // others or the component.
            s.angles_flip_vertical = water.angles_flip_vertical.is_table()
                                         ? Value(water.angles_flip_vertical.as_table()->deep_copy())
                                         : water.angles_flip_vertical;
        }
    }
    if (water.hide_sprites_range) {
        const auto [from, to] = *water.hide_sprites_range;
        sprites_hide(e, static_cast<std::size_t>(from), static_cast<std::size_t>(to), true);
    }
}

void leave_water(const EntityPtr& e, Water& water) {
    // Set to an empty value, which `in_form` reads as false, so the next step into water enters
    // afresh.
    water.extra.set("_in_form", Value());
    if (e->vis) e->vis->flags &= ~F_WATER;
    pop_form_bans(*e, water.extra);
    unscale_speed(*e, water.extra, water.speed_factor);
    if (e->health_bar) {
        if (water.health_bar_offset) {
            const Value saved = e->health_bar->extra.get("_orig_offset");
            if (saved.is_table()) e->health_bar->offset = value_vec(saved);
            e->health_bar->extra.set("_orig_offset", Value());
        }
        if (water.health_bar_hidden) e->health_bar->hidden = false;
    }
    if (e->unit) {
        Unit& u = *e->unit;
        // Each unit field is restored only if a value of the right type was saved, so offsets the
        // water form never replaced stay as they are.
        if (const Value saved = u.extra.get("_orig_hit_offset"); saved.is_table()) u.hit_offset = value_vec(saved);
        if (const Value saved = u.extra.get("_orig_mod_offset"); saved.is_table()) u.mod_offset = value_vec(saved);
        if (const Value saved = u.extra.get("_orig_can_explode"); saved.is_bool()) u.can_explode = saved.as_bool();
        if (const Value saved = u.extra.get("_orig_show_blood_pool"); saved.is_bool())
            u.show_blood_pool = saved.as_bool();
        // Old saves must go: otherwise a later leave could restore an offset that its own entry
        // had not saved.
        for (const char* key : {"_orig_hit_offset", "_orig_mod_offset", "_orig_can_explode", "_orig_show_blood_pool"})
            u.extra.set(key, Value());
    }
    if (e->render) {
        for (const Ref<Sprite>& ref : e->render->sprites) {
            Sprite& s = *ref;
            strip_suffix(s, water.sprite_suffix);
            s.angles_flip_vertical = s.extra.get("_orig_angles_flip_vertical");
            s.extra.set("_orig_angles_flip_vertical", Value());
        }
    }
    if (water.hide_sprites_range) {
        // The same range as on entering, so `hide_sprites_range` has to stay unchanged while the
        // form is on.
        const auto [from, to] = *water.hide_sprites_range;
        sprites_show(e, static_cast<std::size_t>(from), static_cast<std::size_t>(to), true);
    }
}

// `index` counts from 1, like the ids in `hide_sprite_ids`, not from 0 like the sprite vector.
bool cliff_hides(const Cliff& cliff, std::size_t index) {
    for (double id : cliff.hide_sprite_ids)
        if (id == static_cast<double>(index)) return true;
    return false;
}

// The foot of the cliff when the enemy is walking down it; its own
// position when it climbs or has no node ahead.
Vec2 cliff_fall_pos(Store& store, Entity& e) {
    const Vec2 at = pos_of(e);
    // Without paths, grid or movement there is no telling which way the enemy is heading, so its
    // own position serves.
    if (!store.services.path_db || !store.services.grid || !e.nav_path || !e.motion) return at;
    const NextNode next = store.services.path_db->next_entity_node(e, store.tick_length);
    // Height grows with y: a next node at the same y or above means the enemy is not walking down.
    if (!next.node || next.node->y >= at.y) return at;
    const TerrainGrid& grid = *store.services.grid;
    // Goes down row by row until the cell is no longer cliff. With cliff in rows 10 to 14 and the
    // enemy in row 13, it stops at row 9. A cell without a value counts as not cliff, and row 1 is
    // the lowest reached.
    GridCell c = grid.get_coords(at.x, at.y);
    while (c.y > 1 && (grid.get_cell(c.x, c.y).value_or(0) & TERRAIN_CLIFF) != 0) --c.y;
    return grid.cell_pos(c.x, c.y);
}

void enter_cliff(Store& store, const EntityPtr& e, Cliff& cliff) {
    // Set before the `in_form` test, so coming back onto a cliff while still in the form renews
    // the landing place, though bans and speed are left alone.
    cliff.fall_to_pos = cliff_fall_pos(store, *e);
    if (in_form(cliff.extra)) return;
    cliff.extra.set("_in_form", true);
    if (e->vis) e->vis->flags |= F_CLIFF;
    push_form_bans(store, *e, cliff.extra, cliff.vis_bans);
    scale_speed(*e, cliff.extra, cliff.speed_factor);
    if (e->health) e->health->dead_lifetime = k_cliff_dead_lifetime;
    if (e->render) {
        // Counts from 1 to match `cliff_hides`. A sprite is either hidden or moved back and given
        // the suffix, and `leave_cliff` must sort them by the same test.
        for (std::size_t i = 1; i <= e->render->sprites.size(); ++i) {
            Sprite& s = *e->render->sprites[i - 1];
            if (cliff_hides(cliff, i)) {
                s.hidden = true;
            } else {
                s.z = Z_BACKGROUND_BETWEEN;
                add_suffix(s, cliff.sprite_suffix);
            }
        }
    }
    // One above the body's sprites, so the bar is still drawn over them.
    if (e->health_bar) e->health_bar->z = Z_BACKGROUND_BETWEEN + 1;
}

void leave_cliff(const EntityPtr& e, Cliff& cliff) {
    cliff.extra.set("_in_form", Value());
    if (e->vis) e->vis->flags &= ~F_CLIFF;
    pop_form_bans(*e, cliff.extra);
    unscale_speed(*e, cliff.extra, cliff.speed_factor);
    // `enter_cliff` saves no earlier lifetime, so the fixed land value is set here, as Z_OBJECTS
    // is for the sprites and the bar below.
    if (e->health) e->health->dead_lifetime = k_land_dead_lifetime;
    if (e->render) {
        for (std::size_t i = 1; i <= e->render->sprites.size(); ++i) {
            Sprite& s = *e->render->sprites[i - 1];
            if (cliff_hides(cliff, i)) {
                s.hidden = false;
            } else {
                s.z = Z_OBJECTS;
                strip_suffix(s, cliff.sprite_suffix);
            }
        }
    }
    if (e->health_bar) e->health_bar->z = Z_OBJECTS;
}

}  // namespace

std::uint32_t enemy_terrain_type(const Store& store, Vec2 pos) {
    if (!store.services.grid) return TERRAIN_NONE;
    // The mask drops other bits of the cell, so callers can compare types with `==`.
    return store.services.grid->cell_type(pos.x, pos.y).value & TERRAIN_TYPES_MASK;
}

std::optional<std::uint32_t> enemy_water_change(Store& store, const EntityPtr& enemy) {
    // The enemy must have a water component and, for the position, `pos`; neither is tested here.
    Water& water = *enemy->water;
    const std::uint32_t now_type = enemy_terrain_type(store, pos_of(*enemy));
    const std::optional<std::uint32_t> last = water.last_terrain_type;
    // An empty `last` marks the first check, which goes on even on land, so that the type gets
    // recorded.
    if (last && *last == now_type) return now_type;
    const bool ignored = water.ignore_pi && enemy->nav_path && *water.ignore_pi == enemy->nav_path->pi;
    if (store.services.logs) {
        Logger log(*store.services.logs, std::string(k_logger));
        log.paranoid("terrain changed from %s to %s", last ? format_number(*last) : std::string("nil"),
                     static_cast<double>(now_type));
        if (ignored) {
            log.debug("Enemy %s ignored path %s for water change", static_cast<double>(enemy->id), enemy->nav_path->pi);
        }
    }
    if (ignored) {
        // Recording the type is what limits the ignoring to one call: the next check on the same
        // terrain finds no change and returns the type.
        water.last_terrain_type = now_type;
        return std::nullopt;
    }
    // The two types differ at this point, so the combined bits match for water to land and for
    // land to water alike.
    if (last && (*last | now_type) == (TERRAIN_WATER | TERRAIN_LAND)) splash(store, enemy, water);
    // Water, then cliff, then water again finds the form still on and changes nothing. Water, then
    // cliff, then land keeps the form too, because the last type is then cliff.
    if (now_type == TERRAIN_WATER) {
        if (!in_form(water.extra)) enter_water(store, enemy, water);
    } else if (last == TERRAIN_WATER && now_type == TERRAIN_LAND && in_form(water.extra)) {
        leave_water(enemy, water);
    }
    water.last_terrain_type = now_type;
    return now_type;
}

std::uint32_t enemy_cliff_change(Store& store, const EntityPtr& enemy) {
    Cliff& cliff = *enemy->cliff;
    const std::uint32_t now_type = enemy_terrain_type(store, pos_of(*enemy));
    // Returns before any other work while the type stays the same, so `fall_to_pos` is worked out
    // on stepping onto the cliff and not on each pass.
    if (cliff.last_terrain_type == now_type) return now_type;
    if (now_type == TERRAIN_CLIFF) {
        enter_cliff(store, enemy, cliff);
    } else if (cliff.last_terrain_type == TERRAIN_CLIFF && now_type == TERRAIN_LAND && in_form(cliff.extra)) {
        leave_cliff(enemy, cliff);
    }
    // Must come after the branches above, which still read the previous type from this field.
    cliff.last_terrain_type = now_type;
    return now_type;
}

}  // namespace zq
