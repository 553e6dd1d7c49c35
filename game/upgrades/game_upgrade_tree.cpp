#include "game/upgrades/game_upgrade_tree.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "framework/core/notation.hpp"
#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {
namespace {

const Table* table_in(const Table* t, std::string_view key) { return t ? t->get(key).if_table() : nullptr; }

}  // namespace

GameUpgradeTree::GameUpgradeTree(LogHub& logs, TablePtr effects, TablePtr balance)
    : m_log(logs, "upgrades"),
      m_effects(effects ? std::move(effects) : Table::make()),
      m_balance(balance ? std::move(balance) : Table::make()) {}

TablePtr GameUpgradeTree::load_effects(const std::filesystem::path& file, const Logger& log) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        log.error("cannot read %s: no upgrade takes effect", file.string());
        return Table::make();
    }
    std::stringstream s;
    s << in.rdbuf();
    const ReadResult r = read_notation(s.str(), NotationMode::data);
    if (!r.ok() || !r.value.is_table()) {
        log.error("%s does not read: no upgrade takes effect", file.string());
        return Table::make();
    }
    return r.value.as_table();
}

void GameUpgradeTree::set_levels(const TablePtr& levels) { m_state.set_levels(levels); }

// A text names a key of the node's balance block: a power tree's under
// `upgrades`, a global tree's under `towers.upgrades`.
Value GameUpgradeTree::number_of(std::string_view tree, std::string_view node, const Value& arg) const {
    const std::string* key = arg.if_string();
    if (!key) return arg;
    const Table* power = table_in(table_in(table_in(m_balance.get(), "upgrades"), tree), node);
    const Table* global = table_in(table_in(table_in(table_in(m_balance.get(), "towers"), "upgrades"), tree), node);
    const Table* block = power ? power : global;
    return block ? block->get(*key) : Value();
}

void GameUpgradeTree::patch_templates(EntityDb& db, std::optional<double>) {
    const Table* trees = table_in(m_effects.get(), "templates");
    if (!trees) return;
    trees->for_each([&](const Key& tk, const Value& tv) {
        const Table* nodes = tv.if_table();
        if (!tk.is_string() || !nodes) return;
        const std::string& tree = tk.string();
        for (const std::string& node : m_state.bought(tree)) {
            const Table* changes = nodes->get(node).if_table();
            if (!changes) continue;
            for (const Value& cv : changes->array()) {
                const Table* c = cv.if_table();
                const std::string* name = c ? c->at(1).if_string() : nullptr;
                const std::string* path = c ? c->at(2).if_string() : nullptr;
                const std::string* op = c ? c->at(3).if_string() : nullptr;
                if (!name || !path || !op) {
                    m_log.error("upgrade %s.%s: a change is not {template, path, op, value}", tree, node);
                    continue;
                }
                const EntityPtr t = db.find_template(*name);
                if (!t) {
                    m_log.error("upgrade %s.%s: template %s not found", tree, node, *name);
                    continue;
                }
                const Value arg = number_of(tree, node, c->at(4));
                Value next = arg;
                const Node root = entity_node(t);
                if (*op != "set") {
                    const Value current = get_property(root, *path);
                    if (!arg.is_number() || !current.is_number()) {
                        m_log.error("upgrade %s.%s: %s %s needs numbers", tree, node, *path, *op);
                        continue;
                    }
                    const double a = current.as_number(), b = arg.as_number();
                    next = *op == "add" ? a + b : *op == "sub" ? a - b : *op == "mul" ? a * b : a;
                }
                std::string error;
                if (!set_property(root, *path, next, error))
                    m_log.error("upgrade %s.%s: %s: %s", tree, node, *path, error);
            }
        }
    });
}

void GameUpgradeTree::patch_level(Store& store) {
    const Table* teach = table_in(m_effects.get(), "hero_skills");
    Table* statuses = store.selected_team_status.if_table();
    if (!teach || !statuses) return;
    statuses->for_each([&](const Key& hk, const Value& hv) {
        Table* skills = hv.if_table() ? hv.if_table()->get("skills").if_table() : nullptr;
        if (!hk.is_string() || !skills) return;
        std::map<std::string, double> learnt;
        for (const std::string& node : m_state.bought(hk.string()))
            if (const std::string* skill = teach->get(node).if_string()) learnt[*skill] += 1;
        for (const auto& [skill, levels] : learnt) {
            const double had = skills->get(skill).number_or(0);
            skills->set(skill, std::max(had, std::min(levels, HERO_SKILL_MAX_LEVEL)));
        }
    });
}

}  // namespace zq::game
