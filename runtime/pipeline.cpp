#include "runtime/pipeline.h"

#include "support/text.h"

namespace orv::runtime {

void ThrowUnknownField(std::string_view name) {
  throw gql::ExecutionFailure(std::string(messages::kUnknownField) + support::Quote(name));
}

}  // namespace orv::runtime
