#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "gql/language/position.h"
#include "gql/typesystem/schema.h"
#include "support/arena.h"

// The type-system (SDL) grammar, for the schema loader only: definitions are
// read as they stand; the loader merges and checks them.
namespace orv::gql::sdl {

// A type definition or extension as written.
struct TypeEntry {
  std::unique_ptr<TypeDefinition> type;
  bool extension = false;
};

struct RootEntry {
  OperationType operation;
  std::string_view type_name;
  Position position;
};

// A schema definition or extension as written.
struct SchemaEntry {
  std::string_view description;
  std::vector<const Directive*> directives;
  std::vector<RootEntry> roots;
  bool extension = false;
  Position position;
};

struct Definitions {
  std::vector<TypeEntry> types;
  std::vector<std::unique_ptr<DirectiveDefinition>> directives;
  std::vector<SchemaEntry> schemas;
};

// Parses source (which, like the nodes, lives in arena) into out; false with
// the first syntax error otherwise. Every definition gets source_name and
// built_in.
bool Parse(std::string_view source, support::Arena& arena, std::string_view source_name,
           bool built_in, Definitions& out, SyntaxError& error);

}  // namespace orv::gql::sdl
