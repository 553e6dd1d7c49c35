#pragma once
// Tests only: a copy of the game's data folder with one known fault put back
// (one exact text edit), the folder in use while it lives. A check played on
// the game's own data runs again on the copy and must see the fault; the
// cases of a module sit in one table, so the whole set can be re-run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>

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
        // One folder per process: ctest runs the cases side by side.
        m_dir = fs::temp_directory_path() / ("zq6_fault_" + std::to_string(::getpid()) + "_" + fault.name);
        fs::remove_all(m_dir);
        fs::copy(m_kept, m_dir, fs::copy_options::recursive);
        const fs::path file = m_dir / fault.file;
        std::string text;
        {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        }
        const std::size_t at = text.find(fault.from);
        if (at == std::string::npos || text.find(fault.from, at + 1) != std::string::npos) {
            ADD_FAILURE() << fault.name << ": the text to change is not in " << fault.file << " exactly once";
        } else {
            text.replace(at, std::strlen(fault.from), fault.to);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
            applied = true;
        }
        game::use_game_data_dir(m_dir);
    }
    ~FaultyData() {
        game::use_game_data_dir(m_kept);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    FaultyData(const FaultyData&) = delete;
    FaultyData& operator=(const FaultyData&) = delete;

    /// Whether the edit was made.
    bool applied = false;

private:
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
