/*
 * Declares the setup functions of the validation rules, which all share one signature, so they can
 * be called alike or kept in a table of function pointers. Each takes the RuleSetup by non-const
 * reference, so the caller must own one before the call, and returns nothing, so there is no
 * status to check.
 */
#pragma once

#include "gql/validation/walk.h"

// The setups of the validation rules, one file each under rules/.
namespace orv::gql::validation::rules {

// The declarations are kept in alphabetical order; putting a new one in its place makes a missing
// or doubled rule easy to spot.
void SetupFieldsOnCorrectType(RuleSetup& setup);
void SetupFragmentsOnCompositeTypes(RuleSetup& setup);
void SetupKnownArgumentNames(RuleSetup& setup);
void SetupKnownDirectives(RuleSetup& setup);
void SetupKnownFragmentNames(RuleSetup& setup);
void SetupKnownTypeNames(RuleSetup& setup);
void SetupLoneAnonymousOperation(RuleSetup& setup);
void SetupNoFragmentCycles(RuleSetup& setup);
void SetupNoUndefinedVariables(RuleSetup& setup);
void SetupNoUnusedFragments(RuleSetup& setup);
void SetupNoUnusedVariables(RuleSetup& setup);
void SetupOverlappingFieldsCanBeMerged(RuleSetup& setup);
void SetupPossibleFragmentSpreads(RuleSetup& setup);
void SetupProvidedRequiredArguments(RuleSetup& setup);
void SetupScalarLeafs(RuleSetup& setup);
void SetupSingleFieldSubscriptions(RuleSetup& setup);
void SetupUniqueArgumentNames(RuleSetup& setup);
void SetupUniqueDirectivesPerLocation(RuleSetup& setup);
void SetupUniqueFragmentNames(RuleSetup& setup);
void SetupUniqueInputFieldNames(RuleSetup& setup);
void SetupUniqueOperationNames(RuleSetup& setup);
void SetupUniqueVariableNames(RuleSetup& setup);
void SetupValuesOfCorrectType(RuleSetup& setup);
void SetupVariablesAreInputTypes(RuleSetup& setup);
void SetupVariablesInAllowedPosition(RuleSetup& setup);

}  // namespace orv::gql::validation::rules
