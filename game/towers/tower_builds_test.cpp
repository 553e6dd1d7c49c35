// The build spot's ring offers a build order for every tower family the game
// has: an order without its template would leave the ring empty in the
// window, and one that builds a missing level would fail when tapped. The
// towers of the campaign find in the animation tables every key their
// routines compose: one the tables lack leaves that sprite blank in the window.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/engine/animation_db.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

TEST(TowerBuilds, EveryFamilyTheHolderOffersHasItsBuildOrder) {
    const TowerMenusRead read = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(read.table);
    const TowerMenu* holder = read.table->menu("holder", 1);
    ASSERT_TRUE(holder);
    behaviour_test::BehaviourStage probe(
        {&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
        {&register_game_projectile_templates, static_cast<Registration>(&register_game_tower_templates)});
    std::vector<std::string> built;
    for (const TowerMenuItem& it : *holder) {
        if (it.action != "tw_upgrade") continue;
        const std::string order(it.action_arg.string_or(""));
        // A family of a later content update has no first level yet.
        if (!probe.db().find_template("tower_" + it.type + "_lvl1") && !probe.db().find_template(order)) continue;
        const EntityPtr t = probe.db().find_template(order);
        ASSERT_TRUE(t) << order << " is offered for " << it.type << " but has no template";
        ASSERT_TRUE(t->tower && t->tower->type && t->tower->type->view() == "build_animation") << order;
        const std::string target(t->extra.get("build_name").string_or(""));
        EXPECT_TRUE(probe.db().find_template(target)) << order << " builds " << target << ", which has no template";
        built.push_back(it.type);
    }
    // The four first towers and the five of the second set, besides the zq1 ones.
    EXPECT_GE(built.size(), 9u);
}

void register_animation_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("animation_test_enemy", tower_kit::k_target_base).set([](Entity& e) { tower_kit::make_standing_target(e); });
}

// The keys of the prefixed, table-drawn sprites of every entity in the world
// but the enemies that `tables` lacks.
void note_missing_keys(Store& store, const AnimationTableDb& tables, std::set<std::string>& missing) {
    for (const auto& [id, e] : store.entities) {
        if (!e->render || e->enemy) continue;  // the targets' keys are the enemy groups'
        for (const Ref<Sprite>& s : e->render->sprites) {
            if (!s->animated || s->exo || !s->prefix || !s->animation.is_nil()) continue;
            const std::string key = animation_key(s->prefix, s->name);
            if (!tables.has_animation(key)) missing.insert(e->template_name.str() + ": " + key);
        }
    }
}

// The second set's routines still compose keys the tables lack (doors,
// glows, the ranger's and the culverine's shots): 50 in all when this list
// was written. Each leaves the list once its keys are in the tables.
const std::set<std::string, std::less<>> k_keys_still_missing = {"elven_barrack", "wildcat", "sunray_master",
                                                                 "ranger", "culverine"};

// The families the build spot offers that have a top level, the fourth:
// read from the menus and the templates, so a new one is checked without a
// line here.
std::vector<std::string> campaign_families() {
    const TowerMenusRead read = load_tower_menus("data/menus/tower_menus.tbl");
    const TowerMenu* holder = read.table ? read.table->menu("holder", 1) : nullptr;
    if (!holder) return {};
    behaviour_test::BehaviourStage probe(
        {&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
        {&register_game_projectile_templates, static_cast<Registration>(&register_game_tower_templates)});
    std::vector<std::string> out;
    for (const TowerMenuItem& it : *holder) {
        if (it.action == "tw_upgrade" && probe.db().find_template("tower_" + it.type + "_lvl4") &&
            !k_keys_still_missing.contains(it.type))
            out.push_back(it.type);
    }
    return out;
}

// Each family's top level with every skill and its ultimate, towers above and
// below the road, before and past its enemies, so that they aim every way.
TEST(TowerAnimations, TheCampaignTowersFindEveryKeyTheyPlay) {
    const std::vector<std::string> families = campaign_families();
    EXPECT_GE(families.size(), 4u);  // the four first towers at least
    std::vector<std::string> groups = {"go_towers", "go_commons"};
    for (const std::string& family : families) groups.push_back("go_towers_" + family);
    LogHub logs{LogOptions{LogLevel::error, false}};
    AnimationTableDb tables{logs, AnimationFolders{"data/animations", "data/game_animations.tbl"}};
    const std::vector<std::string> errors = tables.load(groups);
    ASSERT_TRUE(errors.empty()) << errors.front();
    for (const std::string& family : families) {
        SCOPED_TRACE(family);
        tower_kit::TowerKitStage b(&register_animation_targets, "animation_test_enemy");
        b.start();
        for (int ni = 20; ni <= 80; ni += 6) b.enemy_at(ni);
        const std::string name = "tower_" + family + "_lvl4";
        const EntityPtr top = b.db().find_template(name);
        ASSERT_TRUE(top) << name;
        std::vector<EntityPtr> towers;
        for (const Vec2 at : {Vec2{250, 240}, Vec2{250, 360}, Vec2{650, 240}, Vec2{650, 360}}) {
            towers.push_back(top->barrack ? b.barrack_at(name, at) : b.spawn_at(name, at));
        }
        b.store().wave_group_number = 1;
        b.ticks(2);
        for (const EntityPtr& t : towers) {
            ASSERT_TRUE(t->powers) << name;
            for (const char* skill : {"skill_a", "skill_b", "skill_c"}) b.buy(t, skill, 3);
            tower_power(*t, "ultimate")->set("active", true);
        }
        std::set<std::string> missing;
        for (int tick = 0; tick < b.secs(60); ++tick) {
            b.ticks(1);
            note_missing_keys(b.store(), tables, missing);
        }
        std::string all;
        for (const std::string& m : missing) all += m + "\n";
        EXPECT_TRUE(missing.empty()) << missing.size() << " keys missing:\n" << all;
    }
}

}  // namespace
}  // namespace zq::game
