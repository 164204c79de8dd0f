/*
 * Checks how values and strings are written as JSON: compact, with characters that matter to HTML
 * escaped, and appended to a buffer that may already hold text. A second way in takes JSON text
 * instead of a value, strips its spacing and applies the same escaping inside strings.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json_reader.h"

namespace orv::support {
namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(JsonWriterTest, EscapesStringsHtmlSafely) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"quoted\" and \\", R"("\"quoted\" and \\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"\b\f", R"("\u0008\u000c")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<script>&</script>", R"("\u003cscript\u003e\u0026\u003c/script\u003e")"},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       R"("a\u2028b\u2029c")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac",
       "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac\""},
      {"bad \xff byte", R"("bad \ufffd byte")"},
      {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"/", R"("/")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escaped(c.text), c.json) << c.text;
  }
}

TEST(JsonWriterTest, AppendsToWhatTheBufferHolds) {
  std::string out = "{\"message\":";
  AppendJsonString(out, "x<y");
  EXPECT_EQ(out, R"({"message":"x\u003cy")");
}

TEST(JsonWriterTest, WritesValuesCompactlyAndSortsKeysWhenAsked) {
  Object inner;
  inner.Append("z", Value(true));
  inner.Append("a", Value());
  Object outer;
  outer.Append("code", Value("GRAPHQL_PARSE_FAILED"));
  outer.Append("b", Value(Array{Value::Number("-1.5e3"), Value("<"), Value(Object{})}));
  outer.Append("a", Value(std::move(inner)));
  const Value value(std::move(outer));
  // Without the option, members keep the order in which they were appended.
  EXPECT_EQ(ToJson(value),
            R"({"code":"GRAPHQL_PARSE_FAILED","b":[-1.5e3,"\u003c",{}],"a":{"z":true,"a":null}})");
  // Sorting reaches nested objects too, turning z, a into a, z, but leaves the array's items in
  // their order.
  EXPECT_EQ(ToJson(value, {.sort_keys = true}),
            R"({"a":{"a":null,"z":true},"b":[-1.5e3,"\u003c",{}],"code":"GRAPHQL_PARSE_FAILED"})");
  EXPECT_EQ(ToJson(Value(Array{})), "[]");
  EXPECT_EQ(ToJson(Value(false)), "false");
}

TEST(JsonWriterTest, WritesDeepValuesWithoutRecursion) {
  // As deep as the reader accepts, with a number at the bottom.
  const std::string deep = std::string(10000, '[') + "1" + std::string(10000, ']');
  JsonResult<Value> parsed = ParseJson(deep);
  ASSERT_TRUE(parsed.Ok());
  EXPECT_EQ(ToJson(parsed.value), deep);
}

TEST(JsonWriterTest, CompactsJsonTextAndEscapesInsideStrings) {
  std::string out;
  AppendCompactJson(out,
                    "{ \"a\" : [ 1 ,\n\t\"<b> & \\\" \\u003c \xe2\x80\xa8\" ] , \"c d\": \"  \" }");
  EXPECT_EQ(out, R"({"a":[1,"\u003cb\u003e \u0026 \" \u003c \u2028"],"c d":"  "})");
}

}  // namespace
}  // namespace orv::support
