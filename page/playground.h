#pragma once

#include <span>
#include <string>
#include <string_view>

#include "page/template.h"

namespace orv::page {

// Where the browser fetches the page's scripts and style sheet from.
enum class AssetSource {
  // The public CDN (ORV_CDN_HOST, fixed at build time).
  kCdn,
  // The server itself, under kAssetPrefix (AssetHandler), for machines with
  // no route to the CDN.
  kEmbedded,
};

struct PlaygroundOptions {
  AssetSource assets = AssetSource::kCdn;
};

// The GraphiQL page for one title and one endpoint. None of its values
// changes after start-up, so it is rendered once, when made, and one instance
// serves every request.
class Playground {
 public:
  // Compiles and renders the page template; throws TemplateError when it does
  // not compile.
  Playground(std::string_view title, std::string_view endpoint, PlaygroundOptions options = {});

  // The HTML document sent with status 200.
  const std::string& Text() const { return text_; }

  static constexpr std::string_view kContentType = "text/html";

 private:
  std::string text_;
};

// One file of an npm package that the page loads: a script or the style sheet.
struct Asset {
  std::string_view package;
  std::string_view version;
  // The file's path inside the package.
  std::string_view file;
  // The page's integrity attribute for it: "sha256-" and the base64 digest.
  std::string_view integrity;
  std::string_view content_type;
  // The file as installed from the package when the server was built.
  std::string_view (*bytes)();
};

// The page's files, in the order the page names them.
std::span<const Asset> Assets();

// Where the embedded files are served: the prefix, then
// "<package>@<version>/<file>", as the CDN lays them out under "/npm/".
inline constexpr std::string_view kAssetPrefix = "/playground-assets/";
std::string AssetPath(const Asset& asset);

}  // namespace orv::page
