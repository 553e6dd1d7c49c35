#pragma once
// One-time import of earlier editions' saves (phone preferences, desktop
// slot files) and the rebuilding of a slot from restore data.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/file_io.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/persist/storage.hpp"
#include "framework/persist/storage_mappings.hpp"

namespace zq {

/// The platform's side of the legacy saves. Each call may answer
/// "unavailable" (none, with the reason in `error`).
class LegacySources {
public:
    virtual ~LegacySources() = default;
    /// The phone's user defaults as property-list text.
    virtual std::optional<std::string> user_defaults(std::string* error) = 0;
    /// A legacy desktop slot file's bytes as a slot-shaped record.
    virtual TablePtr parse_desktop_slot(std::string_view bytes, std::string* error) = 0;
};

/// The answer of every platform without those facilities (Linux among them).
class UnavailableLegacySources final : public LegacySources {
public:
    std::optional<std::string> user_defaults(std::string* error) override;
    TablePtr parse_desktop_slot(std::string_view bytes, std::string* error) override;
};

/// Property-list text to nested tables; none when it does not parse.
using PlistReader = std::function<TablePtr(std::string_view text)>;

/// Where the import runs and what it reads.
struct LegacyImportConfig {
    /// On Android the edition's records stand one level down, under this key
    /// (empty: the records are at the top).
    std::string android_edition_key;
    /// The legacy desktop import runs only for the first edition on desktop.
    bool first_edition_desktop = false;
    /// Largest legacy file read, in bytes.
    std::size_t max_bytes = 524288;
};

/// A slot rebuilt from restore data.
struct RestoredSlot {
    TablePtr slot;
    /// True when the data gives gems only.
    bool gems_only = false;
};

/// Merges `from` into `into` without losing anything `from` holds: keys
/// `into` lacks are copied, tables are merged key by key, of two numbers
/// the larger stays, and other values of `into` stay.
void merge_keeping_progress(Table& into, const Table& from);

/// The imports; logs under "storage".
class LegacyImport {
public:
    LegacyImport(Storage& storage, const StorageMappings& mappings, LegacySources& sources, PlistReader plist,
                 FileSystem& files, LogHub& hub, LegacyImportConfig config = {});

    /// Imports the preferences once ("NSUserDefaults" or an absolute file
    /// path); the mark is written only after every slot was saved. True when
    /// the mark is set at the end.
    bool import_plist(std::string_view source);
    /// Repairs hero names in slots imported by the listed builds; true when
    /// the mark named one of them.
    bool patch_applied(const TablePtr& global, std::string_view source);
    /// Imports the legacy desktop slot files of `folder` once.
    bool import_dotnet(const std::filesystem::path& folder);
    /// A new slot from checked restore data; none when the data is invalid.
    std::optional<RestoredSlot> restore_slot(const Value& data);

private:
    TablePtr slot_for_import(int index, bool force);
    std::optional<std::string> read_plain_file(const std::filesystem::path& path, bool& missing);

    Storage& m_storage;
    const StorageMappings& m_mappings;
    LegacySources& m_sources;
    PlistReader m_plist;
    FileSystem& m_files;
    Logger m_log;
    LegacyImportConfig m_config;
};

/// Restore data fetched from `url`: accepted only over https from a host of
/// `allowed_hosts` (exact, lower case), read as a saved table (never run),
/// within small limits. None, with the reason in `error`, otherwise.
TablePtr parse_restore_text(std::string_view url, std::string_view text, const std::vector<std::string>& allowed_hosts,
                            std::string* error);

/// Why restore data is refused (types and bounds); empty when it is sound.
/// A stage count beyond the game's last stage is sound: the restore clamps it.
std::string check_restore_data(const Value& data);

}  // namespace zq
