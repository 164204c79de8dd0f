/*
 * Checks ParseMediaType against two tables of header values, one that must parse and one that must
 * be refused. Both take the same path: Render flattens the result to one line of text, with a
 * marker for a failed parse, so a row needs only an input string and an expected string.
 */
#include "support/media_type.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orv::support {
namespace {

// "type|name=value|..." with parameters in name order, or "<none>".
std::string Render(std::string_view value) {
  const auto parsed = ParseMediaType(value);
  if (!parsed) return "<none>";
  std::string text = parsed->type;
  // The order comes from iterating the parameters, not from the input: NAME=x before filename in
  // the header still renders filename first.
  for (const auto& [name, parameter] : parsed->parameters) text += "|" + name + "=" + parameter;
  return text;
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

// A parameter that cannot be decoded is dropped without failing the value: the iso-8859-1 charset,
// the cut-off escape %4 and a continuation t*1 with no t*0 each leave the bare type a/b.
TEST(MediaTypeTest, ParsesAsHttpClientsSendThem) {
  const Case cases[] = {
      {"application/json", "application/json"},
      {" Application/JSON ; charset=UTF-8", "application/json|charset=UTF-8"},
      {"multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
       "multipart/form-data|boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW"},
      {"multipart/form-data;boundary=\"a b;c=d\"", "multipart/form-data|boundary=a b;c=d"},
      {"multipart/form-data; boundary=\"\"", "multipart/form-data|boundary="},
      {"a/b; x = 1 ;y=\"2\"", "a/b|x=1|y=2"},
      {"a/b; x=1; x=1", "a/b|x=1"},
      // Dispositions: a single token is a type too.
      {"form-data", "form-data"},
      {"Form-Data; NAME=x; filename=\"a\\\"b\\\\c.txt\"", "form-data|filename=a\"b\\c.txt|name=x"},
      {"form-data; filename=\"C:\\dev\\go\\foo.txt\"", "form-data|filename=C:\\dev\\go\\foo.txt"},
      {"a/b; x=\"\xff\"", "a/b|x=\xff"},
      // Trailing semicolons.
      {"text/plain;", "text/plain"},
      {"text/plain ; ", "text/plain"},
      {"text/plain;charset=utf-8;", "text/plain|charset=utf-8"},
      // Unicode white space around the type and between parameters.
      {"\u00a0text/plain\u3000", "text/plain"},
      {"text/plain;\u2003charset=x", "text/plain|charset=x"},
      // Letters whose lower case is ASCII.
      {"mult\u0130part/form-data", "multipart/form-data"},
      // RFC 2231 extended and continued values.
      {"a/b; name*=UTF-8''%e2%82%ac.txt", "a/b|name=\u20ac.txt"},
      {"a/b; name*=utf-8'en'%41", "a/b|name=A"},
      {"a/b; name=plain; name*=UTF-8''ext", "a/b|name=ext"},
      {"a/b; name*=iso-8859-1''%41", "a/b"},
      {"a/b; name*=UTF-8''%4", "a/b"},
      {"a/b; title*0=\"foo \"; title*1=bar", "a/b|title=foo bar"},
      {"a/b; t*0*=us-ascii''a%20b; t*1*=%21; t*2=c", "a/b|t=a b!c"},
      {"a/b; t*1=x", "a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.input), c.expected) << c.input;
}

TEST(MediaTypeTest, RefusesWhatDoesNotParse) {
  // Several rows sit one step from an accepted value. An empty value passes only in quotes, one
  // trailing semicolon passes but two do not, and a repeated parameter passes only with an equal
  // value: x=1; x=1 parses, x=1; X=2 does not.
  const std::string_view cases[] = {
      "",
      "   ",
      "text/",
      "/plain",
      "text/plain/x",
      "text plain",
      "text/plain x",
      "text/pl@in",
      "\xfftext/plain",
      "text/plain; charset",
      "text/plain; charset=",
      "text/plain; =x",
      "text/plain; x=\xff",
      "text/plain; x=1 y=2",
      "text/plain;;",
      "text/plain; x=\"unterminated",
      "text/plain; x=\"a\r\nb\"",
      "a/b; x=1; X=2",
  };
  for (std::string_view input : cases) EXPECT_EQ(Render(input), "<none>") << input;
}

}  // namespace
}  // namespace orv::support
