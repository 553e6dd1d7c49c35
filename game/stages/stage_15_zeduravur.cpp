// Lord Zeduravur, stage 15's own hero: he fights beside the player's heroes
// and is corrupted step by step on request (a new look, portrait, health,
// armour and blows each time); the fourth step leaves the boss where he
// stood. And the accusation in the middle of the campaign: a mind control
// walks him to the witch's cauldron, his second step runs while they quarrel,
// and the kicked cauldron corrupts the swamp.

#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_death.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_15.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;

// Seconds the mind control may take to bring him to his mark.
constexpr double k_walk_limit = 20;

// Looks up corruption[key][step] in the entity's own data. A missing table, key or step ends in an
// empty value, which callers read as "keep what he has". The result is a reference, so that empty
// value is static and outlives the call.
const Value& corruption(const Entity& e, std::string_view key, int step) {
    static const Value none;
    const Table* c = free_field(e, "corruption").if_table();
    const Table* list = c ? c->get(key).if_table() : nullptr;
    return list ? list->get(static_cast<double>(step)) : none;
}

// A delay of zero or less passes an empty options value instead of a record with delay 0.
void delayed(Store& store, const Value& sound, double seconds) {
    queue_sound(store, name_of(sound), seconds > 0 ? Value(Table::make_record({{"delay", seconds}})) : Value());
}

// The decal's template name comes from the entity's data; when nothing can be made from it, the
// blast is skipped.
void spawn_ground_blast(Store& store, const Entity& self) {
    if (EntityPtr d = make_at(store, free_field(self, "explosion_ground_decal").string_or(""), where(self))) {
        // Stamped with the current tick so its animation counts from now.
        if (d->render)
            for (const Ref<Sprite>& s : d->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, d);
    }
}

// The look, numbers and blows of corruption step `step`.
void take_look(Store& store, const EntityPtr& self, int step) {
    // A step without an entry for a field leaves that field as it was, so the data need list only
    // what changes. The same holds for the fields below.
    if (const std::optional<Name> prefix = name_of(corruption(*self, "renders", step)); prefix && self->render)
        self->render->sprites.front()->prefix = *prefix;
    if (self->info) {
        if (const std::optional<Name> p = name_of(corruption(*self, "portraits", step))) self->info->portrait = *p;
        if (const std::optional<Name> p = name_of(corruption(*self, "hero_portraits", step))) self->info->hero_portrait = *p;
    }
    // The rectangle is decoded into a copy, and click_rect is replaced only when decoding
    // succeeds.
    std::string error;
    if (self->ui) {
        Rect r = self->ui->click_rect;
        if (Codec<Rect>::set(r, corruption(*self, "click_rects", step), error)) self->ui->click_rect = r;
    }
    if (self->soldier)
        self->soldier->melee_slot_offset = point_of(corruption(*self, "melee_offsets", step)).value_or(self->soldier->melee_slot_offset);
    if (self->health_bar)
        self->health_bar->offset = point_of(corruption(*self, "health_bar_offsets", step)).value_or(self->health_bar->offset);
    if (self->hero)
        if (const std::optional<Name> t = name_of(corruption(*self, "tombstones", step))) self->hero->tombstone_decal = *t;
    Health& h = *self->health;
    // Every change of look also heals him fully: at 100 of 400 with a step value of 600 he comes
    // out at 600 of 600. With no entry for the step he is still refilled, to his old maximum.
    h.hp_max = corruption(*self, "hp_max", step).number_or(h.hp_max);
    h.hp = h.hp_max;
    h.armor = corruption(*self, "armor", step).number_or(h.armor);
    h.magic_armor = corruption(*self, "magic_armor", step).number_or(h.magic_armor);
    if (self->regen) self->regen->health = corruption(*self, "regen_health", step).number_or(self->regen->health);
    if (self->melee) {
        // All his melee attacks get the same range. An attack with no damage of its own and no
        // entry for this step ends up with 0 rather than unset.
        for (const Ref<Attack>& a : self->melee->attacks) {
            a->damage_min = corruption(*self, "damage_min", step).number_or(a->damage_min.value_or(0));
            a->damage_max = corruption(*self, "damage_max", step).number_or(a->damage_max.value_or(0));
            if (const std::optional<Name> fx = name_of(corruption(*self, "hit_fx", step))) a->hit_fx = *fx;
        }
    }
    emit_signal(store, "change-stage-hero-image", Value(static_cast<double>(self->id)));
}

// Plays corruption step n on him and returns when it is over. Step 2 is timed to the accusation,
// step 4 ends with the boss in his place, and any other step takes the plain transformation. Until
// the end he can't be clicked, hurt or targeted; the new look and numbers come last, so the
// animations run under the old sprite prefix.
Task<> y_corrupt(Store& store, EntityPtr self, int n) {
    self->extra.set("corrupting", true);
    stage_object_kit::set_clickable(*self, false);
    if (self->health_bar) self->health_bar->hidden = true;
    self->health->ignore_damage = true;
    // Kept so the bans he had before can be put back after the step; F_ALL replaces them
    // meanwhile.
    const std::uint32_t bans = self->vis ? self->vis->bans : 0;
    if (self->vis) write_vis_bans(*self->vis, F_ALL);
    // Lets go of the enemy he holds, since he won't be fighting during the step.
    unblock_target(store, *self);
    remove_modifiers(store, self, std::nullopt, Name(k_s15_mind_control));
    const Value energy = free_field(*self, "sound_energy");
    if (n == 4) delayed(store, energy, 0);
    // No energy sound here: cinematic_update queues its own just before it asks for this step.
    if (n == 2) {
        animation_start(self, Name("cinematic"), std::nullopt, store.tick_ts, false, 1);
        co_await y_wait(store, fts(50));
    } else {
        animation_start(self, Name("transform"), std::nullopt, store.tick_ts, false, 1);
        delayed(store, energy, 0);
        co_await y_wait(store, fts(52));
    }
    if (n == 2) {
        co_await y_wait(store, fts(19));
        animation_start(self, Name("cinematictalkloop2"), std::nullopt, store.tick_ts, true, 1);
        // The talk loop lasts 10.5 seconds, the same as the three waits of 3.5 seconds between the
        // balloons in cinematic_update. Change one and the other must follow. In GAME_MODE_ZQ1
        // there is no such pause.
        co_await y_wait(store, store.level_mode == GAME_MODE_ZQ1 ? 0 : 10.5);
        animation_start(self, Name("cinematiccontinue2"), std::nullopt, store.tick_ts, false, 1);
        co_await y_wait(store, fts(29));
        spawn_ground_blast(store, *self);
        delayed(store, free_field(*self, "sound_power_up"), 0);
        co_await y_wait(store, fts(82));
    } else if (n == 4) {
        co_await y_wait(store, fts(18));
        animation_start(self, Name("transformtalk"), std::nullopt, store.tick_ts, true, 1);
        co_await y_wait(store, 0.5);
        s15_balloon(store, "S15_PRE_BOSS_01", where(*self) + Vec2{-6, 60});
        co_await y_wait(store, 3);
        animation_start(self, Name("transform2"), std::nullopt, store.tick_ts, false, 1);
        delayed(store, free_field(*self, "sound_power_up"), 0.85);
        co_await y_wait(store, fts(33));
        s15_balloon(store, "S15_PRE_BOSS_02", where(*self) + Vec2{-6, 85});
        delayed(store, free_field(*self, "sound_jump"), 4);
        co_await y_wait(store, fts(73));
    } else {
        co_await y_wait(store, fts(66));
        spawn_ground_blast(store, *self);
        delayed(store, free_field(*self, "sound_power_up"), 0);
        co_await y_wait(store, fts(82));
    }
    // The boss template is a single name under corruption, not a list by step. If no boss with a
    // sprite can be made, he is still hidden and removed.
    if (n >= 4) {
        const Table* c = free_field(*self, "corruption").if_table();
        EntityPtr boss = make_at(store, c ? c->get("boss").string_or("") : "", where(*self));
        if (boss && boss->render && !boss->render->sprites.empty()) {
            boss->render->sprites.front()->flip_x = self->render->sprites.front()->flip_x;
            // The boss goes in hidden and is shown a tick later, in the same resume that hides the
            // hero. That way the two are not drawn together and there is no gap between them.
            boss->render->sprites.front()->hidden = true;
            queue_insert(store, boss);
            co_await next_tick();
            boss->render->sprites.front()->hidden = false;
        }
        self->render->sprites.front()->hidden = true;
        emit_signal(store, "hide-stage-hero", Value(static_cast<double>(self->id)));
        queue_remove(store, self);
        co_return;
    }
    // From here the step undoes its own protection. It also undoes two things cinematic_update did
    // to him: the hidden health bar and the stun.
    if (self->health_bar) self->health_bar->hidden = false;
    stage_object_kit::set_clickable(*self, true);
    self->health->ignore_damage = false;
    if (self->vis) write_vis_bans(*self->vis, bans);
    if (self->unit) self->unit->is_stunned = false;
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    // Called after the waits, so new health and armour count from the moment he can be hurt again.
    take_look(store, self, n);
    self->extra.set("corrupting", false);
}

// His attacks are put in order on insertion, before his update routine runs.
bool hero_insert(const EntityPtr& self, Store&, MainScript&) {
    s15_order_attacks(*self);
    return true;
}

// Serves as his remove handler: he may go at any time, with nothing to put back.
bool accept(const EntityPtr&, Store&, MainScript&) {
    return true;
}

// His whole life: the intro, then a loop that counts kills, handles death, runs a requested
// corruption and otherwise fights. Other code steers him through flags in extra: start_intro,
// corrupt, cutscene and force_respawn. The order inside the loop matters, because death is dealt
// with before a corruption and a corruption before the next fight.
Task<> hero_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (self->health_bar) self->health_bar->hidden = false;
    if (!flag(*self, "skip_cutscene")) {
        while (!flag(*self, "start_intro")) co_await next_tick();
        // A '1' anywhere in the sprite prefix picks the intro with the drink and its sounds. Any
        // other prefix goes straight to waiting for the animation.
        if (const std::optional<Name>& prefix = self->render->sprites.front()->prefix.get();
            prefix && prefix->view().find('1') != std::string_view::npos) {
            co_await y_wait(store, field(*self, "intro_drink_time"));
            delayed(store, free_field(*self, "sound_drink"), 0);
            co_await y_wait(store, field(*self, "intro_explosion_time"));
            delayed(store, free_field(*self, "sound_power_up"), 0);
        }
        // Waits out an animation that this routine did not start itself.
        co_await y_animation_wait(store, self);
    }
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, false, 1);
    // corrupt_count defaults to 1. A hero created with 3 starts with the look and numbers of step
    // 3, and his next corruption is step 4.
    take_look(store, self, static_cast<int>(field(*self, "corrupt_count", 1)));
    EntityPtr blocked;
    // Remembers the last kill signalled, so a corpse that is still his target isn't counted twice.
    // Say he blocks enemy 7: it is stored in blocked, found dead on a later pass and signalled,
    // and counted becomes 7. While target_id still says 7, the lookup below skips it.
    std::optional<EntityId> counted;
    while (true) {
        const std::optional<EntityId> target = self->soldier ? self->soldier->target_id : std::nullopt;
        // Comes before the death check, so a kill counts only while target_id still names the dead
        // enemy. If he has moved on to another target, the old one is dropped without a signal.
        if (blocked && target != std::optional<EntityId>(blocked->id)) blocked = {};
        if (blocked && blocked->health && blocked->health->dead) {
            emit_signal(store, k_s15_destruction_signal);
            counted = blocked->id;
            blocked = {};
        }
        if (!blocked && target && target != counted) blocked = find_entity(store, *target);

        // A corruption asked while he lies dead waits for his respawn, which
        // the callers' force_respawn makes immediate.
        if (self->health->dead && !flag(*self, "cutscene")) {
            // After the respawn the loop starts over, so a waiting request is looked at again with
            // him alive.
            co_await y_hero_death_and_respawn_zq5(store, self);
            co_await next_tick();
            continue;
        }
        // The count goes up before the step runs, but the request is cleared after it. A second
        // request made during the step is therefore swallowed, not queued.
        if (flag(*self, "corrupt")) {
            const int n = static_cast<int>(field(*self, "corrupt_count", 1)) + 1;
            self->extra.set("corrupt_count", static_cast<double>(n));
            co_await y_corrupt(store, self, n);
            self->extra.set("corrupt", false);
            // Step 4 has queued his removal, so the routine must end instead of touching him
            // again.
            if (n >= 4) co_return;
        }
        // In a cutscene he doesn't fight and his death isn't handled; he just waits for requests,
        // tick by tick.
        if (!flag(*self, "cutscene")) co_await y_s15_fight(store, self, true);
        co_await next_tick();
    }
}

// ---- the mind control that walks him to his mark ----

bool mind_control_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Refused when the target is gone or can't take a rally order, so the changes below are made
    // in full or not at all.
    const EntityPtr t = find_entity(store, self->modifier->target_id.value_or(0));
    if (!t || !t->nav_rally || !t->motion) return false;
    if (t->sound_events) {
        // The forced order should not play his rally sound. It is kept on the modifier itself and
        // given back by mind_control_remove.
        self->extra.set("saved_rally_sound", t->sound_events->change_rally_point);
        t->sound_events->change_rally_point = Value();
    }
    const Vec2 to = point_of(free_field(*self, "target_pos")).value_or(where(*t));
    // Written as if the player had just given a rally order, with the mark as both position and
    // centre. The modifier itself moves nothing.
    t->nav_rally->new_ = true;
    t->nav_rally->pos = Ref<Pos>::make(Pos{to.x, to.y, {}});
    t->nav_rally->center = to;
    if (t->nav_grid) {
        // With no grid service or no route found, the list is left empty, which also clears
        // waypoints from an earlier order.
        std::optional<std::vector<Vec2>> way;
        if (store.services.grid) way = store.services.grid->find_waypoints(where(*t), to, to, t->nav_grid->valid_terrains, true);
        t->nav_grid->waypoints = way.value_or(std::vector<Vec2>{});
    }
    // Multiplied here and divided on removal, rather than saved and restored, so other speed
    // changes made meanwhile survive. With factor 2, a speed of 60 becomes 120 and then 60 again.
    // The factor must be non-zero and stay the same in between.
    t->motion->max_speed *= field(*self, "speed_factor", 1);
    if (t->ui) {
        t->ui->can_click = false;
        t->ui->can_select = false;
        t->ui->can_hover = false;
        t->ui->can_drag = false;
    }
    return true;
}

// Mirror of the insert handler. If the target has already left the game there is nothing to
// restore, and the removal still goes ahead.
bool mind_control_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr t = find_entity(store, self->modifier->target_id.value_or(0));
    if (!t) return true;
    if (t->sound_events) t->sound_events->change_rally_point = free_field(*self, "saved_rally_sound");
    // Drops what is left of the forced route, in case the control ends before he arrives.
    if (t->nav_grid) t->nav_grid->waypoints.clear();
    const double factor = field(*self, "speed_factor", 1);
    if (t->motion && factor != 0) t->motion->max_speed /= factor;
    if (t->ui) {
        // Sets all four to true, whatever they were before the control.
        t->ui->can_click = true;
        t->ui->can_select = true;
        t->ui->can_hover = true;
        t->ui->can_drag = true;
    }
    return true;
}

// ---- the accusation ----

void cinematic_on_event(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    // The trigger is kept as a flag, so an event that comes before cinematic_update starts looking
    // for it isn't lost. The event's name and values are not used.
    self->extra.set("cinematic_trigger", true);
}

// The key names a field of this entity, and that field holds the template to search for.
EntityPtr first_of(Store& store, const Entity& self, std::string_view key) {
    return s35_find(store, free_field(self, key).string_or(""));
}

// Returns the queued entity so the caller can go on animating it, or null when the template can't
// be made.
EntityPtr insert_full_stage(Store& store, const Entity& self, std::string_view key) {
    EntityPtr e = make_at(store, free_field(self, key).string_or(""), Vec2{512, 384});
    if (!e) return {};
    if (e->render)
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = store.tick_ts;
    // Sprites and tween are both stamped with the current tick, so fades and frames start
    // together.
    if (e->tween) e->tween->ts = store.tick_ts;
    queue_insert(store, e);
    return e;
}

// Runs the accusation once, from the trigger to its own removal. It does not call his corruption:
// it sets his flags, and hero_update carries the step out in parallel. From then on the two
// routines keep pace through fixed waits alone, so their timings have to be changed together.
Task<> cinematic_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr cauldron = first_of(store, *self, "cauldron_t");
    while (!flag(*self, "cinematic_trigger")) co_await next_tick();
    // Looked up after the trigger, unlike the cauldron, which must already be there when this
    // routine starts.
    const EntityPtr z = first_of(store, *self, "zeduravur_t");
    if (!z || !cauldron) {
        game_log(store).error("stage 15 accusation: Zeduravur or the cauldron is missing");
        // The end signal is sent even on failure, so whatever waits for the accusation to finish
        // isn't held up.
        emit_signal(store, k_s15_accusation_end);
        queue_remove(store, self);
        co_return;
    }
    if (z->health->dead) z->extra.set("force_respawn", true);
    // y_corrupt takes this stun off again at the end of his step.
    if (z->unit) z->unit->is_stunned = true;
    animation_start(z, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    s35_open_cinematic(store);
    s35_pan(store, 2, {300, 500}, 1.5);
    const Vec2 mark = point_of(free_field(*self, "target_pos")).value_or(Vec2{280, 420});
    // If the modifier can't be made he gets no order to walk, and the time limit below puts him on
    // the mark instead.
    EntityPtr mod = store.services.db->create_entity(free_field(*self, "mod_t").string_or(""));
    if (mod && mod->modifier) {
        mod->modifier->target_id = z->id;
        // Read by mind_control_insert, so it has to be set before the modifier is queued.
        mod->extra.set("target_pos", Value(Table::make_record({{"x", mark.x}, {"y", mark.y}})));
        queue_insert(store, mod);
    }
    // Start of two clocks: the walk limit and the minimum of 1.9 seconds before the scene goes on.
    const double applied = store.tick_ts;
    // His own routine walks him there. Should something keep him from his
    // mark (a death on the way), he is put on it: the sheet waits on us.
    while (!(z->pos->x == mark.x && z->pos->y == mark.y)) {
        // Repeated each tick because he may die again on the way. The loop compares positions
        // exactly, so he must stand precisely on the mark, by walking or by put_at.
        if (z->health->dead) z->extra.set("force_respawn", true);
        if (time_passed(store.tick_ts - applied, k_walk_limit)) stage_08_kit::put_at(*z, mark);
        co_await next_tick();
    }
    // Set before the corruption is asked for: it stops hero_update from fighting or handling
    // death, so nothing there draws him off the mark.
    z->extra.set("cutscene", true);
    if (z->health_bar) z->health_bar->hidden = true;
    // Arriving after 1.2 seconds he waits another 0.7; arriving after 5 he doesn't wait at all.
    if (!time_reached(store.tick_ts - applied, 1.9)) co_await y_wait(store, 1.9 - (store.tick_ts - applied));
    delayed(store, free_field(*self, "sound_energy"), 0);
    // He is compared with the left edge of the cauldron's click area, not its position. With the
    // cauldron at x 300 and an offset of -30 the edge is 270, so from x 280 he is flipped.
    const double click_x = cauldron->ui ? cauldron->ui->click_rect.pos.x : 0;
    z->render->sprites.front()->flip_x = z->pos->x > cauldron->pos->x + click_x;
    // His step starts from this flag while the balloons below run on their own waits.
    z->extra.set("corrupt", true);
    co_await y_wait(store, fts(61) + 1);
    const Vec2 his = where(*z) + Vec2{-6, 60};
    const Vec2 hers = point_of(free_field(*cauldron, "dialog_pos")).value_or(where(*cauldron));
    s15_balloon(store, "S15_MID_01", his);
    co_await y_wait(store, 3.5);
    s15_balloon(store, "S15_MID_02", hers);
    co_await y_wait(store, 3.5);
    s15_balloon(store, "S15_MID_03", his);
    co_await y_wait(store, 3.5);
    // Brings the waits since the request to fts(172) plus 9.5 seconds. Outside GAME_MODE_ZQ1 his
    // own step takes fts(180) plus 10.5, so the fourth line comes up shortly before he is done,
    // after the ground blast at fts(98) plus 10.5.
    co_await y_wait(store, fts(111) - 2);
    s15_balloon(store, "S15_MID_04", hers);
    co_await y_wait(store, 3);
    // The three sounds are queued ahead with delays that count from the start of the cauldron
    // animation below. Moving that animation means moving them too.
    delayed(store, free_field(*self, "sound_boil"), fts(14));
    delayed(store, free_field(*self, "sound_kick"), 3.65);
    delayed(store, free_field(*self, "sound_splash"), 4.5);
    animation_start(cauldron, Name("cinematic"), std::nullopt, store.tick_ts, false, 1);
    co_await y_wait(store, fts(133));
    const EntityPtr bubbles = first_of(store, *self, "bubbles_controller_t");
    // The bubbles controller is optional: without it the swamp still gets its mist and masks.
    if (bubbles) s15_start_bubbles(store, bubbles, Value("5"));
    if (const EntityPtr d = first_of(store, *self, "random_bubbles_controller_t")) d->extra.set("disabled", false);
    const EntityPtr mist = insert_full_stage(store, *self, "mist_t");
    insert_full_stage(store, *self, "swamp_mask_1_t");
    insert_full_stage(store, *self, "swamp_mask_2_t");
    co_await y_wait(store, fts(15));
    // The mist plays its opening first and is switched to the loop after fts(15).
    if (mist) animation_start(mist, Name("loop"), std::nullopt, store.tick_ts, true, 1);
    co_await y_wait(store, fts(24));
    if (bubbles) s15_start_bubbles(store, bubbles, Value("6"));
    co_await y_animation_wait(store, cauldron);
    if (mod) queue_remove(store, mod);
    emit_signal(store, "hide-curtains");
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
    emit_signal(store, k_s15_accusation_end);
    // Cleared after the closing signals, and with it hero_update goes back to fights and deaths.
    z->extra.set("cutscene", false);
    // A swamp thing rises by the cauldron and walks path 5.
    if (EntityPtr thing = make_at(store, "enemy_swamp_thing", Vec2{320, 590}); thing && thing->nav_path) {
        thing->nav_path->pi = 5;
        // Lane 1 and node 1 are the fallback when there is no path database or no valid node near
        // the spot.
        thing->nav_path->spi = 1;
        thing->nav_path->ni = 1;
        if (const PathDb* paths = store.services.path_db) {
            // Searches path 5 in lanes 1 to 3 for the node closest to where it rises, so it joins
            // the path there and not at the start. Only the node index is taken: a hit on lane 3,
            // node 42 still gives lane 1, node 42.
            NearestQuery q;
            q.paths = std::vector<int>{5};
            q.lanes = {1, 2, 3};
            q.valid_only = true;
            const std::vector<NearestNode> near = paths->nearest_nodes(320, 590, q);
            if (!near.empty()) thing->nav_path->ni = near.front().ni;
        }
        queue_insert(store, thing);
        // The enemy is announced only if it hasn't been seen yet, and then marked so that it isn't
        // announced again.
        if (!is_seen(store, "enemy_swamp_thing")) {
            emit_signal(store, "wave-notification", "icon", std::string("enemy_swamp_thing"));
            mark_seen(store, "enemy_swamp_thing");
        }
    }
    // Plays after the interface is back, so the game goes on meanwhile. The cauldron is made
    // unclickable once this is over.
    co_await stage_object_kit::play(store, cauldron, "cinematic2");
    stage_object_kit::set_clickable(*cauldron, false);
    queue_remove(store, self);
}

}  // namespace

// Ties the handlers to their template names. The mind control's insert and remove belong together,
// since one undoes the other.
void register_stage_15_zeduravur_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s15_hero].insert = &hero_insert;
    s[k_s15_hero].update = &hero_update;
    s[k_s15_hero].remove = &accept;
    s[k_s15_mind_control].insert = &mind_control_insert;
    s[k_s15_mind_control].remove = &mind_control_remove;
    s[k_s15_cinematic].update = &cinematic_update;
}

// Kept apart from the script table. Without this binding the trigger flag isn't set here and
// cinematic_update stays in its first wait.
void bind_stage_15_cinematic_event(EntityDb& db) {
    stage_08_kit::bind_event(db, k_s15_cinematic, k_s15_event_accusation, &cinematic_on_event);
}

}  // namespace zq::game
