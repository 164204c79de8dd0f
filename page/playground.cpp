#include "page/playground.h"

#include <array>

#include "page/cdn_host.h"
#include "page/embedded_assets.h"
#include "page/page_endpoint.h"

namespace orv::page {
namespace {

// The page's fixed texts. The digests guard the exact files the page loads
// from the CDN or the server; a changed file or version needs new ones
// (sha256, base64), and the packages in tests/package.json that the server
// embeds at build time must be those versions.
constexpr std::string_view kVersion = "1.8.2";
constexpr std::string_view kReactVersion = "17.0.2";
constexpr std::string_view kCssSri = "sha256-CDHiHbYkDSUc3+DS2TU89I9e2W3sJRUOqSmp7JC+LBw=";
constexpr std::string_view kJsSri = "sha256-X8vqrqZ6Rvvoq4tvRVM3LoMZCQH8jwW92tnX0iPiHPc=";
constexpr std::string_view kReactSri = "sha256-Ipu/TQ50iCCVZBUsZyNJfxrDk0E2yhaEIz0vqI+kFG8=";
constexpr std::string_view kReactDomSri = "sha256-nbMykgB6tsOFJ7OdVmPpdqMFVk4ZsqWocT6issAPUF0=";
constexpr std::string_view kCss = "text/css; charset=utf-8";
constexpr std::string_view kJs = "application/javascript; charset=utf-8";

constexpr std::array kAssets{
    Asset{"graphiql", kVersion, "graphiql.min.css", kCssSri, kCss, embedded::GraphiqlCss},
    Asset{"react", kReactVersion, "umd/react.production.min.js", kReactSri, kJs, embedded::React},
    Asset{"react-dom", kReactVersion, "umd/react-dom.production.min.js", kReactDomSri, kJs,
          embedded::ReactDom},
    Asset{"graphiql", kVersion, "graphiql.min.js", kJsSri, kJs, embedded::Graphiql},
};

// The page names its encoding itself: it goes out as "text/html" without a
// charset, and the editor's scripts, which inherit the page's encoding, hold
// UTF-8 text that a browser's windows-1252 guess would garble.
//
// Where the files come from (the CDN's "/npm/" folder or the server's own
// prefix) is spliced into the text before it is compiled. Their elements ask
// for CORS in both cases, which a same-origin answer passes without further
// headers.
constexpr std::string_view kAssetsMarker = "@ASSETS@";

constexpr std::array<std::string_view, 9> kParameters = {
    "title",  "endpoint", "endpointIsAbsolute", "subscriptionEndpoint", "version",
    "cssSRI", "jsSRI",    "reactSRI",           "reactDOMSRI",
};

constexpr std::string_view kPageTemplate = R"(<!DOCTYPE html>
<html>
  <head>
    <meta charset="utf-8" />
    <title>{{title}}</title>
    <link
      rel="stylesheet"
      href="@ASSETS@graphiql@{{version}}/graphiql.min.css"
      integrity="{{cssSRI}}"
      crossorigin="anonymous"
    />
  </head>
  <body style="margin: 0;">
    <div id="graphiql" style="height: 100vh;"></div>

    <script
      src="@ASSETS@react@17.0.2/umd/react.production.min.js"
      integrity="{{reactSRI}}"
      crossorigin="anonymous"
    ></script>
    <script
      src="@ASSETS@react-dom@17.0.2/umd/react-dom.production.min.js"
      integrity="{{reactDOMSRI}}"
      crossorigin="anonymous"
    ></script>
    <script
      src="@ASSETS@graphiql@{{version}}/graphiql.min.js"
      integrity="{{jsSRI}}"
      crossorigin="anonymous"
    ></script>

    <script>
{{- if endpointIsAbsolute}}
      const url = {{endpoint}};
      const subscriptionUrl = {{subscriptionEndpoint}};
{{- else}}
      const url = location.protocol + '//' + location.host + {{endpoint}};
      const wsProto = location.protocol === 'https:' ? 'wss:' : 'ws:';
      const subscriptionUrl = wsProto + '//' + location.host + {{endpoint}};
{{- end}}

      const fetcher = GraphiQL.createFetcher({ url, subscriptionUrl });
      ReactDOM.render(
        React.createElement(GraphiQL, {
          fetcher: fetcher,
          tabs: true,
          headerEditorEnabled: true,
          shouldPersistHeaders: true,
        }),
        document.getElementById('graphiql'),
      );
    </script>
  </body>
</html>
)";

// The host goes into the template text unescaped, so only a plain host name,
// an IP literal and a port may be configured.
constexpr bool IsPlainHost(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}
static_assert(IsPlainHost(kCdnHost), "ORV_CDN_HOST must be a host name with an optional port");

std::string PageSource(AssetSource assets) {
  const std::string base = assets == AssetSource::kEmbedded
                               ? std::string(kAssetPrefix)
                               : "https://" + std::string(kCdnHost) + "/npm/";
  std::string source(kPageTemplate);
  for (std::size_t at = source.find(kAssetsMarker); at != std::string::npos;
       at = source.find(kAssetsMarker, at + base.size())) {
    source.replace(at, kAssetsMarker.size(), base);
  }
  return source;
}

// The page with its values in place.
std::string RenderPage(std::string_view title, std::string_view endpoint,
                       const PlaygroundOptions& options) {
  const PageEndpoint resolved = ResolvePageEndpoint(endpoint);
  const std::array<TemplateValue, kParameters.size()> values = {
      title,
      endpoint,
      resolved.is_absolute,
      std::string_view(resolved.subscription_endpoint),
      kVersion,
      kCssSri,
      kJsSri,
      kReactSri,
      kReactDomSri,
  };
  return Template::Compile(PageSource(options.assets), kParameters).Render(values);
}

}  // namespace

Playground::Playground(std::string_view title, std::string_view endpoint, PlaygroundOptions options)
    : text_(RenderPage(title, endpoint, options)) {}

std::span<const Asset> Assets() {
  return kAssets;
}

std::string AssetPath(const Asset& asset) {
  std::string path(kAssetPrefix);
  path.append(asset.package).append("@").append(asset.version).append("/").append(asset.file);
  return path;
}

}  // namespace orv::page
