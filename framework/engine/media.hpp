#pragma once
// The engine layer's image, sound and text-image services as the simulation
// sees them. The game screen plugs in the real backends; tests use the
// recording ones of media_fakes.hpp.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/render_frame.hpp"

namespace zq {

/// Images by name, in named groups.
class ImageDb {
public:
    virtual ~ImageDb() = default;
    /// The image registered under `name`; none when there is none.
    virtual std::shared_ptr<const ImageDesc> s(std::string_view name) const = 0;
    /// Registers `image` under `name` in `group`, made at `scale`.
    virtual void add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view group,
                     double scale) = 0;
    /// Forgets the image `name`; an unknown name does nothing.
    virtual void remove(std::string_view name) = 0;
};

/// Sound requests; the database plays them on a later update.
class SoundDb {
public:
    virtual ~SoundDb() = default;
    /// Queues sound `id` with `options` overriding its definition. An empty
    /// id does nothing; an unknown one logs "SOUND WITH ID %s NOT FOUND".
    virtual void queue(std::string_view id, const Value& options = {}) = 0;
    /// Stops sound `id` when it loops or may be interrupted; else ignored.
    virtual void stop(std::string_view id) = 0;
};

/// What a text image is made from.
struct TextImageRequest {
    std::string text;
    Vec2 size{0, 0};  ///< box size, world units
    std::string alignment = "center";
    std::string font_name;
    double font_size = 0;
    std::array<double, 4> color{255, 255, 255, 255};
    double line_height = 1;
    double screen_scale = 1;
    bool fit_height = false;
    bool debug_bg = false;
};

/// The font database's maker of text images.
class TextRenderer {
public:
    virtual ~TextRenderer() = default;
    virtual std::shared_ptr<const ImageDesc> make_text_image(const TextImageRequest& request) = 0;
};

}  // namespace zq
