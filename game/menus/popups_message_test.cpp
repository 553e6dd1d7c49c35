// The message family of popups on the game's own templates: each holds the
// controls its callers find by id with the texts of its keys, and the
// message popup runs the confirm or the decline the player chose.
#include "game/menus/popups_message.hpp"

#include <gtest/gtest.h>

#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_play_test_kit.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;

// A screen holding one message popup, as the start screen does.
class HostScreen final : public MenuScreen {
public:
    // The base gets the layout's name first and the text is added under that name in the body, so
    // the layout can be built only after construction. The popup starts hidden, so a test that
    // sees it shown knows that opening it did that.
    explicit HostScreen(MenuServices& s) : MenuScreen(s, "test_popup_host", "test") {
        zui().add_text("test_popup_host",
                       "return { class = 'ZWindow', size = v(ctx.sw, ctx.sh), children = {"
                       " { id = 'popup_message', class = 'GG5PopUpMessage', template_name = 'popup_message',"
                       "   size = v(ctx.sw, ctx.sh), hidden = true } } }");
    }
};

// A missing popup or label gives "(none)" instead of a null access, so a failed comparison tells a
// lost label from an empty one.
std::string text_of(ZView* popup, std::string_view id) {
    auto* l = popup ? popup->ci_as<ZLabel>(id) : nullptr;
    return l ? l->text : std::string("(none)");
}

// The popups are opened by template with no message put in, so the texts compared are those the
// templates and their keys give.
TEST(MessagePopups, EachTemplateHoldsItsControlsWithTheTextsOfItsKeys) {
    struct Case {
        const char* layout;
        std::vector<std::pair<const char*, const char*>> labels;  // id, text shown
        std::vector<const char*> buttons;
    };
    const std::vector<Case> cases{
        {"popup_message", {{"label_desc", "Are you sure?"}, {"label_button_no", "No"}}, {"button_popup_no", "button_popup_yes"}},
        {"popup_error", {{"label_error_msg", "ERROR"}, {"label_button_ok", "OK"}}, {"button_popup_confirm_ok"}},
        {"popup_message_generic", {{"label_desc", "Are you sure?"}, {"label_button_ok", "OK"}}, {"button_popup_confirm_ok"}},
        {"popup_confirm", {{"label_desc", "Are you sure?"}, {"label_button_ok", "OK"}}, {"button_popup_confirm_ok"}},
        {"popup_message_long", {{"label_message_long", "Long\ntext"}}, {"button_close_popup"}},
        {"popup_bugreport",
         {{"label_button_reportbug", "Report a bug"}, {"label_button_reportlostcontent", "Lost content"},
          {"label_button_reportcrash", "Report a crash"}, {"label_button_reportother", "Other"}},
         {"button_reportbug", "button_reportlostcontent", "button_reportcrash", "button_reportother",
          "button_popup_confirm_ok"}},
        {"popup_message_china", {{"label_message_china", "This game is suitable for players aged 8 and over."}},
         {"button_close_popup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // A fresh play for each case keeps popups and logged errors of one template out of the
        // next.
        MenuPlay p;
        auto& s = p.open<HostScreen>();
        ZView* popup = s.show_popup(c.layout);
        ASSERT_TRUE(popup);
        p.frames(1);
        EXPECT_TRUE(popup->ci("contents"));
        for (const auto& [id, text] : c.labels) EXPECT_EQ(text_of(popup, id), text) << id;
        // A button must exist and also take the focus, or the keys and the pad could not reach it.
        for (const char* id : c.buttons) EXPECT_TRUE(popup->ci(id) && popup->ci(id)->focusable) << id;
        // The streamed part is evaluated only when the check fails, that is when there is at least
        // one line, so `front()` is not called on an empty list.
        EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
    }
}

// Each way of answering must run exactly one of the two handlers, once. "keys" confirms through
// the focus instead of a click, so it fails if the popup stops focusing its yes button on opening.
TEST(MessagePopups, YesConfirmsAndNoOrEscapeDeclines) {
    for (const char* how : {"yes", "no", "escape", "keys"}) {
        SCOPED_TRACE(how);
        const std::string h = how;
        MenuPlay p;
        auto& s = p.open<HostScreen>();
        // Counters rather than flags, so a handler that runs twice fails as well as one that does
        // not run.
        int oks = 0, declines = 0;
        // The empty title leaves the title label alone. Giving a decline handler is what shows the
        // no button and makes the yes label read "Yes", both checked below.
        open_message_popup(s, "popup_message", PopupMessage{"Leave the game?", {}, [&] { ++oks; }, [&] { ++declines; }});
        ASSERT_TRUE(p.shown("popup_message"));
        EXPECT_EQ(text_of(s.view("popup_message"), "label_desc"), "Leave the game?");
        EXPECT_EQ(text_of(s.view("popup_message"), "label_button_yes"), "Yes");
        EXPECT_TRUE(p.shown("button_popup_no"));
        if (h == "yes") p.click_view("button_popup_yes");
        if (h == "no") p.click_view("button_popup_no");
        if (h == "escape") p.key("escape");
        if (h == "keys") {
            p.key("down");  // shows the focus the popup gave its yes
            EXPECT_EQ(p.focused(), "button_popup_yes");
            p.key("return");
        }
        EXPECT_FALSE(p.shown("popup_message"));
        // For "keys" this expects one confirm and no decline; for "escape", no confirm and one
        // decline.
        EXPECT_EQ(oks, h == "yes" || h == "keys" ? 1 : 0);
        EXPECT_EQ(declines, h == "no" || h == "escape" ? 1 : 0);
        // The popup must also have left the screen's list of open popups, not merely be hidden.
        EXPECT_TRUE(s.popups().empty());
    }
}

}  // namespace
}  // namespace zq
