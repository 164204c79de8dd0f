/*
 * Tests looking up a human by id, both through resolver->Query() and on the resolver itself: the
 * contents of a hit, the error of a miss, the text written to stdout, and the independence of a
 * result from the store. Each test makes its own resolver.
 */
#include "internal/graphql/resolver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orv::internal {
namespace {

using generated::Context;

// Lower-case hex with a 0x prefix, so 255 would read 0xff, to match how the dump writes a friend.
std::string Address(const void* pointer) {
  return fmt::format("0x{:x}", reinterpret_cast<std::uintptr_t>(pointer));
}

TEST(ResolverTest, PelvarIsFoundWithBrixAsFriend) {
  const auto resolver = NewResolver();
  const auto result = resolver->Query().Human(Context{}, "pelvar");
  ASSERT_TRUE(result.Ok());
  ASSERT_NE(result.value, nullptr);
  EXPECT_EQ(result.value->ID, "some-id");
  EXPECT_EQ(result.value->Name, "pelvar");
  ASSERT_TRUE(result.value->Friends.has_value());
  ASSERT_EQ(result.value->Friends->size(), 1U);
  const generated::Human& brix = *result.value->Friends->at(0);
  EXPECT_EQ(brix.ID, "some-other-id");
  EXPECT_EQ(brix.Name, "Brix");
  EXPECT_FALSE(brix.Friends.has_value());
  // The copy's friend points into the store and owns nothing: lookups on
  // every thread would otherwise count on one shared reference count.
  EXPECT_EQ(result.value->Friends->at(0).use_count(), 0);
}

TEST(ResolverTest, OnlyMapKeysAreFound) {
  const auto resolver = NewResolver();
  // The first three are the IDs and a name of stored humans, yet none is a key. The last two show
  // that case and a trailing space count.
  for (const char* id : {"some-id", "Brix", "some-other-id", "", "Pelvar", "pelvar "}) {
    const auto result = resolver->Query().Human(Context{}, id);
    EXPECT_EQ(result.value, nullptr) << id;
    ASSERT_FALSE(result.Ok()) << id;
    EXPECT_EQ(result.error->Message(), "human was not found given id");
  }
}

TEST(ResolverTest, EveryLookupDumpsTheStoreFirst) {
  const auto resolver = NewResolver();
  testing::internal::CaptureStdout();
  const auto hit = resolver->Human(Context{}, "pelvar");
  const auto miss = resolver->Query().Human(Context{}, "nobody");
  const std::string out = testing::internal::GetCapturedStdout();

  ASSERT_NE(hit.value, nullptr);
  // The address changes from run to run, so it is taken from the hit; that works because the
  // copy's friend is the store's own object. The miss prints the same dump, with no line break
  // between the two.
  const std::string dump =
      "map[pelvar:{some-id pelvar [" + Address(hit.value->Friends->at(0).get()) + "]}]+";
  EXPECT_EQ(out, dump + dump);
}

TEST(ResolverTest, ChangingAResultLeavesTheStoreAlone) {
  const auto resolver = NewResolver();
  auto first = resolver->Human(Context{}, "pelvar");
  first.value->ID = "changed";
  first.value->Name = "changed";
  // If the copy shared its list with the store, the second lookup would find 0 friends instead of
  // 1.
  first.value->Friends->clear();

  const auto second = resolver->Human(Context{}, "pelvar");
  EXPECT_EQ(second.value->ID, "some-id");
  EXPECT_EQ(second.value->Name, "pelvar");
  EXPECT_EQ(second.value->Friends->size(), 1U);
  EXPECT_NE(first.value.get(), second.value.get());
}

}  // namespace
}  // namespace orv::internal
