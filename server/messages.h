#pragma once

// Every text the HTTP server sends to clients or writes to the log.

#include <string_view>

namespace orv::server::messages {

// Answers the server gives on its own, each followed by closing the connection.
inline constexpr std::string_view kBadRequest = "400 Bad Request";
inline constexpr std::string_view kMissingHost = "400 Bad Request: missing required Host header";
inline constexpr std::string_view kDuplicateHost = "400 Bad Request: too many Host headers";
inline constexpr std::string_view kUnsupportedTransferEncoding =
    "501 Not Implemented: unsupported transfer encoding";
inline constexpr std::string_view kHeaderTooLarge = "431 Request Header Fields Too Large";
inline constexpr std::string_view kRequestTimeout = "408 Request Timeout";
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// Route table.
inline constexpr std::string_view kNotFound = "404 page not found\n";
inline constexpr std::string_view kMovedPermanently = "Moved Permanently";
inline constexpr std::string_view kRedirectContentType = "text/html; charset=utf-8";

// Health probes (health.h).
inline constexpr std::string_view kLive = "ok\n";
inline constexpr std::string_view kReady = "ready\n";
inline constexpr std::string_view kDraining = "draining\n";

// Log lines. Arguments: client address, failure text, call stack.
inline constexpr std::string_view kPanicServing = "http: panic serving {}: {}\n{}";
// Arguments: the accept error, the first delay in milliseconds.
inline constexpr std::string_view kAcceptRetrying =
    "http: Accept error: {}; retrying in {}ms, backing off up to 1s";

// Failures outside any handler. Argument: the failure text.
inline constexpr std::string_view kConnectionDropped = "http: connection dropped: {}";
inline constexpr std::string_view kServingFailed = "http: {}";

// The end of a graceful shutdown: every connection finished, or (arguments:
// the time-out in seconds, how many were still open) the time-out passed.
inline constexpr std::string_view kShutdownDone = "shutdown: every connection finished";
inline constexpr std::string_view kShutdownTimedOut =
    "shutdown: time-out of {}s passed; closing {} connections still open";
// A signal during a shutdown. Argument: the signal's name.
inline constexpr std::string_view kSecondSignal = "shutdown: second {}, exiting at once";

// Listener failures. Arguments: the listening address, then the step and the
// system's error text.
inline constexpr std::string_view kListenFailed = "listen tcp {}: {}: {}";
inline constexpr std::string_view kInvalidPort = "listen tcp {}: invalid port";
inline constexpr std::string_view kUnknownPort = "listen tcp {}: unknown port";
inline constexpr std::string_view kInvalidAddress = "listen tcp {}: invalid address";
inline constexpr std::string_view kAcceptFailed = "accept tcp {}: {}";

}  // namespace orv::server::messages
