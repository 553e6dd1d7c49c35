#pragma once
// The view tweak tool: a click selects a view of a screen, keys move,
// resize, rotate, scale, re-size the font of, re-align, hide or mark it, and
// a key writes its place and look and its siblings' to the log in the
// notation of the layouts, ready to be copied into one. Changes stay in memory.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/core/log.hpp"
#include "framework/screen/director_item.hpp"
#include "framework/ui/view.hpp"

namespace zq::devtools {

/// The screen a tool was injected into: the selection lives here.
struct TweakScreen {
    std::string name;
    ZView* selected = nullptr;  ///< SEL_VIEW
};

class ViewTweak {
public:
    explicit ViewTweak(LogHub& logs);

    /// Gives every view under `root` of the classes the tool edits (exactly
    /// those classes) the selection click.
    void inject_editor(ZView& root, TweakScreen& screen);
    /// Replaces the view's click by the selection click, keeping its own.
    void inject_on_click(ZView& view, TweakScreen& screen);
    /// Applies a key to the selected view; whether the key was handled.
    /// Without a selected view nothing happens and the answer is false.
    bool keypressed(ZView* selected, std::string_view key, bool shift, bool ctrl);

    /// The first dump line of a view.
    static std::string view_line(const ZView& v);
    /// A sibling's line: the geometry part alone (`with_identity` false) or
    /// padded to 70 characters, " || " and the identity part.
    static std::string sibling_line(const ZView& v, bool with_identity);

    /// Gives every injected view under `root` its own click back and the
    /// screen's selection its own look; the selection ends.
    void eject(ZView& root, TweakScreen& screen);
    /// Leaves the tree of the last injection: its views take their own
    /// clicks (and a view without one ignores clicks) until it is injected again.
    void detach();

    bool enabled = true;

private:
    void select(ZView& view, TweakScreen& screen);
    void unhighlight(ZView& view);
    void dump(const ZView& view, bool with_identity) const;

    Logger m_log;
    TweakScreen* m_screen = nullptr;
    /// The root of the last injection; a view selects only while it is this one.
    const ZView* m_root = nullptr;
    /// The clicks the selection click replaced, by view; only views that
    /// carry the injection mark are looked up.
    std::unordered_map<const ZView*, std::function<void(ZView&)>> m_own;
};

/// The key that switches the tool on and off over the active screen.
inline constexpr std::string_view k_view_tweak_key = "f7";

/// The tool over a program's screens (developer builds): k_view_tweak_key
/// injects it into the active screen's window, or takes it out again; while
/// it is on, the keys go to it first, with the selected view of that window.
/// A key on another window than the one it is on switches it off.
class ViewTweakSwitch {
public:
    explicit ViewTweakSwitch(LogHub& logs) : m_tool(logs), m_log(logs, "debug_view_editor") {}
    /// A key press while `window` (none: the screen has no views) is the
    /// active screen's root view; true when the tool used it up.
    bool keypressed(ZView* window, std::string_view key, bool repeat);
    /// The same for the director's active item (none: no screen).
    bool keypressed(DirectorItem* item, std::string_view key, bool repeat) {
        return keypressed(root_of(item), key, repeat);
    }
    /// The root view of an item; none for an item without views.
    static ZView* root_of(DirectorItem* item);
    void keyreleased(std::string_view key);
    bool on() const { return m_on != nullptr; }
    ViewTweak& tool() { return m_tool; }
    /// The selected view; none when nothing is selected or it is gone.
    ZView* selected();

private:
    void switch_off();

    ViewTweak m_tool;
    Logger m_log;
    TweakScreen m_screen;
    ZView* m_on = nullptr;  ///< the window it is on
    bool m_lshift = false, m_lctrl = false;
};

}  // namespace zq::devtools
