/*
 * Checks how a request finds its handler: parsing the request line, cleaning the path, then
 * choosing among the patterns of a Mux. Route sends one request through a Mux with a page handler
 * at / and an endpoint at /query and returns a copy of the answer. Marker handlers answer with a
 * status of their own, which tells a handler's answer from the redirects and refusals that Mux
 * makes itself.
 */
#include "server/mux.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::server {
namespace {

TEST(CleanPathTest, Cases) {
  // Repeated slashes become one, and a slash at the end survives: /query// gives /query/, while
  // /a/b/.. gives /a without one. Going up from the root stays at the root. Names that merely
  // contain dots, such as ..x or ..., are ordinary names.
  const struct {
    const char* path;
    const char* clean;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"query", "/query"},
      {"/query", "/query"},
      {"//query", "/query"},
      {"/query/", "/query/"},
      {"/query//", "/query/"},
      {"/a/../query", "/query"},
      {"/a/./b/", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/./", "/"},
      {"/.", "/"},
      {"///", "/"},
      {"/a//b///c", "/a/b/c"},
      {"/.hidden/..x/x..", "/.hidden/..x/x.."},
      {"/a/...", "/a/..."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.clean) << c.path;
}

// Records that it was asked, and answers with a marker status.
class Marker final : public Handler {
 public:
  explicit Marker(int status) : status_(status) {}
  // Returning no exchange means that the response already holds the whole answer.
  ExchangePtr Serve(const Request&, Response& response) const override {
    response.SetStatus(status_);
    return nullptr;
  }

 private:
  int status_;
};

// Neither status is one that Mux gives by itself in these tests (301, 400 and 404), so it shows
// which handler ran.
constexpr int kPage = 299;
constexpr int kEndpoint = 298;

// Holds copies, because the Response they come from is a local of Route and is gone when it
// returns.
struct Answer {
  int status;
  std::string location;
  std::string content_type;
  std::string connection;
  std::string body;
};

// The version is written as two digits, 11 for HTTP/1.1 and 10 for HTTP/1.0. The pattern / takes
// whatever /query does not match exactly, so with this table no path goes unmatched.
Answer Route(const char* method, const char* target, int version = 11) {
  static const Marker page(kPage);
  static const Marker endpoint(kEndpoint);
  Mux mux;
  mux.Handle("/", page);
  mux.Handle("/query", endpoint);
  Request request;
  EXPECT_TRUE(request.SetRequestLine(method, target, version)) << target;
  Response response;
  EXPECT_EQ(mux.Serve(request, response), nullptr);
  return {response.Status(), std::string(response.Header("Location")),
          std::string(response.Header("Content-Type")), std::string(response.Header("Connection")),
          response.Body()};
}

TEST(MuxTest, RouteTable) {
  // An empty location means that the answer must have no Location. A redirect keeps the path's
  // escapes, /a/../b%20c going to /b%20c, but an escaped slash is decoded before cleaning, so
  // /a/..%2Fquery goes to /query. The query is carried over unchanged, except that a bare ? is
  // dropped.
  const struct {
    const char* method;
    const char* target;
    int status;
    const char* location;
  } cases[] = {
      {"GET", "/query", kEndpoint, ""},
      {"POST", "/query?x=1", kEndpoint, ""},
      {"PUT", "/query", kEndpoint, ""},
      {"GET", "/%71uery", kEndpoint, ""},  // the path matches once decoded
      {"GET", "/", kPage, ""},
      {"GET", "/anything", kPage, ""},
      {"GET", "/query/", kPage, ""},
      {"GET", "/query/x", kPage, ""},
      {"GET", "/Query", kPage, ""},
      {"GET", "/queryx", kPage, ""},
      {"GET", "//query", 301, "/query"},
      {"GET", "/a/../query?x=1", 301, "/query?x=1"},
      {"POST", "/a/../query?x=1", 301, "/query?x=1"},
      {"HEAD", "/./query", 301, "/query"},
      {"GET", "/a/../query?", 301, "/query"},
      {"GET", "/x/./y/?q=%20&r", 301, "/x/y/?q=%20&r"},
      {"GET", "/a/../b%20c", 301, "/b%20c"},
      {"GET", "/a/../%3F", 301, "/%3F"},
      {"GET", "/a/..%2Fquery", 301, "/query"},
      {"GET", "http://example.com/a/../query", 301, "/query"},
      {"GET", "http://example.com/query", kEndpoint, ""},
      {"GET", "http://example.com", 301, "/"},
      // CONNECT is matched on its path as it came.
      {"CONNECT", "/a/../query", kPage, ""},
      {"CONNECT", "//query", kPage, ""},
      {"CONNECT", "/query", kEndpoint, ""},
      {"CONNECT", "example.com:443", kPage, ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Route(c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(answer.location, c.location) << c.method << " " << c.target;
  }
}

TEST(MuxTest, RedirectBodyOnlyForGet) {
  const Answer get = Route("GET", "/a/../query?x=1&y=<2>");
  EXPECT_EQ(get.content_type, "text/html; charset=utf-8");
  // The target is escaped for HTML inside the link, & becoming &amp; and <2> becoming &lt;2&gt;.
  EXPECT_EQ(get.body, "<a href=\"/query?x=1&amp;y=&lt;2&gt;\">Moved Permanently</a>.\n\n");

  // HEAD gets the content type that GET would have, but no body. POST gets neither.
  const Answer head = Route("HEAD", "//query");
  EXPECT_EQ(head.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(head.body, "");

  const Answer post = Route("POST", "//query");
  EXPECT_EQ(post.content_type, "");
  EXPECT_EQ(post.body, "");
}

TEST(MuxTest, AsteriskTargetIsRefused) {
  // HTTP/1.1 keeps connections open by default, so the refusal has to announce the close. In
  // HTTP/1.0 closing is the default and no field is written.
  const Answer http11 = Route("OPTIONS", "*");
  EXPECT_EQ(http11.status, 400);
  EXPECT_EQ(http11.connection, "close");
  EXPECT_EQ(http11.body, "");

  const Answer http10 = Route("GET", "*", 10);
  EXPECT_EQ(http10.status, 400);
  EXPECT_EQ(http10.connection, "");
}

TEST(MuxTest, NoMatchingPatternIsNotFound) {
  const Marker endpoint(kEndpoint);
  Mux mux;
  mux.Handle("/query", endpoint);
  // A pattern that ends in a slash matches everything below it, such as /static/a/b, whereas
  // /query matches only itself.
  mux.Handle("/static/", endpoint);
  Request request;
  ASSERT_TRUE(request.SetRequestLine("GET", "/other", 11));
  Response response;
  mux.Serve(request, response);
  EXPECT_EQ(response.Status(), 404);
  EXPECT_EQ(response.Body(), "404 page not found\n");

  Request below;
  ASSERT_TRUE(below.SetRequestLine("GET", "/static/a/b", 11));
  Response found;
  mux.Serve(below, found);
  EXPECT_EQ(found.Status(), kEndpoint);
}

TEST(RequestTest, TargetForms) {
  // The path is decoded and the query is left as it came, so %zz spoils a path but passes in a
  // query. + and # have no special meaning in a path. A target with a host but no path gives an
  // empty path, which Mux redirects to /.
  const struct {
    const char* method;
    const char* target;
    bool usable;
    const char* path;
    const char* query;
  } cases[] = {
      {"GET", "/a/b?x=1&y", true, "/a/b", "x=1&y"},
      {"GET", "/a%20b%2fc?q=%zz", true, "/a b/c", "q=%zz"},
      {"GET", "/a+b", true, "/a+b", ""},
      {"GET", "/a#frag", true, "/a#frag", ""},
      {"GET", "*", true, "*", ""},
      {"GET", "http://h:1/p?q", true, "/p", "q"},
      {"GET", "http://h:1?q", true, "", "q"},
      {"GET", "http:/p", true, "/p", ""},
      {"CONNECT", "example.com:443", true, "", ""},
      {"GET", "/bad%2", false, "", ""},
      {"GET", "/bad%zz", false, "", ""},
      {"GET", "relative", false, "", ""},
      {"GET", "mailto:x", false, "", ""},
  };
  for (const auto& c : cases) {
    Request request;
    ASSERT_EQ(request.SetRequestLine(c.method, c.target, 11), c.usable) << c.target;
    // A refused target has no path or query to compare.
    if (!c.usable) continue;
    EXPECT_EQ(request.Target(), c.target);
    EXPECT_EQ(request.Path(), c.path) << c.target;
    EXPECT_EQ(request.RawQuery(), c.query) << c.target;
  }
}

TEST(RequestTest, FieldsSurviveGrowthAndReuse) {
  Request request;
  // The second round reuses the object after Clear. It must again count 201 fields, the 200
  // numbered ones and the content type, and none from the first round.
  for (int round = 0; round < 2; ++round) {
    request.Clear();
    ASSERT_TRUE(request.SetRequestLine("POST", "/query?x=1", 11));
    // Field i has a value of i letters, 19900 bytes in all, so the storage has to grow after the
    // request line was set. Method, path and query are read back afterwards to show that they
    // survived it.
    for (int i = 0; i < 200; ++i) {
      request.AddField("X-Field-" + std::to_string(i),
                       std::string(static_cast<std::size_t>(i), 'v'));
    }
    request.AddField("content-TYPE", "application/json");
    EXPECT_EQ(request.Method(), "POST");
    EXPECT_EQ(request.Path(), "/query");
    EXPECT_EQ(request.RawQuery(), "x=1");
    ASSERT_EQ(request.Fields().size(), 201U);
    EXPECT_EQ(request.Fields()[7].name, "X-Field-7");
    EXPECT_EQ(request.Fields()[7].value, "vvvvvvv");
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(request.Header("x-field-3"), "vvv");
    EXPECT_TRUE(request.HasHeader("X-FIELD-0"));
    EXPECT_FALSE(request.HasHeader("Upgrade"));
    EXPECT_EQ(request.Header("Upgrade"), "");
  }
}

}  // namespace
}  // namespace orv::server
