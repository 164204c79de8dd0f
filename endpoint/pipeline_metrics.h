#pragma once

// What the pipeline's events count as on a metrics sink (PipelineConfig::metrics).

#include <optional>

#include "endpoint/pipeline.h"
#include "runtime/context.h"
#include "support/metrics.h"

namespace orv::endpoint {

// The type of the operation chosen; kUnknown before one was.
support::OperationType MetricsType(const runtime::OperationContext& operation);

// The outcome a failed preparation counts as (by its kind and its first
// error's code), and the operation limit it reached, if any.
support::OperationOutcome MetricsOutcome(const PreparationFailure& failure,
                                         std::optional<support::LimitKind>& limit);

// The durations of the phases an operation's preparation went through:
// parse once it had its document, validate once it was prepared.
void CountPhases(support::MetricsSink& metrics, const runtime::OperationStats& stats);

}  // namespace orv::endpoint
