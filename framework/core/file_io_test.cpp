#include "framework/core/file_io.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zq {
namespace {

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

}  // namespace
}  // namespace zq
