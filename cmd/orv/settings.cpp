/*
 * Turns environment variables into a Settings value and prints the same table as help. Each row of
 * kTable pairs a variable and its help wording with a reader function; ReadSettings walks the rows
 * in order, hands each non-empty value to its reader and stops at the first one refused. A reader
 * returns nothing on success or the reason for refusal, and writes its field only after the value
 * has passed. The filled Settings is then converted by its member functions into the option
 * structs of the server, the endpoint and the page.
 */
#include "cmd/orv/settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "cmd/orv/messages.h"
#include "support/text.h"

namespace orv::cmd {
namespace {

// Longer durations would overflow the clocks' nanoseconds somewhere; no
// setting wants one anyway (about 31 years).
constexpr double kLongestDurationMs = 1e12;

// Never refuses, so an unusable port surfaces in Run as a Listen failure with status 1, not as the
// status 2 of a refused setting.
std::optional<std::string> ReadPort(std::string_view value, Settings& settings) {
  // A number or a service name; the listener judges it, as it always has.
  settings.port.assign(value);
  return std::nullopt;
}

// An IPv4 or IPv6 address, the latter also in brackets; none otherwise.
std::optional<std::string> IpAddress(std::string_view text) {
  // The size test comes first because front() and back() need a non-empty view.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // inet_pton needs a terminated string, which a view cut out of a longer text is not.
  std::string host(text);
  // Sized for an IPv6 address, the larger of the two; the parsed bytes are dropped, as only the
  // verdict counts.
  unsigned char scratch[16];
  if (::inet_pton(AF_INET, host.c_str(), scratch) != 1 &&
      ::inet_pton(AF_INET6, host.c_str(), scratch) != 1) {
    return std::nullopt;
  }
  return host;
}

// Stores the address without brackets, so "[::1]" and "::1" both become "::1"; ServerOptions()
// puts the brackets back.
std::optional<std::string> ReadListenHost(std::string_view value, Settings& settings) {
  std::optional<std::string> host = IpAddress(value);
  if (!host) return std::string(messages::kNotAnAddress);
  settings.listen_host = std::move(*host);
  return std::nullopt;
}

// "address:port", the address in brackets when it is IPv6's; no address for
// every interface.
std::optional<std::string> ReadAdminAddress(std::string_view value, Settings& settings) {
  // The last colon is the one before the port: "[::1]:9090" splits into "[::1]" and "9090".
  const std::size_t colon = value.rfind(':');
  unsigned port = 0;
  if (colon == std::string_view::npos) return std::string(messages::kNotAnAdminAddress);
  const std::string_view port_text = value.substr(colon + 1);
  const auto [end, error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  const std::string_view host_text = value.substr(0, colon);
  // A colon left in the host part means IPv6, which must then be bracketed. "::1:9090" splits into
  // "::1" and "9090" and is refused, since nothing marks where the address ends. With a colon
  // found the host is not empty, so front() below is valid.
  const bool v6 = host_text.find(':') != std::string_view::npos;
  // The end check refuses trailing text such as "9090x", and the range check is needed because
  // `port` is wider than 16 bits, so 70000 parses without an error. An empty host skips the
  // address check: ":9090" is accepted.
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535 || (v6 && host_text.front() != '[') ||
      (!host_text.empty() && !IpAddress(host_text))) {
    return std::string(messages::kNotAnAdminAddress);
  }
  // Kept as written, brackets included, because Run passes it on as the listen address unchanged.
  settings.admin_address.assign(value);
  return std::nullopt;
}

// The field is a template argument, so each instantiation is a plain function that fits the `read`
// pointer of a Setting row.
template <std::chrono::milliseconds Settings::*Field>
std::optional<std::string> ReadDuration(std::string_view value, Settings& settings) {
  const std::optional<std::chrono::milliseconds> duration = ParseDuration(value);
  if (!duration) return std::string(messages::kNotADuration);
  settings.*Field = *duration;
  return std::nullopt;
}

// Accepts "0", which sets the same "no limit" as leaving the variable unset; ReadLimit refuses it.
template <std::uint64_t Settings::*Field>
std::optional<std::string> ReadByteSize(std::string_view value, Settings& settings) {
  const std::optional<std::uint64_t> size = ParseByteSize(value);
  if (!size) return std::string(messages::kNotAByteSize);
  settings.*Field = *size;
  return std::nullopt;
}

// Decimal digits (from_chars takes no "+" and no spaces), at least 1 and
// within int64_t.
std::optional<int64_t> ParsePositive(std::string_view text) {
  int64_t number = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, number);
  // An empty text gives an error, "12x" stops before the end, and "-5" parses but fails the sign
  // test.
  if (error != std::errc() || ptr != end || number <= 0) return std::nullopt;
  return number;
}

// Since zero is refused, a limit of 0 in Settings can only be the default, meaning no limit.
template <int64_t Settings::*Field>
std::optional<std::string> ReadLimit(std::string_view value, Settings& settings) {
  const std::optional<int64_t> number = ParsePositive(value);
  if (!number) return std::string(messages::kNotAPositiveInteger);
  settings.*Field = *number;
  return std::nullopt;
}

// ASCII only and independent of the locale; unlike std::isdigit it takes a negative char without a
// cast.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// "scheme://host" with an optional ":port", as a browser's Origin header
// carries it: no path, query, user or white space.
bool IsOrigin(std::string_view text) {
  const std::size_t separator = text.find("://");
  // Position 0 means an empty scheme, as in "://host".
  if (separator == 0 || separator == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, separator);
  if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) return false;
  std::string_view host = text.substr(separator + 3);
  if (host.find_first_of("/?#@ \t") != std::string_view::npos) return false;
  if (host.empty() || host.front() == ':') return false;
  const std::size_t close = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  // Only a colon after the closing bracket starts a port. In "[::1]" the last colon is at 2 and
  // the bracket at 4, so there is no port; in "[::1]:3000" the colon is at 5 and "3000" is
  // checked.
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    const std::string_view port = host.substr(colon + 1);
    return !port.empty() && std::all_of(port.begin(), port.end(), IsDigit);
  }
  return true;
}

// Collects into a local list, so one bad entry leaves the settings untouched. "*" may stand among
// other origins; CorsPolicy sorts it out.
std::optional<std::string> ReadCorsOrigins(std::string_view value, Settings& settings) {
  std::vector<std::string> origins;
  for (;;) {
    const std::size_t comma = value.find(',');
    // Without a comma the count is npos, and substr takes all that is left.
    std::string_view origin = value.substr(0, comma);
    while (!origin.empty() && origin.front() == ' ') origin.remove_prefix(1);
    while (!origin.empty() && origin.back() == ' ') origin.remove_suffix(1);
    // An empty entry, from a doubled or trailing comma, has no "://" and so is refused too.
    if (origin != "*" && !IsOrigin(origin)) return std::string(messages::kNotOrigins);
    origins.emplace_back(origin);
    // Must leave before the line below: npos + 1 wraps to 0, nothing would be removed and the loop
    // would never end.
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  settings.cors_origins = std::move(origins);
  return std::nullopt;
}

// The match is exact, so "JSON" is refused, and no value means off: that is what unset or empty is
// for.
std::optional<std::string> ReadAccessLog(std::string_view value, Settings& settings) {
  if (value != "json") return std::string(messages::kNotAccessLogFormat);
  settings.access_log = true;
  return std::nullopt;
}

std::optional<std::string> ReadPlaygroundAssets(std::string_view value, Settings& settings) {
  if (value == "cdn") {
    settings.playground_assets = page::AssetSource::kCdn;
  } else if (value == "embedded") {
    settings.playground_assets = page::AssetSource::kEmbedded;
  } else {
    return std::string(messages::kNotPlaygroundAssets);
  }
  return std::nullopt;
}

// Row order is both the order of --help and the order of reading, so it decides which of several
// bad values is reported. The default texts are only shown; the values in force are the
// initializers in Settings, so a changed default has to be changed in both places.
constexpr std::array kTable{
    Setting{"PORT", "8080",
            "TCP port to listen on: a number, a service name, or 0 for any free one", ReadPort},
    Setting{"ORV_LISTEN_ADDR", "all interfaces",
            "IP address of the one interface to listen on (127.0.0.1, ::1)", ReadListenHost},
    Setting{"ORV_ADMIN_ADDR", "off",
            "address:port of a second listener for health probes and metrics: /livez, /readyz "
            "(503 once a shutdown has begun) and /metrics (Prometheus); 127.0.0.1:9090, "
            "[::1]:9090",
            ReadAdminAddress},
    Setting{"ORV_SHUTDOWN_TIMEOUT", "10s",
            "how long a shutdown (SIGTERM, SIGINT) waits for open connections before it closes "
            "them",
            ReadDuration<&Settings::shutdown_timeout>},
    Setting{"ORV_HEADER_TIMEOUT", "none",
            "how long a request head may take (the first from the connection's start, later ones "
            "from their first byte); then 408 and close, or just close if nothing of it came",
            ReadDuration<&Settings::header_timeout>},
    Setting{"ORV_IDLE_TIMEOUT", "none",
            "how long a connection may wait for its next request (or its first) before it closes",
            ReadDuration<&Settings::idle_timeout>},
    Setting{"ORV_BODY_TIMEOUT", "none",
            "how long a request body may make no progress before it gets 408 and the connection "
            "closes",
            ReadDuration<&Settings::body_timeout>},
    Setting{"ORV_WS_INIT_TIMEOUT", "none",
            "how long a WebSocket client may take to send connection_init before it is closed "
            "with 4408",
            ReadDuration<&Settings::ws_init_timeout>},
    Setting{"ORV_WS_PING_INTERVAL", "none",
            "interval of the ping frames sent on every WebSocket connection, for proxies that "
            "close quiet ones",
            ReadDuration<&Settings::ws_ping_interval>},
    Setting{"ORV_MAX_BODY_BYTES", "none",
            "largest JSON POST body or multipart form, in bytes (or 512KiB, 10MB); a larger one "
            "gets 413",
            ReadByteSize<&Settings::max_body_bytes>},
    Setting{"ORV_MAX_WS_MESSAGE_BYTES", "none",
            "largest WebSocket message, in bytes (or 512KiB, 10MB); a larger one closes the "
            "connection with 1009",
            ReadByteSize<&Settings::max_ws_message_bytes>},
    Setting{"ORV_MAX_DEPTH", "none",
            "refuse operations whose fields nest deeper than this (a root field is at depth 1; "
            "fragments add none)",
            ReadLimit<&Settings::max_depth>},
    Setting{"ORV_MAX_ALIASES", "none",
            "refuse documents that write more aliased fields than this, in all their operations "
            "and fragments",
            ReadLimit<&Settings::max_aliases>},
    Setting{"ORV_MAX_COMPLEXITY", "none",
            "refuse operations whose complexity is above this (each field counts 1 plus its "
            "selections, unless the schema estimates it; a fragment counts each time it is spread)",
            ReadLimit<&Settings::max_complexity>},
    Setting{"ORV_CORS_ORIGINS", "none",
            "origins besides the server's own whose pages may call /query, comma-separated "
            "(https://a.example,http://localhost:3000), or * for every origin",
            ReadCorsOrigins},
    Setting{"ORV_ACCESS_LOG", "off",
            "json: one JSON line per HTTP request and per WebSocket operation on standard error",
            ReadAccessLog},
    Setting{"ORV_PLAYGROUND_ASSETS", "cdn",
            "where the page's editor scripts and style sheet come from: cdn (the browser fetches "
            "them from a public CDN) or embedded (orv serves them itself under "
            "/playground-assets/, for machines with no route to the CDN)",
            ReadPlaygroundAssets},
};

}  // namespace

// Fills in only what comes from the environment; Run adds the signal handling, the access log and
// the metrics afterwards.
server::ServerOptions Settings::ServerOptions() const {
  server::ServerOptions options;
  // An IPv6 host needs its brackets back to keep the port apart: "::1" and "8080" give
  // "[::1]:8080". An empty host gives ":8080".
  const bool v6 = listen_host.find(':') != std::string::npos;
  options.listen_address =
      v6 ? fmt::format("[{}]:{}", listen_host, port) : fmt::format("{}:{}", listen_host, port);
  options.shutdown_timeout = shutdown_timeout;
  options.header_timeout = header_timeout;
  options.idle_timeout = idle_timeout;
  options.body_timeout = body_timeout;
  return options;
}

// The depth, alias and complexity limits are not among these options; Run puts them into the
// pipeline configuration.
endpoint::EndpointOptions Settings::EndpointOptions() const {
  endpoint::EndpointOptions options;
  options.cors_origins = cors_origins;
  options.websocket.init_timeout = ws_init_timeout;
  options.websocket.ping_interval = ws_ping_interval;
  options.websocket.max_message_bytes = static_cast<std::size_t>(max_ws_message_bytes);
  options.max_body_bytes = max_body_bytes;
  return options;
}

page::PlaygroundOptions Settings::PlaygroundOptions() const {
  return {.assets = playground_assets};
}

// The span stays valid for the whole run, as the table has static storage.
std::span<const Setting> SettingsTable() {
  return kTable;
}

// On failure the rows before the refused one have already been stored, so `settings` is then
// partly filled. Lookup is a plain function pointer: a lambda passed here cannot capture.
std::optional<std::string> ReadSettings(Lookup lookup, Settings& settings) {
  for (const Setting& setting : kTable) {
    // The copy supplies the terminating null that `lookup` relies on and a string_view does not
    // promise.
    const std::string name(setting.name);
    const char* value = lookup(name.c_str());
    if (value == nullptr || *value == '\0') continue;
    if (std::optional<std::string> problem = setting.read(value, settings)) {
      return fmt::format(messages::kInvalidSetting, setting.name, support::Quote(value), *problem);
    }
  }
  return std::nullopt;
}

std::string HelpText() {
  // The widths start at the headings' own, so a column is never narrower than its title.
  std::size_t name_width = messages::kHelpName.size();
  std::size_t default_width = messages::kHelpDefault.size();
  for (const Setting& setting : kTable) {
    name_width = std::max(name_width, setting.name.size());
    default_width = std::max(default_width, setting.default_text.size());
  }
  std::string text(messages::kHelpHead);
  const auto line = [&](std::string_view name, std::string_view default_text,
                        std::string_view meaning) {
    // Each "{:<{}}" takes two arguments, the text and then its width. With the longest name at 24
    // characters and the longest default at 14, every meaning starts after 44 characters.
    fmt::format_to(std::back_inserter(text), "  {:<{}}  {:<{}}  {}\n", name, name_width,
                   default_text, default_width, meaning);
  };
  line(messages::kHelpName, messages::kHelpDefault, messages::kHelpMeaning);
  for (const Setting& setting : kTable) line(setting.name, setting.default_text, setting.meaning);
  return text;
}

// Sums number-and-unit pairs, in any order: "1m30s" is 1 * 60000 + 30 * 1000 = 90000 ms.
std::optional<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  // The one text allowed without a unit.
  if (text == "0") return std::chrono::milliseconds{0};
  if (text.empty()) return std::nullopt;
  double total_ms = 0;
  while (!text.empty()) {
    std::size_t at = 0;
    double number = 0;
    bool digits = false;
    while (at < text.size() && IsDigit(text[at])) {
      number = number * 10 + (text[at++] - '0');
      digits = true;
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      // Each further digit weighs a tenth of the one before: "1.5s" reads 1 + 5 * 0.1 = 1.5, hence
      // 1500 ms.
      for (double scale = 0.1; at < text.size() && IsDigit(text[at]); scale /= 10) {
        number += (text[at++] - '0') * scale;
        digits = true;
      }
    }
    // Digits on either side of the point are enough, so ".5s" passes; a sign is not a digit, so
    // "-5s" ends here.
    if (!digits) return std::nullopt;
    text.remove_prefix(at);
    double unit_ms = 0;
    // "ms" has to be tried before "m": otherwise "500ms" would be taken as 500 minutes, and the
    // "s" left over would fail for want of a number.
    if (text.starts_with("ms")) {
      unit_ms = 1;
      text.remove_prefix(2);
    } else if (text.starts_with("s")) {
      unit_ms = 1000;
      text.remove_prefix(1);
    } else if (text.starts_with("m")) {
      unit_ms = 60'000;
      text.remove_prefix(1);
    } else if (text.starts_with("h")) {
      unit_ms = 3'600'000;
      text.remove_prefix(1);
    } else {
      return std::nullopt;
    }
    total_ms += number * unit_ms;
    // Checked after every pair, which keeps the sum within what llround can return; a number so
    // long that it became infinite is caught here as well.
    if (total_ms > kLongestDurationMs) return std::nullopt;
  }
  // Rounds to the nearest millisecond, halves up: "1.5ms" becomes 2.
  return std::chrono::milliseconds{static_cast<long long>(std::llround(total_ms))};
}

std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  // Whatever follows the digits must equal a unit exactly, including case, so "512 KiB" and "10mb"
  // are refused.
  const std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
  struct Unit {
    std::string_view name;
    std::uint64_t bytes;
  };
  static constexpr std::array kUnits{
      Unit{"", 1},
      Unit{"B", 1},
      Unit{"KB", 1'000},
      Unit{"MB", 1'000'000},
      Unit{"GB", 1'000'000'000},
      Unit{"KiB", std::uint64_t{1} << 10},
      Unit{"MiB", std::uint64_t{1} << 20},
      Unit{"GiB", std::uint64_t{1} << 30},
  };
  for (const Unit& known : kUnits) {
    if (unit != known.name) continue;
    // Divides the maximum because the product itself could wrap around: 18446744073GB still fits,
    // 18446744074GB does not.
    if (number > UINT64_MAX / known.bytes) return std::nullopt;
    return number * known.bytes;
  }
  return std::nullopt;
}

}  // namespace orv::cmd
