#pragma once
// Image atlases: the description file format, and the database that loads
// texture groups with use counts and finds frames by name.
//
// A description file `<group>.atlas` lists the atlas images of one texture
// group and the frames packed into each:
//
//   zq-atlas 1
//   atlas go_towers_1.png 1024 512 1
//   frame tower_archer_0001 4 0 60 72 64 80 2 4 2 4 0.5 0.15
//
// `atlas FILE W H REF_SCALE` opens an atlas image (a PNG beside the file);
// `frame NAME X Y W H SIZE_W SIZE_H TRIM_L TRIM_T TRIM_R TRIM_B ANCHOR_X ANCHOR_Y`
// places a frame in the last atlas: its packed rectangle, its untrimmed size,
// the pixels cut from each side, and its anchor as fractions of the
// untrimmed size (x from the left, y from the bottom). Lines starting with
// '#' and empty lines are ignored.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/gfx_types.hpp"

namespace zq {

class Renderer;
struct TextureWrite;

/// One frame of an atlas.
struct AtlasFrame {
    std::string name;
    std::size_t atlas = 0;  ///< index into the description's atlases
    PixelRect rect;              ///< packed rectangle in the atlas, pixels
    PixelSize size;         ///< untrimmed size, pixels
    double trim_l = 0, trim_t = 0, trim_r = 0, trim_b = 0;
    double anchor_x = 0.5, anchor_y = 0.5;
    double ref_scale = 1;     ///< from its atlas
    TextureId texture = 0;    ///< set when its group is loaded with a renderer
    std::string atlas_file;   ///< file of its atlas image
    PixelSize atlas_size;     ///< size of its atlas image
    std::string group;        ///< texture group it came from
};

/// One atlas image of a description.
struct AtlasImage {
    std::string file;  ///< relative to the description's folder
    PixelSize size;
    double ref_scale = 1;
};

/// A parsed description file.
struct AtlasDescription {
    std::vector<AtlasImage> atlases;
    std::vector<AtlasFrame> frames;
};

/// A description or why it was refused, with the line.
struct AtlasParse {
    AtlasDescription description;
    std::optional<std::string> error;
};

/// Reads a description text. Refuses unknown lines, a frame before any
/// atlas, a frame outside its atlas, bad numbers, and atlas files that are
/// absolute or leave the folder.
AtlasParse parse_atlas_description(std::string_view text);
/// The text of a description; parsing it gives the description back.
std::string write_atlas_description(const AtlasDescription& description);

/// Every atlas packed by the placeholder generator keeps a white block in
/// its top-left corner; health bars and other untextured frames draw this
/// region of whatever atlas is bound (one quad serves every atlas size).
inline constexpr PixelRect kCornerDotQuad{1, 1, 2, 2};
/// Atlas file name of the placeholder frame (no file has it: names in
/// descriptions cannot hold ':').
inline constexpr std::string_view kPlaceholderAtlas = "zq:placeholder";
/// Side of that white block, pixels.
inline constexpr int kCornerDotBlock = 4;

/// Reads an image file into pixels without a renderer, so any thread may run
/// it; none leaves the file to Renderer::load_texture.
using ImageDecoder = std::optional<RgbaImage> (*)(const std::string& path);
/// Reads an image file of a known size straight into `size.h` rows `pitch`
/// bytes apart, on any thread; false when it cannot (the rows may be written).
using ImageDecoderInto = bool (*)(const std::string& path, PixelSize size, std::uint8_t* pixels, int pitch);
/// Readies, on any thread, memory of `bytes` the renderer is about to ask for.
using MemoryReadier = void (*)(std::size_t bytes);
/// Decoding atlas images straight into the textures that show them.
struct InPlaceDecoder {
    ImageDecoderInto decode = nullptr;
    MemoryReadier ready = nullptr;  ///< none: nothing readied
};

/// A group's description read and its atlas images decoded away from its
/// database, on any thread; AtlasDb::load_prepared loads it.
struct PreparedAtlasGroup {
    std::string group;
    std::filesystem::path file;       ///< the description file
    std::optional<std::string> why;   ///< why the description cannot be used
    AtlasDescription description;
    std::vector<std::optional<RgbaImage>> images;  ///< by atlas; none: loaded by the renderer
    /// By atlas, when textures were made for writing in place: the texture
    /// (0: none) and whether its image was written into it.
    std::vector<TextureId> written_textures;
    std::vector<bool> written;
    /// Atlas images neither decoded nor written are read when a frame of
    /// theirs is first drawn, not at the load.
    bool when_drawn = false;
};

/// Reads `folder`/<group>.atlas and decodes its atlas images with `decode`
/// (none: no image decoded).
PreparedAtlasGroup prepare_atlas_group(const std::filesystem::path& folder, std::string_view group,
                                       ImageDecoder decode);
/// Writes the atlas images of a described group (from `folder`) into the
/// textures `writes` gives by atlas (texture 0: none), on any thread; an image
/// without a texture, or that `decode_into` cannot write, is decoded with
/// `decode` (none: left to the renderer).
void write_atlas_images(PreparedAtlasGroup& prepared, const std::filesystem::path& folder,
                        const std::vector<TextureWrite>& writes, ImageDecoderInto decode_into, ImageDecoder decode);

/// Hash of string keys that takes a string_view without copying.
struct AtlasKeyHash {
    using is_transparent = void;
    /// Hash of the characters.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

/// Texture groups by name, frames by name. Main thread only.
class AtlasDb {
public:
    /// Groups are read from `folder`/<group>.atlas; textures are made with
    /// `renderer` (none: frames without textures, for tools and tests),
    /// which must outlive the database. Lines go to the logger "image_db".
    AtlasDb(LogHub& logs, std::filesystem::path folder, Renderer* renderer = nullptr);
    /// Frees every texture it made.
    ~AtlasDb();
    AtlasDb(const AtlasDb&) = delete;
    AtlasDb& operator=(const AtlasDb&) = delete;

    /// Loads `group` or counts one more use of it. A group that cannot be
    /// read is logged and loads nothing; the reason is returned. With
    /// `when_drawn` its atlas images are read when a frame of theirs is first
    /// drawn (Renderer::load_texture_when_drawn); without it, a group loaded
    /// so before has the images no frame has drawn yet read now.
    std::optional<std::string> load_group(std::string_view group, bool when_drawn = false);
    /// load_group with the description and images made beforehand (from this
    /// database's folder); a group loaded already counts one more use. The
    /// decoded images stay with the caller, to let go of where it suits; the
    /// textures written in place are ended and kept, or freed when unused.
    std::optional<std::string> load_prepared(PreparedAtlasGroup&& prepared);
    /// The folder groups are read from.
    const std::filesystem::path& folder() const { return m_folder; }
    /// Counts one use less; at none the group's frames and textures go. An
    /// unknown group does nothing.
    void release_group(std::string_view group);
    /// Uses of a group; 0 when not loaded.
    int use_count(std::string_view group) const;

    /// The frame called `name`. A missing one is logged once per name (until
    /// the loaded groups change) and answered with the placeholder frame,
    /// never none.
    const AtlasFrame& get(std::string_view name) const;
    /// The frame, or none without a log.
    const AtlasFrame* find(std::string_view name) const;
    /// The placeholder: a magenta and black checker, 16 x 16.
    const AtlasFrame& placeholder() const { return m_placeholder; }
    /// The texture of a loaded atlas image by its file name (as in the
    /// description); 0 when no loaded group has it.
    TextureId atlas_texture(std::string_view file) const;
    /// Names asked for that no group holds, in order of first request.
    const std::vector<std::string>& missing() const { return m_missing; }
    /// Number of frames loaded.
    std::size_t size() const { return m_index.size(); }
    /// Changes whenever a group is loaded or released, so caches of frame
    /// pointers know to start over.
    std::uint64_t generation() const { return m_generation; }

private:
    struct Group {
        int uses = 0;
        std::vector<std::unique_ptr<AtlasFrame>> frames;
        std::vector<TextureId> textures;
        std::vector<std::string> files;
    };
    void reindex();
    /// Adds a group just loaded to the indexes as reindex would place it.
    void index_group(const std::string& name, const Group& g);

    Logger m_log;
    std::filesystem::path m_folder;
    Renderer* m_renderer;
    std::map<std::string, Group, std::less<>> m_groups;
    std::unordered_map<std::string, const AtlasFrame*, AtlasKeyHash, std::equal_to<>> m_index;
    struct AtlasTexture {
        TextureId texture = 0;
        std::string_view group;  ///< the key of its group in m_groups
    };
    std::unordered_map<std::string, AtlasTexture, AtlasKeyHash, std::equal_to<>> m_atlas_textures;
    AtlasFrame m_placeholder;
    std::uint64_t m_generation = 0;
    mutable std::unordered_map<std::string, bool, AtlasKeyHash, std::equal_to<>> m_reported;
    mutable std::vector<std::string> m_missing;
};

/// The checker image of the placeholder frame.
RgbaImage placeholder_image();

}  // namespace zq
