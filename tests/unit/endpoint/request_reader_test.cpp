/*
 * Runs JSON request bodies through the two ways of getting a RawParams: from text, by
 * DecodeRawParams or piecewise by RequestReader, and from a value that ParseJson has already read,
 * by RawParamsFromValue. The tests pin down how member names match, what null and repeated members
 * do, how a mismatch is worded and which error wins. The results nest: a JsonResult says whether
 * the text could be read, and the optional inside it is empty for a body of null. Most checks go
 * through the small Request helper, which drops headers unless told to keep them.
 */
#include "endpoint/request_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace orv::endpoint {
namespace {

using support::JsonResult;
using support::ParseJson;
using support::ReadState;
using support::ToJson;
using support::Value;

JsonResult<std::optional<RawParams>> Request(std::string_view text, bool keep_headers = false) {
  return DecodeRawParams(text, keep_headers);
}

// The expectation does not end the test, so a text that is read after all yields an empty string
// here instead of a dereference of a missing error.
std::string RequestError(std::string_view text) {
  JsonResult<std::optional<RawParams>> result = Request(text);
  EXPECT_FALSE(result.Ok()) << text;
  return result.Ok() ? std::string() : result.error->description;
}

TEST(RequestReaderTest, ReadsTheRequestMembers) {
  // The number for "big" is beyond the signed 64-bit range and would lose digits as a double; it
  // must come back digit for digit. The member "other" is not a known one and must be skipped with
  // all its nesting.
  JsonResult<std::optional<RawParams>> result = Request(
      R"({"query":"{ human(id: \"pelvar\") { name } }","operationName":"Op",)"
      R"("variables":{"id":"pelvar","big":12345678901234567890},"extensions":{"persistedQuery":)"
      R"({"version":1,"sha256Hash":"abc"}},"headers":{"X":["1"]},"other":[{"deep":[1]}]})");
  ASSERT_TRUE(result.Ok()) << result.error->description;
  ASSERT_TRUE(result.value.has_value());  // not null
  const RawParams& params = *result.value;
  EXPECT_EQ(params.query, R"({ human(id: "pelvar") { name } })");
  EXPECT_EQ(params.operation_name, "Op");
  ASSERT_TRUE(params.variables);
  EXPECT_EQ(ToJson(Value(*params.variables)), R"({"id":"pelvar","big":12345678901234567890})");
  ASSERT_TRUE(params.extensions);
  EXPECT_EQ(params.extensions->Find("persistedQuery")->AsObject().Find("version")->AsNumber(), "1");
  EXPECT_FALSE(params.headers.sent);  // checked, then dropped
}

TEST(RequestReaderTest, MatchesMemberNamesWithoutRegardToCase) {
  EXPECT_EQ(Request(R"({"QUERY":"a"})").value->query, "a");
  EXPECT_EQ(Request(R"({"OperationNAME":"b"})").value->operation_name, "b");
  // U+017F folds to "s" as in Go.
  EXPECT_TRUE(Request("{\"variable\xc5\xbf\":{}}").value->variables);
  // Each U+017F stands for one "s", so two of them make "variabless", which is no member's name.
  EXPECT_FALSE(Request("{\"variable\xc5\xbf\xc5\xbf\":{}}").value->variables);
  // Every member that matches assigns in turn.
  EXPECT_EQ(Request(R"({"query":"exact","Query":"folded"})").value->query, "folded");
  // The place in the text decides, not the exactness of the match: the later member wins in both
  // orders.
  EXPECT_EQ(Request(R"({"Query":"folded","query":"exact"})").value->query, "exact");
}

TEST(RequestReaderTest, NullLeavesTextsAndClearsObjects) {
  // Null is no mismatch for a text member, and it does not undo an earlier value either. For an
  // object member it does, as the second check on variables shows.
  EXPECT_EQ(Request(R"({"query":"a","query":null})").value->query, "a");
  EXPECT_FALSE(Request(R"({"variables":null})").value->variables);
  EXPECT_FALSE(Request(R"({"variables":{"a":1},"variables":null})").value->variables);
  // A repeated object member adds to the earlier object, as Go fills a map.
  auto merged = Request(R"({"variables":{"a":1,"b":2},"variables":{"b":3,"c":4}})");
  // The repeated "b" takes the new value but keeps its place between "a" and "c".
  EXPECT_EQ(ToJson(Value(*merged.value->variables)), R"({"a":1,"b":3,"c":4})");

  // A body of null is read without error yet yields no params, while an empty object yields params
  // with nothing set. Blanks around the value are accepted.
  auto null_body = Request(" null ");
  ASSERT_TRUE(null_body.Ok());
  EXPECT_FALSE(null_body.value.has_value());
  EXPECT_TRUE(Request("{}").value.has_value());
}

TEST(RequestReaderTest, NamesTheJsonTypeAndTheFieldOfAMismatch) {
  struct Case {
    std::string_view input;
    std::string_view description;
  };
  // Errors carry the member's own name, not the spelling sent: "VARIABLES" is reported as
  // variables. For headers the field stays the same at each depth and only the expected type
  // changes: object outside, then array, then string for the elements.
  const Case cases[] = {
      {R"({"query":1})", "cannot unmarshal number into field query of type string"},
      {R"({"query":true})", "cannot unmarshal bool into field query of type string"},
      {R"({"query":{"a":1}})", "cannot unmarshal object into field query of type string"},
      {R"({"query":["a"]})", "cannot unmarshal array into field query of type string"},
      {R"({"operationName":2})", "cannot unmarshal number into field operationName of type string"},
      {R"({"variables":"x"})", "cannot unmarshal string into field variables of type object"},
      {R"({"VARIABLES":[]})", "cannot unmarshal array into field variables of type object"},
      {R"({"extensions":false})", "cannot unmarshal bool into field extensions of type object"},
      {R"({"headers":5})", "cannot unmarshal number into field headers of type object"},
      {R"({"headers":{"A":"x"}})", "cannot unmarshal string into field headers of type array"},
      {R"({"headers":{"A":[1]}})", "cannot unmarshal number into field headers of type string"},
      {R"({"headers":{"A":[[]]}})", "cannot unmarshal array into field headers of type string"},
      {"[]", "cannot unmarshal array into value of type object"},
      {"\"text\"", "cannot unmarshal string into value of type object"},
      {"12", "cannot unmarshal number into value of type object"},
      {"true", "cannot unmarshal bool into value of type object"},
      // The first mismatch is reported, once the whole value is read.
      {R"({"query":1,"operationName":2})",
       "cannot unmarshal number into field query of type string"},
      // A syntax error anywhere takes precedence.
      {R"({"query":1,"x":tru})", "invalid character '}' in literal true (expecting 'e')"},
      {R"({"query":1)", "unexpected EOF"},
      {R"([1,2)", "unexpected EOF"},
      {"", "EOF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestError(c.input), c.description) << c.input;
  }
}

TEST(RequestReaderTest, KeepsHeadersWhenAsked) {
  // A repeated header name replaces the earlier list instead of adding to it, so "x" is gone. Null
  // in place of a list gives an empty list, and a null element is no mismatch.
  auto result = Request(R"({"headers":{"A":["x",null],"B":null,"A":["y"]}})", true);
  ASSERT_TRUE(result.Ok());
  EXPECT_EQ(ToJson(Value(*result.value->headers.sent)), R"({"A":["y"],"B":[]})");
}

TEST(RequestReaderTest, StreamsChunksAndSkipsUnknownMembers) {
  // Dropped values are scanned without being collected; escapes, UTF-8 and
  // numbers cut anywhere by a chunk must not leak into the kept members.
  const std::string body =
      R"({"junk":[[[{"a":[1,{"query":"no"}]}]]],"pad":"a\n\u00e9\ud83d\ude00)"
      "\xC3\xA9"
      R"(\"b","n":-12.5e+3,"headers":{"A":["\u0041"]},"query":"{ human(id: \"x\") { id } }\u00e9",)"
      R"("variables":{"v":"\u00e9","w":1234567890123},"more":"x"} tail)";
  // A size of 1 cuts between any two bytes, thus inside the two-byte UTF-8 character, the
  // surrogate pair and the number; the last size feeds the whole body at once.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, body.size()}) {
    RequestReader reader;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      // Reading has to end at the closing brace, before the text " tail", so the loop stops at the
      // first state that asks for nothing more.
      if (reader.Feed(std::string_view(body).substr(at, chunk)) != ReadState::kNeedMore) break;
    }
    ASSERT_EQ(reader.State(), ReadState::kDone) << chunk;
    std::optional<RawParams> params = reader.TakeParams();
    ASSERT_TRUE(params.has_value()) << chunk;
    EXPECT_EQ(params->query, "{ human(id: \"x\") { id } }\xC3\xA9") << chunk;
    // The escape in "v" comes back as plain UTF-8 bytes, the same as if it had been sent
    // unescaped.
    EXPECT_EQ(ToJson(Value(*params->variables)), "{\"v\":\"\xC3\xA9\",\"w\":1234567890123}")
        << chunk;
    // A reader built without arguments drops the headers, although the body carries some.
    EXPECT_FALSE(params->headers.sent.has_value());
  }
}

TEST(RequestReaderTest, DecodesAnAlreadyReadValueTheSameWay) {
  for (std::string_view text : {R"({"Query":"q","variables":{"a":[1]},"headers":{"A":["b"]}})",
                                R"({"query":1})", R"({"headers":{"A":[{}]}})", "null", "[1]"}) {
    auto from_text = DecodeRawParams(text, true);
    // The parsed value is used without a check because each of these texts is well-formed JSON;
    // where they fail, it is by type.
    auto from_value = RawParamsFromValue(ParseJson(text).value, true);
    ASSERT_EQ(from_text.Ok(), from_value.Ok()) << text;
    if (!from_text.Ok()) {
      EXPECT_EQ(from_text.error->description, from_value.error->description);
      continue;
    }
    // The text "null" succeeds on both paths without params, so there is nothing to compare after
    // this line.
    ASSERT_EQ(from_text.value.has_value(), from_value.value.has_value()) << text;  // null
    if (!from_text.value) continue;
    EXPECT_EQ(from_text.value->query, from_value.value->query);
    EXPECT_EQ(from_text.value->variables.has_value(), from_value.value->variables.has_value());
    EXPECT_EQ(from_text.value->headers.sent.has_value(),
              from_value.value->headers.sent.has_value());
  }
}

}  // namespace
}  // namespace orv::endpoint
