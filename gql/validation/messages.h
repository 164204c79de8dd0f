/*
 * Defines the wording of validation errors as compile-time constants: finished sentences, format
 * strings, and bare pieces to be joined into longer messages. A format string fixes the number and
 * order of its arguments, so moving a place means changing the code that fills it. Where the text
 * already has a $ or @ before a place, the argument is the bare name.
 */
#pragma once

#include <string_view>

// Every text the validator can send to a client, in the order of the rule
// registry. Clients compare them verbatim; the {} places are filled with fmt.
namespace orv::gql::validation::messages {

// FieldsOnCorrectType
inline constexpr std::string_view kCannotQueryField = "Cannot query field \"{}\" on type \"{}\".";
// Has no place, type name or question mark, so it can only open a suggestion, as kDidYouMean does.
inline constexpr std::string_view kDidYouMeanInlineFragment =
    "Did you mean to use an inline fragment on";

// FragmentsOnCompositeTypes
inline constexpr std::string_view kInlineFragmentOnNonComposite =
    "Fragment cannot condition on non composite type \"{}\".";
// Takes the fragment's name before the type; the inline form above has no name to give.
inline constexpr std::string_view kFragmentOnNonComposite =
    "Fragment \"{}\" cannot condition on non composite type \"{}\".";

// KnownArgumentNames
inline constexpr std::string_view kUnknownFieldArgument =
    "Unknown argument \"{}\" on field \"{}.{}\".";
// Takes the argument, then the directive without its @: x and include give Unknown argument "x" on
// directive "@include".
inline constexpr std::string_view kUnknownDirectiveArgument =
    "Unknown argument \"{}\" on directive \"@{}\".";

// KnownDirectives
inline constexpr std::string_view kUnknownDirective = "Unknown directive \"@{}\".";
// The second place has no quotes around it, so the location appears exactly as passed.
inline constexpr std::string_view kMisplacedDirective = "Directive \"@{}\" may not be used on {}.";

// KnownFragmentNames
inline constexpr std::string_view kUnknownFragment = "Unknown fragment \"{}\".";

// KnownTypeNames
inline constexpr std::string_view kUnknownType = "Unknown type \"{}\".";

// LoneAnonymousOperation
inline constexpr std::string_view kAnonymousOperationNotAlone =
    "This anonymous operation must be the only defined operation.";

// NoFragmentCycles: the second place is empty or " via " and the quoted path.
inline constexpr std::string_view kFragmentCycle = "Cannot spread fragment \"{}\" within itself{}.";
// Carries its own spaces because the place in kFragmentCycle follows the word before it directly:
// the result reads within itself via "B". and, with nothing to add, within itself.
inline constexpr std::string_view kFragmentCycleVia = " via ";

// NoUndefinedVariables
inline constexpr std::string_view kUndefinedVariableInOperation =
    "Variable \"{}\" is not defined by operation \"{}\".";
// Unlike kUnusedVariable, this text has no $ before the place, so the sign shows only if the
// argument brings it.
inline constexpr std::string_view kUndefinedVariable = "Variable \"{}\" is not defined.";

// NoUnusedFragments
inline constexpr std::string_view kUnusedFragment = "Fragment \"{}\" is never used.";

// NoUnusedVariables
inline constexpr std::string_view kUnusedVariableInOperation =
    "Variable \"${}\" is never used in operation \"{}\".";
// The $ is plain text to fmt, which treats only braces as special: x gives "$x".
inline constexpr std::string_view kUnusedVariable = "Variable \"${}\" is never used.";

// OverlappingFieldsCanBeMerged
inline constexpr std::string_view kFieldsConflict =
    "Fields \"{}\" conflict because {}. Use different aliases on the fields to fetch both if this "
    "was intentional.";
// A reason for the second place of kFieldsConflict. It has no full stop because the outer sentence
// supplies one, and the same holds for the other reasons below.
inline constexpr std::string_view kDifferentFields = "\"{}\" and \"{}\" are different fields";
inline constexpr std::string_view kDifferingArguments = "they have differing arguments";
inline constexpr std::string_view kConflictingTypes =
    "they return conflicting types \"{}\" and \"{}\"";
// This and the next two are joined around names and reasons, not formatted: subfields "x" conflict
// because they have differing arguments and subfields "y" conflict because, and so on. A reason
// can itself be such a chain, which gives nested conflicts their text.
inline constexpr std::string_view kSubfieldsConflictOpen = "subfields \"";
inline constexpr std::string_view kSubfieldsConflictClose = "\" conflict because ";
inline constexpr std::string_view kSubfieldsConflictJoin = " and ";

// PossibleFragmentSpreads
inline constexpr std::string_view kImpossibleInlineFragment =
    "Fragment cannot be spread here as objects of type \"{}\" can never be of type \"{}\".";
// The fragment's name comes first, then the two types in the same order as in the inline form.
inline constexpr std::string_view kImpossibleFragmentSpread =
    "Fragment \"{}\" cannot be spread here as objects of type \"{}\" can never be of type \"{}\".";

// ProvidedRequiredArguments
inline constexpr std::string_view kMissingFieldArgument =
    "Field \"{}\" argument \"{}\" of type \"{}\" is required, but it was not provided.";
inline constexpr std::string_view kMissingDirectiveArgument =
    "Directive \"@{}\" argument \"{}\" of type \"{}\" is required, but it was not provided.";

// ScalarLeafs
inline constexpr std::string_view kNoSubselectionAllowed =
    "Field \"{}\" must not have a selection since type \"{}\" has no subfields.";
// Doubled braces are fmt's escape for single ones, so this must go through fmt even where the
// places are known. The third place repeats the field name: for user it ends in Did you mean "user
// { ... }"?
inline constexpr std::string_view kRequiredSubselection =
    "Field \"{}\" of type \"{}\" must have a selection of subfields. Did you mean \"{} {{ ... "
    "}}\"?";

// SingleFieldSubscriptions
inline constexpr std::string_view kAnonymousSubscription = "Anonymous Subscription";
// Has to be formatted first, as the result is the subject of the two sentences below;
// kAnonymousSubscription fits there as it is.
inline constexpr std::string_view kNamedSubscription = "Subscription \"{}\"";
// With the name Feed this becomes Subscription "Feed" must select only one top level field.
inline constexpr std::string_view kSubscriptionSingleField =
    "{} must select only one top level field.";
inline constexpr std::string_view kSubscriptionIntrospectionField =
    "{} must not select an introspection top level field.";

// UniqueArgumentNames
inline constexpr std::string_view kDuplicateArgument =
    "There can be only one argument named \"{}\".";

// UniqueDirectivesPerLocation
inline constexpr std::string_view kDuplicateDirective =
    "The directive \"@{}\" can only be used once at this location.";

// UniqueFragmentNames
inline constexpr std::string_view kDuplicateFragment =
    "There can be only one fragment named \"{}\".";

// UniqueInputFieldNames
inline constexpr std::string_view kDuplicateInputField =
    "There can be only one input field named \"{}\".";

// UniqueOperationNames
inline constexpr std::string_view kDuplicateOperation =
    "There can be only one operation named \"{}\".";

// UniqueVariableNames
inline constexpr std::string_view kDuplicateVariable =
    "There can be only one variable named \"${}\".";

// ValuesOfCorrectType
inline constexpr std::string_view kExpectedValueOfType = "Expected value of type \"{}\", found {}.";
inline constexpr std::string_view kEnumNonEnumValue =
    "Enum \"{}\" cannot represent non-enum value: {}.";
// The value comes first and the enum second, the reverse of kEnumNonEnumValue. Both are text, so
// fmt would not notice a swap.
inline constexpr std::string_view kEnumValueMissing = "Value \"{}\" does not exist in \"{}\" enum.";
inline constexpr std::string_view kDidYouMeanEnumValue = "Did you mean the enum value";
// The first two places name the type and its field, joined by a dot; kUnknownInputField takes the
// field before the type.
inline constexpr std::string_view kRequiredInputField =
    "Field \"{}.{}\" of required type \"{}\" was not provided.";
inline constexpr std::string_view kUnknownInputField =
    "Field \"{}\" is not defined by type \"{}\".";
// Ends on the value without a full stop, as do the scalar messages below but not the enum ones;
// adding one would change what clients compare.
inline constexpr std::string_view kIdMismatch =
    "ID cannot represent a non-string and non-integer value: {}";
// For integers that are well formed but too large or small: 2147483648 is one past the greatest
// 32-bit signed value. kIntMismatch is for values that are no integer, such as 1.5.
inline constexpr std::string_view kIntOutOfRange =
    "Int cannot represent non 32-bit signed integer value: {}";
inline constexpr std::string_view kIntMismatch = "Int cannot represent non-integer value: {}";
inline constexpr std::string_view kFloatMismatch = "Float cannot represent non numeric value: {}";
inline constexpr std::string_view kStringMismatch =
    "String cannot represent a non string value: {}";
inline constexpr std::string_view kBooleanMismatch =
    "Boolean cannot represent a non boolean value: {}";

// VariablesAreInputTypes
inline constexpr std::string_view kNonInputVariable =
    "Variable \"${}\" cannot be non-input type \"{}\".";

// VariablesInAllowedPosition
inline constexpr std::string_view kVariableBadPosition =
    "Variable \"{}\" of type \"{}\" used in position expecting type \"{}\".";

// A validation stopped at its limits (ValidationLimits); these carry no
// location.
inline constexpr std::string_view kTooManyErrors =
    "Too many validation errors, error limit reached. Validation aborted.";
// The work counterpart of kTooManyErrors. ErrorSink::Spend() ends a run only when the steps exceed
// the limit: with 100 allowed, step 101 is the first to do so.
inline constexpr std::string_view kTooMuchWork =
    "Document is too complex to validate, work limit reached. Validation aborted.";

// Suggestion lists.
inline constexpr std::string_view kDidYouMean = "Did you mean";
// Joins exactly two items, without a comma: A or B.
inline constexpr std::string_view kOr = " or ";
// From three items on, this stands between the earlier ones and kListLastSeparator before the
// last: A, B, or C.
inline constexpr std::string_view kListSeparator = ", ";
inline constexpr std::string_view kListLastSeparator = ", or ";

}  // namespace orv::gql::validation::messages
