/*
 * Checks parse_tsv against a table of texts, and load_tsv against a sheet on disk, a missing file
 * and a directory.
 */
#include "framework/world/tsv.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zq {
namespace {

TEST(Tsv, RowsAndCellsStayTextsAsWritten) {
    struct Case {
        const char* text;
        TsvRows rows;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {{"a"}}},
        {"a\tb\n", {{"a", "b"}}},
        {" a \t\tc", {{" a ", "", "c"}}},  // untrimmed; an empty cell is an empty text
        {"a\t\n\nb", {{"a", ""}, {""}, {"b"}}},
        {"\tx\r\ny\t\r\n", {{"", "x\r"}, {"y", "\r"}}},  // carriage returns stay in the last cell
        {"\t\t", {{"", "", ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_tsv(c.text), c.rows) << c.text;
}

TEST(Tsv, LoadReadsAFileAndRefusesWhatIsNotThere) {
    // The path is relative, so the test must run from the directory that holds framework.
    const auto rows = load_tsv("framework/world/testdata/waves_stage_waves_campaign.tsv");
    ASSERT_TRUE(rows);
    EXPECT_FALSE(rows->empty());
    EXPECT_FALSE(load_tsv("framework/world/testdata/no_such_file.tsv"));
    // A directory exists but is no regular file, so read_text_file refuses it.
    EXPECT_FALSE(load_tsv("framework/world/testdata"));
}

}  // namespace
}  // namespace zq
