#pragma once
// Where the services' endpoints, identifiers and any key or token come
// from: an environment variable, then the settings table, then a
// placeholder that names nothing real. Nothing of the kind is written in code.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/persist/save_folder.hpp"  // EnvLookup, process_env

namespace zq {

/// The variable a setting is read from: "ZQ_" and the name in upper case
/// ("rc_url" → "ZQ_RC_URL").
std::string service_setting_variable(std::string_view name);

/// A setting: the variable when set and not empty, else the settings
/// table's text under `name`, else `placeholder`.
std::string service_setting(std::string_view name, const Value& settings, std::string_view placeholder,
                            const EnvLookup& env = process_env);

/// Whether an address names a host of the reserved ".invalid" domain, as
/// every placeholder does.
bool is_placeholder_address(std::string_view url);

}  // namespace zq
