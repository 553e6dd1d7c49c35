/*
 * Prints each text request into a new canvas and hands out a record naming it. The map keeps only
 * a weak pointer to that record, so the holders decide how long the canvas is wanted. Expired
 * canvases are freed by a sweep, which also runs at the start of every new request.
 */
#include "framework/engine/text_images.hpp"

#include <algorithm>
#include <cmath>

namespace zq {

CanvasTextRenderer::~CanvasTextRenderer() {
    // Destroys canvases whose records are still held too; those records then name an atlas that no
    // longer exists.
    for (auto& [name, c] : m_canvases) m_renderer.destroy_texture(c.texture);
}

void CanvasTextRenderer::collect() {
    for (auto it = m_canvases.begin(); it != m_canvases.end();) {
        if (it->second.image.expired()) {
            m_renderer.destroy_texture(it->second.texture);
            // erase returns the next entry, so the loop advances only when nothing was removed.
            it = m_canvases.erase(it);
        } else {
            ++it;
        }
    }
}

TextureId CanvasTextRenderer::texture(std::string_view atlas) const {
    auto it = m_canvases.find(atlas);
    // An expired record yields 0 even before collect() has freed its canvas.
    return it == m_canvases.end() || it->second.image.expired() ? 0 : it->second.texture;
}

std::shared_ptr<const ImageDesc> CanvasTextRenderer::make_text_image(const TextImageRequest& req) {
    collect();
    const double scale = req.screen_scale > 0 ? req.screen_scale : 1;
    // Rounds up so a fractional box is not cut short, and keeps at least one pixel so an empty box
    // still gets a canvas.
    const int w = std::max(1, static_cast<int>(std::ceil(req.size.x * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(req.size.y * scale)));
    const TextAlign align = req.alignment == "left"    ? TextAlign::left
                            : req.alignment == "right" ? TextAlign::right
                                                       : TextAlign::center;
    double size = std::max(1.0, req.font_size * scale);
    LoadedFont font = m_fonts.get(req.font_name, size);
    font.font->line_height = req.line_height;
    if (req.fit_height) {
        // Half a pixel at a time, as the labels fit, down to one pixel.
        while (size > 1) {
            const WrappedText lines = wrap_text(*font.font, req.text, w);
            if (static_cast<double>(lines.lines.size()) * font.font->height() * req.line_height <= h) break;
            size = std::max(1.0, size - 0.5);
            font = m_fonts.get(req.font_name, size);
            // The font fetched for the new size needs the requested line height as well.
            font.font->line_height = req.line_height;
        }
    }
    const TextureId canvas = m_renderer.create_canvas({w, h});
    // Target and colour are saved before drawing changes them and put back afterwards, so a
    // request does not disturb the caller's drawing.
    const TextureId before = m_renderer.target();
    const Color color_before = m_renderer.color();
    m_renderer.set_target(canvas);
    m_renderer.push();
    m_renderer.origin();
    if (req.debug_bg) {
        m_renderer.set_color({255, 0, 0, 100});
        m_renderer.fill_rect({0, 0, static_cast<double>(w), static_cast<double>(h)});
    }
    m_renderer.set_color({static_cast<float>(req.color[0]), static_cast<float>(req.color[1]),
                          static_cast<float>(req.color[2]), static_cast<float>(req.color[3])});
    m_renderer.print(*font.font, req.text, 0, 0, w, align);
    m_renderer.pop();
    m_renderer.set_color(color_before);
    m_renderer.set_target(before);

    auto image = std::make_shared<ImageDesc>();
    image->name = req.text;
    // The counter only goes up, so a stale name cannot resolve to a newer canvas.
    image->atlas = "zq:text:" + std::to_string(m_next++);
    image->quad = {0, 0, static_cast<double>(w), static_cast<double>(h)};
    image->size = {static_cast<double>(w), static_cast<double>(h)};
    image->ref_scale = 1 / scale;
    m_canvases.emplace(image->atlas, Canvas{canvas, image});
    return image;
}

}  // namespace zq
