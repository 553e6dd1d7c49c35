#include "framework/behaviours/barracks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/text_case.hpp"
#include "framework/script/animation.hpp"
#include "framework/core/clock.hpp"
#include "framework/entity/entity_hint.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/power_watch.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {

namespace {

const Name k_open("open");
const Name k_close("close");
constexpr std::size_t k_barrack_door = 3;

void log_error(Store& store, std::string_view fmt, const Value& a, const Value& b) {
    behaviour_log(store).log(LogLevel::error, fmt, a, b);
}

Vec2 vec_of(const Value& v) {
    const Table* t = v.if_table();
    return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : Vec2{0, 0};
}

EntityPtr pending_member(const Store& store, EntityId id) {
    for (const EntityPtr& e : store.pending_inserts) {
        if (e->id == id && !e->pending_removal) return e;
    }
    return {};
}

// A squad member in the world or still waiting for its insertion.
EntityPtr squad_member(const Store& store, EntityId id) {
    if (id == 0) return {};
    if (EntityPtr e = find_entity(store, id)) return e;
    return pending_member(store, id);
}

// Whether the squad member is there as above, the world read through the
// place's hint first. Inline in free_place_from's every-tick loop.
[[gnu::always_inline]] inline bool squad_member_there(const Store& store, EntityId id, EntityHint& hint) {
    if (id == 0) return false;
    return hint.holds(store.entities, id) || pending_member(store, id);
}

// Formation place i of n around the rally point; around the tower itself
// when no rally point was ever given, so a squad always has a place to stand.
RallyPlace formation_of(const Entity& tower, std::size_t i, std::size_t n, double offset) {
    const Barrack& b = *tower.barrack;
    const int index = static_cast<int>(i);
    const int count = static_cast<int>(n);
    if (b.rally_pos) return rally_formation_position(index, b, count, offset);
    Barrack at_tower;
    at_tower.rally_radius = b.rally_radius;
    at_tower.rally_pos = Ref<Pos>::make();
    at_tower.rally_pos->x = pos_of(tower).x;
    at_tower.rally_pos->y = pos_of(tower).y;
    return rally_formation_position(index, at_tower, count, offset);
}

// Gives the soldier formation place i of n: its own rally record, the
// formation centre a copy of the rally point.
void place_soldier(Entity& s, const Entity& tower, std::size_t i, std::size_t n, double offset, bool walk) {
    if (!s.nav_rally) return;
    const RallyPlace place = formation_of(tower, i, n, offset);
    Ref<Pos> p = Ref<Pos>::make();
    p->x = place.pos.x;
    p->y = place.pos.y;
    s.nav_rally->pos = p;
    s.nav_rally->center = place.center;
    if (walk) s.nav_rally->new_ = true;
}

// A new soldier at the tower's door (tower position + respawn offset).
EntityPtr make_soldier(Store& store, const EntityPtr& tower, Name type) {
    EntityPtr s = store.services.db ? store.services.db->create_entity(type.view()) : EntityPtr();
    if (!s || !s->soldier || !s->nav_rally || !s->pos) {
        log_error(store, "barrack %s: %s is not a soldier template", tower->id, type.str());
        return {};
    }
    const Vec2 at = pos_of(*tower) + vec_of(tower->barrack->extra.get("respawn_offset"));
    s->pos->x = at.x;
    s->pos->y = at.y;
    s->soldier->tower_id = tower->id;
    return s;
}

bool squad_all_dead(const Store& store, const std::vector<EntityId>& ids) {
    for (EntityId id : ids) {
        const EntityPtr s = squad_member(store, id);
        if (s && !is_dead(*s)) return false;
    }
    return true;
}

// The tower's powers by name with their levels.
std::vector<std::pair<std::string, double>> tower_powers(const Entity& tower, bool only_changed) {
    std::vector<std::pair<std::string, double>> out;
    const Table* powers = tower.powers ? tower.powers->extra.table() : nullptr;
    if (!powers) return out;
    powers->for_each([&](const Key& k, const Value& v) {
        Table* p = v.if_table();
        if (!p || !k.is_string()) return;
        if (only_changed) {
            if (!p->get("changed").truthy()) return;
            p->set("changed", false);
        }
        out.emplace_back(k.string(), p->get("level").number_or(0));
    });
    return out;
}

// Sets the soldier's power `name` to `level`, marking it changed on demand.
void set_soldier_power(Entity& s, const std::string& name, double level, bool changed) {
    if (!s.powers) s.powers = Ref<Powers>::make();
    Table& powers = s.powers->extra.ensure();
    Table* p = powers.get(name).if_table();
    if (!p) {
        powers.set(name, Table::make());
        p = powers.get(name).if_table();
    }
    p->set("level", level);
    p->set("changed", changed);
}

Task<> open_door(Store& store, EntityPtr tower, std::size_t sprite, bool sound) {
    if (sound) queue_sound(store, Name("GUITowerOpenDoor"));
    animation_start(tower, k_open, std::nullopt, store.tick_ts, false, sprite);
    co_await y_animation_wait(store, tower, sprite);
    tower->barrack->door_open = true;
    tower->barrack->door_open_ts = store.tick_ts;
}

// Asked before the closing routine is made, so a tick with nothing to close
// makes no frame.
bool door_due(const Store& store, const Barrack& b) {
    return b.door_open && time_passed(store.tick_ts - b.door_open_ts, b.door_hold_time);
}

Task<> close_door(Store& store, EntityPtr tower, std::size_t sprite) {
    animation_start(tower, k_close, std::nullopt, store.tick_ts, false, sprite);
    co_await y_animation_wait(store, tower, sprite);
    tower->barrack->door_open = false;
}

// What the info panel shows of the squad's soldier at the tower's power
// levels, into `info`. The soldier is a copy of its template that never
// enters the world: the registry's create_entity would spend an id on it.
void add_soldier_info(const Store& store, const Entity& tower, Table& info) {
    const Barrack& b = *tower.barrack;
    const EntityPtr t = store.services.db ? store.services.db->find_template(b.soldier_type.view()) : EntityPtr();
    if (!t) return;
    const EntityPtr s = t.deep_copy();
    for (const auto& [name, level] : tower_powers(tower, false)) {
        for (double n = 0; n < level; ++n) soldier_power_upgrade(s, name);
    }
    if (s->health) {
        info.set("hp_max", s->health->hp_max);
        info.set("armor", s->health->armor);
        info.set("respawn", s->health->dead_lifetime);
    }
    const std::vector<Ref<Attack>>* list = nullptr;
    if (s->melee && !s->melee->attacks.empty()) {
        list = &s->melee->attacks;
    } else if (s->ranged) {
        list = &s->ranged->attacks;
    }
    if (list) {
        for (const Ref<Attack>& a : *list) {
            if (!a || !a->damage_min) continue;
            info.set("damage_min", std::ceil(*a->damage_min));
            info.set("damage_max", std::ceil(a->damage_max.value_or(*a->damage_min)));
            break;
        }
    }
}

// Asked every tick: the watch answers the ticks nothing was bought without
// walking the records by name.
void pass_powers(Store& store, const EntityPtr& tower, PowerWatch& watch) {
    if (!any_power_changed(*tower, watch)) [[likely]] return;
    const std::vector<std::pair<std::string, double>> changed = tower_powers(*tower, true);
    if (changed.empty()) return;
    for (EntityId id : tower->barrack->soldiers) {
        const EntityPtr s = squad_member(store, id);
        if (!s) continue;
        for (const auto& [name, level] : changed) set_soldier_power(*s, name, level, true);
    }
}

// A hint per place. The first few live in the routine's frame, beside the
// rest of its state: read every tick, a buffer of their own cost a cache
// line of its own.
class PlaceHints {
public:
    EntityHint* at_least(std::size_t places) { return places <= m_near.size() ? m_near.data() : far(places); }

private:
    [[gnu::noinline]] EntityHint* far(std::size_t places) {
        if (!m_far) m_far = std::make_unique<std::vector<EntityHint>>();
        if (m_far->size() < places) m_far->resize(places);
        return m_far->data();
    }

    std::array<EntityHint, 4> m_near{};
    // Behind a pointer, so the frame stays at 256 bytes with the power watch in it.
    std::unique_ptr<std::vector<EntityHint>> m_far;
};

// The first free place from `from` on, 0 when none; each place keeps its
// hint. A place is free while nobody holds it: empty, or its soldier has
// left the world (a dead one once its body was removed). Asked every tick,
// and nearly always every place is held, so the lists are read once, and
// inline: the call cost a fifth of the answer.
[[gnu::always_inline]] inline std::size_t free_place_from(const Store& store, const Barrack& b, PlaceHints& hints,
                                                         std::size_t from) {
    // Through a signed count: the unsigned conversion of a double reads a
    // constant from memory, a line of its own every tick.
    const auto places = static_cast<std::size_t>(static_cast<std::int64_t>(b.max_soldiers));
    const std::size_t listed = std::min(places, b.soldiers.size());
    const EntityId* ids = b.soldiers.data();
    EntityHint* hint = hints.at_least(places);
    for (std::size_t i = from; i <= listed; ++i) {
        if (!squad_member_there(store, ids[i - 1], hint[i - 1])) return i;
    }
    const std::size_t unlisted = std::max(from, listed + 1);
    return unlisted <= places ? unlisted : 0;
}

void send_soldier(Store& store, const EntityPtr& tower, std::size_t i) {
    Barrack& b = *tower->barrack;
    EntityPtr s = make_soldier(store, tower, b.soldier_type);
    if (!s) return;
    s->soldier->extra.set("tower_soldier_idx", static_cast<double>(i));
    place_soldier(*s, *tower, i, static_cast<std::size_t>(b.max_soldiers), b.rally_angle_offset, true);
    for (const auto& [name, level] : tower_powers(*tower, false)) set_soldier_power(*s, name, level, false);
    queue_insert(store, s);
    if (b.soldiers.size() < i) b.soldiers.resize(i, 0);
    b.soldiers[i - 1] = s->id;
    emit_signal(store, "tower-spawn", tower->id, s->id);
}

void barrack_rally(Store& store, const EntityPtr& tower) {
    Barrack& b = *tower->barrack;
    if (!b.rally_new) [[likely]] return;
    b.rally_new = false;
    emit_signal(store, "rally-point-changed", tower->id);
    const std::size_t n = static_cast<std::size_t>(b.max_soldiers);
    for (std::size_t k = 0; k < b.soldiers.size(); ++k) {
        if (EntityPtr s = squad_member(store, b.soldiers[k]))
            place_soldier(*s, *tower, k + 1, n, b.rally_angle_offset, true);
    }
    if (!squad_all_dead(store, b.soldiers) && tower->sound_events)
        queue_sounds(store, tower->sound_events->change_rally_point);
}

std::size_t door_sprite_of(const Entity& tower) {
    const double sid = tower.render ? tower.render->extra.get("door_sid").number_or(2) : 2;
    return sid >= 1 ? static_cast<std::size_t>(sid) : 2;
}

// Every soldier takes place i of the squad's count, without an angle offset.
void reform(Store& store, const EntityPtr& tower, bool walk) {
    const std::vector<EntityId>& ids = tower->barrack->soldiers;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (EntityPtr s = squad_member(store, ids[k])) place_soldier(*s, *tower, k + 1, ids.size(), 0, walk);
    }
}

Task<> buy_mercenary(Store& store, EntityPtr tower) {
    Barrack& b = *tower->barrack;
    const Name type = *b.unit_bought;
    EntityPtr s = make_soldier(store, tower, type);
    const double price = s && s->unit ? s->unit->price : 0;
    if (s && price > store.player_gold) {
        // The GUI checks the price; a purchase it let through is never paid
        // with gold the player does not have.
        log_error(store, "barrack %s: the player cannot pay for %s", tower->id, type.str());
        s = {};
    }
    if (!s) {
        b.unit_bought.reset();
        co_return;
    }
    if (b.has_door && !b.door_open) co_await open_door(store, tower, door_sprite_of(*tower), false);
    store.player_gold -= price;
    Barrack& nb = *tower->barrack;
    nb.soldiers.push_back(s->id);
    queue_insert(store, s);
    reform(store, tower, false);
    s->nav_rally->new_ = true;  // it walks out to its place
    emit_signal(store, "tower-spawn", tower->id, s->id);
    nb.unit_bought.reset();
}

void mercenary_rally(Store& store, const EntityPtr& tower) {
    Barrack& b = *tower->barrack;
    if (!b.rally_new) return;
    b.rally_new = false;
    emit_signal(store, "rally-point-changed", tower->id);
    reform(store, tower, true);
    std::vector<Value> sounds;
    for (EntityId id : b.soldiers) {
        const EntityPtr s = squad_member(store, id);
        if (s && s->sound_events && !s->sound_events->change_rally_point.is_nil())
            sounds.push_back(s->sound_events->change_rally_point);
    }
    if (squad_all_dead(store, b.soldiers)) return;
    if (!sounds.empty() && store.services.random) {
        queue_sounds(store, store.services.random->pick(sounds));
    } else if (tower->sound_events) {
        queue_sounds(store, tower->sound_events->change_rally_point);
    }
}

// `info.i18n_key`, or the template name in upper case, with "_DESCRIPTION".
std::string description_key(const Entity& e) {
    std::string key = e.info && e.info->i18n_key ? *e.info->i18n_key : "";
    if (!(e.info && e.info->i18n_key)) {
        key = ascii_upper(e.template_name.view());
    }
    return key + "_DESCRIPTION";
}

}  // namespace

bool tower_barrack_insert(const EntityPtr& self, Store&, MainScript&) {
    Barrack& b = *self->barrack;
    if (!b.rally_pos && self->tower && self->tower->default_rally_pos)
        b.rally_pos = self->tower->default_rally_pos.deep_copy();
    return true;
}

Task<> tower_barrack_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Each place is asked for its soldier every tick.
    PlaceHints hints;
    PowerWatch powers_watch;
    while (true) {
        pass_powers(store, self, powers_watch);
        // Asked once more when a place is free: the loop's index lives in the
        // frame, on a line of its own that a tick sending no one then does
        // not write. Branches an idle tower passes by are marked unlikely, so
        // its path is laid out in one run of code.
        if (!self->tower->blocked && free_place_from(store, *self->barrack, hints, 1) != 0) [[unlikely]] {
            for (std::size_t i = free_place_from(store, *self->barrack, hints, 1); i != 0;
                 i = free_place_from(store, *self->barrack, hints, i + 1)) {
                // Several soldiers sent in one pass share one opening.
                if (!self->barrack->door_open) co_await open_door(store, self, k_barrack_door, true);
                send_soldier(store, self, i);
            }
        }
        if (door_due(store, *self->barrack)) [[unlikely]] co_await close_door(store, self, k_barrack_door);
        barrack_rally(store, self);
        co_await next_tick();
    }
}

bool tower_barrack_remove(const EntityPtr& self, Store& store, MainScript&) {
    for (EntityId id : self->barrack->soldiers) {
        EntityPtr s = squad_member(store, id);
        if (!s || !s->health) continue;
        s->health->dead = true;
        queue_remove(store, s);
    }
    return true;
}

TablePtr tower_barrack_get_info(const EntityPtr& self, const Store& store) {
    TablePtr t = Table::make();
    t->set("type", STATS_TYPE_TOWER_BARRACK);
    if (self->barrack) add_soldier_info(store, *self, *t);
    return t;
}

Task<> tower_barrack_mercenaries_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        Barrack& b = *self->barrack;
        const std::size_t before = b.soldiers.size();
        std::erase_if(b.soldiers, [&](EntityId id) { return !squad_member(store, id); });
        if (!b.soldiers.empty() && b.soldiers.size() != before) reform(store, self, false);
        if (b.unit_bought) co_await buy_mercenary(store, self);
        if (self->barrack->has_door && door_due(store, *self->barrack))
            co_await close_door(store, self, door_sprite_of(*self));
        mercenary_rally(store, self);
        co_await next_tick();
    }
}

TablePtr tower_barrack_mercenaries_get_info(const EntityPtr& self, const Store& store) {
    TablePtr t = Table::make();
    t->set("type", STATS_TYPE_TEXT);
    t->set("desc", localized(store, description_key(*self)));
    return t;
}

void register_barrack_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& barrack = s["tower_barrack"];
    barrack.get_info = &tower_barrack_get_info;
    barrack.insert = &tower_barrack_insert;
    barrack.update = &tower_barrack_update;
    barrack.remove = &tower_barrack_remove;

    BehaviourRecord& mercenaries = s["tower_barrack_mercenaries"];
    mercenaries.get_info = &tower_barrack_mercenaries_get_info;
    mercenaries.update = &tower_barrack_mercenaries_update;
}

}  // namespace zq
