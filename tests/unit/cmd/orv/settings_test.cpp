// The settings table: what start-up takes and refuses, the durations it
// reads, and the README's table, which must list the same rows.

#include "cmd/orv/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace orv::cmd {
namespace {

using std::chrono::milliseconds;

// ReadSettings is handed a plain function, which holds no state of its own, so the values it looks
// up sit here at namespace scope. Read replaces the whole map on each call, so a variable set by
// one case is gone by the next.
std::map<std::string, std::string> environment;

// Stands in for getenv: nullptr says the variable is unset, while a variable set to "" gives a
// pointer to an empty string, so tests can tell the two apart. The pointer refers to text inside
// the map and lasts only until Read replaces it.
const char* FromEnvironment(const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

// The problem text, or "" when every value was taken.
std::string Read(std::map<std::string, std::string> values, Settings& settings) {
  environment = std::move(values);
  return ReadSettings(FromEnvironment, settings).value_or("");
}

// Both address variables are set to "" instead of being left out, which shows that an empty value
// counts as unset: the listen address still comes out as :8080.
TEST(Settings, DefaultsAreTheFixedBinarysContract) {
  Settings settings;
  EXPECT_EQ(Read({{"PORT", ""}, {"ORV_LISTEN_ADDR", ""}}, settings), "");
  const server::ServerOptions options = settings.ServerOptions();
  EXPECT_EQ(options.listen_address, ":8080");
  EXPECT_EQ(options.shutdown_timeout, milliseconds(10'000));
  // No time-out and no limit beyond the server's own.
  EXPECT_EQ(options.header_timeout, milliseconds(0));
  EXPECT_EQ(options.idle_timeout, milliseconds(0));
  EXPECT_EQ(options.body_timeout, milliseconds(0));
  const endpoint::EndpointOptions transports = settings.EndpointOptions();
  EXPECT_EQ(transports.websocket.init_timeout, milliseconds(0));
  EXPECT_EQ(transports.websocket.ping_interval, milliseconds(0));
  EXPECT_EQ(transports.websocket.max_message_bytes, 0U);
  EXPECT_EQ(transports.max_body_bytes, 0U);
}

// The option a setting that is off by default reaches: milliseconds, bytes,
// a limit or a count of origins.
std::uint64_t OptionOf(const Settings& settings, std::string_view name) {
  // Values are read back through ServerOptions and EndpointOptions where they have a place there,
  // so a test using this checks the hand-over as well as the parsing.
  const server::ServerOptions server = settings.ServerOptions();
  const endpoint::EndpointOptions transports = settings.EndpointOptions();
  // Takes any duration type and truncates it to whole milliseconds. The cast to unsigned lets
  // time-outs, sizes, limits and counts share one return type; a negative duration would show up
  // as a huge number.
  const auto ms = [](auto duration) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(duration).count());
  };
  if (name == "ORV_HEADER_TIMEOUT") return ms(server.header_timeout);
  if (name == "ORV_IDLE_TIMEOUT") return ms(server.idle_timeout);
  if (name == "ORV_BODY_TIMEOUT") return ms(server.body_timeout);
  if (name == "ORV_WS_INIT_TIMEOUT") return ms(transports.websocket.init_timeout);
  if (name == "ORV_WS_PING_INTERVAL") return ms(transports.websocket.ping_interval);
  if (name == "ORV_MAX_BODY_BYTES") return transports.max_body_bytes;
  if (name == "ORV_MAX_WS_MESSAGE_BYTES") return transports.websocket.max_message_bytes;
  // The pipeline's limits, which main hands on as they are.
  if (name == "ORV_MAX_DEPTH") return static_cast<std::uint64_t>(settings.max_depth);
  if (name == "ORV_MAX_ALIASES") return static_cast<std::uint64_t>(settings.max_aliases);
  if (name == "ORV_MAX_COMPLEXITY") return static_cast<std::uint64_t>(settings.max_complexity);
  // The number of origins stands in for the list, so that 0 means off here as it does for the
  // other settings.
  if (name == "ORV_CORS_ORIGINS") return transports.cors_origins.size();
  // An unknown name has to fail the test, because the 0 returned next would pass for "off". A new
  // ORV_ row whose default is "none" ends up here until it gets a branch above.
  ADD_FAILURE() << name;
  return 0;
}

// Sets one variable per case and checks both that its value arrives and that no other setting
// moves. Units differ in base: 1MiB is 1 << 20, or 1048576 bytes, while 64KB is 64000.
TEST(Settings, TimeOutsAndLimitsReachTheirOptions) {
  const struct {
    const char* name;
    const char* value;
    std::uint64_t expected;
  } cases[] = {
      {"ORV_HEADER_TIMEOUT", "1.5s", 1'500},
      {"ORV_IDLE_TIMEOUT", "1m", 60'000},
      {"ORV_BODY_TIMEOUT", "300ms", 300},
      {"ORV_WS_INIT_TIMEOUT", "2s", 2'000},
      {"ORV_WS_PING_INTERVAL", "25s", 25'000},
      {"ORV_MAX_BODY_BYTES", "1MiB", 1 << 20},
      {"ORV_MAX_WS_MESSAGE_BYTES", "64KB", 64'000},
      // 0 is off, as unset is.
      {"ORV_IDLE_TIMEOUT", "0", 0},
      {"ORV_MAX_BODY_BYTES", "0", 0},
  };
  for (const auto& c : cases) {
    Settings settings;
    EXPECT_EQ(Read({{c.name, c.value}}, settings), "") << c.name;
    EXPECT_EQ(OptionOf(settings, c.name), c.expected) << c.name << "=" << c.value;
    // The other settings stay off.
    for (const Setting& other : SettingsTable()) {
      // PORT is left out by the prefix, and rows with a default other than "none" because 0 is not
      // what they hold when unset. What remains would reveal a value wired to the wrong option,
      // such as the idle time-out landing in the header time-out.
      if (other.name.starts_with("ORV_") && other.default_text == "none" && other.name != c.name) {
        EXPECT_EQ(OptionOf(settings, other.name), 0U) << other.name << " after " << c.name;
      }
    }
  }
}

// In these three fields 0 means no limit was set, and the text "0" is refused. That differs from
// ORV_MAX_BODY_BYTES, where "0" is a valid way to say off.
TEST(Settings, OperationLimitsArePositiveIntegers) {
  Settings settings;
  EXPECT_EQ(Read({{"ORV_MAX_DEPTH", ""}}, settings), "");
  EXPECT_EQ(settings.max_depth, 0);
  EXPECT_EQ(settings.max_aliases, 0);
  EXPECT_EQ(settings.max_complexity, 0);
  // The complexity value is the largest signed 64-bit integer, 2^63 - 1. The refused values below
  // include the next one up, so the pair pins the exact upper bound.
  EXPECT_EQ(Read({{"ORV_MAX_DEPTH", "12"},
                  {"ORV_MAX_ALIASES", "1"},
                  {"ORV_MAX_COMPLEXITY", "9223372036854775807"}},
                 settings),
            "");
  EXPECT_EQ(settings.max_depth, 12);
  EXPECT_EQ(settings.max_aliases, 1);
  EXPECT_EQ(settings.max_complexity, 9'223'372'036'854'775'807);
  for (const char* name : {"ORV_MAX_DEPTH", "ORV_MAX_ALIASES", "ORV_MAX_COMPLEXITY"}) {
    // Signs, surrounding spaces, fractions, exponents and words are all refused, so only bare
    // digits pass. Even "+3" and "3.0", whose value would be in range, are turned down.
    for (const char* value :
         {"0", "-3", "+3", " 3", "3 ", "3.0", "1e3", "ten", "9223372036854775808"}) {
      Settings refused;
      // The message must quote the value exactly as given, spaces included, and end in a newline:
      // " 3" for ORV_MAX_DEPTH gives orv: invalid ORV_MAX_DEPTH=" 3": not a positive integer.
      EXPECT_EQ(Read({{name, value}}, refused),
                fmt::format("orv: invalid {}=\"{}\": not a positive integer\n", name, value));
    }
  }
}

TEST(Settings, AnUnusableValueIsOneLineNamingTheVariable) {
  // The listen address takes no host name and no port, while the admin address needs a port.
  // "::1:9090" is refused because it is itself a valid IPv6 address, so only brackets can set the
  // port apart. 65536 is one above the largest port, and "10" and "5" lack the unit a non-zero
  // duration needs.
  const struct {
    std::map<std::string, std::string> values;
    std::string problem;
  } cases[] = {
      {{{"ORV_LISTEN_ADDR", "localhost"}},
       "orv: invalid ORV_LISTEN_ADDR=\"localhost\": not an IPv4 or IPv6 address\n"},
      {{{"ORV_LISTEN_ADDR", "127.0.0.1:80"}},
       "orv: invalid ORV_LISTEN_ADDR=\"127.0.0.1:80\": not an IPv4 or IPv6 address\n"},
      {{{"ORV_ADMIN_ADDR", "localhost:9090"}},
       "orv: invalid ORV_ADMIN_ADDR=\"localhost:9090\": not an address and port (127.0.0.1:9090, "
       "[::1]:9090)\n"},
      {{{"ORV_ADMIN_ADDR", "::1:9090"}},
       "orv: invalid ORV_ADMIN_ADDR=\"::1:9090\": not an address and port (127.0.0.1:9090, "
       "[::1]:9090)\n"},
      {{{"ORV_ADMIN_ADDR", "127.0.0.1:65536"}},
       "orv: invalid ORV_ADMIN_ADDR=\"127.0.0.1:65536\": not an address and port "
       "(127.0.0.1:9090, [::1]:9090)\n"},
      {{{"ORV_ADMIN_ADDR", "127.0.0.1"}},
       "orv: invalid ORV_ADMIN_ADDR=\"127.0.0.1\": not an address and port (127.0.0.1:9090, "
       "[::1]:9090)\n"},
      {{{"ORV_SHUTDOWN_TIMEOUT", "10"}},
       "orv: invalid ORV_SHUTDOWN_TIMEOUT=\"10\": not a duration (a number with a unit, as in "
       "10s, 1.5s, 500ms, 1m30s)\n"},
      {{{"ORV_BODY_TIMEOUT", "5"}},
       "orv: invalid ORV_BODY_TIMEOUT=\"5\": not a duration (a number with a unit, as in "
       "10s, 1.5s, 500ms, 1m30s)\n"},
      {{{"ORV_MAX_WS_MESSAGE_BYTES", "1.5MB"}},
       "orv: invalid ORV_MAX_WS_MESSAGE_BYTES=\"1.5MB\": not a size in bytes (a whole number "
       "with an optional unit, as in 65536, 512KiB, 10MB)\n"},
  };
  for (const auto& c : cases) {
    Settings settings;
    EXPECT_EQ(Read(c.values, settings), c.problem);
  }
}

TEST(Settings, AdminAddress) {
  // The host may be left out, as in ":9090", and port 0 is accepted. The setting keeps the text as
  // it was written, brackets included, so the same string serves as input and expected value.
  for (const std::string value : {"127.0.0.1:9090", "[::1]:0", ":9090"}) {
    Settings settings;
    EXPECT_EQ(Read({{"ORV_ADMIN_ADDR", value}}, settings), "") << value;
    EXPECT_EQ(settings.admin_address, value);
  }
  Settings settings;
  EXPECT_EQ(Read({}, settings), "");
  EXPECT_EQ(settings.admin_address, "") << "off unless set";
}

TEST(Settings, CorsOriginsAndAccessLog) {
  // The shared end of each refusal. It is turned into a std::string where it is used, since a
  // string literal and a string_view cannot be joined with +.
  constexpr std::string_view kNotOrigins =
      ": not * or a comma-separated list of origins (scheme://host or scheme://host:port)\n";
  // Spaces after a comma are dropped from the list, and an origin may have a port, a bracketed
  // IPv6 host or a scheme such as app+x. A trailing slash, a missing scheme, an empty entry after
  // the last comma, a port that is not a number and a user name are each refused. The log format
  // is matched by case, so "JSON" fails.
  const struct {
    std::map<std::string, std::string> values;
    std::string problem;
    std::vector<std::string> origins;
    bool access_log;
  } cases[] = {
      {{}, "", {}, false},
      {{{"ORV_CORS_ORIGINS", "*"}, {"ORV_ACCESS_LOG", "json"}}, "", {"*"}, true},
      {{{"ORV_CORS_ORIGINS", "https://a.example, http://localhost:3000"}},
       "",
       {"https://a.example", "http://localhost:3000"},
       false},
      {{{"ORV_CORS_ORIGINS", "http://[::1]:8080,app+x://b"}},
       "",
       {"http://[::1]:8080", "app+x://b"},
       false},
      {{{"ORV_CORS_ORIGINS", "https://a.example/"}},
       "orv: invalid ORV_CORS_ORIGINS=\"https://a.example/\"" + std::string(kNotOrigins),
       {},
       false},
      {{{"ORV_CORS_ORIGINS", "a.example"}},
       "orv: invalid ORV_CORS_ORIGINS=\"a.example\"" + std::string(kNotOrigins),
       {},
       false},
      {{{"ORV_CORS_ORIGINS", "https://a.example,"}},
       "orv: invalid ORV_CORS_ORIGINS=\"https://a.example,\"" + std::string(kNotOrigins),
       {},
       false},
      {{{"ORV_CORS_ORIGINS", "http://a:x"}},
       "orv: invalid ORV_CORS_ORIGINS=\"http://a:x\"" + std::string(kNotOrigins),
       {},
       false},
      {{{"ORV_CORS_ORIGINS", "http://u@a"}},
       "orv: invalid ORV_CORS_ORIGINS=\"http://u@a\"" + std::string(kNotOrigins),
       {},
       false},
      {{{"ORV_ACCESS_LOG", "text"}},
       "orv: invalid ORV_ACCESS_LOG=\"text\": not a log format (json)\n",
       {},
       false},
      {{{"ORV_ACCESS_LOG", "JSON"}},
       "orv: invalid ORV_ACCESS_LOG=\"JSON\": not a log format (json)\n",
       {},
       false},
  };
  for (const auto& c : cases) {
    Settings settings;
    EXPECT_EQ(Read(c.values, settings), c.problem);
    // After a refusal only the message is checked, so the origins and access_log given in those
    // rows are fillers that nothing compares.
    if (!c.problem.empty()) continue;
    EXPECT_EQ(settings.cors_origins, c.origins);
    EXPECT_EQ(settings.access_log, c.access_log);
  }
}

TEST(Settings, PlaygroundAssets) {
  using page::AssetSource;
  const struct {
    std::map<std::string, std::string> values;
    std::string problem;
    AssetSource assets;
  } cases[] = {
      {{}, "", AssetSource::kCdn},
      {{{"ORV_PLAYGROUND_ASSETS", ""}}, "", AssetSource::kCdn},
      {{{"ORV_PLAYGROUND_ASSETS", "cdn"}}, "", AssetSource::kCdn},
      {{{"ORV_PLAYGROUND_ASSETS", "embedded"}}, "", AssetSource::kEmbedded},
      {{{"ORV_PLAYGROUND_ASSETS", "Embedded"}},
       "orv: invalid ORV_PLAYGROUND_ASSETS=\"Embedded\": not cdn or embedded\n",
       AssetSource::kCdn},
      {{{"ORV_PLAYGROUND_ASSETS", "local"}},
       "orv: invalid ORV_PLAYGROUND_ASSETS=\"local\": not cdn or embedded\n",
       AssetSource::kCdn},
  };
  for (const auto& c : cases) {
    Settings settings;
    EXPECT_EQ(Read(c.values, settings), c.problem);
    // Checked after a refusal too, unlike the origins above: a value that is not taken must leave
    // the assets at their default, kCdn.
    EXPECT_EQ(settings.PlaygroundOptions().assets, c.assets);
  }
}

TEST(Settings, Durations) {
  const struct {
    const char* text;
    // nullopt means the text is refused, which keeps it distinct from the valid zero that "0"
    // gives. Parts add up, so "2h1m" is 7200000 + 60000 = 7260000 ms. Only zero may go without a
    // unit, and "99999999999h" is well formed but refused for its size.
    std::optional<milliseconds> value;
  } cases[] = {
      {"0", milliseconds(0)},
      {"10s", milliseconds(10'000)},
      {"1.5s", milliseconds(1'500)},
      {"250ms", milliseconds(250)},
      {"2h1m", milliseconds(7'260'000)},
      {".5s", milliseconds(500)},
      {"", std::nullopt},
      {"10", std::nullopt},
      {"-1s", std::nullopt},
      {"1s ", std::nullopt},
      {"s", std::nullopt},
      {"1d", std::nullopt},
      {"1.s5", std::nullopt},
      {"99999999999h", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDuration(c.text), c.value) << c.text;
  }
  // Every default in the table that is a duration reads as one.
  EXPECT_EQ(ParseDuration("10s"), Settings{}.shutdown_timeout);
}

TEST(Settings, ByteSizes) {
  const struct {
    const char* text;
    // KiB and GiB count in powers of 1024, MB in powers of 1000, and units are matched by case.
    // The upper bound holds after the unit is applied: 17179869184 is 2^34, so with GiB it makes
    // 2^64, one more than fits, although the digits alone would fit easily.
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"65536", 65'536},
      {"10B", 10},
      {"512KiB", 512 * 1024},
      {"10MB", 10'000'000},
      {"2GiB", std::uint64_t{2} << 30},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"MB", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5MB", std::nullopt},
      {"1 MB", std::nullopt},
      {"1mb", std::nullopt},
      {"1TB", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"17179869184GiB", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseByteSize(c.text), c.value) << c.text;
  }
}

TEST(Settings, TheReadmeAndHelpListEveryRow) {
  // ORV_SOURCE_DIR must be a string literal, as it is joined to the path at compile time. If the
  // file cannot be opened, no rows are counted and the comparison with the table's size fails.
  std::ifstream file(ORV_SOURCE_DIR "/README.md");
  std::stringstream readme;
  readme << file.rdbuf();
  const std::string help = HelpText();
  std::size_t readme_rows = 0;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("| `ORV_") || line.starts_with("| `PORT`")) ++readme_rows;
  }
  // The count catches a README row that the table no longer has, which the loop below cannot see
  // because it goes through the table's rows only.
  EXPECT_EQ(readme_rows, SettingsTable().size());
  for (const Setting& setting : SettingsTable()) {
    // Name, default and meaning must match the README character for character, spacing included,
    // so changing any of them in the table means editing the README as well.
    const std::string row = "| `" + std::string(setting.name) + "` | " +
                            std::string(setting.default_text) + " | " +
                            std::string(setting.meaning) + " |";
    // str() returns the whole text even though getline has already read the stream to its end.
    EXPECT_NE(readme.str().find(row), std::string::npos) << row;
    EXPECT_NE(help.find(setting.name), std::string::npos);
    EXPECT_NE(help.find(setting.meaning), std::string::npos);
  }
}

}  // namespace
}  // namespace orv::cmd
