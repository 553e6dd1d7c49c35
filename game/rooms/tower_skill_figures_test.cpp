// Every figure a tower skill's English text gives is the balance table's:
// the ring's rank tips against the rank the button buys, the tower room's
// texts against any rank. A retune that changes a number without its text,
// or a text wired to another skill's button, fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "game/balance/balance_table.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/menus/menu_play_test_kit.hpp"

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

}  // namespace
}  // namespace zq
