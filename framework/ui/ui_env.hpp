#pragma once
// What views need of the code around them: images, fonts, texts, sounds,
// the renderer for off-screen canvases and a log hub. One UiEnv is shared by
// every view of a window; tests fill it with fakes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/engine/gfx_types.hpp"

namespace zq {

class AtlasDb;
class FontDb;
class FontRoleTable;
class Renderer;
class SoundDb;
class SkeletalRuntime;

/// An image as views draw it: a region of a texture with its untrimmed size.
struct UiImage {
    TextureId texture = 0;
    PixelRect quad;           ///< region of the texture, pixels
    double w = 0, h = 0;      ///< untrimmed size, pixels
    double trim_x = 0, trim_y = 0;  ///< pixels cut from the left and the top
    double ref_scale = 1;     ///< UI units per pixel
    std::string atlas;        ///< atlas the region lies in (texture swaps)
};

/// Images by name.
class UiImages {
public:
    virtual ~UiImages() = default;
    /// The image called `name`; none when there is none (logged when `log_missing`).
    virtual std::optional<UiImage> find(std::string_view name, bool log_missing = true) const = 0;
};

/// Images of the atlas database's loaded groups.
class AtlasUiImages final : public UiImages {
public:
    /// Over `atlases`, which must outlive it.
    explicit AtlasUiImages(const AtlasDb& atlases) : m_atlases(atlases) {}
    std::optional<UiImage> find(std::string_view name, bool log_missing = true) const override;

private:
    const AtlasDb& m_atlases;
};

/// Images registered by hand: canvases, tests, tools.
class MemoryUiImages final : public UiImages {
public:
    /// Registers `image` under `name`.
    void add(std::string name, UiImage image) { m_images[std::move(name)] = image; }
    std::optional<UiImage> find(std::string_view name, bool log_missing = true) const override;

private:
    std::map<std::string, UiImage, std::less<>> m_images;
};

/// The services of a window's views. Every pointer may be none; a view then
/// does without (no image, no text, no sound).
struct UiEnv {
    LogHub* logs = nullptr;
    const UiImages* images = nullptr;
    FontDb* fonts = nullptr;
    /// Size factors and shifts of the font roles per locale; none: the faces' own.
    const FontRoleTable* font_roles = nullptr;
    SoundDb* sounds = nullptr;
    SkeletalRuntime* skeletons = nullptr;
    Renderer* renderer = nullptr;  ///< for canvases made at construction
    /// Localised text of a key; none: the key itself.
    std::function<std::string(std::string_view)> text;
    /// The current locale ("en", "ja", "zh-Hans" ...).
    std::string locale = "en";
    /// Tints every label's background for layout work.
    bool debug_label_bg = false;

    /// The localised text of `key`, or the key itself.
    std::string localized(std::string_view key) const { return text ? text(key) : std::string(key); }
};

}  // namespace zq
