#include "gql/execution/coerce.h"

namespace orv::gql {

CoercedVariables CoerceVariables(const Schema&, const OperationDefinition&,
                                 const support::Object*) {
  return {};
}

}  // namespace orv::gql
