#pragma once
// Readers of the three skeletal file forms. Each turns one file's text into
// a skeleton and its frames as flat entry lists, converted once so drawing
// a frame is a loop over entries:
//   <name>.exo3  the loaded record itself, in the nested-table notation;
//   <name>.exo   a text form, one record per line;
//   <name>.tbl   a definition in the nested-table notation (parts by name,
//                transforms as records), converted here.
// Texts are read by the strict notation reader in data mode; nothing in
// them is run.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/engine/media.hpp"

namespace zq {

/// One animation of a skeleton: its frames in playing order.
struct SkeletalAnimation {
    std::string name;
    std::vector<std::shared_ptr<const SkeletalFrame>> frames;
};

/// A skeleton with its animations, as read from one file.
struct SkeletalDefinition {
    std::shared_ptr<const Skeleton> skeleton;
    std::vector<SkeletalAnimation> animations;
    std::optional<double> fps;                      ///< carried, not used for playing
    std::optional<double> part_scale_compensation;  ///< carried, not applied when drawing
    /// Other one-value records of the text form, by their word.
    std::map<std::string, std::string, std::less<>> fields;

    /// Most entries in any one frame (a view sizes its sprite batch by it).
    std::size_t max_entries() const;
};

/// A read definition, or why the whole file was refused, and what was odd
/// but left out (a line or placement that cannot be drawn).
struct SkeletalRead {
    std::optional<SkeletalDefinition> definition;
    std::string error;
    std::vector<std::string> warnings;
    bool ok() const { return definition.has_value(); }
};

/// The file forms, in the order they are tried for one name.
enum class SkeletalForm { exo3, exo, definition };

/// File extension of a form, without the dot ("exo3", "exo", "tbl").
std::string_view skeletal_extension(SkeletalForm form);

/// The name a frame is registered under: skeleton, animation and frame
/// number from 1, "%s_%s_%04d".
std::string skeletal_frame_name(std::string_view skeleton, std::string_view animation, int frame);

/// Reads one file's text of `form` for the skeleton `name` (which names its
/// frames and is not written inside the file).
SkeletalRead read_skeletal_text(SkeletalForm form, std::string_view name, std::string_view text);

/// Converts a definition record (the `.tbl` form once read) for `name`.
/// Parts are numbered in the record's key order, attach points by first
/// appearance; within a frame part entries come before attach entries.
SkeletalRead convert_skeletal_definition(std::string_view name, const Value& record);

}  // namespace zq
