/*
 * Lets the player pick a month and a year of birth, open the two legal documents and confirm.
 * Binding the popup fills both boxes from the caller's `AgeChoice`; clicking a box's button opens
 * a wheel popup over it, whose OK writes the value back into that choice and the box. The confirm
 * button reads the same choice and passes it on once both parts are set. The choice is held by
 * reference, so it must outlive the popup's handlers.
 */
#include "game/menus/privacy_popup.hpp"

#include <algorithm>
#include <ctime>

#include "framework/core/format.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

namespace {

// Where the wheels start: January, and a year in the middle of the range
// that says nothing about the age of consent.
constexpr int k_first_month = 1;
constexpr int k_first_year_shown = 2000;

// `tm_year` counts from 1900, so 100 means 2000. The year is taken in UTC, so the device's time
// zone does not change it.
int this_year() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return tm.tm_year + 1900;
}

// The year box is filled through this too: both boxes name their label `label_agemonth`, so the
// search has to start from the box, not the popup.
void set_label(ZView* box, const std::string& text) {
    if (auto* label = box ? dynamic_cast<ZLabel*>(box->ci("label_agemonth")) : nullptr) label->text = text;
}

// The document's address for this build: the remote configuration's entry
// for the build's bundle id, else its default entry.
std::string document_url(MenuScreen& screen, std::string_view name) {
    // With no remote configuration the value is nil, matches neither form below and gives an empty
    // address.
    const auto& remote = screen.services().remote_value;
    const Value v = remote ? remote(name) : Value();
    // A plain string serves whatever the bundle id; a table is asked for the bundle id first, then
    // for "default". An entry that is not a string counts as missing.
    if (const std::string* s = v.if_string()) return *s;
    if (const Table* t = v.if_table()) {
        if (const std::string* s = t->get(screen.services().bundle_id).if_string()) return *s;
        if (const std::string* s = t->get("default").if_string()) return *s;
    }
    return {};
}

// The wheel of one box: -1/+1 (and -10/+10 for the year) step it, OK takes it.
void open_wheel(MenuScreen& screen, bool year, std::function<void(int)> chosen, int start) {
    // If the wheel popup cannot be shown, `chosen` is not called and the choice stays as it was.
    ZView* wheel = screen.show_popup("popup_acceptpp_choice");
    if (!wheel) return;
    const int lo = year ? age_choice_first_year() : 1, hi = year ? age_choice_last_year() : 12;
    // The value is shared by the handlers, which run after this function has returned. The start
    // is clamped so that the wheel opens within its range.
    auto value = std::make_shared<int>(std::clamp(start, lo, hi));
    auto* label = dynamic_cast<ZLabel*>(wheel->ci("label_choice_value"));
    auto show = [value, label, year] {
        if (label) label->text = format(year ? "%04i" : "%02i", *value);
    };
    show();
    if (auto* title = dynamic_cast<ZLabel*>(wheel->ci("label_choice_title")))
        title->text = screen.text(year ? "POPUP_AGE_CHOICE_YEAR" : "POPUP_AGE_CHOICE_MONTH");
    for (const char* tens : {"button_choice_less_10", "button_choice_more_10"})
        if (ZView* b = wheel->ci(tens)) b->hidden = !year;
    const std::pair<const char*, int> steps[] = {
        {"button_choice_less_10", -10}, {"button_choice_less", -1}, {"button_choice_more", 1}, {"button_choice_more_10", 10}};
    for (const auto& [id, by] : steps) {
        if (ZView* b = wheel->ci(id)) {
            // For months, 12 is added before the remainder so that it is not taken of a negative
            // number: from 1 a step of -1 gives (0 - 1 + 12) % 12 + 1 = 12, and from 12 a step of
            // +1 gives 24 % 12 + 1 = 1. A year at its last value stays there on +1 or +10.
            b->on_click_fn = [value, show, by = by, lo, hi, year](ZView&) {
                // The month wheel goes round; the years stop at their ends.
                if (year) *value = std::clamp(*value + by, lo, hi);
                else *value = (*value - 1 + by + 12) % 12 + 1;
                show();
            };
        }
    }
    if (ZView* ok = wheel->ci("button_choice_ok")) {
        ok->on_click_fn = [&screen, wheel, value, chosen = std::move(chosen)](ZView&) {
            // Closing removes this button and its handler: take what is needed first.
            const int v = *value;
            // `chosen` is copied because a lambda's captures are const unless it is mutable. After
            // the close, only these two locals are used.
            const std::function<void(int)> take = chosen;
            screen.close_popup(wheel);
            take(v);
        };
    }
}

}  // namespace

int age_choice_last_year() { return this_year(); }
// The range spans 101 values, both ends included, and moves with the current year.
int age_choice_first_year() { return this_year() - 100; }

void bind_privacy_popup(MenuScreen& screen, ZView& popup, AgeChoice& choice,
                        std::function<void(int, int)> confirmed) {
    ZView* month_box = popup.ci("template_agemonth");
    ZView* year_box = popup.ci("template_ageyear");
    // An unset part shows its placeholder; a choice made earlier shows again when the popup is
    // bound anew.
    set_label(month_box, choice.month ? format("%02i", *choice.month) : "MM");
    set_label(year_box, choice.year ? format("%04i", *choice.year) : "YYYY");
    // The buttons are the direct children of `contents`; the year box's
    // image shares the year button's id.
    ZView* contents = popup.ci("contents");
    // Gives null when there is no `contents` or no such direct child, and the bindings below then
    // skip that button.
    auto button = [contents](std::string_view id) -> ZView* {
        if (!contents) return nullptr;
        for (const auto& c : contents->children())
            if (c->id == id) return c.get();
        return nullptr;
    };
    if (ZView* b = button("button_agemonth")) {
        // The wheel opens at the month chosen before, or at the first month when there is none.
        // The choice changes on the wheel's OK, not while stepping.
        b->on_click_fn = [&screen, &choice, month_box](ZView&) {
            open_wheel(screen, false, [&choice, month_box](int m) {
                choice.month = m;
                set_label(month_box, format("%02i", m));
            }, choice.month.value_or(k_first_month));
        };
    }
    if (ZView* b = button("button_ageyear")) {
        b->on_click_fn = [&screen, &choice, year_box](ZView&) {
            open_wheel(screen, true, [&choice, year_box](int y) {
                choice.year = y;
                set_label(year_box, format("%04i", y));
            }, choice.year.value_or(k_first_year_shown));
        };
    }
    for (const auto& [id, doc] : {std::pair{"button_privacypolicy", "url_privacy_policy"},
                                  std::pair{"button_termsofservice", "url_terms_of_service"}}) {
        if (ZView* b = button(id)) {
            b->on_click_fn = [&screen, doc = doc](ZView&) {
                const std::string url = document_url(screen, doc);
                // The order matters: the opener is tested before it is called. An empty address,
                // no opener and an opener that reports failure all end in the same warning.
                if (url.empty() || !screen.services().open_url || !screen.services().open_url(url))
                    screen.log().warning("the document %s could not be opened", std::string(doc));
            };
        }
    }
    if (ZView* b = button("button_popup_confirm_ok")) {
        // Until both parts are chosen a click does nothing. The handler does not close the popup
        // itself, and `confirmed` must be set, since calling an empty function throws.
        b->on_click_fn = [&choice, confirmed = std::move(confirmed)](ZView&) {
            if (choice.month && choice.year) confirmed(*choice.month, *choice.year);
        };
    }
}

}  // namespace zq
