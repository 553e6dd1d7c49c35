#pragma once
// The font database's maker of text images: each request is printed into a
// canvas of its own, and the image record names that canvas as its atlas.
// A canvas lives as long as someone holds its image record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/engine/font_db.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/renderer.hpp"

namespace zq {

/// Text images drawn with `fonts` into canvases of `renderer`; both must outlive it.
class CanvasTextRenderer final : public TextRenderer {
public:
    CanvasTextRenderer(Renderer& renderer, FontDb& fonts) : m_renderer(renderer), m_fonts(fonts) {}
    ~CanvasTextRenderer() override;
    CanvasTextRenderer(const CanvasTextRenderer&) = delete;
    CanvasTextRenderer& operator=(const CanvasTextRenderer&) = delete;

    /// A canvas of the box size in pixels (size x screen scale) holding the
    /// text wrapped to the box, aligned, at font size x screen scale; with
    /// `fit_height` the size steps down until the lines fit the box. The
    /// record's `ref_scale` turns its pixels back into world units.
    std::shared_ptr<const ImageDesc> make_text_image(const TextImageRequest& request) override;
    /// The canvas of a text image's atlas name; 0 when it is gone.
    TextureId texture(std::string_view atlas) const;
    /// Frees the canvases whose records nobody holds any more.
    void collect();
    /// Canvases alive.
    std::size_t live() const { return m_canvases.size(); }

private:
    struct Canvas {
        TextureId texture;
        std::weak_ptr<const ImageDesc> image;
    };
    Renderer& m_renderer;
    FontDb& m_fonts;
    std::unordered_map<std::string, Canvas, AtlasKeyHash, std::equal_to<>> m_canvases;
    std::uint64_t m_next = 1;
};

}  // namespace zq
