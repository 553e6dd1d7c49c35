#pragma once
// The skeletal runtime: skeletons read from their files under one base
// folder, their frames registered by name ("%s_%s_%04d") and shared by every
// sprite that shows them, and each stage-loaded animation entered in the
// animation database as a plain frame range, so sprites play skeletons like
// sheets. Uses are counted per user: the stage's loads and the views'
// loads are released separately, so neither can keep the other's use.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/skeletal_files.hpp"

namespace zq {

struct Entity;
struct Sprite;

/// What a view gets when it loads a skeleton: its animations by key (as the
/// animation database would hold them) and the most entries of one frame.
struct SkeletalViewLoad {
    AnimationMap animations;
    std::size_t max_entries = 0;
};

/// The program's one skeletal runtime. Main thread only; nothing is locked.
class SkeletalRuntime final : public SkeletalDb {
public:
    /// Group a stage's named skeletons are loaded under.
    static constexpr std::string_view k_required_group = "required_exoskeletons";
    /// Most hide patterns one sprite may hold.
    static constexpr std::size_t k_max_hide_patterns = 8;

    /// Files under `base` (directly, or in one folder per texture group);
    /// stage loads enter their animations into `animations` when given.
    /// Lines go to the logger "exoskeletons".
    SkeletalRuntime(LogHub& logs, std::filesystem::path base, AnimationMap* animations = nullptr);

    /// Where stage loads enter their animations from now on; none: nowhere.
    void set_animations(AnimationMap* animations) { m_animations = animations; }

    /// Loads every skeleton file of each group's folder `<base>/<group>`
    /// (names in file-name order) under that group; a group without a folder
    /// loads nothing.
    void load_groups(const std::vector<std::string>& groups);
    /// Loads `names` from `<base>` or `<base>/<folder>` for the stage, under
    /// `group`. A name already held by the stage is only warned about; one
    /// held only by views gains the stage's use and its animation entries.
    /// A name without a file is logged and skipped.
    void load(const std::vector<std::string>& names, std::string_view group, std::string_view folder = {});
    /// Loads `name` from `<base>` (or `<group>/<file>` from a group's folder)
    /// for a view and adds one view use; its animations stay out of the
    /// animation database. None when no file holds it.
    std::optional<SkeletalViewLoad> load_zui(std::string_view name);
    /// Releases one use: a view's while views hold it, else the stage's.
    void unload(std::string_view name);
    /// Releases the stage's use of every skeleton loaded under `group`.
    void unload_group(std::string_view group);
    /// Releases the stage's use of every skeleton; views keep theirs.
    void unload_all();

    std::shared_ptr<const SkeletalFrame> f(std::string_view name) const override;

    /// The attach point `point` of sprite `sprite_id` (from 1) as last drawn:
    /// x, y, r, sx, sy. None, logged, when the sprite, its skeleton or the
    /// point is missing; none, quietly, before the point was first drawn.
    std::optional<std::array<double, 5>> get_last_attach_point_xform(const Entity& entity, int sprite_id,
                                                                     std::string_view point) const;

    /// Hides, on `sprite` only, the parts whose image name contains `pattern`;
    /// at most 8 patterns. Each of the four logs "sprite missing" without a sprite.
    void hide_parts_with_string(Sprite* sprite, std::string_view pattern) const;
    /// Removes one hide pattern.
    void show_parts_with_string(Sprite* sprite, std::string_view pattern) const;
    /// Removes every hide pattern.
    void show_all_parts(Sprite* sprite) const;
    /// Whether the pattern is set on the sprite.
    bool is_hiding_parts_with_string(const Sprite* sprite, std::string_view pattern) const;

    /// The loaded skeleton `name`; none when it is not loaded.
    const SkeletalDefinition* find(std::string_view name) const;
    /// Uses of `name` by the stage and by views together; 0 when not loaded.
    int use_count(std::string_view name) const;
    /// Frames registered now.
    std::size_t frame_count() const { return m_frames.size(); }

private:
    struct Loaded {
        SkeletalDefinition definition;
        std::string group;
        bool is_zui = false;  ///< first loaded for a view
        int stage_uses = 0;   ///< 0 or 1: stage loads of a held name only warn
        int view_uses = 0;
    };
    using LoadedMap = std::map<std::string, Loaded, std::less<>>;

    std::optional<SkeletalDefinition> read(std::string_view name, const std::filesystem::path& folder) const;
    void register_frames(const SkeletalDefinition& d);
    void enter_animations(std::string_view name, const SkeletalDefinition& d);
    void release(LoadedMap::iterator it, bool stage);

    Logger m_log;
    std::filesystem::path m_base;
    AnimationMap* m_animations = nullptr;
    LoadedMap m_loaded;
    std::unordered_map<std::string, std::shared_ptr<const SkeletalFrame>, AnimationKeyHash, std::equal_to<>> m_frames;
    /// Unknown frame names already logged since the last load or unload, so
    /// a sprite that asks every tick logs once.
    mutable std::unordered_set<std::string, AnimationKeyHash, std::equal_to<>> m_reported;
};

/// Whether `name` may name a file or folder under the base folder: not
/// empty, no separator, not "." or "..".
bool is_plain_skeletal_name(std::string_view name);

}  // namespace zq
