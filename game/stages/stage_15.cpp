// Stage 15: the swamp. In the campaign a story: the witch's brew gives Lord
// Zeduravur his first corruption, the accusation his second (the wave sheet
// starts it), the tenth wave his third, and after the fourteenth he becomes
// the boss, whose death ends the stage. The first-edition mode plays the
// same corruptions without cinematics, iron mode starts him at his third
// look, and the other modes find the swamp corrupted and play the waves.
// And the wave report, the witch and her cauldron.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/entity_presence.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_15.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"
#include "game/stages/stages_13_15.hpp"

namespace zq::game {
namespace {

using stage_08_kit::flag;

// Where the hero form enters in every mode that brings him, and the point the masks, the mist and
// the wave report are put at.
constexpr Vec2 k_hero_pos{850, 324};
constexpr Vec2 k_centre{512, 384};
// Standing pictures of Zeduravur placed in the level. They go through remove_first once the hero
// himself is brought in, or he would be seen twice; the needs in stage_15_script name them too, so
// a rename has to reach the level.
constexpr const char* k_idle_1 = "decal_stage_15_lord_zeduravur_corrupt_level_1_idle";
constexpr const char* k_idle_3 = "decal_stage_15_lord_zeduravur_corrupt_level_3_idle";
constexpr int k_boss_path = 1;
constexpr int k_boss_node = 60;

// Tests before it yields, so a condition that already holds costs no tick. `done` is a reference,
// often to a temporary made at the call: await the task in the same expression that creates it, or
// the reference dangles.
Task<> y_until(const std::function<bool()>& done) {
    while (!done()) co_await next_tick();
}

// Takes away one entity at most, and an absent one is no error, which lets iron mode ask for both
// idle pictures.
void remove_first(Store& store, std::string_view t) {
    if (const EntityPtr e = s35_find(store, t)) queue_remove(store, e);
}

// Every mode but the campaign starts with the swamp already corrupted.
void corrupt_swamp(Store& store) {
    // With its tween off nothing fades the mask, and alpha 255 shows it in full from the first
    // frame. The campaign never comes here.
    for (const char* mask : {"decal_stage_15_mask_5", "decal_stage_15_mask_6"}) {
        EntityPtr m = make_at(store, mask, k_centre);
        if (!m) continue;
        if (m->tween) m->tween->disabled = true;
        if (m->render && !m->render->sprites.empty()) m->render->sprites.front()->alpha = 255;
        queue_insert(store, m);
    }
    if (EntityPtr mist = make_at(store, "decal_stage_15_mist", k_centre)) {
        queue_insert(store, mist);
        animation_start(mist, Name("loop"), std::nullopt, store.tick_ts, true, 1);
    }
    if (const EntityPtr d = s35_find(store, k_s15_decorations)) d->extra.set("disabled", false);
}

// Only files a request: `corrupt` makes y_s15_fight leave before his next blow. A dead Zeduravur
// is also told to respawn, since the story cannot go on without him.
void corrupt_zeduravur(const EntityPtr& z) {
    if (z->health && z->health->dead) z->extra.set("force_respawn", true);
    z->extra.set("corrupt", true);
    if (z->unit) z->unit->is_stunned = true;
}

// A `step` of 0 leaves the template's own corruption count alone; iron mode passes 3 to start at
// the third look. Never returns null: the callers use the result unchecked.
EntityPtr bring_zeduravur(Store& store, bool skip, int step) {
    EntityPtr z = insert_hero(store, k_s15_hero, k_hero_pos);
    if (!z) throw std::runtime_error("stage 15 cannot bring Lord Zeduravur");
    if (skip) z->extra.set("skip_cutscene", true);
    if (step > 0) z->extra.set("corrupt_count", static_cast<double>(step));
    return z;
}

// The report is the entity that hears the sheet's end of wave 14, so it has to be in the store
// before that event is sent. The callers keep the pointer to read its `no_more_enemies` flag.
EntityPtr add_wave_report(Store& store) {
    EntityPtr r = make_at(store, k_s15_wave_report, k_centre);
    if (!r) throw std::runtime_error("stage 15 cannot make its wave report");
    queue_insert(store, r);
    return r;
}

// The story's last wave is over: the sheet's fourteenth group or a later
// one has sent its last enemy, none is left, and no corruption runs.
bool last_wave_over(Store& store, const Entity& report, const Entity& z) {
    // Each test covers a gap in the others. With group 14 running and the field empty between two
    // spawns, the group number and the enemy count both pass, and only the report's flag holds the
    // boss back.
    return store.wave_group_number >= k_s15_story_groups && flag(report, "no_more_enemies") && !enemies_remain(store) &&
           !flag(z, "corrupting");
}

// Neither wave ends by itself, so each start here needs its s15_stop_wave: in the boss's death, or
// in y_boss_cinematic when he leaves alive.
void start_boss_waves(Store& store) {
    if (WaveDb* waves = wave_db_of(store)) {
        waves->start_manual_wave("BOSS1");
        waves->start_manual_wave("BOSS_BUBBLES");
    }
}

// Runs beside witch_update, which the `cinematic_start` flag sets off; the two keep step by their
// waits alone, so a changed wait here needs the same change there. `z` and `witch` must not be
// null.
Task<> y_opening(Store& store, const EntityPtr& z, const EntityPtr& witch) {
    const double length = witch->extra.get("cinematic_time").number_or(fts(230));
    witch->extra.set("cinematic_start", true);
    s35_pan(store, 0, {700, 400}, 2);
    co_await next_tick();
    std::vector<EntityPtr> team;
    // The chosen heroes sit under the keys 1 and 2. An empty slot, or a hero who is not on the
    // field, is passed over.
    if (const Table* selected = store.selected_team.if_table()) {
        for (double i : {1.0, 2.0}) {
            const std::string name(selected->get(i).string_or(""));
            if (const EntityPtr h = name.empty() ? EntityPtr() : s35_find(store, name)) team.push_back(h);
        }
    }
    // Held by a stun so that they stay put during the scene. The same list is released at the end,
    // so leaving this routine early would keep them stunned.
    for (const EntityPtr& h : team) {
        if (h->render && !h->render->sprites.empty()) h->render->sprites.front()->flip_x = true;
        if (h->unit) h->unit->is_stunned = true;
    }
    s35_open_cinematic(store);
    co_await y_wait(store, 0.5);
    // From his entry point (850, 324) this gives (844, 384). Both balloon points are taken once,
    // before the dialogue.
    const Vec2 above = where(*z) + Vec2{-6, 60};
    const Vec2 hers = point_of(free_field(*witch, "dialog_pos")).value_or(where(*witch));
    s15_balloon(store, "S15_INTRO_01", above);
    co_await y_wait(store, 3);
    s15_balloon(store, "S15_INTRO_02", hers);
    co_await y_wait(store, 3);
    s15_balloon(store, "S15_INTRO_03", above);
    co_await y_wait(store, 3);
    z->extra.set("start_intro", true);
    animation_start(z, Name("intro"), std::nullopt, store.tick_ts, false, 1);
    co_await y_wait(store, length);
    emit_signal(store, "hide-curtains");
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
    s35_pan(store, 1, {650, 425}, 1.3);
    for (const EntityPtr& h : team)
        if (h->unit) h->unit->is_stunned = false;
}

// The campaign asks for the last corruption in here, after the camera has reached him; the
// first-edition caller has already asked for it and passes false, which also leaves out camera,
// curtains and the outcome record.
Task<> y_boss_cinematic(Store& store, const EntityPtr& z, bool campaign) {
    const BuildTarget target = store.services.db ? store.services.db->target : BuildTarget{};
    const double zoom = OVm<double>(target, 1.0, 1.5);
    if (campaign) {
        s35_open_cinematic(store);
        s35_pan(store, 2, where(*z), zoom);
        co_await y_wait(store, 2.25);
        corrupt_zeduravur(z);
        // His rally sound is emptied first, because the rally set below is the script's and not
        // the player's.
        if (z->sound_events) z->sound_events->change_rally_point = Value();
        const Vec2 at = where(*z);
        // A new rally at the spot where he stands replaces any walk still ordered, so he does not
        // wander off while the camera is on him.
        z->nav_rally->new_ = true;
        z->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
        z->nav_rally->center = at;
    }
    // The hero form has to be gone before the boss is looked up; the lookup comes 52 frames later
    // and a missing boss stops the stage with an error.
    co_await y_until([&] { return !present(store, z); });
    co_await y_wait(store, fts(52));
    const EntityPtr boss = s35_find(store, k_s15_boss);
    if (!boss) throw std::runtime_error("stage 15 lacks its boss");
    // Read only once. The boss's y_entrance sets it after its first animation, when he already
    // stands near his start node, so this line must not run before that.
    const bool skipped = flag(*boss, "final_cinematic_skip_jump");
    if (campaign && !skipped) {
        const int path = static_cast<int>(boss->extra.get("start_path").number_or(k_boss_path));
        const int node = static_cast<int>(boss->extra.get("start_node").number_or(k_boss_node));
        const PathDb* paths = store.services.path_db;
        if (paths) s35_pan(store, 1, paths->node_pos({path, 1, node}).value_or(where(*boss)), zoom);
    }
    // The boss's entrance as seen from here: 43 frames and 3.6 seconds. A campaign boss who skips
    // the jump gets 3 seconds less, 43 frames and 0.6 seconds; outside the campaign the full time
    // is waited either way.
    const double entrance = fts(13) + fts(30) + 0.6 + 3;
    co_await y_wait(store, campaign && skipped ? entrance - 3 : entrance);
    if (campaign) {
        emit_signal(store, "hide-curtains");
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
    }
    emit_signal(store, "boss_fight_start", Value(static_cast<double>(boss->id)));
    start_boss_waves(store);
    // The flag is the last thing the boss's death sets, so a normal win waits for his death scene;
    // the second test catches a boss who left the store without dying.
    co_await y_until([&] { return flag(*boss, "bossfight_ended") || !present(store, boss); });
    // A boss that walked out never reaches the stop in its death: the boss
    // waves repeat without end, so they stop here or the stage never clears.
    if (!flag(*boss, "bossfight_ended")) {
        s15_stop_wave(store, "BOSS1");
        s15_stop_wave(store, "BOSS_BUBBLES");
    }
    // Has to be stored before this routine returns, because level15_update emits the won signal
    // right after it.
    if (campaign) {
        store.custom_game_outcome = Value(Table::make_record(
            {{"after_victory_screen", true}, {"next_item_name", "level_15_end"}, {"postpone_unload", true}}));
    }
}

// The report goes in first, ahead of any wave event. Witch and cauldron are checked here because
// y_opening and the skipping branch use them without a test.
Task<> y_campaign(Store& store) {
    const EntityPtr report = add_wave_report(store);
    const EntityPtr z = bring_zeduravur(store, false, 0);
    const EntityPtr witch = s35_find(store, k_s15_witch);
    const EntityPtr cauldron = s35_find(store, k_s15_cauldron);
    if (!witch || !cauldron) throw std::runtime_error("stage 15 lacks its witch or cauldron");
    remove_first(store, k_idle_1);
    if (!s35_cutscenes_skipped(store)) {
        co_await y_opening(store, z, witch);
    } else {
        // Without the opening, the state it would have left is set directly. The witch is hidden
        // and not removed; her routine keeps waiting for a `cinematic_start` that does not come.
        z->extra.set("skip_cutscene", true);
        animation_start(cauldron, Name("idle"), std::nullopt, store.tick_ts, true, 1);
        if (witch->render && !witch->render->sprites.empty()) witch->render->sprites.front()->hidden = true;
    }
    // At least 10, not exactly 10, so a group number that jumps past it still brings the third
    // corruption.
    co_await y_until([&] { return store.wave_group_number >= 10; });
    corrupt_zeduravur(z);
    co_await y_until([&] { return last_wave_over(store, *report, *z); });
    co_await y_boss_cinematic(store, z, true);
}

// No witch, curtains or dialogue: all three corruptions are asked for here, at groups 6 and 10 and
// after the last wave.
Task<> y_first_edition(Store& store) {
    const EntityPtr report = add_wave_report(store);
    const EntityPtr z = bring_zeduravur(store, true, 0);
    remove_first(store, k_idle_1);
    for (int group : {6, 10}) {
        // If group 10 arrives while the corruption of group 6 still runs, the second request waits
        // for its end, so the two do not merge into one.
        co_await y_until([&] { return store.wave_group_number >= group && !flag(*z, "corrupting"); });
        corrupt_zeduravur(z);
    }
    co_await y_until([&] { return last_wave_over(store, *report, *z); });
    corrupt_zeduravur(z);
    co_await y_boss_cinematic(store, z, false);
}

// Every mode ends at the same won signal, so each branch may return only when its stage is truly
// over.
Task<> level15_update(std::shared_ptr<StageScript>, Store& store) {
    const double mode = store.level_mode;
    if (mode != GAME_MODE_CAMPAIGN) corrupt_swamp(store);
    if (mode == GAME_MODE_CAMPAIGN) {
        co_await y_campaign(store);
    } else if (mode == GAME_MODE_ZQ1) {
        co_await y_first_edition(store);
    } else {
        if (mode == GAME_MODE_IRON) {
            (void)bring_zeduravur(store, true, 3);
            // The hero form has just been brought in, so the pictures that stood for him go. In
            // the remaining modes no hero form comes and they stay.
            remove_first(store, k_idle_3);
            remove_first(store, k_idle_1);
        }
        // Both tests are needed: the field can be empty between waves, and the last wave can be
        // sent while its enemies still walk.
        co_await y_until([&] { return store.waves_finished && !enemies_remain(store); });
    }
    emit_signal(store, k_s15_won_signal);
    s912_log(store, 15, LogLevel::debug, "-- WON");
}

// Manual hero insertion is on in iron mode alone, where level15_update brings Zeduravur itself.
void level15_init(StageScript& level, Store& store) {
    stage_68_insert_locations(level, store);
    level.manual_hero_insertion = store.level_mode == GAME_MODE_IRON;
    level.skippable_cutscenes = Value(true);
}

// ---- the wave report, the witch and the cauldron ----

void wave_report_on_end(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    // Never cleared again: once the fourteenth group has reported, later groups are held against
    // the enemy count alone.
    self->extra.set("no_more_enemies", true);
}

// Waits for y_opening to raise `cinematic_start`, plays her part once and leaves the store. The
// cauldron is looked up once at the start; without one she just vanishes.
Task<> witch_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr cauldron = s35_find(store, free_field(*self, "cauldron_t").string_or(""));
    while (true) {
        if (flag(*self, "cinematic_start")) {
            self->extra.set("cinematic_start", false);
            stage_object_kit::start(self, "dialog");
            // The balloons in y_opening take 0.5 + 3 + 3 + 3 = 9.5 seconds; the extra frame lets
            // her run begin just after them.
            co_await y_wait(store, 9.5 + fts(1));
            animation_start(self, Name("run"), std::nullopt, store.tick_ts, false, 1);
            co_await y_wait(store, self->extra.get("potion_time").number_or(1));
            queue_sound(store, name_of(free_field(*self, "sound_conjure_potion")));
            co_await y_animation_wait(store, self);
            // Hidden first and removed last: the cauldron's animation is played from her own
            // routine, so she has to stay in the store until it is done.
            self->render->sprites.front()->hidden = true;
            if (cauldron) {
                co_await stage_object_kit::play(store, cauldron, "witchappears");
                animation_start(cauldron, Name("idle"), std::nullopt, store.tick_ts, true, 1);
            }
            queue_remove(store, self);
            co_return;
        }
        co_await next_tick();
    }
}

Task<> cauldron_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        if (self->ui && self->ui->clicked) {
            queue_sound(store, Name("Stage15CauldronTap"));
            co_await stage_object_kit::play(store, self, "tap");
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
            // Cleared after the animation, so taps made while it plays are dropped together with
            // the one that started it.
            stage_object_kit::clear_tap(*self);
        }
        co_await next_tick();
    }
}

}  // namespace

// An unknown, finished or stopped wave is left alone, so the boss's death and the cinematic may
// both call this for the same wave.
void s15_stop_wave(Store& store, std::string_view name) {
    WaveDb* waves = wave_db_of(store);
    if (!waves) return;
    const WaveStatus* wave = waves->get_wave_status(std::string(name));
    if (wave && (wave->state == WaveState::pending || wave->state == WaveState::running))
        waves->stop_manual_wave(std::string(name));
}

void s15_balloon(Store& store, const char* id, Vec2 at) {
    emit_signal(store, "show-balloon_tutorial-pos", Value(id), Value(false),
                Value(Table::make_record({{"x", at.x}, {"y", at.y}})));
}

// The order holds indices into `attacks`, so it must be rebuilt whenever that list changes.
// Clearing it first keeps a second call from doubling the entries.
void s15_order_attacks(Entity& unit) {
    if (!unit.melee) return;
    unit.melee->order.clear();
    for (std::size_t i : attack_order(unit.melee->attacks)) unit.melee->order.push_back(static_cast<std::int64_t>(i));
}

// Each early return ends this tick's turn and leaves the rest to the next call. The rally test is
// a loop because a new order may arrive while he walks to the last one.
Task<> y_s15_fight(Store& store, EntityPtr self, bool hero) {
    while (rally_pending(*self)) {
        if (hero) {
            const std::optional<bool> r = co_await y_hero_new_rally(store, self);
            // Only a definite true ends the turn; an empty result and false both go back to the
            // rally test.
            if (r && *r) co_return;
        } else if (co_await y_soldier_new_rally(store, self)) {
            co_return;
        }
    }
    // A corruption asked meanwhile starts before any blow.
    if (flag(*self, "corrupt")) co_return;
    // In cooldown he stays where he is: without continue_in_cooldown the
    // tick is over, with it he neither walks back nor idles.
    const StepResult m = co_await y_soldier_melee_block_and_attacks(store, self);
    if (m.busy || m.ended(A_DONE) || m.ended(A_IN_COOLDOWN)) co_return;
    if (soldier_go_back_step(store, self)) co_return;
    soldier_idle(store, self);
    // Reached only when he neither fought nor walked, so the hero form heals at rest and the
    // soldier form not at all here.
    if (hero) soldier_regen(store, self);
}

StageScript stage_15_script() {
    StageScript s;
    s.init = &level15_init;
    s.update = &level15_update;
    // Names no mode, as it holds for all of them; the needs below add what single modes use. The
    // number beside a template is how many the level must have.
    LevelNeed every;
    for (const char* t : {"controller_stage_15_swamps", "controller_stage_15_swamp_bubbles",
                          "controller_stage_15_bubble_decorations"})
        every.entities.push_back({t, 1});
    every.entities.push_back({"decal_stage_15_swamp", 2});
    every.entities.push_back({"controller_stage_15_swamp_bubbles_spawner", 2});
    // A path and a node on it, as in the boss's pair {1, 60} below.
    every.paths = {{5, 2}, {6, 2}};
    LevelNeed story;
    story.modes = {GAME_MODE_CAMPAIGN, GAME_MODE_ZQ1};
    story.manual_waves = {"BOSS1", "BOSS_BUBBLES"};
    story.paths = {{k_boss_path, k_boss_node}};
    story.wave_groups = k_s15_story_groups;
    for (const char* t : {"decal_stage_15_witch", "decal_stage_15_cauldron", k_idle_1})
        story.entities.push_back({t, 1});
    LevelNeed campaign;
    campaign.modes = {GAME_MODE_CAMPAIGN};
    campaign.entities = {{std::string(k_s15_cinematic), 1}};
    // Only the third look is required. The first one is also removed in iron mode, but its absence
    // does no harm there.
    LevelNeed iron;
    iron.modes = {GAME_MODE_IRON};
    iron.entities = {{k_idle_3, 1}};
    s.needs = {every, story, campaign, iron};
    return s;
}

void register_stage_15_script_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s15_witch].update = &witch_update;
    s[k_s15_cauldron].update = &cauldron_update;
}

// The wave report has no update of its own; this handler is all it does, and without it
// last_wave_over stays false and the boss never comes.
void bind_stage_15_events(EntityDb& db) {
    stage_08_kit::bind_event(db, k_s15_wave_report, k_s15_event_end_wave_14, &wave_report_on_end);
    bind_stage_15_cinematic_event(db);
    bind_stage_15_waypoint_event(db);
    bind_stage_15_swamp_events(db);
}

}  // namespace zq::game
