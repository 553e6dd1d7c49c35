#include "framework/engine/shader_effects.hpp"

#include <algorithm>
#include <cmath>

namespace zq {

const std::vector<ShaderEffect>& shader_effects() {
    static const std::vector<ShaderEffect> effects = {
        {"p_tint", EffectKind::tint},
        {"p_drop_shadow_2", EffectKind::drop_shadow},
        {"p_outline_tint", EffectKind::outline},
        {"p_glow", EffectKind::glow},
        {"p_bands", EffectKind::plain},
    };
    return effects;
}

const ShaderEffect* find_shader_effect(std::string_view name) {
    for (const ShaderEffect& e : shader_effects()) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

Color uniform_color(const Value& v, Color fallback) {
    if (!v.is_table()) return fallback;
    const Table& t = *v.as_table();
    auto part = [&](std::size_t i, const char* name, float dflt) {
        const Value& x = t.length() >= i ? t.at(i) : t.get(name);
        return x.is_number() ? static_cast<float>(std::clamp(x.as_number(), 0.0, 1.0) * 255.0) : dflt;
    };
    return {part(1, "r", fallback.r), part(2, "g", fallback.g), part(3, "b", fallback.b), part(4, "a", 255)};
}

namespace {

const Value& uniform(const Table* u, const char* name) {
    static const Value nil;
    return u ? u->get(name) : nil;
}

void ring(std::vector<EffectPass>& out, double radius, Color c) {
    // Eight neighbours approximate the dilation a real outline shader does.
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265358979323846 / 4;
        out.push_back({std::round(std::cos(a) * radius), std::round(std::sin(a) * radius), c});
    }
}

}  // namespace

std::vector<EffectPass> effect_passes(const ShaderEffect* effect, const Table* uniforms) {
    std::vector<EffectPass> passes;
    Color self{255, 255, 255, 255};
    const EffectKind kind = effect ? effect->kind : EffectKind::plain;
    switch (kind) {
        case EffectKind::plain:
            break;
        case EffectKind::tint:
            self = uniform_color(uniform(uniforms, "tint_color"), self);
            break;
        case EffectKind::drop_shadow: {
            const Value& off = uniform(uniforms, "shadow_offset");
            double dx = 1, dy = 1;
            if (off.is_table()) {
                const Table& t = *off.as_table();
                dx = (t.length() >= 1 ? t.at(1) : t.get("x")).number_or(dx);
                dy = (t.length() >= 2 ? t.at(2) : t.get("y")).number_or(dy);
            }
            passes.push_back({dx, dy, uniform_color(uniform(uniforms, "shadow_color"), {0, 0, 0, 255})});
            break;
        }
        case EffectKind::outline:
            ring(passes, uniform(uniforms, "thickness").number_or(1),
                 uniform_color(uniform(uniforms, "outline_color"), {0, 0, 0, 255}));
            self = uniform_color(uniform(uniforms, "tint_color"), self);
            break;
        case EffectKind::glow: {
            Color c = uniform_color(uniform(uniforms, "glow_color"), {0, 0, 0, 255});
            c.a *= 0.5f;
            ring(passes, uniform(uniforms, "thickness").number_or(1), c);
            break;
        }
    }
    passes.push_back({0, 0, self});
    return passes;
}

}  // namespace zq
