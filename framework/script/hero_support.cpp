#include "framework/script/hero_support.hpp"

#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::hero_detail {

EntityPtr insert_fx_at(Store& store, std::string_view name, Vec2 at) {
    if (name.empty() || !store.services.db) return {};
    EntityPtr fx = store.services.db->create_entity(name);
    if (!fx) return {};
    fx->pos = Ref<Pos>::make();
    fx->pos->x = at.x;
    fx->pos->y = at.y;
    if (fx->render && !fx->render->sprites.empty()) fx->render->sprites.front()->ts = store.tick_ts;
    if (fx->tween) fx->tween->ts = store.tick_ts;
    queue_insert(store, fx);
    return fx;
}

std::string_view text_of(const Value& v) {
    const std::string* s = v.if_string();
    return s ? std::string_view(*s) : std::string_view();
}

MoveBans::MoveBans(Store& store, const EntityPtr& unit) : m_store(&store), m_vis(unit->vis) {
    // A "set" row: every bit banned while it stands, whatever the rows under it say.
    if (auto row = push_bans(store, *m_vis, F_ALL, "set")) m_row = *row;
}

MoveBans::~MoveBans() {
    try {
        release();
    } catch (...) {
        // A dropped routine must not end the program; the row is lost with it.
    }
}

void MoveBans::release() {
    if (!m_row) return;
    BanHandle row = m_row;
    m_row = BanHandle();
    pop_bans(*m_store, *m_vis, row);
}

}  // namespace zq::hero_detail
