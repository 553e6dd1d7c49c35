#include "framework/platform/sdl_context.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <mutex>
#include <stdexcept>

namespace zq {

namespace {
std::mutex g_mutex;
int g_users = 0;
}  // namespace

std::string sdl_error() { return SDL_GetError(); }

SdlContext::SdlContext(SdlParts parts) {
    const std::lock_guard lock(g_mutex);
    if (g_users == 0) {
        if (SDL_Init(0) != 0) throw std::runtime_error("SDL: " + sdl_error());
        if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) throw std::runtime_error("SDL_image: " + sdl_error());
        if (TTF_Init() != 0) throw std::runtime_error("SDL_ttf: " + sdl_error());
    }
    unsigned want = 0;
    if (static_cast<unsigned>(parts) & static_cast<unsigned>(SdlParts::video)) want |= SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    if (static_cast<unsigned>(parts) & static_cast<unsigned>(SdlParts::controllers)) {
        want |= SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    }
    if (want && SDL_InitSubSystem(want) != 0) {
        if (g_users == 0) {
            TTF_Quit();
            IMG_Quit();
            SDL_Quit();
        }
        throw std::runtime_error("SDL: " + sdl_error());
    }
    m_subsystems = want;
    ++g_users;
}

SdlContext::~SdlContext() {
    const std::lock_guard lock(g_mutex);
    if (m_subsystems) SDL_QuitSubSystem(m_subsystems);
    if (--g_users == 0) {
        TTF_Quit();
        IMG_Quit();
        SDL_Quit();
    }
}

}  // namespace zq
