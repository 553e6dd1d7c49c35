/*
 * Turns a typed line into a command with arguments, runs it against the running stage and returns
 * everything it printed as one string. parse_console_line() reads the line, and nested calls
 * become tagged tables that call() runs first, passing their results on as arguments. The handlers
 * are lambdas registered by add_commands(); they reach the game, the GUI and the window through
 * m_target, whose members may be unset and are checked before use. Notification and achievement
 * counters, the right-click animation, the drawn bounds and the step hook last from one line to
 * the next.
 */
#include "game/devtools/debug_console.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "framework/core/file_io.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/property_path.hpp"
#include "framework/core/random.hpp"
#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/screen/game_gui.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/ui/view.hpp"
#include "game/devtools/cheat_actions.hpp"

namespace zq::devtools {

namespace {

// A longer line is refused before anything in it is read. The depth limit bounds the recursion of
// the parser, and with it that of call(), which descends the same tree. The file limit, 16 * 1024
// * 1024 bytes, applies to cat and copy_file.
constexpr std::size_t k_max_line = 4096;
constexpr std::size_t k_max_depth = 16;
constexpr std::size_t k_max_file = 16u << 20;

// Marks a table as a call still to be run. call() looks for a string under this key, and tables
// without one are passed on untouched.
constexpr const char* k_call = "__call";

// --- the reader ---

struct Token {
    // The end kind is also what the reader returns after an error, so a caller that sees it has to
    // look at Reader::error to tell the two apart. The number n is meaningful for the number kind
    // alone; s then keeps the digits as typed.
    enum Kind { name, number, text, open, close, comma, end } kind = end;
    std::string s;
    double n = 0;
};

// Reads tokens from a view of the line, so the line's text must outlive the reader. An error stays
// set once it has occurred, and the parse functions give up when they see it.
struct Reader {
    std::string_view in;
    std::size_t at = 0;
    std::string error;

    Token next() {
        while (at < in.size() && std::isspace(static_cast<unsigned char>(in[at]))) ++at;
        if (at >= in.size()) return {};
        const char c = in[at];
        if (c == '(') return ++at, Token{Token::open, {}, 0};
        if (c == ')') return ++at, Token{Token::close, {}, 0};
        if (c == ',') return ++at, Token{Token::comma, {}, 0};
        // Text may stand in either kind of quote, and the other kind can then appear inside it
        // unescaped. After a backslash, n and t give a newline and a tab, and any other character
        // stands for itself, so an escaped quote does not end the text.
        if (c == '"' || c == '\'') {
            std::string s;
            for (++at; at < in.size() && in[at] != c; ++at) {
                if (in[at] == '\\' && at + 1 < in.size()) {
                    const char e = in[++at];
                    s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    s += in[at];
                }
            }
            if (at >= in.size()) {
                error = "unfinished text";
                return {};
            }
            ++at;
            return Token{Token::text, std::move(s), 0};
        }
        const std::size_t from = at;
        // A sign or a point starts a number only when a digit follows directly. So -5 and .5 are
        // numbers, while -.5 and ../data fall through to the name branch and end up as plain text.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            ((c == '-' || c == '.') && at + 1 < in.size() && std::isdigit(static_cast<unsigned char>(in[at + 1])))) {
            // strtod needs a terminated string, which a view does not promise, so the rest of the
            // line is copied. It decides where the number ends: 1e3 is read whole, while 12abc
            // gives the number 12 and leaves abc as the next token.
            const std::string rest(in.substr(at));
            char* stop = nullptr;
            const double n = std::strtod(rest.c_str(), &stop);
            at += static_cast<std::size_t>(stop - rest.c_str());
            return Token{Token::number, std::string(in.substr(from, at - from)), n};
        }
        // A name runs until a space, a bracket, a comma or a quote. Dots, slashes and the like
        // belong to it, which is why file paths and dd.help need no quotes.
        while (at < in.size() && !std::isspace(static_cast<unsigned char>(in[at])) && in[at] != '(' && in[at] != ')' &&
               in[at] != ',' && in[at] != '"' && in[at] != '\'')
            ++at;
        if (at == from) {
            error = format("unexpected %s", std::string(1, c));
            return {};
        }
        return Token{Token::name, std::string(in.substr(from, at - from)), 0};
    }
    // Puts the position back but not the error: looking ahead at unfinished text already marks the
    // reader as failed. The argument loop in parse_console_line() relies on this to stop.
    Token peek() {
        const std::size_t keep = at;
        Token t = next();
        at = keep;
        return t;
    }
};

// The prefix is optional, for the command at the start of a line as well as for nested calls:
// dd.sid and sid name the same command.
std::string command_name(std::string s) {
    return s.starts_with("dd.") ? s.substr(3) : s;
}

Value literal(const Token& t) {
    if (t.kind == Token::number) return Value(t.n);
    // Quoted text is handled before the words below, so "true" in quotes stays text while a bare
    // true becomes a boolean. Any other bare word is text as well, which lets names be typed
    // without quotes.
    if (t.kind == Token::text) return Value(t.s);
    if (t.s == "true") return Value(true);
    if (t.s == "false") return Value(false);
    if (t.s == "nil") return Value();
    return Value(t.s);
}

bool parse_args(Reader& r, std::vector<Value>& args, std::size_t depth);

// A value: a literal, or a call when a name is followed by "(".
std::optional<Value> parse_value(Reader& r, std::size_t depth) {
    const Token t = r.next();
    if (!r.error.empty()) return std::nullopt;
    // Blanks are skipped before the bracket, so "e (5)" is a call just like "e(5)".
    if (t.kind == Token::name && r.peek().kind == Token::open) {
        // A command's own arguments are read at depth 1 and each nested call adds one. Fifteen
        // calls can therefore stand inside one another within a command; the sixteenth is refused.
        if (depth >= k_max_depth) {
            r.error = "calls nested too deep";
            return std::nullopt;
        }
        r.next();
        std::vector<Value> args;
        if (!parse_args(r, args, depth + 1)) return std::nullopt;
        // The call is stored, not run: ft(enemy_bandit) becomes a table with "ft" under the call
        // key and a one-element list under "args". Nothing has an effect until the whole line has
        // been read without an error.
        TablePtr call = Table::make();
        call->set(k_call, command_name(t.s));
        TablePtr list = Table::make();
        for (Value& a : args) list->push(std::move(a));
        call->set("args", Value(list));
        return Value(call);
    }
    if (t.kind == Token::name || t.kind == Token::number || t.kind == Token::text) return literal(t);
    // This also refuses a comma without a value after it: in f(a,) the closing bracket arrives
    // where a value is due.
    r.error = t.kind == Token::end ? "a value is missing" : "unexpected punctuation";
    return std::nullopt;
}

// Arguments after "(", up to and with ")".
bool parse_args(Reader& r, std::vector<Value>& args, std::size_t depth) {
    // An empty list needs its own case, because parse_value() would report the closing bracket as
    // an error.
    if (r.peek().kind == Token::close) {
        r.next();
        return true;
    }
    for (;;) {
        std::optional<Value> v = parse_value(r, depth);
        if (!v) return false;
        args.push_back(std::move(*v));
        const Token t = r.next();
        if (t.kind == Token::close) return true;
        if (t.kind != Token::comma) {
            // An error set by the reader, such as unfinished text, says more than this one and is
            // kept.
            if (r.error.empty()) r.error = "expected , or )";
            return false;
        }
    }
}

// --- printing ---

std::string text_of(const Value& v) {
    // A string is printed as it is, without quotes or escapes, so results of several lines such as
    // a file or a hex dump stay readable.
    if (v.is_nil()) return "nil";
    if (const std::string* s = v.if_string()) return *s;
    return write_notation(v, WriteStyle::compact);
}

// An entity is passed between commands as a small record of its id and template name, not as the
// entity itself. entity_of() reads the id back, which makes ed(se()) work.
Value entity_ref(const EntityPtr& e) {
    if (!e) return Value();
    return Value(Table::make_record({{"id", static_cast<double>(e->id)}, {"template_name", e->template_name.str()}}));
}

// Accepts a bare id or a record with an id field. A record without a numeric id is looked up as 0,
// and an id that is not in the store gives null.
EntityPtr entity_of(const Store* s, const Value& v) {
    if (!s) return nullptr;
    double id = 0;
    if (const Table* t = v.if_table())
        id = t->get("id").number_or(0);
    else
        id = v.number_or(0);
    auto it = s->entities.find(static_cast<EntityId>(id));
    return it == s->entities.end() ? nullptr : it->second;
}

std::string hex2(unsigned char c) {
    // The high half of the byte picks the first digit: 0x4F gives index 4 and then 15, so "4F".
    static constexpr char hex[] = "0123456789ABCDEF";
    return {hex[c >> 4], hex[c & 15]};
}

// A missing argument and one that is not text both give the empty string. Numbers are not
// converted, so a handler sees cat 5 as a call without a file name.
std::string arg_text(const std::vector<Value>& a, std::size_t i) {
    return i < a.size() && a[i].is_string() ? a[i].as_string() : std::string();
}

// Every template of the registry, in name order.
std::vector<std::pair<std::string, EntityPtr>> all_templates(const EntityDb& db) {
    std::vector<std::pair<std::string, EntityPtr>> out;
    for (const std::string& name : db.search_entity(""))
        if (EntityPtr t = db.find_template(name)) out.emplace_back(name, std::move(t));
    return out;
}

const std::string* free_text(const Schema& schema, void* record, std::string_view key) {
    return schema.extra ? schema.extra(record).get(key).if_string() : nullptr;
}

// A registry loaded again with its debug information, apart from the
// stage's: reloading the stage's own would restart ids at 1 under the
// entities that hold them and drop the stage's patches to its templates.
// The stage's registry keeps the switch for its next load.
std::unique_ptr<EntityDb> debug_registry(EntityDb& live) {
    // The switch is set before the copy is made, so that the copy carries it into its own load()
    // on the next lines.
    live.debug_info = true;
    auto db = std::make_unique<EntityDb>(live);
    db->load();
    return db;
}

// The component names carried by the records reachable from `record`
// (components inside components too), depth first.
void collect_components(void* record, const Schema& schema, std::set<std::string>& names, std::set<const void*>& seen) {
    // The set of visited records ends the recursion where records refer back to each other, and it
    // also saves walking a shared record twice.
    if (!record || !seen.insert(record).second) return;
    const auto visit = [&](void* child, const Schema* child_schema) {
        if (!child || !child_schema) return;
        // Names are noted for children only; the record the walk starts from is not counted
        // itself.
        if (const std::string* n = free_text(*child_schema, child, "debug_component_name")) names.insert(*n);
        collect_components(child, *child_schema, names, seen);
    };
    for (const FieldInfo& f : schema.fields) {
        if (f.get_record) {
            const AnyRecord r = f.get_record(record);
            visit(r.ptr.get(), r.schema);
        } else if (f.length && f.index_descend) {
            // Lists are indexed from 1 up to and including their length, as tables are.
            const std::size_t n = f.length(record);
            for (std::size_t i = 1; i <= n; ++i) {
                const Node node = f.index_descend(record, i);
                visit(node.record, node.schema);
            }
        }
    }
}

// A source file as a trace names it: from the tree's top folder on.
std::string short_source(std::string_view file) {
    // The added slash lets a relative path match too: game/menus/a.cpp is found by "/game/" at
    // position 0. It also guarantees that the fallback search for a slash succeeds.
    const std::string path = "/" + std::string(file);
    // npos is the largest value, so std::min keeps the earliest folder found. The path
    // src/game/tools/a.cpp becomes game/tools/a.cpp, and a path with none of the folders is cut
    // down to its file name.
    std::size_t from = std::string::npos;
    for (std::string_view top : {"/game/", "/framework/", "/bench/", "/tools/"})
        from = std::min(from, path.find(top));
    if (from == std::string::npos) from = path.rfind('/');
    return path.substr(from + 1);
}

// "[file]:line" per frame, innermost first.
std::string frame_lines(const std::vector<RoutineFrame>& frames) {
    std::string out;
    for (const RoutineFrame& f : frames) out += format("[%s]:%s\n", short_source(f.file), static_cast<double>(f.line));
    return out;
}

// The current stack: the frames of the routine being stepped, if any, then
// the native code that runs it (or runs the console).
std::string stack_trace(const std::vector<RoutineFrame>& frames) {
    // The closing line is numbered one past the routine's frames: two frames end with "3 C
    // function", and an empty list gives "1 C function" alone.
    return "-- " + std::string(44, '+') + "\n" + frame_lines(frames) +
           format("%s C function\n", static_cast<double>(frames.size() + 1));
}

}  // namespace

// Accepts two forms, name(a, b) and name a b. After an error the command and some arguments may
// already be filled in, so callers must check the result before using them.
ParsedLine parse_console_line(std::string_view line) {
    ParsedLine out;
    if (line.size() > k_max_line) {
        out.error = "line too long";
        return out;
    }
    Reader r{line, 0, {}};
    const Token first = r.next();
    if (!r.error.empty() || first.kind != Token::name) {
        out.error =
            r.error.empty() ? (first.kind == Token::end ? "empty line" : "a line starts with a command") : r.error;
        return out;
    }
    out.command = command_name(first.s);
    if (r.peek().kind == Token::open) {
        r.next();
        if (!parse_args(r, out.args, 1)) {
            out.error = r.error;
            return out;
        }
        // Nothing may follow the closing bracket: e(5) x is an error, not a call with x ignored.
        if (r.next().kind != Token::end && r.error.empty()) r.error = "text after the call";
    } else {
        // Arguments are separated by blanks here, and each may itself be a call: "d e(5)" passes
        // one call, while "d e 5" passes the text e and the number 5. A comma is refused in this
        // form.
        while (r.error.empty() && r.peek().kind != Token::end) {
            std::optional<Value> v = parse_value(r, 1);
            if (!v) break;
            out.args.push_back(std::move(*v));
        }
    }
    out.error = r.error;
    return out;
}

DebugConsole::DebugConsole(LogHub& logs, ConsoleTarget target)
    : m_log(logs, "debug_tools"), m_target(std::move(target)) {
    // The handlers keep a pointer to this console, so it has to stay at the same address for as
    // long as they can be called.
    add_commands();
}

DebugConsole::~DebugConsole() {
    // The hook prints through this console.
    if (m_step_hook) Routine::set_step_hook(0, {});
}

std::vector<std::string> DebugConsole::commands() const {
    return m_order;
}

// A line that does not parse runs nothing. Otherwise the text printed by the handlers comes first
// and the result after it, ended by a newline if it has none; a nil result adds nothing.
std::string DebugConsole::run(std::string_view line) {
    std::ostringstream out;
    const ParsedLine parsed = parse_console_line(line);
    if (!parsed.ok()) return "error: " + parsed.error + "\n";
    const Value result = call(parsed.command, parsed.args, out);
    std::string text = out.str();
    if (!result.is_nil()) {
        text += text_of(result);
        if (!text.ends_with('\n')) text += '\n';
    }
    return text;
}

Value DebugConsole::call(const std::string& name, const Args& raw, std::ostringstream& out) {
    // The name is checked before the arguments are evaluated, so an unknown outer command runs
    // none of the calls inside it. An unknown inner one prints its message and hands nil to the
    // outer command.
    auto it = m_commands.find(name);
    if (it == m_commands.end()) {
        out << "unknown command " << name << " (help lists them)\n";
        return Value();
    }
    // Nested calls give their results as arguments.
    Args args;
    // In dl(ft(enemy_bandit)) the inner ft runs here first and its list becomes dl's argument.
    // Arguments run from left to right and print into the same stream. The results are not
    // searched for further calls.
    for (const Value& a : raw) {
        const Table* t = a.if_table();
        if (t && t->get(k_call).is_string()) {
            Args inner;
            if (const Table* list = t->get("args").if_table()) inner = list->array();
            args.push_back(call(t->get(k_call).as_string(), inner, out));
        } else {
            args.push_back(a);
        }
    }
    // An exception from a handler becomes a line of output and a nil result. What the handler
    // printed or changed before it threw remains.
    try {
        return it->second(args, out);
    } catch (const std::exception& e) {
        out << name << " failed: " << e.what() << "\n";
        return Value();
    }
}

const std::vector<std::pair<std::string, std::uint32_t>>& DebugConsole::terrain_names() {
    // Each terrain is one bit, so values combine: 257 is 256 + 1 and lists land and nowalk. The
    // name with no bits is never listed, because nothing can match a zero.
    static const std::vector<std::pair<std::string, std::uint32_t>> names{
        {"TERRAIN_NONE", 0},      {"TERRAIN_LAND", 1},     {"TERRAIN_WATER", 2},
        {"TERRAIN_CLIFF", 4},     {"TERRAIN_NOWALK", 256}, {"TERRAIN_SHALLOW", 512},
        {"TERRAIN_FAERIE", 1024}, {"TERRAIN_ICE", 2048},   {"TERRAIN_FLYING_NOWALK", 4096}};
    return names;
}

const std::vector<std::pair<std::string, std::uint32_t>>& DebugConsole::flag_names() {
    static const std::vector<std::pair<std::string, std::uint32_t>> names = [] {
        // The position in this list is the bit number: the first name is bit 0 with value 1, the
        // fifth is bit 4 with value 16. Names must therefore keep their places, and all 32 must be
        // present.
        const char* n[32] = {
            "F_BLOCK",          "F_RANGED",     "F_MOD",           "F_AREA",     "F_HERO",
            "F_BOSS",           "F_MINIBOSS",   "F_FLYING",        "F_CLIFF",    "F_WATER",
            "F_FRIEND",         "F_ENEMY",      "F_CUSTOM",        "F_LETHAL",   "F_LAVA_BURN",
            "F_CANNIBALIZE",    "F_BLOOD",      "F_DRILL_DRIDER",  "F_EAT",      "F_INSTAKILL",
            "F_POISON",         "F_POLYMORPH",  "F_STUN",          "F_TELEPORT", "F_THORN_TWISTER_RAGGIFY_NIGHTMARE",
            "F_SKELETON",       "F_NET",        "F_DISINTEGRATED", "F_FREEZE",   "F_ZOMBIE_SERVANT",
            "F_LYCAN_DARK_ELF", "F_SPELLCASTER"};
        std::vector<std::pair<std::string, std::uint32_t>> out;
        for (std::uint32_t b = 0; b < 32; ++b) out.emplace_back(n[b], std::uint32_t{1} << b);
        return out;
    }();
    return names;
}

std::pair<std::vector<std::string>, std::string> DebugConsole::dump_bitnames(
    std::uint32_t v, const std::vector<std::pair<std::string, std::uint32_t>>& names) {
    std::string pattern;
    // Writes the highest bit first, with a space after every four. The value 5 gives seven groups
    // of 0000 and then 0101.
    for (int bit = 31; bit >= 0; --bit) {
        pattern += (v >> bit) & 1 ? '1' : '0';
        if (bit % 4 == 0) pattern += ' ';
    }
    std::vector<std::string> matched;
    // One shared bit is enough for a match, so a name that stands for several bits is listed even
    // when only some of them are set.
    for (const auto& [name, bits] : names)
        if (bits & v) matched.push_back(name);
    return {matched, pattern};
}

// The bounds count from 1 and include both ends. They are widened to whole rows of 16: 20 to 40
// gives from = 17 and to = 48, so two rows are printed, with the bytes around the asked range
// included.
std::string DebugConsole::hex_dump(std::string_view b, std::optional<std::size_t> first,
                                   std::optional<std::size_t> last) {
    if (b.empty()) return {};
    // A start below 1 is raised to 1 and an end past the text is cut to its length. A range that
    // is empty after that gives no output.
    const std::size_t f = std::max<std::size_t>(1, first.value_or(1));
    const std::size_t l = std::min(last.value_or(b.size()), b.size());
    if (f > l) return {};
    const std::size_t from = (f - 1) / 16 * 16 + 1, to = (l - 1) / 16 * 16 + 16;
    std::string out;
    for (std::size_t row = from; row <= to; row += 16) {
        char offset[16];
        // Offsets are printed from 0 although positions count from 1, so the row starting at 17 is
        // labelled 00000010.
        std::snprintf(offset, sizeof offset, "%08zX", row - 1);
        out += offset;
        out += "  ";
        std::string chars;
        // Positions past the end of the text are filled with three blanks, the width of a byte, to
        // keep the character column aligned in the last row. Control characters appear there as
        // dots.
        for (std::size_t p = row; p < row + 16; ++p) {
            if (p <= b.size()) {
                const unsigned char c = static_cast<unsigned char>(b[p - 1]);
                out += hex2(c) + " ";
                chars += c < 32 || c == 127 ? '.' : static_cast<char>(c);
            } else {
                out += "   ";
            }
            if ((p - row + 1) % 8 == 0) out += ' ';
        }
        out += chars + "\n";
    }
    return out;
}

// Takes the kind of list that ft returns. Elements that are not tables are passed over, and
// anything but a list gives an empty string.
std::string DebugConsole::entity_lines(const Value& list) {
    std::string out;
    const Table* t = list.if_table();
    if (!t) return out;
    for (const Value& e : t->array()) {
        const Table* r = e.if_table();
        if (!r) continue;
        out += format("(%s) %s\n", r->get("id"), r->get("template_name"));
    }
    return out;
}

// This text is kept by hand, apart from add_commands(), so a new command appears in the help only
// when a line is added here.
std::string DebugConsole::help_text() {
    const char* lines[] = {
        " ",
        "dd.aa(force_id)  : show achievement (force_id is optional)",
        "dd.build(tpl)    : build all towers of template, or cycle from list",
        "dd.cat(filename) : returns a file",
        "dd.copy_file(s,d): copy file, passing through memory",
        "dd.d(table)      : return dump of table",
        "dd.dl(table)     : list entities list with id and template",
        "dd.dump_flags(v) : dumps wich flags match",
        "dd.e(id)         : return entity with id",
        "dd.ed(id,comp)   : return dump of entity with id, or component dump if specified",
        "dd.f(comp)       : filter and print entities that have specified component",
        "dd.fd(table)     : return full dump of table",
        "dd.hex(d,fr,to)  : returns hex dump string of d[fr..to]",
        "dd.trace(co)     : returns coroutine stack trace",
        "dd.hook_count(n) : dumps trace after n instructions (100.000.000 for finding infinite loops)",
        "dd.ft(template)  : return array of entities of template",
        "dd.ls(path)      : returns printed list of files in path (only for unix)",
        "dd.ne(name)      : create and insert new entity with template name",
        "dd.nn(force_id)  : show notification (force_id is optional)",
        "dd.se()          : return entity selected from the gui",
        "dd.sid()         : return id of entity selected from the gui",
        "dd.sk(string)    : send the key names, separated by space(eg: \"tab f q =\")",
        "dd.sshot()       : prepare the screen for a screenshot (hide hero, gui, holders, etc.)",
        "dd.view_tree(v)  : parent chain of zui view as indented string, topmost first",
        "dd.wid(n)        : returns zui view with id in director.active_item",
        "dd.draw_bounds(id): yellow overlay of view:get_bounds() in screen space",
        "dd.clear_bounds() : remove overlays added by draw_bounds",
        "",
        "-- debug.debug() utils",
        "dd.get_local(name) : returns local variable with name",
    };
    std::string out;
    for (const char* l : lines) out += std::string(l) + "\n";
    return out;
}

void DebugConsole::add_commands() {
    // The name is copied into the order list before it is moved into the map. Registering a name
    // twice would replace the handler but list the name twice.
    const auto add = [this](std::string name, Command c) {
        m_order.push_back(name);
        m_commands[std::move(name)] = std::move(c);
    };
    // Looks the store up anew for each command, because it may be absent or differ from one line
    // to the next. The handlers capture this helper by value; it holds nothing but the console
    // pointer, so it stays usable after add_commands() returns.
    const auto store = [this]() -> Store* { return m_target.game ? m_target.game->store() : nullptr; };
    const auto selected = [this]() -> EntityPtr { return m_target.gui ? m_target.gui->selected_entity() : nullptr; };

    add("sid", [selected](const Args&, std::ostringstream&) {
        const EntityPtr e = selected();
        return e ? Value(static_cast<double>(e->id)) : Value();
    });
    add("se", [selected](const Args&, std::ostringstream&) { return entity_ref(selected()); });
    add("ft", [store](const Args& a, std::ostringstream&) {
        TablePtr list = Table::make();
        const std::string name = arg_text(a, 0);
        if (Store* s = store())
            for (const auto& [id, e] : s->entities)
                if (e && e->template_name.str() == name) list->push(entity_ref(e));
        return Value(list);
    });
    add("dl", [](const Args& a, std::ostringstream&) { return Value(entity_lines(a.empty() ? Value() : a[0])); });
    add("ne", [this, store](const Args& a, std::ostringstream& out) {
        Store* s = store();
        if (!s || !s->services.db || !m_target.game) return Value();
        EntityPtr e = s->services.db->create_entity(arg_text(a, 0));
        if (!e) {
            out << "no template " << arg_text(a, 0) << "\n";
            return Value();
        }
        // An entity that walks a path starts on the one chosen in the debug state, the same value
        // the panel's path buttons set. Its lane on that path is drawn from 1 to 3.
        if (e->nav_path) {
            e->nav_path->pi = m_target.game->debug_state().active_pi;
            if (s->services.random) e->nav_path->spi = static_cast<double>(s->services.random->integer(1, 3));
        }
        // The entity is queued with the simulation, not put into the store here, so a command
        // later on the same line need not find it yet.
        m_target.game->simulation().queue_insert_entity(e);
        return Value();
    });
    add("f", [store](const Args& a, std::ostringstream& out) {
        const std::string comp = arg_text(a, 0);
        if (Store* s = store()) {
            for (const auto& [id, e] : s->entities) {
                std::string error;
                // The argument is a property path, and entities where it reads as nil are left
                // out. The error text is required by the call but not printed, since a missing
                // component is the ordinary case here.
                if (e && !get_property(node_of(*e), comp, &error).is_nil())
                    out << format("(%s) %s", static_cast<double>(id), e->template_name.str()) << "\n";
            }
        }
        return Value();
    });
    add("e", [store](const Args& a, std::ostringstream&) {
        return entity_ref(entity_of(store(), a.empty() ? Value() : a[0]));
    });
    add("d", [](const Args& a, std::ostringstream&) { return Value(a.empty() ? std::string("nil") : text_of(a[0])); });
    add("fd", [](const Args& a, std::ostringstream&) {
        return Value(a.empty() || a[0].is_nil() ? std::string("nil") : write_notation(a[0], WriteStyle::multi_line));
    });
    add("ed", [store](const Args& a, std::ostringstream&) {
        const EntityPtr e = entity_of(store(), a.empty() ? Value() : a[0]);
        // This is the word nil as text, which gets printed; a nil value would leave the output
        // empty.
        if (!e) return Value("nil");
        const std::string comp = arg_text(a, 1);
        std::string error;
        const Value v = comp.empty() ? Value(record_to_table(schema_of<Entity>(), e.get()))
                                     : get_property(node_of(*e), comp, &error);
        return Value(write_notation(v, WriteStyle::compact));
    });
    add("sk", [this](const Args& a, std::ostringstream&) {
        // Only the first argument is read, so several keys need quotes: sk "tab f" sends both,
        // while sk tab f sends just tab.
        std::istringstream keys(arg_text(a, 0));
        for (std::string k; keys >> k;)
            if (m_target.push_key) m_target.push_key(k);
        return Value();
    });
    add("sshot", [store](const Args&, std::ostringstream&) {
        // The changes are made to the live entities and nothing remembers the old values, so the
        // stage cannot be put back by another command afterwards.
        Store* s = store();
        if (!s) return Value();
        emit_signal(*s, "hide-gui");
        for (const auto& [id, e] : s->entities) {
            if (!e) continue;
            if ((e->tower_holder || e->template_name.view() == "decal_defend_point") && e->pos) e->pos->x = 10000;
            if (e->soldier && e->render && !e->render->sprites.empty()) e->render->sprites.front()->hidden = true;
        }
        if (const EntityPtr& hero = s->main_hero) {
            if (hero->pos) hero->pos->x = -1000;
            if (hero->nav_rally && hero->nav_rally->pos) hero->nav_rally->pos->x = -1000;
        }
        // This pass comes last and covers the main hero too if he is among the entities with a
        // soldier part: he then ends at 10000, not at -1000.
        for (const auto& [id, e] : s->entities)
            if (e && e->pos && (e->tower || e->soldier)) e->pos->x = 10000;
        return Value();
    });
    add("victory", [store](const Args&, std::ostringstream&) {
        if (Store* s = store()) forced_victory(*s);
        return Value();
    });
    add("defeat", [store](const Args&, std::ostringstream&) {
        if (Store* s = store()) forced_defeat(*s);
        return Value();
    });
    add("nn", [this, store](const Args& a, std::ostringstream&) {
        std::vector<std::string> names =
            m_target.notification_names ? m_target.notification_names() : std::vector<std::string>{};
        // Sorting gives every notification a fixed number as long as the set of names stays the
        // same.
        std::sort(names.begin(), names.end());
        if (!a.empty() && a[0].is_number()) m_next_notification = a[0].as_number();
        const auto index = static_cast<std::size_t>(m_next_notification);
        // Numbers count from 1. With three names, nn(3) shows the third and moves the counter to
        // 4; the next plain nn finds no fourth, shows nothing and returns to 1, and the one after
        // shows the first again.
        const bool known = index >= 1 && index <= names.size();
        const std::string name = known ? names[index - 1] : std::string();
        m_log.debug("DEBUG_NNI:%s  %s", m_next_notification, name);
        if (!known) {
            m_next_notification = 1;
            return Value(std::string("(0) "));
        }
        const bool icon = a.size() > 1 && a[1].truthy();
        if (Store* s = store()) emit_signal(*s, "wave-notification", icon ? "icon" : "view", name, true);
        m_next_notification += 1;
        return Value(format("(%s) %s", m_next_notification - 1, name));
    });
    add("aa", [this, store](const Args& a, std::ostringstream&) {
        const std::vector<std::string> names =
            m_target.achievement_names ? m_target.achievement_names() : std::vector<std::string>{};
        // Works like the counter of nn, but the names keep the order in which the target gives
        // them, and a number outside the list resets the counter without a message.
        if (!a.empty() && a[0].is_number()) m_next_achievement = a[0].as_number();
        const auto index = static_cast<std::size_t>(m_next_achievement);
        if (index >= 1 && index <= names.size()) {
            if (Store* s = store()) emit_signal(*s, "got-achievement", names[index - 1]);
            m_next_achievement += 1;
        } else {
            m_next_achievement = 1;
        }
        return Value();
    });
    // Packs the result of dump_bitnames() as a list of two: the matching names, then the bit
    // pattern.
    const auto bits = [](const std::pair<std::vector<std::string>, std::string>& r) {
        TablePtr list = Table::make();
        TablePtr names = Table::make();
        for (const std::string& n : r.first) names->push(n);
        list->push(Value(names));
        list->push(r.second);
        return Value(list);
    };
    add("dump_terrains", [bits](const Args& a, std::ostringstream&) {
        return bits(dump_bitnames(static_cast<std::uint32_t>(a.empty() ? 0 : a[0].number_or(0)), terrain_names()));
    });
    add("dump_flags", [bits](const Args& a, std::ostringstream&) {
        // The detour through a signed integer makes negative input well defined: -1 becomes
        // 0xFFFFFFFF and is reported as F_ALL. Converting a negative double straight to an
        // unsigned type is undefined.
        const auto v = static_cast<std::uint32_t>(static_cast<std::int64_t>(a.empty() ? 0 : a[0].number_or(0)));
        if (v == 0xFFFFFFFFu) return Value(Table::make({Value("F_ALL")}));
        return bits(dump_bitnames(v, flag_names()));
    });
    add("build", [store](const Args& a, std::ostringstream&) {
        // Without a name the spots get the top towers every stage draws, in turn.
        static const char* list[] = {"tower_archers_lvl4", "tower_knights_lvl4", "tower_wizard_lvl4",
                                     "tower_catapult_lvl4"};
        Store* s = store();
        if (!s) return Value();
        std::size_t counter = 0;
        const std::string given = arg_text(a, 0);
        for (const auto& [id, e] : s->entities) {
            if (!e || !e->tower) continue;
            if (e->tower_holder) {
                // Only marks the spot for an upgrade; the tower is not built here. The counter
                // moves on for holders alone, so five empty spots get archers, knights, wizard,
                // catapult and archers again.
                e->tower->upgrade_to = Name(given.empty() ? std::string(list[counter]) : given);
                counter = (counter + 1) % std::size(list);
            } else if (Table* powers = e->powers ? e->powers->extra.table() : nullptr) {
                // The tower's behaviour applies a power marked changed on its next tick.
                powers->for_each([](const Key&, const Value& v) {
                    Table* power = v.if_table();
                    // Powers that already have a level are left as they are; only those still at 0
                    // are raised to the top.
                    if (!power || power->get("level").number_or(0) != 0) return;
                    power->set("level", power->get("max_level").number_or(3));  // a power's default highest level
                    power->set("changed", true);
                });
            }
        }
        return Value();
    });
    add("spawn_animation", [this](const Args& a, std::ostringstream&) {
        // Arms right_click(). An empty name is stored too and has its own meaning: take the
        // animation's name from the clipboard at each click. No command clears it again.
        m_right_click = arg_text(a, 0);
        return Value();
    });
    add("ls", [](const Args& a, std::ostringstream&) {
        const std::filesystem::path dir = arg_text(a, 0).empty() ? "." : arg_text(a, 0);
        // The directory iterator leaves out these two entries, so they are added by hand to match
        // the usual listing.
        std::vector<std::string> names{".", ".."};
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            names.push_back(it->path().filename().string());
        // The error is reported only when nothing but the two fixed entries was collected. If
        // reading stops halfway, the names found so far are listed.
        if (ec && names.size() == 2) return Value(format("%s: %s\n", dir.string(), ec.message()));
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names) out += n + "\n";
        return Value(out);
    });
    add("cat", [](const Args& a, std::ostringstream&) {
        SizedRead r = read_file_by_size(arg_text(a, 0), k_max_file);
        if (r.text) return Value(std::move(*r.text));
        // The two failures are told apart by how the reader's message begins, so this depends on
        // the wording used by read_file_by_size().
        return Value(r.error.starts_with("larger than") ? "file too large" : "file could not be found");
    });
    add("copy_file", [](const Args& a, std::ostringstream& out) {
        const std::filesystem::path from = arg_text(a, 0), to = arg_text(a, 1);
        // The source is read completely before the target is opened and emptied, so naming the
        // same file twice does not lose its contents. An existing target is replaced.
        const SizedRead r = read_file_by_size(from, k_max_file);
        if (!r.text || to.empty()) {
            out << "nothing copied: " << from.string() << " cannot be read\n";
            return Value();
        }
        std::ofstream(to, std::ios::binary | std::ios::trunc) << *r.text;
        return Value();
    });
    add("trace", [store](const Args& a, std::ostringstream& out) {
        // A routine is passed as its entity: an id or an entity record.
        if (!a.empty() && !a[0].is_nil() && !a[0].is_string()) {
            const EntityPtr e = entity_of(store(), a[0]);
            // Any link may be missing: the entity, its script or the routine itself. All of these
            // end in the same message.
            const Routine* co = e && e->main_script ? e->main_script->co.get() : nullptr;
            if (!co) {
                out << "no routine\n";
                return Value();
            }
            return Value(frame_lines(co->frames()));
        }
        out << stack_trace({});
        return Value();
    });
    add("hook_count", [this](const Args& a, std::ostringstream& out) {
        const double n = a.empty() ? 0 : a[0].number_or(0);
        // Anything outside 1 to 1e18, a missing argument or not-a-number included, gives 0, which
        // removes the hook. The upper bound keeps the conversion within 64 bits.
        const std::uint64_t every = n >= 1 && n < 1e18 ? static_cast<std::uint64_t>(n) : 0;
        Routine::StepHookFn hook;
        if (every)
            hook = [this](const Routine&, const std::vector<RoutineFrame>& frames) {
                const std::string text = stack_trace(frames);
                // The hook fires while the game is running, long after the command has returned,
                // so it cannot use the command's output stream. It prints through the target, or
                // into the log if no printer is set.
                if (m_target.print) {
                    m_target.print(text);
                } else {
                    m_log.info("%s", text);
                }
            };
        if (!Routine::set_step_hook(every, std::move(hook))) {
            out << "no step hooks in this build\n";
            return Value();
        }
        // Remembered for the destructor, and updated only after the hook was really set or
        // removed.
        m_step_hook = every != 0;
        return Value();
    });
    add("get_local", [](const Args&, std::ostringstream& out) {
        // Compiled frames keep no locals by name: no frame has one.
        out << "not found\n";
        return Value();
    });
    const auto hex = [](const Args& a, std::ostringstream&) {
        // A bound that is missing, not a number or below 1 counts as not given, and hex_dump()
        // then uses the start or the end of the text.
        const auto pos = [&a](std::size_t i) -> std::optional<std::size_t> {
            if (i >= a.size() || !a[i].is_number() || a[i].as_number() < 1) return std::nullopt;
            return static_cast<std::size_t>(a[i].as_number());
        };
        return Value(hex_dump(arg_text(a, 0), pos(1), pos(2)));
    };
    add("hex_dump", hex);
    add("hex", hex);
    add("wid", [this](const Args& a, std::ostringstream&) {
        ZView* root = m_target.window ? m_target.window() : nullptr;
        ZView* v = root ? root->ci(arg_text(a, 0)) : nullptr;
        // A view cannot be carried in a Value, so its path of ids is returned as text.
        return v ? Value(v->id_path()) : Value();
    });
    add("view_tree", [this](const Args& a, std::ostringstream&) {
        ZView* root = m_target.window ? m_target.window() : nullptr;
        ZView* v = root ? root->ci(arg_text(a, 0)) : nullptr;
        if (!v) return Value();
        std::vector<const ZView*> chain;
        // The chain is gathered from the view upwards and then reversed, so the topmost view is
        // printed first. Each level is indented by two more blanks: the third view has four.
        for (const ZView* p = v; p; p = p->parent()) chain.push_back(p);
        std::reverse(chain.begin(), chain.end());
        std::string out;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (i) out += '\n';
            out.append(2 * i, ' ');
            out += chain[i]->id;
            out += ' ';
            out += chain[i]->class_name();
        }
        return Value(out);
    });
    add("dh", [this](const Args& a, std::ostringstream& out) {
        ZView* root = m_target.window ? m_target.window() : nullptr;
        // Without an id the whole window is printed, unlike the other view commands, which find
        // nothing then.
        ZView* v = root ? (arg_text(a, 0).empty() ? root : root->ci(arg_text(a, 0))) : nullptr;
        if (!v) return Value();
        const std::string index = a.size() > 2 && !a[2].is_nil() ? text_of(a[2]) : std::string();
        // Prints a view and then its children, numbered from 1 and indented two blanks deeper than
        // their parent. The lambda refers to itself and to the stream by reference, so it must not
        // outlive this call.
        std::function<void(const ZView&, const std::string&, const std::string&)> print =
            [&](const ZView& view, const std::string& prefix, const std::string& i) {
                out << prefix << "(" << i << ") " << view.class_name() << " " << view.id << "\n";
                std::size_t n = 0;
                for (const auto& c : view.children()) print(*c, prefix + "  ", std::to_string(++n));
            };
        print(*v, arg_text(a, 1), index);
        return Value();
    });
    add("draw_bounds", [this](const Args& a, std::ostringstream&) {
        ZView* root = m_target.window ? m_target.window() : nullptr;
        ZView* v = root ? root->ci(arg_text(a, 0)) : nullptr;
        if (!v) {
            m_log.error("dd.draw_bounds: view %s not found", arg_text(a, 0));
            return Value();
        }
        const PixelRect r = v->screen_rect();
        // The rectangle is stored as it is now and does not follow the view if that moves later.
        // Repeated calls add further entries until clear_bounds empties the list.
        m_bounds.push_back({arg_text(a, 0), r.x, r.y, r.w, r.h});
        return Value(Table::make_record({{"id", arg_text(a, 0)}, {"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}));
    });
    add("clear_bounds", [this](const Args&, std::ostringstream&) {
        m_bounds.clear();
        return Value();
    });
    add("dump_bitnames", [bits](const Args& a, std::ostringstream&) {
        std::vector<std::pair<std::string, std::uint32_t>> names;
        // The names come as a table from name to bits. A typed line has no way to write a table,
        // so it has to be the result of a nested call. Entries whose key is not text or whose
        // value is not a number are skipped.
        if (const Table* t = a.size() > 1 ? a[1].if_table() : nullptr)
            t->for_each([&](const Key& k, const Value& v) {
                if (k.is_string() && v.is_number())
                    names.emplace_back(k.string(), static_cast<std::uint32_t>(v.as_number()));
            });
        return bits(dump_bitnames(static_cast<std::uint32_t>(a.empty() ? 0 : a[0].number_or(0)), names));
    });
    add("i18n_missing", [this](const Args& a, std::ostringstream& out) {
        const bool clean = !a.empty() && a[0].truthy();
        const std::vector<std::string> keys =
            m_target.missing_keys ? m_target.missing_keys() : std::vector<std::string>{};
        std::string lines;
        for (const std::string& k : keys) {
            std::string lower = k;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            // With a true argument the bare keys are listed. Otherwise each line is a table entry
            // with the lower-case key as its text: MENU_PLAY gives ["MENU_PLAY"] = "menu_play",
            // with the comma included.
            lines += (lines.empty() ? "" : "\n") + (clean ? k : "[\"" + k + "\"] = \"" + lower + "\",");
        }
        out << lines << "\n";
        return Value();
    });
    add("template", [store](const Args& a, std::ostringstream&) {
        Store* s = store();
        // This prints the registry's template itself, without creating an entity from it.
        const EntityPtr t = s && s->services.db ? s->services.db->find_template(arg_text(a, 0)) : nullptr;
        return t ? Value(write_notation(Value(record_to_table(schema_of<Entity>(), t.get())), WriteStyle::compact))
                 : Value();
    });
    const auto registry = [store]() -> EntityDb* {
        Store* s = store();
        return s ? s->services.db : nullptr;
    };
    const auto print_sorted = [](std::vector<std::string> lines, std::ostringstream& out) {
        std::sort(lines.begin(), lines.end());
        for (const std::string& l : lines) out << l << "\n";
        return Value();
    };
    add("dump_hierarchy_e", [registry, print_sorted](const Args&, std::ostringstream& out) {
        std::vector<std::string> chains;
        if (EntityDb* live = registry())
            for (const auto& [name, t] : all_templates(*live))
                if (const std::string* chain = t->extra.get("hierarchy_debug").if_string()) chains.push_back(*chain);
        return print_sorted(std::move(chains), out);
    });
    add("dump_hierarchy_c", [registry, print_sorted](const Args&, std::ostringstream& out) {
        EntityDb* live = registry();
        if (!live) return Value();
        // The whole registry is loaded again for each call. The copy must live until the chains
        // have been copied out, since the component records belong to it.
        const std::unique_ptr<EntityDb> db = debug_registry(*live);
        std::vector<std::string> chains;
        for (const auto& [name, c] : db->components())
            if (const std::string* chain = free_text(*c.schema, c.ptr.get(), "hierarchy_debug"))
                chains.push_back(*chain);
        return print_sorted(std::move(chains), out);
    });
    add("dump_component_usage", [registry](const Args&, std::ostringstream& out) {
        EntityDb* live = registry();
        if (!live) return Value();
        const std::unique_ptr<EntityDb> db = debug_registry(*live);
        std::map<std::string, std::set<std::string>> users;
        // Touching the entry creates it, so components that no template uses still appear in the
        // result, with an empty list of users.
        for (const auto& [name, c] : db->components()) users[name];
        for (const auto& [name, t] : all_templates(*db)) {
            std::set<std::string> used;
            // A new set for each template: a record shared by two templates would otherwise be
            // counted for the first one only.
            std::set<const void*> seen;
            collect_components(t.get(), schema_of<Entity>(), used, seen);
            for (const std::string& c : used) users[c].insert(name);
            out << name << "\n";
        }
        TablePtr list = Table::make();
        // Both the map and the sets inside it are ordered, so components and their users come out
        // sorted by name and two dumps can be compared line by line.
        for (const auto& [component, names] : users) {
            TablePtr u = Table::make();
            for (const std::string& n : names) u->push(n);
            list->push(Value(Table::make_record({{"component", component}, {"users", Value(u)}})));
        }
        out << "Dump Entities That Use Each Component\n" << write_notation(Value(list), WriteStyle::multi_line) << "\n";
        return Value();
    });
    add("help", [](const Args&, std::ostringstream& out) {
        out << help_text();
        return Value();
    });
}

// Returns true only when an animation was queued. It does nothing until the spawn_animation
// command has been given, and false also covers a missing stage, an empty name and an "fx"
// template that lacks a position or a sprite.
bool DebugConsole::right_click(double x, double y) {
    if (!m_right_click || !m_target.game) return false;
    Store* s = m_target.game->store();
    // A name given with the command wins. An empty one falls back to the clipboard, which is read
    // anew at each click, so the animation can be changed by copying another name.
    const std::string name = !m_right_click->empty() ? *m_right_click
                             : m_target.clipboard    ? m_target.clipboard()
                                                     : std::string();
    if (!s || !s->services.db || name.empty()) return false;
    m_log.error("Spawning animation (%s): %s,%s", name, x, y);
    EntityPtr fx = s->services.db->create_entity("fx");
    if (!fx || !fx->pos || !fx->render || fx->render->sprites.empty()) return false;
    Sprite& sprite = *fx->render->sprites.front();
    sprite.name = Name(name);
    // Sets the sprite's time to the current tick, so that the animation is timed from this click.
    sprite.ts = s->tick_ts;
    fx->pos->x = x;
    fx->pos->y = y;
    m_target.game->simulation().queue_insert_entity(fx);
    return true;
}

}  // namespace zq::devtools
