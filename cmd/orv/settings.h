#pragma once

// The process's settings: environment variables, one row each in one table
// that --help prints, the README lists and start-up reads. A new setting is a
// field of Settings and a row of the table.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "endpoint/endpoint.h"
#include "page/playground.h"
#include "server/server.h"

namespace orv::cmd {

struct Settings {
  std::string port = "8080";
  // An interface's IP address, without brackets; empty for every interface.
  std::string listen_host;
  // "address:port" of the listener of the health probes and the metrics;
  // empty for none.
  std::string admin_address;
  std::chrono::milliseconds shutdown_timeout = std::chrono::seconds(10);
  // Time-outs and limits; zero for none.
  std::chrono::milliseconds header_timeout{0};
  std::chrono::milliseconds idle_timeout{0};
  std::chrono::milliseconds body_timeout{0};
  std::chrono::milliseconds ws_init_timeout{0};
  std::chrono::milliseconds ws_ping_interval{0};
  std::uint64_t max_body_bytes = 0;
  std::uint64_t max_ws_message_bytes = 0;
  // The operation limits of the endpoint's pipeline; 0 is no limit.
  int64_t max_depth = 0;
  int64_t max_aliases = 0;
  int64_t max_complexity = 0;
  // Origins other than the server's own whose pages may call "/query"
  // ("https://a.example"), or "*" for every origin; empty for none.
  std::vector<std::string> cors_origins;
  // One JSON line per request and WebSocket operation on standard error.
  bool access_log = false;
  // Where the page's scripts and style sheet come from.
  page::AssetSource playground_assets = page::AssetSource::kCdn;

  server::ServerOptions ServerOptions() const;
  endpoint::EndpointOptions EndpointOptions() const;
  page::PlaygroundOptions PlaygroundOptions() const;
};

struct Setting {
  std::string_view name;
  // As --help and the README show it.
  std::string_view default_text;
  std::string_view meaning;
  // Takes a value that is set and not empty into `settings`; returns what is
  // wrong with it when it cannot be used.
  std::optional<std::string> (*read)(std::string_view value, Settings& settings);
};

std::span<const Setting> SettingsTable();

// Reads every setting through `lookup` (null or empty: unset, the default
// holds). Returns the one-line message for the first value that cannot be
// used.
using Lookup = const char* (*)(const char* name);
std::optional<std::string> ReadSettings(Lookup lookup, Settings& settings);

// What --help prints.
std::string HelpText();

// A Go-style duration: decimal numbers with units, "1m30s", "1.5s", "500ms",
// "0". None when the text is not one, negative, or longer than the clock holds.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text);

// A size in bytes: a whole number, with an optional unit of 1000 (KB, MB,
// GB) or 1024 (KiB, MiB, GiB) times the one before, starting at B. None when
// the text is not one or the size does not fit in 64 bits.
std::optional<std::uint64_t> ParseByteSize(std::string_view text);

}  // namespace orv::cmd
