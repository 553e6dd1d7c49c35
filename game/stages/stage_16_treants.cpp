// Stage 16's great forest, whose fall frees two build spots, sends its three
// treants to their spots as trails and lets a brigand out of the wreck;
// the treants (attacker, healer, rooter) and their swaps on the ring.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_16.hpp"
#include "game/stages/stage_16_kit.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::set;
using stage_object_kit::set_clickable;
using namespace stage_16_kit;

// ---- the forest's fall ----

Task<> trail_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The endpoints come from the bullet that fly_trail filled in. A trail without them starts and
    // ends at its own position, so it simply stays put for its flight time.
    const Vec2 from = self->bullet && self->bullet->from ? *self->bullet->from : where(*self);
    const Vec2 to = self->bullet && self->bullet->to ? *self->bullet->to : where(*self);
    // The floor of 0.05 keeps the division below away from zero; an unset flight time counts as
    // 0.5.
    const double flight = std::max(0.05, self->bullet ? self->bullet->flight_time.value_or(0.5) : 0.5);
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, flight)) {
        // Position depends on elapsed time, not on steps per tick: with a flight of 0.5, the trail
        // is 40% along after 0.2, whatever the tick length.
        stage_08_kit::put_at(*self, from + (to - from) * ((store.tick_ts - start) / flight));
        co_await next_tick();
    }
    // Leaving the store is also the sign of arrival: y_spawn_treant and single_swap_update wait
    // for the trail to be removed before they go on.
    queue_remove(store, self);
}

// Returns the queued trail so that the caller can watch for its removal, or null if the template
// can't be made. Callers test for null in their wait loop and then carry on without a flight.
EntityPtr fly_trail(Store& store, std::string_view t, Vec2 from, Vec2 to) {
    EntityPtr trail = make_at(store, t, from);
    if (!trail) return {};
    if (trail->bullet) {
        trail->bullet->from = from;
        trail->bullet->to = to;
    }
    queue_insert(store, trail);
    return trail;
}

void cover_at(Store& store, std::string_view t, Vec2 at, double scale) {
    if (EntityPtr fx = make_at(store, t, at)) {
        fx->render->sprites.front()->scale = Vec2{scale, scale};
        // Stamping the sprite with the current tick makes its animation count from now.
        fx->render->sprites.front()->ts = store.tick_ts;
        queue_insert(store, fx);
    }
}

// Sight, blocking, hovering and clicking switch together, so a hidden spot can't be used by
// accident. Only the first two sprites are touched, and the minimum keeps a holder with fewer of
// them in range.
void show_holder(const EntityPtr& h, bool on) {
    for (std::size_t i = 0; i < std::min<std::size_t>(2, h->render->sprites.size()); ++i)
        h->render->sprites[i]->hidden = !on;
    if (h->tower) {
        h->tower->blocked = !on;
        h->tower->can_hover = on;
    }
    set_clickable(*h, on);
}

// Only raises a flag. tree_cut_update polls it each tick and runs the whole fall from its own
// coroutine, where it can wait.
void tree_cut_on_event(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    set(*self, "tree_cut", true);
}

// Flies a trail from the forest to the holder with the entry's `holder_id`, then puts the treant
// in that holder's place. The result is the time spent waiting for the trail, which
// tree_cut_update takes off the pause before the next treant. A missing holder or treant template
// throws.
Task<double> y_spawn_treant(Store& store, const Entity& self, const Table& entry, Vec2 forest) {
    const std::string treant_t(entry.get("template").string_or(""));
    const double cover = entry.get("cover_scale").number_or(1);
    const Vec2 off = point_of(entry.get("offset")).value_or(Vec2{0, 0});
    const std::string holder_id(entry.get("holder_id").string_or(""));
    EntityPtr holder;
    for (const EntityPtr& h : find_all_t(&store, free_field(self, "treant_holders_t").string_or("")))
        if (h->tower && h->tower->holder_id == holder_id) holder = h;
    if (!holder) throw std::runtime_error("stage 16 lacks the treant spot " + holder_id);
    const EntityPtr trail =
        fly_trail(store, free_field(self, "trail_t").string_or(""), forest + off, where(*holder) + Vec2{0, 8});
    // The trail has only been queued for insertion. Without this tick the loop below could find it
    // absent from the store and take that for an arrival.
    co_await next_tick();
    const double start = store.tick_ts;
    while (trail && store.entities.contains(trail->id) && !trail->pending_removal) co_await next_tick();
    cover_at(store, free_field(self, "cover_fx_t").string_or(""), where(*holder), cover);
    EntityPtr treant = make_at(store, treant_t, where(*holder));
    if (!treant || !treant->tower) throw std::runtime_error("stage 16 cannot make " + treant_t);
    // The treant takes over the spot's identity before the holder goes: its id, terrain style and
    // navigation mesh id. Later lookups by `holder_id` then find the treant.
    treant->tower->holder_id = holder->tower->holder_id;
    // A blocked holder passes on the holder template it carries; an open one passes on its own
    // template name.
    treant->tower->holder_template = holder->tower->blocked ? holder->tower->holder_template : holder->template_name;
    if (holder->tower->terrain_style) treant->tower->terrain_style = holder->tower->terrain_style;
    if (treant->ui && holder->ui) treant->ui->nav_mesh_id = holder->ui->nav_mesh_id;
    queue_insert(store, treant);
    stage_object_kit::remove_spot(store, holder);
    // Both signals carry the new treant's id first and the old holder's id second. The holder
    // pointer is still held here, so its id can be read after the removal call.
    emit_signal(store, "tower-upgraded", Value(static_cast<double>(treant->id)), Value(static_cast<double>(holder->id)));
    emit_signal(store, "tower-removed", Value(static_cast<double>(treant->id)), Value(static_cast<double>(holder->id)));
    co_return store.tick_ts - start;
}

// Runs the fall from start to end: hides the listed spots, idles until the `tree_cut` flag rises,
// plays the break, sends out the treants, frees the brigand and finally leaves the swapper behind.
// The steps share one coroutine, so each wait delays all that follows.
Task<> tree_cut_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<EntityPtr> hidden;
    const Table* reveal = free_field(*self, "holders_to_reveal").if_table();
    // Gathers the holders named in `holders_to_reveal` first and hides them afterwards. The same
    // list is used after the break to bring them back; without a table nothing is hidden.
    for (const auto& [id, e] : store.entities) {
        if (!e->tower || !e->tower_holder || !e->tower->holder_id || !reveal) continue;
        for (const Value& v : reveal->array())
            if (v.string_or("") == *e->tower->holder_id) hidden.push_back(e);
    }
    for (const EntityPtr& h : hidden) show_holder(h, false);
    const EntityPtr forest = s35_find(store, free_field(*self, "forest_t").string_or(""));
    if (!forest) throw std::runtime_error("stage 16 lacks its forest");
    const double lo = field(*self, "idle_anim_interval_min", 6), hi = field(*self, "idle_anim_interval_max", 12);
    // A fresh random pause is drawn after each idle animation, between 6 and 12 unless the entity
    // sets other bounds, so the forest doesn't move at a steady beat.
    double wait = frandom(store, lo, hi), last = store.tick_ts;
    while (!flag(*self, "tree_cut")) {
        if (time_passed(store.tick_ts - last, wait)) {
            animation_start(forest, Name("everyxseconds"), std::nullopt, store.tick_ts, false, 1, true);
            last = store.tick_ts;
            wait = frandom(store, lo, hi);
        }
        co_await next_tick();
    }
    // Kept in a constant because the cinematic opened here must be closed by the matching block
    // near the end. Other modes skip both halves but keep the same waits.
    const bool campaign = store.level_mode == GAME_MODE_CAMPAIGN;
    const Vec2 at = where(*forest);
    if (campaign) {
        s35_pan(store, 2, at + point_of(free_field(*self, "cinematic_camera_offset")).value_or(Vec2{0, 0}), 1.5);
        s35_open_cinematic(store);
    }
    queue_sound(store, Name("Stage16ForestBreak"));
    animation_start(forest, Name("break"), std::nullopt, store.tick_ts, false, 1, true);
    co_await y_wait(store, fts(107));
    // The pointers were taken before the long wait for the event, so each spot is looked up again
    // and those no longer in the store are left alone.
    for (const EntityPtr& h : hidden)
        if (store.entities.contains(h->id)) show_holder(h, true);
    co_await y_wait(store, fts(133));
    const Table* entries = free_field(*self, "treants_t").if_table();
    // One pause per treant, counted from about when its trail sets off. The loop stops at three
    // entries because there are three gaps.
    const double gaps[3] = {fts(39), fts(26), fts(48)};
    for (std::size_t i = 1; entries && i <= std::min<std::size_t>(3, entries->length()); ++i) {
        const Table* entry = entries->at(i).if_table();
        if (!entry) continue;
        const double took = co_await y_spawn_treant(store, *self, *entry, at);
        // The flight is part of the gap: if the gap is 1.3 and the flight took 0.5, 0.8 is left to
        // wait. A flight longer than its gap leaves no pause, and the maximum keeps the wait from
        // going negative.
        co_await y_wait(store, std::max(0.0, gaps[i - 1] - took));
    }
    const Vec2 jump = at + point_of(free_field(*forest, "brigand_offset")).value_or(Vec2{0, 0});
    const int path = static_cast<int>(field(*self, "brigand_path", 1));
    EntityPtr brigand = make_at(store, free_field(*self, "brigand_t").string_or("enemy_brigand"), jump);
    if (brigand && brigand->nav_path && store.services.path_db) {
        // The brigand needs a place on its path before it can walk, so it gets the node nearest to
        // its jump point, searched only on its own path and lane 3. If none is found it begins at
        // node 1.
        NearestQuery q;
        q.paths = std::vector<int>{path};
        q.lanes = {3};
        const std::vector<NearestNode> n = store.services.path_db->nearest_nodes(jump.x, jump.y, q);
        brigand->nav_path->pi = path;
        brigand->nav_path->spi = 3;
        brigand->nav_path->ni = n.empty() ? 1 : n.front().ni;
        // It enters the store hidden and stunned while the break animation is still playing. It is
        // shown when that animation ends, but released only after the campaign's closing signals,
        // so it doesn't walk off during the cinematic.
        brigand->render->sprites.front()->hidden = true;
        if (brigand->unit) brigand->unit->is_stunned = 1;
        queue_insert(store, brigand);
    }
    co_await y_animation_wait(store, forest, 1);
    if (brigand) brigand->render->sprites.front()->hidden = false;
    animation_start(forest, Name("idleend"), std::nullopt, store.tick_ts, true, 1);
    if (campaign) {
        emit_signal(store, "hide-curtains");
        const BuildTarget target = store.services.db ? store.services.db->target : BuildTarget{};
        s35_pan(store, 2, at, OVm<double>(target, 1.0, 1.3));
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
    }
    if (brigand && brigand->unit) brigand->unit->is_stunned = 0;
    emit_signal(store, "tree_cut_end");
    co_await next_tick();
    // The swapper comes last. Until check_for_swap can find one, it drops any request, so no swap
    // can begin while the treants are still arriving.
    s35_spawn(store, "controller_stage_16_treant_swapper", at);
    queue_remove(store, self);
}

// ---- the swaps ----

Task<> swapper_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Waits for check_for_swap to raise `swap` with two template names, then creates one helper
    // entity for each direction. The flag is lowered before the work, so one request gives one
    // pair of helpers.
    while (true) {
        if (flag(*self, "swap")) {
            set(*self, "swap", false);
            const EntityPtr a = s35_find(store, free_field(*self, "swap_treant_1").string_or(""));
            const EntityPtr b = s35_find(store, free_field(*self, "swap_treant_2").string_or(""));
            // Entries here are pairs, template name first and cover scale second, unlike the keyed
            // entries that y_spawn_treant reads. A treant missing from the list gets a scale of 1.
            const auto scale_of = [&](const EntityPtr& t) {
                const Table* list = free_field(*self, "treants_t").if_table();
                for (const Value& v : list ? list->array() : std::vector<Value>{})
                    if (const Table* e = v.if_table(); e && t && e->at(1).string_or("") == t->template_name.view())
                        return e->at(2).number_or(1);
                return 1.0;
            };
            for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
                if (!from || !to) continue;
                EntityPtr s = make_at(store, free_field(*self, "swap_t").string_or(""), where(*from));
                if (!s) continue;
                // The helper receives ids rather than pointers; single_swap_update looks both
                // treants up again when it starts.
                s->extra.set("treant_from", static_cast<double>(from->id));
                s->extra.set("treant_to", static_cast<double>(to->id));
                s->extra.set("cover_scale", scale_of(from));
                queue_insert(store, s);
            }
        }
        co_await next_tick();
    }
}

// Trails start and end at the treant's second sprite, not at its foot. With fewer than two sprites
// the plain position serves.
Vec2 body_point(const Entity& t) {
    const Vec2 off = t.render && t.render->sprites.size() > 1 ? t.render->sprites[1]->offset : Vec2{0, 0};
    return where(t) + off;
}

Task<> single_swap_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr from = stage_08_kit::by_id(store, free_field(*self, "treant_from"));
    const EntityPtr to = stage_08_kit::by_id(store, free_field(*self, "treant_to"));
    if (!from || !to) {
        queue_remove(store, self);
        co_return;
    }
    // The destination is read before the flight because the other helper moves `to` as well. Take
    // treants at x 100 and x 300: read after the first had landed, both places would be 300 and
    // the second would stay where it is.
    const Vec2 dest = where(*to);
    const double scale = field(*self, "cover_scale", 1);
    const Vec2 start = body_point(*from), end = body_point(*to);
    const EntityPtr trail = fly_trail(store, free_field(*self, "trail_t").string_or(""), start, end);
    cover_at(store, free_field(*self, "cover_fx_t").string_or(""), start, scale);
    // The treant holds its rooting animation at the old spot while the trail flies. The entity
    // itself jumps to the destination only once the trail is gone.
    body(from, free_field(*from, "root_anim").string_or("root"), true);
    co_await next_tick();
    while (trail && store.entities.contains(trail->id) && !trail->pending_removal) co_await next_tick();
    cover_at(store, free_field(*self, "cover_fx_t").string_or(""), end, scale);
    stage_08_kit::put_at(*from, dest);
    body(from, "idle", true);
    set(*from, "swapping", false);
    set(*to, "swapping", false);
    queue_remove(store, self);
}

void call_hook(const EntityPtr& t, Store& store, std::string_view name);

// The treant's menu offers its swaps while `actions.tw_free_action.allowed` holds.
bool swap_allowed(const Entity& t) {
    // Without a selection there is no menu and so no swap. A selection with no `tw_free_action`
    // entry counts as allowed, so a treant can swap before allow_swap has ever been called on it.
    if (!t.user_selection) return false;
    const Table* actions = t.user_selection->actions.if_table();
    const Table* free = actions ? actions->get("tw_free_action").if_table() : nullptr;
    return !free || free->get("allowed").truthy();
}

void allow_swap(Entity& t, bool on) {
    if (!t.user_selection) return;
    TablePtr free = Table::make();
    free->set("allowed", on);
    // The whole `actions` value is replaced by a table with this one entry; anything else kept
    // there doesn't survive the call.
    TablePtr actions = Table::make();
    actions->set("tw_free_action", Value(free));
    t.user_selection->actions = Value(actions);
}

// Called once per pass by the treants' update loops and returns at once unless the menu has a
// request in progress. During a swap the asking treant's loop is suspended in here, while its
// partner's loop keeps running and is held back by the `swapping` flag.
Task<> check_for_swap(EntityPtr self, Store& store) {
    if (!self->user_selection || !self->user_selection->in_progress) co_return;
    if (!swap_allowed(*self)) {
        self->user_selection->in_progress = false;
        co_return;
    }
    const std::string kind(self->user_selection->arg.string_or(""));
    const EntityPtr swapper = s35_find(store, free_field(*self, "swapper_t").string_or(""));
    std::string target_t(free_field(*self, "treant_t_basis").string_or("tower_stage_16_treant_%s"));
    // The menu's argument fills the placeholder: with the default pattern, "healer" gives
    // "tower_stage_16_treant_healer".
    if (const std::size_t at = target_t.find("%s"); at != std::string::npos) target_t.replace(at, 2, kind);
    const EntityPtr target = s35_find(store, target_t);
    // The request is cleared before it is checked, so one with no swapper, no target or the treant
    // itself as target is dropped and not tried again next tick.
    self->user_selection->in_progress = false;
    self->user_selection->arg = Value();
    if (!swapper || !target || target == self) co_return;
    // Both menus close before the wait below, which can last many ticks: an attacker keeps
    // `can_swap` down until its volley is over.
    allow_swap(*self, false);
    allow_swap(*target, false);
    while (!flag(*self, "can_swap") || !flag(*target, "can_swap")) co_await next_tick();
    set(*swapper, "swap", true);
    set(*swapper, "swap_treant_1", std::string(self->template_name.view()));
    set(*swapper, "swap_treant_2", target_t);
    set(*self, "swapping", true);
    set(*target, "swapping", true);
    // The hooks clear what stood around the old spots. `swapping` is already up on both, so a
    // healer whose `done` flag is lowered here doesn't rebuild its aura before the move.
    call_hook(self, store, "on_swap");
    call_hook(target, store, "on_swap");
    while (flag(*self, "swapping")) co_await next_tick();
    // Either helper lowers `swapping` on both treants when it lands. The extra tick lets the other
    // helper, landing in the same tick, move its treant before the rooter plans from its new
    // position.
    co_await next_tick();
    call_hook(self, store, "on_post_swap");
    call_hook(target, store, "on_post_swap");
    allow_swap(*self, true);
    allow_swap(*target, true);
}

// ---- the treants ----

Task<> attacker_update(EntityPtr self, Store& store, Ref<MainScript>) {
    set(*self, "can_swap", true);
    // `can_swap` is down from the choice of targets to the end of the shooting animation, so a
    // swap waits for a running volley. In turn, no volley starts while `swapping` is up.
    while (true) {
        const Ref<Attack> a = attack_of(*self);
        if (a && time_passed(store.tick_ts - a->ts, a->cooldown.value_or(0)) && !flag(*self, "swapping")) {
            set(*self, "can_swap", false);
            // Aimed where the enemies will stand when the volley blows.
            const double prediction = a->cast_time.value_or(0) + time_to_blow(store, a->bullet ? a->bullet->view() : "");
            std::vector<Vec2> aims = foremost_aims(store, *self, *a, prediction);
            if (aims.empty()) {
                // With nobody to aim at, the attack time is set back so that the next try comes
                // after fts(5) and not a full cooldown. At time 100 with a cooldown of 10 it
                // becomes 90 + fts(5), so the cooldown has passed at 100 + fts(5).
                a->ts = store.tick_ts - a->cooldown.value_or(0) + fts(5);
                set(*self, "can_swap", true);
            } else {
                animation_start(self, Name(a->animation ? a->animation->view() : "attack"), std::nullopt, store.tick_ts,
                                false, 2, true);
                co_await y_wait(store, a->cast_time.value_or(0));
                const Vec2 off = a->bullet_start_offset.empty() ? Vec2{0, 0} : a->bullet_start_offset.front();
                // The points are worked out once, before the first shot. The waits between shots
                // don't change them, however the enemies move meanwhile.
                for (const Vec2& p : volley_points(store, *self, static_cast<int>(attack_field(*a, "projectile_count", 1)),
                                                   std::move(aims))) {
                    const Vec2 from = range_centre(*self) + off;
                    if (EntityPtr b = make_at(store, a->bullet ? a->bullet->view() : "", from); b && b->bullet) {
                        b->bullet->from = from;
                        b->bullet->to = p;
                        b->bullet->source_id = self->id;
                        queue_insert(store, b);
                    }
                    co_await y_wait(store, fts(3));
                }
                co_await y_animation_wait(store, self, 2);
                // The cooldown counts from the end of the animation, not from the first shot.
                a->ts = store.tick_ts;
                set(*self, "can_swap", true);
                body(self, "idle", true);
            }
        }
        co_await check_for_swap(self, store);
        co_await next_tick();
    }
}

// Turns the ids stored by remember back into entities. Ids that no longer lead to one are skipped,
// so the swap hooks can run over marks that have already gone.
std::vector<EntityPtr> placed_of(Store& store, const Entity& self, std::string_view key) {
    std::vector<EntityPtr> out;
    if (const Table* ids = free_field(self, key).if_table())
        for (const Value& v : ids->array())
            if (EntityPtr e = stage_08_kit::by_id(store, v)) out.push_back(e);
    return out;
}

void remember(Entity& self, std::string_view key, const std::vector<EntityPtr>& list) {
    TablePtr t = Table::make();
    // Keys start at 1 and run without gaps, as the table's array part expects.
    for (std::size_t i = 0; i < list.size(); ++i) t->set(static_cast<double>(i + 1), static_cast<double>(list[i]->id));
    set(self, key, Value(t));
}

void healer_on_swap(const EntityPtr& self, Store& store) {
    set(*self, "done", false);
    // The mist, flowers and aura belong to the old place and go at once. With `done` down,
    // aura_treant_update lays new ones as soon as `swapping` falls.
    for (const EntityPtr& e : placed_of(store, *self, "_placed")) queue_remove(store, e);
    set(*self, "_placed", Value());
}

void rooter_plan(const EntityPtr& self, Store& store);

// Marks with a numeric `duration` are roots that should leave by themselves: setting it to 0 ends
// the wait in root_update, which plays the leaving animation and removes the root. The rest are
// removed directly. `done` stays up, so nothing is rebuilt while the plan is empty.
void rooter_on_swap(const EntityPtr& self, Store& store) {
    for (const EntityPtr& e : placed_of(store, *self, "_placed")) {
        if (e->extra.get("duration").is_number()) e->extra.set("duration", 0.0);
        else queue_remove(store, e);
    }
    set(*self, "_placed", Value());
    set(*self, "cached_root_positions", Value());
}

void rooter_on_post_swap(const EntityPtr& self, Store& store) {
    // The new plan is made from the position after the move. Only then does `done` fall, which
    // lets the update loop place roots from it.
    rooter_plan(self, store);
    set(*self, "done", false);
}

// The kind is read from the end of the template name, so a renamed template loses its hook. Any
// name other than "on_swap" counts as the hook after the swap, which only the rooter has; the
// attacker has none at all.
void call_hook(const EntityPtr& t, Store& store, std::string_view name) {
    const std::string kind(t->template_name.view());
    if (name == "on_swap") {
        if (kind.ends_with("healer")) healer_on_swap(t, store);
        if (kind.ends_with("rooter")) rooter_on_swap(t, store);
    } else if (kind.ends_with("rooter")) {
        rooter_on_post_swap(t, store);
    }
}

// The aura's `source_id` ties it to the treant. If it can't be made the result is null, and both
// placers then fall back to a radius of 100.
EntityPtr place_aura(Store& store, const EntityPtr& self, const Attack& a) {
    EntityPtr aura = make_at(store, a.extra.get("aura").string_or(""), range_centre(*self));
    if (!aura) return {};
    if (aura->aura) aura->aura->source_id = self->id;
    queue_insert(store, aura);
    return aura;
}

// The healer's mist and flowers on the road around it.
void place_mist(Store& store, const EntityPtr& self, const Attack& a, const EntityPtr& aura, std::vector<EntityPtr>& placed) {
    // The marks lie on a flattened ring inside the aura: a radius of 100 gives 60 across and 42 up
    // and down.
    const double radius = 0.6 * (aura && aura->aura ? aura->aura->radius : 100);
    const Vec2 c = range_centre(*self);
    const PathDb* paths = store.services.path_db;
    for (int i = 1; i <= 10 && paths; ++i) {
        // Ten steps of a fifth of pi, 36 degrees each, go once round the ring. Points with no path
        // node nearby are skipped, so fewer than ten may be placed.
        const double ang = (i - 1) * std::numbers::pi / 5;
        const Vec2 p{c.x + radius * std::cos(ang), c.y + radius * 0.7 * std::sin(ang)};
        if (!paths->valid_node_nearby(p.x, p.y)) continue;
        const std::vector<NearestNode> near = paths->nearest_nodes(p.x, p.y);
        if (near.empty()) continue;
        const NearestNode n = *std::min_element(near.begin(), near.end(),
                                                [](const NearestNode& x, const NearestNode& y) { return x.dist < y.dist; });
        const int shift = static_cast<int>(store_random(store).integer(
            static_cast<std::int64_t>(a.extra.get("min_cloud_node_offset").number_or(0)),
            static_cast<std::int64_t>(a.extra.get("max_cloud_node_offset").number_or(0))));
        const int end = paths->get_end_node(n.pi).value_or(1);
        // The random shift moves the mark along its path, and the clamp keeps it on it: node 3
        // with a shift of -5 becomes node 1. If the node has no position, the ring point is used.
        const Vec2 at = paths->node_pos({n.pi, 1, std::clamp(n.ni + shift, 1, end)}).value_or(p);
        if (EntityPtr mist = make_at(store, a.extra.get("decal_mist").string_or(""), at)) {
            // Setting some of the start times back by 1 keeps the mist patches from all animating
            // in step.
            mist->render->sprites.front()->ts = store.tick_ts - static_cast<double>(store_random(store).integer(0, 1));
            queue_insert(store, mist);
            placed.push_back(mist);
        }
        if (EntityPtr flowers = make_at(store, a.extra.get("decal").string_or(""), at)) {
            flowers->render->sprites.front()->flip_x = frandom(store, 0, 1) < 0.5;
            queue_insert(store, flowers);
            placed.push_back(flowers);
        }
    }
}

// The rooter's roots at its planned points, the farther ones starting later.
void place_roots(Store& store, const EntityPtr& self, const Attack& a, const EntityPtr& aura, std::vector<EntityPtr>& placed) {
    const double radius = aura && aura->aura ? aura->aura->radius : 100;
    const Table* roots = a.extra.get("roots").if_table();
    const Table* cached = free_field(*self, "cached_root_positions").if_table();
    for (const Value& v : cached ? cached->array() : std::vector<Value>{}) {
        const std::optional<Vec2> p = point_of(v);
        if (!p || !roots || roots->length() == 0) continue;
        // rand_index counts from 0 and the table from 1, hence the added 1. The check above has
        // already ruled out an empty list.
        const std::string t(roots->at(static_cast<std::size_t>(rand_index(store, roots->length()) + 1)).string_or(""));
        if (EntityPtr root = make_at(store, t, *p)) {
            // root_update waits this long before showing the root: at distance 50 with a radius of
            // 100 it is 0.15, so the roots seem to spread outwards from the treant.
            root->extra.set("delay_animation_start", 0.3 * distance(*p, range_centre(*self)) / radius);
            queue_insert(store, root);
            placed.push_back(root);
        }
    }
}

using Placer = void (*)(Store&, const EntityPtr&, const Attack&, const EntityPtr&, std::vector<EntityPtr>&);

// A treant that keeps one aura and its marks around it, rebuilt after a swap.
Task<> aura_treant_update(EntityPtr self, Store& store, Placer place) {
    set(*self, "can_swap", true);
    // `done` makes the build happen once; the swap hooks lower it to ask for another. `can_swap`
    // stays up throughout this loop, so these treants never hold up a swap by themselves.
    while (true) {
        const Ref<Attack> a = attack_of(*self);
        if (a && !flag(*self, "done") && !flag(*self, "swapping")) {
            set(*self, "done", true);
            queue_sound(store, a->sound, Value(Table::make_record({{"delay", fts(4)}})));
            std::vector<EntityPtr> placed;
            const EntityPtr aura = place_aura(store, self, *a);
            if (aura) placed.push_back(aura);
            place(store, self, *a, aura, placed);
            // Everything placed, the aura included, is recorded by id, for this list is what the
            // swap hooks clear.
            remember(*self, "_placed", placed);
        }
        co_await check_for_swap(self, store);
        co_await next_tick();
    }
}

Task<> healer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await aura_treant_update(self, store, &place_mist);
}

void rooter_plan(const EntityPtr& self, Store& store) {
    const Ref<Attack> a = attack_of(*self);
    if (!a) return;
    const double range = a->extra.get("range").number_or(100);
    const Vec2 c = where(*self);
    // Candidate points are drawn from an ellipse around the treant, 0.7 times as high as it is
    // wide. They are stored rather than used at once, since place_roots reads them later.
    const std::vector<Vec2> points = generate_blue_noise_cluster(
        store, static_cast<int>(a->extra.get("amount_of_roots").number_or(1)), 20,
        [&](Store& s) { return random_point_in_ellipse(s, c.x, c.y, range, 0.7 * range); });
    TablePtr kept = Table::make();
    const PathDb* paths = store.services.path_db;
    // The counter rises only for points that are kept, those with a path node close by, so the
    // table has no gaps. Rejected points aren't replaced and the rooter may end up with fewer
    // roots than asked for.
    double i = 0;
    for (const Vec2& p : points)
        if (paths && paths->valid_node_nearby(p.x, p.y, 0.8)) kept->set(++i, Value(Table::make({p.x, p.y})));
    set(*self, "cached_root_positions", Value(kept));
}

Task<> rooter_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The plan has to exist before the loop's first pass, which raises `done` even if it finds no
    // points to place.
    rooter_plan(self, store);
    co_await aura_treant_update(self, store, &place_roots);
}

Task<> root_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Sprite& s = *self->render->sprites.front();
    s.hidden = true;
    co_await y_wait(store, field(*self, "delay_animation_start"));
    s.hidden = false;
    co_await stage_object_kit::play(store, self, "run");
    // The root now stays until `duration` is exactly 0. A missing value reads as -1 and so lasts
    // without limit. If a swap sets the 0 while the root is still delayed or growing, it finishes
    // growing first and then leaves.
    stage_object_kit::start(self, free_field(*self, "stay_anim").string_or("idle"));
    while (field(*self, "duration", -1) != 0) co_await next_tick();
    co_await stage_object_kit::play(store, self, free_field(*self, "leave_anim").string_or("leave"));
    queue_remove(store, self);
}


}  // namespace

// Ties each update coroutine to its script name. The names must match those the entity templates
// use, and the swapper's is also the one tree_cut_update spawns.
void register_stage_16_treant_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s16_tree_cut].update = &tree_cut_update;
    t["bullet_stage_16_treant_trail"].update = &trail_update;
    t["controller_stage_16_treant_swapper"].update = &swapper_update;
    t["controller_stage_16_single_swap"].update = &single_swap_update;
    t["tower_stage_16_treant_attacker"].update = &attacker_update;
    t["tower_stage_16_treant_healer"].update = &healer_update;
    t["tower_stage_16_treant_rooter"].update = &rooter_update;
    t["decal_stage_16_treant_root"].update = &root_update;
}

void bind_stage_16_events(EntityDb& db) {
    bind_stage_16_killer_events(db);
    // Connects the event to the handler that raises `tree_cut`, the flag tree_cut_update waits
    // for; without this binding the forest would keep idling.
    stage_08_kit::bind_event(db, k_s16_tree_cut, k_s16_tree_cut_event, &tree_cut_on_event);
}

}  // namespace zq::game
