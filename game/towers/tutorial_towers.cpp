#include "game/towers/tutorial_towers.hpp"

#include "framework/core/reflect.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

namespace {

constexpr std::string_view k_tutorial_spot = "5";

EntityPtr spot_named(const Store& store, std::string_view holder) {
    for (const auto& [id, e] : store.entities) {
        if (e->tower && e->tower->holder_id && *e->tower->holder_id == holder && !e->pending_removal) return e;
    }
    return {};
}

}  // namespace

bool controller_tower_knights_tutorial_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const EntityPtr spot = spot_named(store, k_tutorial_spot);
    EntityPtr t = store.services.db ? store.services.db->create_entity("tower_knights_lvl1") : EntityPtr();
    if (!spot || !t || !t->tower || !t->barrack) {
        // A stage without the spot simply has no tutorial tower.
        behaviour_log(store).error("knights tutorial: no build spot %s or tower template", std::string(k_tutorial_spot));
        return true;
    }
    t->pos->x = spot->pos->x;
    t->pos->y = spot->pos->y;
    t->tower->holder_id = spot->tower->holder_id;
    t->tower->terrain_style = spot->tower->terrain_style;
    t->tower->default_rally_pos = spot->tower->default_rally_pos;
    if (t->ui && spot->ui) t->ui->nav_mesh_id = spot->ui->nav_mesh_id;
    t->tower->spent = self->extra.get("cost").number_or(0);
    t->tower->level = 1;
    if (spot->tower->default_rally_pos) t->barrack->rally_pos = spot->tower->default_rally_pos.deep_copy();
    t->tower->can_be_mod = false;
    if (t->render && !t->render->sprites.empty()) sprite_at(t, 1).name = "terrains_0002";
    if (t->sound_events) {
        self->extra.set("cloned_sound_events", Value(record_to_table(schema_of<SoundEvents>(), t->sound_events.get())));
    }
    t->sound_events = Ref<SoundEvents>::make();
    self->extra.set("k_tower", static_cast<double>(t->id));
    queue_insert(store, t);
    queue_remove(store, spot);
    if (spot->ui) spot->ui->click_rect = Rect{{0, 0}, {0, 0}};
    return true;
}

void register_tutorial_tower_behaviours(EntityDb& db) {
    db.scripts()["controller_tower_knights_tutorial"].insert = &controller_tower_knights_tutorial_insert;
}

}  // namespace zq::game
