// Every rank of every level-4 tower skill, and every level-4 ultimate,
// bought the way a player buys it (the ring's buttons, the global tree's
// last node) and measured in a short fight on a real stage against the same
// fight one rank lower.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/program_fonts_test_kit.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/gui/purchase_fight_test_kit.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {
namespace {

using namespace purchase_kit;

// What one fight saw, by template name of the thing that did it.
struct Seen {
    std::map<std::string, double> made;     // how many were made
    std::map<std::string, double> dealt;    // damage they dealt (before armour)
    std::map<std::string, double> hits;     // damage records they queued
    std::map<std::string, double> healed;   // health they gave back
    std::map<std::string, double> longest;  // the longest one stood on the field (s)
    std::map<std::string, double> killed;   // how many of them died
    std::map<std::string, double> slowed;   // the most a slow of theirs took off a walker's speed (share)
    std::map<std::string, double> reach;    // the farthest from the tower an enemy they hit stood
    double gold = 0;                        // gold the tower's units signalled

    static double sum(const std::map<std::string, double>& m, std::string_view prefix) {
        double s = 0;
        for (const auto& [name, n] : m)
            if (name.starts_with(prefix)) s += n;
        return s;
    }
    static double most(const std::map<std::string, double>& m, std::string_view prefix) {
        double s = 0;
        for (const auto& [name, n] : m)
            if (name.starts_with(prefix)) s = std::max(s, n);
        return s;
    }
};

// The tower `stem` (its deck name; its level-4 template "tower_<stem>_lvl4")
// built on stage 3 and taken to level 4, the ring's `buys` bought in order
// by two clicks each, the family's global tree bought to its last node when
// `ultimate`, waves called for `seconds`.
Seen fight(const std::string& stem, const std::string& family, const std::vector<std::string>& buys, bool ultimate,
           double seconds) {
    TablePtr slot = new_slot();
    set_list(*slot->get("towers").as_table(), "selected", {stem});
    std::vector<std::string> nodes = {"l1", "l2", "l3a", "l4a"};
    if (ultimate) nodes.push_back("l5");
    set_list(*slot->get("upgrades_trees").as_table(), family, nodes);
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
    play.store().player_gold = 20000;
    const std::string name = "tower_" + stem + "_lvl4";
    Seen seen;
    EXPECT_TRUE(upgrade_tower(play.store(), k_spot, name).ok()) << name;
    EntityPtr t;
    EXPECT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5)) << name;
    if (!t) return seen;
    for (const std::string& b : buys) ring_buy(play, t, b);
    std::map<EntityId, std::string> names;
    std::map<EntityId, double> stood;
    std::set<EntityId> counted;
    const auto name_of = [&](EntityId id) {
        const auto it = names.find(id);
        return it == names.end() ? std::string() : it->second;
    };
    Subscription heal = play.store().services.signals->subscribe("entity-healed", [&](std::span<const Value> args) {
        if (args.size() >= 3) seen.healed[name_of(static_cast<EntityId>(args[0].number_or(0)))] += args[2].number_or(0);
    });
    Subscription died = play.store().services.signals->subscribe("entity-killed", [&](std::span<const Value> args) {
        if (!args.empty()) seen.killed[name_of(static_cast<EntityId>(args[0].number_or(0)))] += 1;
    });
    Subscription gold = play.store().services.signals->subscribe("got-gold", [&](std::span<const Value> args) {
        if (args.size() >= 2) seen.gold += args[1].number_or(0);
    });
    const auto take = [&](const EntityPtr& e) {
        if (!e || names.contains(e->id)) return;
        names[e->id] = e->template_name.str();
        seen.made[e->template_name.str()] += 1;
    };
    gui_play_kit::play_calling_waves(play, [&] {
        Store& store = play.store();
        for (const EntityPtr& e : store.pending_inserts) take(e);
        for (const auto& [id, e] : store.entities) {
            take(e);
            stood[id] += store.tick_length;
        }
        for (const EntityPtr& r : store.damage_queue) {
            if (!r || !r->damage || !counted.insert(r->id).second) continue;
            const std::string from = name_of(r->damage->source_id.value_or(0));
            seen.dealt[from] += r->damage->value;
            seen.hits[from] += 1;
            if (const EntityPtr target = find_entity(store, r->damage->target_id); target && target->pos && t->pos) {
                double& far = seen.reach[from];
                far = std::max(far, std::hypot(target->pos->x - t->pos->x, target->pos->y - t->pos->y));
            }
        }
        for (const auto& [id, e] : store.entities) {
            if (!e->modifier || !e->slow) continue;
            const EntityPtr target = find_entity(store, e->modifier->target_id);
            const EntityPtr plain = target ? store.services.db->find_template(target->template_name.view()) : nullptr;
            if (!target || !target->motion || !plain || !plain->motion || plain->motion->max_speed <= 0) continue;
            double& most = seen.slowed[e->template_name.str()];
            most = std::max(most, 1 - target->motion->max_speed / plain->motion->max_speed);
        }
        return false;
    }, seconds);
    for (const auto& [id, s] : stood) {
        double& l = seen.longest[name_of(id)];
        l = std::max(l, s);
    }
    EXPECT_EQ(errors(play), std::vector<std::string>{}) << name << " " << buys.size();
    return seen;
}

// What a row reads of a fight, summed over the templates whose names begin
// with its prefix: the damage they dealt, the mean of their hits, how many
// were made, the longest one stood (a mod's or an aura's duration), or the
// gold the tower's units signalled, the most their slows took off a
// walker's speed, or how far from the tower they struck.
enum class Measure { dealt, mean_hit, made, longest, gold, slowed, reach };

double measured(const Seen& s, Measure m, std::string_view what) {
    switch (m) {
        case Measure::dealt: return Seen::sum(s.dealt, what);
        case Measure::mean_hit: {
            const double hits = Seen::sum(s.hits, what);
            return hits > 0 ? Seen::sum(s.dealt, what) / hits : 0;
        }
        case Measure::made: return Seen::sum(s.made, what);
        case Measure::longest: return Seen::most(s.longest, what);
        case Measure::gold: return s.gold;
        case Measure::slowed: return Seen::most(s.slowed, what);
        case Measure::reach: return Seen::most(s.reach, what);
    }
    return 0;
}

// One purchase: the ring's `power` at `rank` (bought on top of the ranks
// before it, against the fight with those ranks only), or the ultimate the
// family tree's last node wakes (rank 0), read as `measure` of `what`.
struct Rank {
    const char* power;
    int rank;
    Measure measure;
    const char* what;
};

struct TowerRanks {
    const char* stem;
    const char* family;
    std::vector<Rank> rows;
};

const std::vector<TowerRanks>& towers() {
    using enum Measure;
    static const std::vector<TowerRanks> all = {
        {"alchemist", "artillery", {
            {"ultimate", 0, made, "mod_alchemist_ult_polymorph"},
            // the sticky volley: more flasks, each hitting harder
            {"skill_a", 1, dealt, "bullet_alchemist_skill_a"},
            {"skill_a", 2, mean_hit, "bullet_alchemist_skill_a"},
            {"skill_a", 3, mean_hit, "bullet_alchemist_skill_a"},
            // the brute hits harder and stays longer
            {"skill_b", 1, dealt, "soldier_alchemist_skill_b"},
            {"skill_b", 2, dealt, "soldier_alchemist_skill_b"},
            {"skill_b", 3, dealt, "soldier_alchemist_skill_b"},
            // the purple puddles burn hotter
            {"skill_c", 1, mean_hit, "aura_alchemist_puddle"},
            {"skill_c", 2, mean_hit, "aura_alchemist_puddle"},
            {"skill_c", 3, mean_hit, "aura_alchemist_puddle"},
        }},
        {"archers", "archers", {
            {"ultimate", 0, made, "mod_archers_ultimate_marker"},
            // the volley's arrows hit harder at each rank
            {"skill_a", 1, mean_hit, "arrow_archers_skill_a"},
            {"skill_a", 2, mean_hit, "arrow_archers_skill_a"},
            {"skill_a", 3, mean_hit, "arrow_archers_skill_a"},
            {"skill_b", 1, made, "mod_archers_skill_b"},
            // the weakening mark lasts longer
            {"skill_c", 1, made, "mod_archers_skill_c_weak"},
            {"skill_c", 2, longest, "mod_archers_skill_c_weak"},
            {"skill_c", 3, longest, "mod_archers_skill_c_weak"},
        }},
        {"catapult", "artillery", {
            {"ultimate", 0, dealt, "aura_catapult_ultimate"},
            // the tar patch burns, then lies longer
            {"skill_a", 1, dealt, "bomb_catapult_tar"},
            {"skill_a", 2, longest, "aura_catapult_skill_a"},
            {"skill_a", 3, longest, "aura_catapult_skill_a"},
            {"skill_b", 1, dealt, "aura_catapult_skill_b_bomb"},
            {"skill_b", 2, dealt, "aura_catapult_skill_b_bomb"},
            {"skill_b", 3, dealt, "aura_catapult_skill_b_bomb"},
            {"skill_c", 1, dealt, "aura_catapult_skill_c_trap"},
            {"skill_c", 2, dealt, "aura_catapult_skill_c_trap"},
            {"skill_c", 3, dealt, "aura_catapult_skill_c_trap"},
        }},
        {"crossbows", "archers", {
            {"ultimate", 0, dealt, "soldier_crossbows_ult"},
            {"skill_a", 1, dealt, "bolt_crossbows_skill_a"},
            {"skill_a", 2, dealt, "bolt_crossbows_skill_a"},
            {"skill_a", 3, dealt, "bolt_crossbows_skill_a"},
            // the cloud slows more at each rank
            {"skill_b", 1, slowed, "mod_crossbows_skill_b_slow"},
            {"skill_b", 2, slowed, "mod_crossbows_skill_b_slow"},
            {"skill_b", 3, slowed, "mod_crossbows_skill_b_slow"},
            {"skill_c", 1, made, "bolt_crossbows_skill_c"},
        }},
        {"culverine", "artillery", {
            {"ultimate", 0, made, "aura_culverine_ultimate"},
            {"skill_a", 1, dealt, "bullet_culverine_skill_a"},
            {"skill_a", 2, dealt, "bullet_culverine_skill_a"},
            {"skill_a", 3, dealt, "bullet_culverine_skill_a"},
            // the burn of the fire shells
            {"skill_b", 1, mean_hit, "mod_culverine_skill_b_burn"},
            {"skill_b", 2, mean_hit, "mod_culverine_skill_b_burn"},
            {"skill_b", 3, mean_hit, "mod_culverine_skill_b_burn"},
            // the buff on the tower lasts longer
            {"skill_c", 1, longest, "decal_culverine_skill_c_buff_bg"},
            {"skill_c", 2, longest, "decal_culverine_skill_c_buff_bg"},
            {"skill_c", 3, longest, "decal_culverine_skill_c_buff_bg"},
        }},
        {"elven_barrack", "barracks", {
            {"skill_a", 1, made, "fx_elven_barrack_glaive_hit"},
            {"skill_a", 2, made, "fx_elven_barrack_glaive_hit"},
            {"skill_b", 1, dealt, "arrow_elven_barrack_skill_b"},
            {"skill_b", 2, dealt, "arrow_elven_barrack_skill_b"},
            {"skill_b", 3, dealt, "arrow_elven_barrack_skill_b"},
            // a fourth elf at the post
            {"skill_c", 1, made, "soldier_elven_barrack_lvl4"},
        }},
        {"forger", "mages", {
            {"ultimate", 0, made, "decal_forger_ult"},
            {"skill_a", 1, dealt, "aura_forger_skill_a"},
            {"skill_a", 2, dealt, "aura_forger_skill_a"},
            {"skill_a", 3, dealt, "aura_forger_skill_a"},
            // the crystals' rays are the tower's own damage
            {"skill_b", 1, dealt, "tower_forger_lvl4"},
            {"skill_b", 2, dealt, "tower_forger_lvl4"},
            {"skill_b", 3, dealt, "tower_forger_lvl4"},
            {"skill_c", 1, longest, "mod_forger_skill_c_stun"},
            {"skill_c", 2, longest, "mod_forger_skill_c_stun"},
            {"skill_c", 3, longest, "mod_forger_skill_c_stun"},
        }},
        // No rank of the knights' shows in a short fight yet: the heal, the
        // armour by a hero and the bash wait on hurt knights, a hero at their
        // side and the bash's chance; their ring texts are still checked.
        {"knights", "barracks", {}},
        {"light_priestess", "mages", {
            {"ultimate", 0, made, "bullet_light_priestess_ult"},
            // the bell's slow and silence last longer
            {"skill_b", 1, longest, "mod_light_priestess_skill_b_silence"},
            {"skill_b", 2, longest, "mod_light_priestess_skill_b_silence"},
            {"skill_b", 3, longest, "mod_light_priestess_skill_b_silence"},
            // the other tower's boost lasts longer
            {"skill_c", 1, longest, "mod_light_priestess_skill_c"},
            {"skill_c", 2, longest, "mod_light_priestess_skill_c"},
            {"skill_c", 3, longest, "mod_light_priestess_skill_c"},
        }},
        {"miners", "barracks", {
            {"skill_a", 1, mean_hit, "decal_miners_cart_skill_a"},
            {"skill_a", 2, mean_hit, "decal_miners_cart_skill_a"},
            {"skill_a", 3, mean_hit, "decal_miners_cart_skill_a"},
            {"skill_b", 1, mean_hit, "aura_miners_skill_b"},
            {"skill_b", 2, mean_hit, "aura_miners_skill_b"},
            {"skill_b", 3, mean_hit, "aura_miners_skill_b"},
            {"skill_c", 1, gold, ""},
            {"skill_c", 2, gold, ""},
            {"skill_c", 3, gold, ""},
        }},
        {"owl", "archers", {
            {"ultimate", 0, made, "tower_owl_tornado"},
            {"skill_a", 1, dealt, "aura_owl_strike"},
            {"skill_a", 2, dealt, "aura_owl_strike"},
            {"skill_a", 3, dealt, "aura_owl_strike"},
            // the screech slows more at each rank
            {"skill_b", 1, slowed, "mod_owl_screech_slow"},
            {"skill_b", 2, slowed, "mod_owl_screech_slow"},
            {"skill_b", 3, slowed, "mod_owl_screech_slow"},
            {"skill_c", 1, mean_hit, "bomb_owl_longshot"},
            {"skill_c", 2, mean_hit, "bomb_owl_longshot"},
            {"skill_c", 3, mean_hit, "bomb_owl_longshot"},
        }},
        {"ranger", "archers", {
            {"ultimate", 0, made, "bullet_tower_ranger_ultimate"},
            // the poison bites harder at each rank
            {"skill_a", 1, mean_hit, "mod_ranger_poison"},
            {"skill_a", 2, mean_hit, "mod_ranger_poison"},
            {"skill_a", 3, mean_hit, "mod_ranger_poison"},
            // the bramble patch holds longer
            {"skill_b", 1, longest, "aura_ranger_skill_b"},
            {"skill_b", 2, longest, "aura_ranger_skill_b"},
            {"skill_b", 3, longest, "aura_ranger_skill_b"},
            // the bouncing shot hits harder at each rank
            {"skill_c", 1, mean_hit, "bullet_ranger_skill_c"},
            {"skill_c", 2, mean_hit, "bullet_ranger_skill_c"},
            {"skill_c", 3, mean_hit, "bullet_ranger_skill_c"},
        }},
        {"sniper", "archers", {
            {"ultimate", 0, made, "mod_sniper_crosshair_ult"},
            // the bullet a kill loads hits harder at each rank
            {"skill_a", 1, mean_hit, "bullet_sniper_skill_a"},
            {"skill_a", 2, mean_hit, "bullet_sniper_skill_a"},
            {"skill_a", 3, mean_hit, "bullet_sniper_skill_a"},
            {"skill_b", 1, made, "bullet_sniper_skill_b"},
            {"skill_c", 1, dealt, "decal_sniper_skill_c"},
            {"skill_c", 2, dealt, "decal_sniper_skill_c"},
            {"skill_c", 3, dealt, "decal_sniper_skill_c"},
        }},
        {"sunray_master", "mages", {
            {"ultimate", 0, dealt, "aura_sunray_master_ult"},
            {"skill_a", 1, made, "soldier_sunray_master_golem"},
            {"skill_a", 2, made, "soldier_sunray_master_golem"},
            {"skill_a", 3, made, "soldier_sunray_master_golem"},
            {"skill_b", 1, dealt, "aura_sunray_master_skill_b"},
            {"skill_b", 2, dealt, "aura_sunray_master_skill_b"},
            {"skill_b", 3, dealt, "aura_sunray_master_skill_b"},
        }},
        {"tree", "barracks", {
            {"ultimate", 0, dealt, "aura_tree_ultimate_burst"},
            // the blinding cloud lasts longer
            {"skill_a", 1, longest, "aura_tree_tower_skill_a_blind"},
            {"skill_a", 2, longest, "aura_tree_tower_skill_a_blind"},
            {"skill_a", 3, longest, "aura_tree_tower_skill_a_blind"},
            {"skill_b", 1, made, "decal_tree_skill_b_instakill"},
            {"skill_c", 1, made, "aura_tree_skill_c_root"},
        }},
        {"wildcat", "barracks", {
            {"ultimate", 0, made, "decal_wildcat_ult_panther"},
            {"skill_a", 1, dealt, "bullet_wildcat_skill_a"},
            {"skill_a", 2, dealt, "bullet_wildcat_skill_a"},
            {"skill_a", 3, dealt, "bullet_wildcat_skill_a"},
            // the cats' blows
            {"skill_b", 1, mean_hit, "soldier_wildcat_lvl4"},
            {"skill_b", 2, mean_hit, "soldier_wildcat_lvl4"},
            {"skill_b", 3, mean_hit, "soldier_wildcat_lvl4"},
            {"skill_c", 1, mean_hit, "bullet_wildcat_skill_c_arrows"},
            {"skill_c", 2, mean_hit, "bullet_wildcat_skill_c_arrows"},
            {"skill_c", 3, mean_hit, "bullet_wildcat_skill_c_arrows"},
        }},
        {"wizard", "mages", {
            {"ultimate", 0, dealt, "mod_wizard_ultimate"},
            {"skill_a", 1, dealt, "bullet_wizard_firebook"},
            {"skill_a", 2, dealt, "bullet_wizard_firebook"},
            {"skill_a", 3, dealt, "bullet_wizard_firebook"},
            {"skill_b", 1, longest, "mod_tower_arcane_wizard_power_empowerment"},
            {"skill_b", 2, longest, "mod_tower_arcane_wizard_power_empowerment"},
            {"skill_b", 3, longest, "mod_tower_arcane_wizard_power_empowerment"},
            {"skill_c", 1, dealt, "bullet_wizard_skill_c_shot"},
            {"skill_c", 2, dealt, "bullet_wizard_skill_c_shot"},
            {"skill_c", 3, dealt, "bullet_wizard_skill_c_shot"},
        }},
    };
    return all;
}

class TowerSkillsInAFight : public ::testing::TestWithParam<std::string> {};

TEST_P(TowerSkillsInAFight, EachRankBringsWhatItSells) {
    const auto it = std::find_if(towers().begin(), towers().end(), [](const TowerRanks& t) { return t.stem == GetParam(); });
    ASSERT_NE(it, towers().end());
    constexpr double k_seconds = 60;
    // The fights by what was bought, each played once.
    std::map<std::pair<std::vector<std::string>, bool>, Seen> fights;
    const auto seen = [&](const std::vector<std::string>& buys, bool ultimate) -> const Seen& {
        const auto key = std::make_pair(buys, ultimate);
        if (!fights.contains(key)) fights[key] = fight(it->stem, it->family, buys, ultimate, k_seconds);
        return fights[key];
    };
    for (const Rank& r : it->rows) {
        const bool ult = r.rank == 0;
        const std::vector<std::string> before(ult ? 0 : r.rank - 1, r.power);
        const std::vector<std::string> after(ult ? 0 : r.rank, r.power);
        const double without = measured(seen(before, false), r.measure, r.what);
        const double with = measured(seen(after, ult), r.measure, r.what);
        EXPECT_GT(with, without) << it->stem << " " << r.power << " rank " << r.rank << ": " << r.what
                                 << " changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(LevelFour, TowerSkillsInAFight,
                         ::testing::Values("alchemist", "archers", "catapult", "crossbows", "culverine",
                                           "elven_barrack", "forger", "light_priestess", "miners", "owl",
                                           "ranger", "sniper", "sunray_master", "tree", "wildcat", "wizard"));

// The ranger's and the archers' arrows fly for a while: they are aimed where
// a walking enemy will be when they come down, so most of them hit.
TEST(TowerArrowsInAFight, ArrowsHitWalkingEnemies) {
    const struct {
        const char* stem;
        const char* family;
        std::vector<std::string> buys;
        const char* arrow;
    } cases[] = {
        {"ranger", "archers", {}, "arrow_ranger_lvl4"},
        {"archers", "archers", {"skill_a"}, "arrow_archers_skill_a"},
    };
    for (const auto& c : cases) {
        const Seen s = fight(c.stem, c.family, c.buys, false, 60);
        const double shot = Seen::sum(s.made, c.arrow);
        ASSERT_GT(shot, 0) << c.arrow;
        EXPECT_GT(Seen::sum(s.hits, c.arrow) / shot, 0.3) << c.arrow << ": " << Seen::sum(s.hits, c.arrow) << " of "
                                                          << shot << " hit";
    }
}

// The tooltip a skill button shows when armed, at each rank on offer, as
// the ring draws it: each rank after the first says in numbers what it
// adds, never only "stronger.".
TEST(TowerSkillsInTheRing, EachRankTooltipSaysWhatTheRankAdds) {
    for (const TowerRanks& tower : towers()) {
        SCOPED_TRACE(tower.stem);
        TablePtr slot = new_slot();
        set_list(*slot->get("towers").as_table(), "selected", {tower.stem});
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot});
        play.store().player_gold = 20000;
        const std::string name = std::string("tower_") + tower.stem + "_lvl4";
        ASSERT_TRUE(upgrade_tower(play.store(), k_spot, name).ok());
        EntityPtr t;
        ASSERT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5));
        for (const char* skill : {"skill_a", "skill_b", "skill_c"}) {
            const std::string button = std::string("tower_menu_upgrade_power_") + skill;
            const Table* record = t->powers ? t->powers->extra.get(skill).if_table() : nullptr;
            ASSERT_TRUE(record) << skill;
            const int ranks = static_cast<int>(record->get("max_level").number_or(0));
            EXPECT_GT(ranks, 0) << skill;
            std::string before;
            for (int rank = 1; rank <= ranks; ++rank) {
                play.click_entity(t);
                ASSERT_TRUE(play.shown(button)) << button;
                play.click_view(button);
                ASSERT_TRUE(play.shown("tower_menu_tooltip")) << skill << " rank " << rank;
                auto* desc = dynamic_cast<ZLabel*>(play.view("tower_menu_tooltip")->ci("label_desc"));
                ASSERT_TRUE(desc);
                const std::string text = desc->text;
                if (rank > 1) {
                    EXPECT_FALSE(text.ends_with("stronger.")) << text;
                    EXPECT_NE(text, before) << skill << " rank " << rank << " reads as the rank before";
                    const std::size_t colon = text.find(':');
                    const std::string said = colon == std::string::npos ? text : text.substr(colon + 1);
                    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](char c) { return c >= '0' && c <= '9'; }))
                        << skill << " rank " << rank << " gives no number: " << text;
                }
                before = text;
                play.click_view(button);
                play.key("escape");
            }
        }
    }
}

// The ring of each level-4 tower drawn with the game's generated art: its
// skill buttons show pictures apart from one another, so a player tells the
// skills by sight, not only by hovering.
TEST(TowerSkillsInTheRing, EachSkillButtonDrawsItsOwnPicture) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    SdlContext sdl;
    std::unique_ptr<Renderer> renderer = make_software_renderer({1024, 768});
    AtlasDb atlases{hub, ZQ_ART_DIR, renderer.get()};
    for (const std::string group : {"go_stage03_bg", "go_stage03", "go_enemies_common", "go_commons", "go_towers", "gui"})
        ASSERT_FALSE(atlases.load_group(group)) << group;
    AtlasImageDb images{atlases};
    AtlasDbTextures textures{atlases};
    for (const TowerRanks& tower : towers()) {
        SCOPED_TRACE(tower.stem);
        TablePtr slot = new_slot();
        set_list(*slot->get("towers").as_table(), "selected", {tower.stem});
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot, .width = 1024, .height = 768,
                                    .stage_images = &images, .draw_images = {&textures, &images, nullptr, &hub},
                                    .gui_renderer = renderer.get()});
        play.store().player_gold = 20000;
        const std::string name = std::string("tower_") + tower.stem + "_lvl4";
        ASSERT_TRUE(upgrade_tower(play.store(), k_spot, name).ok());
        EntityPtr t;
        ASSERT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5));
        play.click_entity(t);
        play.frames(15);  // the ring has opened
        renderer->clear({0, 0, 0, 255});
        play.game->draw(*renderer);
        const std::optional<RgbaImage> frame = renderer->read_pixels();
        ASSERT_TRUE(frame);
        // The middle of each skill button: its picture.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pictures;
        for (const char* skill : {"skill_a", "skill_b", "skill_c"}) {
            const std::string button = std::string("tower_menu_upgrade_power_") + skill;
            if (!play.shown(button)) continue;
            const PixelRect r = play.view(button)->screen_rect();
            const int side = std::max(4, static_cast<int>(std::min(r.w, r.h) / 2));
            const int x0 = static_cast<int>(r.x + (r.w - side) / 2);
            const int y0 = static_cast<int>(r.y + (r.h - side) / 2);
            std::vector<std::uint8_t> px;
            for (int y = y0; y < y0 + side; ++y)
                for (int x = x0; x < x0 + side; ++x) {
                    const bool in = x >= 0 && y >= 0 && x < frame->w && y < frame->h;
                    for (int c = 0; c < 3; ++c)
                        px.push_back(in ? frame->pixels[static_cast<std::size_t>((y * frame->w + x) * 4 + c)] : 0);
                }
            pictures.emplace_back(skill, std::move(px));
        }
        EXPECT_GE(pictures.size(), 2u) << "the ring shows the skills";
        for (std::size_t i = 0; i < pictures.size(); ++i)
            for (std::size_t j = i + 1; j < pictures.size(); ++j) {
                const auto& a = pictures[i].second;
                const auto& b = pictures[j].second;
                std::size_t apart = 0;
                const std::size_t n = std::min(a.size(), b.size()) / 3;
                for (std::size_t k = 0; k < n; ++k) {
                    int d = 0;
                    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(static_cast<int>(a[k * 3 + c]) - static_cast<int>(b[k * 3 + c])));
                    apart += d > 48;
                }
                EXPECT_GT(apart, n / 10) << pictures[i].first << " and " << pictures[j].first << " look the same";
            }
    }
}

// The info bar of every tower at every level, shown by a click on the
// tower: each number and word of its stats stays on one line ("174-218",
// "Average"), the font made smaller where the box is narrow.
TEST(TowerInfoBar, NoStatBreaksOverLines) {
    ProgramFonts fonts;
    for (const TowerRanks& tower : towers()) {
        SCOPED_TRACE(tower.stem);
        TablePtr slot = new_slot();
        set_list(*slot->get("towers").as_table(), "selected", {tower.stem});
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot, .fonts = &fonts.db});
        play.store().player_gold = 20000;
        for (int level = 1; level <= 4; ++level) {
            const std::string name = std::string("tower_") + tower.stem + "_lvl" + std::to_string(level);
            SCOPED_TRACE(name);
            ASSERT_TRUE(upgrade_tower(play.store(), k_spot, name).ok());
            EntityPtr t;
            ASSERT_TRUE(play.play_until([&] { return (t = tower_named(play, name)) != nullptr; }, 5));
            play.click_entity(t);
            play.frames(10);
            ASSERT_NE(play.gui->infobar_type(), 0) << "the bar shows the tower";
            ZView* part = play.view("infobar_part_a");
            ASSERT_TRUE(part);
            int seen = 0;
            for (int type = 1; type <= 9; ++type) {
                ZView* group = part->ci("infobar_stats_type_" + std::to_string(type));
                if (!group || group->hidden) continue;
                for (const auto& child : group->children()) {
                    auto* label = dynamic_cast<GGLabel*>(child.get());
                    if (!label || label->hidden || label->text.empty()) continue;
                    ++seen;
                    label->fit_text();
                    const GGWrapLines lines = label->get_wrap_lines();
                    EXPECT_EQ(lines.count, 1) << label->id << " \"" << label->text << "\" breaks over "
                                              << lines.count << " lines";
                }
            }
            EXPECT_GT(seen, 0) << "the bar shows the tower's stats";
            play.key("escape");
        }
        EXPECT_EQ(errors(play), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
