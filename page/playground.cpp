#include "page/playground.h"

#include <array>

#include "page/cdn_host.h"
#include "page/page_endpoint.h"

namespace orv::page {
namespace {

// The page's fixed texts. The digests guard the exact files the page loads
// from the CDN; a changed file or version needs new ones (sha256, base64).
constexpr std::string_view kVersion = "1.8.2";
constexpr std::string_view kCssSri = "sha256-CDHiHbYkDSUc3+DS2TU89I9e2W3sJRUOqSmp7JC+LBw=";
constexpr std::string_view kJsSri = "sha256-X8vqrqZ6Rvvoq4tvRVM3LoMZCQH8jwW92tnX0iPiHPc=";
constexpr std::string_view kReactSri = "sha256-Ipu/TQ50iCCVZBUsZyNJfxrDk0E2yhaEIz0vqI+kFG8=";
constexpr std::string_view kReactDomSri = "sha256-nbMykgB6tsOFJ7OdVmPpdqMFVk4ZsqWocT6issAPUF0=";

// The page names its encoding itself: it goes out as "text/html" without a
// charset, and the editor's scripts, which inherit the page's encoding, hold
// UTF-8 text that a browser's windows-1252 guess would garble.
//
// The CDN host is spliced into the text before it is compiled.
constexpr std::string_view kCdnHostMarker = "@CDN_HOST@";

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
      href="https://@CDN_HOST@/npm/graphiql@{{version}}/graphiql.min.css"
      integrity="{{cssSRI}}"
      crossorigin="anonymous"
    />
  </head>
  <body style="margin: 0;">
    <div id="graphiql" style="height: 100vh;"></div>

    <script
      src="https://@CDN_HOST@/npm/react@17.0.2/umd/react.production.min.js"
      integrity="{{reactSRI}}"
      crossorigin="anonymous"
    ></script>
    <script
      src="https://@CDN_HOST@/npm/react-dom@17.0.2/umd/react-dom.production.min.js"
      integrity="{{reactDOMSRI}}"
      crossorigin="anonymous"
    ></script>
    <script
      src="https://@CDN_HOST@/npm/graphiql@{{version}}/graphiql.min.js"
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

std::string PageSource() {
  std::string source(kPageTemplate);
  for (std::size_t at = source.find(kCdnHostMarker); at != std::string::npos;
       at = source.find(kCdnHostMarker, at + std::string_view(kCdnHost).size())) {
    source.replace(at, kCdnHostMarker.size(), kCdnHost);
  }
  return source;
}

// The page with its values in place.
std::string RenderPage(std::string_view title, std::string_view endpoint) {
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
  return Template::Compile(PageSource(), kParameters).Render(values);
}

}  // namespace

Playground::Playground(std::string_view title, std::string_view endpoint)
    : text_(RenderPage(title, endpoint)) {}

}  // namespace orv::page
