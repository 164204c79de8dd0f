#pragma once

// Every text the orv process writes itself.

#include <string_view>

namespace orv::cmd::messages {

// Logged once the listener is open. Argument: the port it is bound to.
inline constexpr std::string_view kStartupLine =
    "connect to http://localhost:{}/ for GraphQL playground";
inline constexpr std::string_view kPageTitle = "GraphQL playground";

// One line on standard error, then exit status 2. Arguments: the variable,
// its value (quoted), what is wrong.
inline constexpr std::string_view kInvalidSetting = "orv: invalid {}={}: {}\n";
// Argument: the argument (quoted).
inline constexpr std::string_view kUnknownArgument =
    "orv: unknown argument {}; orv takes --help or --version\n";

// What is wrong with a value.
inline constexpr std::string_view kNotAnAddress = "not an IPv4 or IPv6 address";
inline constexpr std::string_view kNotAnAdminAddress =
    "not an address and port (127.0.0.1:9090, [::1]:9090)";
inline constexpr std::string_view kNotADuration =
    "not a duration (a number with a unit, as in 10s, 1.5s, 500ms, 1m30s)";
inline constexpr std::string_view kNotAPositiveInteger = "not a positive integer";
inline constexpr std::string_view kNotOrigins =
    "not * or a comma-separated list of origins (scheme://host or scheme://host:port)";
inline constexpr std::string_view kNotAccessLogFormat = "not a log format (json)";
inline constexpr std::string_view kNotPlaygroundAssets = "not cdn or embedded";
inline constexpr std::string_view kNotAByteSize =
    "not a size in bytes (a whole number with an optional unit, as in 65536, 512KiB, 10MB)";

// --version. Argument: the version.
inline constexpr std::string_view kVersion = "orv {}\n";
// --help: the head, then one line per setting (name, default, meaning).
inline constexpr std::string_view kHelpHead =
    "orv, a GraphQL server.\n"
    "\n"
    "Usage: orv [--help | --version]\n"
    "\n"
    "Settings are environment variables; one that is empty counts as unset.\n"
    "\n";
inline constexpr std::string_view kHelpName = "NAME", kHelpDefault = "DEFAULT",
                                  kHelpMeaning = "MEANING";

}  // namespace orv::cmd::messages
