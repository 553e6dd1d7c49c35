#pragma once
// The build's switchboard: what differs between builds of the same code
// (default locale, consent, asset fallbacks, what underage players may not
// see, start parameters of the build, the platform services). Every reader
// gets the same table and reads keys directly; an absent key reads as off.
// Credentials are never written in the code or the data: the data names a
// build setting, and the loader puts the setting's value in its place.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/table_file.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// A table file as the shell's readers take it, or why it was refused
/// ("file:line:column: message", or a missing file).
using ShellTableRead = TableFileRead;

/// Reads one table file of the shell's data (feature table, locale texts,
/// game settings) with the strict reader.
ShellTableRead read_shell_table(const std::filesystem::path& file, NotationMode mode = NotationMode::data);

/// What the engine is told before it starts: the modules it skips.
struct EngineConfig {
    bool physics = false;         ///< the game has no use for a physics module
    bool console_window = false;  ///< no attached console window on desktop
};

/// Values supplied with a build rather than written in it (keys, secrets,
/// addresses), by name.
class BuildSettings {
public:
    /// Settings read from the process environment.
    static BuildSettings from_environment();
    /// Settings from a literal table file of name = "text" pairs; a missing
    /// file gives none, a broken one none and `error`.
    static BuildSettings from_file(const std::filesystem::path& file, std::string* error = nullptr);
    /// Settings from a lookup function (tests, or a chain of sources).
    explicit BuildSettings(std::function<std::optional<std::string>(std::string_view)> lookup = {})
        : m_lookup(std::move(lookup)) {}

    /// The setting's text; none when unset or empty.
    std::optional<std::string> get(std::string_view name) const;
    /// This source, and `next` for what it lacks.
    BuildSettings or_else(BuildSettings next) const;

private:
    std::function<std::optional<std::string>(std::string_view)> m_lookup;
};

/// The names of the remote censorship switches the partner edition may patch in.
inline constexpr std::array<std::string_view, 5> k_remote_feature_keys{
    "gray_blood", "no_copyrighted_easter_eggs", "no_end_credits", "no_red_text", "pops_hidden",
};

/// How a platform service is started.
struct ServiceEntry {
    std::string role;  ///< key in `platform_services`
    std::string name;  ///< the running service's name
    std::string src;   ///< the service module
    double order = 50;  ///< lower first; 10 for essential entries when unset
    bool enabled = false;
    bool essential = false;
    bool only_for_debug = false;
    std::optional<double> min_launch_count;
    std::vector<std::string> on_signals;
    Value params;  ///< handed to the module's init
};

/// The feature table of a build.
class Features {
public:
    /// An empty table: every key reads as off.
    Features() : m_table(Table::make()) {}
    /// Takes a read table as it is.
    explicit Features(TablePtr table) : m_table(table ? std::move(table) : Table::make()) {}

    /// Reads a feature table file and replaces each `{build_setting = "NAME"}`
    /// record with that setting's text; a setting that is unset leaves the
    /// key absent (so it reads as off). The unset ones are one info line
    /// naming the services they belong to, and a debug line each.
    static std::optional<Features> load(const std::filesystem::path& file, const BuildSettings& settings,
                                        const Logger& log, std::string* error = nullptr);

    /// The value of a key; nil when absent.
    const Value& get(std::string_view key) const { return m_table->get(key); }
    /// Whether a switch is on; absent and false both read as off.
    bool on(std::string_view key) const { return get(key).truthy(); }
    /// A text key, or `fallback` when absent or not a text.
    std::string text(std::string_view key, std::string_view fallback = "") const {
        return std::string(get(key).string_or(fallback));
    }
    /// The table itself, shared by reference.
    const TablePtr& table() const { return m_table; }

    /// Copies the remote `censorship_flags` into the table, only its five
    /// known keys; anything else in it is ignored.
    void patch_censorship_flags(const Value& flags, const Logger& log);

    /// The service entries in table order, with the order each starts at.
    std::vector<ServiceEntry> service_entries() const;

    /// Whether the named feature is hidden from an underage player.
    bool hidden_for_underage(std::string_view feature) const;

private:
    TablePtr m_table;
};

}  // namespace zq
