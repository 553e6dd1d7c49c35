#include "game/menus/report_popup.hpp"

#include <memory>

#include "framework/ui/window.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

namespace {

struct ReportChoice {
    const char* button;
    const char* kind;
};
constexpr ReportChoice k_choices[] = {{"button_reportbug", "bug"},
                                      {"button_reportlostcontent", "lost content"},
                                      {"button_reportcrash", "crash"},
                                      {"button_reportother", "other"}};

// Holds the chosen kind as long as the popup it lies in.
class ReportChoiceKeeper final : public ZView {
public:
    std::string kind = "other";
};

}  // namespace

ZView* open_report_popup(MenuScreen& screen) {
    ZView* p = screen.show_popup("popup_bugreport");
    if (!p) return nullptr;
    auto& keeper = p->add(std::make_unique<ReportChoiceKeeper>());
    keeper.hidden = true;
    ReportChoiceKeeper* chosen = &keeper;
    for (const ReportChoice& c : k_choices) {
        ZView* b = p->ci(c.button);
        if (!b) continue;
        const std::string kind = c.kind;
        // The buttons have no selected look of their own: the focus stays on
        // the one picked, so the player sees the choice before OK.
        b->on_click_fn = [&screen, chosen, kind](ZView& self) {
            chosen->kind = kind;
            if (ZWindow* w = screen.root()) w->focus_view(&self);
        };
    }
    if (ZView* ok = p->ci("button_popup_confirm_ok")) {
        ok->on_click_fn = [&screen, p, chosen](ZView&) {
            screen.log().info("report: the player reports a problem of the kind \"%s\" (version %s)", chosen->kind,
                              screen.services().version);
            screen.close_popup(p);
        };
    }
    return p;
}

}  // namespace zq
