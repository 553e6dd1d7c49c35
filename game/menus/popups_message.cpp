// The message family of popups over a menu screen.
#include "game/menus/popups_message.hpp"

#include <memory>

#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {
namespace {

// An empty text leaves the label as the layout wrote it, and an id the popup lacks is passed over,
// so callers can try ids that belong to other popups.
void set_label(ZView& popup, std::string_view id, const std::string& text) {
    if (text.empty()) return;
    if (auto* label = popup.ci_as<ZLabel>(id)) label->text = text;
}

}  // namespace

ZView* open_message_popup(MenuScreen& screen, std::string_view id, PopupMessage message) {
    ZView* popup = screen.view(id);
    if (!popup) {
        screen.log().error("the layout has no popup %s", std::string(id));
        return nullptr;
    }
    // A message stands over every other popup (the options it tells about).
    if (ZView* parent = popup->parent(); parent && parent->children().back().get() != popup)
        parent->add_child(parent->remove_child(*popup));
    // One text goes to three ids because the popups name their main label differently; the ids a
    // popup does not hold cost nothing.
    for (const char* label : {"label_desc", "label_error_msg2", "label_message_long"}) set_label(*popup, label, message.text);
    set_label(*popup, "label_error_msg", message.title);

    ZView* no = popup->ci("button_popup_no");
    ZView* yes = popup->ci("button_popup_yes");
    // Whether a decline handler was given is read here and below, before it is moved into the
    // close handler.
    if (no) no->hidden = !message.closed;
    if (yes) {
        // A holding node may name the yes label's key; with a no beside it, it reads "yes".
        const Value& key = popup->field("yes_text_key");
        // A missing key, or one whose text is empty, falls back to "BUTTON_YES" when there is a
        // decline handler. Without one the text stays empty and the label is left alone.
        std::string yes_text = key.is_string() ? screen.text(key.as_string()) : std::string();
        if (yes_text.empty() && message.closed) yes_text = screen.text("BUTTON_YES");
        set_label(*popup, "label_button_yes", yes_text);
    }

    // The close handler and the confirm button share this flag. Closing by no, the close button or
    // escape leaves it false, so the decline runs; a confirm sets it first, so `ok` runs instead.
    // It is set before the close because the handler reads it then.
    auto confirmed = std::make_shared<bool>(false);
    screen.show_as_popup(*popup, [confirmed, ok = std::move(message.ok), closed = std::move(message.closed)] {
        if (*confirmed) {
            if (ok) ok();
        } else if (closed) {
            closed();
        }
    });
    ZView* confirm = yes ? yes : popup->ci("button_popup_confirm_ok");
    if (confirm) {
        confirm->on_click_fn = [&screen, popup, confirmed](ZView&) {
            *confirmed = true;
            screen.close_popup(popup);
        };
    }
    for (ZView* decline : {no, popup->ci("button_close_popup")}) {
        if (decline) decline->on_click_fn = [&screen, popup](ZView&) { screen.close_popup(popup); };
    }
    ZView* focus = confirm ? confirm : popup->ci("button_close_popup");
    if (focus && screen.root()) screen.root()->focus_view(focus);
    return popup;
}

}  // namespace zq
