// The page's embedded files: each is the very file the page's digest names,
// and the handler serves it (GET, HEAD) under its versioned path only.

#include "page/asset_handler.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "page/playground.h"
#include "support/sha256.h"

namespace orv::page {
namespace {

// The text of an integrity attribute for `bytes`.
std::string Integrity(std::string_view bytes) {
  // A SHA-256 digest is 32 bytes, which base64 turns into 44 characters: ten full groups of three
  // bytes and one padded group. The buffer has 45 because EVP_EncodeBlock also writes a
  // terminating NUL, which its returned length leaves out.
  const std::array<std::uint8_t, 32> digest = support::Sha256(bytes);
  std::array<unsigned char, 45> base64{};
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), digest.size());
  return "sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length);
}

// Holds copies of the header lines, so an answer can outlive the Response it was read from.
struct Answer {
  int status;
  std::string header_lines;
  std::string body;
};

// Sends one HTTP/1.1 request through a handler shared by all calls. Serve must return null here,
// which means the answer is complete in the response when it returns.
Answer Ask(std::string_view method, std::string_view target) {
  static const AssetHandler handler;
  server::Request request;
  EXPECT_TRUE(request.SetRequestLine(method, target, 11));
  server::Response response;
  EXPECT_EQ(handler.Serve(request, response), nullptr);
  return {response.Status(), std::string(response.HeaderLines()), response.Body()};
}

TEST(AssetHandlerTest, EveryEmbeddedFileMatchesTheDigestThePageNames) {
  // Fatal on a mismatch, since the other tests index this list directly, up to Assets()[3].
  ASSERT_EQ(Assets().size(), 4u);
  for (const Asset& asset : Assets()) {
    SCOPED_TRACE(AssetPath(asset));
    EXPECT_FALSE(asset.bytes().empty());
    EXPECT_EQ(Integrity(asset.bytes()), asset.integrity)
        << "tests/node_modules/" << asset.package << "/" << asset.file
        << " is not the file the page's digest names; is " << asset.package << "@" << asset.version
        << " installed?";
  }
}

TEST(AssetHandlerTest, GetAndHeadServeTheFileToKeep) {
  for (const Asset& asset : Assets()) {
    const std::string path = AssetPath(asset);
    // Anything that is not a stylesheet is expected to be a script, so adding another kind of file
    // means extending this choice.
    const std::string_view type = asset.file.ends_with(".css")
                                      ? "text/css; charset=utf-8"
                                      : "application/javascript; charset=utf-8";
    EXPECT_EQ(asset.content_type, type);
    for (const std::string_view method : {"GET", "HEAD"}) {
      SCOPED_TRACE(std::string(method) + " " + path);
      // The query string plays no part.
      for (const std::string& target : {path, path + "?v=2"}) {
        const Answer answer = Ask(method, target);
        EXPECT_EQ(answer.status, 200);
        // The header block is compared whole, so an added, missing or reordered line fails too.
        EXPECT_EQ(answer.header_lines,
                  "Content-Type: " + std::string(type) +
                      "\r\nCache-Control: public, max-age=31536000, immutable\r\n"
                      "X-Content-Type-Options: nosniff\r\n");
        // For HEAD the server sends only the length of this body.
        EXPECT_TRUE(answer.body == asset.bytes()) << "the embedded file, byte for byte";
      }
    }
  }
  // The loop takes its paths from AssetPath itself and would not notice a changed layout; this
  // literal pins the prefix and the package@version/file form.
  EXPECT_EQ(AssetPath(Assets()[0]), "/playground-assets/graphiql@1.8.2/graphiql.min.css");
}

TEST(AssetHandlerTest, OtherPathsUnderThePrefixAreNotFound) {
  // Near misses of real paths: bare directories, a source map, another version, no version, other
  // letter case, the development build and a trailing slash. Only an exact match may be served.
  for (const std::string_view path : {
           "/playground-assets/",
           "/playground-assets/graphiql@1.8.2/",
           "/playground-assets/graphiql@1.8.2/graphiql.min.js.map",
           "/playground-assets/graphiql@1.8.1/graphiql.min.css",
           "/playground-assets/graphiql/graphiql.min.css",
           "/playground-assets/graphiql@1.8.2/GRAPHIQL.MIN.CSS",
           "/playground-assets/react@17.0.2/umd/react.development.js",
           "/playground-assets/graphiql@1.8.2/graphiql.min.css/",
       }) {
    // POST gets 404 here rather than 405, so the path is judged before the method.
    for (const std::string_view method : {"GET", "HEAD", "POST"}) {
      SCOPED_TRACE(std::string(method) + " " + std::string(path));
      const Answer answer = Ask(method, path);
      EXPECT_EQ(answer.status, 404);
      EXPECT_EQ(answer.header_lines,
                "Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n");
      EXPECT_EQ(answer.body, "404 page not found\n");
    }
  }
}

TEST(AssetHandlerTest, OtherMethodsAreNotAllowed) {
  // Lower-case "get" is refused because HTTP methods are case-sensitive.
  for (const std::string_view method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
    SCOPED_TRACE(method);
    // The path must be a served one, or the answer would be 404 whatever the method.
    const Answer answer = Ask(method, AssetPath(Assets()[3]));
    EXPECT_EQ(answer.status, 405);
    EXPECT_EQ(answer.header_lines,
              "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "X-Content-Type-Options: nosniff\r\n");
    EXPECT_EQ(answer.body, "405 method not allowed\n");
  }
}

}  // namespace
}  // namespace orv::page
