// Signals of a stage and of the end of a run, turned into achievement checks.
#include "game/progress/achievement_triggers.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/persist/slot_progress.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/sim/store.hpp"
#include "game/progress/achievements.hpp"

namespace zq {

namespace {

using Args = std::span<const Value>;
using Pair = std::pair<std::string_view, std::string_view>;

// Kills by these sources count for the source's own achievement.
constexpr Pair k_kill_sources[] = {
    {"bullet_stage_04_crane", "CRANE_OPERATOR"},
    {"controller_stage_06_varor", "EVER_UPWARD"},
    {"aura_pillar_stage_09_damage", "RENOVATIONS_NEEDED"},
    {"aura_stage_10_jt_swipe", "HUNGRY_BEAST"},
    {"aura_stage_10_walker", "WALKER_GUNNER"},
};

// Keyed by the template name of the killed boss. Each is a single grant with no counter, and a
// boss that is not listed earns nothing.
constexpr Pair k_bosses[] = {
    {"enemy_boss_stage_10", "YETI_TAMER"},
    {"enemy_boss_stage_11", "FORCED_MOLTING"},
    {"enemy_boss_stage_13", "SHIELDBREAKER"},
    {"enemy_stage_18_vuduva", "PROMISE_KEPT"},
    {"enemy_boss_bandit_spawn", "HERO_IN_SHINING_ARMOR"},
    {"enemy_boss_stage_24", "HOUSE_OF_THE_MANTIS"},
};

// Tried in this order; a hero at the top level earns the first unearned one of its template.
constexpr Pair k_hero_mastery[] = {
    {"hero_zudova", "TIME_SAVIOUR"},
    {"hero_ravazu", "BATTLEMAGE"},
    {"hero_vizoz", "SHARPSHOOTER"},
    {"hero_connor", "BATTLEBORN"},
};

// Stage objects, scripts and enemies that grant when they signal.
constexpr Pair k_stage_grants[] = {
    {"my-cabbages-stage01", "SPILLED_PRODUCE"},
    {"cow-ard-spies-stage01", "COWARD_SPIES"},
    {"checkmate-stage02", "CHECKMATE"},
    {"masterclass-stage02", "WELCOME_TO_THE_MASTERCLASS"},
    {"baby-davarod-stage03", "YOUVE_GOT_MY_SHEEP"},
    {"thats-a-lot-of-fish-stage03", "THATS_A_LOT_OF_FISH"},
    {"off-the-rails-stage04", "OFF_THE_RAILS"},
    {"silver-blessings-stage05", "SILVER_BLESSINGS"},
    {"frenzied-spirits-stage05", "FRENZIED_SPIRITS"},
    {"acaroth-still-stands-stage08", "ACAROTH_STILL_STANDS"},
    {"finishing-blow-stage09", "FINISHING_BLOW"},
    {"wreak-havoc-stage12", "WREAK_HAVOC"},
    {"sorcerer-protection-program-stage13", "SORCERER_PROTECTION_PROGRAM"},
    {"community-building-stage14", "COMMUNITY_BUILDING"},
    {"engine-trouble-stage14", "ENGINE_TROUBLE"},
    {"game-of-crowns-stage15", "CROWN_OF_THE_ARENA"},
    {"there-can-only-be-one-stage17", "LAST_KNIGHT_STANDING"},
    {"easter_egg_owl_stage_19", "POOPING_OWL"},
    {"easter_egg_monkey_stage_20", "JUMPING_MONKEY"},
    {"tower-defense-stage22", "TOWER_DEFENSE"},
    {"get-your-fix-stage23", "GET_YOUR_FIX"},
};

// ... and those that count one step each time.
constexpr Pair k_stage_counts[] = {
    {"four-horsemen-stage07", "THE_FOUR_HORSEMEN"},
    {"trolls-on-ice", "TROLLS_ON_ICE"},
    {"protein-rich", "PROTEIN_RICH"},
    {"lord-of-destruction-stage15", "CHAMPION_OF_RUIN"},
    {"three-eyes-on-every-fish-stage15", "ODD_FISH"},
    {"last-march-of-the-treants-stage16", "MARCH_OF_THE_TREANTS"},
    {"feeling-lucky-stage17", "LUCKY_BETTOR"},
    {"stone-cold-dead", "STONE_NEVER_CAME"},
    {"psycho-mantis", "MANTIS_HUNTER"},
};

// The areas of the campaign whose stages all at 3 stars earn an achievement.
struct Area {
    // Also the name of the achievement whose counter holds the number of 3-star stages.
    std::string_view id;
    // Both ends belong to the area: 9 to 13 is five stages.
    int first, last;
};
// The count is measured against the goal in the achievement's table row, so a changed range needs
// a matching goal there.
constexpr Area k_areas[] = {
    {"DEFENDER_OF_THE_PAST", 1, 8},
    {"DEEP_DELVER", 9, 13},
    {"MY_WORK_HERE_IS_DONE", 14, 18},
};

// Scans from the top, so the first of two equal keys wins. A key that is not listed gives an empty
// view, which callers test before they use it as a name.
std::string_view lookup(std::span<const Pair> table, std::string_view key) {
    for (const auto& [k, v] : table) {
        if (k == key) return v;
    }
    return {};
}

// An entity of a signal; a tower just built is still in the insertion queue.
EntityPtr entity_arg(const Store* store, Args args, std::size_t i) {
    // Without a running stage, or with an argument missing or not a number, the answer is an empty
    // pointer, so listeners need just one test.
    if (!store || args.size() <= i || !args[i].is_number()) return {};
    const auto id = static_cast<EntityId>(args[i].as_number());
    if (EntityPtr e = find_entity(*store, id)) return e;
    for (const EntityPtr& e : store->pending_inserts) {
        if (e && e->id == id) return e;
    }
    return {};
}

// The damage record of a signal: still in the queue while it is resolved.
EntityPtr record_arg(const Store* store, Args args, std::size_t i) {
    if (!store || args.size() <= i || !args[i].is_number()) return {};
    const auto id = static_cast<EntityId>(args[i].as_number());
    for (const EntityPtr& r : store->damage_queue) {
        if (r && r->id == id) return r;
    }
    return find_entity(*store, id);
}

// A non-empty answer proves that the record exists and has its damage part; the entity-damaged
// listener relies on that when it reads the damage value.
EntityPtr source_of(const Store* store, const EntityPtr& record) {
    if (!record || !record->damage || !record->damage->source_id) return {};
    return find_entity(*store, record->damage->source_id);
}

// Passes null through, so lookups can be nested without a test at each level, as status_of does.
Table* table_at(const Table* t, std::string_view key) { return t ? t->get(key).if_table() : nullptr; }

// Lists count from 1, so the last entry sits at length(). For the experience thresholds that is
// the top level's. The 0 for a missing or empty list means unknown, and callers must rule it out:
// otherwise a hero with 0 experience would already count as mastered.
double last_entry(const TablePtr& settings, std::string_view key) {
    const Table* list = settings ? settings->get(key).if_table() : nullptr;
    return list && list->length() > 0 ? list->at(list->length()).number_or(0) : 0;
}

// The status record of a unit in the slot ("heroes", "hero_zudova").
Table* status_of(const Table* slot, std::string_view group, std::string_view name) {
    return table_at(table_at(table_at(slot, group), "status"), name);
}

// A unit without a record reads as 0 experience.
double xp_of(const Table* slot, std::string_view group, std::string_view name) {
    const Table* s = status_of(slot, group, name);
    return s ? s->get("xp").number_or(0) : 0;
}

}  // namespace

// The listeners hold a plain pointer to the engine and nothing of this object, so the engine must
// outlive the subscriptions kept in m_subs.
AchievementTriggers::AchievementTriggers(AchievementsEngine& engine) : m_engine(engine) {
    SignalBus& bus = engine.bus();
    AchievementsEngine* e = &engine;
    // Asks first, so a signal that comes again after the grant ends here quietly. Listeners below
    // copy this lambda, which is just the engine pointer.
    const auto grant = [e](std::string_view id) {
        if (!e->have(id)) e->got(id);
    };

    // The first argument is the entity killed, the second the id of the damage record that killed
    // it.
    m_subs.push_back(bus.subscribe("entity-killed", [e](Args args) {
        const Store* store = e->running_store();
        const EntityPtr killed = entity_arg(store, args, 0);
        if (!killed) {
            e->log().debug("nil entity");
            return;
        }
        // An enemy that is also a soldier does not count as a kill here.
        if (killed->enemy && !killed->soldier) {
            // One kill steps three separate counters, each with its own goal, so they fill side by
            // side rather than one after another.
            for (const char* id : {"MIGHTY_I", "MIGHTY_II", "MIGHTY_III"}) e->inc_check(id);
        }
        // Comes after the counting above, so an enemy that is also a hero still counts there; only
        // the source's achievement is withheld.
        if (killed->hero) return;
        if (const EntityPtr source = source_of(store, record_arg(store, args, 1))) {
            if (const std::string_view id = lookup(k_kill_sources, source->template_name.view()); !id.empty())
                e->inc_check(id);
        }
    }));
    // Adds the damage dealt instead of one step, so the goal of this row is an amount of damage. A
    // record of 40 moves the counter by 40.
    m_subs.push_back(bus.subscribe("entity-damaged", [e](Args args) {
        const Store* store = e->running_store();
        const EntityPtr record = record_arg(store, args, 1);
        const EntityPtr source = source_of(store, record);
        if (source && source->template_name == std::string_view("aura_stage_13_sunray_tower_ray"))
            e->inc_check("BURNING_SUN", record->damage->value);
    }));
    m_subs.push_back(bus.subscribe("boss-killed", [e, grant](Args args) {
        const EntityPtr boss = entity_arg(e->running_store(), args, 0);
        if (!boss) return;
        if (const std::string_view id = lookup(k_bosses, boss->template_name.view()); !id.empty()) grant(id);
    }));
    // The tower may still wait for insertion when the signal comes; entity_arg finds it in that
    // queue too. Other upgrades, whose template name lacks this part, are not counted.
    m_subs.push_back(bus.subscribe("tower-upgraded", [e](Args args) {
        const EntityPtr tower = entity_arg(e->running_store(), args, 0);
        if (tower && tower->template_name.view().find("lvl1") != std::string_view::npos) e->inc_check("MASTER_ARCHITECT");
    }));
    m_subs.push_back(bus.subscribe("tower-ultimate-used", [e](Args) { e->inc_check("FULL_STRENGTH"); }));
    m_subs.push_back(bus.subscribe("hero-level-increased", [e](Args args) {
        const EntityPtr hero = entity_arg(e->running_store(), args, 0);
        // Levels below the top end here, so mastery is tried just on the signal that reports the
        // top one.
        if (!hero || !hero->hero || hero->hero->level != HERO_MAX_LEVEL) return;
        for (const auto& [name, id] : k_hero_mastery) {
            // An earned row is passed over rather than ending the search, so a later row with the
            // same template can still be reached.
            if (e->have(id) || hero->template_name != name) continue;
            e->got(id);
            // The hero's experience is kept even if the run is then lost or left.
            if (const TablePtr slot = e->active_slot()) {
                // The record is a table inside the slot, so setting a field on it changes what the
                // next write stores. If the slot has no record of this hero, the grant stands and
                // no experience is written.
                if (Table* status = status_of(slot.get(), "heroes", name)) {
                    status->set("xp", hero->hero->xp);
                    e->save_active_slot(slot);
                }
            }
            return;
        }
    }));
    m_subs.push_back(bus.subscribe("power-level-increased", [grant](Args args) {
        // The second argument is the new level. A missing or non-numeric one does not reach 6.
        if (args.size() >= 2 && args[1].number_or(0) >= 6) grant("POWER_MASTERY");
    }));
    m_subs.push_back(bus.subscribe("notification-shown", [e](Args args) {
        const Table* n = args.empty() ? nullptr : args[0].if_table();
        // Both fields must be present. Each notification brings its own bit, and flag_check grants
        // once the collected bits equal the goal; showing the same one twice changes nothing.
        if (n && n->get("ach_id").is_string() && n->get("ach_flag").is_number())
            e->flag_check(n->get("ach_id").as_string(), n->get("ach_flag").as_number());
    }));
    // The id is copied into the lambda because the loop variable ends with each pass; the text it
    // points to is a literal in the table and stays.
    for (const auto& [signal, id] : k_stage_grants) {
        m_subs.push_back(bus.subscribe(std::string(signal), [grant, id = id](Args) { grant(id); }));
    }
    // Unlike the grants above, a repeated signal matters here: every one moves the counter.
    for (const auto& [signal, id] : k_stage_counts) {
        m_subs.push_back(bus.subscribe(std::string(signal), [e, id = id](Args) { e->inc_check(id); }));
    }

    // The victory: the level system has put the gems and the pending victory
    // into the slot in memory, but not yet the stage's stars and difficulty.
    m_subs.push_back(bus.subscribe("game-victory", [e, grant](Args args) {
        const Store* store = e->running_store();
        const TablePtr slot = e->active_slot();
        if (!slot) return;
        const Table* outcome = args.empty() ? nullptr : args[0].if_table();
        // Takes a value from the outcome first, then from the running stage, then a fixed default.
        // With neither outcome nor stage the level is 0, which matches no stage in the loops
        // below, as they start at 1.
        const auto field = [&](std::string_view key, double fallback) {
            return outcome && outcome->get(key).is_number() ? outcome->get(key).as_number() : fallback;
        };
        const double level = field("level_idx", store ? store->level_idx : 0);
        const double mode = field("level_mode", store ? store->level_mode : GAME_MODE_CAMPAIGN);
        const double difficulty = field("level_difficulty", store ? store->level_difficulty : DIFFICULTY_NORMAL);
        // The running stage is not asked for stars; an outcome without them counts as 0.
        const double stars = field("stars", 0);
        const TablePtr settings = store ? store->services.settings : TablePtr();

        const double top_hero_xp = last_entry(settings, "hero_xp_thresholds");
        // Goes by the experience in the slot, not by the level reached in this run, so it also
        // reaches heroes that were not played. Several can be granted in one pass, unlike in the
        // level listener.
        for (const auto& [name, id] : k_hero_mastery) {
            if (!e->have(id) && top_hero_xp > 0 && xp_of(slot.get(), "heroes", name) >= top_hero_xp) e->got(id);
        }
        const double top_power_xp = last_entry(settings, "powers_xp_thresholds");
        if (const Table* powers = table_at(table_at(slot.get(), "powers"), "status"); powers && top_power_xp > 0) {
            bool mastered = false;
            // One power at the top threshold is enough; once set, the flag stays set for the rest
            // of the walk.
            powers->for_each([&](const Key&, const Value& p) {
                mastered = mastered || (p.if_table() && p.if_table()->get("xp").number_or(0) >= top_power_xp);
            });
            if (mastered) grant("POWER_MASTERY");
        }
        if (level == 1 && stars == 3) grant("PERFECT_BEGINNING");
        if (settings) e->high_check("YOURE_AN_ALL_STAR", get_slot_progress(slot.get(), *settings).total);

        const Table* levels = table_at(slot.get(), "levels");
        // Stars of an area are counted just after a campaign win; a win in another mode leaves the
        // area counters as they are.
        if (mode == GAME_MODE_CAMPAIGN && levels) {
            for (const Area& area : k_areas) {
                if (e->have(area.id)) continue;
                double count = 0;
                for (int i = area.first; i <= area.last; ++i) {
                    const Table* rec = levels->get(Key(i)).if_table();
                    // Counting ends at the first stage without a record; what was counted before
                    // it still goes to high_check.
                    if (!rec) break;
                    const double have = rec->get("stars").number_or(0);
                    // The stage just won takes the better of its stored and new stars, as the slot
                    // still holds the old ones. Stored 2 and won with 3 counts; stored 3 and
                    // replayed with 1 still counts.
                    if ((i == level ? std::max(have, stars) : have) == 3) count += 1;
                }
                // A count that does not beat the stored one changes nothing, so replaying a
                // finished stage cannot lower or repeat progress.
                e->high_check(area.id, count);
            }
        }
        const int campaign = settings ? static_cast<int>(settings->get("main_campaign_levels").number_or(18)) : 18;
        // Each starts true and one failing stage turns it false for good, so a grant needs the
        // whole campaign.
        bool hard = true, impossible = true, iron = true;
        for (int i = 1; i <= campaign; ++i) {
            const Table* stored = levels ? levels->get(Key(i)).if_table() : nullptr;
            // A deep copy, because the win is written into it below and the slot's own record must
            // not change here.
            TablePtr rec = stored ? stored->deep_copy() : TablePtr();
            if (i == level) {
                if (!rec) rec = Table::make();
                // Puts this win where the slot will later have it. A stage won in iron mode gets
                // its difficulty under the iron key, and the campaign entry stays as stored.
                rec->set(Key(mode), difficulty);
            }
            // A stage never won in campaign mode reads as 0.
            const double c = rec ? rec->get(Key(GAME_MODE_CAMPAIGN)).number_or(0) : 0;
            // Accepts hard and anything above it, so a campaign mixed from hard and impossible
            // passes this but fails the next, which wants impossible on each stage.
            hard = hard && rec && c >= DIFFICULTY_HARD;
            impossible = impossible && rec && c == DIFFICULTY_IMPOSSIBLE;
            // Any difficulty will do; the entry under the iron key just has to be there.
            iron = iron && rec && rec->get(Key(GAME_MODE_IRON)).is_number();
        }
        if (hard) grant("DECORATED_STRATEGIST");
        if (impossible) grant("SUPREME_WAR_LEADER");
        if (iron) grant("IRON_WILL");
    }));
}

}  // namespace zq
