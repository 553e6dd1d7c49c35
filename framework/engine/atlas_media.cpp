/*
 * Turns atlas frames into image records, keeps textures for pixels made at run time, and pairs
 * shader records with their effects. An image lookup tries the run-time images first and then the
 * atlas database, whose records are cached by frame pointer until its generation number moves.
 * Textures are made lazily, so an image has to be noted before its atlas name yields one.
 */
#include "framework/engine/atlas_media.hpp"

#include "framework/engine/renderer.hpp"

namespace zq {

GeneratedTextures::~GeneratedTextures() {
    for (auto& [atlas, e] : m_atlases) free(e);
}

void GeneratedTextures::free(Entry& e) {
    if (e.texture && m_renderer) m_renderer->destroy_texture(e.texture);
    e.texture = 0;
}

void GeneratedTextures::note(const ImageDesc& image) {
    if (!image.pixels || image.atlas.empty()) return;
    auto it = m_atlases.find(image.atlas);
    if (it == m_atlases.end()) it = m_atlases.emplace(image.atlas, Entry{}).first;
    // Pixels are compared by pointer: noting the same buffer again keeps its texture, while
    // another buffer with equal content frees it and leaves the next texture() call to make a new
    // one.
    if (it->second.pixels == image.pixels) return;
    free(it->second);
    it->second.pixels = image.pixels;
}

void GeneratedTextures::forget(const ImageDesc& image) {
    auto it = m_atlases.find(image.atlas);
    // Only the image that brought the pixels takes its texture with it.
    if (it == m_atlases.end() || it->second.pixels != image.pixels) return;
    free(it->second);
    m_atlases.erase(it);
}

TextureId GeneratedTextures::texture(std::string_view atlas) {
    auto it = m_atlases.find(atlas);
    if (it == m_atlases.end()) return 0;
    Entry& e = it->second;
    // An id of 0 counts as not made, so a creation that gave 0 is tried again on the next call.
    if (!e.texture && m_renderer && e.pixels && e.pixels->w > 0 && e.pixels->h > 0)
        e.texture = m_renderer->create_texture(*e.pixels);
    return e.texture;
}

std::shared_ptr<ImageDesc> image_desc_of(const AtlasFrame& frame) {
    auto d = std::make_shared<ImageDesc>();
    d->name = frame.name;
    d->atlas = frame.atlas_file;
    d->quad = {frame.rect.x, frame.rect.y, frame.rect.w, frame.rect.h};
    d->size = {static_cast<double>(frame.size.w), static_cast<double>(frame.size.h)};
    d->trim = {frame.trim_l, frame.trim_t, frame.trim_r, frame.trim_b};
    d->ref_scale = frame.ref_scale;
    return d;
}

void AtlasImageDb::drop_stale_caches() const {
    if (m_cache_generation == m_atlases.generation()) return;
    m_cache.clear();
    // Remembered misses go too, so a name asked for before its group was loaded is found
    // afterwards.
    m_by_name.clear();
    m_cache_generation = m_atlases.generation();
}

std::shared_ptr<const ImageDesc> AtlasImageDb::s(std::string_view name) const {
    if (auto it = m_added.find(name); it != m_added.end()) return it->second;
    const AtlasFrame* f = m_atlases.find(name);
    if (!f) return nullptr;
    drop_stale_caches();
    auto& slot = m_cache[f];
    if (!slot) slot = image_desc_of(*f);
    return slot;
}

// The reference points into m_by_name. Later insertions leave it valid, but add(), remove() or a
// change of the loaded groups ends it, so copy the pointer to keep it longer.
const std::shared_ptr<const ImageDesc>& AtlasImageDb::image(Name name) const {
    drop_stale_caches();
    if (auto it = m_by_name.find(name); it != m_by_name.end()) return it->second;
    return m_by_name.emplace(name, s(name.view())).first->second;
}

void AtlasImageDb::add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view,
                       double) {
    m_added[std::string(name)] = std::move(image);
    // The name may already be remembered as a miss or as an atlas frame, and that answer would
    // hide the new image.
    m_by_name.clear();
}

void AtlasImageDb::remove(std::string_view name) {
    if (auto it = m_added.find(name); it != m_added.end()) m_added.erase(it);
    m_by_name.clear();
}

std::shared_ptr<const Shader> EffectShaderDb::get(std::string_view name) const {
    auto it = m_shaders.find(name);
    if (it == m_shaders.end()) {
        auto shader = std::make_shared<const Shader>(Shader{std::string(name)});
        // The raw pointer is a sound key because m_shaders holds the shader for as long as the
        // database lives, so its address is not used again.
        m_effects[shader.get()] = find_shader_effect(name);
        it = m_shaders.emplace(std::string(name), std::move(shader)).first;
    }
    return it->second;
}

const ShaderEffect* EffectShaderDb::effect(const Shader* shader) const {
    auto it = m_effects.find(shader);
    return it == m_effects.end() ? nullptr : it->second;
}

}  // namespace zq
