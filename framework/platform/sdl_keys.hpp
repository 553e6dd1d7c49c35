#pragma once
// Key names: the one table between SDL key codes and the names the program
// uses ("a", "lshift", "lgui", "f12", "`", "kpenter" ...). Printable keys
// are named by their character on the current layout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq {

/// The name of an SDL key code; "unknown" for a code with no name.
std::string key_name(std::int32_t sdl_keycode);
/// The SDL key code of a name; none for a name the table lacks.
std::optional<std::int32_t> key_code(std::string_view name);
/// Whether the key called `name` is held now (needs the video part of SDL).
bool key_down(std::string_view name);

}  // namespace zq
