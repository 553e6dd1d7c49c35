#pragma once
// The atlas database and the shader effects as the simulation's image and
// shader services (media.hpp).

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/engine/gfx_types.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/shader_effects.hpp"

namespace zq {

class Renderer;

/// Image records from the loaded atlases, plus images added at run time
/// (text images). A name no one has gives none, as the interface asks; the
/// drawer uses AtlasDb::get for its placeholder.
class AtlasImageDb final : public ImageDb {
public:
    /// Over `atlases`, which must outlive it.
    explicit AtlasImageDb(AtlasDb& atlases) : m_atlases(atlases) {}

    std::shared_ptr<const ImageDesc> s(std::string_view name) const override;
    const std::shared_ptr<const ImageDesc>& image(Name name) const override;
    /// Adds a run-time image (text images); the atlases are not changed.
    void add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view group,
             double scale) override;
    void remove(std::string_view name) override;

private:
    /// Empties the caches when the loaded groups have changed.
    void drop_stale_caches() const;

    AtlasDb& m_atlases;
    std::map<std::string, std::shared_ptr<const ImageDesc>, std::less<>> m_added;
    /// Records made from frames, by frame; dropped whenever the loaded groups change.
    mutable std::unordered_map<const AtlasFrame*, std::shared_ptr<const ImageDesc>> m_cache;
    mutable std::uint64_t m_cache_generation = 0;
    /// Answers by interned name, misses included; emptied with m_cache and
    /// whenever a run-time image is added or removed.
    mutable std::unordered_map<Name, std::shared_ptr<const ImageDesc>> m_by_name;
};

/// The textures of images whose pixels were made at run time
/// (ImageDesc::pixels), by atlas name: a texture is made when it is first
/// drawn, made again when a later image of that atlas brings other pixels,
/// and freed when its image is forgotten.
class GeneratedTextures {
public:
    /// Over `renderer` (none: no textures), which must outlive it.
    explicit GeneratedTextures(Renderer* renderer) : m_renderer(renderer) {}
    ~GeneratedTextures();
    GeneratedTextures(const GeneratedTextures&) = delete;
    GeneratedTextures& operator=(const GeneratedTextures&) = delete;

    /// Notes the pixels of `image`; an image without pixels or atlas is passed over.
    void note(const ImageDesc& image);
    /// Frees the texture of the image's atlas when the image brought it.
    void forget(const ImageDesc& image);
    /// The texture of `atlas`; 0 when no noted image names it.
    TextureId texture(std::string_view atlas);
    /// Atlases noted.
    std::size_t size() const { return m_atlases.size(); }

private:
    struct Entry {
        std::shared_ptr<const RgbaImage> pixels;
        TextureId texture = 0;  ///< 0: not made yet
    };
    void free(Entry& e);

    Renderer* m_renderer;
    std::map<std::string, Entry, std::less<>> m_atlases;
};

/// The image record of an atlas frame; its `atlas` is the atlas file
/// (AtlasDb::atlas_texture gives its texture).
std::shared_ptr<ImageDesc> image_desc_of(const AtlasFrame& frame);

/// Shaders by name over the effect table; a name without an effect is a
/// plain shader of that name.
class EffectShaderDb final : public ShaderDb {
public:
    std::shared_ptr<const Shader> get(std::string_view name) const override;
    /// The effect behind a shader this database gave; none for plain ones.
    const ShaderEffect* effect(const Shader* shader) const;

private:
    mutable std::map<std::string, std::shared_ptr<const Shader>, std::less<>> m_shaders;
    mutable std::unordered_map<const Shader*, const ShaderEffect*> m_effects;
};

}  // namespace zq
