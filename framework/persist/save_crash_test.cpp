// A real child process saves a slot in a loop and is killed in the middle
// of it; whatever step it died at, the slot file reads back whole.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>

#include "framework/core/file_io.hpp"
#include "framework/core/log.hpp"
#include "framework/persist/storage.hpp"
#include "framework/persist/storage_io.hpp"

namespace zq {
namespace {

std::filesystem::path fresh_folder(const char* what) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zq_persist_" + std::string(what) + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

TEST(SaveCrash, AChildKilledWhileSavingLeavesASlotThatParses) {
    const auto dir = fresh_folder("crash");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        PosixFileSystem fs;
        LogHub hub{LogOptions{LogLevel::error, false}};
        SaveLimits limits;
        limits.write_chunk = 64;  // many write calls per save, so the kill lands inside one
        GenericStorageIo io(fs, dir, hub, system_seconds, limits);
        if (!io.start()) _exit(2);
        StorageConfig config;
        Storage storage(io, nullptr, hub, config);
        TablePtr slot = Table::make();
        slot->set("levels", Table::make());
        slot->set("upgrades", Table::make());
        slot->set("heroes", Table::make());
        TablePtr seen = Table::make();
        slot->set("seen", seen);
        for (int n = 0;; ++n) {
            slot->set("gems", n);
            seen->set("mark_" + std::to_string(n % 500), std::string(40, 'x'));
            if (!storage.save_slot(slot, 1, n % 2 == 0)) _exit(3);
            const char byte = 1;
            if (n < 200 && write(ready[1], &byte, 1) != 1) _exit(4);
        }
    }
    close(ready[1]);
    // Wait for some saves so the slot exists, then kill the child mid-loop.
    char buf[40];
    std::size_t got = 0;
    while (got < sizeof buf) {
        const ssize_t n = read(ready[0], buf, sizeof buf - got);
        ASSERT_GT(n, 0) << "the child stopped before saving";
        got += static_cast<std::size_t>(n);
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

    PosixFileSystem fs;
    LogHub hub{LogOptions{LogLevel::error, false}};
    GenericStorageIo io(fs, dir, hub);
    ASSERT_TRUE(io.start());
    for (const std::string& name : fs.list(dir)) EXPECT_FALSE(is_temporary_name(name)) << name;
    Storage storage(io, nullptr, hub, StorageConfig{});
    TablePtr slot = storage.load_slot(1);
    ASSERT_TRUE(slot);
    EXPECT_GE(slot->get("gems").number_or(-1), 39);
    struct stat st {};
    ASSERT_EQ(stat((dir / "slot_1.tbl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zq
