/*
 * Exercises key naming, event translation, controller mappings and the opening of web addresses.
 * The SdlEvents fixture gives each of its tests an SDL context with controllers and a log hub,
 * while the key name test needs neither. Events reach the pump in two ways, straight through
 * dispatch and through SDL's own queue. RecordingHandler turns each callback into a line of text,
 * so one vector comparison checks kind, content and order together.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_gamepads.hpp"
#include "framework/platform/sdl_keys.hpp"
#include "framework/platform/sdl_services.hpp"
#include "framework/platform/sdl_window.hpp"

namespace zq {
namespace {

TEST(KeyNames, NameEveryKeyTheProgramListensFor) {
    struct Case {
        SDL_Keycode code;
        const char* name;
    };
    // Mixes table keys with keys named by their character. 0xB0 is the degree sign, whose name is
    // its two UTF-8 bytes C2 B0.
    const Case cases[] = {
        {SDLK_LSHIFT, "lshift"}, {SDLK_RSHIFT, "rshift"}, {SDLK_LCTRL, "lctrl"},   {SDLK_LGUI, "lgui"},
        {SDLK_RGUI, "rgui"},     {SDLK_F5, "f5"},         {SDLK_F12, "f12"},       {SDLK_BACKQUOTE, "`"},
        {SDLK_a, "a"},           {SDLK_z, "z"},           {SDLK_0, "0"},           {SDLK_SLASH, "/"},
        {SDLK_MINUS, "-"},       {SDLK_EQUALS, "="},      {SDLK_LEFTBRACKET, "["}, {SDLK_RIGHTBRACKET, "]"},
        {SDLK_SEMICOLON, ";"},   {SDLK_COMMA, ","},       {SDLK_PERIOD, "."},      {'|', "|"},
        {0xB0, "\xc2\xb0"},      {SDLK_TAB, "tab"},       {SDLK_RETURN, "return"}, {SDLK_KP_ENTER, "kpenter"},
        {SDLK_KP_PLUS, "kp+"},   {SDLK_ESCAPE, "escape"}, {SDLK_SPACE, "space"},   {SDLK_UP, "up"},
    };
    // Checked in both directions, so a name shared by two codes would fail one of the lookups.
    for (const Case& c : cases) {
        EXPECT_EQ(key_name(c.code), c.name) << c.name;
        EXPECT_EQ(key_code(c.name), c.code) << c.name;
    }
    EXPECT_EQ(key_name(SDLK_UNKNOWN), "unknown");
    // A real key that the table lacks. SDL builds its code from a scancode, so it must not be
    // taken for a character.
    EXPECT_EQ(key_name(SDLK_CALCULATOR), "unknown");
    // "unknown" is an answer and not a name, "A" is upper case, and "shift" and "ab" are longer
    // than one character without being in the table.
    for (const char* bad : {"", "unknown", "A", "shift", "ab"}) EXPECT_FALSE(key_code(bad)) << bad;
}

// Remembers the events it was given, one line each.
struct RecordingHandler : InputHandler {
    std::vector<std::string> got;
    void keypressed(std::string_view key, bool repeat) override {
        got.push_back("key " + std::string(key) + (repeat ? " again" : ""));
    }
    void keyreleased(std::string_view key) override { got.push_back("release " + std::string(key)); }
    void textinput(std::string_view text) override { got.push_back("text " + std::string(text)); }
    void mousepressed(double x, double y, int button, bool touch) override {
        // Cut to whole numbers, so 12.0 reads "12" and not "12.000000".
        got.push_back("press " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " b" + std::to_string(button) +
                      (touch ? " touch" : ""));
    }
    void wheelmoved(double, double dy) override { got.push_back("wheel " + std::to_string(int(dy))); }
    void focus(bool f) override { got.push_back(f ? "focus" : "blur"); }
    void quit() override { got.push_back("quit"); }
};

class SdlEvents : public ::testing::Test {
protected:
    // Declared first, so it is built before the hub and destroyed after it, and it outlives
    // whatever a test body creates.
    SdlContext sdl{SdlParts::controllers};
    LogHub hub{LogOptions{LogLevel::info, false}};
};

TEST_F(SdlEvents, ThePumpTranslatesEventsIntoHandlerCalls) {
    std::vector<SDL_Event> events;
    // One event is reused. It is a union, so it is zeroed between kinds to keep old fields from
    // being read as new ones; where it is not zeroed, the next event means to inherit them.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_LGUI;
    events.push_back(e);
    e.key.repeat = 1;
    e.key.keysym.sym = SDLK_BACKQUOTE;
    events.push_back(e);
    e = {};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = SDLK_F12;
    events.push_back(e);
    e = {};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, "\xc3\xa9", sizeof(e.text.text));
    events.push_back(e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    // SDL numbers the right button 3, but the handler is expected to get 2.
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 12;
    e.button.y = 34;
    events.push_back(e);
    // Keeps the position 12,34 from the press before and changes just the button and the touch
    // marker.
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = SDL_TOUCH_MOUSEID;
    events.push_back(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // The integer y stays 0, so the expected "wheel 2" shows that the precise value is read and
    // that a flipped wheel has its sign reversed: -2 becomes 2.
    e.wheel.preciseY = -2;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    events.push_back(e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    events.push_back(e);
    e = {};
    e.type = SDL_QUIT;
    events.push_back(e);

    RecordingHandler h;
    // With both arguments null the mouse position is expected to come out unchanged.
    SdlEventPump pump(nullptr, nullptr);
    for (const SDL_Event& ev : events) pump.dispatch(&ev, h);
    EXPECT_EQ(h.got, (std::vector<std::string>{"key lgui", "key ` again", "release f12", "text \xc3\xa9",
                                               "press 12,34 b2", "press 12,34 b1 touch", "wheel 2", "blur", "quit"}));

    // Through SDL's own queue, as the main loop gets them.
    SdlServices services(hub);
    // Expected to queue a quit event. SDL may have queued others of its own first, hence at least
    // one event and a check of just the last line.
    services.quit();
    RecordingHandler h2;
    EXPECT_GE(pump.pump(h2), 1);
    EXPECT_EQ(h2.got.back(), "quit");
    EXPECT_TRUE(services.quit_requested());
}

TEST_F(SdlEvents, ControllerMappingsAreRegisteredFromText) {
    Gamepads pads(hub);
    const char* guid = "03000000edfe00000100000001000000";
    // A comment, one mapping, a blank line and a line of junk: the mapping alone counts, so the
    // result is 1.
    const std::string text = std::string("# a pad of our own for the test\n") + guid +
                             ",Test Pad,a:b0,b:b1,x:b2,y:b3,back:b6,start:b7,leftx:a0,lefty:a1,dpup:h0.1,\n"
                             "\n"
                             "not a mapping\n";
    EXPECT_EQ(pads.add_mappings(text), 1);
    const auto m = Gamepads::mapping_for(guid);
    ASSERT_TRUE(m);
    EXPECT_NE(m->find("Test Pad"), std::string::npos);
    EXPECT_NE(m->find("dpup:h0.1"), std::string::npos);
    EXPECT_FALSE(Gamepads::mapping_for("03000000edfe00000200000001000000"));
    // A file that cannot be opened gives -1, which stays distinct from 0 mappings added.
    EXPECT_EQ(pads.add_mappings_file("no/such/mappings.txt"), -1);
    EXPECT_EQ(Gamepads::button_name(SDL_CONTROLLER_BUTTON_DPAD_UP), "dpup");
    EXPECT_EQ(Gamepads::button_name(SDL_CONTROLLER_BUTTON_A), "a");
    EXPECT_EQ(Gamepads::axis_name(SDL_CONTROLLER_AXIS_TRIGGERLEFT), "lefttrigger");
    EXPECT_FALSE(pads.device_removed(12345)) << "an unknown controller leaving changes nothing";
}

TEST_F(SdlEvents, OnlyWebAddressesAreHandedToTheBrowserAsTheyAre) {
    std::vector<std::string> launched;
    // Stands where the browser launch would be, so the test opens nothing and can see what was
    // handed over.
    SdlServices services(hub, [&](const std::string& url) {
        launched.push_back(url);
        return true;
    });
    EXPECT_TRUE(services.open_url("https://example.org/a?b=c&d=e"));
    EXPECT_FALSE(services.open_url("file:///etc/passwd"));
    // An https prefix is not enough: this address, with shell-style characters and a quote in it,
    // must be refused too.
    EXPECT_FALSE(services.open_url("https://example.org/$(reboot)\"x"));
    // One entry, with its ? and & intact, shows the refused addresses never reached the launcher.
    EXPECT_EQ(launched, (std::vector<std::string>{"https://example.org/a?b=c&d=e"}));
    EXPECT_GE(services.time(), 0);
}

}  // namespace
}  // namespace zq
