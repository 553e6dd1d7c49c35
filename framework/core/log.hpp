#pragma once
// Named loggers over one hub per program. The hub filters by level and hands
// lines to its sinks (the error stream, a log file, a capture for tests).
// Lines are the system's own text: nothing here rewrites them.

#include "framework/core/format.hpp"

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

/// Severity of a log line, least severe first.
enum class LogLevel : std::uint8_t { paranoid, debug, info, warning, error };

/// Lower-case name of a level, as the start parameters write it ("paranoid" ... "error").
std::string_view log_level_name(LogLevel level);
/// Reads a level from its lower-case name; nothing for any other text.
std::optional<LogLevel> parse_log_level(std::string_view name);

/// One line as the sinks receive it.
struct LogRecord {
    std::string logger;
    LogLevel level = LogLevel::info;
    std::string text;

    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

/// The plain line of the error stream and the log file, without newline:
/// "[E] entity_db: template foo not found".
std::string log_line(const LogRecord& record);

/// Receives every line that passes the hub's level. Called under the hub's
/// lock: a sink must not log.
class LogSink {
public:
    virtual ~LogSink() = default;
    /// Takes one line; must not throw.
    virtual void write(const LogRecord& record) = 0;
};

/// Keeps every line it receives, for tests.
class CaptureSink final : public LogSink {
public:
    /// Keeps a copy of the line.
    void write(const LogRecord& record) override { m_records.push_back(record); }
    /// Every line so far, in order.
    const std::vector<LogRecord>& records() const { return m_records; }
    /// Texts of the lines at a level, in order.
    std::vector<std::string> texts(LogLevel level) const;
    /// Forgets the lines so far.
    void clear() { m_records.clear(); }

private:
    std::vector<LogRecord> m_records;
};

/// How a hub starts; the program fills it from the start parameters.
struct LogOptions {
    LogLevel level = LogLevel::info;
    bool to_stderr = true;  // off for a hub that only tests look into
};

/// How open_file treats an existing file.
enum class LogFileMode : std::uint8_t { append, truncate };

/// The program's logging state: minimum level, sinks and optional log file.
/// Owned by the program's top and passed down; it must outlive its loggers.
/// Safe to write from worker threads.
class LogHub {
public:
    /// Level info, lines to the error stream.
    LogHub() : LogHub(LogOptions{}) {}
    /// A hub as the options say; no file until open_file.
    explicit LogHub(LogOptions options);
    /// Closes the log file.
    ~LogHub();
    LogHub(const LogHub&) = delete;
    LogHub& operator=(const LogHub&) = delete;

    /// Sets the minimum level written.
    void set_level(LogLevel level) { m_level.store(level, std::memory_order_relaxed); }
    /// The minimum level written.
    LogLevel level() const { return m_level.load(std::memory_order_relaxed); }
    /// Whether a line of this level would be written.
    bool enabled(LogLevel level) const { return level >= this->level(); }

    /// Adds a sink after the others; the hub shares it with the caller.
    void add_sink(std::shared_ptr<LogSink> sink);

    /// Sends later lines to a file as well, replacing an earlier one. False,
    /// with the system's reason in *reason, when the file cannot be opened.
    bool open_file(const std::string& path, LogFileMode mode = LogFileMode::append,
                   std::string* reason = nullptr);
    /// Stops writing to the log file, if any.
    void close_file();

    /// Writes a line when its level passes. Never throws; a failing file
    /// write is dropped and the other sinks still get the line.
    void write(std::string_view logger, LogLevel level, std::string_view text) noexcept;

private:
    std::atomic<LogLevel> m_level;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<LogSink>> m_sinks;
    std::FILE* m_file = nullptr;
};

/// A cheap named handle on a hub; one per module ("entity_db", "storage" ...).
class Logger {
public:
    /// A logger of that name; the hub must outlive it.
    Logger(LogHub& hub, std::string name) : m_hub(&hub), m_name(std::move(name)) {}

    /// The name shown on each line.
    const std::string& name() const { return m_name; }
    /// Whether a line of this level would be written; guards costly argument building.
    bool enabled(LogLevel level) const { return m_hub->enabled(level); }

    /// Formats and writes a line; arguments are neither converted nor
    /// formatted when the level is filtered out.
    template <typename... A>
        requires(std::constructible_from<Value, const A&> && ...)
    void log(LogLevel level, std::string_view fmt, const A&... args) const {
        if (!enabled(level)) return;
        const std::array<Value, sizeof...(A)> values{Value(args)...};
        write_formatted(level, fmt, values);
    }
    /// As log, with arguments already gathered (from a script call, say).
    void log(LogLevel level, std::string_view fmt, std::span<const Value> args) const {
        if (enabled(level)) write_formatted(level, fmt, args);
    }

    /// Logs at the paranoid level.
    template <typename... A>
    void paranoid(std::string_view fmt, const A&... args) const { log(LogLevel::paranoid, fmt, args...); }
    /// Logs at the debug level.
    template <typename... A>
    void debug(std::string_view fmt, const A&... args) const { log(LogLevel::debug, fmt, args...); }
    /// Logs at the info level.
    template <typename... A>
    void info(std::string_view fmt, const A&... args) const { log(LogLevel::info, fmt, args...); }
    /// Logs at the warning level.
    template <typename... A>
    void warning(std::string_view fmt, const A&... args) const { log(LogLevel::warning, fmt, args...); }
    /// Logs at the error level.
    template <typename... A>
    void error(std::string_view fmt, const A&... args) const { log(LogLevel::error, fmt, args...); }

    /// Writes a text as it is, without reading directives in it.
    void write(LogLevel level, std::string_view text) const { m_hub->write(m_name, level, text); }

private:
    void write_formatted(LogLevel level, std::string_view fmt, std::span<const Value> args) const noexcept;

    LogHub* m_hub;
    std::string m_name;
};

}  // namespace zq
