// Stage 1's objects: the farm decorations that answer taps, the king on his
// balcony, the hero's portal entrance, the lesson driver of the tutorial and
// the two small helpers the first terrain's stages place.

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
#include "framework/world/paths.hpp"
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

// Gives the first live match in the store's own iteration order, so with several entities of one
// template the caller can't choose which. An absent name gives an empty pointer, as does no match,
// and entities already marked for removal are passed over. Callers must test the result.
EntityPtr first_of(const Store& store, std::optional<Name> tmpl) {
    if (!tmpl) return {};
    for (const auto& [id, e] : store.entities) {
        if (e->template_name == *tmpl && !e->pending_removal) return e;
    }
    return {};
}

// The mirror of the editor's flip.
void apply_editor_flip(const EntityPtr& e) {
    // A missing flip field reads as 0 and leaves the sprite alone. The flag is only ever set here,
    // not cleared, and it reaches the first sprite alone.
    if (e->editor && e->render && !e->render->sprites.empty() && e->editor->extra.get("flip").number_or(0) > 0)
        e->render->sprites.front()->flip_x = true;
}

bool sheep_insert(const EntityPtr& self, Store&, MainScript&) {
    apply_editor_flip(self);
    return true;
}

// One loop pass per tick handles, in this order, a tap, the end of a running animation and the
// next meal. The two flags say which one-shot animation is running, and at most one of them is
// true at a time.
Task<> sheep_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double taps_to_explode = self->extra.get("taps_to_explode").number_or(1);
    // Read once, before the loop, so a later change of the feature table doesn't reach a sheep
    // that is already running.
    const bool censored = store.services.features && store.services.features->get("censored_cn").truthy();
    double taps = 0;
    double meal_ts = store.tick_ts;
    double delay = fts(irand(store, 90, 210));
    bool eating = false;
    bool tapping = false;
    start(self, "idle");
    while (true) {
        if (tapped(*self)) {
            // Cleared in the censored case too. There the tap is swallowed without being counted,
            // and the sheep just goes on idling and eating.
            clear_tap(*self);
            if (!censored) {
                ++taps;
                // With taps_to_explode at 3, taps one and two play "tap" and the third gets here.
                // The coroutine stays inside play until the death animation is over, so no further
                // tap is counted before the removal.
                if (taps >= taps_to_explode) {
                    queue_sound(store, name_field(self->extra, "sound"));
                    co_await play(store, self, "death");
                    queue_remove(store, self);
                    co_return;
                }
                animation_start(self, Name("tap"), std::nullopt, store.tick_ts, false, std::nullopt, true);
                tapping = true;
                // A tap cuts a meal short. Dropping this flag leaves the finish check below to
                // answer for the tap animation alone.
                eating = false;
            }
        }
        if ((tapping || eating) && animation_finished(store, self)) {
            tapping = eating = false;
            start(self, "idle");
        }
        // The meal clock keeps running during a tap animation but can't interrupt it. A meal that
        // fell due meanwhile starts on the tick the tap ends, replacing the idle begun just above.
        if (!tapping && time_passed(store.tick_ts - meal_ts, delay)) {
            meal_ts = store.tick_ts;
            delay = fts(irand(store, 90, 210));
            animation_start(self, Name("eat"), std::nullopt, store.tick_ts, false, std::nullopt, true);
            eating = true;
        }
        co_await next_tick();
    }
}

Task<> worker_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double lo = self->extra.get("random_wait_min").number_or(1);
    // The lower bound doubles as the default for the upper one, so with random_wait_max missing
    // the pause has a fixed length.
    const double hi = self->extra.get("random_wait_max").number_or(lo);
    while (true) {
        co_await play(store, self, "run", irand(store, 1, 3));
        start(self, "idle");
        co_await y_wait(store, frandom(store, lo, hi));
        // Guarantees one tick per round even if the animation and the pause both end at once;
        // without it such a round could spin without yielding.
        co_await next_tick();
    }
}

Task<> stone_update(EntityPtr self, Store& store, Ref<MainScript>) {
    int taps = 0;
    while (true) {
        if (tapped(*self)) {
            clear_tap(*self);
            // The stone can't be clicked while it reacts, so a burst of clicks counts as one tap.
            // The first two taps restore this after their animation; the third leaves it off for
            // good.
            set_clickable(*self, false);
            ++taps;
            if (taps < 3) {
                queue_sound(store, name_field(self->extra, "sound_tap"));
                co_await play(store, self, "action_1");
                start(self, "idle");
                set_clickable(*self, true);
            } else {
                queue_sound(store, name_field(self->extra, "sound_break"));
                animation_start(self, Name("action_2"), std::nullopt, store.tick_ts, false, std::nullopt, true);
                // Sets the flag that merchant_update polls every tick, which is how breaking the
                // stone starts the merchant's scene. With no merchant on the stage the stone still
                // breaks.
                if (const EntityPtr merchant = first_of(store, name_field(self->extra, "merchant_t")))
                    merchant->extra.set("broken_cart", true);
                // The worker vanishes 7 frames into the breaking animation, not at its end. The
                // wait further down covers what is left of the same animation.
                co_await y_wait(store, fts(7));
                if (const EntityPtr worker = first_of(store, name_field(self->extra, "injure_worker_t")))
                    queue_remove(store, worker);
                co_await y_animation_wait(store, self);
                start(self, "idle_2");
                co_return;
            }
        }
        co_await next_tick();
    }
}

// Swaps between two idle poses until stone_update sets broken_cart, then plays the closing scene
// once and ends. The flag is looked at every tick, so the scene can cut a pose short.
Task<> merchant_update(EntityPtr self, Store& store, Ref<MainScript>) {
    double ts = store.tick_ts;
    double delay = irand(store, 2, 4);
    bool second = false;
    while (!self->extra.get("broken_cart").truthy()) {
        if (time_passed(store.tick_ts - ts, delay)) {
            ts = store.tick_ts;
            delay = irand(store, 2, 4);
            // Starts out false, so the first swap goes to idle_2 and the next one back to idle_1.
            second = !second;
            start(self, second ? "idle_2" : "idle_1");
        }
        co_await next_tick();
    }
    animation_start(self, Name("action"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    // The signal goes out 2 seconds into the action animation; the last wait then covers the
    // remainder.
    co_await y_wait(store, 2);
    emit_signal(store, "my-cabbages-stage01");
    co_await y_animation_wait(store, self);
}

Task<> statue_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Looked up once, when the statue starts. If no worker is in the store by then, the statue
    // answers taps alone for the rest of the stage.
    const EntityPtr worker = first_of(store, name_field(self->extra, "worker_t"));
    int count = 0;
    while (true) {
        if (tapped(*self)) {
            // Runs 1, 2, 3 and then 1 again: from 3, 3 % 3 + 1 is 1. The number picks the tap
            // animation, the resting pose after it and, at 3, the worker's other action.
            count = count % 3 + 1;
            queue_sound(store, name_field(self->extra, "sound_tap"));
            if (worker) animation_start(worker, Name(count < 3 ? "action_1" : "action_2"), std::nullopt, store.tick_ts, false,
                                        std::nullopt, true);
            co_await play(store, self, "tap_" + std::to_string(count));
            start(self, count == 1 ? "idle_1" : count == 2 ? "idle_2" : "idle");
            // The worker goes back to idle when the statue's animation ends, whether or not his
            // own has finished.
            if (worker) start(worker, "idle");
            // Taps made during the statue's own animation are lost.
            clear_tap(*self);
        }
        co_await next_tick();
    }
}

Task<> cow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    int taps = 0;
    while (true) {
        if (tapped(*self)) {
            ++taps;
            co_await play(store, self, "tap");
            start(self, "idle", false);
            // Cleared after the animation, not before it, so clicks made while the cow is reacting
            // are dropped and three separate taps are needed.
            clear_tap(*self);
            // The third tap plays its normal reaction first and then the discovery. The signal is
            // sent before the removal is queued.
            if (taps == 3) {
                queue_sound(store, name_field(self->extra, "sound_discover"));
                co_await play(store, self, "action");
                emit_signal(store, "cow-ard-spies-stage01");
                queue_remove(store, self);
                co_return;
            }
        }
        co_await next_tick();
    }
}

// A missing table gives the zero vector and a missing coordinate gives 0, so optional offsets need
// no check by the caller.
Vec2 vec_field(const FreeFields& f, std::string_view key) {
    const Table* t = f.get(key).if_table();
    return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : Vec2{};
}

// Enters once, then loops: wait out the cooldown, find a target, draw a projectile, wind up, aim
// again, release, laugh. The throw table lives in the entity's own fields, and its ts entry is the
// cooldown clock this loop reads and writes. Without that table he neither appears nor throws.
Task<> king_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Table* throw_rec = self->extra.get("throw").if_table();
    if (!throw_rec) co_return;
    // In a campaign he stays away until the first wave group; in other modes he enters straight
    // away.
    if (store.level_mode == GAME_MODE_CAMPAIGN) {
        while (store.wave_group_number < 1) co_await next_tick();
    }
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->hidden = false;
    co_await play(store, self, "entrance");
    start(self, "idle");
    const Vec2 king = Vec2{self->pos->x, self->pos->y} + vec_field(self->extra, "king_offset");
    // Ranges are measured from this point, balcony_height below him, while projectiles leave from
    // the king's own position.
    const Vec2 ground{king.x, king.y - self->extra.get("balcony_height").number_or(0)};
    const double min_range = self->extra.get("min_range").number_or(0);
    const double max_range = self->extra.get("max_range").number_or(0);
    const auto flags = static_cast<std::uint32_t>(throw_rec->get("vis_flags").number_or(0));
    const auto bans = static_cast<std::uint32_t>(throw_rec->get("vis_bans").number_or(0));
    // Used twice per throw, before the wind-up and at the release. It captures locals by
    // reference, which holds because they live in the same coroutine frame.
    const auto search = [&]() -> EntityPtr {
        const std::optional<ForemostEnemy> f =
            find_foremost_enemy(store, store.entities, ground, min_range, max_range, std::nullopt, flags, bans);
        return f ? f->enemy : EntityPtr();
    };
    while (true) {
        co_await next_tick();
        const double cooldown = throw_rec->get("cooldown").number_or(2);
        if (!time_passed(store.tick_ts - throw_rec->get("ts").number_or(0), cooldown)) continue;
        EntityPtr target = search();
        if (!target) {
            // With nobody in range, the clock is set so that the next search comes about 10 frames
            // later instead of on every tick. With a cooldown of 2 the elapsed time becomes 2 -
            // fts(10). The tiny subtraction leaves it just above the cooldown when those frames
            // are over, so rounding can't hold it back.
            throw_rec->set("ts", store.tick_ts - cooldown + fts(10) - 0.000001);
            continue;
        }
        const Table* chances = throw_rec->get("bullet_chances").if_table();
        const double r = store_random(store).real();
        double acc = 0;
        std::string suffix = "_anvil";
        std::string anim = "attack_1";
        const char* suffixes[] = {"_anvil", "_bust", "_sheep"};
        for (std::size_t i = 0; chances && i < 3; ++i) {
            // The chances add up to a running threshold. With 0.5, 0.3 and 0.2, a draw of 0.6
            // fails 0.5 but passes 0.8, giving "_bust" and "attack_2". If the table is missing or
            // its sum stays at or below the draw, the anvil and attack_1 set above remain.
            acc += chances->at(i + 1).number_or(0);
            if (r < acc) {
                suffix = suffixes[i];
                anim = "attack_" + std::to_string(i + 1);
                break;
            }
        }
        animation_start(self, Name(anim), std::nullopt, store.tick_ts, false, 1, true);
        // The cooldown counts from the start of the wind-up, not from the release.
        throw_rec->set("ts", store.tick_ts);
        co_await y_wait(store, throw_rec->get("shoot_time").number_or(0));
        // The foremost enemy may have changed during the wind-up. If the search now finds nobody,
        // the throw still goes to the first target.
        if (EntityPtr again = search()) target = again;
        Vec2 to{target->pos->x, target->pos->y};
        if (store.services.path_db && target->nav_path) {
            // Aims at the node with the enemy's own path and node index but with the middle part
            // fixed at 1, so the landing point can differ from where the enemy stands. Its
            // position is the fallback when there is no path data or no such node.
            const PathAddress node{static_cast<int>(target->nav_path->pi), 1, static_cast<int>(target->nav_path->ni)};
            if (const std::optional<Vec2> p = store.services.path_db->node_pos(node)) to = *p;
        }
        const std::string bullet_t = std::string(throw_rec->get("bullet").string_or("")) + suffix;
        // If the projectile can't be created or has no bullet part, nothing is thrown, yet the
        // sounds and waits below still run.
        if (EntityPtr b = store.services.db ? store.services.db->create_entity(bullet_t) : EntityPtr(); b && b->bullet) {
            const Table* off = throw_rec->get("bullet_start_offset").if_table();
            const Vec2 from = king + (off ? Vec2{off->get("x").number_or(0), off->get("y").number_or(0)} : Vec2{});
            b->pos->x = from.x;
            b->pos->y = from.y;
            b->bullet->from = from;
            b->bullet->to = to;
            b->bullet->source_id = self->id;
            queue_insert(store, b);
        }
        queue_sound(store, name_field(self->extra, "sound_attack"));
        co_await y_wait(store, self->extra.get("wait_laugh").number_or(0));
        queue_sound(store, name_field(self->extra, "sound_laugh"));
        // Holds the loop until the attack animation is over, so even a very short cooldown can't
        // start a second throw on top of it.
        co_await y_animation_wait(store, self);
    }
}

// An empty result means no name, no database or no entity made from the template; nothing is
// queued then.
EntityPtr insert_animation(Store& store, std::optional<Name> tmpl, Vec2 at) {
    EntityPtr e = tmpl && store.services.db ? store.services.db->create_entity(tmpl->view()) : EntityPtr();
    if (!e) return e;
    e->pos->x = at.x;
    e->pos->y = at.y;
    // Stamps the sprite with the current time, so its animation counts from the insertion.
    if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->ts = store.tick_ts;
    queue_insert(store, e);
    return e;
}

Task<> zudova_intro_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 at{self->pos->x, self->pos->y};
    // Both waits below measure from this moment, not from each other: the phrase comes at frame
    // 220 and the hero at frame 269, 49 frames later.
    const double start_ts = store.tick_ts;
    queue_sound(store, name_field(self->extra, "sound"));
    emit_signal(store, "show-curtains");
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    insert_animation(store, name_field(self->extra, "portal_t"), at);
    insert_animation(store, name_field(self->extra, "zudova_t"), at);
    while (!time_reached(store.tick_ts - start_ts, fts(220))) co_await next_tick();
    queue_sound(store, name_field(self->extra, "sound_phrase"));
    while (!time_reached(store.tick_ts - start_ts, fts(269))) co_await next_tick();
    // The playable hero is inserted where the portal and the entrance animation were placed,
    // starting with no experience and an empty skill table.
    const std::string key(self->extra.get("hero_key").string_or("hero_zudova"));
    (void)insert_hero_zq5(store, key, at, Value(Table::make_record({{"xp", 0.0}, {"skills", Value(Table::make())}})));
    // These three undo the signals sent at the start. The coroutine must reach them, or the
    // curtains and the cinematic state stay on.
    emit_signal(store, "hide-curtains");
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
}

bool has_built(const Store& store, std::string_view tmpl) {
    for (const auto& [id, e] : store.entities) {
        // Build spots carry a tower part as well, so the holder check keeps an empty spot from
        // counting as a tower.
        if (e->tower && !e->tower_holder && e->template_name.view() == tmpl) return true;
    }
    return false;
}

// Takes the name without its prefix: "zudova" matches the template hero_zudova.
EntityPtr hero_named(const Store& store, const std::string& name) {
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() == "hero_" + name) return e;
    }
    return {};
}

// The lessons: the hero's entrance and the build lesson first, then one
// lesson per wave group; each waits for what the one before it needs.
Task<> lessons_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::string hero = "zudova";
    if (const Table* team = store.selected_team.if_table(); team && team->length() > 0) {
        const std::string first(team->at(1).string_or("hero_zudova"));
        // Cuts the five characters of "hero_", so "hero_zudova" becomes "zudova". A first team
        // entry without that prefix is ignored and the default stays.
        if (first.starts_with("hero_")) hero = first.substr(5);
    }
    const Vec2 spawn = vec_field(self->extra, "hero_spawn");
    const Vec2 walk = vec_field(self->extra, "hero_walk");
    emit_signal(store, "zq6-tutorial-start-tutorial");
    emit_signal(store, "zq6-tutorial-knights-look-right", "knights", 0.0, 0.0);
    co_await y_wait(store, 1);
    emit_signal(store, "zq6-tutorial-insert-hero", hero, spawn.x, spawn.y);
    emit_signal(store, "zq6-tutorial-sequence", "build-tower", hero);
    while (!has_built(store, "tower_archers_lvl1") && store.wave_group_number < 2) co_await next_tick();
    // The wait above also ends when the second wave group arrives, so the tower may not exist; the
    // archers are held back only if it does.
    if (has_built(store, "tower_archers_lvl1")) emit_signal(store, "zq6-tutorial-disable-archer-shoot");
    emit_signal(store, "zq6-tutorial-knights-turn-on-flip");
    while (!hero_named(store, hero) && !time_reached(store.tick_ts, 20)) co_await next_tick();
    // The wait before this compares the stage clock itself with 20, not the time since the lesson
    // began. After a slow build lesson it ends at once, and the move signal goes out whether or
    // not the hero is there.
    emit_signal(store, "zq6-tutorial-set-move-hero", hero, walk.x, walk.y);
    while (store.wave_group_number < 2) co_await next_tick();
    // From here on, wave groups set the pace. A group that has already been reached makes its wait
    // fall through, so late lessons follow one another without a pause.
    emit_signal(store, "zq6-tutorial-sequence", "power-reinforcement", hero);
    emit_signal(store, "zq6-tutorial-reenable-archer-shoot");
    while (store.wave_group_number < 3) co_await next_tick();
    emit_signal(store, "zq6-tutorial-sequence", "power-rain-of-fire", hero);
    while (store.wave_group_number < 4) co_await next_tick();
    emit_signal(store, "zq6-tutorial-sequence", "drag-hero", hero);
    queue_remove(store, self);
}

}  // namespace

// Binds the coroutines above to their script names. Both sheep lines fill the same entry; the
// sheep alone has an insert step, for the editor's flip.
void register_stage_01_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["decal_terrain_1_sheep"].insert = &sheep_insert;
    s["decal_terrain_1_sheep"].update = &sheep_update;
    s["decal_stage_01_worker_2"].update = &worker_update;
    s["decal_stage_01_stone"].update = &stone_update;
    s["decal_stage_01_merchant"].update = &merchant_update;
    s["decal_stage_01_statue"].update = &statue_update;
    s["decal_stage_01_cow"].update = &cow_update;
    s["decal_stage_01_king"].update = &king_update;
    s["controller_stage_01_zudova_intro"].update = &zudova_intro_update;
    s["controller_stage_01_lessons"].update = &lessons_update;
}

}  // namespace zq::game
