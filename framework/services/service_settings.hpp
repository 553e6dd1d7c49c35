#pragma once
// Where the services' endpoints, identifiers and any key or token come
// from: an environment variable, then the settings table, then a
// placeholder that names nothing real. Nothing of the kind is written in code.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/log.hpp"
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

/// Whether an endpoint is "https://", a host and a "/".
bool is_https_endpoint(std::string_view url);
/// For a service that speaks only HTTPS: true for an https endpoint; any
/// other address is refused with one error line naming the service.
bool https_endpoint_or_refuse(std::string_view url, const Logger& log, std::string_view service);

/// The longest link from outside (a link the app was opened with, a pasted
/// one) that a service reads; every one of ours is far shorter.
inline constexpr std::size_t k_max_link_length = 4096;
/// True for a link within k_max_link_length; a longer one is refused with
/// one warning line, before any pattern sees it.
bool link_within_cap(std::string_view link, const Logger& log, std::string_view what);

}  // namespace zq
