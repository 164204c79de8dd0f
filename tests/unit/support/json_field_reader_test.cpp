/*
 * Feeds JSON objects to a reader that picks out a fixed list of fields, and decodes objects whose
 * members are lists of strings. A field is asked for by its index in the list, not by its place in
 * the input, and is empty when the input did not have it. Input may come in pieces, and the reader
 * may be moved between two of them. Kept values are compared as strings or written back as JSON.
 */
#include "support/json_field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_writer.h"

namespace orv::support {
namespace {

TEST(FieldReaderTest, PrefersTheExactNameOverAFoldedOne) {
  static constexpr FieldSpec kFields[] = {
      {"name", FieldType::kString}, {"Name", FieldType::kString}, {"kind", FieldType::kString}};
  auto read = [](std::string_view text) {
    FieldReader reader(kFields);
    reader.Feed(text);
    EXPECT_EQ(reader.State(), ReadState::kDone) << text;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < 3; ++i) {
      // A dash stands for a field that was absent, to tell it from an empty string.
      fields.push_back(reader.Field(i) ? reader.Field(i)->AsString() : "-");
    }
    return fields;
  };
  // The first field would match when case is ignored, but the second matches exactly and wins.
  EXPECT_EQ(read(R"({"Name":"x"})"), (std::vector<std::string>{"-", "x", "-"}));
  EXPECT_EQ(read(R"({"name":"x"})"), (std::vector<std::string>{"x", "-", "-"}));
  // No field is spelled this way, so the first in the list that matches without regard to case
  // takes the value.
  EXPECT_EQ(read(R"({"NAME":"x"})"), (std::vector<std::string>{"x", "-", "-"}));
  // The key starts with U+212A, the Kelvin sign, which folds to k: folding goes beyond ASCII.
  EXPECT_EQ(read("{\"\xe2\x84\xaaIND\":\"x\"}"), (std::vector<std::string>{"-", "-", "x"}));
}

TEST(FieldReaderTest, KeepsAnyValueOfAnAnyField) {
  static constexpr FieldSpec kMessage[] = {
      {"payload", FieldType::kAny}, {"id", FieldType::kString}, {"type", FieldType::kString}};
  FieldReader reader(kMessage);
  reader.Feed(R"({"type":"start","id":"1","payload":{"query":"{ a }"}})");
  ASSERT_EQ(reader.State(), ReadState::kDone);
  EXPECT_EQ(ToJson(*reader.Field(0)), R"({"query":"{ a }"})");
  EXPECT_EQ(reader.Field(1)->AsString(), "1");
  EXPECT_EQ(reader.Field(2)->AsString(), "start");

  FieldReader null_payload(kMessage);
  null_payload.Feed(R"({"payload":null,"type":"ka"})");
  // An explicit null counts as a value that is there, unlike the id, which the input leaves out.
  ASSERT_TRUE(null_payload.Field(0).has_value());
  EXPECT_TRUE(null_payload.Field(0)->IsNull());
  EXPECT_FALSE(null_payload.Field(1).has_value());
}

TEST(FieldReaderTest, GoesOnWhereItStoodWhenMovedMidValue) {
  static constexpr FieldSpec kMessage[] = {{"payload", FieldType::kAny},
                                           {"id", FieldType::kString}};
  // Cut inside a nested value being built, inside an escaped string and
  // inside a key.
  const std::string_view text = R"({"id":"a\nb","payload":{"list":[1,{"deep":"x\"y"}],"k":true}})";
  // Runs over each cut that leaves both pieces non-empty, so the move happens in every state the
  // text can put the reader in.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    FieldReader first(kMessage);
    first.Feed(text.substr(0, cut));
    FieldReader moved(std::move(first));
    // Moves a second time, by assignment onto a reader already built, so that both ways of moving
    // carry the half-read state.
    FieldReader assigned(kMessage);
    assigned = std::move(moved);
    assigned.Feed(text.substr(cut));
    ASSERT_EQ(assigned.State(), ReadState::kDone) << cut;
    EXPECT_EQ(ToJson(*assigned.Field(0)), R"({"list":[1,{"deep":"x\"y"}],"k":true})") << cut;
    EXPECT_EQ(assigned.Field(1)->AsString(), "a\nb") << cut;
  }
}

// A decoded string takes room for its own raw bytes only, however much of
// the input follows it.
TEST(FieldReaderTest, SizesAKeptStringByItsOwnEnd) {
  static constexpr FieldSpec kFields[] = {{"query", FieldType::kString}};
  // Closes the object after a long member that is not in the field list and so has to be skipped.
  const std::string tail = ",\"rest\":\"" + std::string(100000, 'x') + "\"}";
  const struct {
    std::string_view raw;
    std::string_view decoded;
  } kCases[] = {
      {R"(a\"b)", "a\"b"},
      {R"(a\\)", "a\\"},
      {R"(a\\\"b\\\\)", "a\\\"b\\\\"},
      {R"(\u00e9\n)", "\xC3\xA9\n"},
  };
  for (const auto& c : kCases) {
    FieldReader reader(kFields);
    // The string's end depends on the backslashes before a quote: after an even run, as in the
    // second case, the quote closes the string; after an odd run, as in the first, it belongs to
    // the text.
    reader.Feed("{\"query\":\"" + std::string(c.raw) + "\"" + tail);
    ASSERT_EQ(reader.State(), ReadState::kDone) << c.raw;
    const std::string& query = reader.Field(0)->AsString();
    EXPECT_EQ(query, c.decoded);
    // The longest raw text here has 10 bytes, while room sized by the rest of the input would be
    // over 100000.
    EXPECT_LT(query.capacity(), 64u) << c.raw;
  }
}

TEST(StringListsTest, ReadsAnObjectOfStringLists) {
  auto result =
      DecodeStringLists(R"({"0":["variables.file"],"1":["variables.a","variables.b"],"2":null})");
  ASSERT_TRUE(result.Ok());
  ASSERT_EQ(result.value.size(), 3u);
  EXPECT_EQ(result.value[1].key, "1");
  EXPECT_EQ(result.value[1].items, (std::vector<std::string>{"variables.a", "variables.b"}));
  // A null in place of a list reads as an empty list, and a null in place of the whole object is
  // accepted too.
  EXPECT_TRUE(result.value[2].items.empty());
  EXPECT_TRUE(DecodeStringLists("null").Ok());
  // The message names the member by its key, here 0, and the type expected at that depth: array
  // for the member, string for an item in it.
  EXPECT_EQ(DecodeStringLists(R"({"0":"x"})").error->description,
            "cannot unmarshal string into field 0 of type array");
  EXPECT_EQ(DecodeStringLists(R"({"0":[1]})").error->description,
            "cannot unmarshal number into field 0 of type string");
  EXPECT_EQ(DecodeStringLists("[]").error->description,
            "cannot unmarshal array into value of type object");
  EXPECT_EQ(DecodeStringLists("{").error->description, "unexpected EOF");
}

}  // namespace
}  // namespace orv::support
