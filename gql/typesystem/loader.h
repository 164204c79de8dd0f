#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gql/language/position.h"
#include "gql/typesystem/schema.h"

namespace orv::gql {

// One schema text to load. name is how errors name it; built_in marks the
// declarations that come with the engine (the prelude). The loader copies
// name and text.
struct Source {
  std::string_view name;
  std::string_view text;
  bool built_in = false;
};

// Why a schema did not load: a syntax error or a failed check, placed in one
// source.
struct SchemaError {
  std::string message;
  std::string source_name;
  Position position;

  // "<source>:<line>:<column>: <message>", for the start-up report.
  std::string ToString() const;
};

// A loaded schema, or the first error met.
struct LoadResult {
  std::shared_ptr<const Schema> schema;  // null on error
  SchemaError error;                     // meaningful when schema is null

  explicit operator bool() const { return schema != nullptr; }
};

// Parses the sources in order into one schema and checks it: no two types or
// directives of one name, no name twice among a type's fields, arguments,
// enum values, interfaces or members, every referenced type and applied
// directive declared and of a fitting kind, names beginning with "__" only in
// built-in sources, type extensions only of declared types of their kind.
// Without a schema definition the root types are the object types named
// Query, Mutation and Subscription. A query root gets the fields
// "__schema: __Schema!" and "__type(name: String!): __Type" after its own.
LoadResult LoadSchema(const std::vector<Source>& sources);

// LoadSchema of the prelude (PreludeSource()) followed by sources.
LoadResult LoadSchemaWithPrelude(const std::vector<Source>& sources);

}  // namespace orv::gql
