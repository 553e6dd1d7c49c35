#pragma once
// The generic popups a menu layout holds (the message, error, notice, long
// message, confirm and report popups): each found by the id its host gave
// it, its texts filled, opened modal over the screen and closed by its
// buttons, escape or the pad's B.

#include <functional>
#include <string>
#include <string_view>

namespace zq {

class MenuScreen;
class ZView;

/// What to show in a popup of the message family.
struct PopupMessage {
    /// The text of `label_desc` (message, notice, confirm), `label_error_msg2`
    /// (error) or `label_message_long`; already looked up.
    std::string text;
    /// The error popup's title (`label_error_msg`); empty: the layout's.
    std::string title;
    /// Runs when the player confirms (yes, OK); the popup is closed first.
    std::function<void()> ok;
    /// Runs when the player declines (no, close, escape).
    std::function<void()> closed;
};

/// Opens the popup `id` of `screen`'s layout with `message`; none, logged,
/// when the layout holds no such popup. The message popup's no button shows
/// only when `closed` is given, and its yes label then reads "YES".
ZView* open_message_popup(MenuScreen& screen, std::string_view id, PopupMessage message);

}  // namespace zq
