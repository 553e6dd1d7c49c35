#pragma once
// The developer console's commands (the table `dd`) and their reader. A line
// is one command, written as a call, `ft("enemy_goblin")` or
// `dd.dl(ft("enemy_goblin"))`, or as words, `ft enemy_goblin`. Arguments are
// numbers, quoted texts, true, false, nil, bare words (texts) and nested
// calls; nothing else is read and nothing is ever evaluated as code. File
// commands go through directory functions, never a shell.

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {
class GameScreen;
class InGameGui;
class ZView;
}  // namespace zq

namespace zq::devtools {

/// What the commands reach; any part may be missing (no stage running ...).
struct ConsoleTarget {
    GameScreen* game = nullptr;
    InGameGui* gui = nullptr;
    /// The active item's window, searched by `wid`.
    std::function<ZView*()> window;
    /// Pushes a key press into the event queue (`sk`).
    std::function<void(std::string_view key)> push_key;
    /// The in-game GUI's notification names and the achievements' names.
    std::function<std::vector<std::string>()> notification_names, achievement_names;
    /// The locale keys looked up and missing.
    std::function<std::vector<std::string>()> missing_keys;
    /// The clipboard's text, the animation a right click spawns when
    /// `spawn_animation` was given none.
    std::function<std::string()> clipboard;
    /// Where lines printed outside a command's run go (the traces of
    /// `hook_count`); none: the log, at information level.
    std::function<void(const std::string&)> print;
};

/// A yellow overlay over a view's bounds, in screen pixels (`draw_bounds`).
struct BoundsOverlay {
    std::string id;
    double x = 0, y = 0, w = 0, h = 0;
};

/// The console: runs lines, keeping its counters (`nn`, `aa`) between them.
class DebugConsole {
public:
    DebugConsole(LogHub& logs, ConsoleTarget target);
    ~DebugConsole();
    DebugConsole(const DebugConsole&) = delete;
    DebugConsole& operator=(const DebugConsole&) = delete;

    /// Runs a line and answers what it printed, then its result (none
    /// printed for an absent one), each ending in a newline.
    std::string run(std::string_view line);
    /// The command names, in order.
    std::vector<std::string> commands() const;
    /// The target, for the owner to update as stages come and go.
    ConsoleTarget& target() { return m_target; }
    /// The overlays the owner draws over the frame.
    const std::vector<BoundsOverlay>& bounds_overlays() const { return m_bounds; }
    /// The right-click hook `spawn_animation` installs, called by the game's
    /// GUI with a world position: spawns the animation there. False when no
    /// hook is installed or no animation is named.
    bool right_click(double x, double y);
    bool right_click_installed() const { return m_right_click.has_value(); }

    /// The help text, as `help` prints it.
    static std::string help_text();
    /// "(id) template" lines of entity references.
    static std::string entity_lines(const Value& list);
    /// The bits of `v` named in `names` (name, value pairs in order) and the
    /// bit pattern text (eight groups of four, each followed by a blank).
    static std::pair<std::vector<std::string>, std::string> dump_bitnames(
        std::uint32_t v, const std::vector<std::pair<std::string, std::uint32_t>>& names);
    /// The hex dump of bytes `first`..`last` (from 1) of `bytes`.
    static std::string hex_dump(std::string_view bytes, std::optional<std::size_t> first = {},
                                std::optional<std::size_t> last = {});
    static const std::vector<std::pair<std::string, std::uint32_t>>& terrain_names();
    static const std::vector<std::pair<std::string, std::uint32_t>>& flag_names();

private:
    using Args = std::vector<Value>;
    using Command = std::function<Value(const Args&, std::ostringstream& out)>;
    void add_commands();
    Value call(const std::string& name, const Args& args, std::ostringstream& out);

    Logger m_log;
    ConsoleTarget m_target;
    std::map<std::string, Command, std::less<>> m_commands;
    std::vector<std::string> m_order;
    std::vector<BoundsOverlay> m_bounds;
    double m_next_notification = 1;  // DEBUG_NNI
    double m_next_achievement = 1;
    // The hook's animation name; empty: the clipboard's text at the click.
    std::optional<std::string> m_right_click;  // DEBUG_RIGHT_CLICK
    bool m_step_hook = false;                  // hook_count's hook is installed
};

/// A line read into a command and its arguments; none, with the reason.
struct ParsedLine {
    std::string command;
    std::vector<Value> args;  ///< nested calls as {call = name, args = {...}}
    std::string error;
    bool ok() const { return error.empty(); }
};
ParsedLine parse_console_line(std::string_view line);

}  // namespace zq::devtools
