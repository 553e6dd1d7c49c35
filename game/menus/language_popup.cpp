#include "game/menus/language_popup.hpp"

#include "framework/core/format.hpp"
#include "framework/persist/storage.hpp"
#include "framework/shell/locale.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

namespace {

constexpr int k_toggles = static_cast<int>(k_locale_names.size());

std::string toggle_id(int i) { return format("toggle_language_item_%i", i + 1); }

// Exactly one toggle on: the current language's. Its row is lit and its
// name golden as well, so the mark shows whatever the toggle's art.
void show_current(ZView& popup, const Locale& locale) {
    for (int i = 0; i < k_toggles; ++i) {
        auto* t = dynamic_cast<GG5ToggleButton*>(popup.ci(toggle_id(i)));
        if (!t) continue;
        const bool current = k_locale_names[static_cast<std::size_t>(i)].locale == locale.current();
        t->set_value(current);
        t->colors["background"] = current ? Color{255, 196, 64, 96} : Color{0, 0, 0, 0};
        if (ZView* label = t->ci("label_locale"))
            label->colors["text"] = current ? Color{255, 214, 72, 255} : Color{255, 240, 205, 255};
    }
}

// Applies the language (the program's locale service: texts, fonts, the
// window's title) and keeps it for the next start; a language without texts
// leaves the current one. Labels take their key's text when built, so the
// screen is built again in the new language, which closes the list.
void choose(MenuScreen& screen, Locale* locale, const std::string& code) {
    MenuServices& services = screen.services();
    if (!locale || code == locale->current()) return;
    std::string why;
    if (services.set_locale) services.set_locale(code);
    else locale->load_locale(code, &why);
    if (locale->current() != code) {
        screen.log().error("language %s cannot be shown%s%s; %s stays", code, why.empty() ? "" : ": ", why,
                           locale->current());
        return;
    }
    if (Storage* storage = services.storage) {
        TablePtr settings = storage->load_settings();
        if (!settings) settings = Table::make();
        settings->set("locale", code);
        storage->save_settings(settings, false);
    }
    screen.rebuild_later();
}

}  // namespace

void open_language_popup(MenuScreen& screen) {
    ZView* popup = screen.show_popup("popup_locale_list");
    if (!popup) return;
    MenuServices& services = screen.services();
    Locale* locale = services.locale;
    for (int i = 0; i < k_toggles; ++i) {
        const LocaleName& entry = k_locale_names[static_cast<std::size_t>(i)];
        ZView* toggle = popup->ci(toggle_id(i));
        if (!toggle) continue;
        // Each label is its toggle's own: the id repeats in every toggle.
        if (auto* label = dynamic_cast<ZLabel*>(toggle->ci("label_locale"))) label->text = std::string(entry.name);
        toggle->on_click_fn = [&screen, popup, locale, code = std::string(entry.locale)](ZView&) {
            choose(screen, locale, code);
            if (locale) show_current(*popup, *locale);
        };
    }
    if (locale) show_current(*popup, *locale);
    if (ZView* close = popup->ci("button_close_popup"))
        close->on_click_fn = [&screen, popup](ZView&) { screen.close_popup(popup); };
}

}  // namespace zq
