#pragma once

#include <memory>

#include "validation_test_util.h"

namespace orv::gql::validation::testing {

// A schema with what the server's own lacks: interfaces, a union, an enum, an
// input object, a custom scalar, a subscription root and a repeatable
// directive.
inline constexpr std::string_view kRichSchema = R"(
interface Named { name: String! }
interface Pet { name: String! owner: String! }
type Dog implements Pet & Named {
  name: String!
  owner: String!
  nickname: String
  barkVolume: Int
  tag: String
  scores: [Int]!
  friend: Dog
}
type Cat implements Pet & Named {
  name: String!
  owner: String!
  meowVolume: Int
  tag: String
  lives: [Int]
  friend: Cat
}
type Bird implements Named { name: String! wings: Int }
union CatOrDog = Cat | Dog
enum Color { RED GREEN BLUE }
scalar Date
input Filter { color: Color! size: Int = 3 name: String tags: [String] nested: Filter }
type Query {
  pet(id: ID): Pet
  dog: Dog
  cat: Cat
  catOrDog: CatOrDog
  named: Named
  pets(filter: Filter, colors: [Color!]): [Pet]
  color(c: Color): Color
  scalars(n: Int, f: Float, s: String, b: Boolean, list: [Int], strings: [String], nn: [Int!],
          date: Date, day: Date): Int
}
type Subscription { newPet: Pet petCount: Int }
directive @tagged(label: String!, weight: Int = 1) repeatable on FIELD | FRAGMENT_SPREAD
)";

inline const Schema& RichSchema() {
  static const std::shared_ptr<const Schema> schema = LoadTestSchema(kRichSchema);
  return *schema;
}

}  // namespace orv::gql::validation::testing
