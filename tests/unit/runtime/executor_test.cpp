/*
 * Runs LoadSchema on in-memory sources with a list of required type names. A good load gives a
 * schema and an empty error; a missing type or a syntax error gives a null schema and a message.
 */
#include "runtime/executor.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace orv::runtime {
namespace {

// A failed load is reported, never acted on: the program decides.
TEST(LoadSchemaTest, ReportsWhatFailed) {
  constexpr std::string_view kRequired[] = {"Query", "Pet"};
  const std::vector<gql::Source> good = {
      {"pets.graphql", "type Query { pet: Pet } type Pet { name: String }"}};
  SchemaLoad loaded = LoadSchema(good, kRequired);
  ASSERT_NE(loaded.schema, nullptr) << loaded.error;
  EXPECT_EQ(loaded.error, "");
  // The source never declares __Schema, so loading must add the introspection types.
  EXPECT_NE(loaded.schema->FindType("__Schema"), nullptr);

  const std::vector<gql::Source> lacking = {{"pets.graphql", "type Query { name: String }"}};
  SchemaLoad missing = LoadSchema(lacking, kRequired);
  EXPECT_EQ(missing.schema, nullptr);
  EXPECT_EQ(missing.error, "the schema lacks the type Pet");

  const std::vector<gql::Source> broken = {{"pets.graphql", "type Query {"}};
  SchemaLoad failed = LoadSchema(broken, kRequired);
  EXPECT_EQ(failed.schema, nullptr);
  EXPECT_NE(failed.error, "");
  // The message must name the source that failed to parse.
  EXPECT_NE(failed.error.find("pets.graphql"), std::string::npos) << failed.error;
}

}  // namespace
}  // namespace orv::runtime
