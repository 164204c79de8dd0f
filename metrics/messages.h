/*
 * Defines compile-time tables of the names, help texts and label values that the exposition puts
 * into its families. Single families are picked by constant, while the arrays are indexed by the
 * numeric value of the matching support enum, so an entry's position carries its meaning.
 * Reordering entries without the same change to the enum would put counts under the wrong text.
 */
#pragma once

// Every text "/metrics" sends: the families' names and help texts, and the
// label values of the sink's kinds (in the order of support/metrics.h).

#include <array>
#include <string_view>

#include "support/metrics.h"

namespace orv::metrics::messages {

// The text format's media type, version 0.0.4.
inline constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

// Holds views of string literals, which last as long as the program, so copies of this struct stay
// valid.
struct FamilyText {
  std::string_view name;
  std::string_view help;
};

// The counters' names end in _total, as Prometheus naming asks, and the gauges' names do not. This
// family has a series for each transport and status seen.
inline constexpr FamilyText kRequests{"orv_http_requests_total",
                                      "HTTP requests answered, by transport and status."};
inline constexpr FamilyText kHttpConnections{"orv_http_connections",
                                             "HTTP connections open (taken-over ones not)."};
inline constexpr FamilyText kWebSocketConnections{"orv_websocket_connections",
                                                  "WebSocket connections open, by subprotocol."};
inline constexpr FamilyText kWebSocketOperations{
    "orv_websocket_operations", "Operations running on WebSocket connections, by subprotocol."};
// Each kind of limit has its series from the start, so one never reached shows as 0 instead of
// being absent.
inline constexpr FamilyText kLimits{"orv_limits_reached_total",
                                    "Requests and connections refused or ended by a limit."};
// Hits, misses and evictions are separate families sharing the cache label, so one cache's hit
// ratio is hits / (hits + misses): 90 hits and 10 misses give 0.9.
inline constexpr FamilyText kCacheHits{"orv_cache_hits_total", "Cache lookups that found."};
inline constexpr FamilyText kCacheMisses{"orv_cache_misses_total",
                                         "Cache lookups that found nothing."};
inline constexpr FamilyText kCacheEvictions{"orv_cache_evictions_total",
                                            "Entries a cache dropped to make room."};
// One histogram per phase (in the order of support::OperationPhase).
inline constexpr std::array<FamilyText, support::kOperationPhases> kPhaseDurations = {{
    {"orv_operation_parse_duration_seconds",
     "Time operations took to find their document in the cache or parse it."},
    {"orv_operation_validate_duration_seconds",
     "Time operations took from their document to their coerced variables: validation, "
     "operation choice and limits."},
    {"orv_operation_execute_duration_seconds",
     "Time operations took to run to their last response."},
}};
// Only request errors carry a code; for ok and field_errors the code label is empty.
inline constexpr FamilyText kOperations{
    "orv_operations_total",
    "GraphQL operations by type and outcome (with the error code of a request error)."};

// The names from here to kMaxFds are those Prometheus client libraries commonly use for process
// figures, hence no orv_ prefix.
inline constexpr FamilyText kCpuSeconds{"process_cpu_seconds_total",
                                        "Total user and system CPU time spent in seconds."};
inline constexpr FamilyText kResidentMemory{"process_resident_memory_bytes",
                                            "Resident memory size in bytes."};
inline constexpr FamilyText kVirtualMemory{"process_virtual_memory_bytes",
                                           "Virtual memory size in bytes."};
inline constexpr FamilyText kStartTime{"process_start_time_seconds",
                                       "Start time of the process since unix epoch in seconds."};
inline constexpr FamilyText kOpenFds{"process_open_fds", "Number of open file descriptors."};
inline constexpr FamilyText kMaxFds{"process_max_fds", "Maximum number of open file descriptors."};

// Label names.
inline constexpr std::string_view kTransportLabel = "transport";
// Its values come from no table: they are the numbers 100 to 599, made from the status index.
inline constexpr std::string_view kStatusLabel = "status";
inline constexpr std::string_view kSubprotocolLabel = "subprotocol";
inline constexpr std::string_view kKindLabel = "kind";
inline constexpr std::string_view kCacheLabel = "cache";
inline constexpr std::string_view kTypeLabel = "type";
inline constexpr std::string_view kOutcomeLabel = "outcome";
inline constexpr std::string_view kCodeLabel = "code";

// The size comes from the count in support/metrics.h: one text too many fails to compile, but one
// too few compiles and leaves an empty label value at the end.
inline constexpr std::array<std::string_view, support::kRequestTransports> kTransports = {
    "other", "GET", "POST", "multipart", "websocket", "options"};
// Labels both WebSocket families, so a subprotocol's connections and operations can be matched
// with each other.
inline constexpr std::array<std::string_view, support::kWebSocketProtocols> kSubprotocols = {
    "graphql-ws", "graphql-transport-ws"};
inline constexpr std::array<std::string_view, support::kLimitKinds> kLimitKinds = {
    "header_timeout",       "idle_timeout", "body_timeout", "ws_init_timeout", "body_too_large",
    "ws_message_too_large", "depth",        "aliases",      "complexity"};
inline constexpr std::array<std::string_view, support::kCacheKinds> kCaches = {"document",
                                                                               "persisted_query"};
// An operation whose request failed before one was chosen has an empty type.
inline constexpr std::array<std::string_view, support::kOperationTypes> kTypes = {
    "", "query", "mutation", "subscription"};

// An outcome's label values: the outcome, and the code of a request error
// (the error's own code, or what failed for an error without one).
struct OutcomeText {
  std::string_view outcome;
  std::string_view code;
};
// The entries after the first two share one outcome text, so summing over the code label gives the
// total of request errors.
inline constexpr std::array<OutcomeText, support::kOperationOutcomes> kOutcomes = {{
    {"ok", ""},
    {"field_errors", ""},
    {"request_error", "GRAPHQL_PARSE_FAILED"},
    {"request_error", "GRAPHQL_VALIDATION_FAILED"},
    {"request_error", "PERSISTED_QUERY_NOT_FOUND"},
    {"request_error", "persisted_query"},
    {"request_error", "DEPTH_LIMIT_EXCEEDED"},
    {"request_error", "ALIAS_LIMIT_EXCEEDED"},
    {"request_error", "COMPLEXITY_LIMIT_EXCEEDED"},
    {"request_error", "internal"},
}};

}  // namespace orv::metrics::messages
