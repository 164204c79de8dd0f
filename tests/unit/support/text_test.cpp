/*
 * Pins down UTF-8 decoding, encoding and Go-style quoting by comparing results with fixed bytes
 * and code points. The tests share no state and can run in any order. Non-ASCII input is spelled
 * as hex escapes, so the bytes under test don't depend on how the source is encoded.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orv::support {
namespace {

TEST(TextTest, DecodesRunesAsGoDoes) {
  struct Case {
    std::string_view text;
    char32_t rune;
    std::size_t size;
  };
  // The size tells apart results that the value alone may not: empty input consumes 0 bytes, a
  // malformed sequence 1, and a properly encoded U+FFFD its full 3.
  const Case cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xff", kRuneError, 1},
      {"\x80", kRuneError, 1},
      {"\xc0\x80", kRuneError, 1},          // overlong
      {"\xe0\x80\x80", kRuneError, 1},      // overlong
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xe2\x82", kRuneError, 1},          // cut short
  };
  for (const Case& c : cases) {
    const Rune rune = DecodeRune(c.text);
    EXPECT_EQ(rune.value, c.rune) << c.text;
    EXPECT_EQ(rune.size, c.size) << c.text;
  }
}

TEST(TextTest, CountsAndIteratesCodePoints) {
  // The stray ff counts as one rune, and the cut-off e2 82 at the end as two, since each bad byte
  // is consumed alone: a, U+00E9, error, U+20AC, error, error makes six.
  const std::string_view text = "a\xc3\xa9\xff\xe2\x82\xac\xe2\x82";
  EXPECT_EQ(RuneCount(text), 6u);
  std::vector<char32_t> runes;
  for (Rune rune : Runes(text)) runes.push_back(rune.value);
  EXPECT_EQ(runes, (std::vector<char32_t>{'a', 0xE9, kRuneError, 0x20AC, kRuneError, kRuneError}));
  EXPECT_EQ(ToRunes(text), std::u32string(runes.begin(), runes.end()));
  EXPECT_FALSE(IsValidUtf8(text));
  EXPECT_TRUE(IsValidUtf8("a\xc3\xa9\xe2\x82\xac"));
}

TEST(TextTest, AppendsRunes) {
  std::string out;
  // The last two values, a surrogate and one past U+10FFFF, have no valid encoding, so each is
  // appended as ef bf bd.
  for (char32_t rune : {char32_t{'x'}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600},
                        char32_t{0xD800}, char32_t{0x110000}}) {
    AppendRune(out, rune);
  }
  EXPECT_EQ(out, "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(TextTest, QuotesAsGoQuotes) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"age", R"("age")"},
      {"", R"("")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\xa0\xc2\xad\xc2\x85", R"("\u00a0\u00ad\u0085")"},
      {"\xe2\x80\xa8\xef\xbb\xbf", R"("\u2028\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xff\xe2\x82", R"("\xff\xe2\x82")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"'", R"("'")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << c.text;
  }
}

TEST(TextTest, KnowsPrintableCodePoints) {
  for (char32_t rune :
       {char32_t{' '}, char32_t{'~'}, char32_t{0xA1}, char32_t{0xFF}, char32_t{0x100},
        char32_t{0x4E2D}, char32_t{0x1F600}, char32_t{0x0301}, char32_t{0xFFFD}}) {
    EXPECT_TRUE(IsPrint(rune)) << static_cast<unsigned>(rune);
  }
  // Of the space characters tested, only U+0020 is printable; U+00A0 and U+3000 are not.
  for (char32_t rune : {char32_t{0x1F}, char32_t{0x7F}, char32_t{0xA0}, char32_t{0xAD},
                        char32_t{0x2028}, char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0xE000},
                        char32_t{0x378}, char32_t{0x10FFFF}, char32_t{0x3000}}) {
    EXPECT_FALSE(IsPrint(rune)) << static_cast<unsigned>(rune);
  }
}

TEST(TextTest, QuotesJsonCharactersAsEncodingJsonDoes) {
  EXPECT_EQ(QuoteJsonChar('x'), "'x'");
  EXPECT_EQ(QuoteJsonChar('\''), "'\\''");
  EXPECT_EQ(QuoteJsonChar('"'), "'\"'");
  EXPECT_EQ(QuoteJsonChar('\\'), "'\\\\'");
  EXPECT_EQ(QuoteJsonChar('\n'), "'\\n'");
  EXPECT_EQ(QuoteJsonChar(0x01), "'\\x01'");
  EXPECT_EQ(QuoteJsonChar(0x80), "'\\u0080'");
  EXPECT_EQ(QuoteJsonChar(0xE9), "'\xc3\xa9'");
}

}  // namespace
}  // namespace orv::support
