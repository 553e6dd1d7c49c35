// The enemies of the later families on the game's own templates and
// animation tables: each walks, fights a soldier that blocks it, shoots one
// in reach, is badly hurt and dies, and plays no animation the tables lack.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/notation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;

// The files of these families; of riders_exalted only the exalted shadows,
// of frost only the brute.
const char* const k_files[] = {"spiders", "riders_exalted", "dark_army", "undead", "twilight", "twilight_casters",
                               "mantis", "cauldron", "crow_alchemist", "red_shadow", "hammercrow", "boss_bandit"};
const char* const k_others[] = {"enemy_rider_goblin", "enemy_troll_warrior_landing"};

bool other_family(const std::string& name) {
    for (const char* o : k_others)
        if (name == o) return true;
    return false;
}

// Every `enemy_*` template those files define, read from the data.
std::vector<std::string> family_enemies() {
    std::vector<std::string> out{"enemy_frost_brute"};
    for (const char* f : k_files) {
        std::ifstream in(game_data_dir() / "templates" / "enemies" / (std::string(f) + ".tbl"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const ReadResult r = read_notation(text.str(), NotationMode::data);
        EXPECT_TRUE(r.ok() && r.value.is_table()) << f;
        if (const Table* t = r.value.if_table()) {
            for (const auto& [key, def] : t->keyed()) {
                if (!key.is_string() || !key.string().starts_with("enemy_") || other_family(key.string())) continue;
                out.push_back(key.string());
            }
        }
    }
    return out;
}

void hurt(EnemyScene& s, const EntityPtr& e, double value) {
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = value;
    d->damage->damage_type = DAMAGE_TRUE;
    d->damage->target_id = e->id;
    queue_damage(s.store(), d);
}

TEST(EnemyAnimations, EveryEnemyOfTheLaterFamiliesPlaysOnlyKeysItsTablesHold) {
    const std::vector<std::string> names = family_enemies();
    EXPECT_GE(names.size(), 30u);
    for (const std::string& name : names) {
        for (bool blocked : {false, true}) {
            SCOPED_TRACE(name + (blocked ? ", blocked" : ", walking"));
            GameEnemyScene s;
            EntityPtr e = s.enemy_at_node(name, 30);
            s.run(2);
            if (!s.b.in_world(e) || is_dead(*e)) continue;
            // A soldier in reach, then one in its way.
            EntityPtr far = s.unit_at("scene_soldier", where(*e) + Vec2{100, 0});
            s.run(3);
            if (blocked && s.b.in_world(e) && !is_dead(*e)) {
                EntityPtr near = s.unit_at("scene_soldier", where(*e) + Vec2{20, 0});
                block_enemy(s.store(), *near, *e);
                s.run(4);
            }
            if (!s.b.in_world(e) || is_dead(*e)) continue;
            hurt(s, e, e->health->hp_max * 0.6);
            s.run(3);
            if (!s.b.in_world(e)) continue;
            hurt(s, e, 1e6);
            s.run(6);
        }
    }
}

}  // namespace
}  // namespace zq::game
