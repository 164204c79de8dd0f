/*
 * Checks the JSON value type itself: copying, moving, comparing and destroying, and editing
 * objects in place. Values are mostly built by parsing text and checked by writing them back.
 */
#include "support/json_value.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace orv::support {
namespace {

// Each round opens an object and an array, so a depth of 5000 gives 10000 levels.
Value Deep(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":[";
  text += "1";
  for (int i = 0; i < depth; ++i) text += "]}";
  return ParseJson(text).value;
}

TEST(JsonValueTest, DeepValuesCopyCompareAndDieWithoutRecursion) {
  // 5000 objects in 5000 arrays: as deep as the reader lets a value be.
  Value original = Deep(5000);
  Value copy = original;
  EXPECT_TRUE(copy == original);
  // Changing the outermost array of the copy must leave the original alone, so the two now differ.
  copy.AsObject().Members()[0].value.AsArray().push_back(Value());
  EXPECT_FALSE(copy == original);
  Value moved = std::move(original);
  EXPECT_TRUE(original.IsNull());
  EXPECT_EQ(ToJson(moved).size(), ToJson(Deep(5000)).size());
}

TEST(JsonValueTest, AssigningAPartOfItselfKeepsThePart) {
  Value value = ParseJson(R"({"a":{"b":[1,2]}})").value;
  // The source lives inside the target, so it has to be taken out before the old content is
  // destroyed. The copy below meets the same danger.
  value = std::move(*value.AsObject().Find("a"));
  EXPECT_EQ(ToJson(value), R"({"b":[1,2]})");
  value = value.AsObject().Members()[0].value;
  EXPECT_EQ(ToJson(value), "[1,2]");
}

TEST(JsonValueTest, ObjectSetReplacesInPlace) {
  Object object;
  object.Set("a", Value::Number("1"));
  object.Set("b", Value("x"));
  object.Set("a", Value(true));
  EXPECT_EQ(ToJson(Value(object)), R"({"a":true,"b":"x"})");
  EXPECT_TRUE(object.Erase("a"));
  EXPECT_FALSE(object.Erase("a"));
  EXPECT_EQ(object.Find("a"), nullptr);
  EXPECT_EQ(object.Find("b")->AsString(), "x");
}

TEST(JsonValueTest, NumbersAndStringsAreDifferentTypes) {
  EXPECT_FALSE(Value::Number("1") == Value("1"));
  // Numbers compare by their text, so 1.0 and 1 differ although their amounts are equal.
  EXPECT_TRUE(Value::Number("1.0") != Value::Number("1"));
  EXPECT_EQ(Value::Number("1").Type(), JsonType::kNumber);
  EXPECT_EQ(Value("1").IfNumber(), nullptr);
  EXPECT_EQ(JsonTypeName(JsonType::kBool), "bool");
}

}  // namespace
}  // namespace orv::support
