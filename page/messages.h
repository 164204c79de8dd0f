#pragma once

// Every text the page's handlers send to clients.

#include <string_view>

namespace orv::page::messages {

// The embedded files' handler (asset_handler.h).
inline constexpr std::string_view kAssetNotFound = "404 page not found\n";
inline constexpr std::string_view kAssetMethodNotAllowed = "405 method not allowed\n";
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
// The files never change under one path: the path names the package's version.
inline constexpr std::string_view kAssetCacheControl = "public, max-age=31536000, immutable";
inline constexpr std::string_view kAssetMethods = "GET, HEAD";

}  // namespace orv::page::messages
