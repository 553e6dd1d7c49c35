/*
 * Converts between SDL key codes and key names by searching a fixed table, then falling back on
 * the character itself. The fallback works because SDL gives a printable key the code point of its
 * character as its code. key_down builds on key_code, then turns the key code into a physical
 * scancode to look up in SDL's live keyboard state.
 */
#include "framework/platform/sdl_keys.hpp"

#include <SDL.h>

#include <array>
#include <utility>

#include "framework/engine/utf8.hpp"

namespace zq {

namespace {

// The names view string literals, which live as long as the program.
struct KeyEntry {
    SDL_Keycode code;
    std::string_view name;
};

// Keys that are not printable characters, and the keypad, whose keys print
// the same characters as the main block but are told apart by name.
constexpr KeyEntry k_keys[] = {
    {SDLK_RETURN, "return"}, {SDLK_ESCAPE, "escape"}, {SDLK_BACKSPACE, "backspace"}, {SDLK_TAB, "tab"},
    {SDLK_SPACE, "space"}, {SDLK_DELETE, "delete"}, {SDLK_INSERT, "insert"}, {SDLK_HOME, "home"},
    {SDLK_END, "end"}, {SDLK_PAGEUP, "pageup"}, {SDLK_PAGEDOWN, "pagedown"}, {SDLK_UP, "up"},
    {SDLK_DOWN, "down"}, {SDLK_LEFT, "left"}, {SDLK_RIGHT, "right"}, {SDLK_LSHIFT, "lshift"},
    {SDLK_RSHIFT, "rshift"}, {SDLK_LCTRL, "lctrl"}, {SDLK_RCTRL, "rctrl"}, {SDLK_LALT, "lalt"},
    {SDLK_RALT, "ralt"}, {SDLK_LGUI, "lgui"}, {SDLK_RGUI, "rgui"}, {SDLK_MODE, "mode"},
    {SDLK_CAPSLOCK, "capslock"}, {SDLK_NUMLOCKCLEAR, "numlock"}, {SDLK_SCROLLLOCK, "scrolllock"},
    {SDLK_PRINTSCREEN, "printscreen"}, {SDLK_PAUSE, "pause"}, {SDLK_APPLICATION, "application"},
    {SDLK_MENU, "menu"}, {SDLK_HELP, "help"}, {SDLK_F1, "f1"}, {SDLK_F2, "f2"}, {SDLK_F3, "f3"},
    {SDLK_F4, "f4"}, {SDLK_F5, "f5"}, {SDLK_F6, "f6"}, {SDLK_F7, "f7"}, {SDLK_F8, "f8"}, {SDLK_F9, "f9"},
    {SDLK_F10, "f10"}, {SDLK_F11, "f11"}, {SDLK_F12, "f12"}, {SDLK_F13, "f13"}, {SDLK_F14, "f14"},
    {SDLK_F15, "f15"}, {SDLK_KP_0, "kp0"}, {SDLK_KP_1, "kp1"}, {SDLK_KP_2, "kp2"}, {SDLK_KP_3, "kp3"},
    {SDLK_KP_4, "kp4"}, {SDLK_KP_5, "kp5"}, {SDLK_KP_6, "kp6"}, {SDLK_KP_7, "kp7"}, {SDLK_KP_8, "kp8"},
    {SDLK_KP_9, "kp9"}, {SDLK_KP_PERIOD, "kp."}, {SDLK_KP_COMMA, "kp,"}, {SDLK_KP_DIVIDE, "kp/"},
    {SDLK_KP_MULTIPLY, "kp*"}, {SDLK_KP_MINUS, "kp-"}, {SDLK_KP_PLUS, "kp+"}, {SDLK_KP_ENTER, "kpenter"},
    {SDLK_KP_EQUALS, "kp="}, {SDLK_AC_BACK, "appback"}, {SDLK_AUDIOMUTE, "mute"},
    {SDLK_VOLUMEUP, "volumeup"}, {SDLK_VOLUMEDOWN, "volumedown"},
};

}  // namespace

std::string key_name(std::int32_t code) {
    for (const KeyEntry& k : k_keys) {
        if (k.code == code) return std::string(k.name);
    }
    // Printable keys carry their character's code point (letters in lower case).
    if ((code & SDLK_SCANCODE_MASK) == 0 && code > 0x20 && code != 0x7F && code <= 0x10FFFF) {
        // 0xB0 gets here and becomes the bytes C2 B0. A code made from a scancode has the mask bit
        // set and does not, nor does a control character missing from the table.
        std::string out;
        utf8_append(out, static_cast<char32_t>(code));
        return out;
    }
    return "unknown";
}

std::optional<std::int32_t> key_code(std::string_view name) {
    for (const KeyEntry& k : k_keys) {
        if (k.name == name) return k.code;
    }
    // Leaves utf8_decode at least one byte to read.
    if (name.empty() || name == "unknown") return std::nullopt;
    const Utf8Char c = utf8_decode(name, 0);
    // The name must be exactly one character: "ab" decodes to one byte out of two and is refused.
    // U+FFFD from a single byte marks malformed input, while the real character takes three bytes
    // and passes.
    if (c.bytes != name.size() || c.cp <= 0x20 || c.cp == 0x7F || (c.cp == 0xFFFD && c.bytes == 1)) {
        return std::nullopt;
    }
    if (c.cp >= 'A' && c.cp <= 'Z') return std::nullopt;  // names are lower case
    return static_cast<std::int32_t>(c.cp);
}

bool key_down(std::string_view name) {
    const std::optional<std::int32_t> code = key_code(name);
    if (!code) return false;
    int count = 0;
    // The array belongs to SDL and must not be freed. It changes as SDL processes events.
    const Uint8* state = SDL_GetKeyboardState(&count);
    // Follows the current layout, and gives 0 when no key produces this code; the test for sc > 0
    // then answers false.
    const SDL_Scancode sc = SDL_GetScancodeFromKey(*code);
    return state && sc > 0 && sc < count && state[sc] != 0;
}

}  // namespace zq
