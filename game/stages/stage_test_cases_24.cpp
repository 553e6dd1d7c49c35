// Test cases of stage 24's objects on the test stage (level9000, start
// parameter `custom`). "stage_24_light": the lighthouse on its own with
// three storm clouds in a row from its light's centre (at the centre, at
// half the light's reach, beyond it), charged at the first wave; the key
// "k" charges it again at once (a developer build's screen takes "l" for
// its lives before a case sees it). "stage_24_boss_leap": the boss, free from
// the start, on a road of two segments (nodes up to 40, then from 80) with
// a slow on it.

#include <memory>
#include <string>

#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_24.hpp"
#include "game/stages/stage_test_case.hpp"

namespace zq::game {
namespace {

constexpr Vec2 k_faro_pos{512, 560};
constexpr const char* k_cloud = "decal_twilight_tideshifter_storm";

StageTestCase light_case() {
    StageTestCase c;
    auto store_of = std::make_shared<Store*>(nullptr);
    c.load = [store_of](StageScript&, Store& store) {
        *store_of = &store;
        EntityPtr faro = make_at(store, k_s24_faro, k_faro_pos);
        if (!faro) return;
        // Charged as soon as the first wave is sent.
        faro->extra.set("_charge_ts", 0.0);
        queue_insert(store, faro);
        const Vec2 centre = k_faro_pos + point_of(free_field(*faro, "light_offset")).value_or(Vec2{0, 0});
        const double reach = free_field(*faro, "light_radius").number_or(0);
        for (const double f : {0.0, 0.5, 1.5}) {
            EntityPtr cloud = make_at(store, k_cloud, centre + Vec2{f * reach, 0});
            if (!cloud) continue;
            cloud->extra.set("case_distance", f);
            // Kept until the light dissipates it.
            cloud->extra.set("loop_time", 1e6);
            queue_insert(store, cloud);
        }
    };
    c.update = [](StageScript&, Store& store) -> Task<> {
        while (!store.waves_finished || enemies_remain(store)) co_await next_tick();
    };
    c.keypressed = [store_of](std::string_view key, bool) {
        Store* store = *store_of;
        if (key != "k" || !store) return false;
        for (const EntityPtr& f : find_all_t(store, k_s24_faro)) f->extra.set("_charge_ts", store->tick_ts);
        return true;
    };
    return c;
}

StageTestCase boss_leap_case() {
    StageTestCase c;
    c.load = [](StageScript&, Store& store) {
        EntityPtr boss = store.services.db ? store.services.db->create_entity(k_s24_boss) : EntityPtr();
        const PathDb* paths = store.services.path_db;
        if (!boss || !paths || !boss->nav_path) return;
        boss->extra.set("path_segments",
                        Value(Table::make({Value(Table::make_record({{"path", 1}, {"start_node", 1}, {"end_node", 40}})),
                                                Value(Table::make_record({{"path", 1}, {"start_node", 80}}))})));
        boss->nav_path->pi = 1;
        boss->nav_path->spi = 2;
        boss->nav_path->ni = 5;
        const Vec2 at = paths->node_pos({1, 2, 5}).value_or(Vec2{1000, 300});
        boss->pos->x = at.x;
        boss->pos->y = at.y;
        queue_insert(store, boss);
        if (EntityPtr slow = store.services.db->create_entity("mod_twilight_tideshifter_slow")) {
            slow->modifier->target_id = boss->id;
            slow->modifier->source_id = boss->id;
            slow->modifier->duration = 1e6;
            queue_insert(store, slow);
        }
    };
    c.update = [](StageScript&, Store& store) -> Task<> {
        while (!store.waves_finished || enemies_remain(store)) co_await next_tick();
    };
    return c;
}

}  // namespace

void register_stage_24_test_cases() {
    stage_test_cases().insert_or_assign("stage_24_light", &light_case);
    stage_test_cases().insert_or_assign("stage_24_boss_leap", &boss_leap_case);
}

}  // namespace zq::game
