#pragma once
// Remote configuration: the values of the build's defaults file, over which
// a provider's fetched values are applied. Remote texts are read by the
// strict literal reader; nothing in them is ever run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// What a remote-configuration provider offers besides the service interface.
class RemoteConfigProvider {
public:
    virtual ~RemoteConfigProvider() = default;
    /// The keys the provider holds, in its order.
    virtual std::vector<std::string> get_keys() = 0;
    /// The remote text of a key (a number is taken as that number); nil when none.
    virtual Value get_string(const std::string& key) = 0;
    /// Starts a fetch; a success emits SGN_PS_REMOTE_CONFIG_SYNC_FINISHED.
    virtual void sync() = 0;
};

/// Reads one literal: nil, true, false, a number, a quoted string or a
/// braced table of literals. Nothing for names, calls, operators, more
/// than one value or a number that is not finite (1e400).
std::optional<Value> read_remote_literal(std::string_view text);

/// The value of a per-build map for a bundle id: its own entry, else
/// `default`, else nil. A value that is not a table is returned as is.
Value value_for_build(const Value& map, std::string_view bundle_id);

/// The feature switches remote configuration may ever touch.
inline constexpr std::string_view k_remote_feature_flags[] = {"gray_blood", "no_copyrighted_easter_eggs",
                                                              "no_end_credits", "no_red_text", "pops_hidden"};

/// Takes remote `censorship_flags` into the feature table: only the five
/// switches above, only boolean values, and only those the feature table
/// lists in `remote_config_flags`; anything else is logged and left as it
/// was. Returns the names taken over.
std::vector<std::string> apply_remote_feature_flags(Table& features, const Value& flags, const Logger& log);

/// What remote configuration needs from the program.
struct RemoteConfigContext {
    SignalBus& bus;
    Logger log;
    std::filesystem::path defaults_file;              ///< the build's remote_config_defaults.tbl
    std::function<RemoteConfigProvider*()> provider;  ///< the service under "remoteconfig", if any
};

/// The value map `v` with its defaults. Main thread only.
class RemoteConfig {
public:
    /// Nothing read yet; call init.
    explicit RemoteConfig(RemoteConfigContext context) : m_ctx(std::move(context)) {}

    /// Empty values and defaults, reads the defaults file, listens for fetches.
    void init();
    /// Stops listening.
    void destroy() { m_sync_handler.reset(); }
    /// Reads the defaults file again; applied remote values stay.
    void reload();
    /// Asks the provider for a fetch.
    void sync();
    /// Reads every remote text from the provider into the values.
    void apply_remote_config();

    /// The applied remote value of a key, else its default, else nil.
    Value v(std::string_view key) const;
    /// Whether a remote value hides the default of a key.
    bool has_remote(std::string_view key) const { return m_values->has(key); }

private:
    RemoteConfigContext m_ctx;
    TablePtr m_values = Table::make();
    TablePtr m_defaults = Table::make();
    Subscription m_sync_handler;
};

}  // namespace zq
