#pragma once
// The storage back-end: whole saved-table files of the save folder, with the
// text and the table of each file kept in memory so an unchanged record is
// neither parsed nor written twice.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "framework/core/file_io.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// Seconds since the epoch; tests pass a fixed one.
using WallClock = std::function<std::int64_t()>;
/// The system clock.
std::int64_t system_seconds();
/// A time as local `%y%m%d%H%M%S` (12 digits), as dated file names carry it.
std::string local_stamp(std::int64_t seconds);

/// Bounds on every text read back from the save folder.
struct SaveLimits {
    std::size_t max_bytes = 4u << 20;
    std::size_t max_depth = 48;
    /// Bytes per write call of a durable write.
    std::size_t write_chunk = 65536;
};

/// What load_file gave: `ok` false is a failure; ok with no table is a file
/// whose text holds none.
struct IoLoad {
    bool ok = false;
    TablePtr table;
};

/// The operations every storage back-end offers. File names are base names
/// without folder or extension.
class StorageIo {
public:
    virtual ~StorageIo() = default;
    /// The file's table, the cached one unless `force_load`.
    virtual IoLoad load_file(const std::string& name, bool force_load) = 0;
    /// True when the file holds the table's text afterwards.
    virtual bool write_file(const std::string& name, const TablePtr& table) = 0;
    /// Removes the file and forgets it.
    virtual bool remove_file(const std::string& name) = 0;
    /// Makes the writes so far durable.
    virtual bool commit() = 0;
    /// Advances a back-end that works over time.
    virtual void update(double dt) { (void)dt; }
    /// Whether the back-end works on files now.
    virtual bool is_busy() const { return false; }
    /// Whether written files wait for a commit.
    virtual bool is_pending() const { return false; }

    /// Caches a table for a file that has none, so every later load gives
    /// that one table; nothing is written.
    virtual void share(const std::string& name, const TablePtr& table) = 0;
    /// Moves a file to another name, keeping its bytes; forgets the old name.
    virtual bool rename_file(const std::string& from, const std::string& to) = 0;
    /// The file's bytes as the disk holds them.
    virtual FileRead read_bytes(const std::string& name) = 0;
    /// Writes bytes to a file as they are (a backup of an unreadable file).
    virtual bool write_bytes(const std::string& name, std::string_view bytes) = 0;
};

/// The default back-end over a file system and one folder.
class GenericStorageIo final : public StorageIo {
public:
    /// Files go to `dir` with the `.tbl` extension; logs under "storage_io_generic".
    GenericStorageIo(FileSystem& fs, std::filesystem::path dir, LogHub& hub, WallClock clock = system_seconds,
                     SaveLimits limits = {});

    /// Creates the folder and removes temporaries of writes that died; call
    /// once before the first load. False when the folder cannot be made.
    bool start();

    IoLoad load_file(const std::string& name, bool force_load) override;
    bool write_file(const std::string& name, const TablePtr& table) override;
    bool remove_file(const std::string& name) override;
    bool commit() override;
    bool is_pending() const override { return m_pending; }
    void share(const std::string& name, const TablePtr& table) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    FileRead read_bytes(const std::string& name) override;
    bool write_bytes(const std::string& name, std::string_view bytes) override;

    /// The path of a file name.
    std::filesystem::path path_of(const std::string& name) const;
    /// The saved-table extension of every file.
    static constexpr std::string_view extension = ".tbl";

private:
    bool keep_aside_if_unreadable(const std::string& name);

    FileSystem& m_fs;
    std::filesystem::path m_dir;
    Logger m_log;
    WallClock m_clock;
    SaveLimits m_limits;
    std::map<std::string, std::string> m_cache_str;
    std::map<std::string, TablePtr> m_cache_data;
    // Files that exist but could not be read or parsed: moved aside before
    // anything is written over them.
    std::set<std::string> m_unreadable;
    bool m_pending = false;
};

}  // namespace zq
