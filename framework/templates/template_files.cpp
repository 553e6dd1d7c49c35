#include "framework/templates/template_files.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <stdexcept>

#include "framework/core/file_io.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/property_path.hpp"
#include "framework/core/text_mix.hpp"
#include "framework/entity/entity_fields.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq {

std::string TemplateFileProblem::text() const {
    return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

std::string TemplateFileLoad::report() const {
    std::string out;
    for (const TemplateFileProblem& p : problems) out += p.text() + "\n";
    return out;
}

namespace {

// The keys of a template entry, in the order of `k_entry_keys`.
enum class Entry : std::size_t {
    base, comps, sprites, tween_props, set, extra, main_script, editor_script, info_fn, can_select_point_fn
};
constexpr std::size_t k_entry_count = static_cast<std::size_t>(Entry::can_select_point_fn) + 1;

constexpr std::string_view k_entry_keys[k_entry_count] = {"base",          "comps",   "sprites",     "tween_props",
                                                          "set",           "extra",   "main_script", "editor_script",
                                                          "info_fn",       "can_select_point_fn"};

std::string_view key_of(Entry e) { return k_entry_keys[static_cast<std::size_t>(e)]; }

// The entry key's place in `k_entry_keys`, or `k_entry_count` for none.
std::size_t entry_index(std::string_view k) {
    for (std::size_t i = 0; i < k_entry_count; ++i) {
        if (k == k_entry_keys[i]) return i;
    }
    return k_entry_count;
}

// A balance reference is a record of exactly one key, `b`, holding a text.
const std::string* balance_ref(const Value& v) {
    const Table* t = v.if_table();
    if (!t || t->size() != 1) return nullptr;
    return t->get("b").if_string();
}

bool holds_balance_ref(const Table& t) {
    bool found = false;
    t.for_each([&](const Key&, const Value& v) {
        const Table* inner = v.if_table();
        found = found || (inner && (balance_ref(v) || holds_balance_ref(*inner)));
    });
    return found;
}

// A text's bytes, left unset until they are written: a stage load reads
// some 600 KB of template files, and a string would zero them first.
struct TextBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;

    explicit TextBytes(std::size_t n) : data(std::make_unique_for_overwrite<char[]>(n)) {}
    explicit TextBytes(std::string_view text) : TextBytes(text.size()) {
        if (!text.empty()) std::memcpy(data.get(), text.data(), text.size());
        size = text.size();
    }
    std::string_view view() const { return {data.get(), size}; }
};

// What `in`, opened on `file`, holds, as read_open_file gives it; in one
// read where the size is known and still holds.
TextBytes read_text_bytes(std::ifstream& in, const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) {
        TextBytes out(static_cast<std::size_t>(size));
        in.read(out.data.get(), static_cast<std::streamsize>(size));
        out.size = static_cast<std::size_t>(in.gcount());
        if (out.size < size || in.peek() == std::char_traits<char>::eof()) return out;
        // It grew meanwhile (or was told as empty, as a /proc file is): the
        // rest follows where the read stopped, with no seek that could fail.
        std::string whole(out.view());
        whole += read_open_file(in, file);
        return TextBytes(whole);
    }
    return TextBytes(read_open_file(in, file));
}

// A file's text as read. The lines of its entries are not kept: recording
// them costs a good part of the read, and only a problem asks for one.
struct ReadFile {
    TextBytes text;
    BuildTarget target;
    ReadResult read;
};

// Every stage load reads the same template files, and nothing writes the
// tables read, so each is read once per text and target. `own` is the text
// itself when its caller can give it up: a first read keeps it instead of a
// copy.
std::shared_ptr<const ReadFile> read_template_text(std::string_view text, std::string_view file,
                                                   const BuildTarget& target, TextBytes* own) {
    static std::mutex mutex;
    // Never destroyed: freeing thousands of tables would lengthen every exit.
    static auto& files = *new std::map<std::string, std::shared_ptr<const ReadFile>, std::less<>>;
    const auto same_target = [&](const BuildTarget& t) {
        return t.game == target.game && t.target == target.target && t.platform == target.platform && t.os == target.os;
    };
    {
        const std::lock_guard lock(mutex);
        auto it = files.find(file);
        if (it != files.end() && it->second->text.view() == text && same_target(it->second->target)) return it->second;
    }
    auto read = std::make_shared<ReadFile>(own ? std::move(*own) : TextBytes(text), target, ReadResult{});
    read->read = read_notation(read->text.view(), NotationMode::data, target);
    const std::lock_guard lock(mutex);
    files.insert_or_assign(std::string(file), read);
    return read;
}

// A step's field as last found: a path meets the same schemas at every
// load. Atomic because loads on two threads share the parsed paths.
struct FieldMemo {
    std::atomic<const FieldInfo*> found{nullptr};
    std::atomic<const Schema*> absent_in{nullptr};
};

// A stage load sets some ten thousand paths, the same texts every time.
struct ParsedPath {
    std::optional<std::vector<PathStep>> steps;
    std::string error;
    std::unique_ptr<FieldMemo[]> fields;  ///< one a step
};

// Paths and field names differ in their length or their end bytes but for
// a handful (a list's entries of one field, seen only by the middle); the
// map compares the texts it finds, and its buckets hash their keys again.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return TextEnds(s).slot(64); }
};

const ParsedPath& parsed_path(std::string_view path) {
    static std::mutex mutex;
    // Never destroyed, as the files read; entries never move.
    static auto& paths = *new std::unordered_map<std::string, ParsedPath, TextHash, std::equal_to<>>;
    const std::lock_guard lock(mutex);
    auto it = paths.find(path);
    if (it != paths.end()) return it->second;
    ParsedPath parsed;
    parsed.steps = parse_property_path(path, parsed.error);
    if (parsed.steps) parsed.fields = std::make_unique<FieldMemo[]>(parsed.steps->size());
    return paths.emplace(std::string(path), std::move(parsed)).first->second;
}

const FieldInfo* find_field(const Schema& schema, std::string_view name) {
    return &schema == &kept_schema_of<Entity>() ? entity_field(name) : schema.find(name);
}

// A memo is taken only for the schema it was found in, told by the field
// lying among that schema's own.
const FieldInfo* find_field(const Schema& schema, std::string_view name, FieldMemo& memo) {
    const FieldInfo* f = memo.found.load(std::memory_order_relaxed);
    const std::less<const FieldInfo*> before;
    const FieldInfo* const first = schema.fields.data();
    if (f && !before(f, first) && before(f, first + schema.fields.size())) return f;
    if (memo.absent_in.load(std::memory_order_relaxed) == &schema) return nullptr;
    f = find_field(schema, name);
    if (f) {
        memo.found.store(f, std::memory_order_relaxed);
    } else {
        memo.absent_in.store(&schema, std::memory_order_relaxed);
    }
    return f;
}

class FileLoader {
public:
    FileLoader(EntityDb& db, std::string_view file, const BalanceLookup& balance)
        : m_db(db), m_file(file), m_balance(balance), m_catalogue(db, TemplateOptions{.target = db.target}) {}

    TemplateFileLoad run(std::string_view text, TextBytes* own = nullptr) {
        m_read = read_template_text(text, m_file, m_db.target, own);
        const ReadResult& read = m_read->read;
        if (!read.ok()) {
            problem(read.error->line, read.error->message);
            return std::move(m_out);
        }
        const Table* root = read.value.if_table();
        if (!root) {
            problem(0, "the file holds no table of templates");
            return std::move(m_out);
        }
        root->for_each([&](const Key& k, const Value& v) {
            if (!k.is_string()) {
                problem(line_at({&k}), "templates are keyed by name");
                return;
            }
            if (!v.if_table()) {
                problem(line_at({&k}), "template " + k.string() + " is not a table");
                return;
            }
            m_state.emplace(k.string(), FileTemplate{State::pending, v.if_table(), &k});
        });
        for (auto& [name, made] : m_state) make(name, made);
        return std::move(m_out);
    }

private:
    enum class State { pending, making, done, failed };
    // A template of the file: how far it is made, and its entry.
    struct FileTemplate {
        State state;
        const Table* entry;
        const Key* key;  ///< its name as a key of the root, which outlives the load
    };

    void problem(int line, std::string message) {
        m_out.problems.push_back(TemplateFileProblem{m_file, line, std::move(message)});
    }

    // Makes one template, its base of the same file first; whether it was registered.
    bool make(std::string_view name, FileTemplate& made) {
        State& state = made.state;
        if (state == State::done) return true;
        if (state == State::failed) return false;
        if (state == State::making) {
            problem(line_at({made.key}), "template " + std::string(name) + ": its bases form a cycle");
            state = State::failed;
            return false;
        }
        state = State::making;
        const bool ok = build(name, *made.entry, *made.key);
        state = ok ? State::done : State::failed;
        if (ok) m_out.registered.emplace_back(name);
        return ok;
    }

    // The line of the entry at `keys` from the root: a template, one of its
    // entry keys, or an entry of that key's table. Asked for problems only,
    // so the text is read again with the lines of its entries the first time;
    // the same text and target give the same tables.
    int line_at(std::initializer_list<const Key*> keys) {
        if (!m_lined) {
            m_lined = std::make_unique<Lined>();
            m_lined->read = read_notation(m_read->text.view(), NotationMode::data, m_read->target, {}, &m_lined->lines);
        }
        const Table* t = m_lined->read.value.if_table();
        const Key* const* last = keys.end() - 1;
        for (const Key* const* k = keys.begin(); t && k != last; ++k) t = t->get(**k).if_table();
        return t ? m_lined->lines.line_of(*t, **last) : 0;
    }

    // The template being made, for the lines and texts of its problems.
    struct Making {
        std::string_view name;
        const Key& key;  ///< its name as a key of the root
        // The entry's values by key, taken in the one pass that checks its
        // keys; nil where the entry has none.
        std::array<const Value*, k_entry_count> values;

        std::string at() const { return "template " + std::string(name); }
        const Value& get(Entry e) const { return *values[static_cast<std::size_t>(e)]; }
    };

    bool build(std::string_view name, const Table& entry, const Key& key) {
        const std::size_t before = m_out.problems.size();
        static const Value k_nil;
        Making m{name, key, {}};
        m.values.fill(&k_nil);
        entry.for_each([&](const Key& k, const Value& v) {
            const std::size_t e = k.is_string() ? entry_index(k.string()) : k_entry_count;
            if (e < k_entry_count) {
                m.values[e] = &v;
            } else {
                problem(line_at({&m.key, &k}), m.at() + ": unknown key " + (k.is_string() ? k.string() : "[number]"));
            }
        });
        if (m_db.find_template(name)) {
            problem(line_at({&m.key}), m.at() + " already exists");
            return false;
        }
        const std::string* base = m.get(Entry::base).if_string();
        if (!base) {
            problem(line_at({&m.key}), m.at() + " names no base");
            return false;
        }
        if (const auto it = m_state.find(*base); it != m_state.end() && !make(it->first, it->second)) {
            problem(line_at({&m.key}), m.at() + ": its base " + *base + " failed");
            return false;
        }
        EntityPtr base_t = m_db.find_template(*base);
        if (!base_t) {
            problem(line_at({&m.key}), m.at() + ": unknown base " + *base);
            return false;
        }
        if (m_out.problems.size() != before) return false;

        // The template is made apart and registered only once it is whole.
        EntityPtr t = base_t.deep_copy();
        t->template_name = Name(name);
        TemplateBuilder builder(m_catalogue, t);
        add_comps(m, t);
        fresh_records(m, Entry::sprites, [&](std::size_t i) { builder.fresh_sprite(i); });
        fresh_records(m, Entry::tween_props, [&](std::size_t i) { builder.fresh_tween_prop(i); });
        set_paths(m, Entry::set, t, true);
        set_paths(m, Entry::extra, t, false);
        bind_list(m, Entry::main_script, [&](std::string_view h) { builder.main_script({h}); });
        bind_list(m, Entry::editor_script, [&](std::string_view h) { builder.editor_script({h}); });
        bind_one(m, Entry::info_fn, [&](std::string_view h) { builder.info_fn(h); });
        bind_one(m, Entry::can_select_point_fn, [&](std::string_view h) { builder.can_select_point_fn(h); });
        if (m_out.problems.size() != before) return false;
        return m_db.register_made(name, std::move(t)) != nullptr;
    }

    // The texts of a list entry, each with the way to its line (asked for
    // problems only); a problem for anything else.
    template <class F>
    void each_text(const Making& m, Entry which, F&& visit) {
        const std::string_view key = key_of(which);
        const Value& v = m.get(which);
        if (v.is_nil()) return;
        const Table* list = v.if_table();
        if (!list || list->size() != list->length()) {
            const Key entry_key(key);
            problem(line_at({&m.key, &entry_key}), m.at() + ": " + std::string(key) + " is not a list");
            return;
        }
        for (std::size_t i = 1; i <= list->length(); ++i) {
            const auto line = [&, i] {
                const Key entry_key(key);
                const Key at(i);
                return line_at({&m.key, &entry_key, &at});
            };
            const std::string* s = list->at(i).if_string();
            if (!s) {
                problem(line(), m.at() + ": " + std::string(key) + "[" + std::to_string(i) + "] is not a text");
                continue;
            }
            visit(*s, line);
        }
    }

    void add_comps(const Making& m, const EntityPtr& t) {
        each_text(m, Entry::comps, [&](const std::string& comp, const auto& line) {
            const FieldInfo* f = find_field(schema_of<Entity>(), comp);
            if (!f || !f->record_schema || !m_db.add_comps(t, {comp})) {
                problem(line(), m.at() + ": unknown component " + comp);
            }
        });
    }

    template <class F>
    void fresh_records(const Making& m, Entry which, F&& fresh) {
        const std::string_view key = key_of(which);
        const Value& v = m.get(which);
        if (v.is_nil()) return;
        const Table* list = v.if_table();
        const auto line = [&] {
            const Key entry_key(key);
            return line_at({&m.key, &entry_key});
        };
        if (!list || list->size() != list->length()) {
            problem(line(), m.at() + ": " + std::string(key) + " is not a list of positions");
            return;
        }
        for (const Value& i : list->array()) {
            const double* n = i.if_number();
            try {
                if (!n || !is_integral(*n) || *n < 1) throw std::out_of_range("not a position from 1");
                fresh(static_cast<std::size_t>(*n));
            } catch (const std::exception& e) {
                problem(line(), m.at() + ": " + std::string(key) + ": " + e.what());
            }
        }
    }

    // Replaces every balance reference inside a value by the table's value;
    // the keys the table lacks go to `missing`.
    Value resolve(const Value& v, std::vector<std::string>& missing) {
        if (const std::string* key = balance_ref(v)) {
            std::optional<Value> found = m_balance ? m_balance(*key) : std::nullopt;
            if (!found) {
                missing.push_back(*key);
                return Value();
            }
            const Table* t = found->if_table();
            return t ? Value(t->deep_copy()) : std::move(*found);
        }
        const Table* t = v.if_table();
        if (!t) return v;
        // Most tables hold no reference: one copy at once instead of a
        // table filled key by key.
        if (!holds_balance_ref(*t)) return Value(t->deep_copy());
        TablePtr out = Table::make();
        t->for_each([&](const Key& k, const Value& inner) { out->set(k, resolve(inner, missing)); });
        return Value(out);
    }

    // Walks a path over declared fields only, so a misspelt field is an
    // error instead of a new free field. `declared` says what the last step
    // must be: a declared field, or a free field of a record. `parent` is
    // the record the last step names, when the walk reached it over
    // declared fields, and `field` that step's declared field.
    bool check_path(const EntityPtr& t, const ParsedPath& parsed, bool declared, std::string& error, Node& parent,
                    const FieldInfo*& field) {
        if (!parsed.steps) {
            error = parsed.error;
            return false;
        }
        const std::vector<PathStep>& steps = *parsed.steps;
        Node node = entity_node(t);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (node.table) return declared;
            const PathStep& step = steps[i];
            const FieldInfo* f = find_field(*node.schema, step.name, parsed.fields[i]);
            const bool last = i + 1 == steps.size();
            if (last) {
                if (declared && !f) error = "no field " + step.name + " in " + std::string(node.schema->name);
                if (!declared && f) error = step.name + " is a declared field of " + std::string(node.schema->name);
                if (!declared && step.index) error = "a free field takes no index";
                parent = node;
                field = f;
                return error.empty();
            }
            if (!f) {
                error = "no field " + step.name + " in " + std::string(node.schema->name);
                return false;
            }
            node = step.index ? (f->index_descend ? f->index_descend(node.record, *step.index) : Node{})
                              : (f->descend ? f->descend(node.record) : Node{});
            if (!node.valid()) {
                error = "no record at " + step.name + (step.index ? "[" + std::to_string(*step.index) + "]" : "");
                return false;
            }
        }
        return true;
    }

    // Sets from the record the walk reached, so the path is not parsed and
    // walked again; a refusal is set again from the entity for its message.
    // A plain declared field (no index, no dynamic table that keeps its
    // identity) takes the value as `set_property` would give it.
    static bool set_checked(const EntityPtr& t, const std::string& path, Node parent, const FieldInfo* field,
                            const ParsedPath& parsed, const Value& value, std::string& error) {
        if (parent.record && field && field->set && !parsed.steps->back().index &&
            !(field->descend && !field->record_schema)) {
            std::string why;
            if (field->set(parent.record, value, why)) return true;
        } else if (parent.record && !field && !parsed.steps->back().index) {
            // A free field, most of the extra paths: set as set_property
            // would, without parsing the name and searching the schema again.
            Table& extra = parent.schema->extra(parent.record).ensure();
            const Key name(parsed.steps->back().name);
            const Table* current = extra.get(name).if_table();
            if (!current || !value.if_table() || current == value.if_table()) {
                extra.set(name, value);
                return true;
            }
            if (set_property(parent, parsed.steps->back().name, value, error)) return true;
        } else if (parent.record &&
                   set_property(parent, std::string_view(path).substr(path.rfind('.') + 1), value, error)) {
            return true;
        }
        error.clear();
        return set_property(entity_node(t), path, value, error);
    }

    void set_paths(const Making& m, Entry which, const EntityPtr& t, bool declared) {
        const std::string_view key = key_of(which);
        const Value& v = m.get(which);
        if (v.is_nil()) return;
        const Table* paths = v.if_table();
        if (!paths) {
            const Key entry_key(key);
            problem(line_at({&m.key, &entry_key}), m.at() + ": " + std::string(key) + " is not a table");
            return;
        }
        // The line and the place are worked out for problems only: a stage
        // load sets some ten thousand paths.
        std::vector<std::string> missing;
        Value resolved;
        paths->for_each([&](const Key& k, const Value& raw) {
            const auto line = [&] {
                const Key entry_key(key);
                return line_at({&m.key, &entry_key, &k});
            };
            if (!k.is_string()) {
                problem(line(), m.at() + ": " + std::string(key) + " is keyed by property path");
                return;
            }
            const std::string& path = k.string();
            // Only a table can be or hold a balance reference; anything else
            // is set as read, without a copy.
            const Value* value = &raw;
            if (raw.if_table()) {
                missing.clear();
                resolved = resolve(raw, missing);
                for (const std::string& b : missing)
                    problem(line(), m.at() + ": " + path + ": unknown balance key " + b);
                if (!missing.empty()) return;
                value = &resolved;
            }
            std::string error;
            Node parent;
            const FieldInfo* field = nullptr;
            const ParsedPath& parsed = parsed_path(path);
            if (!check_path(t, parsed, declared, error, parent, field) ||
                !set_checked(t, path, parent, field, parsed, *value, error)) {
                problem(line(), m.at() + ": " + path + ": " + error);
            }
        });
    }

    // Binds through the builder, so data binds exactly as code does; an
    // unbound hook is a problem of this file at its line.
    template <class L, class F>
    void bind_at(std::string_view hook, const L& line, const Making& m, F&& bind) {
        const std::size_t unbound = m_db.unbound_hooks().size();
        try {
            bind(hook);
        } catch (const std::exception& e) {
            problem(line(), m.at() + ": " + e.what());
            return;
        }
        if (m_db.unbound_hooks().size() != unbound) {
            problem(line(), m.at() + ": no behaviour provides hook " + std::string(hook));
        }
    }

    template <class F>
    void bind_list(const Making& m, Entry which, F&& bind) {
        each_text(m, which, [&](const std::string& hook, const auto& line) { bind_at(hook, line, m, bind); });
    }

    template <class F>
    void bind_one(const Making& m, Entry which, F&& bind) {
        const std::string_view key = key_of(which);
        const Value& v = m.get(which);
        if (v.is_nil()) return;
        const auto line = [&] {
            const Key entry_key(key);
            return line_at({&m.key, &entry_key});
        };
        const std::string* hook = v.if_string();
        if (!hook) {
            problem(line(), m.at() + ": " + std::string(key) + " is not a text");
            return;
        }
        bind_at(*hook, line, m, bind);
    }

    // The text read again with the lines of its entries.
    struct Lined {
        ReadResult read;
        EntryLines lines;
    };

    EntityDb& m_db;
    std::string m_file;
    const BalanceLookup& m_balance;
    Catalogue m_catalogue;
    std::shared_ptr<const ReadFile> m_read;  ///< the text read
    std::unique_ptr<Lined> m_lined;         ///< the same with its lines, once a problem asks
    std::map<std::string_view, FileTemplate, std::less<>> m_state;  ///< by the root's own keys
    TemplateFileLoad m_out;
};

}  // namespace

TemplateFileLoad load_template_text(EntityDb& db, std::string_view text, std::string_view file_name,
                                    const BalanceLookup& balance) {
    return FileLoader(db, file_name, balance).run(text);
}

TemplateFileLoad load_template_file(EntityDb& db, const std::filesystem::path& file, const BalanceLookup& balance) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        TemplateFileLoad out;
        out.problems.push_back(TemplateFileProblem{file.string(), 0, "cannot be read"});
        return out;
    }
    TextBytes text = read_text_bytes(in, file);
    return FileLoader(db, file.string(), balance).run(text.view(), &text);
}

void register_template_files(EntityDb& db, std::span<const std::filesystem::path> files,
                             const BalanceLookup& balance) {
    std::string report;
    for (const std::filesystem::path& file : files) report += load_template_file(db, file, balance).report();
    if (!report.empty()) throw std::runtime_error("template files refused:\n" + report);
}

}  // namespace zq
