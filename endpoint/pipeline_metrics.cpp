/*
 * Maps what happened to an operation onto a metrics sink's terms: its type, the outcome of a
 * failed preparation and the time its phases took. The functions share no state. An outcome
 * follows from the failure's kind; the first error's code only splits the persisted query and
 * operation limit kinds further.
 */
#include "endpoint/pipeline_metrics.h"

#include <string>
#include <string_view>

namespace orv::endpoint {
namespace {

// Empty when the extensions hold no "code" or it is not a string. The view points into the error
// and is good only while that lives.
std::string_view ErrorCode(const runtime::GqlError& error) {
  const support::Value* code = error.extensions.Find("code");
  const std::string* text = code != nullptr ? code->IfString() : nullptr;
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

}  // namespace

support::OperationType MetricsType(const runtime::OperationContext& operation) {
  if (operation.operation == nullptr) return support::OperationType::kUnknown;
  switch (operation.operation->operation) {
    case gql::OperationType::kQuery:
      return support::OperationType::kQuery;
    case gql::OperationType::kMutation:
      return support::OperationType::kMutation;
    case gql::OperationType::kSubscription:
      return support::OperationType::kSubscription;
  }
  return support::OperationType::kUnknown;
}

// Writes `limit` only for kOperationLimit; otherwise it keeps what the caller put there.
support::OperationOutcome MetricsOutcome(const PreparationFailure& failure,
                                         std::optional<support::LimitKind>& limit) {
  using Outcome = support::OperationOutcome;
  // At least one error must be present, whatever the kind.
  const std::string_view code = ErrorCode(failure.errors.front());
  switch (failure.kind) {
    case FailureKind::kPersistedQuery:
      return code == kPersistedQueryNotFound ? Outcome::kPersistedQueryNotFound
                                             : Outcome::kPersistedQueryInvalid;
    case FailureKind::kParse:
      return Outcome::kParseFailed;
    case FailureKind::kValidation:
    case FailureKind::kOperationChoice:
    case FailureKind::kVariables:
      return Outcome::kValidationFailed;
    case FailureKind::kOperationLimit:
      if (code == kDepthLimitExceeded) {
        limit = support::LimitKind::kDepth;
        return Outcome::kDepthLimitExceeded;
      }
      if (code == kAliasLimitExceeded) {
        limit = support::LimitKind::kAliases;
        return Outcome::kAliasLimitExceeded;
      }
      // Any other code under this kind, an empty one included, counts as complexity.
      limit = support::LimitKind::kComplexity;
      return Outcome::kComplexityLimitExceeded;
    case FailureKind::kInternal:
      break;
  }
  return Outcome::kInternal;
}

void CountPhases(support::MetricsSink& metrics, const runtime::OperationStats& stats) {
  // A default time point as the end marks a phase that did not finish, which has no duration to
  // report.
  if (stats.parsing.end != runtime::Clock::time_point()) {
    metrics.Phase(support::OperationPhase::kParse, stats.parsing.end - stats.parsing.start);
  }
  if (stats.validation.end != runtime::Clock::time_point()) {
    metrics.Phase(support::OperationPhase::kValidate,
                  stats.validation.end - stats.validation.start);
  }
}

}  // namespace orv::endpoint
