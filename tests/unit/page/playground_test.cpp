/*
 * Checks the rendered playground page as text, from the full document down to single escaped
 * values. The tests build a Playground from a title, an endpoint and optionally an asset source,
 * then search or compare what Text returns. The inline script has two forms: an absolute endpoint
 * is written out with its WebSocket counterpart, while any other is joined to the browser's
 * location at run time. ResolvePageEndpoint makes that choice, so its result is checked next to
 * the page it leads to.
 */
#include "page/playground.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "page/cdn_host.h"
#include "page/page_endpoint.h"

namespace orv::page {
namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Moves on by one character after each hit, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t Count(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// The inline script, the last of the page's script elements.
std::string_view InlineScript(std::string_view page) {
  // The library scripts carry attributes, so the bare "<script>" tag matches only the inline one.
  // The 8 below is the length of that tag. The result is a view into `page`, which must outlive
  // it.
  const std::size_t open = page.rfind("<script>");
  const std::size_t close = page.rfind("</script>");
  EXPECT_NE(open, std::string_view::npos);
  EXPECT_NE(close, std::string_view::npos);
  return page.substr(open + 8, close - open - 8);
}

// Starts with the newline that follows "<script>", so it can be compared with the start of
// InlineScript's result. The quoted "/query" is swapped for other endpoints by the tests.
constexpr std::string_view kRelativeBranch = R"(
      const url = location.protocol + '//' + location.host + "/query";
      const wsProto = location.protocol === 'https:' ? 'wss:' : 'ws:';
      const subscriptionUrl = wsProto + '//' + location.host + "/query";
)";

TEST(PlaygroundTest, PageForTheServersOwnEndpoint) {
  // The host is written as CDN and filled in from kCdnHost below. A "+" in a digest appears as
  // "&#43;", because attribute values are HTML-escaped.
  const std::string expected = ReplaceAll(R"(<!DOCTYPE html>
<html>
  <head>
    <meta charset="utf-8" />
    <title>GraphQL playground</title>
    <link
      rel="stylesheet"
      href="https://CDN/npm/graphiql@1.8.2/graphiql.min.css"
      integrity="sha256-CDHiHbYkDSUc3&#43;DS2TU89I9e2W3sJRUOqSmp7JC&#43;LBw="
      crossorigin="anonymous"
    />
  </head>
  <body style="margin: 0;">
    <div id="graphiql" style="height: 100vh;"></div>

    <script
      src="https://CDN/npm/react@17.0.2/umd/react.production.min.js"
      integrity="sha256-Ipu/TQ50iCCVZBUsZyNJfxrDk0E2yhaEIz0vqI&#43;kFG8="
      crossorigin="anonymous"
    ></script>
    <script
      src="https://CDN/npm/react-dom@17.0.2/umd/react-dom.production.min.js"
      integrity="sha256-nbMykgB6tsOFJ7OdVmPpdqMFVk4ZsqWocT6issAPUF0="
      crossorigin="anonymous"
    ></script>
    <script
      src="https://CDN/npm/graphiql@1.8.2/graphiql.min.js"
      integrity="sha256-X8vqrqZ6Rvvoq4tvRVM3LoMZCQH8jwW92tnX0iPiHPc="
      crossorigin="anonymous"
    ></script>

    <script>
      const url = location.protocol + '//' + location.host + "/query";
      const wsProto = location.protocol === 'https:' ? 'wss:' : 'ws:';
      const subscriptionUrl = wsProto + '//' + location.host + "/query";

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
)",
                                          "https://CDN/", std::string("https://") + kCdnHost + "/");
  const Playground playground("GraphQL playground", "/query");
  EXPECT_EQ(playground.Text(), expected);
  EXPECT_EQ(playground.Text(), expected) << "asking again gives the same page";
}

// Each file the page names, with its integrity attribute, from `base`.
void ExpectEveryAsset(std::string_view page, std::string_view base) {
  for (const Asset& asset : Assets()) {
    // Rebuilds the address from the asset's parts instead of calling AssetPath, so the page is
    // checked against the table itself.
    const std::string url = std::string(base) + std::string(asset.package) + "@" +
                            std::string(asset.version) + "/" + std::string(asset.file);
    const std::string integrity = ReplaceAll(std::string(asset.integrity), "+", "&#43;");
    // The needle starts at the equals sign, so it fits both href and src, and it ties each address
    // to its own digest on the next line.
    EXPECT_EQ(Count(page, "=\"" + url + "\"\n      integrity=\"" + integrity + "\"\n"), 1u) << url;
  }
  // The loop finds each known file once; equal totals then rule out a further file that the table
  // lacks.
  EXPECT_EQ(Count(page, " integrity="), Assets().size());
}

TEST(PlaygroundTest, AssetsComeFromTheCdnUnlessEmbedded) {
  const std::string cdn = std::string("https://") + kCdnHost + "/npm/";
  const std::string cdn_page = Playground("GraphQL playground", "/query").Text();
  // Leaving the options out must mean the same as asking for the CDN.
  EXPECT_EQ(Playground("GraphQL playground", "/query", {.assets = AssetSource::kCdn}).Text(),
            cdn_page);
  ExpectEveryAsset(cdn_page, cdn);

  // The same page, byte for byte, but for where the files come from.
  const std::string embedded_page =
      Playground("GraphQL playground", "/query", {.assets = AssetSource::kEmbedded}).Text();
  EXPECT_EQ(embedded_page, ReplaceAll(cdn_page, cdn, "/playground-assets/"));
  ExpectEveryAsset(embedded_page, "/playground-assets/");
  for (const Asset& asset : Assets()) {
    EXPECT_NE(embedded_page.find("\"" + AssetPath(asset) + "\""), std::string::npos);
  }
  // With embedded files the page must not refer to another host at all.
  EXPECT_EQ(embedded_page.find("https://"), std::string::npos);
  EXPECT_EQ(Count(embedded_page, "crossorigin=\"anonymous\""), Assets().size());
}

TEST(PlaygroundTest, MarkupInTitleAndEndpointStaysText) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the title; a plain literal would end there. The page shows
  // it as U+FFFD.
  const Playground playground("<b>\"Tom\" & 'Jerry'+</b>\0!"s,
                              "/q\"</script><script>alert(1)</script>\\&\n\x01\u2028\u2029");
  const std::string page = playground.Text();
  EXPECT_NE(page.find("<title>&lt;b&gt;&#34;Tom&#34; &amp; &#39;Jerry&#39;&#43;&lt;/b&gt;\uFFFD!"
                      "</title>"),
            std::string::npos)
      << page;
  // Not a URL reference, so the relative branch holds it, as a JSON string.
  const std::string endpoint =
      R"("/q\"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e\\\u0026\n\u0001\u2028\u2029")";
  // Position 7 is the newline plus six spaces of indentation before the first statement.
  EXPECT_EQ(InlineScript(page).substr(0, 200).find("const url = location.protocol"), 7u);
  // Two hits, because both url and subscriptionUrl are built from the endpoint.
  EXPECT_EQ(Count(page, "location.host + " + endpoint + ";"), 2u) << page;
  // Three libraries and the inline script make four. A "</script><script>" let through from the
  // endpoint would raise both counts to five.
  EXPECT_EQ(Count(page, "<script"), 4u);
  EXPECT_EQ(Count(page, "</script>"), 4u);
}

TEST(PlaygroundTest, AbsoluteEndpointsGetAWebSocketTwin) {
  struct Case {
    std::string_view endpoint;
    std::string_view subscription;
  };
  // Only https, in any letter case, becomes wss; every other scheme becomes ws, even wss itself.
  // The rest of the address is kept as it is, including port, query and fragment.
  const Case cases[] = {
      {"https://api.example.com:8443/query?v=1#x", "wss://api.example.com:8443/query?v=1#x"},
      {"HTTPS://api.example.com/query", "wss://api.example.com/query"},
      {"http://localhost:8080/query", "ws://localhost:8080/query"},
      {"ftp://example.com/query", "ws://example.com/query"},
      {"wss://example.com/query", "ws://example.com/query"},
      {"urn:example:query", "ws:example:query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const PageEndpoint resolved = ResolvePageEndpoint(c.endpoint);
    EXPECT_TRUE(resolved.is_absolute);
    EXPECT_EQ(resolved.subscription_endpoint, c.subscription);

    const std::string page = Playground("t", std::string(c.endpoint)).Text();
    // The endpoint is pasted in unescaped, so these cases must avoid characters that
    // AppendJsonString would rewrite, such as "&" or "<".
    const std::string expected = "\n      const url = \"" + std::string(c.endpoint) +
                                 "\";\n      const subscriptionUrl = \"" +
                                 std::string(c.subscription) + "\";\n\n      const fetcher";
    EXPECT_EQ(InlineScript(page).substr(0, expected.size()), expected);
    EXPECT_EQ(page.find("location."), std::string::npos) << "only the chosen branch is sent";
  }
}

TEST(PlaygroundTest, RelativeAndUnparsableEndpointsUseThePagesLocation) {
  struct Case {
    std::string_view endpoint;
    std::string_view subscription;  // computed, though the page does not use it
  };
  // Without a scheme a reference is not absolute, even when it names a host as
  // "//api.example.com/query" does. Text that cannot be parsed yields an empty subscription
  // endpoint.
  const Case cases[] = {
      {"/query", "ws:/query"},
      {"//api.example.com/query", "ws://api.example.com/query"},
      {"query", "ws:query"},
      // Not URL references at all.
      {"/a b", ""},
      {"http://[::1/query", ""},
      {"/q%zz", ""},
      {"/q<x>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const PageEndpoint resolved = ResolvePageEndpoint(c.endpoint);
    EXPECT_FALSE(resolved.is_absolute);
    EXPECT_EQ(resolved.subscription_endpoint, c.subscription);

    const std::string page = Playground("t", std::string(c.endpoint)).Text();
    std::string json;
    AppendJsonString(json, c.endpoint);
    const std::string expected = ReplaceAll(std::string(kRelativeBranch), "\"/query\"", json);
    EXPECT_EQ(InlineScript(page).substr(0, expected.size()), expected);
    // Only the absolute form assigns subscriptionUrl a string literal directly.
    EXPECT_EQ(page.find("const subscriptionUrl = \""), std::string::npos);
  }
}

}  // namespace
}  // namespace orv::page
