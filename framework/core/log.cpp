/*
 * Carries log lines from named loggers to the hub's sinks and its optional file. A logger formats
 * its arguments and hands the text to LogHub::write, which checks the level, builds one record and
 * passes it to the sinks in the order they were added, then to the file. One mutex guards the sink
 * list and the file handle, while the level is atomic and read without it. Failures to write or
 * allocate end inside the logging calls.
 */
#include "framework/core/log.hpp"

#include <cerrno>
#include <cstring>

namespace zq {

namespace {

// Both tables are indexed by the numeric value of LogLevel, so their order must match the enum and
// a new level needs an entry in each.
constexpr std::array<std::string_view, 5> k_level_names = {"paranoid", "debug", "info", "warning", "error"};
constexpr std::array<char, 5> k_level_tags = {'P', 'D', 'I', 'W', 'E'};

// Writes whole lines to the error stream; a failed write is dropped.
class StderrSink final : public LogSink {
public:
    void write(const LogRecord& record) override {
        // The newline is joined on first so that the line goes out in a single fwrite.
        const std::string line = log_line(record) + '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

}  // namespace

std::string_view log_level_name(LogLevel level) { return k_level_names[static_cast<std::size_t>(level)]; }

// The match is exact and case-sensitive: "error" reads back, "ERROR" does not.
std::optional<LogLevel> parse_log_level(std::string_view name) {
    for (std::size_t i = 0; i < k_level_names.size(); ++i)
        if (k_level_names[i] == name) return static_cast<LogLevel>(i);
    return std::nullopt;
}

std::string log_line(const LogRecord& record) {
    std::string line;
    // The 6 covers the fixed characters: '[', the tag, "] " and ": ".
    line.reserve(record.logger.size() + record.text.size() + 6);
    line += '[';
    line += k_level_tags[static_cast<std::size_t>(record.level)];
    line += "] ";
    line += record.logger;
    line += ": ";
    line += record.text;
    return line;
}

std::vector<std::string> CaptureSink::texts(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& r : m_records)
        if (r.level == level) out.push_back(r.text);
    return out;
}

LogHub::LogHub(LogOptions options) : m_level(options.level) {
    if (options.to_stderr) m_sinks.push_back(std::make_shared<StderrSink>());
}

LogHub::~LogHub() { close_file(); }

void LogHub::add_sink(std::shared_ptr<LogSink> sink) {
    if (!sink) return;
    const std::lock_guard lock(m_mutex);
    m_sinks.push_back(std::move(sink));
}

bool LogHub::open_file(const std::string& path, LogFileMode mode, std::string* reason) {
    // Opened before the old file is touched, so a failed open leaves the earlier log file in use.
    std::FILE* file = std::fopen(path.c_str(), mode == LogFileMode::append ? "a" : "w");
    if (!file) {
        if (reason) *reason = std::strerror(errno);
        return false;
    }
    const std::lock_guard lock(m_mutex);
    if (m_file) std::fclose(m_file);
    m_file = file;
    return true;
}

void LogHub::close_file() {
    const std::lock_guard lock(m_mutex);
    if (m_file) std::fclose(m_file);
    // Cleared so that a later write skips the file and a second close does nothing.
    m_file = nullptr;
}

void LogHub::write(std::string_view logger, LogLevel level, std::string_view text) noexcept {
    // Tested before the copies and the lock, so a filtered line costs one atomic read.
    if (!enabled(level)) return;
    try {
        const LogRecord record{std::string(logger), level, std::string(text)};
        // Held across the sinks and the file, so lines from several threads reach them in the same
        // order. The mutex is not recursive: a sink that logged to this hub would lock it twice.
        const std::lock_guard lock(m_mutex);
        for (const auto& sink : m_sinks) {
            try {
                sink->write(record);
            } catch (...) {
                // A broken sink must not take the line from the others.
            }
        }
        if (m_file) {
            const std::string line = log_line(record) + '\n';
            std::fwrite(line.data(), 1, line.size(), m_file);
            // Flushed per line so the file holds everything up to a crash.
            std::fflush(m_file);
            // The stream's error flag stays set after a failed write; clearing it gives the next
            // line a fresh start.
            std::clearerr(m_file);
        }
    } catch (...) {
        // Out of memory while logging: the line is lost, the program goes on.
    }
}

void Logger::write_formatted(LogLevel level, std::string_view fmt, std::span<const Value> args) const noexcept {
    try {
        // format allocates its result, so it has to run inside the try of this noexcept method.
        m_hub->write(m_name, level, format(fmt, args));
    } catch (...) {
        // Only allocation can fail here; a log call never throws.
    }
}

}  // namespace zq
