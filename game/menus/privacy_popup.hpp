#pragma once
// The age gate (popup_accept_privacy_policy): the birth month and year, each
// chosen on a wheel that opens from its box, the links to the privacy
// policy and the terms of service, and the confirm button, which takes
// effect only once both are chosen.

#include <functional>
#include <optional>

namespace zq {

class MenuScreen;
class ZView;

/// What the gate holds while open.
struct AgeChoice {
    std::optional<int> month;  ///< 1-12
    std::optional<int> year;   ///< four digits
};

/// Binds the gate's buttons in `popup` (a view of `screen`); `confirmed`
/// gets the month and year when the player confirms with both chosen.
/// `choice` must outlive the popup.
void bind_privacy_popup(MenuScreen& screen, ZView& popup, AgeChoice& choice,
                        std::function<void(int month, int year)> confirmed);

/// The years the wheel offers: from 100 years back to this one.
int age_choice_first_year();
int age_choice_last_year();

}  // namespace zq
