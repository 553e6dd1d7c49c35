// Stage 2's objects: the exit teleporters and the tracker of a win without
// them, the chess puzzle, the apprentices who leave at the first wave and
// the tappable decorations.

#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "game/decals/tap_decals.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_01_02.hpp"

namespace zq::game {
namespace {

using stage_object_kit::clear_tap;
using stage_object_kit::irand;
using stage_object_kit::play;
using stage_object_kit::set_clickable;
using stage_object_kit::start;
using stage_object_kit::tapped;

// Drives the stage's teleporters, chess pieces, scrolls, apprentices and tap decorations, each as
// a coroutine that belongs to one entity and is bound to a name in the table at the end. The
// coroutines do not call each other but leave flags in the entities' extra fields: a teleporter
// raises "teleported" for the win tracker, a chess piece raises "done" for the chess controller,
// and a scroll adds to its counter. Because others read these flags between ticks, the point at
// which one is set, before or after a wait, is part of the behaviour.
void restart(Store& store, const EntityPtr& e, std::string_view anim, bool loop) {
    animation_start(e, Name(anim), std::nullopt, store.tick_ts, loop, std::nullopt, true);
}
Task<> wait_frames(Store& store, double frames) {
    co_await y_wait(store, fts(frames));
}
// Entities already on their way out are skipped, so a caller does not hold on to one that is about
// to go. Gives an empty pointer when none is left.
EntityPtr first_of(const Store& store, std::string_view tmpl) {
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() == tmpl && !e->pending_removal) return e;
    }
    return {};
}
// Matches any part of the name, which lets one text find both the left and the right teleporter.
std::vector<EntityPtr> all_containing(const Store& store, std::string_view text) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view().find(text) != std::string_view::npos) out.push_back(e);
    }
    return out;
}

// ---- Teleporters ----

bool marked(const Store& store, const EntityPtr& enemy, const std::optional<Name>& mark) {
    // Without a mark template nobody counts as marked, so no enemy is held back on that ground.
    if (!mark) return false;
    for (const auto& [id, e] : store.entities) {
        if (e->modifier && e->template_name == *mark && e->modifier->target_id == enemy->id) return true;
    }
    // A mark queued in this same tick is still pending. Looking here too keeps the second
    // teleporter from choosing an enemy that the first has just claimed.
    for (const EntityPtr& e : store.pending_inserts) {
        if (e->modifier && e->template_name == *mark && e->modifier->target_id == enemy->id) return true;
    }
    return false;
}

// Leaves out enemies that ban teleporting and those that already carry the mark. The result holds
// for this tick only, so callers ask again after a wait.
std::vector<EntityPtr> teleport_candidates(const Store& store, Vec2 exit, double radius, const std::optional<Name>& mark) {
    const TargetFilter filter = [&store, &mark](const EntityPtr& e, Vec2) {
        return !(e->vis && (e->vis->bans & F_TELEPORT)) && !marked(store, e, mark);
    };
    return find_enemies_in_range(store, store.entities, exit, 0, radius, 0, 0, filter);
}

// Ties a modifier to its target and source by id. With no template name, no database or no
// modifier component nothing is queued and the result is empty.
EntityPtr make_mod(Store& store, const std::optional<Name>& tmpl, const EntityPtr& target, const EntityPtr& source) {
    EntityPtr m = tmpl && store.services.db ? store.services.db->create_entity(tmpl->view()) : EntityPtr();
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = source->id;
    queue_insert(store, m);
    return m;
}

Task<> teleport_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    // The flag is lowered before the search for exits, so the tracker reads false even from a
    // teleporter that finds none and stops.
    self->extra.set("teleported", false);
    std::vector<EntityPtr> exits;
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() == "decal_defend_point5") exits.push_back(e);
    }
    if (exits.empty()) co_return;
    // The side comes from the template name; a name without this ending counts as the right one.
    const bool left = self->template_name.view().ends_with("_left");
    EntityPtr guarded = exits.front();
    // Each teleporter works out its exit alone, yet the two must not pick the same. With exits at
    // x 100 and 900 the left one takes 100 and the other 900. Only the first two exits are
    // weighed, and a single exit is guarded by both.
    if (exits.size() > 1) {
        const EntityPtr& a = exits[0];
        const EntityPtr& b = exits[1];
        const EntityPtr& smaller = a->pos->x < b->pos->x ? a : b;
        const EntityPtr& other = a->pos->x < b->pos->x ? b : a;
        // At equal x the comparison cannot part them, so the place in the list does: the left one
        // takes the second exit and the other the first.
        if (a->pos->x == b->pos->x) {
            guarded = left ? b : a;
        } else {
            guarded = left ? smaller : other;
        }
    }
    const Vec2 exit{guarded->pos->x, guarded->pos->y};
    const std::optional<Name> mark = name_field(f, "mod_mark");
    const std::optional<Name> teleport = name_field(f, "mod_teleport");
    const double radius = f.get("radius").number_or(40);
    const auto max_targets = static_cast<std::size_t>(f.get("max_targets").number_or(4));
    const double cooldown = f.get("cooldown").number_or(35);

    EntityPtr book = store.services.db ? store.services.db->create_entity(f.get("book_t").string_or("")) : EntityPtr();
    if (book) {
        book->pos->x = 512;
        book->pos->y = 384;
        // The animation clock starts now; otherwise the sprite would count from the time stored in
        // its template.
        if (book->render && !book->render->sprites.empty()) book->render->sprites.front()->ts = store.tick_ts;
        queue_insert(store, book);
        // The exit is not watched until the book has finished opening.
        co_await play(store, book, "active");
        start(book, "idle_active");
    }
    while (true) {
        // An enemy within 50 of the exit sets it off, but the later pick reaches twice the radius
        // field, 80 by default, and so takes in those following behind. While nobody is near, the
        // check runs once every 10 frames.
        if (teleport_candidates(store, exit, 50, mark).empty()) {
            co_await wait_frames(store, 10);
            continue;
        }
        if (book) restart(store, book, "run", false);
        co_await wait_frames(store, 5);
        if (EntityPtr fx = store.services.db ? store.services.db->create_entity(f.get("decal_teleport").string_or(""))
                                             : EntityPtr()) {
            fx->pos->x = exit.x;
            fx->pos->y = exit.y;
            if (fx->render && !fx->render->sprites.empty()) fx->render->sprites.front()->ts = store.tick_ts;
            queue_insert(store, fx);
        }
        co_await wait_frames(store, 5);
        // Ten frames have passed since the trigger, so the enemies are gathered anew. The list may
        // now be empty, and the cooldown runs all the same.
        const std::vector<EntityPtr> targets = teleport_candidates(store, exit, radius * 2, mark);
        // The marks go on in one go before the first enemy is sent, because the sending below
        // waits between enemies and the other teleporter could choose them meanwhile.
        for (std::size_t i = 0; i < targets.size() && i < max_targets; ++i) make_mod(store, mark, targets[i], self);
        std::size_t sent = 0;
        for (const EntityPtr& enemy : targets) {
            if (sent >= max_targets) break;
            // The slot is counted before the check for death, which keeps the sending to the
            // enemies marked above. With a limit of 4 and 6 targets, a death among the first four
            // means three are sent and the fifth, who has no mark, stays.
            ++sent;
            if (!enemy->health || enemy->health->dead) continue;
            queue_sound(store, name_field(f, "sound_teleport"));
            make_mod(store, teleport, enemy, self);
            // Stays up for the rest of the play, since the tracker asks only at the end.
            self->extra.set("teleported", true);
            co_await wait_frames(store, 2);
        }
        if (book) {
            co_await y_animation_wait(store, book);
            restart(store, book, "off", false);
        }
        co_await y_wait(store, cooldown);
        queue_sound(store, name_field(f, "sound_recharge"));
        if (book) {
            co_await play(store, book, "active");
            start(book, "idle_active");
        }
    }
}

Task<> masterclass_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Gathered once at the start. The pointers keep the controllers readable until the win,
    // however late it comes.
    const std::vector<EntityPtr> teleporters = all_containing(store, "controller_stage_02_teleport");
    while (true) {
        if (store.waves_finished && !enemies_remain(store) && store.level_mode == GAME_MODE_CAMPAIGN) {
            bool used = false;
            // One raised flag is enough to rule out the signal, and it also covers a teleporter
            // that was used much earlier.
            for (const EntityPtr& t : teleporters) used = used || t->extra.get("teleported").truthy();
            if (!used) {
                emit_signal(store, "masterclass-stage02", static_cast<double>(self->id));
                queue_remove(store, self);
                co_return;
            }
        }
        co_await next_tick();
    }
}

// ---- Scrolls ----

Task<> scroll_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // Returns once the tap has been dealt with, so the scroll is counted after that and not when
    // it appears.
    co_await animation_on_tap_update(self, store, script);
    // Without a counter the scroll still goes away, just uncounted.
    if (const EntityPtr counter = first_of(store, self->extra.get("scrolls_controller_t").string_or(""))) {
        counter->extra.set("scrolls_obtained", counter->extra.get("scrolls_obtained").number_or(0) + 1);
    }
    queue_remove(store, self);
}

Task<> scrolls_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // With an amount of 3 the counter waits at 0, 1 and 2 and leaves at 3. A missing amount reads
    // as 0, and it leaves at once.
    while (self->extra.get("scrolls_obtained").number_or(0) < self->extra.get("amount_for_achievement").number_or(0))
        co_await next_tick();
    queue_remove(store, self);
}

// ---- Chess ----

bool chess_insert(const EntityPtr& self, Store& store, MainScript&) {
    const std::string controller(self->extra.get("controller_t").string_or(""));
    bool found = false;
    for (const auto& [id, e] : store.entities) found = found || e->template_name.view() == controller;
    // Pieces inserted in the same tick find the controller here, while it is still pending.
    // Without this look each of them would queue its own.
    for (const EntityPtr& e : store.pending_inserts) found = found || e->template_name.view() == controller;
    if (!found && store.services.db) {
        if (EntityPtr c = store.services.db->create_entity(controller)) queue_insert(store, c);
    }
    return true;
}

void set_depth(const EntityPtr& e, double z) {
    if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->z = z;
}

Task<> chess_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::string own(self->template_name.view());
    EntityPtr black;
    std::vector<EntityPtr> others;
    for (const auto& [id, e] : store.entities) {
        if (e == self) continue;
        const std::string_view name = e->template_name.view();
        // The black partner carries the white piece's full name and more:
        // decal_stage_02_chess_rook finds decal_stage_02_chess_rook_black. A new piece whose name
        // contains another's would be taken for its partner.
        if (name != own && name.find(own) != std::string_view::npos) {
            black = e;
        } else if (name.find("decal_stage_02_chess") != std::string_view::npos) {
            others.push_back(e);
        }
    }
    // The partner may not have joined the live entities yet when this piece starts.
    for (const EntityPtr& e : store.pending_inserts) {
        const std::string_view name = e->template_name.view();
        if (e != self && name != own && name.find(own) != std::string_view::npos) black = e;
    }
    // The piece is freed before its miss animation starts, so another one can be chosen while it
    // plays. The lambda is itself a coroutine and works through its captures, so it has to be
    // awaited within this function.
    const auto deselect = [&]() -> Task<> {
        self->extra.set("activated", false);
        queue_sound(store, name_field(self->extra, "sound_miss"));
        co_await play(store, self, "miss");
        start(self, "idle");
    };
    const auto tell_others = [&]() {
        bool any = false;
        for (const EntityPtr& o : others) {
            // The short circuit skips only the reading of the flag; the wrong_piece mark reaches
            // every piece in the list.
            any = any || o->extra.get("activated").truthy();
            o->extra.set("wrong_piece", true);
        }
        return any;
    };
    start(self, "idle");
    while (true) {
        // Another piece's tap left this mark. A piece that was not selected just clears it, and a
        // selected one drops its selection.
        if (self->extra.get("wrong_piece").truthy()) {
            self->extra.set("wrong_piece", false);
            if (self->extra.get("activated").truthy()) co_await deselect();
        }
        if (tapped(*self)) {
            clear_tap(*self);
            // While another piece is selected the tap only drops that one. With none selected
            // elsewhere it turns this piece on or off.
            if (!tell_others()) {
                if (self->extra.get("activated").truthy()) {
                    co_await deselect();
                } else {
                    queue_sound(store, name_field(self->extra, "sound_select"));
                    // Set before the animation, so that a tap on another piece during it already
                    // sees this one as selected.
                    self->extra.set("activated", true);
                    co_await play(store, self, "activate");
                    start(self, "activeidle");
                }
            }
        }
        // Each white piece listens for its own black partner only. With the knight selected and
        // the black rook tapped, it is the white rook's coroutine that marks the knight as wrong,
        // and the knight then drops itself.
        if (black && tapped(*black)) {
            clear_tap(*black);
            tell_others();
            if (self->extra.get("activated").truthy()) {
                // Lowered before the capture plays, so the next piece can be chosen without
                // waiting for this one to finish.
                self->extra.set("activated", false);
                queue_sound(store, name_field(self->extra, "sound_valid"));
                restart(store, self, "attacking", false);
                // The waits add up along the attack animation. The explosion sounds at frame 41
                // (34 + 7) for the bishop and rook and at frame 81 for the knight, with depth
                // changes at 34 or 41 so that the moving piece is drawn in the right order.
                co_await wait_frames(store, 34);
                const bool knight = own.find("knight") != std::string::npos;
                const bool bishop = own.find("bishop") != std::string::npos;
                if (knight) set_depth(self, Z_OBJECTS);
                if (bishop) set_depth(self, Z_OBJECTS + 2);
                co_await wait_frames(store, 7);
                if (own.find("rook") != std::string::npos) set_depth(self, Z_OBJECTS - 1);
                if (knight) co_await wait_frames(store, 40);
                queue_sound(store, name_field(self->extra, "sound_explosion"));
                co_await y_animation_wait(store, self);
                start(self, "idledone");
                // Raised after the animation has ended, so the checkmate cannot come before the
                // last capture is seen. The piece then stops listening for taps.
                self->extra.set("done", true);
                co_return;
            }
        }
        co_await next_tick();
    }
}

Task<> chess_controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<EntityPtr> pieces;
    for (const char* key : {"bishop_t", "knight_t", "rook_t"}) {
        if (EntityPtr p = first_of(store, self->extra.get(key).string_or(""))) pieces.push_back(p);
    }
    // With a piece missing the puzzle cannot be completed, so the controller stops without a
    // signal.
    if (pieces.size() < 3) co_return;
    std::size_t i = 0;
    while (true) {
        // One piece is looked at per tick, and one that is not done sends the count back to the
        // start. When the three are done the count goes 1, 2, 3 over three ticks and the signal
        // follows.
        if (pieces[i]->extra.get("done").truthy()) {
            ++i;
            if (i == pieces.size()) break;
        } else {
            i = 0;
        }
        co_await next_tick();
    }
    emit_signal(store, "checkmate-stage02", static_cast<double>(self->id));
    queue_remove(store, self);
}

// ---- Apprentices ----

Task<> mage_leave(Store& store, EntityPtr self) {
    // A random wait of up to two seconds keeps the apprentices from vanishing together.
    co_await y_wait(store, irand(store, 0, 2));
    co_await play(store, self, "tpout");
    queue_remove(store, self);
}

Task<> mage_2_update(EntityPtr self, Store& store, Ref<MainScript>) {
    double ts = store.tick_ts;
    double delay = irand(store, 3, 7);
    start(self, "idle");
    while (store.wave_group_number < 1) {
        if (time_passed(store.tick_ts - ts, delay)) {
            co_await play(store, self, "animeveryxseconds");
            start(self, "idle");
            // The next delay runs from the end of the animation, not from its start.
            ts = store.tick_ts;
            delay = irand(store, 3, 7);
        }
        co_await next_tick();
    }
    co_await mage_leave(store, self);
}

Task<> mage_idles(EntityPtr self, Store& store, const char* first, const char* second) {
    while (store.wave_group_number < 1) {
        const char* anim = store_random(store).real() < 0.5 ? first : second;
        // Plays the chosen idle up to three times before the wave is checked again, so an
        // apprentice finishes his idle before leaving.
        co_await play(store, self, anim, irand(store, 1, 3));
        co_await next_tick();
    }
    co_await mage_leave(store, self);
}

Task<> mage_3_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await mage_idles(self, store, "idle", "idle2");
}

Task<> mage_4_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await mage_idles(self, store, "idle1", "idle2");
}

// ---- Tap decorations ----

Task<> wait_tap(Store& store, EntityPtr self) {
    while (!tapped(*self)) co_await next_tick();
    (void)store;
}

Task<> ravere_update(EntityPtr self, Store& store, Ref<MainScript>) {
    start(self, "idle");
    co_await wait_tap(store, self);
    clear_tap(*self);
    // Taps are shut out while the animation runs and let in again for the second one. After that
    // he stays closed for good.
    set_clickable(*self, false);
    queue_sound(store, name_field(self->extra, "sound_t1"));
    co_await play(store, self, "tap1");
    start(self, "idle2");
    set_clickable(*self, true);
    co_await wait_tap(store, self);
    clear_tap(*self);
    set_clickable(*self, false);
    queue_sound(store, name_field(self->extra, "sound_t2"));
    // The moment is fixed before the animation starts, so the cheer comes 205 frames after the tap
    // sound. If the animation lasts longer, it follows straight after.
    const double cheer_at = store.tick_ts + fts(205);
    co_await play(store, self, "tap2");
    start(self, "idle_end");
    while (!time_reached(store.tick_ts, cheer_at)) co_await next_tick();
    queue_sound(store, name_field(self->extra, "sound_t2_cheer"));
}

Task<> book_update(EntityPtr self, Store& store, Ref<MainScript>) {
    restart(store, self, "loop", true);
    bool showing_tap = false;
    while (true) {
        // Taps are not looked at until the tap animation has ended, so it is never cut short by a
        // second tap.
        if (!showing_tap && tapped(*self)) {
            queue_sound(store, name_field(self->extra, "sound"));
            clear_tap(*self);
            restart(store, self, "tap", false);
            showing_tap = true;
        } else if (showing_tap && animation_finished(store, self)) {
            restart(store, self, "loop", true);
            showing_tap = false;
        }
        co_await next_tick();
    }
}

// Takes two taps in order: the first returns to the loop, the second ends it for good. Clicks are
// shut off during both animations, and the closing sound is timed 121 frames from the second tap.
Task<> merlin_update(EntityPtr self, Store& store, Ref<MainScript>) {
    restart(store, self, "loop", true);
    co_await wait_tap(store, self);
    clear_tap(*self);
    set_clickable(*self, false);
    queue_sound(store, name_field(self->extra, "sound_p1"));
    co_await play(store, self, "tap");
    restart(store, self, "loop", true);
    set_clickable(*self, true);
    co_await wait_tap(store, self);
    clear_tap(*self);
    set_clickable(*self, false);
    queue_sound(store, name_field(self->extra, "sound_p1"));
    const double second_at = store.tick_ts + fts(121);
    co_await play(store, self, "start");
    start(self, "end");
    while (!time_reached(store.tick_ts, second_at)) co_await next_tick();
    queue_sound(store, name_field(self->extra, "sound_p2"));
}

Task<> wisp_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->hidden = false;
        co_await play(store, self, "run", irand(store, 1, 3));
        if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->hidden = true;
        co_await wait_frames(store, irand(store, 0, 150));
        // The random pause can be 0 frames, and this wait makes sure that the loop still gives up
        // a tick each round.
        co_await next_tick();
    }
}

}  // namespace

void register_stage_02_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_02_teleport"].update = &teleport_update;
    s["controller_stage_02_masterclass_achievement_tracker"].update = &masterclass_update;
    s["decal_stage_02_scroll"].update = &scroll_update;
    s["controller_stage_02_scrolls"].update = &scrolls_update;
    s["decal_stage_02_chess"].insert = &chess_insert;
    // The pieces need both entries: the insert step brings in the controller that update's "done"
    // flags are meant for.
    s["decal_stage_02_chess"].update = &chess_update;
    s["controller_stage_02_chess"].update = &chess_controller_update;
    s["decal_stage_02_mage_2"].update = &mage_2_update;
    s["decal_stage_02_mage_3"].update = &mage_3_update;
    s["decal_stage_02_mage_4"].update = &mage_4_update;
    s["decal_stage_02_ravere"].update = &ravere_update;
    s["decal_stage_02_book"].update = &book_update;
    s["decal_stage_02_merlin"].update = &merlin_update;
    s["decal_stage_02_wisp"].update = &wisp_update;
}

}  // namespace zq::game
