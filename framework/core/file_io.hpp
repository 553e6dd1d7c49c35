#pragma once
// Writing a whole file so that a reader never sees half of it, over a small
// file-system interface so every step of the write can be made to fail.

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

/// Why a file-system step failed; none when it succeeded.
using FsError = std::optional<std::string>;

/// What reading a whole file gave.
struct FileRead {
    enum class Status { ok, missing, failed };
    Status status = Status::missing;
    std::string text;
    /// The system's reason when the status is not ok.
    std::string message;
};

/// A data file read whole by its size, for the data readers: `error` is the
/// system's reason when the size cannot be told (`size_unknown`), "larger
/// than N bytes", or "cannot be read". A file that shrank meanwhile gives
/// what it holds now.
struct SizedRead {
    std::optional<std::string> text;
    std::string error;
    bool size_unknown = false;
};
SizedRead read_file_by_size(const std::filesystem::path& file, std::size_t max_bytes);

/// What `in`, opened on `file`, holds: in one read where the size is known
/// (a stage load reads some sixty files), by blocks otherwise or when the
/// file grew meanwhile, as a stream would.
std::string read_open_file(std::istream& in, const std::filesystem::path& file);

/// The steps a durable replace and a save folder need. Paths are used as
/// given; callers build them from plain names only.
class FileSystem {
public:
    /// An open file being written.
    using Handle = int;

    virtual ~FileSystem() = default;
    /// Reads a whole file; a file larger than max_bytes fails unread.
    virtual FileRead read_file(const std::filesystem::path& path, std::size_t max_bytes) = 0;
    /// Creates or truncates a file for writing (owner-only on a player's save
    /// folder; see PosixFileSystem).
    virtual FsError open_new(const std::filesystem::path& path, Handle& out) = 0;
    /// Appends bytes to an open file.
    virtual FsError write(Handle h, std::string_view bytes) = 0;
    /// Flushes an open file's bytes to the disk.
    virtual FsError sync(Handle h) = 0;
    /// Closes an open file.
    virtual FsError close(Handle h) = 0;
    /// Renames over an existing target in one step.
    virtual FsError rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    /// Flushes a folder's entries (a rename is durable only after this).
    virtual FsError sync_folder(const std::filesystem::path& dir) = 0;
    /// Removes a file; a missing file is an error.
    virtual FsError remove(const std::filesystem::path& path) = 0;
    /// Names of the files of a folder, sorted; empty when it cannot be read.
    virtual std::vector<std::string> list(const std::filesystem::path& dir) = 0;
    /// Creates a folder and its parents, owner-only; an existing one is fine.
    virtual FsError make_folders(const std::filesystem::path& dir) = 0;
};

/// Who may read the files written.
enum class FileAccess {
    /// Owner only (0600): the player's saves and settings are private.
    owner,
    /// A replaced file keeps its mode; a new one gets the folder's usual
    /// mode (0666 less the umask): game data, generated art, level files.
    usual,
};

/// The real file system through POSIX calls.
class PosixFileSystem final : public FileSystem {
public:
    explicit PosixFileSystem(FileAccess access = FileAccess::owner) : m_access(access) {}
    FileRead read_file(const std::filesystem::path& path, std::size_t max_bytes) override;
    FsError open_new(const std::filesystem::path& path, Handle& out) override;
    FsError write(Handle h, std::string_view bytes) override;
    FsError sync(Handle h) override;
    FsError close(Handle h) override;
    FsError rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FsError sync_folder(const std::filesystem::path& dir) override;
    FsError remove(const std::filesystem::path& path) override;
    std::vector<std::string> list(const std::filesystem::path& dir) override;
    FsError make_folders(const std::filesystem::path& dir) override;

private:
    FileAccess m_access;
};

/// The temporary a durable write of `target` goes through: same folder, so
/// the final rename never crosses file systems.
std::filesystem::path temporary_path_of(const std::filesystem::path& target);
/// Whether a file name is such a temporary (left behind by a write that died).
bool is_temporary_name(std::string_view name);

/// Writes `text` fully to the temporary, flushes it, closes it and renames it
/// over `target`: a failure at any step leaves the previous file whole (the
/// temporary is removed when the process lives on). The folder entry itself
/// is flushed only by `sync_folder`. Writes go in chunks of `chunk` bytes.
FsError write_file_durably(FileSystem& fs, const std::filesystem::path& target, std::string_view text,
                           std::size_t chunk = 65536);

/// Removes the temporaries of writes that died in `dir`; gives their names.
std::vector<std::string> remove_stale_temporaries(FileSystem& fs, const std::filesystem::path& dir);

/// write_file_durably on the real file system (FileAccess::usual: the
/// target keeps its mode, a new one is readable by all), then the folder
/// flushed. None on success, else why it failed.
std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view text);

}  // namespace zq
