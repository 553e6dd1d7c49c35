/*
 * Implements the system services on SDL: time counts from a counter reading taken at construction,
 * an address must pass a filter before the launcher sees it, and a quit request is kept in a flag
 * as well as sent as an event.
 */
#include "framework/platform/sdl_services.hpp"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace zq {

SdlServices::SdlServices(LogHub& logs, Launcher launcher)
    : m_log(logs, "system"), m_launcher(std::move(launcher)), m_start(SDL_GetPerformanceCounter()) {
    if (!m_launcher) m_launcher = [](const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; };
}

double SdlServices::time() const {
    // Subtracting the integers first keeps precision that two large doubles would lose.
    return static_cast<double>(SDL_GetPerformanceCounter() - m_start) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void SdlServices::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string SdlServices::clipboard_text() const {
    // SDL allocates this text for the caller, so it is freed once copied; null gives an empty
    // string.
    char* t = SDL_GetClipboardText();
    std::string out = t ? t : "";
    SDL_free(t);
    return out;
}

void SdlServices::set_clipboard_text(std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); }

bool SdlServices::open_url(std::string_view url) {
    if (!url_openable(url)) {
        m_log.warning("refused to open %s: only http and https addresses are opened", url);
        return false;
    }
    const bool ok = m_launcher(std::string(url));
    if (!ok) m_log.error("could not open %s", url);
    return ok;
}

void SdlServices::quit() {
    m_quit = true;
    // Also as an event, so a loop that waits for events wakes up.
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

}  // namespace zq
