/*
 * Measures the aliases, depth and complexity of a parsed document and turns a measure above its
 * limit into an error. Depth and complexity share one walk, whose policy decides how sibling
 * selections combine and what a field adds. DocumentMeasures measures the operations up front,
 * without variables; CheckShape and CheckComplexity then compare the kept numbers for one
 * operation. Complexity is walked again with the request's variables when an argument reads one. A
 * limit of zero or less switches its check off.
 */
#include "endpoint/operation_limits.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/container/small_vector.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "endpoint/messages.h"
#include "endpoint/pipeline.h"
#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"

namespace orv::endpoint {
namespace {

// Clamps instead of wrapping, so a huge complexity cannot turn negative and slip under the limit.
// Addition overflows only when both operands have the same sign, so the sign of b tells which end
// was passed: the maximum plus 1 stays the maximum.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// What a walk makes of a selection set: its value, and whether an argument
// on the way read a variable.
struct Measure {
  int64_t value = 0;
  // Spreads upwards to every enclosing selection, and keeps the value from being stored for other
  // requests.
  bool varies = false;
};

// Depth: a field is one deeper than its deepest selection.
struct DepthPolicy {
  static constexpr bool kTyped = false;

  // Siblings do not add up, the deepest wins. In { a { b } c }, b is 1, a is 2 and c is 1, so the
  // operation's depth is 2.
  static int64_t Combine(int64_t a, int64_t b) { return std::max(a, b); }
  Measure Field(const gql::Field&, const gql::TypeDefinition*, const gql::FieldDefinition*,
                Measure selections) const {
    return Measure{selections.value + 1, false};
  }
};

// Complexity: a field is its estimate, or 1 plus its selections' sum.
struct ComplexityPolicy {
  // Makes the walk look up types and field definitions, which Field needs to ask for an estimate.
  static constexpr bool kTyped = true;

  const runtime::ExecutableSchema& schema;
  // Null while a document is measured ahead of any request.
  const gql::Variables* variables;

  const gql::Schema& TypeSystem() const { return schema.Schema(); }
  static int64_t Combine(int64_t a, int64_t b) { return SaturatingAdd(a, b); }
  Measure Field(const gql::Field& field, const gql::TypeDefinition* parent,
                const gql::FieldDefinition* definition, Measure selections) const {
    // Worked out before the estimate is tried, so it holds even when building the arguments
    // throws. It is also set when the default cost is used in the end, which costs a second walk
    // but does not change the result.
    Measure measure{0, selections.varies || (!field.arguments.empty() &&
                                             gql::ArgumentsReadVariables(field.arguments))};
    if (parent != nullptr && definition != nullptr) {
      runtime::ComplexityEstimate estimate;
      try {
        const gql::RawArgs raw =
            gql::BuildRawArgs(definition->arguments, field.arguments, variables);
        estimate = schema.Complexity(parent->name, field.name, selections.value, raw);
      } catch (const gql::ExecutionFailure&) {
        // An argument the run cannot convert either: no estimate.
      }
      // The estimate was given the selections' sum and stands for the whole field, so nothing is
      // added to it.
      if (estimate.ok) {
        measure.value = estimate.value;
        return measure;
      }
    }
    // Without estimates, { a { b c } d } costs 1 each for b and c, 3 for a and 1 for d: 4 in all.
    measure.value = SaturatingAdd(selections.value, 1);
    return measure;
  }
};

// A selection set being walked, and the node it belongs to.
struct WalkFrame {
  gql::SelectionSet selections;
  // Index of the next selection to enter; once it reaches the size, the frame is ready to finish.
  size_t next = 0;
  // The parent type of the selections (typed walks only).
  const gql::TypeDefinition* inner = nullptr;
  // Grows as child frames finish and are popped.
  Measure total = {};
  // The field, spread or inline fragment; null for the operation.
  const gql::Selection* node = nullptr;
  // For a field: the type it is selected on and its definition.
  const gql::TypeDefinition* outer = nullptr;
  const gql::FieldDefinition* definition = nullptr;
  // For a spread: the fragment it walks.
  const gql::FragmentDefinition* fragment = nullptr;
};

struct FragmentMeasure {
  Measure measure;
  // False from the moment the fragment is entered until its frame finishes, which is how a cycle
  // is recognised.
  bool done = false;
};

// Adds up selection sets bottom-up on an explicit stack. Each fragment is
// walked once per Walk and its measure reused wherever it is spread again
// (a fragment's measure does not depend on where it is spread), so one
// Walk may measure every operation of a document in linear time.
template <class Policy>
class Walk {
 public:
  Walk(const gql::Document& document, Policy policy) : document_(document), policy_(policy) {}

  // Each round either enters the top frame's next selection or finishes that frame and adds its
  // measure to the one below. The stack is reset per call, but fragments_ is kept, so later
  // operations reuse fragments already measured.
  Measure Operation(const gql::OperationDefinition& operation) {
    const gql::TypeDefinition* root = nullptr;
    if constexpr (Policy::kTyped) root = policy_.TypeSystem().RootType(operation.operation);
    stack_.clear();
    stack_.push_back(WalkFrame{.selections = operation.selections, .inner = root});
    while (true) {
      WalkFrame& top = stack_.back();
      if (top.next < top.selections.size()) {
        // Copied out, and next advanced, before Enter pushes a frame: the push may move the
        // stack's storage and leave `top` dangling.
        const gql::TypeDefinition* parent = top.inner;
        Enter(*top.selections[top.next++], parent);
        continue;
      }
      // Taken by value before the pop destroys the frame that `top` refers to.
      const Measure done = Finish(top);
      stack_.pop_back();
      if (stack_.empty()) return done;
      Add(stack_.back().total, done);
    }
  }

 private:
  void Add(Measure& total, const Measure& part) const {
    total.value = Policy::Combine(total.value, part.value);
    total.varies = total.varies || part.varies;
  }

  const gql::TypeDefinition* FindType(std::string_view name) const {
    if constexpr (Policy::kTyped) return policy_.TypeSystem().FindType(name);
    return nullptr;
  }

  void Enter(const gql::Selection& selection, const gql::TypeDefinition* parent) {
    if (const auto* field = selection.As<gql::Field>()) {
      const gql::FieldDefinition* definition = nullptr;
      const gql::TypeDefinition* child = nullptr;
      if constexpr (Policy::kTyped) {
        // With no known parent type, the definition and child type stay null, and the fields below
        // fall back to the default cost.
        if (parent != nullptr) definition = parent->FindField(field->name);
        if (definition != nullptr) child = policy_.TypeSystem().FindNamedType(*definition->type);
      }
      // A leaf field gets a frame too; with no selections it finishes in the next round with a
      // total of 0.
      stack_.push_back(WalkFrame{.selections = field->selections,
                                 .inner = child,
                                 .node = field,
                                 .outer = parent,
                                 .definition = definition});
      return;
    }
    if (const auto* spread = selection.As<gql::FragmentSpread>()) {
      const gql::FragmentDefinition* fragment = document_.FindFragment(spread->name);
      if (fragment == nullptr) return;
      // Looks the fragment up and marks it as entered in one step. If F is spread twice, the first
      // spread pushes a frame and the second adds the stored measure.
      auto [entry, first] = fragments_.try_emplace(fragment);
      if (!first) {
        // A fragment still being walked spreads itself: validation refuses
        // that, and the cycle adds nothing here.
        if (entry->second.done) Add(stack_.back().total, entry->second.measure);
        return;
      }
      stack_.push_back(WalkFrame{.selections = fragment->selections,
                                 .inner = FindType(fragment->type_condition),
                                 .node = spread,
                                 .fragment = fragment});
      return;
    }
    // Whatever is neither a field nor a spread is taken to be an inline fragment. Without a type
    // condition it keeps the enclosing type.
    const auto* inline_fragment = selection.As<gql::InlineFragment>();
    stack_.push_back(WalkFrame{.selections = inline_fragment->selections,
                               .inner = inline_fragment->type_condition.empty()
                                            ? parent
                                            : FindType(inline_fragment->type_condition),
                               .node = inline_fragment});
  }

  // Only fields change the total. Spreads and inline fragments pass theirs on as it is, so { ...F
  // } with F holding a single leaf field has depth 1.
  Measure Finish(const WalkFrame& frame) {
    if (frame.node == nullptr) return frame.total;
    if (const auto* field = frame.node->As<gql::Field>()) {
      return policy_.Field(*field, frame.outer, frame.definition, frame.total);
    }
    if (frame.fragment != nullptr) {
      // Looked up again instead of keeping a reference from Enter, since inserting other fragments
      // meanwhile may have moved the map's entries.
      fragments_[frame.fragment] = FragmentMeasure{frame.total, true};
    }
    return frame.total;
  }

  const gql::Document& document_;
  Policy policy_;
  // Deep enough for most operations without allocating.
  boost::container::small_vector<WalkFrame, 16> stack_;
  // Valid for one document and one set of variables, so a Walk must not be reused across either.
  boost::unordered_flat_map<const gql::FragmentDefinition*, FragmentMeasure> fragments_;
};

// The location is the operation's own, not that of the field that went over.
runtime::GqlError Refusal(std::string message, std::string_view code,
                          const gql::OperationDefinition& operation) {
  runtime::GqlError error(std::move(message));
  error.locations.push_back(runtime::Location{static_cast<int>(operation.position.line),
                                              static_cast<int>(operation.position.column)});
  error.SetCode(code);
  return error;
}

}  // namespace

int64_t OperationDepth(const gql::Document& document, const gql::OperationDefinition& operation) {
  return Walk<DepthPolicy>(document, DepthPolicy{}).Operation(operation).value;
}

// Counts over the whole document, including operations that will not run. Spreads are skipped
// because every fragment is queued once by itself: a fragment with one alias, spread three times,
// counts 1.
int64_t AliasCount(const gql::Document& document) {
  int64_t count = 0;
  std::vector<gql::SelectionSet> pending;
  for (const gql::OperationDefinition* operation : document.Operations()) {
    pending.push_back(operation->selections);
  }
  for (const gql::FragmentDefinition* fragment : document.Fragments()) {
    pending.push_back(fragment->selections);
  }
  while (!pending.empty()) {
    // Copied before the pop, and needed after it, as the loop pushes onto the same vector.
    const gql::SelectionSet selections = pending.back();
    pending.pop_back();
    for (const gql::Selection* selection : selections) {
      if (const auto* field = selection->As<gql::Field>()) {
        if (!field->alias.empty()) ++count;
        pending.push_back(field->selections);
      } else if (const auto* inline_fragment = selection->As<gql::InlineFragment>()) {
        pending.push_back(inline_fragment->selections);
      }
    }
  }
  return count;
}

int64_t OperationComplexity(const runtime::ExecutableSchema& schema, const gql::Document& document,
                            const gql::OperationDefinition& operation,
                            const gql::Variables* variables) {
  return Walk<ComplexityPolicy>(document, ComplexityPolicy{schema, variables})
      .Operation(operation)
      .value;
}

DocumentMeasures::DocumentMeasures(const runtime::ExecutableSchema& schema,
                                   const gql::Document& document, const OperationLimits& limits)
    : schema_(schema), limits_(limits) {
  if (limits.max_aliases > 0) aliases_ = AliasCount(document);
  // Leaves operations_ empty, which is fine because the checks do not look into it when both
  // limits are off.
  if (limits.max_depth <= 0 && limits.max_complexity <= 0) return;
  gql::NodeList<gql::OperationDefinition> operations = document.Operations();
  operations_.resize(operations.size());
  if (limits.max_depth > 0) {
    // One walk for all operations, so a fragment they share is measured once.
    Walk<DepthPolicy> depth(document, DepthPolicy{});
    for (size_t i = 0; i < operations.size(); ++i) {
      operations_[i].depth = depth.Operation(*operations[i]).value;
    }
  }
  if (limits.max_complexity > 0) {
    Walk<ComplexityPolicy> complexity(document, ComplexityPolicy{schema, nullptr});
    for (size_t i = 0; i < operations.size(); ++i) {
      const Measure measure = complexity.Operation(*operations[i]);
      // A value that depends on variables was computed without them, so it is dropped; the empty
      // entry makes CheckComplexity measure again.
      if (!measure.varies) operations_[i].complexity = measure.value;
    }
  }
}

// Matches by address, so `operation` must belong to the very document that was measured, not to an
// equal copy. One that is not found gives an index past the end, and at() throws.
const DocumentMeasures::OperationMeasures& DocumentMeasures::MeasuresOf(
    const gql::Document& document, const gql::OperationDefinition& operation) const {
  gql::NodeList<gql::OperationDefinition> operations = document.Operations();
  const size_t index =
      std::find(operations.begin(), operations.end(), &operation) - operations.begin();
  return operations_.at(index);
}

// Reports the first limit passed, aliases before depth. A measure equal to its limit is accepted.
std::optional<runtime::GqlError> DocumentMeasures::CheckShape(
    const gql::Document& document, const gql::OperationDefinition& operation) const {
  if (limits_.max_aliases > 0 && aliases_ > limits_.max_aliases) {
    return Refusal(fmt::format(messages::kAliasesOverLimit, aliases_, limits_.max_aliases),
                   kAliasLimitExceeded, operation);
  }
  if (limits_.max_depth > 0) {
    const int64_t depth = MeasuresOf(document, operation).depth;
    if (depth > limits_.max_depth) {
      return Refusal(fmt::format(messages::kDepthOverLimit, depth, limits_.max_depth),
                     kDepthLimitExceeded, operation);
    }
  }
  return std::nullopt;
}

std::optional<runtime::GqlError> DocumentMeasures::CheckComplexity(
    const gql::Document& document, const gql::OperationDefinition& operation,
    const gql::Variables& variables) const {
  if (limits_.max_complexity <= 0) return std::nullopt;
  const std::optional<int64_t> kept = MeasuresOf(document, operation).complexity;
  // With a limit of 100, a complexity of 100 passes and 101 is refused.
  const int64_t complexity =
      kept ? *kept : OperationComplexity(schema_, document, operation, &variables);
  if (complexity <= limits_.max_complexity) return std::nullopt;
  return Refusal(fmt::format(messages::kComplexityOverLimit, complexity, limits_.max_complexity),
                 kComplexityLimitExceeded, operation);
}

}  // namespace orv::endpoint
