/*
 * Drives loggers through real hubs and checks what arrives, either as records in a capture sink or
 * as text in a temporary file. The cases cover level filtering, verbatim text, format markers,
 * lazy argument conversion, append and truncate modes, and files that cannot be opened or written.
 * The hubs built here keep off the error stream, so the capture or the file is the evidence.
 */
#include "framework/core/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zq {
namespace {

// A log hub that only the test looks into.
struct CapturedLog {
    // Starts at the lowest level so that nothing is filtered until a test raises it.
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    // The hub shares the sink, which lets the test keep reading it through capture.
    CapturedLog() { hub.add_sink(capture); }
};

// Counts how often the logger turns it into a Value.
struct CountsConversions {
    int* count;
    // Const because log takes its arguments by const reference; the count sits behind a pointer so
    // that it can still change.
    operator Value() const {
        ++*count;
        return Value("converted");
    }
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LogLevel, NamesReadBack) {
    // Each level goes to its name and back, which catches a name table out of step with the enum.
    for (LogLevel l : {LogLevel::paranoid, LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        EXPECT_EQ(parse_log_level(log_level_name(l)), l);
    EXPECT_EQ(log_level_name(LogLevel::warning), "warning");
    EXPECT_FALSE(parse_log_level("verbose").has_value());
    EXPECT_FALSE(parse_log_level("ERROR").has_value());
}

TEST(Logger, LevelFiltersLowerLines) {
    CapturedLog log;
    log.hub.set_level(LogLevel::warning);
    const Logger entity_db(log.hub, "entity_db");
    entity_db.paranoid("p");
    entity_db.debug("d");
    entity_db.info("i");
    entity_db.warning("w");
    entity_db.error("e");
    EXPECT_FALSE(entity_db.enabled(LogLevel::info));
    EXPECT_TRUE(entity_db.enabled(LogLevel::warning));
    const std::vector<LogRecord> expected = {{"entity_db", LogLevel::warning, "w"},
                                             {"entity_db", LogLevel::error, "e"}};
    EXPECT_EQ(log.capture->records(), expected);
}

TEST(Logger, CaptureSeesNameLevelAndTextVerbatim) {
    CapturedLog log;
    const Logger storage(log.hub, "storage");
    // Leading spaces and dots must survive, as must the trailing newline in the next line: the hub
    // does not trim.
    storage.info("  ...using legacy data for slot %s", 2);
    storage.debug("%s: %s\n", "key", Table::make({1, "a"}));
    // write skips the formatter, so the percent signs stay as they are and no <missing> marker
    // appears.
    storage.write(LogLevel::error, "100% raw %s");
    const std::vector<LogRecord> expected = {
        {"storage", LogLevel::info, "  ...using legacy data for slot 2"},
        {"storage", LogLevel::debug, "key: {1, \"a\"}\n"},
        {"storage", LogLevel::error, "100% raw %s"},
    };
    EXPECT_EQ(log.capture->records(), expected);
}

TEST(Logger, BadFormatStillLogsWithMarker) {
    CapturedLog log;
    const Logger xp(log.hub, "xp");
    EXPECT_NO_THROW(xp.error("Entity template %s not found (%d)", "foo", "bar"));
    // No arguments at all: both directives turn into markers and the line is still written.
    EXPECT_NO_THROW(xp.error("two %s %s"));
    EXPECT_EQ(log.capture->texts(LogLevel::error),
              (std::vector<std::string>{"Entity template foo not found (<bad %d: string>)",
                                        "two <missing> <missing>"}));
}

TEST(Logger, FilteredLineIsNotFormatted) {
    CapturedLog log;
    log.hub.set_level(LogLevel::info);
    const Logger scripts(log.hub, "scripts");
    int conversions = 0;
    // Debug lies below info, so log returns before it builds the Value array and the counter stays
    // at 0.
    scripts.debug("skipped %s", CountsConversions{&conversions});
    EXPECT_EQ(conversions, 0);
    EXPECT_TRUE(log.capture->records().empty());
    scripts.info("kept %s", CountsConversions{&conversions});
    // Exactly one conversion for a line that passes: the Value is built once and then formatted.
    EXPECT_EQ(conversions, 1);
    EXPECT_EQ(log.capture->texts(LogLevel::info), std::vector<std::string>{"kept converted"});
}

TEST(LogHub, FileGetsPlainLinesAppended) {
    const auto path = std::filesystem::path(testing::TempDir()) / "zq_log_hub_test.log";
    std::filesystem::remove(path);
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the hub opens the file.
        std::ofstream(path) << "earlier run\n";
    }
    {
        // The inner scope destroys the hub, which closes the file before it is read back. Append
        // mode is the default, so the earlier line must still come first.
        LogHub hub(LogOptions{.level = LogLevel::debug, .to_stderr = false});
        ASSERT_TRUE(hub.open_file(path.string()));
        const Logger entity_db(hub, "entity_db");
        entity_db.error("template %s not found", "foo");
        entity_db.paranoid("filtered");
        entity_db.debug("x = %d", 3);
    }
    EXPECT_EQ(read_file(path), "earlier run\n[E] entity_db: template foo not found\n[D] entity_db: x = 3\n");

    {
        // The level is left at its default, info, which lets the warning through.
        LogHub hub(LogOptions{.to_stderr = false});
        ASSERT_TRUE(hub.open_file(path.string(), LogFileMode::truncate));
        Logger(hub, "main").warning("fresh");
    }
    EXPECT_EQ(read_file(path), "[W] main: fresh\n");
    std::filesystem::remove(path);
}

TEST(LogHub, FailingFileDoesNotThrow) {
    CapturedLog log;
    std::string reason;
    // Opening fails because the parent directory does not exist and fopen does not create it.
    EXPECT_FALSE(log.hub.open_file("/nonexistent-dir/zq/x.log", LogFileMode::append, &reason));
    EXPECT_FALSE(reason.empty());

    // Every write to this device fails, as on a full disk.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Opening succeeds here; the failure comes when a line is flushed.
    ASSERT_TRUE(log.hub.open_file("/dev/full"));
    const Logger main(log.hub, "main");
    EXPECT_NO_THROW(main.error("disk is full"));
    // A second line after the failed write shows that the hub keeps serving its sinks, and the
    // capture must hold both.
    EXPECT_NO_THROW(main.error("still going"));
    EXPECT_EQ(log.capture->texts(LogLevel::error), (std::vector<std::string>{"disk is full", "still going"}));
}

}  // namespace
}  // namespace zq
