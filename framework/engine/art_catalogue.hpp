#pragma once
// Every image name the game's data refers to, with the texture group it
// belongs to and the family that decides how its placeholder looks. Read
// from animation tables (each frame of each entry), sprite names of
// templates and level data, the image keys of layout templates and the part
// images of skeleton definitions.

#include <filesystem>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/gfx_types.hpp"

namespace zq {

/// How a placeholder is drawn.
enum class ArtFamily : std::uint8_t { unit, tower, bullet, decal, gui };

/// Name of a family ("unit" ...).
std::string_view art_family_name(ArtFamily f);

/// Where one piece of a skeletal figure (a head, a body, a limb) stands in
/// the first frame that shows the figure whole: its pivot in skeleton units
/// (y down), its scale and turn there, and its part's pivot offset.
struct ArtPiece {
    std::string name;
    double x = 0, y = 0, sx = 1, sy = 1, r = 0;
    double ox = 0, oy = 0;
};

/// One image to make.
struct ArtImage {
    std::string name;
    std::string group;
    ArtFamily family = ArtFamily::decal;
    PixelSize size;  ///< 0 x 0: the family's size
    int frame = 0;   ///< frame number within its sheet; 0: not a frame
    /// The animation key the frame plays in (the first by name when several
    /// share it), and its place there: `phase` of `phases` (0-based).
    std::string animation = {};
    int phase = 0;
    int phases = 0;
    /// A part of a skeletal figure: every piece of the figure, itself among
    /// them, so the pieces are cut from one whole figure. Empty otherwise.
    std::vector<ArtPiece> pieces = {};
    /// Where in its image the figure stands, from the image's centre (pixels,
    /// y down): a stage object set at the stage's centre but tapped elsewhere.
    float place_x = 0, place_y = 0;
    /// A skeleton's part: the scale its skeleton first shows it at (a part
    /// drawn at a size of its own is made that much smaller).
    float shown_sx = 1, shown_sy = 1;
    /// What the layouts show the image for: "on" or "off" (a toggle's
    /// value), "focus" (a control's focus image); empty when they name it
    /// for none of these or for several.
    std::string state = {};
};

/// A stage's background: the reference stage (1024 x 768 world units, one
/// pixel a unit) with a band of ground all round, centred on the stage's
/// centre where the level data sets it. The band is as wide as the widest
/// view any window shows with the camera panned to a side (a 4:3 phone
/// shows 234.7 units past each edge, a 16:9 or wider window 170.7) and as
/// tall as the strongest screen shake of the stages moves the picture at
/// the reference height (4 x 18 pixels).
inline constexpr int k_ground_bleed_x = 236;
inline constexpr int k_ground_bleed_y = 72;
inline constexpr PixelSize k_background_size{1024 + 2 * k_ground_bleed_x, 768 + 2 * k_ground_bleed_y};

/// The centre lines of a stage's path lanes, in world units (y up).
using RoadLines = std::vector<std::vector<std::pair<float, float>>>;

/// A thing a stage's level data sets on its ground: the template that makes
/// it and where it stands (world units, y up). A thing the data sets at the
/// stage's centre but taps elsewhere stands where its tap rectangle is.
struct ArtDecoration {
    std::string template_name;
    float x = 0, y = 0;
    float w = 0, h = 0;  ///< its tap rectangle's size; 0: none
    bool flip = false;
    /// Moved from the stage's centre to where it is tapped, its skeleton's
    /// parts drawn there in their own images (see ArtImage::place_x).
    bool placed_by_parts = false;
};

/// Names by texture group.
class ArtCatalogue {
public:
    /// Walks `folder` (recursively) for data files (*.tbl). Files under an
    /// `animations` folder are animation tables of the group named by their
    /// sub-folder (`animations/<group>/`, `animations/all/<group>/`; tables
    /// directly in `animations/all/` and global tables go to "common");
    /// level data (`levelNN_*.tbl`) goes to the group "levelNN"; any other
    /// file is read for sprite and layout image names, group "gui" for
    /// layout keys and "common" for sprites; layout templates (*.zui) give
    /// the images their text names, group "gui". Skeletons under an
    /// `exoskeletons` folder are read in the form the skeletal runtime picks
    /// (`.exo3`, `.exo`, `.tbl`, the first that exists); their part images go
    /// to the group of their sub-folder, else of the stage their name starts
    /// with ("stage_7_..." -> "go_stage07"), else "exoskeletons". A stage's
    /// path file (`levelNN_paths.tbl`) gives its background its roads. The
    /// figure book (`art/` at the top) is no image list and is skipped.
    /// Unreadable files are listed in errors and skipped.
    void collect(const std::filesystem::path& folder);
    /// Adds one name (a known name keeps its first group).
    void add(ArtImage image);
    /// Resolves sprite names that are animation keys into their frames;
    /// call after every collect.
    void finish();

    /// The family a name belongs to (by its words, else its group).
    static ArtFamily family_for(std::string_view name, std::string_view group);
    /// The family of the frames of animation `key` on sheet `prefix`: the
    /// sheet's, unless its name has no family's words, its group makes it a
    /// decal and the key names a unit (not a hit or effect of one).
    static ArtFamily family_of_frames(std::string_view prefix, std::string_view key, std::string_view group);

    /// Every image, by name.
    const std::map<std::string, ArtImage, std::less<>>& images() const { return m_images; }
    /// Names of one group, sorted.
    std::vector<const ArtImage*> group(std::string_view group) const;
    /// The roads a background group's stage walks (none: empty).
    const RoadLines& roads(std::string_view group) const;
    /// The things a background group's stage sets on its ground, in the
    /// order of its level data (none: empty).
    const std::vector<ArtDecoration>& decorations(std::string_view group) const;
    /// Group names, sorted.
    std::vector<std::string> groups() const;
    /// Every animation key met, with the image names of its frames.
    const std::map<std::string, std::vector<std::string>, std::less<>>& animations() const { return m_animations; }
    /// Every skeleton read, with the image names of its parts.
    const std::map<std::string, std::vector<std::string>, std::less<>>& skeleton_parts() const { return m_skeleton_parts; }
    /// Files refused, with why.
    const std::vector<std::string>& errors() const { return m_errors; }

private:
    void read_file(const std::filesystem::path& file, const std::filesystem::path& root);
    void read_skeleton(const std::filesystem::path& stem, const std::filesystem::path& root);
    void read_layout(const std::filesystem::path& file);
    void add_animation(const std::string& key, const std::string& prefix, const std::vector<int>& frames,
                       const std::string& group);

    std::map<std::string, ArtImage, std::less<>> m_images;
    /// Animation key -> its frame image names (for sprite names that are keys).
    std::map<std::string, std::vector<std::string>, std::less<>> m_animations;
    /// Group folders of each animation folder met (see read_group_folders).
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> m_group_folders;
    /// Road lines by background group, from the stages' path files.
    std::map<std::string, RoadLines, std::less<>> m_roads;
    /// Things on each background group's ground, their places resolved in finish().
    std::map<std::string, std::vector<ArtDecoration>, std::less<>> m_decorations;
    /// Templates' tap rectangles (x, y, w, h) and bases, for the things above.
    std::map<std::string, std::array<float, 4>, std::less<>> m_click_rects;
    std::map<std::string, std::string, std::less<>> m_bases;
    /// Templates' skeletal sprite prefixes, and each skeleton's part images.
    std::map<std::string, std::string, std::less<>> m_exo_prefixes;
    std::map<std::string, std::vector<std::string>, std::less<>> m_skeleton_parts;
    /// The words of templates' `extra` records: the templates they call up.
    std::map<std::string, std::vector<std::string>, std::less<>> m_extras;
    /// Sprite names waiting to be resolved, with their group.
    std::vector<std::pair<std::string, std::string>> m_sprites;
    std::vector<std::string> m_errors;
};

}  // namespace zq
