#pragma once

// Texts of the GraphQL endpoint that clients see.

#include <string_view>

namespace orv::endpoint::messages {

inline constexpr std::string_view kTransportNotSupported = "transport not supported";
inline constexpr std::string_view kInternalSystemError = "internal system error";
// The methods an OPTIONS request is told about.
inline constexpr std::string_view kAllowedMethods = "OPTIONS, GET, POST";

// The operation pipeline.
inline constexpr std::string_view kCacheCreation = "unexpected error creating cache: {}";
inline constexpr std::string_view kNoOperation = "no operation provided";
inline constexpr std::string_view kOperationNotFound = "operation {} not found";
inline constexpr std::string_view kInvalidApqData = "invalid APQ extension data";
inline constexpr std::string_view kUnsupportedApqVersion = "unsupported APQ version";
inline constexpr std::string_view kPersistedQueryNotFound = "PersistedQueryNotFound";
inline constexpr std::string_view kApqHashMismatch = "provided APQ hash does not match query";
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
