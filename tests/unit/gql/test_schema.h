#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "gql/typesystem/loader.h"

namespace orv::gql {

// A schema for a test, loaded after the prelude from one source named
// "test.graphql"; a text that does not load fails the test.
inline std::shared_ptr<const Schema> LoadTestSchema(std::string_view sdl) {
  LoadResult result = LoadSchemaWithPrelude({{"test.graphql", sdl, false}});
  if (!result) ADD_FAILURE() << result.error.ToString();
  return result.schema;
}

}  // namespace orv::gql
