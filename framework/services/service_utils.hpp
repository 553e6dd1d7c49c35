#pragma once
// What the platform services share besides the request queue: where the
// desktop builds' native libraries lie, the file and folder pickers, and
// the delivery of a rewarded ad's rewards into the active slot.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// How the program runs, as the library rules need it.
struct LibraryPlatform {
    std::string os;      ///< "Windows", "OS X", "iOS", "Linux", "Android" ...
    bool fused = false;  ///< packaged as one executable
    bool debug_build = false;
    std::string arch{};         ///< processor architecture, for debug Windows builds
    std::string source_base{};  ///< the folder that holds the program's source folder
};

/// The folder of the native libraries; empty for the system's own search,
/// nothing for an unknown system.
std::optional<std::string> library_path(const LibraryPlatform& p);
/// The file to load for a library name.
std::string library_file(const LibraryPlatform& p, const std::string& name);

/// Options of the pickers.
struct PickerOptions {
    std::string title{};
    std::string dir{};
    std::vector<std::string> extensions{};
    std::string filter_name = "Files";
};
/// A picked path, or why there is none.
struct PickResult {
    std::optional<std::string> path;
    std::string error;
};
/// The file picker. This platform has no dialog: nothing, and the reason.
PickResult pick_file(const PickerOptions& options, const std::string& os);
/// The folder picker. This platform has no dialog: nothing, and the reason.
PickResult pick_dir(const PickerOptions& options, const std::string& os);
/// The Windows filter list of the file dialog: label and pattern pairs.
std::vector<std::pair<std::string, std::string>> file_dialog_filters(const PickerOptions& options);

/// Reads a string from a native function that fills a caller's buffer and
/// answers the bytes written; the count is clamped to 0 .. size. A size of
/// 0 means 512.
std::string native_func_string(const std::function<long(char* buffer, std::size_t size)>& fill, std::size_t size = 0);

/// The active slot as reward delivery needs it.
struct RewardSlot {
    std::function<TablePtr()> load;             ///< the active slot; null when none
    std::function<void(bool cloud_sync)> save;  ///< saves it
};
/// Adds a rewards record ({items = {...}, crowns = n, gems = n}) to the
/// active slot and saves it with cloud sync.
void deliver_rewards(const Value& rewards, const RewardSlot& slot, const Logger& log);

}  // namespace zq
