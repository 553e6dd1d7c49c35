#include "framework/sim/tower_upgrade_system.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {
namespace {

bool is_type(const Entity& e, std::string_view type) {
    const Tower* t = e.tower.get();
    return t && t->type && *t->type == type;
}

bool keeps_on_upgrade(const Entity& modifier) {
    return modifier.modifier->extra.get("keep_on_tower_upgrade").truthy();
}

void copy_pos(Entity& to, const Entity& from) {
    if (from.pos) to.pos = from.pos.deep_copy();
}

// The first two sprite names of spots and towers are patterns with one slot
// for the terrain style, so one template serves every style.
void apply_terrain_style(Entity& e, std::optional<double> style) {
    if (!style || !e.tower) return;
    e.tower->terrain_style = style;
    if (!e.render) return;
    SpriteList& sprites = e.render->sprites;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, sprites.size()); ++i) {
        if (sprites[i]) sprites[i]->name = Name(format(sprites[i]->name.view(), *style));
    }
}

// An effect raised above a place, its animation starting now.
void insert_effect(Store& store, std::string_view name, const Entity& at, double raise) {
    EntityPtr fx = store.services.db->create_entity(name);
    if (!fx) return;
    fx->pos = Ref<Pos>::make();
    if (at.pos) {
        fx->pos->x = at.pos->x;
        fx->pos->y = at.pos->y + raise;
    }
    if (fx->render) {
        for (const Ref<Sprite>& s : fx->render->sprites) {
            if (s) s->ts = store.tick_ts;
        }
    }
    queue_insert(store, fx);
}

void play_sell_sound(Store& store, const Entity& tower) {
    if (!store.services.sounds || !tower.sound_events) return;
    const Value& sound = tower.sound_events->extra.get("sell");
    if (sound.is_string()) store.services.sounds->queue(sound.as_string(), tower.sound_events->extra.get("sell_args"));
}

void sell_or_destroy(Store& store, const EntityPtr& tower, const Logger& log) {
    Tower& t = *tower->tower;
    const bool sale = t.sell;
    log.debug("selling %s", tower->id);
    const std::string spot_name = t.holder_template ? t.holder_template->str() : std::string("tower_holder");
    EntityPtr spot = store.services.db->create_entity(spot_name);
    if (!spot) {
        // Without a spot to put back the tower stays; asking again every tick would not help.
        log.error("selling %s failed: no build spot template %s", tower->id, spot_name);
        t.sell = false;
        t.destroy = false;
        return;
    }
    if (sale) {
        // Full refund until the first wave starts.
        store.player_gold += store.wave_group_number == 0 ? t.spent : std::round(t.refund_factor * t.spent);
        for (const EntityPtr& m : modifiers_on(store, tower->id)) queue_remove(store, m);
    }
    copy_pos(*spot, *tower);
    if (spot->tower) {
        spot->tower->holder_id = t.holder_id;
        spot->tower->flip_x = t.flip_x;
        spot->tower->default_rally_pos = t.default_rally_pos;
    }
    apply_terrain_style(*spot, t.terrain_style);
    if (spot->ui && tower->ui) spot->ui->nav_mesh_id = tower->ui->nav_mesh_id;
    queue_insert(store, spot);
    queue_remove(store, tower);
    emit_signal(store, "tower-removed", tower->id, spot->id);
    if (sale) {
        insert_effect(store, "fx_tower_sell_dust", *spot, 35);
        play_sell_sound(store, *tower);
    }
}

std::optional<double> price_multiplier(const Entity& old) {
    if (const double* m = old.tower->extra.get("upgrade_price_multiplier").if_number()) return *m;
    return std::nullopt;
}

// The gold an upgrade costs; none when it cannot be told. `multiplier` is
// what price_multiplier(old) gives.
std::optional<double> upgrade_price(EntityDb& db, const Entity& old, const Entity& next, const Logger& log,
                                    std::optional<double> multiplier) {
    double price = next.tower->price;
    if (is_type(next, "build_animation")) {
        // The construction is paid for with the price of the tower it turns into.
        const Value& build_name = next.extra.get("build_name");
        EntityPtr built = build_name.is_string() ? db.find_template(build_name.as_string()) : EntityPtr();
        if (!built || !built->tower) {
            log.error("build animation %s names no tower template to build: %s", next.template_name, build_name);
            return std::nullopt;
        }
        price = built->tower->price;
    } else if (is_type(old, "build_animation")) {
        price = 0;
    } else if (old.tower_holder && old.tower_holder->unblock_price > 0) {
        price = old.tower_holder->unblock_price;
    }
    if (multiplier) price = 10 * std::floor(std::ceil(price * *multiplier) / 10);
    return price;
}

// The first attack of a kind in a tower's attack list.
Attack* first_attack(const Ref<Attacks>& attacks, std::string_view type) {
    if (!attacks) return nullptr;
    for (const Ref<Attack>& a : attacks->list) {
        if (a && a->type == type) return a.get();
    }
    return nullptr;
}

void release_enemy(Store& store, const EntityPtr& soldier) {
    if (!soldier->soldier || !soldier->soldier->target_id) return;
    EntityPtr enemy = find_entity(store, soldier->soldier->target_id);
    if (enemy && enemy->enemy) std::erase(enemy->enemy->blockers, soldier->id);
    soldier->soldier->target_id.reset();
}

// The new soldier stands, faces, animates, rallies and blocks where the old one did.
void take_over(Store& store, const EntityPtr& from, const EntityPtr& to, const EntityPtr& tower, double idx) {
    if (from->info && to->info) to->info->i18n_key = from->info->i18n_key;
    copy_pos(*to, *from);
    if (from->motion && to->motion) {
        to->motion->dest = from->motion->dest;
        to->motion->arrived = from->motion->arrived;
    }
    if (from->render && to->render && !from->render->sprites.empty() && !to->render->sprites.empty() &&
        from->render->sprites[0] && to->render->sprites[0]) {
        const Sprite& a = *from->render->sprites[0];
        Sprite& b = *to->render->sprites[0];
        b.flip_x = a.flip_x;
        b.flip_y = a.flip_y;
        b.name = a.name;
        b.loop = a.loop;
        b.ts = a.ts;
        b.runs = a.runs;
    }
    if (from->nav_rally && to->nav_rally) {
        to->nav_rally->pos = from->nav_rally->pos;
        to->nav_rally->center = from->nav_rally->center;
        to->nav_rally->new_ = from->nav_rally->new_;
    }
    if (from->melee && to->melee) {
        const std::size_t n = std::min(from->melee->attacks.size(), to->melee->attacks.size());
        for (std::size_t j = 0; j < n; ++j) {
            if (from->melee->attacks[j] && to->melee->attacks[j])
                to->melee->attacks[j]->ts = from->melee->attacks[j]->ts;
        }
    }
    if (!to->soldier) return;
    to->soldier->tower_id = tower->id;
    to->soldier->extra.set("tower_soldier_idx", idx);
    if (!from->soldier) return;
    EntityPtr enemy = find_entity(store, from->soldier->target_id);
    if (!enemy) return;
    to->soldier->target_id = enemy->id;
    if (enemy->enemy) std::replace(enemy->enemy->blockers.begin(), enemy->enemy->blockers.end(), from->id, to->id);
    from->soldier->target_id.reset();
}

// A squad soldier in the world, or one sent this very tick and still queued for insertion.
EntityPtr squad_soldier(const Store& store, EntityId id) {
    if (EntityPtr e = find_entity(store, id)) return e;
    for (const EntityPtr& e : store.pending_inserts) {
        if (e->id == id && !e->pending_removal) return e;
    }
    return {};
}

void carry_soldiers(Store& store, const Entity& old, const EntityPtr& next) {
    const Barrack& ob = *old.barrack;
    Barrack& nb = *next->barrack;
    if (ob.rally_pos) nb.rally_pos = ob.rally_pos.deep_copy();
    const Table* upgrade_map = nb.solder_upgrade_map.if_table();
    for (std::size_t k = 0; k < ob.soldiers.size(); ++k) {
        EntityPtr s = squad_soldier(store, ob.soldiers[k]);
        if (!s || !s->health || s->health->dead) continue;
        const double idx = static_cast<double>(k + 1);
        if (idx > nb.max_soldiers) {
            release_enemy(store, s);
        } else {
            const Value& mapped = upgrade_map ? upgrade_map->get(s->template_name.view()) : Value();
            EntityPtr ns = store.services.db->create_entity(mapped.is_string() ? std::string_view(mapped.as_string())
                                                                               : nb.soldier_type.view());
            if (ns) {
                take_over(store, s, ns, next, idx);
                if (nb.soldiers.size() <= k) nb.soldiers.resize(k + 1, 0);
                nb.soldiers[k] = ns->id;
                queue_insert(store, ns);
            } else {
                release_enemy(store, s);
            }
        }
        s->health->dead = true;
        queue_remove(store, s);
    }
}

void carry_state(Store& store, const EntityPtr& old, const EntityPtr& next) {
    if (is_type(*old, "engineer") && is_type(*next, "engineer")) {
        // The reload goes on.
        if (const Attack* shot = first_attack(old->attacks, "bullet")) {
            Attack* to = first_attack(next->attacks, "bullet");
            if (!to) to = first_attack(next->attacks, "area");
            if (to) to->ts = shot->ts;
        }
    } else if (old->barrack && next->barrack) {
        carry_soldiers(store, *old, next);
    } else if (next->barrack && next->tower->default_rally_pos) {
        next->barrack->rally_pos = next->tower->default_rally_pos.deep_copy();
    }
    if (old->attacks && next->attacks) {
        const Value& last = old->attacks->extra.get("_last_target_pos");
        if (!last.is_nil()) next->attacks->extra.set("_last_target_pos", last);
    }
    if (old->tower_upgrade_persistent_data && next->tower_upgrade_persistent_data) {
        next->tower_upgrade_persistent_data = old->tower_upgrade_persistent_data;
    }
}

void upgrade(Store& store, const EntityPtr& old, const Logger& log) {
    Tower& ot = *old->tower;
    const Name to = *ot.upgrade_to;
    log.debug("upgrading %s to %s", old->id, to);
    EntityPtr next = store.services.db->create_entity(to.view());
    std::optional<double> price;
    if (!next || !next->tower) {
        log.error("upgrading %s failed: %s is not a tower template", old->id, to);
    } else {
        price = upgrade_price(*store.services.db, *old, *next, log, price_multiplier(*old));
    }
    if (price && *price > store.player_gold) {
        log.error("upgrading %s to %s refused: it costs %s and the player has %s", old->id, to, *price,
                  store.player_gold);
        price.reset();
    }
    if (!price) {
        // Cleared, so the request is not tried again every tick.
        ot.upgrade_to.reset();
        return;
    }

    const std::vector<EntityPtr> modifiers = modifiers_on(store, old->id);
    for (const EntityPtr& m : modifiers) {
        if (!keeps_on_upgrade(*m)) queue_remove(store, m);
    }

    Tower& nt = *next->tower;
    copy_pos(*next, *old);
    nt.holder_id = ot.holder_id;
    nt.flip_x = ot.flip_x;
    if (ot.default_rally_pos) nt.default_rally_pos = ot.default_rally_pos.deep_copy();
    apply_terrain_style(*next, ot.terrain_style);
    if (next->ui && old->ui) next->ui->nav_mesh_id = old->ui->nav_mesh_id;
    const bool blocked_spot = old->tower_holder && old->tower_holder->blocked;
    // Building on a free spot: selling puts that very spot back.
    nt.holder_template =
        old->tower_holder && !blocked_spot ? std::optional<Name>(old->template_name) : ot.holder_template;

    queue_insert(store, next);
    queue_remove(store, old);
    emit_signal(store, "tower-upgraded", next->id, old->id);

    store.player_gold -= *price;
    // Unblocking a spot is not refunded on sale.
    if (!blocked_spot) nt.spent = ot.spent + *price;

    carry_state(store, old, next);
    for (const EntityPtr& m : modifiers) {
        if (!keeps_on_upgrade(*m)) continue;
        m->modifier->target_id = next->id;
    }
    if (!is_type(*next, "build_animation") && !nt.hide_dust) insert_effect(store, "fx_tower_buy_dust", *next, 10);
}

using TowerMembers = WorldMembers<has_component<&Entity::tower>>;

// When the walk may be skipped: it found no tower asking, and since then no
// request field nor tower handle was written and no tower entered.
struct Quiet {
    bool due = true;
    std::uint64_t writes = 0;
};

void carry_out_requests(Store& store, TowerMembers& towers, Quiet& quiet, const Logger& log) {
    // Read before the walk: a write during it moves the count past this.
    const std::uint64_t writes = tower_request_writes();
    const bool skip = !quiet.due && writes == quiet.writes;
    if (skip && !k_sprite_lazy_check) {
        // Drops the notes, so they keep no tower that left alive.
        towers.settle(store);
        return;
    }
    // Taken first: the queue hooks of what is created may touch the world.
    std::vector<EntityPtr> asked;
    // Walked only after a request may have been written, and then rarely
    // asked: the fields are read unchecked.
    towers.for_each(store, [&](const EntityPtr& e) {
        const Tower* t = e.get()->tower.get();
        if (t && (t->sell || t->destroy || t->upgrade_to)) asked.push_back(e);
    });
    if (skip && !asked.empty()) [[unlikely]] {
        log.error("tower %s asks with no request written since the last walk", asked.front()->id);
        std::abort();
    }
    quiet.due = !asked.empty();
    quiet.writes = writes;
    for (const EntityPtr& e : asked) {
        if (e->tower->sell || e->tower->destroy) {
            sell_or_destroy(store, e, log);
        } else {
            upgrade(store, e, log);
        }
    }
}

}  // namespace

System make_tower_upgrade_system(LogHub& logs) {
    System system;
    system.name = "tower_upgrade";
    const auto quiet = std::make_shared<Quiet>();
    system.init = [quiet](Store&) {
        *quiet = Quiet{};
        return SystemInit::keep;
    };
    system.on_insert = [quiet](const EntityPtr& e, Store&) {
        // Made with its requests, which count no write.
        if (e->tower) quiet->due = true;
        return true;
    };
    const auto members = keep_members<TowerMembers>(system);
    system.on_update = [members, quiet, log = Logger(logs, "tower_upgrade")](double, double, Store& store) {
        carry_out_requests(store, *members, *quiet, log);
    };
    return system;
}

std::optional<double> tower_upgrade_cost(EntityDb& db, const Entity& old, std::string_view to, const Logger& log,
                                         KeptTemplate* kept) {
    // The price is read from the template itself, but the id a copy of it
    // would take is still drawn, so every entity made afterwards keeps its id.
    const Entity* next = nullptr;
    if (kept && kept->record && kept->stamp == db.template_stamp() && kept->name == to) {
        next = kept->record;
    } else {
        const EntityPtr found = db.get_template(to);
        if (!found) return std::nullopt;
        next = found.get();
        // The registry holds the record while the stamp stands.
        if (kept) *kept = KeptTemplate{db.template_stamp(), std::string(to), next, {}, std::nullopt};
    }
    db.draw_id();
    if (!old.tower || !next->tower) return std::nullopt;
    std::optional<double> multiplier;
    const Table* fields = old.tower->extra.view();
    if (kept && kept->fields.holds(fields)) {
        multiplier = kept->multiplier;
        if (k_sprite_lazy_check && multiplier != price_multiplier(old)) [[unlikely]] {
            log.error("kept price multiplier of %s differs from its fields", old.id);
            std::abort();
        }
    } else {
        multiplier = price_multiplier(old);
        if (kept) {
            kept->fields = TableStamp::of(fields);
            kept->multiplier = multiplier;
        }
    }
    return upgrade_price(db, old, *next, log, multiplier);
}

void soldier_take_over(Store& store, const EntityPtr& from, const EntityPtr& to, const EntityPtr& tower, double idx) {
    take_over(store, from, to, tower, idx);
}

}  // namespace zq
