/*
 * Runs the whole-file reads and the write-then-rename replacement against real files. Each test
 * works in a folder of its own under the system's temporary directory, with the process id in its
 * name so that parallel runs do not meet, and removes it at the end. Tests with several variants
 * walk a table of rows, and SCOPED_TRACE tells which row failed.
 */
#include "framework/core/file_io.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace zq {
namespace {

// Reads through a plain stream rather than the readers under test, so a fault in them cannot hide
// one in the writer. A file that will not open gives an empty string.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WriteFileReplacing, ReplacesTheFileWholeAndLeavesNoTemporary) {
    const auto dir = std::filesystem::temp_directory_path() / ("zq_file_io_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.tbl";
    // The result is an error or none, so false means the write worked. The first call creates the
    // file, the second replaces it.
    ASSERT_FALSE(write_file_replacing(file, "return {1}\n"));
    ASSERT_FALSE(write_file_replacing(file, "return {2}\n"));
    EXPECT_EQ(read_all(file), "return {2}\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.tbl.tmp"));

    // A folder that is not there: the write fails, says so, and the old file stays.
    const auto missing = dir / "no_such_folder" / "a.tbl";
    const auto error = write_file_replacing(missing, "x");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("cannot write"), std::string::npos);
    EXPECT_EQ(read_all(file), "return {2}\n");
    std::filesystem::remove_all(dir);
}

TEST(ReadFileBySize, GivesTheTextOrTheReasonEachReaderReports) {
    const auto dir = std::filesystem::temp_directory_path() / ("zq_file_by_size_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.tbl", std::ios::binary) << "return {1}\n";
    std::ofstream(dir / "empty.tbl", std::ios::binary);
    struct Case {
        const char* name;
        std::size_t max_bytes;
        std::optional<std::string> text;
        std::string error;
        bool size_unknown;
    };
    for (const Case& c : {
             Case{"a.tbl", 100, "return {1}\n", "", false},
             Case{"a.tbl", 11, "return {1}\n", "", false},  // exactly at the limit
             Case{"a.tbl", 10, std::nullopt, "larger than 10 bytes", false},
             Case{"empty.tbl", 10, "", "", false},
         }) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.max_bytes));
        const SizedRead r = read_file_by_size(dir / c.name, c.max_bytes);
        // An optional holding an empty string differs from none, so an empty file must count as
        // read.
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.size_unknown, c.size_unknown);
    }
    // A missing file: the system's own reason, marked as such.
    const SizedRead missing = read_file_by_size(dir / "none.tbl", 100);
    EXPECT_FALSE(missing.text);
    EXPECT_TRUE(missing.size_unknown);
    EXPECT_FALSE(missing.error.empty());
    std::filesystem::remove_all(dir);
}

// The size says where one read may stop; a stream longer than the size (the
// file grew) or with no size to go by is read to its end in blocks.
TEST(ReadOpenFile, GivesAllTheStreamHoldsWhateverTheSizeSays) {
    const auto dir = std::filesystem::temp_directory_path() / ("zq_open_file_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string big(40000, 'x');  // more than one block
    std::ofstream(dir / "a.tbl", std::ios::binary) << "return {1}\n";
    std::ofstream(dir / "big.tbl", std::ios::binary) << big;
    std::ofstream(dir / "empty.tbl", std::ios::binary);
    struct Case {
        const char* sized_by;
        std::string stream;
    };
    for (const Case& c : {
             Case{"a.tbl", "return {1}\n"},
             Case{"big.tbl", big},
             Case{"empty.tbl", ""},
             Case{"a.tbl", "return {1}\nreturn {2}\n"},  // grew after its size was taken
             Case{"empty.tbl", big},
             Case{"none.tbl", big},  // no size to go by
         }) {
        SCOPED_TRACE(std::string(c.sized_by) + ", " + std::to_string(c.stream.size()) + " bytes");
        // The stream is not tied to the file, whose path serves only for the size. So a row can
        // stage a file that grew: 11 bytes on disk against 22 in the stream.
        std::istringstream in(c.stream);
        EXPECT_EQ(read_open_file(in, dir / c.sized_by), c.stream);
    }
    std::filesystem::remove_all(dir);
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed stat
    // the zeroed struct gives mode 0.
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 0777u;
}

TEST(WriteFileReplacing, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    const auto dir = std::filesystem::temp_directory_path() / ("zq_file_mode_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* what;
        FileAccess access;
        std::optional<unsigned> old_mode;  // none: no file there yet
        mode_t umask;
        unsigned expected;
    };
    // A new file under usual access gets 0666 less the umask: 022 leaves 0644 and 077 leaves 0600.
    // Owner access gives 0600 even over a 0644 file.
    const Case cases[] = {
        {"data file over a shared one", FileAccess::usual, 0644u, 022, 0644u},
        {"data file over a group-only one", FileAccess::usual, 0640u, 022, 0640u},
        {"data file over a private one", FileAccess::usual, 0600u, 022, 0600u},
        {"new data file, usual umask", FileAccess::usual, std::nullopt, 022, 0644u},
        {"new data file, strict umask", FileAccess::usual, std::nullopt, 077, 0600u},
        {"save over a shared one", FileAccess::owner, 0644u, 022, 0600u},
        {"new save", FileAccess::owner, std::nullopt, 022, 0600u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "level.tbl";
        // Rows share one file name, so the file of the row before must go, or a new-file row would
        // find an old mode.
        std::filesystem::remove(file);
        if (c.old_mode) {
            { std::ofstream(file) << "old"; }
            // Set outright, because the mode at creation depends on the umask of whoever runs the
            // test.
            std::filesystem::permissions(file, std::filesystem::perms(*c.old_mode));
        }
        // The umask belongs to the whole process, so it is changed just around the write and put
        // back before the ASSERT, which may leave the test early.
        const mode_t was = ::umask(c.umask);
        PosixFileSystem fs(c.access);
        const FsError error = c.access == FileAccess::usual ? write_file_replacing(file, "new")
                                                            : write_file_durably(fs, file, "new");
        ::umask(was);
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(mode_of(file), c.expected);
        EXPECT_EQ(read_all(file), "new");
    }
    std::filesystem::remove_all(dir);
}

TEST(StaleTemporaries, OnlyTheTemporariesOfDeadWritesAreRemoved) {
    const auto dir = std::filesystem::temp_directory_path() / ("zq_stale_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"slot_1.tbl", "slot_1.tbl.tmp", "global.tbl.tmp", "notes.tmpl", ".tmp"}) {
        std::ofstream(dir / name) << "x";
    }
    PosixFileSystem fs;
    // The suffix must end the name and have something before it: notes.tmpl fails the first and
    // .tmp the second, so both stay. The comparison also checks the sorted order.
    EXPECT_EQ(remove_stale_temporaries(fs, dir), (std::vector<std::string>{"global.tbl.tmp", "slot_1.tbl.tmp"}));
    EXPECT_EQ(fs.list(dir), (std::vector<std::string>{".tmp", "notes.tmpl", "slot_1.tbl"}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zq
