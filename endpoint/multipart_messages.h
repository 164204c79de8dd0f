#pragma once

// Texts that the multipart form transport answers with. Each is the only
// error of an error body; {} stands for the file key (the form name of the
// file part), and for the path where a second one follows.

#include <string_view>

namespace orv::endpoint::messages {

// Status 200: the declared body length is above the upload limit.
inline constexpr std::string_view kMultipartTooLarge =
    "failed to parse multipart form, request body too large";

// Status 422 for all of the following.
inline constexpr std::string_view kMultipartUnreadable = "failed to parse multipart form";
inline constexpr std::string_view kFirstPartNotOperations = "first part must be operations";
inline constexpr std::string_view kOperationsUndecodable =
    "operations form field could not be decoded";
inline constexpr std::string_view kSecondPartNotMap = "second part must be map";
inline constexpr std::string_view kMapUndecodable = "map form field could not be decoded";
inline constexpr std::string_view kPartUnreadable = "failed to parse part";
inline constexpr std::string_view kNoPathsForKey = "invalid empty operations paths list for key {}";
inline constexpr std::string_view kFileUnreadable = "failed to read file for key {}";
inline constexpr std::string_view kTempFileNotCreated = "failed to create temp file for key {}";
inline constexpr std::string_view kTempFileNotCopied = "failed to copy to temp file for key {}";
inline constexpr std::string_view kTempFileNotCopiedNorClosed =
    "failed to copy to temp file and close temp file for key {}";
inline constexpr std::string_view kTempFileNotClosed = "failed to close temp file for key {}";
inline constexpr std::string_view kTempFileNotOpened = "failed to open temp file for key {}";
inline constexpr std::string_view kPathNotInVariables = "invalid operations paths for key {}";
inline constexpr std::string_view kPathRunsIntoNothing =
    "path is missing \"variables.\" prefix, key: {}, path: {}";
inline constexpr std::string_view kKeyWithoutFile = "failed to get key {} from form";

}  // namespace orv::endpoint::messages
