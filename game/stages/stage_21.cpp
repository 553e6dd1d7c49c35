// Stage 21's script: the story of the campaign and first-edition modes
// (the intro or its quick form, the wave-5 watchtowers, the wave-6
// transition, the boss's ride in and his two forms), and the open camp of
// the other modes.

#include "game/stages/stage_21.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_21_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

using namespace s21;

// level21_update clears the wave flags of these paths before it picks the story or the open camp,
// so they stay off in both.
constexpr int k_no_flag_paths[] = {17, 18};
constexpr int k_mode_paths[] = {20, 21, 22, 23};
// The path of the boss's ride. y_story shuts it at the start and y_boss_phase opens it again just
// before the boss is made; the open camp has it open from the beginning.
constexpr int k_boss_pi = 19;
// Templates that may be the last enemies standing in wave 5. release_wave5_watchtowers makes sure
// nothing else is alive before it takes these away.
const std::vector<std::string> k_watchtowers = {"enemy_shadow_archer_watchtower", "enemy_crow_alchemist_watchtower"};
// The ride ends exactly here: this point takes the place of the nearest path node as the last
// point of the boss's route.
constexpr Vec2 k_cart_pos{776, 479};
// Only the index of the path node nearest to this spot is handed to the boss, not the spot itself.
constexpr Vec2 k_bomb_pos{762, 460};
constexpr Vec2 k_tent_pos{594, 400};
constexpr Vec2 k_boss_balloon{900, 610};
constexpr double k_bar_fade = 0.3;
// Seconds the second form's bar takes to fill. The fill divides by this value, so it must stay
// above zero.
constexpr double k_bar_fill = 1;
/// How long the fight waits for the second form once the first is gone.
constexpr double k_spawn_wait = 5;

// Null when the services hold no path database, so callers test the result before they use it.
PathDb* paths(Store& store) {
    return store.services.path_db;
}

// Opens or shuts the given paths as a group; without a path database nothing happens.
void set_paths(Store& store, std::initializer_list<int> pis, bool on) {
    if (PathDb* p = paths(store))
        for (const int pi : pis) on ? p->activate_path(pi) : p->deactivate_path(pi);
}

bool story_mode(const Store& store) {
    return store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_ZQ1;
}

// An entity that carries a trapdoor_spawn table stands for an enemy still to come. Counting only
// living enemies would call the field empty while such a spawn is under way.
bool spawn_pending(const Store& store) {
    for (const auto& [id, e] : store.entities)
        if (!e->pending_removal && free_field(*e, "trapdoor_spawn").is_table()) return true;
    return false;
}

// A controller with no spawn_queue table counts as one with nothing left to spawn.
bool queue_empty(const EntityPtr& controller) {
    const Table* q = free_field(*controller, "spawn_queue").if_table();
    return !q || q->length() == 0;
}

// Looks through the handlers that are waiting for a signal and tells whether one of them waits for
// the death of all enemies.
bool waiting_for_all_died(const Store& store) {
    for (const auto& [list, wait] : store.wait_signal_handlers)
        if (wait.first == "all_enemies_died") return true;
    return false;
}

// Takes the watchtowers off the field once they alone keep wave 5 from ending. That needs a
// handler waiting for all enemies to die, at least one living enemy, none besides the watchtowers,
// and no spawn queued or under way. Dropping the spawn checks would let the towers leave while
// more enemies are still on their way.
void release_wave5_watchtowers(Store& store, const EntityPtr& controller) {
    if (store.wave_group_number != 5 || !waiting_for_all_died(store)) return;
    if (!has_alive_enemies(store).any || has_alive_enemies(store, k_watchtowers).any) return;
    if (!queue_empty(controller) || spawn_pending(store)) return;
    for (const std::string& t : k_watchtowers)
        for (const EntityPtr& w : find_all_t(&store, t)) {
            // The story loop calls this on each tick until the transition, so towers that are dead
            // or already queued for removal are passed over and get no second effect.
            if (!w->health || w->health->dead || w->pending_removal) continue;
            // The effect is optional: a tower without a timeout_fx name is removed all the same.
            if (const std::string* fx = free_field(*w, "timeout_fx").if_string())
                if (EntityPtr e = make_at(store, *fx, where(*w))) {
                    if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->ts = store.tick_ts;
                    queue_insert(store, e);
                }
            queue_remove(store, w);
        }
}

// True in the gap between the waves: group 5 is still the current one, group 6 is ready to be
// called, and no enemy is left, queued or on its way through a trapdoor. The transition can then
// play on an empty field.
bool wave5_finished(Store& store, const EntityPtr& controller) {
    return store.wave_group_number == 5 && store.next_wave_group_ready &&
           store.next_wave_group_ready->get("group_idx").number_or(0) == 6 && !enemies_remain(store) &&
           queue_empty(controller) && !spawn_pending(store);
}

// Sends the ready signal again for a group that has been announced before. With a group number it
// does so only if that group is the one now ready; with nullopt any ready group will do. Nothing
// is sent when no group is ready.
void re_announce(Store& store, std::optional<int> group) {
    if (!store.next_wave_group_ready) return;
    if (group && store.next_wave_group_ready->get("group_idx").number_or(0) != *group) return;
    emit_signal(store, "next-wave-ready", Value(store.next_wave_group_ready));
}

// Opens the wave-6 part of the camp. The cinematic returns hunters that are still on the march,
// and the story loop must go on updating them; the quick form places them at once and returns
// nullopt, so nothing is left to follow.
Task<std::optional<PendingHunters>> y_wave6_transition(Store& store, EntityPtr controller, bool cinematic) {
    // Drops a request for the next wave that was made before the transition began.
    store.send_next_wave = false;
    if (cinematic) {
        PendingHunters p = co_await y_wave6_cinematic(store, controller);
        co_return p;
    }
    set(*controller, "visibility_wave", 6.0);
    place_wave6_hunters(store);
    co_return std::nullopt;
}

// The camp set up at once, when the intro does not play.
Task<> y_quick_setup(Store& store, EntityPtr controller) {
    // Each escort stands 70 to the left of its hero's home and 30 above it, as in the intro: a
    // home at (400, 300) gives (330, 330). An empty slot still gets its escort, placed by the
    // slot's spawn position.
    for (int slot = 1; slot <= 2; ++slot) {
        const EntityPtr hero = co_await y_team_hero(store, slot);
        const Vec2 home = hero ? where(*hero) : slot_spawn_pos(store, slot);
        place_hunter_at(store, {home.x - 70, home.y + 30}, false);
    }
    // These two spots match k_climbers_to in the cinematics, so the camp is manned alike whether
    // or not the intro plays. Change both together.
    place_hunter_at(store, {400, 575}, false);
    place_hunter_at(store, {450, 600}, false);
    // The intro ends with the princesses gone through the fortress door, so here they are simply
    // taken away.
    for (const char* t : k_princesses)
        if (EntityPtr p = co_await y_find_entity(store, t)) queue_remove(store, p);
    spawn_captives(store, false);
    set(*controller, "visibility_wave", 1.0);
}

EntityPtr by_template(Store& store, std::string_view t) {
    return first_of(store, t);
}

// The second test catches a boss that is dead but still among the entities, for instance while his
// death plays out.
bool dead_or_gone(const Store& store, const EntityPtr& e) {
    return !alive(store, e) || (e->health && e->health->dead);
}

// A boss wave that has run its course is left as it is.
void stop_wave(Store& store, std::string_view name) {
    WaveDb* waves = wave_db_of(store);
    const WaveStatus* s = waves ? waves->get_wave_status(name) : nullptr;
    if (s && (s->state == WaveState::pending || s->state == WaveState::running)) waves->stop_manual_wave(name);
}

// Returns a node number counted from 1 on the path's first lane. Of equally near nodes the
// earliest wins, because only a smaller distance replaces the best: distances 30, 10, 10 give 2. A
// missing or empty lane gives 1.
int nearest_node_index(Store& store, int pi, Vec2 at) {
    const PathDb* p = paths(store);
    const Lane* lane = p ? p->path(pi, 1) : nullptr;
    if (!lane || lane->empty()) return 1;
    int best = 1;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < lane->size(); ++i) {
        const double d = distance((*lane)[i], at);
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i) + 1;
        }
    }
    return best;
}

// Runs the fight from the throne's departure to the victory. Flags on the throne and the `intro`
// table on the boss carry the signals between this script and their behaviours, and each wait on
// them also ends if the one waited for is gone, so a lost entity cannot hold the stage forever.
Task<> y_boss_phase(Store& store, EntityPtr controller) {
    co_await y_wait(store, 2);
    const EntityPtr throne = by_template(store, k_throne);
    const EntityPtr slaves = by_template(store, k_slaves);
    const EntityPtr road = by_template(store, k_boss_road);
    for (const EntityPtr& s : find_all_t(&store, k_spawner))
        if (s->render && !s->render->sprites.empty()) s->render->sprites.front()->hidden = true;
    // Read once and kept, so the closing steps below match the opening ones even if the setting
    // changes during the scene.
    const bool cinematic = !skip_cutscenes(store);
    if (cinematic) {
        emit_signal(store, "hide-gui");
        emit_signal(store, "start-cinematic");
        s35_pan(store, 1, {720, 500}, 1.5);
    }
    // The throne is told to stop its work first; the ride is prepared only after it reports that
    // it is ready or has left the stage.
    if (throne) {
        dp_set(*throne, "disabled", true);
        while (!(dp_flag(*throne, "ready") || !alive(store, throne))) co_await next_tick();
    }
    // Opens two of the paths y_story shut. Paths 20 to 23 stay shut here, as the story script
    // never opens them.
    set_paths(store, {6, k_boss_pi}, true);
    EntityPtr boss = store.services.db ? store.services.db->create_entity(k_boss) : EntityPtr();
    if (!boss || !boss->nav_path) throw std::runtime_error("stage 21 cannot make its boss");
    const int land = nearest_node_index(store, k_boss_pi, k_cart_pos);
    TablePtr points = Table::make();
    const Lane* lane = paths(store) ? paths(store)->path(k_boss_pi, 1) : nullptr;
    // Copies the nodes before the landing node; the cart position is then added in its place. With
    // a landing node of 4 the route is nodes 1, 2 and 3 and then k_cart_pos: four points, so
    // land_idx is 4. With a landing node of 1 the route is k_cart_pos alone.
    for (int i = 1; lane && i < land; ++i)
        points->push(Value(Table::make_record({{"x", (*lane)[static_cast<std::size_t>(i - 1)].x}, {"y", (*lane)[static_cast<std::size_t>(i - 1)].y}})));
    points->push(Value(Table::make_record({{"x", k_cart_pos.x}, {"y", k_cart_pos.y}})));
    const std::optional<Vec2> first = point_of(points->at(1));
    stage_08_kit::put_at(*boss, first.value_or(k_cart_pos));
    boss->nav_path->pi = k_boss_pi;
    boss->nav_path->spi = 1;
    // The boss is put at the route's first point, yet his path data already names the landing
    // node, so that it fits the place where the ride leaves him.
    boss->nav_path->ni = land;
    // Travels inside the bomb's record as on_hit: what the bomb's hit should bring about, with the
    // road's id if the road exists.
    TablePtr cover = Table::make_record({{"open_boss_grid", true}});
    if (road) cover->set("road_id", static_cast<double>(road->id));
    // The whole plan of the ride, stored on the boss before he is queued. The script keeps its own
    // pointer to this table and later waits for `done` to be set in it.
    TablePtr intro = Table::make_record(
        {{"points", Value(points)},
         {"land_idx", static_cast<double>(points->length())},
         {"bomb", Value(Table::make_record({{"ni", static_cast<double>(nearest_node_index(store, k_boss_pi, k_bomb_pos))},
                                            {"to", Value(Table::make_record({{"x", k_tent_pos.x}, {"y", k_tent_pos.y}}))},
                                            {"on_hit", Value(cover)}}))}});
    if (throne) intro->set("throne", static_cast<double>(throne->id));
    boss->extra.set("intro", Value(intro));
    // Length of the route divided by the cart's speed: 600 units at 60 a second take 10 seconds.
    // Speeds below 1 count as 1, which rules out a division by zero.
    double cart_time = 0;
    for (std::size_t i = 2; i <= points->length(); ++i)
        cart_time += distance(point_of(points->at(i - 1)).value_or(Vec2{}), point_of(points->at(i)).value_or(Vec2{}));
    cart_time /= std::max(1.0, field(*boss, "intro_speed", 60));
    const double jump_time = throne ? field(*throne, "throne_out_duration") : 0;
    if (throne) {
        dp_set(*throne, "go", true);
        while (!(dp_flag(*throne, "jump_started") || !alive(store, throne))) co_await next_tick();
        if (cinematic)
            emit_signal(store, "show-balloon_tutorial-pos", Value("S21_BOSS_01"), Value(false),
                        Value(Table::make_record({{"x", k_boss_balloon.x}, {"y", k_boss_balloon.y}})));
    }
    // Holds the boss back so that a short ride ends together with the throne's jump. A ride of 4
    // seconds against a jump of 6 starts 2 seconds after the jump; a longer ride starts at once.
    if (cart_time < jump_time) co_await y_wait(store, jump_time - cart_time);
    queue_insert(store, boss);
    if (throne) while (!(dp_flag(*throne, "finished") || !store.entities.contains(throne->id))) co_await next_tick();
    if (slaves) dp_set(*slaves, "no_boss", true);
    while (!(intro->get("done").truthy() || dead_or_gone(store, boss))) co_await next_tick();
    if (cinematic) {
        s35_pan(store, 1, {512, 384}, 1);
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
    }
    // The stage's music gives way to the fight's.
    if (store.services.sounds) store.services.sounds->stop("MusicBattlePrep_21");
    queue_sound(store, Name("MusicBossFight_21"));
    emit_signal(store, "boss_fight_start", Value(static_cast<double>(boss->id)));
    WaveDb* waves = wave_db_of(store);
    // Each form has its own manual wave, which runs beside the fight and is stopped when that form
    // dies.
    if (waves) waves->start_manual_wave("BOSS_1");
    while (!(dead_or_gone(store, boss))) co_await next_tick();
    stop_wave(store, "BOSS_1");
    // The bar fades in the GUI; the stage keeps its time.
    co_await y_wait(store, k_bar_fade);
    // The second form is the first's death spawn. A first form gone without
    // one (killed with its spawns suppressed, taken from the stage) ends the
    // fight without it, so the stage can still be won.
    EntityPtr second;
    const double gone_at = store.tick_ts;
    // The search comes before the time check, so a second form that appears on the last tick still
    // counts.
    while (!(second = by_template(store, k_boss_spawn))) {
        if (time_passed(store.tick_ts - gone_at, k_spawn_wait)) break;
        co_await next_tick();
    }
    if (second) {
        // Until the bar is full the GUI is given this table in place of the boss. It has the info
        // and health a boss would show, with a maximum of 1, so its hp is simply the filled
        // fraction.
        TablePtr bar = Table::make_record(
            {{"info", Value(Table::make_record({{"i18n_key", second->info ? second->info->extra.get("i18n_key") : Value()},
                                                {"portrait_boss", second->info ? second->info->extra.get("portrait_boss") : Value()}}))},
             {"health", Value(Table::make_record({{"hp", 0.0}, {"hp_max", 1.0}}))}});
        emit_signal(store, "boss_fight_start_tweened", Value(bar), Value(k_bar_fade));
        co_await y_wait(store, k_bar_fade);
        const double fill_start = store.tick_ts;
        // The table belongs to `bar`, which outlives the loop, so what is written here shows in
        // the bar already sent.
        Table& health = *bar->get("health").if_table();
        while (!time_reached(store.tick_ts - fill_start, k_bar_fill) && !dead_or_gone(store, second)) {
            const double hp_max = second->health ? std::max(1e-9, second->health->hp_max) : 1;
            const double hp = second->health ? second->health->hp.value_or(hp_max) : 0;
            // The fill aims at the boss's present health, so damage taken meanwhile is counted:
            // half a second into the fill, with 80 of 100 health left, the bar stands at 0.5 * 0.8
            // = 0.4.
            health.set("hp", (store.tick_ts - fill_start) / k_bar_fill * (hp / hp_max));
            co_await next_tick();
        }
        // The bar now follows the real entity, by its id.
        emit_signal(store, "boss_fight_start", Value(static_cast<double>(second->id)));
        if (waves) waves->start_manual_wave("BOSS_2");
        while (!(dead_or_gone(store, second))) co_await next_tick();
        stop_wave(store, "BOSS_2");
    } else {
        log(store).info("the boss left no second form: the fight ends with the first");
    }
    set(*controller, "_spawns_stopped", true);
    kill_all_enemies(store, false, false);
    emit_signal(store, "boss_fight_end");
    co_await y_wait(store, 3);
    // Only the campaign goes on to a further item after the victory screen; the first-edition mode
    // leaves the outcome as it is.
    if (store.level_mode == GAME_MODE_CAMPAIGN)
        store.custom_game_outcome = Value(Table::make_record(
            {{"after_victory_screen", true}, {"next_item_name", "level_21_end"}, {"postpone_unload", true}}));
    log(store).debug("-- WON");
}

// Runs the story in order: set up the camp, watch the waves, then the boss. The boss phase starts
// only when the waves are finished and no enemy is alive.
Task<> y_story(Store& store) {
    set_paths(store, {6, k_boss_pi, 20, 21, 22, 23}, false);
    // A restarted stage skips the intro even when cutscenes are on.
    if (!store.restarted && !skip_cutscenes(store)) {
        co_await y_intro_cinematic(store);
    } else {
        const EntityPtr controller = co_await y_find_entity(store, k_controller);
        if (!controller) throw std::runtime_error("stage 21 has no controller");
        co_await y_quick_setup(store, controller);
    }
    const EntityPtr controller = co_await y_find_entity(store, k_controller);
    if (!controller) throw std::runtime_error("stage 21 has no controller");
    bool wave6_done = false, flags_pending = false;
    std::optional<PendingHunters> hunters;
    while (!store.waves_finished || has_alive_enemies(store).any) {
        if (!wave6_done) release_wave5_watchtowers(store, controller);
        // The second condition covers a wave 6 that began before the field was ever seen empty;
        // the camp must open for it all the same.
        if (!wave6_done && (wave5_finished(store, controller) || store.wave_group_number >= 6)) {
            wave6_done = true;
            flags_pending = true;
            hunters = co_await y_wave6_transition(store, controller, !skip_cutscenes(store));
        }
        // The announcement waits for the controller to report the new part open, which may come
        // some ticks after the transition returns.
        if (flags_pending && flag(*controller, "_wave6_open")) {
            flags_pending = false;
            re_announce(store, 6);
        }
        // The marching hunters are followed until the update reports that it is finished; then
        // they are let go.
        if (hunters && update_wave6_hunters(store, *hunters)) hunters.reset();
        co_await next_tick();
    }
    co_await y_boss_phase(store, controller);
}

// Sets the camp to its wave-6 state at once. The heroic mode keeps the throne; the other modes
// reached from here lose it, and their slaves are told that there is no boss.
Task<> y_open_camp(Store& store) {
    const EntityPtr controller = co_await y_find_entity(store, k_controller);
    if (!controller) throw std::runtime_error("stage 21 has no controller");
    set(*controller, "visibility_wave", 6.0);
    set_paths(store, {6, k_boss_pi, 20, 21, 22, 23}, true);
    if (const EntityPtr road = co_await y_find_entity(store, k_boss_road))
        if (road->render && !road->render->sprites.empty()) road->render->sprites.front()->hidden = false;
    if (const EntityPtr spawner = co_await y_find_entity(store, k_spawner))
        if (spawner->render && !spawner->render->sprites.empty()) spawner->render->sprites.front()->hidden = true;
    if (store.level_mode != GAME_MODE_HEROIC) {
        if (const EntityPtr throne = first_of(store, k_throne)) {
            // Hidden first, because the removal is only queued and the throne could otherwise
            // still be drawn.
            sprites_hide(throne);
            queue_remove(store, throne);
        }
        if (const EntityPtr slaves = first_of(store, k_slaves)) {
            set(*slaves, "_no_boss_start", true);
            dp_set(*slaves, "no_boss", true);
        }
    }
    while (!(flag(*controller, "_wave6_open"))) co_await next_tick();
    // Comes after the controller has opened the wave-6 part, the same order as in the story, where
    // the boss's grid opens last.
    open_boss_grid(store);
    re_announce(store, std::nullopt);
    while (!(store.waves_finished && !enemies_remain(store))) co_await next_tick();
    log(store).debug("-- WON");
}

Task<> level21_update(std::shared_ptr<StageScript>, Store& store) {
    if (WaveDb* waves = wave_db_of(store))
        for (const int pi : k_no_flag_paths) waves->flags_visibility()[pi] = {false, false, false};
    if (story_mode(store))
        co_await y_story(store);
    else
        co_await y_open_camp(store);
}

// The build spots the camp keeps closed carry their wave from the locations.
void level21_init(StageScript& level, Store& store) {
    // Must come first: it queues the entities that the loop below looks for among the pending
    // inserts.
    stage_68_insert_locations(level, store);
    const Table* loc = level.locations.get();
    const Table* holders = loc ? loc->get("holders").if_table() : nullptr;
    if (!holders) return;
    for (const Value& h : holders->array()) {
        const Table* t = h.if_table();
        // Holders without a numeric show_at_wave are open from the start and need no mark.
        if (!t || !t->get("show_at_wave").is_number()) continue;
        for (const EntityPtr& e : store.pending_inserts)
            if (e->tower && e->tower_holder && e->tower->holder_id && *e->tower->holder_id == t->get("id").string_or(""))
                e->extra.set("show_at_wave", t->get("show_at_wave"));
    }
}

}  // namespace

// Besides the two entry points, lists what the stage's data must hold. The first need names no
// modes; the story and heroic needs add the objects that only those modes rely on.
StageScript stage_21_script() {
    StageScript s;
    s.init = &level21_init;
    s.update = &level21_update;
    s.skippable_cutscenes = Value(true);
    LevelNeed every;
    for (const std::string_view t : {k_controller, k_boss_road, k_spawner}) every.entities.push_back({std::string(t), 1});
    every.grids = {std::string(k_grid_wave6), std::string(k_grid_boss)};
    for (const int pi : {1, 2, 3, 4, 5, 6, 12, 13, 17, 18, 19, 20, 21, 22, 23}) every.paths.push_back({pi, 8});
    LevelNeed story;
    story.modes = {GAME_MODE_CAMPAIGN, GAME_MODE_ZQ1};
    story.entities = {{std::string(k_throne), 1}, {std::string(k_slaves), 1}};
    for (const char* p : k_princesses) story.entities.push_back({p, 1});
    story.manual_waves = {"BOSS_1", "BOSS_2"};
    story.wave_groups = 6;
    LevelNeed heroic;
    heroic.modes = {GAME_MODE_HEROIC};
    heroic.entities = {{std::string(k_throne), 1}};
    s.needs = {every, story, heroic};
    return s;
}

// Replaces an entry already stored under this name, so adding the scripts twice does no harm.
void add_stage_scripts_21(StageScriptTable& table) {
    table.insert_or_assign("level21", stage_21_script());
}

void register_stage_21_behaviours(EntityDb& db) {
    register_controller_behaviours(db);
    register_throne_behaviours(db);
    register_deco_behaviours(db);
    register_cinematic_behaviours(db);
}

void register_stage_21_templates(EntityDb& db) {
    // The templates are loaded before the events are bound.
    register_stage_68_template_file(db, "stage_21.tbl");
    bind_events(db);
}

}  // namespace zq::game
