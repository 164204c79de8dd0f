/*
 * Checks that a subscription selects a single top-level field and that no such field is an
 * introspection one. CollectRootFields flattens the operation into a list of distinct fields, and
 * the handler runs both checks on that list.
 */
#include <fmt/format.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// The top-level fields of an operation through inline fragments and spreads,
// the first of each name, in order. Each fragment is entered once; a spread
// of an undefined fragment ends the collection of the set it stands in.
std::vector<const Field*> CollectRootFields(const Context& context,
                                            const OperationDefinition& operation) {
  std::vector<const Field*> fields;
  std::unordered_set<std::string_view> names;
  // Entering a fragment just once also makes the walk end when fragments spread each other in a
  // cycle.
  std::unordered_set<const FragmentDefinition*> entered;
  struct Frame {
    SelectionSet selections;
    size_t next = 0;
  };
  // An explicit stack gives depth-first document order. For { a ...F b } with F holding { a c },
  // the result is a, c, b, the second a being dropped by name.
  std::vector<Frame> stack{Frame{operation.selections}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.selections.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before anything is pushed, because push_back may reallocate the stack and
    // leave top dangling. The selection itself lives outside the stack and stays valid.
    const Selection& selection = *top.selections[top.next++];
    if (const auto* field = selection.As<Field>()) {
      if (names.insert(field->name).second) {
        fields.push_back(field);
      }
    } else if (const auto* inline_fragment = selection.As<InlineFragment>()) {
      stack.push_back(Frame{inline_fragment->selections});
    } else if (const auto* spread = selection.As<FragmentSpread>()) {
      const FragmentDefinition* fragment = context.FindFragment(spread->name);
      if (fragment == nullptr) {
        stack.pop_back();
      } else if (entered.insert(fragment).second) {
        stack.push_back(Frame{fragment->selections});
      }
    }
  }
  return fields;
}

}  // namespace

extern const Rule kSingleFieldSubscriptions =
    MakeRule("SingleFieldSubscriptions", [](const RuleRun& rule, const OperationEvent& event) {
      const OperationDefinition& operation = event.operation;
      if (operation.operation != OperationType::kSubscription ||
          rule.context.GetSchema().SubscriptionType() == nullptr) {
        return;
      }
      std::string name = operation.name.empty()
                             ? std::string(messages::kAnonymousSubscription)
                             : fmt::format(messages::kNamedSubscription, operation.name);
      std::vector<const Field*> fields = CollectRootFields(rule.context, operation);
      // The report points at the first surplus field. The two checks are independent: for { a
      // __typename } both report at __typename, while a lone __typename fails only the second.
      if (fields.size() > 1) {
        rule.reporter.Report(fmt::format(messages::kSubscriptionSingleField, name),
                             fields[1]->position);
      }
      for (const Field* field : fields) {
        if (!field->name.starts_with("__")) {
          continue;
        }
        rule.reporter.Report(fmt::format(messages::kSubscriptionIntrospectionField, name),
                             field->position);
      }
    });

}  // namespace orv::gql::validation::rules
