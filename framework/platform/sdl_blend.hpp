#pragma once
// The engine's blend modes as SDL's, for the files of this folder that talk
// to SDL_Renderer.

#include <SDL.h>

#include "framework/engine/gfx_types.hpp"

namespace zq {

inline SDL_BlendMode sdl_blend(BlendMode m) {
    switch (m) {
        case BlendMode::alpha:
            return SDL_BLENDMODE_BLEND;
        case BlendMode::additive:
            return SDL_BLENDMODE_ADD;
        case BlendMode::multiply:
            return SDL_BLENDMODE_MOD;
        case BlendMode::none:
            return SDL_BLENDMODE_NONE;
    }
    return SDL_BLENDMODE_BLEND;
}

}  // namespace zq
