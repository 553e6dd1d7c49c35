// The druid tower's bear and the light marks of its heal. The bear plays
// its entrance (summoned bears first hide behind their summoning mark) and
// then fights as a barrack soldier; the tower decides where it stands and
// when it is replaced. A replaced bear leaves without its death.

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/routine.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_23.hpp"

namespace zq::game {
namespace {

bool flag(const Entity& e, std::string_view key) { return free_field(e, key).truthy(); }

void show_bar(Entity& e, bool on) {
    if (e.health_bar) e.health_bar->hidden = !on;
}

Task<> bear_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    show_bar(*self, false);
    if (flag(*self, "_summon")) {
        if (const std::optional<Name> decal = name_of(free_field(*self, "summon_decal"))) {
            if (EntityPtr fx = make_at(store, decal->view(), where(*self))) {
                if (fx->render && !fx->render->sprites.empty()) {
                    fx->render->sprites[0]->ts = now(store);
                    fx->render->sprites[0]->scale = self->render->sprites[0]->scale;
                }
                queue_insert(store, fx);
            }
        }
        const double delay = num(free_field(*self, "spawn_delay"));
        queue_sound(store, name_of(free_field(*self, "sound_summon")), Value(Table::make_record({{"delay", delay}})));
        self->render->sprites[0]->hidden = true;
        const double from = now(store);
        while (!time_reached(now(store) - from, delay)) co_await next_tick();
        self->render->sprites[0]->hidden = false;
    }
    const bool flip = self->render->sprites[0]->flip_x;
    co_await y_animation_play(store, self, Name(flag(*self, "_lvl_up") ? "lvl_up" : "in"), flip, now(store));
    if (!is_dead(*self)) show_bar(*self, true);
    // The barrack soldier's own pass fights, rallies, goes back and idles;
    // a death is taken here first, before that pass can see it.
    const std::shared_ptr<Routine> fight = Routine::start(soldier_barrack_update(self, store, script));
    while (true) {
        if (is_dead(*self)) {
            if (!flag(*self, "_replaced")) co_await y_soldier_death(store, self);
            co_return;
        }
        if (fight->resume() == RoutineState::failed) throw std::runtime_error(fight->error());
        co_await next_tick();
    }
}

// The soldier's record with the damage of a whole swing: each bound times
// the hits of the first melee attack.
TablePtr bear_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = soldier_reinforcement_get_info(self, store);
    const Ref<Attack> first = self->melee && !self->melee->attacks.empty() ? self->melee->attacks[0] : Ref<Attack>();
    const double hits = first && !first->hit_times.empty() ? static_cast<double>(first->hit_times.size()) : 1;
    for (const char* key : {"damage_min", "damage_max"})
        if (const double* v = info->get(key).if_number()) info->set(key, *v * hits);
    return info;
}

// The lifetime of a mark: the time of the last key of its first tween property.
double mark_lifetime(const Store& store, std::string_view name) {
    const EntityPtr t = store.services.db ? store.services.db->find_template(name) : EntityPtr();
    if (!t || !t->tween || t->tween->props.empty() || !t->tween->props.front()) return 0;
    const auto& keys = t->tween->props.front()->keys;
    if (keys.empty()) return 0;
    const Table* last = keys[keys.size() - 1].if_table();
    return last && last->length() > 0 ? last->at(1).number_or(0) : 0;
}

struct Placed {
    Vec2 at;
    double ts = 0;
};

// A point of the ring: uniform inside the outer ellipse, outside the inner
// one; of the candidates, the one farthest from its nearest placed point.
Vec2 choose_point(Store& store, const Entity& self, const std::vector<Placed>& placed) {
    const Vec2 centre = where(self) + point_of(free_field(self, "path_fx_center_offset")).value_or(Vec2{});
    const double rmin = num(free_field(self, "path_fx_radius_min"));
    const double amin = num(free_field(self, "path_fx_aspect_min"), 1);
    const double rmax = num(free_field(self, "path_fx_radius_max"));
    const double amax = num(free_field(self, "path_fx_aspect_max"), 1);
    const int candidates = std::max(1, static_cast<int>(num(free_field(self, "path_fx_candidates"), 1)));
    const auto outside_inner = [&](Vec2 p) {
        if (rmin <= 0 || amin <= 0) return true;
        const double dx = (p.x - centre.x) / rmin;
        const double dy = (p.y - centre.y) / (rmin * amin);
        return dx * dx + dy * dy > 1;
    };
    Vec2 best{};
    double best_d = -1;
    for (int i = 0; i < candidates; ++i) {
        Vec2 p = random_point_in_ellipse(store, centre.x, centre.y, rmax, rmax * amax);
        // Bounded, so a ring without room cannot hold the tick.
        for (int tries = 0; tries < 100 && !outside_inner(p); ++tries)
            p = random_point_in_ellipse(store, centre.x, centre.y, rmax, rmax * amax);
        double nearest = std::numeric_limits<double>::infinity();
        for (const Placed& q : placed) nearest = std::min(nearest, std::hypot(p.x - q.at.x, p.y - q.at.y));
        if (i == 0 || nearest > best_d) {
            best = p;
            best_d = nearest;
        }
    }
    return best;
}

void place_at(Store& store, std::string_view name, Vec2 at) {
    if (EntityPtr fx = make_at(store, name, at)) {
        if (fx->render)
            for (const Ref<Sprite>& s : fx->render->sprites) s->ts = now(store);
        queue_insert(store, fx);
    }
}

Task<> heal_fx_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = now(store);
    if (const Table* fxs = free_field(*self, "heal_fxs").if_table()) {
        for (const Value& v : fxs->array()) {
            const Table* entry = v.if_table();
            const std::optional<Name> t = entry ? name_of(entry->get("t")) : std::nullopt;
            if (!t) continue;
            const std::optional<Vec2> pos = point_of(entry->get("pos"));
            place_at(store, t->view(), pos ? *pos : where(*self) + point_of(entry->get("offset")).value_or(Vec2{}));
        }
    }
    const std::optional<Name> mark = name_of(free_field(*self, "path_fx"));
    const double lifetime = mark ? mark_lifetime(store, mark->view()) : 0;
    const double duration = num(free_field(*self, "duration"));
    const double delay_min = num(free_field(*self, "path_fx_delay_min"));
    const double delay_max = num(free_field(*self, "path_fx_delay_max"));
    std::vector<Placed> placed;
    std::optional<double> last;
    double pause = 0;
    while (!time_reached(now(store) - start, duration)) {
        std::erase_if(placed, [&](const Placed& p) { return time_reached(now(store) - p.ts, lifetime); });
        if (mark && (!last || time_reached(now(store) - *last, pause))) {
            pause = delay_min + game_random(store).real() * (delay_max - delay_min);
            const Vec2 at = choose_point(store, *self, placed);
            placed.push_back(Placed{at, now(store)});
            last = now(store);
            place_at(store, mark->view(), at);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

void register_stage_23_bear_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["soldier_stage_23_druid_bear"].update = &bear_update;
    s["soldier_stage_23_druid_bear"].get_info = &bear_get_info;
    s["controller_stage_23_druid_heal_fx"].update = &heal_fx_update;
}

}  // namespace zq::game
