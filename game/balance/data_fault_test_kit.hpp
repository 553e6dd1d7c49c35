#pragma once
// Tests only: a copy of the game's data folder with one known fault put back
// (one exact text edit), the folder in use while it lives; the copy links to
// the kept files and writes only the changed one. A check played on
// the game's own data runs again on the copy and must see the fault; the
// cases of a module sit in one table, so the whole set can be re-run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>

#include "framework/core/file_io.hpp"
#include "game/balance/game_data_dir.hpp"

namespace zq::game_test {

/// A fault: in `file` of the data folder the text `from`, found exactly
/// once, becomes `to`.
struct DataFault {
    const char* name;
    const char* file;
    const char* from;
    const char* to;
};

class FaultyData {
public:
    explicit FaultyData(const DataFault& fault) : m_kept(game::game_data_dir()) {
        namespace fs = std::filesystem;
        // One folder per process and copy: ctest runs the cases side by side.
        static std::atomic<int> made{0};
        m_dir = fs::temp_directory_path() /
                ("zq6_fault_" + std::to_string(::getpid()) + "_" + std::to_string(made++) + "_" + fault.name);
        fs::remove_all(m_dir);
        const fs::path kept = fs::absolute(m_kept);
        const fs::path changed = fs::path(fault.file).lexically_normal();
        std::ifstream in(kept / changed, std::ios::binary);
        std::string text = read_open_file(in, kept / changed);
        const std::size_t at = text.find(fault.from);
        if (at == std::string::npos || text.find(fault.from, at + 1) != std::string::npos) {
            ADD_FAILURE() << fault.name << ": the text to change is not in " << fault.file << " exactly once";
        } else {
            text.replace(at, std::strlen(fault.from), fault.to);
            applied = true;
        }
        // Without its edit the copy is the kept data, so a caller that goes on plays the game's.
        link_all_but(kept, changed);
        // A new file, not a write through a link: the kept folder stays as it is.
        fs::create_directories((m_dir / changed).parent_path());
        std::ofstream(m_dir / changed, std::ios::binary | std::ios::trunc) << text;
        game::use_game_data_dir(m_dir);
    }
    ~FaultyData() {
        game::use_game_data_dir(m_kept);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);  // takes the links, never what they name
    }
    FaultyData(const FaultyData&) = delete;
    FaultyData& operator=(const FaultyData&) = delete;

    /// Whether the edit was made.
    bool applied = false;

private:
    // The copy is the kept folder's entries as links, but for the folders on
    // the way to `changed`, which are made anew with their other entries
    // linked: copying all 12 MB for each case cost half a second.
    void link_all_but(const std::filesystem::path& kept, const std::filesystem::path& changed) {
        namespace fs = std::filesystem;
        fs::path from = kept;
        fs::path to = m_dir;
        fs::create_directories(to);
        for (auto part = changed.begin(); part != changed.end(); ++part) {
            if (!fs::is_directory(from)) break;  // a file the data lacks: written alone
            for (const fs::directory_entry& e : fs::directory_iterator(from)) {
                if (e.path().filename() != *part) fs::create_symlink(e.path(), to / e.path().filename());
            }
            from /= *part;
            to /= *part;
            if (std::next(part) != changed.end()) fs::create_directory(to);
        }
    }

    std::filesystem::path m_kept;
    std::filesystem::path m_dir;
};

/// A check played on the game's data, and the fault that must make it fail.
struct FaultCheck {
    DataFault fault;
    std::function<bool()> check;
};

/// Each check holds on the game's own data.
inline void expect_each_check_holds(std::span<const FaultCheck> cases) {
    for (const FaultCheck& c : cases) {
        SCOPED_TRACE(c.fault.name);
        EXPECT_TRUE(c.check());
    }
}

/// Each check fails with its fault put back into a copy of the data.
inline void expect_each_fault_seen(std::span<const FaultCheck> cases) {
    for (const FaultCheck& c : cases) {
        SCOPED_TRACE(c.fault.name);
        const FaultyData data(c.fault);
        ASSERT_TRUE(data.applied);
        EXPECT_FALSE(c.check());
    }
}

}  // namespace zq::game_test
