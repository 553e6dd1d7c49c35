/*
 * Tests the data tool in process, through run_data_tool, with no child program started. The run
 * helper captures the status and both streams, and the DataTool fixture gives each test its own
 * folder for files written on the spot, next to the shared files under k_testdata. The tests
 * compare whole diagnostic lines, so a change of wording, line or column in the notation reader
 * shows up here too.
 */
#include "framework/tools/data_tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "framework/core/notation.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

// Fixtures are named from the repository root, where the tests run.
const std::string k_testdata = "framework/tools/testdata/";

// What one call of the tool left behind: its exit status and the full text of both streams.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// The views point into args, which is taken by value and so outlives the call to run_data_tool.
// Strings built in the caller's braces can be passed without keeping them.
ToolRun run(std::vector<std::string> args) {
    const std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_data_tool(views, out, err);
    return {status, out.str(), err.str()};
}

// A scratch folder per test, so tests can run in parallel.
class DataTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel processes apart and the test name keeps tests of one
        // process apart, so no test removes a folder another still uses.
        m_dir = fs::temp_directory_path() /
                ("zq_data_tool_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write_file(const std::string& name, std::string_view text) {
        const fs::path p = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the tool opens the file. Binary mode keeps the line breaks as given, which the
        // expected positions count on.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    fs::path m_dir;
};

TEST_F(DataTool, CheckAcceptsValidFilesOfBothModes) {
    // Literals are also valid data, so the saved file passes in both modes, while the level data
    // passes only without --literal.
    EXPECT_EQ(run({"check", k_testdata + "level_data.tbl", k_testdata + "saved_slot.tbl"}).status, 0);
    const ToolRun literal = run({"check", "--literal", k_testdata + "saved_slot.tbl"});
    EXPECT_EQ(literal.status, 0);
    EXPECT_EQ(literal.err, "");
    // Data files hold more than literals.
    EXPECT_EQ(run({"check", "--literal", k_testdata + "level_data.tbl"}).status, 1);
}

TEST_F(DataTool, CheckReportsTheLineAndColumnOfEachError) {
    struct Case {
        std::string text;
        bool literal;
        int line;
        int column;
        std::string_view message;
    };
    // Lines and columns count from 1 and point at the start of the offending token; an
    // unterminated string is reported at its opening quote. In the nesting case "return " fills
    // columns 1 to 7 and the braces follow, so brace 201, the first beyond the limit of 200,
    // stands in column 7 + 201 = 208.
    const Case cases[] = {
        {"return {\n  a = foo,\n}", true, 2, 7, "unexpected name 'foo' (names are not allowed in literal mode)"},
        {"return {\n  a = foo,\n}", false, 2, 7, "unknown name 'foo'"},
        {"return {x = 1, y = print(2)}", false, 1, 20, "call to 'print' is not allowed"},
        {"return {1 + 2}", true, 1, 11, "unexpected '+' (operators are not allowed in literal mode)"},
        {"return {}\nreturn {}", false, 2, 1, "unexpected 'return' after the table"},
        {"return {}\nreturn {}", true, 2, 1, "unexpected 'return' after the table"},
        {"return 5", true, 1, 8, "expected a table after 'return'"},
        {"return {\n  name = \"abc,\n}", true, 2, 10, "unterminated string"},
        {"return " + std::string(201, '{') + std::string(201, '}'), false, 1, 208, "nesting deeper than 200 levels"},
        {"return {v(1, 2, 3)}", false, 1, 9, "wrong number of arguments to 'v' (expected 2, got 3)"},
    };
    // Each case gets its own file name, so the path in the expected message belongs to that case
    // alone.
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = write_file("case" + std::to_string(index++) + ".tbl", c.text);
        std::vector<std::string> args{"check"};
        if (c.literal) args.emplace_back("--literal");
        args.push_back(path);
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 1) << c.text;
        // The whole of err is compared, which also proves that one bad file yields exactly one
        // line.
        EXPECT_EQ(r.err, path + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": error: " +
                             std::string(c.message) + "\n");
    }
}

TEST_F(DataTool, CheckReportsEveryFailingFile) {
    const std::string bad1 = write_file("bad1.tbl", "return {1,,}");
    const std::string bad2 = write_file("bad2.tbl", "return");
    const std::string missing = (m_dir / "missing.tbl").string();
    // Good, missing and broken files are mixed to show that reports keep the order of the
    // arguments and that small.tbl, in between, adds nothing. The last argument is a directory,
    // which is reported like an unreadable file.
    const ToolRun r = run({"check", bad1, k_testdata + "small.tbl", missing, bad2, m_dir.string()});
    EXPECT_EQ(r.status, 1);
    // In "return {1,,}" the second comma is character 11. In "return" the error lies just past the
    // six letters, in column 7.
    EXPECT_EQ(r.err, bad1 + ":1:11: error: expected a value but found ','\n" +
                         missing + ": error: cannot read file\n" +
                         bad2 + ":1:7: error: expected a table after 'return'\n" +
                         m_dir.string() + ": error: cannot read file\n");
}

TEST_F(DataTool, PrintWritesCanonicalMultiLineText) {
    const ToolRun r = run({"print", k_testdata + "small.tbl"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "return {\n"
              "    10,\n"
              "    2,\n"
              "    a = \"x\",\n"
              "    b = {\n"
              "        1,\n"
              "        2,\n"
              "    },\n"
              "}\n");

    // The printed level data is a saved table equal to the data it came from.
    const ToolRun level = run({"print", k_testdata + "level_data.tbl"});
    // The later steps feed this output back to the tool, so a failed print ends the test here and
    // shows its message.
    ASSERT_EQ(level.status, 0) << level.err;
    const std::string printed = write_file("printed.tbl", level.out);
    // The data file may hold names and arithmetic, but its printed form must pass as literals
    // only. Printing that form again must give the same text, so the canonical form is stable.
    EXPECT_EQ(run({"check", "--literal", printed}).status, 0);
    EXPECT_EQ(run({"print", "--literal", printed}).out, level.out);
}

TEST_F(DataTool, ReportsUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string_view err;
    };
    const Case cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"check"}, 2, "check needs at least one file"},
        {{"check", "--strict", "a.tbl"}, 2, "unknown option '--strict'"},
        {{"print", "a.tbl", "b.tbl"}, 2, "print needs exactly one file"},
    };
    // A usage error must name the problem, show the usage text on err and leave out empty, so that
    // redirected output never holds a diagnostic. The file names in these cases need not exist,
    // because the errors come before any file is read.
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: zq6-data"), std::string::npos) << c.err;
        EXPECT_EQ(r.out, "");
    }
    // Help that was asked for is a result, not an error: the same text goes to out with status 0.
    const ToolRun help = run({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: zq6-data"));
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace zq
