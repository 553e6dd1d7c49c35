// Every figure a tower skill's English text gives is the balance table's:
// the ring's rank tips against the rank the button buys, the tower room's
// texts against any rank. A retune that changes a number without its text,
// or a text wired to another skill's button, fails here. The stage towers'
// rank tips are held to what each rank gives once bought on its stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/vec2.hpp"
#include "framework/platform/program_fonts_test_kit.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/store.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {
namespace {

// The figures a skill's balance record can show at a rank (0: any rank):
// each number as written, as a share in percent, as a factor's gain or loss.
void skill_figures(const Table& record, int rank, std::set<double>& out) {
    const auto add = [&](double v) {
        for (double shown : {v, v * 100, (1 - v) * 100, (v - 1) * 100}) out.insert(std::round(shown * 1000) / 1000);
    };
    for (const auto& [key, value] : record.keyed()) {
        if (value.is_number()) {
            add(value.as_number());
            continue;
        }
        const Table* t = value.if_table();
        if (!t) continue;
        const bool by_rank = t->length() == 3 && t->at(1).is_number() && t->at(2).is_number() && t->at(3).is_number();
        if (!by_rank) {
            skill_figures(*t, rank, out);
            continue;
        }
        for (int r = 1; r <= 3; ++r)
            if (rank == 0 || rank == r) add(t->at(static_cast<std::size_t>(r)).as_number());
    }
}

// The numbers of a text, without its "Rank N:" lead.
std::vector<double> figures_in(const std::string& text) {
    static const std::regex lead(R"(^Rank [0-9]+: )"), number(R"([0-9]+(\.[0-9]+)?)");
    const std::string body = std::regex_replace(text, lead, "");
    std::vector<double> out;
    for (std::sregex_iterator it(body.begin(), body.end(), number), end; it != end; ++it)
        out.push_back(std::stod(it->str()));
    return out;
}

struct SkillText {
    std::string key, tower, skill;
    int rank;  // 0: the tower room's text, true of every rank up to the last
};

// The towers the tower room lists, each with its ring's rank tips and its four room texts.
std::vector<SkillText> every_skill_text() {
    std::vector<SkillText> out;
    const TablePtr settings = menu_play_kit::read_table_or_fail("data/game_settings.tbl");
    const TowerMenusRead menus = load_tower_menus("data/menus/tower_menus.tbl");
    EXPECT_TRUE(menus.table);
    const Table* order = settings->get("tower_order").if_table();
    for (std::size_t i = 1; order && i <= order->length(); ++i) {
        const Table* entry = order->at(i).if_table();
        const std::string name = entry ? std::string(entry->get("name").string_or("")) : std::string();
        if (!entry || entry->has("type") || !name.starts_with("tower_")) continue;
        const std::string tower = name.substr(6);
        const char* const skills[] = {"skill_a", "skill_b", "skill_c", "ultimate"};
        for (int k = 0; k < 4; ++k) {
            std::string key = "TOWER_" + tower + "_SKILL_" + std::string(1, static_cast<char>('A' + k)) + "_DESCRIPTION";
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.push_back({key, tower, skills[k], 0});
        }
        const std::vector<TowerMenu>* levels = menus.table ? menus.table->find(tower) : nullptr;
        for (const TowerMenu& menu : levels ? *levels : std::vector<TowerMenu>{})
            for (const TowerMenuItem& item : menu) {
                if (item.action != "upgrade_power" || !item.action_arg.is_string()) continue;
                for (std::size_t r = 0; r < item.tt_list.size(); ++r)
                    out.push_back({item.tt_list[r].desc, tower, item.action_arg.as_string(), static_cast<int>(r) + 1});
            }
    }
    return out;
}

TEST(TowerSkillTexts, EveryFigureOfASkillTextIsTheBalanceTablesForTheSkillItNames) {
    const TablePtr en = menu_play_kit::read_table_or_fail("data/locale/en.tbl");
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file("data/balance/balance.btbl");
    ASSERT_TRUE(balance && balance->ok());
    const std::vector<SkillText> texts = every_skill_text();
    EXPECT_GE(texts.size(), 17U * (4 + 7)) << "every listed tower: four room texts and its rank tips";
    for (const SkillText& s : texts) {
        SCOPED_TRACE(s.key);
        const std::string* text = en->get(s.key).if_string();
        const Value* record = balance_find(*balance->root, "towers." + s.tower + "." + s.skill);
        if (!text || !record || !record->is_table()) {
            ADD_FAILURE() << (text ? "no balance record towers." + s.tower + "." + s.skill : "no English text");
            continue;
        }
        std::set<double> known;
        skill_figures(*record->as_table(), s.rank, known);
        const std::vector<double> shown = figures_in(*text);
        EXPECT_FALSE(shown.empty()) << "gives no figure: " << *text;
        for (double v : shown)
            EXPECT_TRUE(known.contains(std::round(v * 1000) / 1000))
                << v << " is no figure of towers." << s.tower << "." << s.skill
                << (s.rank ? " at rank " + std::to_string(s.rank) : std::string()) << ": " << *text;
    }
}

// ---- the stage towers: each rank's tip against what the rank gives on its stage ----

namespace stage_ranks {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;

// The stage played at one tick length: every wait of a case runs at it.
struct TimedPlay : GuiPlay {
    TimedPlay(GuiPlayOptions o, double tick_length) : GuiPlay(std::move(o)), tick(tick_length) {}
    template <class F>
    bool play_until(F until, double seconds) {
        return GuiPlay::play_until(until, seconds, tick);
    }
    void wait(double seconds) { frames(static_cast<int>(std::lround(seconds / tick)), tick); }
    double tick;
};

double rounded(double v) { return std::round(v * 1000) / 1000; }

// Every number of a text, its rank's lead too: what a translation must give alike.
std::vector<double> all_numbers(const std::string& text) {
    static const std::regex number(R"([0-9]+(\.[0-9]+)?)");
    std::vector<double> out;
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
        out.push_back(std::stod(it->str()));
    std::sort(out.begin(), out.end());
    return out;
}

int level_of(const EntityPtr& t, const std::string& power) {
    const Table* p = t->powers ? t->powers->extra.get(power).if_table() : nullptr;
    return p ? static_cast<int>(p->get("level").number_or(0)) : 0;
}

void open_ring(TimedPlay& play, const EntityPtr& tower) {
    if (play.gui->menu_entity() != tower) tap(play, tower);
    ASSERT_EQ(play.gui->menu_entity(), tower) << "a tap opens its ring";
}

EntityPtr in_slot(TimedPlay& play, const EntityPtr& tower, std::size_t slot) {
    const std::vector<EntityId>& s = tower->barrack->soldiers;
    return slot < s.size() ? find_entity(play.store(), s[slot]) : EntityPtr();
}

Vec2 at_of(const Entity& e) { return {e.pos->x, e.pos->y}; }

bool standing(const EntityPtr& e) { return e && !e->pending_removal && e->health && !e->health->dead; }

// Seconds from the fall of the unit in `slot` to the next one standing there.
double return_time(TimedPlay& play, const EntityPtr& tower, std::size_t slot = 0) {
    const EntityPtr fallen = in_slot(play, tower, slot);
    EXPECT_TRUE(standing(fallen)) << "a unit stands in the slot";
    if (!standing(fallen)) return -1;
    fallen->health->hp = 0;
    EXPECT_TRUE(play.play_until([&] { return fallen->health->dead; }, 1));
    const double fell = play.store().tick_ts;
    const bool back = play.play_until([&] {
        const EntityPtr now = in_slot(play, tower, slot);
        return standing(now) && now != fallen;
    }, 60);
    EXPECT_TRUE(back) << "nothing comes back in a minute";
    return back ? play.store().tick_ts - fell : -1;
}

// An elf standing on the road nearest `at`, that nothing kills and whose
// blows do not hurt.
EntityPtr elf_at(TimedPlay& play, Vec2 at) {
    const EntityPtr elf = gui_play_kit::stand_on_road(play, "enemy_twilight_harasser", at);
    EXPECT_TRUE(elf && elf->health);
    if (!elf || !elf->health) return elf;
    elf->health->hp_max = 1e7;
    elf->health->hp = 1e7;
    elf->health->armor = 0;
    if (elf->melee)
        for (const Ref<Attack>& a : elf->melee->attacks) {
            a->damage_min = 0.0;
            a->damage_max = 0.0;
        }
    if (elf->ranged)
        for (const Ref<Attack>& a : elf->ranged->attacks) a->disabled = true;
    if (elf->timed_attacks)
        for (const Ref<Attack>& a : elf->timed_attacks->list) a->disabled = true;
    if (elf->dodge) elf->dodge->chance = 0;
    return elf;
}

// Closes what the last action left open: a ring, an info bar.
void put_away(TimedPlay& play) {
    if (play.gui->menu_entity() || play.gui->selected_entity()) play.key("escape");
    play.wait(2.0 / 30);
}

// The spots of the towers the player builds by their rings, the nearest to
// the blacksmith and the farthest from it.
struct Towers {
    std::string near, far;
};
Towers built_around(TimedPlay& play, const EntityPtr& smith) {
    std::vector<EntityPtr> spots;
    for (const auto& [id, e] : play.store().entities)
        if (e->tower_holder && e->tower && e->tower->holder_id && e->pos) spots.push_back(e);
    const Vec2 at = at_of(*smith);
    std::sort(spots.begin(), spots.end(), [&](const EntityPtr& a, const EntityPtr& b) {
        return distance(at_of(*a), at) < distance(at_of(*b), at);
    });
    if (spots.size() < 2) return {};
    const std::string near = spots.front()->tower->holder_id.value_or(""), far = spots.back()->tower->holder_id.value_or("");
    EXPECT_TRUE(gui_play_kit::build_by_ring(play, near) && gui_play_kit::build_by_ring(play, far));
    put_away(play);
    return {near, far};
}

// What a rank gives, measured on its stage once the ring has sold it: the
// figures its tip may state.
using Measure = std::function<std::set<double>(TimedPlay&, const EntityPtr& tower, int rank)>;

struct StageRanks {
    const char* name;
    const char* level;
    const char* menu;    ///< the tower menu's key
    const char* power;
    std::function<EntityPtr(TimedPlay&)> ready;  ///< the tower, after what a player does before its ranks
    Measure measure;
};

// The tower within the blacksmith's aura against the one beyond it.
std::set<double> damage_near_the_forge(TimedPlay& play, const Towers& t) {
    play.wait(45.0 / 30);  // the aura's next pass
    const EntityPtr near = tower_on_holder(play.store(), t.near), far = tower_on_holder(play.store(), t.far);
    EXPECT_TRUE(near && far && near->attacks && far->attacks) << "both towers stand";
    if (!near || !far) return {};
    return {rounded((near->tower->damage_factor / far->tower->damage_factor - 1) * 100)};
}

std::set<double> veterans(TimedPlay& play, const EntityPtr&, int) {
    EntityPtr v;
    EXPECT_TRUE(play.play_until([&] {
        const std::vector<EntityPtr> all = play.find_all("soldier_stage_14_armory_2");
        v = all.empty() ? EntityPtr() : all.front();
        return v != nullptr;
    }, 3)) << "the militia turns into veterans";
    if (!v) return {};
    const Attack& a = *v->melee->attacks.front();
    return {v->health->hp_max, rounded(v->health->armor * 100), a.damage_min.value_or(-1), a.damage_max.value_or(-1)};
}

std::set<double> muster(TimedPlay& play, const EntityPtr& armory, int) {
    return {std::round(return_time(play, armory))};
}

// The rocks thrown at an elf in reach, and the share cut from the wait between heals.
std::set<double> rocks_and_heals(TimedPlay& play, const EntityPtr& druid, int rank) {
    std::set<EntityId> old;
    for (const EntityPtr& r : play.find_all("bomb_stage_23_druid_rock")) old.insert(r->id);
    const EntityPtr elf = elf_at(play, at_of(*druid));
    EntityPtr rock;
    EXPECT_TRUE(play.play_until([&] {
        for (const EntityPtr& r : play.find_all("bomb_stage_23_druid_rock"))
            if (!old.contains(r->id)) rock = r;
        return rock != nullptr;
    }, 15)) << "the druid throws at the elf";
    if (elf) play.store().services.simulation->queue_remove_entity(elf);
    if (!rock || !rock->bullet) return {};
    const DamageBounds d = bullet_damage_bounds(*rock->bullet);
    const double f = rock->bullet->damage_factor;
    const Table* a = druid->powers->extra.get("skill_a").if_table();
    const Table* factors = a ? a->get("heal_cooldown_factor").if_table() : nullptr;
    const double heal = factors ? factors->get(rank).number_or(1) : 1;
    return {rounded(d.min * f), rounded(d.max * f), rounded((1 - heal) * 100)};
}

// The bear of the rank: its health, the damage of its swings at an elf it
// holds (each swing's blows summed), and the seconds until it is back after
// it falls.
std::set<double> bear(TimedPlay& play, const EntityPtr& druid, int rank) {
    const std::string name = "soldier_stage_23_druid_bear_" + std::to_string(rank);
    EntityPtr b;
    EXPECT_TRUE(play.play_until([&] {
        b = in_slot(play, druid, 0);
        return standing(b) && b->template_name.str() == name && b->health_bar && !b->health_bar->hidden;
    }, 10)) << name << " stands";
    if (!standing(b)) return {};
    std::set<double> out{b->health->hp_max};
    const EntityPtr elf = elf_at(play, at_of(*b));
    if (!elf || !elf->vis) return out;
    set_bans(*elf->vis, elf->vis->bans | F_RANGED);  // the druid's rocks leave it to the bear
    std::vector<std::vector<double>> swings;
    double last_hp = 1e7, swing_at = -1;
    const double cooldown = b->melee->attacks.front()->cooldown.value_or(1);
    play.play_until([&] {
        const double hp = elf->health->hp.value_or(0);
        if (hp < last_hp) {
            if (swings.empty() || play.store().tick_ts - swing_at > cooldown / 2) {
                swings.emplace_back();
                swing_at = play.store().tick_ts;
            }
            swings.back().push_back(last_hp - hp);
            last_hp = hp;
        }
        return swings.size() >= 6;
    }, 30);
    play.store().services.simulation->queue_remove_entity(elf);
    EXPECT_GE(swings.size(), 6U) << "the bear fights the elf";
    if (swings.size() < 2) return out;
    swings.pop_back();  // the last may be cut short
    std::size_t blows = 0;
    for (const auto& s : swings) blows = std::max(blows, s.size());
    const Attack& a = *b->melee->attacks.front();
    const double lo = a.damage_min.value_or(0) * static_cast<double>(blows);
    const double hi = a.damage_max.value_or(0) * static_cast<double>(blows);
    for (const auto& s : swings) {
        double sum = 0;
        for (double d : s) sum += d;
        EXPECT_TRUE(sum >= lo && sum <= hi) << "a swing of " << sum << " outside " << lo << "-" << hi;
    }
    out.insert(lo);
    out.insert(hi);
    out.insert(std::round(return_time(play, druid)));
    return out;
}

std::vector<StageRanks> cases() {
    const auto find = [](const char* t) { return [t](TimedPlay& play) { return play.find(t); }; };
    // The blacksmith's case builds two towers before its ranks and measures them after each.
    const auto towers = std::make_shared<Towers>();
    const auto smith = [towers](TimedPlay& play) {
        const EntityPtr s = play.find("tower_stage_14_blacksmith");
        if (s) *towers = built_around(play, s);
        return s;
    };
    const auto forge = [towers](TimedPlay& play, const EntityPtr&, int) { return damage_near_the_forge(play, *towers); };
    const auto armory = [](TimedPlay& play) {
        const EntityPtr broken = play.find("tower_stage_14_broken_armory");
        if (!broken) return EntityPtr();
        tap(play, broken);
        play.click_view("tower_menu_tw_upgrade");
        play.click_view("tower_menu_tw_upgrade");
        EntityPtr a;
        play.play_until([&] {
            a = play.find("tower_stage_14_armory");
            return a && play.find_all("soldier_stage_14_armory").size() == 3;
        }, 15);
        play.wait(60.0 / 30);  // every soldier has walked out to the rally point
        return a;
    };
    return {
        {"blacksmith", "level14", "stage_14_blacksmith", "skill_a", smith, forge},
        {"armory drill", "level14", "stage_14_armory", "skill_a", armory, veterans},
        {"armory muster", "level14", "stage_14_armory", "skill_b", armory, muster},
        {"druid stones", "level23", "stage_23_druid", "skill_a", find("tower_stage_23_druid"), rocks_and_heals},
        {"druid bear", "level23", "stage_23_druid", "skill_b", find("tower_stage_23_druid"), bear},
    };
}

const TowerMenuItem* power_item(const TowerMenusRead& menus, const std::string& menu, const std::string& power) {
    const std::vector<TowerMenu>* levels = menus.table ? menus.table->find(menu) : nullptr;
    if (!levels) return nullptr;
    for (const TowerMenu& m : *levels)
        for (const TowerMenuItem& item : m)
            if (item.action == "upgrade_power" && item.action_arg == Value(power)) return &item;
    return nullptr;
}

std::string listed(const std::set<double>& figures) {
    std::string out;
    for (double v : figures) out += (out.empty() ? "" : ", ") + format_number(v);
    return out;
}

}  // namespace stage_ranks

class StageTowerRankTips : public ::testing::TestWithParam<double> {};

// Each rank's tip, as the ring shows it when its button is armed, gives
// only figures of what that rank gives on the stage, measured once the
// ring's second click has bought it.
TEST_P(StageTowerRankTips, EachGivesWhatTheRankGivesOnItsStage) {
    using namespace stage_ranks;
    const TowerMenusRead menus = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(menus.table);
    for (const StageRanks& c : cases()) {
        SCOPED_TRACE(c.name);
        const TowerMenuItem* item = power_item(menus, c.menu, c.power);
        ASSERT_TRUE(item) << c.menu << " sells no " << c.power;
        TimedPlay play(GuiPlayOptions{.level = c.level}, GetParam());
        play.store().player_gold = 20000;
        play.store().lives = 1000;
        const EntityPtr tower = c.ready(play);
        ASSERT_TRUE(tower);
        const std::string button = std::string("tower_menu_upgrade_power_") + c.power;
        for (int rank = 1; rank <= static_cast<int>(item->tt_list.size()); ++rank) {
            SCOPED_TRACE("rank " + std::to_string(rank));
            open_ring(play, tower);
            ASSERT_TRUE(play.shown(button));
            play.click_view(button);
            ASSERT_TRUE(play.shown("tower_menu_tooltip")) << "the armed button shows its tip";
            const auto* desc = dynamic_cast<ZLabel*>(play.view("tower_menu_tooltip")->ci("label_desc"));
            ASSERT_TRUE(desc);
            const std::string tip = desc->text;
            play.click_view(button);
            play.wait(2.0 / 30);
            ASSERT_EQ(level_of(tower, c.power), rank) << "the second click buys the rank";
            put_away(play);
            const std::set<double> given = c.measure(play, tower, rank);
            const std::vector<double> said = figures_in(tip);
            EXPECT_FALSE(said.empty()) << "gives no figure: " << tip;
            for (double v : said)
                EXPECT_TRUE(given.contains(rounded(v)))
                    << v << " is not what the rank gives (" << listed(given) << "): " << tip;
        }
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(TickRates, StageTowerRankTips, ::testing::Values(1.0 / 30, 1.0 / 60));

// The stage towers' rank tips and the stage objects' purchase tips give, in
// every language, the numbers the English ones give.
TEST(StageTowerSkillTexts, EveryLanguageGivesTheEnglishFigures) {
    using namespace stage_ranks;
    const TowerMenusRead menus = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(menus.table);
    std::vector<std::string> keys;
    for (const StageRanks& c : cases())
        if (const TowerMenuItem* item = power_item(menus, c.menu, c.power))
            for (const auto& tip : item->tt_list) keys.push_back(tip.desc);
    EXPECT_GE(keys.size(), 11U);
    for (const char* key : {"TOWER_STAGE_04_CRANE_BUY_DESC", "TOWER_STAGE_08_CATAPULT_BUY_DESC",
                            "TOWER_STAGE_17_JOUST_BET_RED_DESC", "TOWER_STAGE_17_JOUST_BET_BLUE_DESC"})
        keys.emplace_back(key);
    const TablePtr en = menu_play_kit::read_table_or_fail("data/locale/en.tbl");
    for (const auto& f : std::filesystem::directory_iterator("data/locale")) {
        if (f.path().extension() != ".tbl" || f.path().stem() == "en") continue;
        SCOPED_TRACE(f.path().stem().string());
        const TablePtr lang = menu_play_kit::read_table_or_fail(f.path());
        for (const std::string& key : keys) {
            const std::string* theirs = lang->get(key).if_string();
            const std::string* ours = en->get(key).if_string();
            ASSERT_TRUE(theirs && ours) << key;
            EXPECT_EQ(all_numbers(*theirs), all_numbers(*ours)) << key << ": " << *theirs;
        }
    }
}

// Each rank's tip fits the tooltip's three lines in every language, drawn
// with the program's fonts: never smaller than three quarters of the size
// the layout gives it.
TEST(StageTowerSkillTexts, EveryRankTipFitsItsTooltipInEveryLanguage) {
    using namespace stage_ranks;
    ProgramFonts fonts;
    const TowerMenusRead menus = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(menus.table);
    for (const auto& f : std::filesystem::directory_iterator("data/locale")) {
        if (f.path().extension() != ".tbl") continue;
        const std::string language = f.path().stem().string();
        SCOPED_TRACE(language);
        fonts.db.set_locale(language);
        for (const StageRanks& c : cases()) {
            SCOPED_TRACE(c.name);
            const TowerMenuItem* item = power_item(menus, c.menu, c.power);
            ASSERT_TRUE(item);
            TimedPlay play(GuiPlayOptions{.level = c.level, .fonts = &fonts.db, .language = language}, 1.0 / 30);
            play.store().player_gold = 20000;
            const EntityPtr tower = c.ready(play);
            ASSERT_TRUE(tower);
            const std::string button = std::string("tower_menu_upgrade_power_") + c.power;
            for (int rank = 1; rank <= static_cast<int>(item->tt_list.size()); ++rank) {
                open_ring(play, tower);
                play.click_view(button);
                auto* desc = dynamic_cast<GGLabel*>(play.view("tower_menu_tooltip")->ci("label_desc"));
                ASSERT_TRUE(desc && play.shown("tower_menu_tooltip"));
                desc->fit_text();
                const GGWrapLines lines = desc->get_wrap_lines();
                EXPECT_LE(lines.count, 3) << desc->text;
                EXPECT_LE(lines.width, desc->size.x + 0.5) << "a line runs out of the box: " << desc->text;
                EXPECT_GE(desc->get_fitted_font_size(), desc->font_size.value_or(0) * 3 / 4)
                    << "rank " << rank << " shrinks to " << desc->get_fitted_font_size() << ": " << desc->text;
                play.click_view(button);
                put_away(play);
            }
            EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
        }
    }
}

namespace stage_buys {

// The damage of the stone the object's first attack throws.
std::set<double> stone(const gui_play_kit::GuiPlay& play, const Entity& object) {
    const Attack* a = object.attacks && !object.attacks->list.empty() ? object.attacks->list.front().get() : nullptr;
    const EntityPtr b = a && a->bullet ? play.db.find_template(a->bullet->view()) : EntityPtr();
    EXPECT_TRUE(b && b->bullet) << object.template_name.str() << " throws nothing";
    if (!b || !b->bullet) return {};
    const DamageBounds d = bullet_damage_bounds(*b->bullet);
    return {d.min, d.max};
}

// The stake of a bet and what a win pays back.
std::set<double> bet(const gui_play_kit::GuiPlay&, const Entity& joust) {
    const Table* action = joust.extra.get("tower_action").if_table();
    const Table* bet = joust.extra.get("bet").if_table();
    const double stake = action ? action->get("cost").number_or(-1) : -1;
    return {stake, stake * (bet ? bet->get("payout_mult").number_or(0) : 0)};
}

struct StageBuy {
    const char* level;
    const char* object;  ///< the stage object's template
    const char* menu;
    const char* action;
    std::set<double> (*gives)(const gui_play_kit::GuiPlay&, const Entity&);
};

const StageBuy k_buys[] = {
    {"level04", "tower_stage_04_crane", "stage_04_crane", "tw_repair", stone},
    {"level08", "tower_stage_08_catapult", "stage_08_catapult", "tw_buy_attack", stone},
    {"level17", "tower_stage_17_joust", "stage_17_joust", "tw_custom_close", bet},
};

}  // namespace stage_buys

// A stage object's one purchase says in figures what it buys: the crane's
// and the catapult's stone its damage, a joust bet its stake and its win,
// as the object on its stage has them. Every language gives the same.
TEST(StageTowerSkillTexts, EachOneOffPurchaseTipGivesTheFiguresOfWhatItBuys) {
    using namespace stage_buys;
    const TowerMenusRead menus = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(menus.table);
    const TablePtr en = menu_play_kit::read_table_or_fail("data/locale/en.tbl");
    for (const StageBuy& c : k_buys) {
        SCOPED_TRACE(c.object);
        gui_play_kit::GuiPlay play(gui_play_kit::GuiPlayOptions{.level = c.level});
        const EntityPtr object = play.find(c.object);
        ASSERT_TRUE(object);
        const std::set<double> given = c.gives(play, *object);
        const std::vector<TowerMenu>* levels = menus.table->find(c.menu);
        ASSERT_TRUE(levels && !levels->empty());
        int tips = 0;
        for (const TowerMenuItem& item : levels->front()) {
            if (item.action != c.action) continue;
            const std::string* text = en->get(item.tt_desc).if_string();
            ASSERT_TRUE(text);
            ++tips;
            const std::vector<double> said = figures_in(*text);
            EXPECT_FALSE(said.empty()) << "gives no figure: " << *text;
            for (double v : said)
                EXPECT_TRUE(given.contains(v)) << v << " is not what it buys (" << stage_ranks::listed(given) << "): " << *text;
        }
        EXPECT_GT(tips, 0) << c.menu << " has no " << c.action;
    }
}

}  // namespace
}  // namespace zq
