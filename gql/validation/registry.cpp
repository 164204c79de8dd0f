#include "gql/validation/registry.h"

#include <array>

#include "gql/validation/rules/rules.h"

namespace orv::gql::validation {
namespace {

// The order decides, for each event, which rule observes it first, and so
// the order of errors reported at one point of the walk.
constexpr std::array kRules = {
    Rule{"FieldsOnCorrectType", rules::SetupFieldsOnCorrectType},
    Rule{"FragmentsOnCompositeTypes", rules::SetupFragmentsOnCompositeTypes},
    Rule{"KnownArgumentNames", rules::SetupKnownArgumentNames},
    Rule{"KnownDirectives", rules::SetupKnownDirectives},
    Rule{"KnownFragmentNames", rules::SetupKnownFragmentNames},
    Rule{"KnownTypeNames", rules::SetupKnownTypeNames},
    Rule{"LoneAnonymousOperation", rules::SetupLoneAnonymousOperation},
    Rule{"NoFragmentCycles", rules::SetupNoFragmentCycles},
    Rule{"NoUndefinedVariables", rules::SetupNoUndefinedVariables},
    Rule{"NoUnusedFragments", rules::SetupNoUnusedFragments},
    Rule{"NoUnusedVariables", rules::SetupNoUnusedVariables},
    Rule{"OverlappingFieldsCanBeMerged", rules::SetupOverlappingFieldsCanBeMerged},
    Rule{"PossibleFragmentSpreads", rules::SetupPossibleFragmentSpreads},
    Rule{"ProvidedRequiredArguments", rules::SetupProvidedRequiredArguments},
    Rule{"ScalarLeafs", rules::SetupScalarLeafs},
    Rule{"SingleFieldSubscriptions", rules::SetupSingleFieldSubscriptions},
    Rule{"UniqueArgumentNames", rules::SetupUniqueArgumentNames},
    Rule{"UniqueDirectivesPerLocation", rules::SetupUniqueDirectivesPerLocation},
    Rule{"UniqueFragmentNames", rules::SetupUniqueFragmentNames},
    Rule{"UniqueInputFieldNames", rules::SetupUniqueInputFieldNames},
    Rule{"UniqueOperationNames", rules::SetupUniqueOperationNames},
    Rule{"UniqueVariableNames", rules::SetupUniqueVariableNames},
    Rule{"ValuesOfCorrectType", rules::SetupValuesOfCorrectType},
    Rule{"VariablesAreInputTypes", rules::SetupVariablesAreInputTypes},
    Rule{"VariablesInAllowedPosition", rules::SetupVariablesInAllowedPosition},
};

}  // namespace

std::span<const Rule> Rules() {
  return kRules;
}

}  // namespace orv::gql::validation
