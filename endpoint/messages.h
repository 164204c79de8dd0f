#pragma once

// Texts of the GraphQL endpoint that clients see.

#include <string_view>

namespace orv::endpoint::messages {

inline constexpr std::string_view kTransportNotSupported = "transport not supported";
inline constexpr std::string_view kInternalSystemError = "internal system error";
// The methods an OPTIONS request is told about.
inline constexpr std::string_view kAllowedMethods = "OPTIONS, GET, POST";

// The answer to a CORS preflight from an allowed origin.
inline constexpr std::string_view kCorsAllowedMethods = "GET, POST, OPTIONS";
// When the preflight names no headers.
inline constexpr std::string_view kCorsDefaultHeaders = "Content-Type";
// Seconds a browser may keep the preflight's answer.
inline constexpr std::string_view kCorsMaxAge = "86400";

// The operation pipeline.
inline constexpr std::string_view kCacheCreation = "unexpected error creating cache: {}";
inline constexpr std::string_view kNoOperation = "no operation provided";
inline constexpr std::string_view kOperationNotFound = "operation {} not found";
inline constexpr std::string_view kInvalidApqData = "invalid APQ extension data";
inline constexpr std::string_view kUnsupportedApqVersion = "unsupported APQ version";
inline constexpr std::string_view kPersistedQueryNotFound = "PersistedQueryNotFound";
inline constexpr std::string_view kApqHashMismatch = "provided APQ hash does not match query";
// The operation limits. Arguments: the measure, the limit.
inline constexpr std::string_view kDepthOverLimit =
    "operation has depth {}, which exceeds the limit of {}";
inline constexpr std::string_view kAliasesOverLimit =
    "document has {} aliases, which exceeds the limit of {}";
inline constexpr std::string_view kComplexityOverLimit =
    "operation has complexity {}, which exceeds the limit of {}";
// The name of the persisted-query extension's entry in the operation statistics.
inline constexpr std::string_view kApqStatistic = "APQ";

// The GET and POST transports.
inline constexpr std::string_view kVariablesNotDecoded = "variables could not be decoded";
inline constexpr std::string_view kExtensionsNotDecoded = "extensions could not be decoded";
inline constexpr std::string_view kGetOnlyQueries = "GET requests only allow query operations";
inline constexpr std::string_view kBodyNotDecoded = "json body could not be decoded: ";
inline constexpr std::string_view kJsonContentType = "application/json";
// A POST or multipart body over the largest allowed.
inline constexpr std::string_view kBodyTooLarge = "request body too large";

}  // namespace orv::endpoint::messages
