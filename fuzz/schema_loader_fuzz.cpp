// Feeds arbitrary bytes to the schema loader as one schema source after the
// prelude: it must return a schema or one located error, never crash; what it
// loads must hang together, and loading the same text again gives the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gql/typesystem/loader.h"

namespace {

using namespace orv::gql;

constexpr std::string_view kSourceName = "fuzz.graphql";

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckLoaded(const Schema& schema) {
  for (const TypeDefinition* type : schema.Types()) {
    Check(schema.FindType(type->name) == type);
    for (const FieldDefinition& field : type->fields) {
      const TypeDefinition* field_type = schema.FindNamedType(*field.type);
      Check(field_type != nullptr && field_type->IsOutputType());
      for (const InputValueDefinition& argument : field.arguments) {
        const TypeDefinition* argument_type = schema.FindNamedType(*argument.type);
        Check(argument_type != nullptr && argument_type->IsInputType());
      }
    }
    for (const InputValueDefinition& input_field : type->input_fields) {
      const TypeDefinition* input_type = schema.FindNamedType(*input_field.type);
      Check(input_type != nullptr && input_type->IsInputType());
    }
    if (type->IsAbstract()) {
      for (const TypeDefinition* possible : schema.PossibleTypes(*type)) {
        Check(possible->kind == TypeKind::kObject && schema.IsPossibleType(*type, *possible));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LoadResult result = LoadSchemaWithPrelude({{kSourceName, text, false}});
  if (!result) {
    // One located error with a message, in the fuzzed source or the prelude.
    Check(!result.error.message.empty() && result.error.position.line > 0 &&
          result.error.position.column > 0 && !result.error.ToString().empty());
    return 0;
  }
  CheckLoaded(*result.schema);
  const LoadResult again = LoadSchemaWithPrelude({{kSourceName, text, false}});
  Check(again && again.schema->Types().size() == result.schema->Types().size());
  return 0;
}
