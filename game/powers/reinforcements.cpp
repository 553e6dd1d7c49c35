#include "game/powers/reinforcements.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// The formation is turned by this many radians (not degrees).
constexpr double k_formation_turn = 15;
constexpr double k_formation_radius = 30;

Vec2 on_ellipse(Vec2 centre, double angle) {
    return {centre.x + k_formation_radius * std::cos(angle), centre.y + 0.7 * k_formation_radius * std::sin(angle)};
}

void rally_at(const EntityPtr& s, Vec2 centre, Vec2 at, EntityId squad) {
    if (s->pos) {
        s->pos->x = at.x;
        s->pos->y = at.y;
    }
    if (s->nav_rally) {
        s->nav_rally->center = centre;
        Ref<Pos> own = Ref<Pos>::make();
        own->x = at.x;
        own->y = at.y;
        s->nav_rally->pos = own;
    }
    if (s->reinforcement) s->reinforcement->extra.set("squad_id", static_cast<double>(squad));
}

}  // namespace

std::string reinforcement_portrait(double level, int variant, const Value& portrait_idxs) {
    const Table* list = portrait_idxs.if_table();
    if (!list || variant < 1 || static_cast<std::size_t>(variant) > list->array().size()) return {};
    const double* idx = list->array()[static_cast<std::size_t>(variant) - 1].if_number();
    if (!idx) return {};
    const double n = (level - 1) * static_cast<double>(list->array().size()) + *idx;
    char text[64];
    std::snprintf(text, sizeof text, "gui_bottom_info_image_soldiers_%04d", static_cast<int>(n));
    return text;
}

bool reinforcement_female(double level, int variant) {
    return (level == 1 && variant == 1) || ((level == 2 || level == 3) && variant == 2);
}

bool power_reinforcements_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Vec2 point = pos_of(*self);
    const bool special = self->extra.get("upgrade_special_unit").truthy();
    constexpr double quarter = std::numbers::pi / 2;
    if (special) {
        if (EntityPtr s = store.services.db->create_entity("soldier_reinforcement_special")) {
            rally_at(s, point, on_ellipse(point, -quarter + k_formation_turn), self->id);
            queue_insert(store, s);
        }
    }
    const Vec2 plain[] = {{10, -10}, {-10, 10}};
    for (int j = 1; j <= 2; ++j) {
        const int variant = static_cast<int>(store_random(store).integer(1, 3));
        EntityPtr s = store.services.db->create_entity("re_current");
        if (!s) continue;
        if (s->render && !s->render->sprites.empty()) {
            Sprite& sprite = *s->render->sprites[0];
            sprite.prefix = Name((sprite.prefix ? std::string(sprite.prefix->view()) : std::string()) +
                                 std::to_string(variant));
        }
        const double level = s->extra.get("level").number_or(1);
        if (s->info) {
            const std::string portrait = reinforcement_portrait(level, variant, s->extra.get("portrait_idxs"));
            if (!portrait.empty()) s->info->portrait = Name(portrait);
            if (reinforcement_female(level, variant)) {
                s->info->extra.set("random_name_format", "SOLDIER_REINFORCEMENTS_F_%i_NAME");
                s->info->extra.set("random_name_count", 4.0);
            }
        }
        const Vec2 at = special ? on_ellipse(point, j * 2 * std::numbers::pi / 3 - quarter + k_formation_turn)
                                : point + plain[j - 1];
        rally_at(s, point, at, self->id);
        queue_insert(store, s);
    }
    return true;
}

Task<> soldier_reinforcement_zq6_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    emit_signal(store, "spawned-reinforcement", static_cast<double>(self->id));
    co_await soldier_reinforcement_update(self, store, script);
}

namespace {

// The special soldier brings his entry aura and his buff aura, then fights
// as the others do.
Task<> soldier_reinforcement_special_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    const auto made = [&](std::string_view key) -> EntityPtr {
        const std::string* name = self->extra.get(key).if_string();
        EntityPtr a = name ? store.services.db->create_entity(*name) : EntityPtr();
        if (!a) return a;
        if (a->pos) {
            a->pos->x = pos_of(*self).x;
            a->pos->y = pos_of(*self).y;
        }
        if (a->render && !a->render->sprites.empty()) a->render->sprites[0]->ts = store.tick_ts;
        return a;
    };
    if (EntityPtr in = made("aura_in_t")) queue_insert(store, in);
    if (EntityPtr buff = made("aura_buff_t")) {
        if (buff->aura) buff->aura->source_id = self->id;
        queue_insert(store, buff);
    }
    co_await soldier_reinforcement_zq6_update(self, store, script);
}

bool reinforcements_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check(store, x, y);
}

}  // namespace

void register_reinforcements_zq6(EntityDb& db) {
    db.scripts().add({
        // The game's launcher: both of the framework's hooks and a routine.
        {"power_reinforcements_control",
         {.insert = &power_reinforcements_insert,
          .update = &power_control_update,
          .can_select_point = &reinforcements_can_select_point},
         RowWrites::replaces},
        {"soldier_reinforcement_zq6",
         {.insert = &soldier_reinforcement_insert,
          .update = &soldier_reinforcement_zq6_update,
          .get_info = &soldier_reinforcement_get_info}},
        {"soldier_reinforcement_special_zq6",
         {.insert = &soldier_reinforcement_insert,
          .update = &soldier_reinforcement_special_update,
          .get_info = &soldier_reinforcement_get_info}},
    });
}

}  // namespace zq::game
