#include "framework/sim/template_patches.hpp"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

namespace {

// Balance rounds scaled hit points up to a multiple of 10, in double
// arithmetic: 100 x 1.1 is a little above 110 and so gives 120.
double scale_hp(double hp_max, double factor) {
    return 10 * std::ceil(hp_max * factor / 10);
}

// Resolves the per-difficulty lists of one template.
class Resolver {
public:
    Resolver(const Logger& log, double difficulty, const Entity& t)
        : m_log(log), m_difficulty(difficulty), m_template(t.template_name.view()) {}

    // Resolves `field` of a record when it holds a per-difficulty list, in
    // the field itself or, for a number field, in the free field of that
    // name; true when it did.
    bool field(Node node, std::string_view field) const {
        const FieldInfo* f = node.schema->find(field);
        FreeFields& extra = node.schema->extra(node.record);
        Value list = f ? f->get(node.record) : Value();
        const bool in_field = list.is_table();
        if (!in_field) list = extra.get(field);
        const Table* entries = list.if_table();
        if (!entries) return false;
        // Lists of three serve the impossible difficulty with their hard value.
        Value entry = entries->get(Key(m_difficulty));
        if (entry.is_nil()) entry = entries->at(3);
        // The list is used up: a free field holds the entry, a typed field takes it below.
        if (!f) {
            extra.set(field, entry);
        } else if (!in_field) {
            extra.set(field, Value());
        }
        if (entry.is_nil()) {
            m_log.error("per-difficulty value %s of template %s has no entry for difficulty %s", field, m_template,
                        m_difficulty);
        }
        std::string why;
        if (f && !f->set(node.record, entry, why) && !entry.is_nil()) {
            m_log.error("per-difficulty value %s of template %s: %s", field, m_template, why);
        }
        return true;
    }

    template <class T>
    void fields(const Ref<T>& record, std::initializer_list<std::string_view> names) const {
        if (!record) return;
        for (std::string_view name : names) field(node_of(*record), name);
    }

    template <class T>
    void each(const std::vector<Ref<T>>& records, std::initializer_list<std::string_view> names) const {
        for (const Ref<T>& r : records) fields(r, names);
    }

private:
    const Logger& m_log;
    double m_difficulty;
    std::string_view m_template;
};

void patch_enemy(const EntityPtr& e, const Resolver& r, double hp_factor, double speed_factor) {
    const Entity& t = *e;
    if (t.health && !r.field(node_of(*t.health), "hp_max") && hp_factor != 1) {
        t.health->hp_max = scale_hp(t.health->hp_max, hp_factor);
    }
    if (t.motion && !r.field(node_of(*t.motion), "max_speed") && speed_factor != 1) {
        t.motion->max_speed *= speed_factor;
    }
    r.fields(t.death_spawns, {"quantity"});
    r.fields(t.enemy, {"lives_cost", "gold"});
    r.fields(t.health, {"armor", "magic_armor"});
    r.fields(t.motion, {"speed_limit"});
    r.fields(t.dodge, {"chance"});
    if (t.melee) r.each(t.melee->attacks, {"damage_max", "damage_min", "cooldown", "chance"});
    if (t.ranged) r.each(t.ranged->attacks, {"cooldown"});
    if (t.timed_attacks) r.each(t.timed_attacks->list, {"cooldown", "damage_max", "damage_min", "max_clones"});
    r.field(entity_node(e), "power_block_duration");
}

// The list under `key` of a record; none, with the reason, when it is not one.
const Table* list_at(const Table& record, std::string_view key, std::string& error) {
    const Table* t = record.get(key).if_table();
    if (t && t->length() == t->size()) return t;
    error = std::string(key) + " must be a list";
    return nullptr;
}

std::optional<ModePatch> parse_patch(const Value& v, std::string& error) {
    const Table* record = v.if_table();
    if (!record) {
        error = "a patch must be a table";
        return std::nullopt;
    }
    ModePatch patch;
    const Table* names = list_at(*record, "names", error);
    if (!names) return std::nullopt;
    for (const Value& n : names->array()) {
        if (!n.is_string()) {
            error = "template names must be texts";
            return std::nullopt;
        }
        patch.names.push_back(n.as_string());
    }
    const Table* props = list_at(*record, "props", error);
    if (!props) return std::nullopt;
    for (const Value& p : props->array()) {
        const Table* change = p.if_table();
        if (!change || change->length() < 2 || !change->at(1).is_string() || !change->at(2).is_string()) {
            error = "a property change must be {path, operation, argument}";
            return std::nullopt;
        }
        patch.props.push_back(PropertyChange{change->at(1).as_string(), change->at(2).as_string(), change->at(3)});
    }
    return patch;
}

// The path up to its last part ("melee.attacks[1]" of "melee.attacks[1].damage_max"),
// empty for a path of one part. Field names hold no dots, so the last dot splits.
std::string_view parent_path(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : path.substr(0, dot);
}

// The record a path's last part names a field of, walked over typed records
// and list elements; none when a part leads to nothing or to a plain table.
std::optional<Node> parent_record(Node root, const std::vector<PathStep>& steps) {
    Node node = root;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        if (!node.schema) return std::nullopt;
        const FieldInfo* f = node.schema->find(steps[i].name);
        if (!f) return std::nullopt;
        if (steps[i].index) {
            node = f->index_descend ? f->index_descend(node.record, *steps[i].index) : Node{};
        } else {
            node = f->descend ? f->descend(node.record) : Node{};
        }
        if (!node.valid()) return std::nullopt;
    }
    if (!node.schema) return std::nullopt;
    return node;
}

// A per-difficulty list is the field's value whatever the field's type: "add"
// and "mul" apply to every entry of it.
std::optional<Value> combine(const Value& current, const std::string& op, double arg) {
    const auto one = [&](double v) { return op == "add" ? v + arg : v * arg; };
    if (current.is_number()) return Value(one(current.as_number()));
    const Table* list = current.if_table();
    if (!list || list->length() != list->size()) return std::nullopt;
    auto out = Table::make();
    for (const Value& v : list->array()) {
        if (!v.is_number()) return std::nullopt;
        out->push(Value(one(v.as_number())));
    }
    return Value(std::move(out));
}

}  // namespace

DifficultyPatcher::DifficultyPatcher(LogHub& logs) : m_log(logs, "difficulty") {}

void DifficultyPatcher::patch_templates(Store& store) const {
    EntityDb& db = *store.services.db;
    // Each template once, however many of the patched components it has.
    std::set<const Entity*> done;
    for (const char* comp : {"enemy", "aura", "modifier", "bullet"}) {
        for (const EntityPtr& t : db.filter_templates({comp})) {
            if (done.insert(t.get()).second) patch_entity(t, store.services.settings);
        }
    }
}

void DifficultyPatcher::patch_entity(const EntityPtr& e, const TablePtr& settings) const {
    if (!e) return;
    if (e->enemy) {
        patch_enemy(e, Resolver(m_log, m_level, *e), settings_factor(settings, "difficulty_enemy_hp_max_factor", m_level),
                    settings_factor(settings, "difficulty_enemy_speed_factor", m_level));
    }
    if (e->aura) Resolver(m_log, m_level, *e).fields(e->aura, {"damage_max", "damage_min"});
    if (e->modifier) Resolver(m_log, m_level, *e).fields(e->modifier, {"duration"});
    if (e->bullet) Resolver(m_log, m_level, *e).fields(e->bullet, {"damage_max", "damage_min"});
}

std::optional<ModePatches> parse_mode_patches(const Value& table, std::string& error,
                                              std::vector<std::string>* skipped) {
    ModePatches out;
    if (table.is_nil()) return out;
    const Table* modes = table.if_table();
    if (!modes) {
        error = "the mode patches must be a table keyed by game mode";
        return std::nullopt;
    }
    // A malformed part costs only itself: the other modes and patches still apply.
    const auto skip = [&](std::string why) {
        if (skipped) skipped->push_back(std::move(why));
    };
    modes->for_each([&](const Key& mode, const Value& list) {
        const Table* patches = list.if_table();
        if (!mode.is_number() || !patches || patches->length() != patches->size()) {
            skip(zq::format("mode %s: each game mode must map to a list of patches", mode.to_value()));
            return;
        }
        std::vector<ModePatch> into;
        for (std::size_t i = 0; i < patches->array().size(); ++i) {
            std::string why;
            std::optional<ModePatch> patch = parse_patch(patches->array()[i], why);
            if (!patch) {
                skip(zq::format("mode %s, patch %s: %s", mode.number(), static_cast<double>(i + 1), why));
                continue;
            }
            into.push_back(std::move(*patch));
        }
        if (!into.empty()) out[mode.number()] = std::move(into);
    });
    return out;
}

ModePatches load_mode_patches(const std::filesystem::path& data_dir, const Logger& log, const BuildTarget& target) {
    const std::filesystem::path file = data_dir / "modes.tbl";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return {};
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        log.error("cannot read the mode patches %s", file.string());
        return {};
    }
    const ReadResult read = read_notation(text.str(), NotationMode::data, target);
    if (!read.ok()) {
        log.error("malformed mode patches %s:%s:%s: %s", file.string(), read.error->line, read.error->column,
                  read.error->message);
        return {};
    }
    std::string error;
    std::vector<std::string> skipped;
    std::optional<ModePatches> patches = parse_mode_patches(read.value, error, &skipped);
    if (!patches) {
        log.error("malformed mode patches %s: %s", file.string(), error);
        return {};
    }
    for (const std::string& why : skipped) log.error("malformed mode patches %s: %s; skipped", file.string(), why);
    return std::move(*patches);
}

ModePatcher::ModePatcher(LogHub& logs, std::filesystem::path data_dir)
    : m_log(logs, "modes"), m_data_dir(std::move(data_dir)) {}

void ModePatcher::patch_templates(Store& store, double mode, const Value& stage_patches) {
    EntityDb& db = *store.services.db;
    // A developer edits the file between runs.
    if (!m_file_patches || store.services.dev.debug) m_file_patches = load_mode_patches(m_data_dir, m_log, db.target);
    if (auto it = m_file_patches->find(mode); it != m_file_patches->end()) apply(db, it->second);

    // The stage's patches were checked when its level file was read, which
    // names the file and line of each fault; here a fault only costs itself.
    std::string error;
    std::optional<ModePatches> stage = parse_mode_patches(stage_patches, error, nullptr);
    if (!stage) return;
    if (auto it = stage->find(mode); it != stage->end()) apply(db, it->second);
}

void ModePatcher::apply(EntityDb& db, const std::vector<ModePatch>& patches) const {
    for (const ModePatch& patch : patches) {
        for (const std::string& name : patch.names) {
            EntityPtr t = name.empty() ? EntityPtr() : db.find_template(name);
            if (!t) {
                m_log.error("template %s not found. The patch will not work!", name);
                continue;
            }
            const Node root = entity_node(t);
            bool changed = false;
            for (const PropertyChange& change : patch.props) {
                std::string error;
                const std::optional<std::vector<PathStep>> steps = parse_property_path(change.path, error);
                if (!steps) {
                    m_log.error("patch of template %s: %s", name, error);
                    continue;
                }
                // A part that leads to nothing skips the change without a word:
                // one patch may name templates of different shapes.
                const std::string_view parent = parent_path(change.path);
                if (!parent.empty() && !get_property(root, parent).is_table()) continue;
                if (change.op != "set" && change.op != "add" && change.op != "mul") {
                    m_log.error("patch of template %s: unknown operation %s", name, change.op);
                    continue;
                }
                // A number field written per difficulty keeps its list in the
                // record's free field of its name until the difficulty patch.
                const std::optional<Node> record = parent_record(root, *steps);
                const PathStep& last = steps->back();
                const FieldInfo* field = record && !last.index ? record->schema->find(last.name) : nullptr;
                FreeFields* extra = field ? &record->schema->extra(record->record) : nullptr;
                const bool listed = extra && !field->get(record->record).is_table() && extra->get(last.name).is_table();
                Value next = change.arg;
                if (change.op != "set") {
                    const Value current = listed ? extra->get(last.name) : get_property(root, change.path);
                    const std::optional<Value> combined =
                        change.arg.is_number() ? combine(current, change.op, change.arg.as_number()) : std::nullopt;
                    if (!combined) {
                        m_log.error("patch of template %s: %s %s needs numbers", name, change.path, change.op);
                        continue;
                    }
                    next = *combined;
                }
                if (extra && next.is_table() && !field->get(record->record).is_table()) {
                    // A list on a number field: kept for the difficulty patch.
                    std::string why;
                    if (!field->set(record->record, next, why)) extra->set(last.name, next);
                    changed = true;
                    continue;
                }
                if (!set_property(root, change.path, next, error)) {
                    m_log.error("patch of template %s: %s", name, error);
                    continue;
                }
                // The value set replaces the per-difficulty list it was written over.
                if (listed) extra->set(last.name, Value());
                changed = true;
            }
            if (changed) m_log.debug("patched template %s", name);
        }
    }
}

void ModePatcher::patch_template_factors(Store& store, double mode) const {
    const TablePtr& settings = store.services.settings;
    const std::optional<double> hp_factor = settings_entry(settings, "mode_enemy_hp_max_factor", mode);
    const std::optional<double> speed_factor = settings_entry(settings, "mode_enemy_speed_factor", mode);
    for (const EntityPtr& t : store.services.db->filter_templates({"enemy"})) {
        if (hp_factor && *hp_factor != 1 && t->health) t->health->hp_max = scale_hp(t->health->hp_max, *hp_factor);
        if (speed_factor && *speed_factor != 1 && t->motion) t->motion->max_speed *= *speed_factor;
    }
}

}  // namespace zq
