#pragma once
// The view tweak tool: a click selects a view of a screen, keys move,
// resize, rotate, scale, re-size the font of, re-align, hide or mark it, and
// a key writes its place and look and its siblings' to the log in the
// notation of the layouts, ready to be copied into one. Changes stay in memory.

#include <string>
#include <string_view>

#include "framework/core/log.hpp"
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

    bool enabled = true;

private:
    void select(ZView& view, TweakScreen& screen);
    void dump(const ZView& view, bool with_identity) const;

    Logger m_log;
    TweakScreen* m_screen = nullptr;
};

}  // namespace zq::devtools
