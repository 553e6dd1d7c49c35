#pragma once
// The animation database of a stage: one flat map from animation key to
// entry, filled from the animation tables of the stage's texture groups, the
// tables read for every stage and the global table. An entry names a frame
// sheet by prefix and either a range of its frames (with optional `post`
// frames after it) or an explicit frame list; frame n of sheet "x" is the
// image "x_000n".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/name.hpp"
#include "framework/core/value.hpp"
#include "framework/engine/media.hpp"

namespace zq {

/// One animation: frames of one sheet, in the range form or the list form.
struct AnimationEntry {
    std::string prefix;       ///< sheet prefix
    int from = 1;             ///< range form: first frame, from 1
    int to = 1;               ///< range form: last frame, not below from
    std::vector<int> post;    ///< range form: frames played after the range
    std::vector<int> frames;  ///< list form when not empty: the frames in playing order

    /// Frames of one pass; at least 1 for a valid entry, 0 for a range that
    /// ends before it starts.
    std::size_t frame_count() const {
        if (!frames.empty()) return frames.size();
        return to < from ? 0 : static_cast<std::size_t>(to - from + 1) + post.size();
    }
    /// Sheet frame at `index` (from 1) of the sequence.
    int frame_at(std::size_t index) const;
    /// Seconds of one pass at the default rate.
    double duration() const { return static_cast<double>(frame_count()) / FPS; }

    friend bool operator==(const AnimationEntry&, const AnimationEntry&) = default;
};

/// Hash for string keys that also takes a string_view without a copy.
struct AnimationKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

/// Animation key -> entry.
using AnimationMap = std::unordered_map<std::string, AnimationEntry, AnimationKeyHash, std::equal_to<>>;

/// A sprite's prefix and name as interned names (an empty prefix stands for
/// none), for memos of what the key resolves to.
struct SpriteAnimationKey {
    Name prefix;
    Name name;
    bool has_prefix = false;
    friend bool operator==(const SpriteAnimationKey&, const SpriteAnimationKey&) = default;
};
struct SpriteAnimationKeyHash {
    std::size_t operator()(const SpriteAnimationKey& k) const {
        return k.prefix.hash() * 31 + k.name.hash() + k.has_prefix;
    }
};

/// A number no animation database has had before: with the database's
/// address it tells a sprite's memo whether it was written by this one.
std::uint64_t next_animation_generation();

/// The key a sprite asks for: prefix, "_" and name, or the name alone without a prefix.
std::string animation_key(const std::optional<Name>& prefix, Name name);

/// The image name of frame `frame` of sheet `prefix`: "prefix_0039".
std::string frame_image_name(std::string_view prefix, int frame);

/// The frame of `entry` shown `time` seconds after the start at `fps` frames
/// per second. A time before the start shows the first frame. A looping
/// animation wraps and counts passes; a single one holds its last frame and
/// reports 1 run from the end of its pass on. `entry` has at least one frame.
AnimationFrame animation_frame_at(const AnimationEntry& entry, double time, bool loop, double fps = FPS);

/// Runs and index of `entry` at `time`, as animation_frame_at gives them, and
/// the sheet frame at that index.
struct FramePosition {
    double runs = 0;
    int index = 1;
    int frame = 1;
};
/// Where `entry` stands `time` seconds after its start; see animation_frame_at.
FramePosition animation_position_at(const AnimationEntry& entry, double time, bool loop, double fps = FPS);

/// An entry from its record; none, with `error` set, when the record is not
/// one of the two forms (unknown fields are refused too).
std::optional<AnimationEntry> animation_entry_from(const Value& record, std::string& error);

/// Entries of one table text, or the reason the whole text was refused.
struct AnimationTableText {
    AnimationMap entries;
    std::optional<std::string> error;
    bool ok() const { return !error.has_value(); }
};

/// Reads an animation table ("return" and a map of key to entry, data mode).
/// With `global`, the text is the global table: a record whose one field
/// `animations` holds such a map. One bad entry refuses the whole text.
AnimationTableText read_animation_table(std::string_view text, bool global = false);

/// Where the tables lie.
struct AnimationFolders {
    /// Tables of group g in `animations/g/` and `animations/all/g/`; tables
    /// for every stage directly in `animations/all/`.
    std::filesystem::path animations;
    /// The global table's file; empty: none.
    std::filesystem::path global_table;
};

/// Texture groups whose tables lie in a folder of another name, from
/// `animations/groups.tbl` ({group = "folder", ...}); no file: none. Names
/// that are not plain folder names are left out and listed in `errors`.
std::map<std::string, std::string, std::less<>> read_group_folders(const std::filesystem::path& animations,
                                                                  std::vector<std::string>& errors);

/// The animation database filled from table files (*.tbl). Runs on the main
/// thread only; nothing is locked.
class AnimationTableDb final : public AnimationDb {
public:
    /// Its lines go to the logger "animation_db".
    AnimationTableDb(LogHub& logs, AnimationFolders folders);

    /// Adds every entry of the tables of `groups` (in order), of the tables
    /// for every stage and of the global table; a group without folders adds
    /// nothing. A file that cannot be read or holds a bad entry adds nothing
    /// and is logged as an error; the errors are also returned. A later entry
    /// of the same key replaces the earlier one. "LOCALE" in a group name
    /// stands for `locale`. The time taken is logged under "animations".
    std::vector<std::string> load(const std::vector<std::string>& groups);
    /// Drops every entry; the next load fills the map again.
    void unload_all();

    std::optional<AnimationFrame> fn(std::string_view name, double time, bool loop,
                                     std::optional<double> fps = std::nullopt) const override;
    /// As fn, with the image as an interned name. The frames of loaded tables
    /// are interned at load, so this makes no string; entries written into
    /// `db` directly are interned on their first use.
    std::optional<InternedFrame> frame(std::string_view name, double time, bool loop,
                                       std::optional<double> fps = std::nullopt) const override;
    /// As frame; the entry a sprite's key names is remembered, so asking
    /// again every tick builds and hashes no string.
    std::optional<InternedFrame> sprite_frame(const std::optional<Name>& prefix, Name name, double time, bool loop,
                                              std::optional<double> fps = std::nullopt) const override;
    /// As sprite_frame; a memo written since the last unload skips the key's lookup.
    std::optional<InternedFrame> sprite_frame_memo(const std::optional<Name>& prefix, Name name, double time, bool loop,
                                                   std::optional<double> fps, SpriteFrameMemo& memo) const override;
    std::optional<AnimationFrame> fni(const Value& animation, double time, bool loop,
                                      std::optional<double> fps = std::nullopt) const override;
    std::optional<double> duration(std::string_view name) const override;
    bool has_animation(std::string_view name) const override;

    /// The map itself: the skeletal runtime and the level editor add or
    /// replace entries directly; entries leave only through unload_all, as
    /// sprite_frame keeps pointers to them.
    AnimationMap db;
    /// Seconds per simulation tick; the game screen sets it when it forces a rate.
    double tick_length = 1.0 / FPS;
    /// The current locale, put in place of "LOCALE" in group names at load.
    std::string locale = "en";

private:
    void load_folder(const std::filesystem::path& dir, std::vector<std::string>& errors);
    void load_file(const std::filesystem::path& file, bool global, std::vector<std::string>& errors);
    void report_once(const std::string& text) const;
    /// The interned image name of frame `frame` of sheet `prefix`, interning
    /// it (and the frames below it) when it is not yet.
    Name sheet_image(const std::string& prefix, int frame) const;
    void intern_frames(const AnimationEntry& entry) const;

    Logger m_log;
    AnimationFolders m_folders;
    /// Groups kept in a folder of another name.
    std::map<std::string, std::string, std::less<>> m_group_folders;
    /// Lookup failures already logged since the last unload, so a sprite that
    /// asks every tick logs once.
    mutable std::unordered_set<std::string, AnimationKeyHash, std::equal_to<>> m_reported;
    /// Image names by sheet prefix and frame number (element 0 unused).
    /// Names depend on the prefix and the number only, so an entry replaced
    /// in `db` never finds a stale name here.
    mutable std::unordered_map<std::string, std::vector<Name>, AnimationKeyHash, std::equal_to<>> m_sheets;
    /// What sprite_frame found for a prefix and a name, and the sheet of the
    /// entry's prefix when it was found.
    struct Found {
        const AnimationEntry* entry = nullptr;
        const std::string* sheet_prefix = nullptr;
        const std::vector<Name>* sheet = nullptr;
    };
    mutable std::unordered_map<SpriteAnimationKey, Found, SpriteAnimationKeyHash> m_found;
    /// Changes whenever m_found is emptied; unique across databases, so a
    /// memo of a database gone never matches one made at its address.
    std::uint64_t m_generation;
    Found* find_sprite(const std::optional<Name>& prefix, Name name) const;
    std::optional<InternedFrame> frame_of(Found& found, const std::optional<Name>& prefix, Name name, double time,
                                          bool loop, std::optional<double> fps) const;
};

}  // namespace zq
