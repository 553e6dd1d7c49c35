#pragma once
// A render frame: the flat drawing record the render and particle systems
// keep in store.render_frames, one per sprite, health-bar part or particle.
// The game screen draws the list in order, so it is sorted by layer, depth,
// draw order and x.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

struct RgbaImage;  // defined in framework/engine/gfx_types.hpp

/// An image of the image database: where it lies in its atlas and how big it is.
struct ImageDesc {
    std::string name;
    std::string atlas;                       ///< empty: drawn with a corner-dot quad of the current atlas
    std::array<double, 4> quad{0, 0, 0, 0};  ///< x, y, w, h in the atlas, pixels
    Vec2 size{1, 1};                         ///< untrimmed size, pixels
    std::array<double, 4> trim{0, 0, 0, 0};  ///< left, top, right, bottom, pixels
    double ref_scale = 1;                    ///< reference scale of the atlas
    /// Pixels made at run time (an off-screen drawing): the whole texture of
    /// `atlas`, made by the database the image is added to. None for images
    /// of loaded atlases.
    std::shared_ptr<const RgbaImage> pixels;
};

struct SkeletalFrame;  // defined in framework/engine/media.hpp
struct Skeleton;
struct Shader;

/// What an animation database remembers of the key a sprite last asked for,
/// so a sprite that keeps its animation is not looked up by key every tick.
/// Only the database that wrote it reads its fields.
/// One cache line.
struct SpriteFrameMemo {
    std::uint64_t generation = 0;
    Name prefix;
    Name name;
    void* found = nullptr;
    /// For a database whose frames follow from the rate and a frame count
    /// alone (the headless stand-in): what it was written for, and one pass's
    /// length at that rate.
    double rate = 0;
    double length = 0;
    int frames = 0;
    bool has_prefix = false;
    const void* owner = nullptr;
};

/// Aligned to a cache line, with the fields the render system writes every
/// tick first and the sort keys in the first line: the drawing list is
/// walked every tick and its frames lie scattered over the heap.
struct alignas(64) RenderFrame {
    double z = 0;               ///< draw layer, Z_*
    double draw_order = 0;      ///< tie-break within a layer and depth
    Vec2 pos{0, 0};
    std::optional<double> sort_y;         ///< fixed depth, replaces pos.y
    std::optional<double> sort_y_offset;  ///< added to pos.y for depth
    Vec2 offset{0, 0};
    Vec2 anchor{0, 0};
    double r = 0;
    double alpha = 255;
    bool flip_x = false;
    bool flip_y = false;
    bool hidden = false;
    /// The render system's memo of the sprite's animation key, in a line of
    /// its own: a refresh that draws nothing reads no other field.
    alignas(64) SpriteFrameMemo animation_memo;
    std::optional<Vec2> scale;  ///< none: 1
    std::shared_ptr<const ImageDesc> ss;  ///< none: nothing is drawn
    std::shared_ptr<const SkeletalFrame> exo_frame;  ///< skeletal sprites draw this instead of ss
    std::shared_ptr<const Skeleton> exo;
    /// Per entry of exo_frame (same position): hidden by the sprite's
    /// exo_hide_prefix. Kept here because skeletal frames are shared by every
    /// entity that shows them; empty: no part hidden.
    std::vector<bool> exo_hidden;
    std::optional<std::array<double, 3>> color;
    std::shared_ptr<const Shader> shader;
    Value shader_args;
    std::optional<double> bar_width;  ///< health-bar frames: full width of the bar
    /// Written by the drawer: per attach point, the last drawn x, y, r, sx, sy.
    std::vector<std::array<double, 5>> last_attach_point_xform;
    /// Id of the entity whose sprite or health bar made the frame; 0 for
    /// frames of other makers (particles). Copies of an entity carry their
    /// source's frame handles, so the render system takes a frame out of the
    /// list only for its owner.
    std::int64_t owner = 0;
};

}  // namespace zq
