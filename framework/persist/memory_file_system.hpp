#pragma once
// A file system in memory for tests: files are strings, and any one mutating
// step (open, write, flush, close, rename, folder flush, remove) can be made
// to fail or to "kill" the process by throwing, leaving the files exactly as
// a crash at that point would.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/file_io.hpp"

namespace zq {

/// Thrown by MemoryFileSystem at the step chosen to kill the process.
class SimulatedDeath : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Files in memory, with chosen failures.
class MemoryFileSystem final : public FileSystem {
public:
    /// What happens at the chosen step.
    enum class Fault { fail, die };

    /// Path -> contents; tests read and plant files here directly.
    std::map<std::string, std::string> files;
    /// Path -> permission bits given at creation.
    std::map<std::string, unsigned> modes;
    /// Paths whose reads fail as if the disk could not give them.
    std::set<std::string> unreadable;
    /// Steps whose description starts with this text fail, every time.
    std::string fail_matching;
    /// Every mutating step so far, as "open x", "write x", "sync x" ...
    std::vector<std::string> steps;

    /// Makes the mutating step of number `step` (0-based, counted from now)
    /// fail or die; one fault at a time.
    void inject(std::size_t step, Fault fault);
    /// No fault from now on.
    void clear_fault() { m_fault_at.reset(); }
    /// Mutating steps counted since the last inject or reset_steps.
    std::size_t step_count() const { return m_count; }
    /// Starts counting steps again from 0 and forgets the log.
    void reset_steps();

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
    FsError step(const std::string& what);

    std::map<Handle, std::string> m_open;  // handle -> path
    Handle m_next = 3;
    std::size_t m_count = 0;
    std::optional<std::size_t> m_fault_at;
    Fault m_fault = Fault::fail;
};

}  // namespace zq
