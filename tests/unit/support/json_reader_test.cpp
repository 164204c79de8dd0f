/*
 * Feeds JSON text to an incremental reader and checks the value, the error text and the moment it
 * reports being done. Feed takes the next chunk and returns the state; while that is kNeedMore the
 * caller may feed on, or call Finish to say that the input has ended. After that either Error or
 * TakeValue applies, depending on the state. Most tests go through ReadValue, which runs this
 * sequence and packs the result into one comparable Outcome. Much of the file checks that the way
 * the input is cut makes no difference.
 */
#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json_writer.h"

namespace orv::support {
namespace {

// What a reader made of an input: its final state, the error text, and the
// value written back as JSON.
struct Outcome {
  ReadState state;
  std::string error;
  std::string json;
  // Lets a test compare state, error and value in a single check, so two runs that fail must also
  // fail with the same words.
  bool operator==(const Outcome&) const = default;
};

// Feeds `text` in chunks of `chunk` bytes (all at once for 0), then finishes
// when the reader still wants more.
Outcome ReadValue(std::string_view text, std::size_t chunk = 0) {
  JsonReader reader;
  // One more than the size keeps the step above zero for empty text, where the loop then does not
  // run at all and Finish alone decides the outcome.
  if (chunk == 0) chunk = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += chunk) {
    // Stops once the reader is done or has failed; what is left of the text is not offered to it.
    if (reader.Feed(text.substr(at, chunk)) != ReadState::kNeedMore) break;
  }
  // Settles input that does not show its own end: a bare 12 becomes a finished number, while an
  // open brace becomes an error.
  if (reader.State() == ReadState::kNeedMore) reader.Finish();
  Outcome outcome{reader.State(), {}, {}};
  if (reader.State() == ReadState::kFailed) outcome.error = reader.Error().description;
  if (reader.State() == ReadState::kDone) outcome.json = ToJson(reader.TakeValue());
  return outcome;
}

std::string ValueError(std::string_view text) {
  Outcome outcome = ReadValue(text);
  // A fatal assertion would not compile here, as it returns without a value and this function
  // returns a string.
  EXPECT_EQ(outcome.state, ReadState::kFailed) << text;
  return outcome.error;
}

TEST(JsonReaderTest, DescribesEveryProblemAsGoDoes) {
  struct Case {
    std::string_view input;
    std::string_view description;
  };
  // Blank input is a plain EOF, a value cut short an unexpected one. A byte above 0x7f is reported
  // as the code point of the same number: 0xef prints as the letter U+00EF, while 0x80 and 0xad
  // are not printable and appear as escapes. In [01] the number ends after the 0, so the 1 is
  // blamed as a stray byte after an array element.
  const Case cases[] = {
      {"", "EOF"},
      {" \t\r\n", "EOF"},
      {"{", "unexpected EOF"},
      {"[1,", "unexpected EOF"},
      {"{\"a\"", "unexpected EOF"},
      {"{\"a\":", "unexpected EOF"},
      {"\"abc", "unexpected EOF"},
      {"\"\\u12", "unexpected EOF"},
      {"\"\\", "unexpected EOF"},
      {"tru", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"1.", "unexpected EOF"},
      {"1e", "unexpected EOF"},
      {"1e+", "unexpected EOF"},
      {"[1", "unexpected EOF"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"]", "invalid character ']' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\":}", "invalid character '}' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\x7f", "invalid character '\\x7f' looking for beginning of value"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
      {"\x80", "invalid character '\\u0080' looking for beginning of value"},
      {"\xad", "invalid character '\\u00ad' looking for beginning of value"},
      {"{1}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{'a':1}", "invalid character '\\'' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\"}", "invalid character '}' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"{\"a\":1]", "invalid character ']' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"[1}", "invalid character '}' after array element"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\x1f\"", "invalid character '\\x1f' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\U0041\"", "invalid character 'U' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"\\u\"", "invalid character '\"' in \\u hexadecimal character escape"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"tru ", "invalid character ' ' in literal true (expecting 'e')"},
      {"fx", "invalid character 'x' in literal false (expecting 'a')"},
      {"fax", "invalid character 'x' in literal false (expecting 'l')"},
      {"falx", "invalid character 'x' in literal false (expecting 's')"},
      {"fals0", "invalid character '0' in literal false (expecting 'e')"},
      {"nx", "invalid character 'x' in literal null (expecting 'u')"},
      {"nux", "invalid character 'x' in literal null (expecting 'l')"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"[-]", "invalid character ']' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"[1.]", "invalid character ']' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"[1E-]", "invalid character ']' in exponent of numeric literal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueError(c.input), c.description) << "input: " << c.input;
  }
}

TEST(JsonReaderTest, RefusesNestingDeeperThanTenThousand) {
  // Exactly at the limit: 10000 arrays are read, and the 10001st opening bracket below is refused
  // as soon as it arrives, with no need for the closing ones.
  const std::string deepest = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(ReadValue(deepest).state, ReadState::kDone);
  EXPECT_EQ(ValueError(std::string(10001, '[')), "invalid character '[' exceeded max depth");
  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  // Objects count towards the same limit: the loop opens 10000, and the empty one added here is
  // one too many.
  EXPECT_EQ(ValueError(objects + "{}"), "invalid character '{' exceeded max depth");
  // With one closing brace too few the depth is allowed but the outermost object stays open, so
  // the input ends too early.
  EXPECT_EQ(ValueError(objects + "1" + std::string(9999, '}')), "unexpected EOF");
  EXPECT_EQ(ReadValue(objects + "1" + std::string(10000, '}')).state, ReadState::kDone);
}

TEST(JsonReaderTest, ReadsOnlyTheFirstValue) {
  struct Case {
    std::string_view input;
    std::string_view json;
  };
  const Case cases[] = {
      {"{\"a\":1} trailing garbage", "{\"a\":1}"},
      {"[1][2]", "[1]"},
      {"123 456", "123"},
      {"\"s\"x", "\"s\""},
      {"truex", "true"},
      {"null,", "null"},
      {"01", "0"},  // as Go: the value is 0, the "1" comes after it
      {"-0.5e+3}", "-0.5e+3"},
      {"  {}  {", "{}"},
  };
  for (const Case& c : cases) {
    // The expected error is empty: bytes after the first value do not turn success into failure.
    // In truex the fourth letter completes the literal, and in 123 456 the space ends the number.
    EXPECT_EQ(ReadValue(c.input), (Outcome{ReadState::kDone, {}, std::string(c.json)})) << c.input;
  }
}

TEST(JsonReaderTest, ReportsDoneWithoutWaitingForMoreInput) {
  JsonReader object_reader;
  EXPECT_EQ(object_reader.Feed("{\"a\":[1]"), ReadState::kNeedMore);
  // The closing brace completes the object, so no Finish is needed, and text fed afterwards
  // changes nothing.
  EXPECT_EQ(object_reader.Feed("}"), ReadState::kDone);
  EXPECT_EQ(object_reader.Feed("this is never looked at"), ReadState::kDone);

  // A number may go on in the next chunk, so it ends with the next byte or
  // with the end of the input.
  JsonReader number_reader;
  EXPECT_EQ(number_reader.Feed("12"), ReadState::kNeedMore);
  EXPECT_EQ(number_reader.Feed("34"), ReadState::kNeedMore);
  EXPECT_EQ(number_reader.Finish(), ReadState::kDone);
  // The digits from both chunks have been joined into one number.
  EXPECT_EQ(number_reader.TakeValue().AsNumber(), "1234");
}

TEST(JsonReaderTest, KeepsNumbersAsTheirExactText) {
  for (std::string_view number : {"12345678901234567890123", "-0", "-0.000e-00", "1E+400",
                                  "0.1000000000000000055511151231257827", "5e-324"}) {
    // The closing bracket ends the number, so this covers numbers inside a document and not just
    // at the end of input.
    JsonResult<Value> result = ParseJson("[" + std::string(number) + "]");
    ASSERT_TRUE(result.Ok()) << number;
    // Going through a double would lose these: 1E+400 overflows it, the 23-digit integer would be
    // rounded, and -0.000e-00 would lose its spelling.
    EXPECT_EQ(result.value.AsArray()[0].AsNumber(), number);
  }
}

TEST(JsonReaderTest, DecodesStringsAsGoDoes) {
  struct Case {
    std::string_view input;
    std::string_view decoded;
  };
  // A high and a low surrogate escape join into one character of four bytes. Invalid UTF-8 is
  // replaced byte by byte, not sequence by sequence: an encoded surrogate (ed a0 80) gives three
  // replacements, an overlong form (c0 af) two, and a code point above U+10FFFF (f4 90 80 80)
  // four. U+10FFFF itself (f4 8f bf bf) is kept.
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC\ud83d\ude00")", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string_view("\0", 1)},
      // Unpaired surrogate escapes become U+FFFD; the escape after one is
      // read on its own.
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("\udc00x")", "\xef\xbf\xbdx"},
      {R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ud800\n")", "\xef\xbf\xbd\n"},
      {R"("\ud800\ud800\udc00")", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      // Each byte that is not valid UTF-8 becomes U+FFFD.
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {"\"\xff\"", "\xef\xbf\xbd"},
      {"\"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xf0\x9f\x98x\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xf4\x90\x80\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xf4\x8f\xbf\xbf\"", "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    // Steps of 1, 2 and 3 bytes cut escapes, surrogate pairs and multi-byte characters at
    // different places; 0 stands for the whole input at once.
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      JsonReader reader;
      const std::size_t step = chunk == 0 ? c.input.size() : chunk;
      for (std::size_t at = 0; at < c.input.size(); at += step)
        reader.Feed(c.input.substr(at, step));
      // No Finish is called: the closing quote alone ends a string.
      ASSERT_EQ(reader.State(), ReadState::kDone) << c.input << " in chunks of " << chunk;
      EXPECT_EQ(reader.TakeValue().AsString(), c.decoded) << c.input << " in chunks of " << chunk;
    }
  }
}

// Plain runs are skipped 16 and 8 bytes at a time: whatever ends one is found
// at every place in a long string, at both ends of the words too.
TEST(JsonReaderTest, FindsWhatEndsAPlainRunWhereverItStands) {
  struct Special {
    std::string_view written;
    std::string_view decoded;  // empty: the string is refused
  };
  const Special specials[] = {
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\u00e9", "\xc3\xa9"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xef\xbf\xbd"},
      {"\x1f", ""},
      {"\x7f", "\x7f"},
      {" ", " "},
  };
  for (const Special& special : specials) {
    // The special text moves through offsets 0 to 40 while the plain letters around it always add
    // up to 40. It thus stands at each position of a 16-byte and an 8-byte step, and also in the
    // shorter rest at the end.
    for (std::size_t before = 0; before <= 40; ++before) {
      const std::string head(before, 'a');
      const std::string tail(40 - before, 'b');
      const std::string input = "\"" + head + std::string(special.written) + tail + "\"";
      const Outcome whole = ReadValue(input);
      // Fed byte by byte there is no long run to skip, which makes this a check of the fast path
      // against the slow one, error text included.
      EXPECT_EQ(ReadValue(input, 1), whole) << input;
      if (special.decoded.empty()) {
        EXPECT_EQ(whole.state, ReadState::kFailed) << input;
      } else {
        // The expected value is built directly and written by the same writer, so both sides carry
        // the same escapes and only the reading is compared.
        EXPECT_EQ(whole.json, ToJson(Value(head + std::string(special.decoded) + tail))) << input;
      }
    }
  }
}

TEST(JsonReaderTest, GivesTheSameResultForEveryWayOfCuttingTheInput) {
  // Besides valid documents there are ones that fail midway, in a literal and in a hex escape, and
  // ones that simply stop, the last of them inside a two-byte character.
  const std::string_view documents[] = {
      R"({"query":"query { human(id: \"pelvar\") { id name friends { name } } }","variables":{"id":"pelvar","n":-12.5e-3,"list":[true,false,null,{}]}})",
      "{\"k\\u00e9y\":\"caf\xc3\xa9 \xf0\x9f\x98\x80 \\ud83d\\ude00 \xe2\x82 "
      "\xff\",\"n\":[0,1e5,-0.25]}",
      "  [ 1 , \"two\" , { \"three\" : [ ] } ]  ",
      "12345",
      "{\"a\":[1,2,{\"b\":tru}]}",
      "[\"abc\\u12x4\"]",
      "{\"a\":1,\"b\"",
      "\"\\ud800\\udc00\xc3",
  };
  for (std::string_view document : documents) {
    const Outcome whole = ReadValue(document);
    EXPECT_EQ(ReadValue(document, 1), whole) << document;
    for (std::size_t cut = 1; cut < document.size(); ++cut) {
      JsonReader reader;
      // The second piece is fed only if the first left the reader wanting more. When the first
      // piece already holds the mistake, its error must equal that of the whole document.
      if (reader.Feed(document.substr(0, cut)) == ReadState::kNeedMore) {
        reader.Feed(document.substr(cut));
      }
      // Needed for 12345 and for the unfinished documents, whose outcome is settled by the end of
      // the input.
      if (reader.State() == ReadState::kNeedMore) reader.Finish();
      Outcome outcome{reader.State(), {}, {}};
      if (reader.State() == ReadState::kFailed) outcome.error = reader.Error().description;
      if (reader.State() == ReadState::kDone) outcome.json = ToJson(reader.TakeValue());
      EXPECT_EQ(outcome, whole) << document << " cut at " << cut;
    }
  }
}

TEST(JsonReaderTest, RepeatedMemberKeepsItsPlaceAndTakesTheLastValue) {
  // The second a replaces the value 1 but stays in front of b, where the first one stood.
  EXPECT_EQ(ReadValue(R"({"a":1,"b":2,"a":[3]})").json, R"({"a":[3],"b":2})");
  // Large objects take another path; the rule is the same.
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Repeats a key from the middle and the one just before it; the comma left by the loop separates
  // them from the rest.
  text += "\"k7\":\"last\",\"k99\":null}";
  JsonResult<Value> result = ParseJson(text);
  ASSERT_TRUE(result.Ok());
  const Object& object = result.value.AsObject();
  // The two repeats add no members, and k7 is still found at index 7, with its last value.
  EXPECT_EQ(object.Size(), 100u);
  EXPECT_EQ(object.Members()[7].name, "k7");
  EXPECT_EQ(object.Members()[7].value.AsString(), "last");
  EXPECT_TRUE(object.Members()[99].value.IsNull());
}

}  // namespace
}  // namespace orv::support
