#pragma once
// Loading an item's texture and sound groups: the texture scale from the art
// set's height, the search through asset fallbacks and override folders,
// and the release rows that undo exactly what a load did.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/shell/director_services.hpp"

namespace zq {

/// Where art lies besides the target folder: a folder and its art set.
struct AssetFallback {
    std::string path;
    std::string texture_size;
};

/// The folders and names every texture lookup uses.
struct ArtFolders {
    std::string assets_game_target;        ///< the game's assets for this target
    std::vector<AssetFallback> fallback;   ///< searched in order when a group is missing
    std::vector<std::string> overrides;    ///< feature table `overrides`: "_ov" subfolder names
};

/// The scale at which art of reference height `ref_res` loads: `ref_res` over
/// the height of the art set named by `texture_size` (or `forced`), the part
/// before the first "_", divided by the set's factor for `item_name`. Logged
/// at debug level. 1 when the set has no known height.
double texture_scale(std::string_view texture_size, std::string_view item_name, double ref_res,
                     const std::optional<std::string>& forced, const Logger& log);

/// One release that undoes one load.
struct ReleaseRow {
    enum class Kind : std::uint8_t { texture, sound };
    Kind kind = Kind::texture;
    std::string name;
    double scale = 1;  ///< textures: the scale the group was loaded at
    friend bool operator==(const ReleaseRow&, const ReleaseRow&) = default;
};

/// Loads groups through the injected databases and says how to undo it.
class GroupLoader {
public:
    /// The databases must outlive the loader; lines go to the logger "director".
    GroupLoader(LogHub& logs, TextureGroups& textures, SoundGroups& sounds, ArtFolders folders);

    /// Loads texture groups (queued or at once) from the first folder that
    /// holds each, at the scale of `ref_height` (1 without one). "LOCALE" in
    /// a name is replaced by `locale`. Returns one release row per group.
    /// With `when_drawn` (a screen that shows few of its groups' frames at a
    /// time) queued groups have their atlas images read when a frame of
    /// theirs is first drawn.
    std::vector<ReleaseRow> load_textures(const std::vector<std::string>& groups, std::string_view texture_size,
                                          std::optional<double> ref_height, bool queue, std::string_view item_name,
                                          std::string_view locale = {}, bool when_drawn = false);
    /// Queues sound groups with one source mode for all (none: the data's).
    std::vector<ReleaseRow> load_sounds(const std::vector<std::string>& groups,
                                        const std::optional<std::string>& audio_mode);
    /// Undoes the rows in order.
    void release(const std::vector<ReleaseRow>& rows);
    /// The folder a group loads from and the art set forced by a fallback.
    std::pair<std::string, std::optional<std::string>> find_folder(const std::string& group,
                                                                   std::string_view texture_size) const;

private:
    std::string with_overrides(std::string folder, const std::string& group) const;

    Logger m_log;
    TextureGroups& m_textures;
    SoundGroups& m_sounds;
    ArtFolders m_folders;
};

/// `name` with every "LOCALE" replaced by `locale`.
std::string with_locale(std::string name, std::string_view locale);

}  // namespace zq
