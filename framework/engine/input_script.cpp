/*
 * Turns a text table of steps into a checked script and plays it into an InputHandler, one call of
 * feed a frame. Reading is all or nothing: each entry goes through kind_of and read_step, and the
 * first bad one ends the read with an error. Playing keeps a cursor into the steps, the time the
 * current step was first reached and a count of its repeats, and returns after each input so that
 * the caller can draw. A shot is only noted by feed; the caller has to collect it with take_shot
 * afterwards.
 */
#include "framework/engine/input_script.hpp"

#include <cmath>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"

namespace zq {

namespace {

// Seconds a screen or stage_end step waits when it gives no timeout of its own.
constexpr double k_default_screen_timeout = 60;
constexpr int k_max_times = 1000;

// The one kind word a step has, or an error when it has none or several.
std::optional<InputStep::Kind> kind_of(const Table& step, std::string& error) {
    static constexpr std::pair<std::string_view, InputStep::Kind> kinds[] = {
        {"wait", InputStep::Kind::wait}, {"key", InputStep::Kind::key},       {"click", InputStep::Kind::click},
        {"pad", InputStep::Kind::pad},   {"text", InputStep::Kind::text},     {"screen", InputStep::Kind::screen},
        {"stage_end", InputStep::Kind::stage_end}, {"shot", InputStep::Kind::shot}, {"quit", InputStep::Kind::quit}};
    std::optional<InputStep::Kind> found;
    // The search goes on after a match, since only a full pass can find a second word: {key = "a",
    // pad = "b"} matches key, then fails at pad.
    for (const auto& [word, kind] : kinds) {
        if (!step.has(word)) continue;
        if (found) {
            error = "a step does one thing";
            return std::nullopt;
        }
        found = kind;
    }
    if (!found) error = "a step names none of wait, key, click, pad, text, screen, stage_end, shot, quit";
    return found;
}

// Writes `out` only on success, so a default already there survives a refusal. NaN must be stopped
// here: it compares false with everything, so a caller's test such as `seconds < 0` would let it
// through.
bool finite_number(const Value& v, double& out) {
    const double* d = v.if_number();
    if (!d || !std::isfinite(*d)) return false;
    out = *d;
    return true;
}

std::optional<InputStep> read_step(const Table& t, std::string& error) {
    const std::optional<InputStep::Kind> kind = kind_of(t, error);
    if (!kind) return std::nullopt;
    InputStep s;
    s.kind = *kind;
    switch (s.kind) {
        case InputStep::Kind::wait:
            if (!finite_number(t.get("wait"), s.seconds) || s.seconds < 0) {
                error = "wait takes seconds, 0 or more";
                return std::nullopt;
            }
            break;
        case InputStep::Kind::key:
        case InputStep::Kind::pad:
        case InputStep::Kind::text:
        case InputStep::Kind::screen:
        case InputStep::Kind::shot: {
            const char* word = s.kind == InputStep::Kind::key      ? "key"
                               : s.kind == InputStep::Kind::pad    ? "pad"
                               : s.kind == InputStep::Kind::text   ? "text"
                               : s.kind == InputStep::Kind::screen ? "screen"
                                                                   : "shot";
            const std::string* name = t.get(word).if_string();
            if (!name || name->empty()) {
                error = format("%s takes a name", word);
                return std::nullopt;
            }
            s.name = *name;
            break;
        }
        case InputStep::Kind::click: {
            const Table* p = t.get("click").if_table();
            // The length is tested before the elements are read, and the list counts from 1: at(1)
            // is x, at(2) is y.
            if (!p || p->length() != 2 || !finite_number(p->at(1), s.x) || !finite_number(p->at(2), s.y)) {
                error = "click takes a point {x, y}";
                return std::nullopt;
            }
            break;
        }
        case InputStep::Kind::stage_end: {
            const std::string* outcome = t.get("stage_end").if_string();
            if (!outcome || (*outcome != "victory" && *outcome != "defeat")) {
                error = "stage_end takes \"victory\" or \"defeat\"";
                return std::nullopt;
            }
            s.name = *outcome;
            break;
        }
        case InputStep::Kind::quit: break;
    }
    // For these two kinds `seconds` is a limit, not a pause. The default goes in first, so a step
    // without a timeout keeps 60. Zero is refused here, while a wait of 0 is allowed and ends at
    // once.
    if (s.kind == InputStep::Kind::screen || s.kind == InputStep::Kind::stage_end) {
        s.seconds = k_default_screen_timeout;
        if (t.has("timeout") && (!finite_number(t.get("timeout"), s.seconds) || s.seconds <= 0)) {
            error = "timeout takes seconds above 0";
            return std::nullopt;
        }
    }
    if (t.has("times")) {
        double n = 0;
        // The range is checked before the cast below, because converting a double that does not
        // fit an int is undefined. 2.5 fails too, as its floor is 2.
        if (!finite_number(t.get("times"), n) || n < 1 || n > k_max_times || n != std::floor(n)) {
            error = format("times takes a whole number from 1 to %i", k_max_times);
            return std::nullopt;
        }
        s.times = static_cast<int>(n);
    }
    return s;
}

}  // namespace

std::optional<InputScript> InputScript::read(std::string_view text, std::string_view where, std::string& error) {
    EntryLines lines;
    const ReadResult r = read_notation(text, NotationMode::data, data_target(), {}, &lines);
    if (!r.ok()) {
        error = format("%s:%i: %s", where, r.error->line, r.error->message);
        return std::nullopt;
    }
    const Table* list = r.value.if_table();
    // A pure list has as many entries as its length. {steps = {}} has length 0 but one entry, so
    // it is refused; an empty table passes and gives a script without steps.
    if (!list || list->length() != list->size()) {
        error = format("%s: a list of steps", where);
        return std::nullopt;
    }
    InputScript script;
    script.m_where = std::string(where);
    for (std::size_t i = 1; i <= list->length(); ++i) {
        // Looked up before the entry is examined, so that an entry that is not a table is reported
        // with its line as well.
        const int line = lines.line_of(*list, Key(static_cast<double>(i)));
        const Table* t = list->at(i).if_table();
        // Stands as the reason when the entry is no table; read_step replaces it when it refuses
        // one.
        std::string why = "a step is a table";
        std::optional<InputStep> step = t ? read_step(*t, why) : std::nullopt;
        if (!step) {
            error = format("%s:%i: step %i: %s", where, line, static_cast<int>(i), why);
            return std::nullopt;
        }
        step->line = line;
        script.m_steps.push_back(std::move(*step));
    }
    return script;
}

// Ends the call at the first input or unfinished wait. A wait that is over does not use up the
// frame: the loop goes on, and the input behind it plays in the same call.
InputScript::State InputScript::feed(double now, std::string_view screen, InputHandler& to, std::string_view outcome) {
    if (m_state != State::running) return m_state;
    // The release of the last press comes before any step and takes the whole frame. A click with
    // times = 2 therefore needs four calls: press, release, press, release.
    if (m_release) {
        to.mousereleased(m_release->x, m_release->y, 1, false);
        m_release.reset();
        return m_state;
    }
    while (m_next < m_steps.size()) {
        const InputStep& s = m_steps[m_next];
        // The clock of a step starts at the call that first reaches it, not when the script
        // begins, so time spent on earlier steps never counts against it.
        if (!m_step_start) m_step_start = now;
        const double waited = now - *m_step_start;
        bool input = true;
        switch (s.kind) {
            case InputStep::Kind::wait:
                if (waited < s.seconds) return m_state;
                input = false;
                break;
            case InputStep::Kind::screen:
                // The name is compared before the time, so a screen that shows only after the
                // limit still passes if no call in between has failed the step.
                if (screen != s.name) {
                    if (waited < s.seconds) return m_state;
                    m_failure = format("%s:%i: screen %s did not show within %s s (showing: %s)", m_where, s.line,
                                       s.name, s.seconds, screen);
                    m_state = State::failed;
                    return m_state;
                }
                input = false;
                break;
            // The other outcome will not turn into this one: the step fails at once.
            case InputStep::Kind::stage_end:
                if (outcome != s.name) {
                    // An empty outcome means the stage is still undecided; only then does the
                    // time-out matter.
                    if (outcome.empty() && waited < s.seconds) return m_state;
                    m_failure = outcome.empty()
                                    ? format("%s:%i: the stage did not end in %s within %s s", m_where, s.line,
                                             s.name, s.seconds)
                                    : format("%s:%i: the stage ended in %s, not %s", m_where, s.line, outcome, s.name);
                    m_state = State::failed;
                    return m_state;
                }
                input = false;
                break;
            case InputStep::Kind::key:
                to.keypressed(s.name, false);
                to.keyreleased(s.name);
                break;
            case InputStep::Kind::pad:
                to.gamepadpressed(1, s.name);
                to.gamepadreleased(1, s.name);
                break;
            case InputStep::Kind::text: to.textinput(s.name); break;
            // Counted as an input: the frame drawn next is the one asked for,
            // before any later step changes it.
            case InputStep::Kind::shot: m_shot = s.name; break;
            case InputStep::Kind::click:
                // The move comes first, so that a handler which follows the pointer has it at the
                // point when the press arrives.
                to.mousemoved(s.x, s.y, 0, 0, false);
                to.mousepressed(s.x, s.y, 1, false);
                // A copy of the step, so the release keeps its point after the cursor has moved
                // on.
                m_release = s;
                break;
            case InputStep::Kind::quit:
                m_state = State::done;
                return m_state;
        }
        // The count rises only for inputs. With times = 2 the first call makes it 1 and stays on
        // the step; the second makes it 2 and goes on to the resets below, which the next step
        // needs to start with its own count and clock.
        if (input && ++m_done_times < s.times) return m_state;
        m_done_times = 0;
        m_step_start.reset();
        ++m_next;
        if (input) return m_state;
    }
    // Running out of steps does not end the script: without a quit step the state stays running
    // and further calls play nothing.
    return m_state;
}

// Hands the name over and clears it in one go. A name not collected before the next shot step
// plays is replaced by that one.
std::optional<std::string> InputScript::take_shot() { return std::exchange(m_shot, std::nullopt); }

}  // namespace zq
