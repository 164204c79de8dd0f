#pragma once

// The operation limits: what an operation's selections may add up to before
// the pipeline refuses it, and the measures of a document they are checked
// against. The limits read the document as written: @skip and @include are
// not applied, and a field selected twice counts twice. Every measure is
// taken by walks with explicit stacks, each fragment once per walk, so deep
// or fragment-heavy documents cost time linear in their size and never
// overflow the call stack.

#include <cstdint>
#include <optional>
#include <vector>

#include "gql/execution/raw_value.h"
#include "gql/language/ast.h"
#include "runtime/executable_schema.h"
#include "runtime/gql_error.h"

namespace orv::endpoint {

// A limit of 0 is no limit.
struct OperationLimits {
  // The operation's depth: a root field is at depth 1, a field of its
  // selections at 2, and so on; fragments (spread or inline) add no depth of
  // their own. Every field counts, __typename and introspection included.
  int64_t max_depth = 0;
  // The aliased fields of the document: every operation and fragment, each
  // alias counted once where it is written.
  int64_t max_aliases = 0;
  // The operation's complexity: the sum over its selections of each field's
  // complexity, which is the executable schema's estimate from the
  // complexity of the field's own selections and its arguments, or 1 plus
  // that when there is no estimate. A fragment counts each time it is spread.
  int64_t max_complexity = 0;

  bool Any() const { return max_depth > 0 || max_aliases > 0 || max_complexity > 0; }
};

// The depth of `operation`, one of `document`'s (0 for no selections).
int64_t OperationDepth(const gql::Document& document, const gql::OperationDefinition& operation);
// The aliased fields written in `document`.
int64_t AliasCount(const gql::Document& document);
// The complexity of `operation` under `variables` (null: none given),
// saturated at the ends of int64_t. The estimates are taken to depend on
// nothing but their arguments.
int64_t OperationComplexity(const runtime::ExecutableSchema& schema, const gql::Document& document,
                            const gql::OperationDefinition& operation,
                            const gql::Variables* variables);

// What the set limits read of one valid document, measured once: a cached
// document keeps its measures in its cache entry. Complexity is kept for the
// operations whose arguments read no variable and is otherwise measured for
// each request.
class DocumentMeasures {
 public:
  // `schema` must outlive the measures.
  DocumentMeasures(const runtime::ExecutableSchema& schema, const gql::Document& document,
                   const OperationLimits& limits);

  // The refusal of `operation` (one of the measured document's) for its
  // aliases or depth, in that order; none when within the limits.
  std::optional<runtime::GqlError> CheckShape(const gql::Document& document,
                                              const gql::OperationDefinition& operation) const;
  // The refusal of `operation` for its complexity under `variables`.
  std::optional<runtime::GqlError> CheckComplexity(const gql::Document& document,
                                                   const gql::OperationDefinition& operation,
                                                   const gql::Variables& variables) const;

 private:
  struct OperationMeasures {
    int64_t depth = 0;
    // None when the operation's arguments read variables.
    std::optional<int64_t> complexity;
  };

  const OperationMeasures& MeasuresOf(const gql::Document& document,
                                      const gql::OperationDefinition& operation) const;

  const runtime::ExecutableSchema& schema_;
  OperationLimits limits_;
  int64_t aliases_ = 0;
  // By the operation's place in the document.
  std::vector<OperationMeasures> operations_;
};

}  // namespace orv::endpoint
