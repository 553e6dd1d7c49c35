/*
 * Runs the check and print commands over table files. run_data_tool picks the command,
 * parse_options turns the remaining arguments into a mode and a file list, and run_check or
 * run_print sends paths through read_reported, which reads the whole file and parses it. A failure
 * comes back as an empty optional whose message has already been written to err, so the callers
 * only choose the exit status. Printed tables and the help text go to out, diagnostics to err.
 */
#include "framework/tools/data_tool.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/core/notation.hpp"

namespace zq {

namespace {

constexpr std::string_view k_usage =
    "usage: zq6-data COMMAND [--literal] FILE...\n"
    "\n"
    "commands:\n"
    "  check [--literal] FILE...  read each file and report each failure as\n"
    "                             FILE:LINE:COLUMN: error: MESSAGE\n"
    "  print [--literal] FILE     write the file's table in canonical multi-line form\n"
    "  help                       show this text\n"
    "\n"
    "Files are read as data (named constants, arithmetic and the data calls\n"
    "allowed); --literal reads them as saved tables, literals only.\n"
    "Data files of the game end in .tbl.\n";

constexpr int k_exit_failed = 1;
constexpr int k_exit_usage = 2;

struct Options {
    NotationMode mode = NotationMode::data;
    std::vector<std::string> files;
};

int usage_error(std::ostream& err, const std::string& problem) {
    err << "zq6-data: " << problem << "\n\n" << k_usage;
    return k_exit_usage;
}

// Writes status only when it returns nothing. Options and files may come in any order and
// --literal holds for the whole run: "a.tbl --literal b.tbl" gives two files, both read in literal
// mode. An argument with a single dash counts as a file name.
std::optional<Options> parse_options(std::span<const std::string_view> args, std::ostream& err, int& status) {
    Options o;
    for (std::string_view a : args) {
        if (a == "--literal") {
            o.mode = NotationMode::literal;
        } else if (a.starts_with("--")) {
            status = usage_error(err, "unknown option '" + std::string(a) + "'");
            return std::nullopt;
        } else {
            o.files.emplace_back(a);
        }
    }
    return o;
}

std::optional<std::string> read_file(const std::string& path) {
    std::error_code ec;
    // On some platforms a directory opens as a stream without an error, so it is turned away here.
    // With ec the call does not throw; for a missing path it returns false and the open below
    // fails instead.
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    // A short last read fails the stream but leaves gcount above zero, so the loop still appends
    // the tail. A file of 70000 bytes takes one read of 65536 and one of 4464; the next read gets
    // nothing and ends the loop.
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) text.append(buf, static_cast<std::size_t>(in.gcount()));
    // Reaching the end of the file sets the fail bit too, so only the bad bit tells a real read
    // error. An empty file therefore gives an empty string, not nothing.
    if (in.bad()) return std::nullopt;
    return text;
}

// The file's table, or nothing after reporting why not.
std::optional<Value> read_reported(const std::string& path, NotationMode mode, std::ostream& err) {
    const std::optional<std::string> text = read_file(path);
    if (!text) {
        err << path << ": error: cannot read file\n";
        return std::nullopt;
    }
    ReadResult r = read_notation(*text, mode);
    if (!r.ok()) {
        err << path << ':' << r.error->line << ':' << r.error->column << ": error: " << r.error->message << '\n';
        return std::nullopt;
    }
    return std::move(r.value);
}

int run_check(const Options& o, std::ostream& err) {
    if (o.files.empty()) return usage_error(err, "check needs at least one file");
    bool failed = false;
    for (const std::string& path : o.files) {
        // The loop goes on after a failure, so one run reports the first error of every bad file.
        if (!read_reported(path, o.mode, err)) failed = true;
    }
    return failed ? k_exit_failed : 0;
}

int run_print(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.files.size() != 1) return usage_error(err, "print needs exactly one file");
    const std::optional<Value> v = read_reported(o.files.front(), o.mode, err);
    if (!v) return k_exit_failed;
    try {
        out << "return " << write_notation(*v, WriteStyle::multi_line) << '\n';
    } catch (const NotationWriteError& e) {
        err << o.files.front() << ": error: " << e.what() << '\n';
        return k_exit_failed;
    }
    return 0;
}

}  // namespace

int run_data_tool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) return usage_error(err, "no command given");
    const std::string_view command = args.front();
    if (command == "help" || command == "--help") {
        out << k_usage;
        return 0;
    }
    // The command is checked before the options, so a bad command is reported even when an option
    // is wrong as well. Past this point anything other than check must be print.
    if (command != "check" && command != "print") {
        return usage_error(err, "unknown command '" + std::string(command) + "'");
    }
    int status = 0;
    const std::optional<Options> o = parse_options(args.subspan(1), err, status);
    if (!o) return status;
    return command == "check" ? run_check(*o, err) : run_print(*o, out, err);
}

}  // namespace zq
