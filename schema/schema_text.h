#pragma once

#include <string_view>

namespace orv::schema {

// The text of schema/schema.graphql, embedded at build time.
std::string_view SchemaText();

}  // namespace orv::schema
