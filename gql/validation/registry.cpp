#include "gql/validation/registry.h"

#include <array>

namespace orv::gql::validation {

// Every rule, one line each. The order decides, for each event, which rule
// observes it first, and so the order of errors reported at one point of the
// walk. Each rule's file under rules/ defines its registration object
// rules::k<Name> with MakeRule.
#define ORV_VALIDATION_RULES(X)   \
  X(FieldsOnCorrectType)          \
  X(FragmentsOnCompositeTypes)    \
  X(KnownArgumentNames)           \
  X(KnownDirectives)              \
  X(KnownFragmentNames)           \
  X(KnownTypeNames)               \
  X(LoneAnonymousOperation)       \
  X(NoFragmentCycles)             \
  X(NoUndefinedVariables)         \
  X(NoUnusedFragments)            \
  X(NoUnusedVariables)            \
  X(OverlappingFieldsCanBeMerged) \
  X(PossibleFragmentSpreads)      \
  X(ProvidedRequiredArguments)    \
  X(ScalarLeafs)                  \
  X(SingleFieldSubscriptions)     \
  X(UniqueArgumentNames)          \
  X(UniqueDirectivesPerLocation)  \
  X(UniqueFragmentNames)          \
  X(UniqueInputFieldNames)        \
  X(UniqueOperationNames)         \
  X(UniqueVariableNames)          \
  X(ValuesOfCorrectType)          \
  X(VariablesAreInputTypes)       \
  X(VariablesInAllowedPosition)

namespace rules {
#define ORV_DECLARE_RULE(name) extern const Rule k##name;
ORV_VALIDATION_RULES(ORV_DECLARE_RULE)
#undef ORV_DECLARE_RULE
}  // namespace rules

std::span<const Rule> Rules() {
  // Copied on first use from the rules' objects, which are constant
  // initialized.
#define ORV_LIST_RULE(name) rules::k##name,
  static const std::array kRules = {ORV_VALIDATION_RULES(ORV_LIST_RULE)};
#undef ORV_LIST_RULE
  return kRules;
}

}  // namespace orv::gql::validation
