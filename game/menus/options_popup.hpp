#pragma once
// The options popup of the menus (the start screen, the map): opened over
// the screen it is called on.

namespace zq {

class MenuScreen;

/// Opens the options over `screen`.
void open_options_popup(MenuScreen& screen);

}  // namespace zq
