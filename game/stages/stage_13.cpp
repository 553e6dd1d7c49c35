// Stage 13's script: in the story modes the boss comes after the last wave
// with its entrance, the fight runs with the first boss wave, and a stage
// where no sorcerer fell earns its achievement; the other modes are won by
// their waves.

#include "game/stages/stage_13.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/entity_presence.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_13_obelisks.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

constexpr int k_stage = 13;
// The same path serves for the entrance point, the camera pan and the boss's first road. The
// boss's file reads the "left" landing list for path 11, so the two must agree.
constexpr int k_entrance_path = 11;

// The condition is tested before the first wait, so one that already holds costs no tick. It is
// kept by reference: await the call in the expression that creates the lambda, or the reference
// dangles.
Task<> y_ticks_until(const std::function<bool()>& done) {
    while (!done()) co_await next_tick();
}

// The entrance node: the first landing of the boss's left road.
int entrance_node(Store& store) {
    // The template is read because the boss does not exist yet. Without a database, template or
    // filled list the entrance falls back to node 1.
    const EntityPtr t = store.services.db ? store.services.db->find_template(k_s13_boss) : nullptr;
    const Table* left = t ? rec(free_field(*t, "jump_progression"), "left").if_table() : nullptr;
    return left && left->length() > 0 ? static_cast<int>(left->at(1).number_or(1)) : 1;
}

// Sprite and tween clocks are set to the current tick before the insert is queued, so the
// animation counts from now. Returns null when the entity cannot be made, in which case nothing is
// queued.
EntityPtr start_now(Store& store, std::string_view t, Vec2 at) {
    EntityPtr e = make_at(store, t, at);
    if (!e) return nullptr;
    if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->ts = store.tick_ts;
    if (e->tween) e->tween->ts = store.tick_ts;
    queue_insert(store, e);
    return e;
}

Task<> level13_update(std::shared_ptr<StageScript>, Store& store) {
    if (!s912_story_mode(store)) {
        co_await y_s912_until_won(store, k_stage);
        co_return;
    }
    const bool campaign = store.level_mode == GAME_MODE_CAMPAIGN;
    // Both halves are needed: the last wave may have finished sending while its enemies still
    // walk.
    co_await y_ticks_until([&] { return store.waves_finished && !enemies_remain(store); });
    co_await y_wait(store, 2);
    // The stage's music gives way to the fight's.
    if (store.services.sounds) store.services.sounds->stop("MusicBattlePrep_13");
    queue_sound(store, Name("MusicBossFight_13"));
    const int node = entrance_node(store);
    // Without path data the point becomes (0, 0) and the entrance still plays there.
    const Vec2 p = store.services.path_db ? store.services.path_db->node_pos({k_entrance_path, 1, node}).value_or(Vec2{}) : Vec2{};
    if (campaign) {
        s35_open_cinematic(store);
        s35_pan(store, 1, {p.x, p.y + 100}, 1);
    }
    co_await y_wait(store, 1.5);
    const EntityPtr entrance = start_now(store, "decal_stage_13_boss_cinematics", p);
    const std::vector<EntityPtr> obelisks = find_all_t(&store, k_s13_obelisk);
    // The obelisks borrow the entrance decal's z while it plays. Only the first obelisk's z is
    // kept, and it is later given back to all of them.
    std::optional<double> kept_z;
    if (!obelisks.empty() && entrance && entrance->render && !entrance->render->sprites.empty()) {
        kept_z = obelisks.front()->render->sprites.front()->z;
        for (const EntityPtr& o : obelisks) o->render->sprites.front()->z = entrance->render->sprites.front()->z;
    }
    // The waits up to the boss's creation follow the decal's animation: slide at 8 frames, jump at
    // 66, landing at 103, and the real boss at 172. Changing one shifts all the later cues.
    co_await y_wait(store, fts(8));
    queue_sound(store, Name("Stage13TrollKingEntranceSlide"));
    co_await y_wait(store, fts(58));
    queue_sound(store, Name("Stage13TrollKingEntranceJump"));
    co_await y_wait(store, fts(37));
    queue_sound(store, Name("Stage13TrollKingEntranceLand"));
    s35_shake(store, 1, 0.5, 2);
    start_now(store, "fx_boss_stage_13_land", {512, 384});
    start_now(store, "decal_stage_13_boss_land_dust", {p.x, p.y - 0.1});
    start_now(store, "decal_stage_13_boss_land_cracks", p);
    co_await y_wait(store, fts(69));
    EntityPtr boss = make_at(store, k_s13_boss, p);
    // Everything below dereferences the boss, and the fight's end is read from it, so the script
    // cannot go on without one.
    if (!boss || !boss->nav_path) throw std::runtime_error("stage 13 cannot make its boss");
    // The road is set before the insert is queued, on the same path, subpath and node that gave
    // the point `p`, so the walk continues from where the decal landed.
    boss->nav_path->pi = k_entrance_path;
    boss->nav_path->spi = 1;
    boss->nav_path->ni = node;
    queue_insert(store, boss);
    // The queued boss gets a tick to enter before the decal is taken away, so that the stage is
    // not left without either of them.
    co_await next_tick();
    if (kept_z)
        for (const EntityPtr& o : find_all_t(&store, k_s13_obelisk)) o->render->sprites.front()->z = *kept_z;
    if (entrance) {
        // The sprite is hidden at once because the removal is only queued.
        entrance->render->sprites.front()->hidden = true;
        queue_remove(store, entrance);
    }
    if (campaign) {
        emit_signal(store, "hide-curtains");
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
    }
    co_await next_tick();
    // The signal carries the boss's id as a number, so it can be sent only after the boss was
    // made.
    emit_signal(store, "boss_fight_start", Value(static_cast<double>(boss->id)));
    // The boss counts its wave switches from 0, which it maps to "BOSS_1". This start must
    // therefore use that name, or its first jump would stop the wrong wave.
    if (WaveDb* waves = wave_db_of(store)) waves->start_manual_wave("BOSS_1");
    // The boss clears its flag as it dies, so a boss killed under the ray ends the fight too.
    co_await y_ticks_until([&] {
        return ((boss->health && boss->health->dead) || !present(store, boss)) && !boss->extra.get("tanking_ray").truthy();
    });
    emit_signal(store, "boss_fight_end");
    // The achievement needs its tracker in the store: with no tracker nothing is awarded, and one
    // recorded death is enough to lose it.
    const EntityPtr tracker = s35_find(store, k_s13_achievement);
    if (tracker && !tracker->extra.get("sorcerer_died").truthy()) emit_signal(store, "sorcerer-protection-program-stage13");
    co_await y_wait(store, 3);
    if (campaign) {
        const bool cn = store.services.features && store.services.features->get("censored_cn").truthy();
        // Set only for the campaign; the other story mode ends without a custom outcome.
        store.custom_game_outcome = Value(Table::make_record({{"after_victory_screen", true},
                                                              {"next_item_name", cn ? "level_13_end_cn" : "level_13_end"},
                                                              {"postpone_unload", true}}));
    }
    s912_log(store, k_stage, LogLevel::debug, "-- WON");
}

}  // namespace

StageScript stage_13_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level13_update;
    // Every mode places the tower, its health and its sorcerers' objects.
    LevelNeed objects;
    for (const char* t : {"tower_stage_13_sunray_tower", "controller_stage_13_sunray_tower_health",
                          "controller_stage_13_spawn_sorcerer", "tower_stage_13_broken_sunray_obelisk"})
        objects.entities.push_back({t, 1});
    objects.entities.push_back({std::string(k_s13_achievement), 1});
    // The sorcerers' walks and the boss's roads, long enough for its landings.
    objects.paths = {{9, 4}, {10, 4}, {11, 44}, {12, 44}};
    s.needs.push_back(objects);
    // The story modes' boss fight switches its three waves.
    LevelNeed boss;
    // The names must match those the boss builds, "BOSS_" and a number from 1 up to its
    // `amount_of_manual_waves`. Limiting the modes keeps this need off the modes that have no boss
    // fight.
    boss.modes = {GAME_MODE_CAMPAIGN, GAME_MODE_ZQ1};
    boss.manual_waves = {"BOSS_1", "BOSS_2", "BOSS_3"};
    s.needs.push_back(boss);
    return s;
}

void register_stage_13_behaviours(EntityDb& db) {
    register_stage_13_tower_behaviours(db);
    register_stage_13_sorcerer_behaviours(db);
    register_stage_13_boss_behaviours(db);
    register_stage_13_obelisk_behaviours(db);
}

void register_stage_13_templates(EntityDb& db) {
    // The boss reads its hit points by difficulty, as the enemies' files do.
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance("stage templates");
    const std::filesystem::path file = game_data_dir() / "templates" / "stages" / "stage_13.tbl";
    const TemplateFileLoad load = load_enemy_templates(db, {file}, balance_lookup(*balance->root));
    // Throwing here keeps the binding below from running on templates that failed to load.
    if (!load.ok()) throw std::runtime_error(load.report());
    bind_stage_13_events(db);
}

// The boss has no binder of its own: it is steered through flags in its `extra`, such as
// "tanking_ray".
void bind_stage_13_events(EntityDb& db) {
    bind_stage_13_tower_events(db);
    bind_stage_13_sorcerer_events(db);
    bind_stage_13_obelisk_events(db);
}

}  // namespace zq::game
