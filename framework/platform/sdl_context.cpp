#include "framework/platform/sdl_context.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zq {

namespace {
std::mutex g_mutex;
int g_users = 0;

// Texture surfaces are tens of megabytes that SDL zeroes on the main thread
// as soon as they are made. On huge pages that costs a few page faults
// instead of thousands, and a block the decoding threads fetched and touched
// beforehand costs the main thread no fresh pages at all. Every block still
// comes from and goes back to the C allocator, so blocks made before the hook
// or after it mix freely.
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t large_block = 2 * huge_page;
// Enough for the atlases a few groups ahead of the main thread.
constexpr std::size_t max_ready_bytes = std::size_t{256} << 20;

std::size_t whole_pages(std::size_t size) { return (size + huge_page - 1) / huge_page * huge_page; }

void* fresh_block(std::size_t rounded) {
    void* p = std::aligned_alloc(huge_page, rounded);
    if (p) (void)madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

struct ReadyBlocks {
    std::mutex mutex;
    // Software renderers alive that want memory readied; blocks are only
    // taken through SDL's allocator hook, so none is readied without it.
    int wanted = 0;
    bool hooked = false;
    std::size_t bytes = 0;
    std::vector<std::pair<std::size_t, void*>> blocks;  // rounded size, block

    void* take(std::size_t rounded) {
        const std::lock_guard lock(mutex);
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->first != rounded) continue;
            void* p = it->second;
            bytes -= rounded;
            blocks.erase(it);
            return p;
        }
        return nullptr;
    }
    // Blocks no surface took are the holder's to free.
    void release_blocks() {
        for (auto& [size, p] : blocks) std::free(p);
        blocks.clear();
        bytes = 0;
    }
    void release_all() {
        const std::lock_guard lock(mutex);
        release_blocks();
        wanted = 0;
        hooked = false;
    }
};

ReadyBlocks& ready_blocks() {
    static ReadyBlocks r;
    return r;
}

void* sdl_malloc(std::size_t size) {
    if (size < large_block) return std::malloc(size);
    const std::size_t rounded = whole_pages(size);
    if (void* p = ready_blocks().take(rounded)) return p;
    return fresh_block(rounded);
}
void* sdl_calloc(std::size_t n, std::size_t size) { return std::calloc(n, size); }
void* sdl_realloc(void* p, std::size_t size) { return std::realloc(p, size); }
void sdl_free(void* p) { std::free(p); }

void use_large_pages_for_sdl() {
    static std::once_flag once;
    std::call_once(once, [] { (void)SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, sdl_free); });
    ReadyBlocks& r = ready_blocks();
    const std::lock_guard lock(r.mutex);
    r.hooked = true;
}
}  // namespace

std::string sdl_error() { return SDL_GetError(); }

void want_ready_surface_memory() {
    ReadyBlocks& r = ready_blocks();
    const std::lock_guard lock(r.mutex);
    ++r.wanted;
}

void unwant_ready_surface_memory() {
    ReadyBlocks& r = ready_blocks();
    const std::lock_guard lock(r.mutex);
    if (r.wanted > 0 && --r.wanted == 0) r.release_blocks();
}

void ready_surface_memory(std::size_t pixel_bytes) {
    if (pixel_bytes < large_block) return;
    // SDL asks for the pixels plus a little for its own alignment.
    const std::size_t rounded = whole_pages(pixel_bytes + 128);
    ReadyBlocks& r = ready_blocks();
    {
        const std::lock_guard lock(r.mutex);
        if (!r.wanted || !r.hooked || r.bytes + rounded > max_ready_bytes) return;
        r.bytes += rounded;
    }
    void* p = fresh_block(rounded);
    if (p) {
        for (std::size_t i = 0; i < rounded; i += 4096) static_cast<volatile unsigned char*>(p)[i] = 0;
    }
    const std::lock_guard lock(r.mutex);
    if (!p || !r.wanted || !r.hooked) {
        r.bytes -= rounded;
        std::free(p);
        return;
    }
    r.blocks.emplace_back(rounded, p);
}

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
        ready_blocks().release_all();
    }
}

}  // namespace zq
