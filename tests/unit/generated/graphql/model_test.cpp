/*
 * Checks that a copied Human owns its texts and list while the friends in that list stay shared,
 * and pins the text AppendDefaultFormat gives for one Human and for a map of them. Friends print
 * as pointer values, so the expected strings are built at run time with Address.
 */
#include "generated/graphql/model.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orv::generated {
namespace {

std::string Address(const void* pointer) {
  return fmt::format("0x{:x}", reinterpret_cast<std::uintptr_t>(pointer));
}

TEST(HumanTest, CopyHasItsOwnTextsAndListButSharesTheFriends) {
  auto brix = std::make_shared<const Human>(Human{"some-other-id", "Brix", std::nullopt});
  const Human original{"some-id", "pelvar", {{brix}}};

  Human copy = original;
  EXPECT_EQ(copy.Friends->at(0).get(), brix.get());

  copy.ID = "changed";
  copy.Name = "changed";
  // Growing the copy's list and nulling its first entry would both show in the original if the
  // list were shared; the original must still hold one friend, the same object.
  copy.Friends->push_back(nullptr);
  copy.Friends->at(0) = nullptr;
  EXPECT_EQ(original.ID, "some-id");
  EXPECT_EQ(original.Name, "pelvar");
  ASSERT_EQ(original.Friends->size(), 1U);
  EXPECT_EQ(original.Friends->at(0).get(), brix.get());
}

TEST(HumanTest, DefaultFormat) {
  auto brix = std::make_shared<const Human>(Human{"b", "Brix", std::nullopt});
  auto other = std::make_shared<const Human>(Human{"o", "Other", {{}}});
  const struct {
    Human human;
    std::string expected;
  } cases[] = {
      {{"some-id", "pelvar", {{brix}}}, "{some-id pelvar [" + Address(brix.get()) + "]}"},
      {{"b", "Brix", std::nullopt}, "{b Brix []}"},
      {{"e", "Empty", {{}}}, "{e Empty []}"},
      {{"", "", {{nullptr}}}, "{  [<nil>]}"},
      {{"m", "Many", {{brix, nullptr, other}}},
       "{m Many [" + Address(brix.get()) + " <nil> " + Address(other.get()) + "]}"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendDefaultFormat(out, c.human);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(HumanTest, MapFormatSortsKeysByByte) {
  // Insertion order is b, a, \xc3\xa9, Z, and the output must not follow it. std::string compares
  // bytes as unsigned, so Z (0x5a) comes before a (0x61), and 0xc3 comes last.
  std::map<std::string, Human, std::less<>> humans;
  humans.emplace("b", Human{"2", "B", std::nullopt});
  humans.emplace("a", Human{"1", "A", std::nullopt});
  humans.emplace("\xc3\xa9", Human{"3", "E", std::nullopt});
  humans.emplace("Z", Human{"0", "Z", std::nullopt});
  std::string out;
  AppendDefaultFormat(out, humans);
  EXPECT_EQ(out, "map[Z:{0 Z []} a:{1 A []} b:{2 B []} \xc3\xa9:{3 E []}]");

  out.clear();
  AppendDefaultFormat(out, std::map<std::string, Human, std::less<>>{});
  EXPECT_EQ(out, "map[]");
}

}  // namespace
}  // namespace orv::generated
