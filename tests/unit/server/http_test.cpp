/*
 * Checks the building blocks of an HTTP answer: the header list of Response, name comparison
 * without regard to case, guessing a content type from the body, and the date format. The cases
 * work on values in memory, without a socket, and compare the exact text produced.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/date.h"
#include "server/http.h"
#include "server/sniff.h"

namespace orv::server {
namespace {

TEST(ResponseTest, HeaderFieldsSetReplaceAndDelete) {
  Response response;
  response.SetHeader("Content-Type", "application/json");
  response.AddHeader("Vary", "a");
  response.AddHeader("vary", "b");
  // Setting replaces the old field under the new spelling and puts it at the end, which is why
  // content-type follows both Vary lines below. Adding keeps both fields, and a lookup returns the
  // first.
  response.SetHeader("content-type", "text/html");
  EXPECT_EQ(response.Header("CONTENT-TYPE"), "text/html");
  EXPECT_EQ(response.Header("Vary"), "a");
  EXPECT_EQ(response.HeaderLines(), "Vary: a\r\nvary: b\r\ncontent-type: text/html\r\n");

  // One call removes both Vary fields, whatever the case of their names.
  response.DeleteHeader("VARY");
  EXPECT_FALSE(response.HasHeader("Vary"));
  EXPECT_EQ(response.HeaderLines(), "content-type: text/html\r\n");
  EXPECT_EQ(response.Header("Missing"), "");
}

TEST(ResponseTest, LineBreaksCannotStartAHeaderOfTheirOwn) {
  Response response;
  response.SetHeader("Location", "/x\r\nSet-Cookie: a=b\n");
  // Each CR and LF becomes one space: two after /x and one at the end. The text stays inside the
  // value, so no second field appears.
  EXPECT_EQ(response.HeaderLines(), "Location: /x  Set-Cookie: a=b \r\n");
  EXPECT_FALSE(response.HasHeader("Set-Cookie"));
}

TEST(ResponseTest, ClearMakesItFresh) {
  Response response;
  response.SetStatus(422);
  response.SetHeader("Allow", "GET");
  response.Body() = "body";
  // The status returns to 200, and header and body become empty, so one object can serve several
  // answers.
  response.Clear();
  EXPECT_EQ(response.Status(), 200);
  EXPECT_EQ(response.HeaderLines(), "");
  EXPECT_EQ(response.Body(), "");
}

TEST(EqualsIgnoreCaseTest, OnlyAsciiLettersFoldCase) {
  // [ and {, like @ and `, differ only in bit 0x20, just as the two cases of a letter do, and lie
  // right beside the letters. Folding by that bit alone would wrongly make them equal.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"CONTENT-TYPE", "Content-Type", true},
      {"Content-Type", "Content-Typ", false},
      {"Content-Type", "Content_Type", false},
      {"x^y", "x~y", false},  // differ in bit 0x20 but are no letters
      {"[", "{", false},
      {"@", "`", false},
      {"\xC9", "\xE9", false},  // case folding is ASCII only
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(SniffTest, ContentTypeFromBody) {
  // JSON has no type of its own here and counts as plain text. <htmlx> shows that a tag name must
  // end where the known one does. A NUL makes a three-byte body binary but changes nothing after
  // 600 letters, so only the start of a body is looked at.
  const struct {
    std::string body;
    const char* type;
  } cases[] = {
      {R"({"errors":[{"message":"transport not supported"}],"data":null})",
       "text/plain; charset=utf-8"},
      {"plain words", "text/plain; charset=utf-8"},
      {"\xc3\xa9t\xc3\xa9", "text/plain; charset=utf-8"},
      {"  <!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"<a href=\"/query\">Moved Permanently</a>.\n", "text/html; charset=utf-8"},
      {"<HTML>", "text/html; charset=utf-8"},
      {"<htmlx>", "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"GIF89a", "image/gif"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
      {std::string("\x00\x01\x02", 3), "application/octet-stream"},
      {std::string(600, 'a') + std::string("\x00", 1), "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.body), c.type) << c.body;
}

TEST(DateTest, HttpDateFormat) {
  // Exactly the 29 characters of an HTTP date, with no room for a closing NUL, so the string is
  // built with an explicit length.
  char text[29];
  FormatHttpDate(1136214245, text);  // Mon Jan 2 15:04:05 UTC 2006
  EXPECT_EQ(std::string(text, sizeof text), "Mon, 02 Jan 2006 15:04:05 GMT");
  // A leap day in a century year: 2000 has one because it is divisible by 400.
  FormatHttpDate(951782400, text);
  EXPECT_EQ(std::string(text, sizeof text), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(HttpDate().size(), 29U);
}

}  // namespace
}  // namespace orv::server
