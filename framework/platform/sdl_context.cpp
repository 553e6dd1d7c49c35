#include "framework/platform/sdl_context.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace zq {

namespace {
std::mutex g_mutex;
int g_users = 0;

// Texture surfaces are tens of megabytes that SDL zeroes on the main thread
// as soon as they are made; on huge pages that costs a few page faults
// instead of thousands. Every block still comes from and goes back to the C
// allocator, so blocks made before the hook or after it mix freely.
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t large_block = 2 * huge_page;

void* sdl_malloc(std::size_t size) {
    if (size < large_block) return std::malloc(size);
    const std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    void* p = std::aligned_alloc(huge_page, rounded);
    if (p) (void)madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}
void* sdl_calloc(std::size_t n, std::size_t size) { return std::calloc(n, size); }
void* sdl_realloc(void* p, std::size_t size) { return std::realloc(p, size); }
void sdl_free(void* p) { std::free(p); }

void use_large_pages_for_sdl() {
    static std::once_flag once;
    std::call_once(once, [] { (void)SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, sdl_free); });
}
}  // namespace

std::string sdl_error() { return SDL_GetError(); }

SdlContext::SdlContext(SdlParts parts) {
    const std::lock_guard lock(g_mutex);
    if (g_users == 0) {
        use_large_pages_for_sdl();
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
