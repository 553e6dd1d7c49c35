/*
 * Turns bought upgrade nodes into changes on entity templates, hero skills and named records. The
 * effects table says what a node changes, and the balance table holds the numbers that number_of
 * looks up for it. patch_templates resolves each change and writes it through apply, patch_level
 * raises skills in the store, and get_upgrade answers for one named upgrade. All three read the
 * bought nodes from m_state, so set_levels must run before them. Malformed changes to templates
 * are logged and skipped, and the remaining ones still apply.
 */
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

// Null in, null out, so lookups can be nested several levels deep and a missing or non-table step
// anywhere gives null at the end.
const Table* table_in(const Table* t, std::string_view key) { return t ? t->get(key).if_table() : nullptr; }

}  // namespace

// A dotted path from the balance table's root; nil where a step is missing.
Value GameUpgradeTree::balance_at(std::string_view path) const {
    const Table* t = m_balance.get();
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = path.find('.', from);
        // For "towers.upgrades" the first turn takes "towers" and moves past the dot at index 6;
        // the second finds no further dot and takes "upgrades" to the end.
        const std::string_view step = path.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        // Also catches a previous step that was missing or held something other than a table.
        if (!t) return Value();
        // The last step is returned as it is and may be a value of any kind; the steps before it
        // have to be tables.
        if (dot == std::string_view::npos) return t->get(step);
        t = t->get(step).if_table();
        from = dot + 1;
    }
}

// A null table is replaced by an empty one, so the lookups in the other methods find nothing
// instead of meeting null.
GameUpgradeTree::GameUpgradeTree(LogHub& logs, TablePtr effects, TablePtr balance)
    : m_log(logs, "upgrades"),
      m_effects(effects ? std::move(effects) : Table::make()),
      m_balance(balance ? std::move(balance) : Table::make()) {}

// Failure gives an empty table and a logged error, not null: the game carries on with upgrades
// that change nothing. A file that parses but whose root is not a table counts as a failure too.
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
    // A table can be a way of writing the value: `text` gives a literal string, which would
    // otherwise be taken for a balance key, and `b` gives a dotted path from the balance root. A
    // table with neither is itself the value.
    if (const Table* form = arg.if_table()) {
        if (const Value& text = form->get("text"); text.is_string()) return text;
        if (const std::string* path = form->get("b").if_string()) return balance_at(*path);
        return arg;
    }
    const std::string* key = arg.if_string();
    // Numbers and other values that are not text stand for themselves.
    if (!key) return arg;
    const Table* power = table_in(table_in(table_in(m_balance.get(), "upgrades"), tree), node);
    const Table* global = table_in(table_in(table_in(table_in(m_balance.get(), "towers"), "upgrades"), tree), node);
    // The power tree's block wins as a whole: a key missing from it gives nil, and the global
    // block is not tried.
    const Table* block = power ? power : global;
    return block ? block->get(*key) : Value();
}

namespace {

// An op other than these three returns a unchanged.
double combine(const std::string& op, double a, double b) {
    return op == "add" ? a + b : op == "sub" ? a - b : op == "mul" ? a * b : a;
}

// A number, or a list of numbers (a value by level), changed entry by entry;
// nil for anything else.
Value combined(const std::string& op, const Value& current, double b) {
    if (current.is_number()) return combine(op, current.as_number(), b);
    const Table* list = current.if_table();
    if (!list || list->length() == 0) return Value();
    // Work on a copy, so that an entry that is not a number can end the change with the current
    // list untouched. With "mul" and 1.5, {10, 20, 30} becomes {15, 30, 45}.
    TablePtr out = list->deep_copy();
    for (std::size_t i = 1; i <= out->length(); ++i) {
        const double* n = out->at(i).if_number();
        if (!n) return Value();
        out->set(Key(i), combine(op, *n, b));
    }
    return out;
}

}  // namespace

// "aura": the template's units carry the aura named by the change's text,
// made at their insertion (an entry of cooldown 0), listed once.
void GameUpgradeTree::add_aura(const EntityPtr& t, const Value& name) const {
    const std::string* aura = name.if_string();
    if (!aura || aura->empty()) {
        m_log.error("upgrade: an aura change on %s names no aura", t->template_name.str());
        return;
    }
    if (!t->auras) t->auras = Ref<Auras>::make();
    // A second node that names the same aura, or a template that already lists it, adds nothing.
    for (const Ref<AuraEntry>& e : t->auras->list)
        if (e && e->name == Name(*aura)) return;
    Ref<AuraEntry> entry = Ref<AuraEntry>::make();
    entry->name = Name(*aura);
    entry->cooldown = 0.0;
    t->auras->list.push_back(entry);
}

// One change on one template: set, default (set where nothing is), or add,
// sub, mul onto a number or onto every entry of a list of numbers.
void GameUpgradeTree::apply(const EntityPtr& t, std::string_view tree, std::string_view node, const std::string& path,
                            const std::string& op, const Value& arg) const {
    // Handled first because an aura change does not use its path.
    if (op == "aura") {
        add_aura(t, arg);
        return;
    }
    Value next = arg;
    const Node root = entity_node(t);
    // "default" sets only a field that holds nothing yet.
    if (op == "default" && !get_property(root, path).is_nil()) return;
    if (op != "set" && op != "default") {
        // The operand must be a number and the field a number or a non-empty list of numbers;
        // otherwise next is nil and the field stays as it was. A field of 40 with "mul" and 1.25
        // is written back as 50.
        next = arg.is_number() ? combined(op, get_property(root, path), arg.as_number()) : Value();
        if (next.is_nil()) {
            m_log.error("upgrade %s.%s: %s %s %s needs numbers", tree, node, t->template_name.str(), path, op);
            return;
        }
    }
    std::string error;
    if (!set_property(root, path, next, error)) m_log.error("upgrade %s.%s: %s: %s", tree, node, path, error);
}

namespace {

// One parsed row of the effects table. The three pointers borrow strings from that row, so a
// Change must not outlive the table.
struct Change {
    const std::string* target = nullptr;
    const std::string* path = nullptr;
    const std::string* op = nullptr;
    Value arg;
};

// Reads {target, path, op, value}. The first three must be text; the value is not checked here,
// because what it may be depends on the op.
std::optional<Change> change_of(const Value& cv) {
    const Table* c = cv.if_table();
    if (!c) return std::nullopt;
    Change out{c->at(1).if_string(), c->at(2).if_string(), c->at(3).if_string(), c->at(4)};
    if (!out.target || !out.path || !out.op) return std::nullopt;
    return out;
}

// Drops null, so a name without a template can be passed straight in, and drops repeats. Two
// towers that share a bullet must list it once, or a "mul" of 1.5 would reach it twice and give
// 2.25.
void add_once(std::vector<EntityPtr>& list, const EntityPtr& t) {
    if (t && std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
}

// A family change reaches only the templates that have its field: a number
// to change, or for "set" the record that holds the field.
bool holds(const EntityPtr& t, const std::string& path, const std::string& op) {
    if (op == "aura") return static_cast<bool>(t->soldier);
    // A trial run with 1 as operand: the result is thrown away, and what counts is whether the
    // field can be calculated with.
    if (op != "set" && op != "default") return !combined(op, get_property(entity_node(t), path), 1).is_nil();
    // For "health.hp_max" this asks whether `health` is there, as the field itself may still be
    // empty. A path without a dot has no parent to look for and passes.
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || !get_property(entity_node(t), path.substr(0, dot)).is_nil();
}

}  // namespace

// Gathers the towers whose type is listed in types, along with the bullets of their attacks and
// the soldiers of their barracks. Towers without a type belong to no family.
GameUpgradeTree::Family GameUpgradeTree::family_of(EntityDb& db, const Table& types) {
    Family f;
    for (const EntityPtr& t : db.filter_templates({"tower"})) {
        if (!t->tower->type) continue;
        bool ours = false;
        for (const Value& v : types.array()) ours = ours || (v.is_string() && v.as_string() == t->tower->type->view());
        if (!ours) continue;
        add_once(f.towers, t);
        if (t->attacks) {
            for (const Ref<Attack>& a : t->attacks->list)
                if (a && a->bullet) add_once(f.bullets, db.find_template(a->bullet->view()));
        }
        if (t->barrack && !t->barrack->soldier_type.view().empty())
            add_once(f.soldiers, db.find_template(t->barrack->soldier_type.view()));
    }
    return f;
}

// Runs three passes in order: changes to named templates, nodes shared by heroes, then tower
// families, which therefore work on what the first pass left. Templates are edited in place, so
// "add", "sub" and "mul" would stack if the same EntityDb were patched twice.
void GameUpgradeTree::patch_templates(EntityDb& db, std::optional<double>) {
    if (const Table* trees = table_in(m_effects.get(), "templates")) {
        trees->for_each([&](const Key& tk, const Value& tv) {
            const Table* nodes = tv.if_table();
            if (!tk.is_string() || !nodes) return;
            const std::string& tree = tk.string();
            // What a node sets comes first and what a node adds or multiplies
            // after, whatever order the nodes were bought in: a skill's next
            // level sets its damage, a later-bought mastery still multiplies it.
            for (const bool setting : {true, false}) {
                for (const std::string& node : m_state.bought(tree)) {
                    const Table* changes = nodes->get(node).if_table();
                    if (!changes) continue;
                    for (const Value& cv : changes->array()) {
                        const std::optional<Change> c = change_of(cv);
                        if (!c) {
                            // Both turns meet the malformed row, but it is reported in the first
                            // one alone.
                            if (setting)
                                m_log.error("upgrade %s.%s: a change is not {template, path, op, value}", tree, node);
                            continue;
                        }
                        // With a base damage of 20, a node that sets 30 and one that multiplies by
                        // 1.2 give 36 in either order; taken as bought, the set could come last
                        // and leave 30.
                        if (setting != (*c->op == "set" || *c->op == "default")) continue;
                        const EntityPtr t = db.find_template(*c->target);
                        if (!t) {
                            m_log.error("upgrade %s.%s: template %s not found", tree, node, *c->target);
                            continue;
                        }
                        apply(t, tree, node, *c->path, *c->op, number_of(tree, node, c->arg));
                    }
                }
            }
        });
    }
    // The nodes every hero tree shares change the hero's own template.
    // A hero's second talent is sold by no tree: each hero tree has one
    // talent node, `talent_1`, and no room shows a `talent_2` node, text or
    // preview, so nothing offers what cannot be bought; a slot that names
    // `talent_2` changes nothing here.
    if (const Table* shared = table_in(m_effects.get(), "hero_nodes")) {
        for (const EntityPtr& t : db.filter_templates({"hero"})) {
            // A hero's tree carries the name of its template, so the rows need no target and the
            // value sits third. Here changes apply in the order bought() gives, without a separate
            // turn for "set".
            const std::string tree = t->template_name.str();
            for (const std::string& node : m_state.bought(tree)) {
                const Table* changes = shared->get(node).if_table();
                if (!changes) continue;
                for (const Value& cv : changes->array()) {
                    const Table* c = cv.if_table();
                    const std::string* path = c ? c->at(1).if_string() : nullptr;
                    const std::string* op = c ? c->at(2).if_string() : nullptr;
                    if (!path || !op) {
                        m_log.error("upgrade %s.%s: a hero change is not {path, op, value}", tree, node);
                        continue;
                    }
                    apply(t, tree, node, *path, *op, number_of(tree, node, c->at(3)));
                }
            }
        }
    }
    const Table* families = table_in(m_effects.get(), "families");
    const Table* trees = table_in(m_effects.get(), "family_templates");
    if (!families || !trees) return;
    trees->for_each([&](const Key& tk, const Value& tv) {
        const Table* nodes = tv.if_table();
        // The tree's key must also be in `families`, where it lists the tower types the tree
        // covers.
        const Table* types = tk.is_string() ? families->get(tk).if_table() : nullptr;
        if (!nodes || !types) return;
        const std::string& tree = tk.string();
        const std::vector<std::string>& bought = m_state.bought(tree);
        // Leaves before family_of, which goes through every tower template.
        if (bought.empty()) return;
        const Family f = family_of(db, *types);
        for (const std::string& node : bought) {
            const Table* changes = nodes->get(node).if_table();
            if (!changes) continue;
            for (const Value& cv : changes->array()) {
                const std::optional<Change> c = change_of(cv);
                // The null test comes first because the others read c->target. An unknown group
                // name ends in the same null and the same error as a malformed row.
                const std::vector<EntityPtr>* list = !c                        ? nullptr
                                                     : *c->target == "towers"   ? &f.towers
                                                     : *c->target == "bullets"  ? &f.bullets
                                                     : *c->target == "soldiers" ? &f.soldiers
                                                                                : nullptr;
                if (!list) {
                    m_log.error("upgrade %s.%s: a change is not {towers|bullets|soldiers, path, op, value}", tree, node);
                    continue;
                }
                const Value arg = number_of(tree, node, c->arg);
                // Members without the field are passed over quietly; calling apply on them would
                // log an error for a bullet or tower the change was not meant for.
                for (const EntityPtr& t : *list)
                    if (holds(t, *c->path, *c->op)) apply(t, tree, node, *c->path, *c->op, arg);
            }
        }
    });
}

// Null means the name is unknown, its entry lacks a tree or node, or the node is not bought. A
// bought node without a balance block still gives a record, so callers can tell the two cases
// apart.
TablePtr GameUpgradeTree::get_upgrade(std::string_view name) const {
    const Table* named = table_in(table_in(m_effects.get(), "named"), name);
    if (!named) return nullptr;
    const std::string* tree = named->get("tree").if_string();
    const std::string* node = named->get("node").if_string();
    if (!tree || !node || !m_state.has_upgrade(*tree, *node)) return nullptr;
    const Table* power = table_in(table_in(table_in(m_balance.get(), "upgrades"), *tree), *node);
    const Table* global = table_in(table_in(table_in(table_in(m_balance.get(), "towers"), "upgrades"), *tree), *node);
    const Table* block = power ? power : global;
    // A copy, because the fields below are written into it and must not reach the balance table.
    TablePtr record = block ? block->deep_copy() : Table::make();
    if (const Table* fields = named->get("fields").if_table()) {
        // These override copied keys of the same name. A text value reads another key of the
        // node's block, so a field `dmg` with the value "damage" repeats that number under the new
        // name.
        fields->for_each([&](const Key& k, const Value& v) { record->set(k, number_of(*tree, *node, v)); });
    }
    return record;
}

// Raises the skills of the selected team's heroes to what their bought nodes teach. Entries
// without a skills table are left alone.
void GameUpgradeTree::patch_level(Store& store) {
    const Table* teach = table_in(m_effects.get(), "hero_skills");
    Table* statuses = store.selected_team_status.if_table();
    if (!teach || !statuses) return;
    statuses->for_each([&](const Key& hk, const Value& hv) {
        Table* skills = hv.if_table() ? hv.if_table()->get("skills").if_table() : nullptr;
        if (!hk.is_string() || !skills) return;
        // Counts levels per skill over all of the hero's bought nodes. A node teaches one skill or
        // a list, and a skill named twice in a list gains two levels.
        std::map<std::string, double> learnt;
        for (const std::string& node : m_state.bought(hk.string())) {
            const Value& taught = teach->get(node);
            if (const std::string* skill = taught.if_string()) learnt[*skill] += 1;
            if (const Table* list = taught.if_table())
                for (const Value& s : list->array())
                    if (const std::string* skill = s.if_string()) learnt[*skill] += 1;
        }
        for (const auto& [skill, levels] : learnt) {
            const double had = skills->get(skill).number_or(0);
            // The cap applies to the taught levels, and a higher level already held is kept: with
            // 2 held and 1 taught it stays 2. Since levels are not added to the old value, a
            // second call changes nothing.
            skills->set(skill, std::max(had, std::min(levels, HERO_SKILL_MAX_LEVEL)));
        }
    });
}

}  // namespace zq::game
