/*
 * Builds the lookup tables of a Document and answers questions about its nodes. The constructor
 * copies the source into the arena; ParseQuery then parses that copy and passes the definitions to
 * SetDefinitions, which splits them by kind and, when there are many fragments, sorts an index by
 * name. FindFragment uses the index if there is one and scans otherwise, with the same answer
 * either way.
 */
#include "gql/language/ast.h"

#include <algorithm>
#include <tuple>

namespace orv::gql {

std::string_view TypeRef::NamedType() const {
  const TypeRef* type = this;
  while (type->item != nullptr) {
    type = type->item;
  }
  return type->name;
}

std::string_view OperationTypeName(OperationType type) {
  switch (type) {
    case OperationType::kQuery:
      return "query";
    case OperationType::kMutation:
      return "mutation";
    case OperationType::kSubscription:
      return "subscription";
  }
  // Reached only by a value outside the enum.
  return "query";
}

namespace {

// Documents with at most this many fragments find one by looking through them.
constexpr size_t kFindFragmentLinearUpTo = 8;

// Syntax trees take several times the bytes of their text, so one block
// usually holds a whole query; huge texts grow the arena instead of reserving
// it all up front.
size_t FirstBlockSize(size_t source_size) {
  // A source of 1000 bytes gets 1000 * 6 + 1024 = 7024 bytes; from 131072 bytes (kLargest / 8) on,
  // the block is 1 MiB. Testing the size first also keeps the multiplication from overflowing.
  constexpr size_t kLargest = size_t{1} << 20;
  return source_size < kLargest / 8 ? source_size * 6 + 1024 : kLargest;
}

}  // namespace

Document::Document(std::string_view source)
    : arena_(FirstBlockSize(source.size())), source_(arena_.Copy(source)) {}

void Document::SetDefinitions(NodeList<Definition> definitions) {
  definitions_ = definitions;
  // Counting first lets both arrays be allocated at their exact size: query A, fragment F, query B
  // gives 2 and 1. What is not an operation must be a fragment, so a third kind would need its own
  // count.
  size_t operation_count = 0;
  for (const Definition* definition : definitions) {
    if (definition->kind == DefinitionKind::kOperation) {
      ++operation_count;
    }
  }
  auto operations = arena_.AllocateArray<const OperationDefinition*>(operation_count);
  auto fragments =
      arena_.AllocateArray<const FragmentDefinition*>(definitions.size() - operation_count);
  size_t next_operation = 0;
  size_t next_fragment = 0;
  for (const Definition* definition : definitions) {
    if (const auto* operation = definition->As<OperationDefinition>()) {
      operations[next_operation++] = operation;
    } else {
      fragments[next_fragment++] = definition->As<FragmentDefinition>();
    }
  }
  operations_ = operations;
  fragments_ = fragments;
  if (fragments.size() > kFindFragmentLinearUpTo) {
    auto by_name = arena_.AllocateArray<const FragmentDefinition*>(fragments.size());
    std::copy(fragments.begin(), fragments.end(), by_name.begin());
    // Definitions of one name differ in position, which follows document order.
    std::sort(by_name.begin(), by_name.end(),
              [](const FragmentDefinition* a, const FragmentDefinition* b) {
                return std::tie(a->name, a->position.line, a->position.column) <
                       std::tie(b->name, b->position.line, b->position.column);
              });
    fragments_by_name_ = by_name;
  }
}

const FragmentDefinition* Document::FindFragment(std::string_view name) const {
  if (!fragments_by_name_.empty()) {
    auto found = std::lower_bound(fragments_by_name_.begin(), fragments_by_name_.end(), name,
                                  [](const FragmentDefinition* fragment, std::string_view key) {
                                    return fragment->name < key;
                                  });
    return found != fragments_by_name_.end() && (*found)->name == name ? *found : nullptr;
  }
  for (const FragmentDefinition* fragment : fragments_) {
    if (fragment->name == name) {
      return fragment;
    }
  }
  return nullptr;
}

const OperationDefinition* Document::FindOperation(std::string_view name) const {
  // ParseShortForm leaves name empty, so an empty key matches such an operation too.
  for (const OperationDefinition* operation : operations_) {
    if (operation->name == name) {
      return operation;
    }
  }
  return nullptr;
}

}  // namespace orv::gql
