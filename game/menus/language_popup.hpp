#pragma once
// The language list (popup_locale_list): one toggle per language the game
// ships; a choice makes it the current language, keeps it in the settings
// for the next start and brings the screen's texts to it.

namespace zq {

class MenuScreen;

/// Opens the language list over `screen` (its language button calls this).
void open_language_popup(MenuScreen& screen);

}  // namespace zq
