#pragma once
// The engine layer's animation, image, shader, skeletal, sound and text-image
// services as the simulation sees them. The game screen plugs in the real backends; tests use the
// recording ones of media_fakes.hpp.

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/render_frame.hpp"

namespace zq {

/// What an animation shows at a moment.
struct AnimationFrame {
    std::string name;  ///< image name of the frame
    double runs = 0;   ///< completed runs
    int index = 1;     ///< frame index, from 1
};

/// The same with the image name interned: per-tick callers make no string.
struct InternedFrame {
    Name image;      ///< image name of the frame
    double runs = 0; ///< completed runs
    int index = 1;   ///< frame index, from 1
};

/// Turns an animation and the time since it started into the frame to draw.
class AnimationDb {
public:
    virtual ~AnimationDb() = default;
    /// The frame of the animation registered as `name` after `time` seconds;
    /// none for an unknown name. 30 frames per second unless `fps` is given.
    virtual std::optional<AnimationFrame> fn(std::string_view name, double time, bool loop,
                                             std::optional<double> fps = std::nullopt) const = 0;
    /// As fn, with the image as an interned name.
    virtual std::optional<InternedFrame> frame(std::string_view name, double time, bool loop,
                                               std::optional<double> fps = std::nullopt) const {
        std::optional<AnimationFrame> f = fn(name, time, loop, fps);
        if (!f) return std::nullopt;
        return InternedFrame{Name(f->name), f->runs, f->index};
    }
    /// As frame, for the key a sprite names: prefix, "_" and name, or the
    /// name alone without a prefix.
    virtual std::optional<InternedFrame> sprite_frame(const std::optional<Name>& prefix, Name name, double time,
                                                      bool loop, std::optional<double> fps = std::nullopt) const {
        std::string key = prefix ? prefix->str() + "_" : std::string();
        key += name.view();
        return frame(key, time, loop, fps);
    }
    /// As sprite_frame, remembering in `memo` what the key resolved to; a
    /// database without a memo of its own ignores it.
    virtual std::optional<InternedFrame> sprite_frame_memo(const std::optional<Name>& prefix, Name name, double time,
                                                           bool loop, std::optional<double> fps,
                                                           SpriteFrameMemo& memo) const {
        (void)memo;
        return sprite_frame(prefix, name, time, loop, fps);
    }
    /// The same for an inline animation record.
    virtual std::optional<AnimationFrame> fni(const Value& animation, double time, bool loop,
                                              std::optional<double> fps = std::nullopt) const = 0;
    /// Seconds of one pass of `name` at the default rate; none when no loaded
    /// table holds it (callers take 0). A database without tables has none.
    virtual std::optional<double> duration(std::string_view name) const {
        (void)name;
        return std::nullopt;
    }
    /// Whether `name` is loaded.
    virtual bool has_animation(std::string_view name) const { return duration(name).has_value(); }
};

struct Shader {
    std::string name;
};

/// Shaders by name.
class ShaderDb {
public:
    virtual ~ShaderDb() = default;
    virtual std::shared_ptr<const Shader> get(std::string_view name) const = 0;
};

/// One entry of a skeletal frame.
struct SkeletalEntry {
    int type = 1;  ///< 1 part instance, 2 delta part, 8 attach point
    int index = 1;
    double alpha = 1;  ///< opacity 0..1
    double x = 0, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0;
};

struct SkeletonPart {
    std::string name;
    Vec2 offset{0, 0};
};

struct Skeleton {
    std::string name;
    std::vector<SkeletonPart> parts;                     ///< by entry index, from 1 (parts[0] is index 1)
    std::vector<std::string> attach_points;              ///< by attach-point index, from 1
    std::map<std::string, int, std::less<>> attach_idx;  ///< attach-point name -> index
};

struct SkeletalFrame {
    std::string name;
    std::vector<SkeletalEntry> entries;
    std::shared_ptr<const Skeleton> exo;
    std::map<int, int> a;  ///< attach-point index -> position of its entry in `entries`, from 1
};

/// Skeletal frames by name ("%s_%s_%04d" of skeleton, animation and frame).
class SkeletalDb {
public:
    virtual ~SkeletalDb() = default;
    /// The frame; none (after logging "Could not find exo_frame called: %s") when unknown.
    virtual std::shared_ptr<const SkeletalFrame> f(std::string_view name) const = 0;
};

/// Images by name, in named groups.
class ImageDb {
public:
    virtual ~ImageDb() = default;
    /// The image registered under `name`; none when there is none.
    virtual std::shared_ptr<const ImageDesc> s(std::string_view name) const = 0;
    /// The same by interned name, for callers that ask every tick; the
    /// handle stays valid until the next call on this database.
    virtual const std::shared_ptr<const ImageDesc>& image(Name name) const {
        m_last = s(name.view());
        return m_last;
    }
    /// Registers `image` under `name` in `group`, made at `scale`.
    virtual void add(std::string_view name, std::shared_ptr<const ImageDesc> image, std::string_view group,
                     double scale) = 0;
    /// Forgets the image `name`; an unknown name does nothing.
    virtual void remove(std::string_view name) = 0;

private:
    mutable std::shared_ptr<const ImageDesc> m_last;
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
