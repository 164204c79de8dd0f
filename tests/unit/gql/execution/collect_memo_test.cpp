/*
 * Tests CollectMemo, which keeps the fields collected for a selection set so that later executions
 * of the same document can reuse them. Root hands out the slot of an operation; Find looks in a
 * slot under a type key and a type definition; Keep copies freshly collected fields into the memo
 * and gives those copies slots of their own for the next level down. The tests play one execution
 * with Collection, then compare pointers to tell a kept copy from scratch memory. They also cover
 * results that depend on variables, kept arguments, the memory budget and threads racing to keep
 * the same fields.
 */
#include <memory_resource>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"
#include "gql/execution/collect_memo.h"
#include "gql/language/parser.h"
#include "gql/test_schema.h"

namespace orv::gql {
namespace {

constexpr std::string_view kSchema = R"(
type Query { pet(id: ID!): Pet }
type Pet { name: String owner: Pet }
)";

const Schema& TestSchema() {
  static const std::shared_ptr<const Schema> schema = LoadTestSchema(kSchema);
  return *schema;
}

// The document is returned as a shared pointer because the fields collected later point at its
// nodes; it has to live as long as they are used.
std::shared_ptr<const Document> Parse(std::string_view query) {
  ParseResult parsed = ParseQuery(query);
  EXPECT_TRUE(parsed) << parsed.error.message;
  return parsed.document;
}

constexpr std::string_view kQueryNames[] = {"Query"};
constexpr std::string_view kPetNames[] = {"Pet"};
// Type keys, as the executors' tables are.
const int kQueryKey = 0;
// Only the addresses count as keys. Both objects hold 0, yet a lookup with one must not find what
// was kept under the other.
const int kPetKey = 0;

// Collects the way an execution does, with a scratch memory of its own.
struct Collection {
  // The collected fields live in this memory, so the span below is valid only as long as the
  // Collection itself. Anything needed longer has to come from the memo.
  std::pmr::monotonic_buffer_resource memory;
  std::span<const CollectedField> fields;
  // Starts as true so that a test expecting false proves that CollectFields wrote the answer.
  bool read_variables = true;

  Collection(const Document& document, const MergedSelections& selections,
             std::span<const std::string_view> satisfies, const TypeDefinition* type,
             const Variables& variables = {}) {
    fields = CollectFields({&document, &variables}, selections, satisfies, type, &memory,
                           &read_variables);
  }
};

TEST(CollectMemoTest, KeptFieldsAreFoundAgainAndCarrySlotsOfTheirOwn) {
  auto document = Parse(
      "{ pet(id: 1) { name owner { name } } x: pet(id: 2) @skip(if: false) { name } __typename }");
  CollectMemo memo(document);
  const OperationDefinition& operation = *document->Operations()[0];
  MergedSelections root = memo.Root(operation);
  ASSERT_NE(root.slot, nullptr);
  // Asking again gives the same slot; this is how a later execution reaches what an earlier one
  // kept.
  EXPECT_EQ(memo.Root(operation).slot, root.slot);
  const TypeDefinition* query = TestSchema().QueryType();

  Collection collected(*document, root, kQueryNames, query);
  EXPECT_FALSE(collected.read_variables);
  std::span<const CollectedField> kept =
      memo.Keep(*root.slot, &kQueryKey, query, collected.fields, false);
  ASSERT_EQ(kept.size(), 3u);
  // The kept array must lie outside the scratch memory, which ends with the execution. The loop
  // below checks that its entries still point at the same query fields and schema definitions.
  EXPECT_NE(kept.data(), collected.fields.data());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].field, collected.fields[i].field);
    EXPECT_EQ(kept[i].definition, collected.fields[i].definition);
  }
  // The response key is stored ready for JSON output, quoted, with the comma before it and the
  // colon after it. The first field has the comma too, and x uses its alias rather than the name
  // pet.
  EXPECT_EQ(kept[0].key_text, ",\"pet\":");
  EXPECT_EQ(kept[1].key_text, ",\"x\":");
  // Fields with sub-selections or arguments get slots; __typename has none.
  EXPECT_NE(kept[0].selections.slot, nullptr);
  // Both fields select pet, but each has its own sub-selections, so sharing a slot would mix up
  // what is kept below them.
  EXPECT_NE(kept[1].selections.slot, kept[0].selections.slot);
  EXPECT_EQ(kept[2].selections.slot, nullptr);

  const CollectEntry* entry = root.slot->Find(&kQueryKey, query);
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->per_execution);
  EXPECT_EQ(entry->fields.data(), kept.data());
  // Type key and type definition must both match; changing either one, here and in the next line,
  // finds nothing.
  EXPECT_EQ(root.slot->Find(&kPetKey, query), nullptr);
  EXPECT_EQ(root.slot->Find(&kQueryKey, nullptr), nullptr);
  // Keeping the same pair again answers the first copy.
  Collection again(*document, root, kQueryNames, query);
  EXPECT_EQ(memo.Keep(*root.slot, &kQueryKey, query, again.fields, false).data(), kept.data());

  // One level down, from the kept field's own slot.
  const TypeDefinition* pet = TestSchema().FindType("Pet");
  Collection children(*document, kept[0].selections, kPetNames, pet);
  std::span<const CollectedField> kept_children =
      memo.Keep(*kept[0].selections.slot, &kPetKey, pet, children.fields, false);
  ASSERT_EQ(kept_children.size(), 2u);
  // The field name has neither arguments nor sub-selections, so there is nothing to keep under it,
  // while owner leads one level further down.
  EXPECT_EQ(kept_children[0].selections.slot, nullptr);
  EXPECT_NE(kept_children[1].selections.slot, nullptr);
  EXPECT_EQ(kept[0].selections.slot->Find(&kPetKey, pet)->fields.data(), kept_children.data());
}

TEST(CollectMemoTest, MergedSubSelectionsAreCopiedWithTheirChain) {
  auto document =
      Parse("{ pet(id: 1) { name } pet(id: 1) { owner { name } } pet(id: 1) { name } }");
  CollectMemo memo(document);
  MergedSelections root = memo.Root(*document->Operations()[0]);
  const TypeDefinition* query = TestSchema().QueryType();
  Collection collected(*document, root, kQueryNames, query);
  std::span<const CollectedField> kept =
      memo.Keep(*root.slot, &kQueryKey, query, collected.fields, false);
  ASSERT_EQ(kept.size(), 1u);
  std::vector<size_t> sizes;
  kept[0].selections.ForEach([&](SelectionSet set) { sizes.push_back(set.size()); });
  // The three pet fields merge into one that holds three selection sets of one selection each,
  // still separate and in query order.
  EXPECT_THAT(sizes, ::testing::ElementsAre(1, 1, 1));
  // The links to the second and third set are made in scratch memory during collection. Copying
  // only the field would leave it pointing there, so the chain has to be copied as well.
  EXPECT_NE(kept[0].selections.rest, collected.fields[0].selections.rest);
  const TypeDefinition* pet = TestSchema().FindType("Pet");
  Collection children(*document, kept[0].selections, kPetNames, pet);
  // The three sets together select name, owner, name; walking the copied chain merges these into
  // two fields, in order of first appearance.
  ASSERT_EQ(children.fields.size(), 2u);
  EXPECT_EQ(children.fields[0].Name(), "name");
  EXPECT_EQ(children.fields[1].Name(), "owner");
}

TEST(CollectMemoTest, SelectionsThatReadVariablesStayPerExecution) {
  // (CollectFieldsTest covers when a collection reads variables.)
  auto document = Parse("{ pet(id: 1) { name } other: pet(id: 2) { name } }");
  CollectMemo memo(document);
  MergedSelections root = memo.Root(*document->Operations()[0]);
  const TypeDefinition* query = TestSchema().QueryType();
  Collection collected(*document, root, kQueryNames, query);
  // The last argument says that variables were read. It is passed as true by hand, since this
  // query uses none, and Keep then answers with the caller's own span instead of a copy.
  std::span<const CollectedField> answered =
      memo.Keep(*root.slot, &kQueryKey, query, collected.fields, true);
  EXPECT_EQ(answered.data(), collected.fields.data());
  const CollectEntry* entry = root.slot->Find(&kQueryKey, query);
  ASSERT_NE(entry, nullptr);
  // An entry without kept fields still has a use: a later execution finds it and knows that it
  // must collect for itself.
  EXPECT_TRUE(entry->per_execution);
  // The fields of one execution have no slots, so nothing below them is kept.
  EXPECT_EQ(answered[0].selections.slot, nullptr);

  // A failing collection reads variables too when its directive names one.
  auto absent = Parse("query($v: Boolean) { pet(id: 1) @include(if: $v) }");
  bool read_variables = false;
  std::pmr::monotonic_buffer_resource memory;
  Variables none;
  // The variable v has no value here, so the directive has no boolean to decide on and the
  // collection throws.
  EXPECT_THROW(
      CollectFields({absent.get(), &none}, MergedSelections(absent->Operations()[0]->selections),
                    kQueryNames, query, &memory, &read_variables),
      ExecutionFailure);
}

TEST(CollectMemoTest, ArgumentsAreKeptOncePerSlot) {
  auto document = Parse("{ pet(id: 1) { name } }");
  int destroyed = 0;
  // Each kept value is an int that counts its own destructions, so the checks can tell which value
  // was destroyed and how often.
  auto destroy = [](void* value) { ++*static_cast<int*>(value); };
  {
    CollectMemo memo(document);
    CollectSlot slot;
    EXPECT_EQ(memo.KeepArguments(slot, &destroyed, destroy, 8), &destroyed);
    int other = 0;
    // A slot holds one set of arguments. The second offer is destroyed at once and the first value
    // is returned, so callers must go on with the returned pointer and not with the one they
    // passed in.
    EXPECT_EQ(memo.KeepArguments(slot, &other, destroy, 8), &destroyed);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(slot.arguments.load(), &destroyed);
    EXPECT_EQ(destroyed, 0);
  }
  // The kept value lives until the block ends and is then destroyed exactly once.
  EXPECT_EQ(destroyed, 1);
}

TEST(CollectMemoTest, TheBudgetBoundsWhatIsKept) {
  auto document = Parse("{ a: pet(id: 1) { name } b: pet(id: 2) { name } c: pet(id: 3) }");
  // Enough for the slot of the operation, which must still be handed out below, but too little for
  // a copy of three fields.
  const size_t budget = 256;
  CollectMemo memo(document, budget);
  MergedSelections root = memo.Root(*document->Operations()[0]);
  ASSERT_NE(root.slot, nullptr);
  const TypeDefinition* query = TestSchema().QueryType();
  Collection collected(*document, root, kQueryNames, query);
  std::span<const CollectedField> answered =
      memo.Keep(*root.slot, &kQueryKey, query, collected.fields, false);
  // Over budget, Keep falls back to the caller's span, so the execution goes on with its own
  // fields. Unlike the case of variables, no entry is left in the slot.
  EXPECT_EQ(answered.data(), collected.fields.data());
  EXPECT_EQ(root.slot->Find(&kQueryKey, query), nullptr);
  int value = 0;
  CollectSlot slot;
  // Refused arguments give null, and the value passed in has already been destroyed. KeepArguments
  // takes ownership whether or not it keeps the value, so the caller must not use or free it
  // afterwards.
  EXPECT_EQ(memo.KeepArguments(
                slot, &value, [](void* v) { ++*static_cast<int*>(v); }, 8),
            nullptr);
  EXPECT_EQ(value, 1);
  EXPECT_LE(memo.Used(), budget);
}

TEST(CollectMemoTest, ForeignOperationsGetNoSlot) {
  auto document = Parse("{ pet(id: 1) { name } }");
  auto other = Parse("{ pet(id: 1) { name } }");
  CollectMemo memo(document);
  // Both documents have the same text. Slots go by the operation object and not by what it says,
  // so the second document gets none.
  EXPECT_EQ(memo.Root(*other->Operations()[0]).slot, nullptr);
  EXPECT_NE(memo.Root(*document->Operations()[0]).slot, nullptr);
}

TEST(CollectMemoTest, ConcurrentKeepsPublishOneCopy) {
  auto document = Parse("{ pet(id: 1) { name owner { name } } }");
  CollectMemo memo(document);
  MergedSelections root = memo.Root(*document->Operations()[0]);
  const TypeDefinition* query = TestSchema().QueryType();
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes only its own element and no lock is needed.
  std::vector<const CollectedField*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A thread may come before or after the first copy is published. Either way it must end up
      // with the address of that one copy.
      const CollectEntry* known = root.slot->Find(&kQueryKey, query);
      if (known != nullptr) {
        seen[t] = known->fields.data();
        return;
      }
      // The scratch memory is not made for use by several threads, so each thread collects into
      // its own. It is gone when the thread ends, which is why the pointer comes from Keep.
      Collection collected(*document, root, kQueryNames, query);
      seen[t] = memo.Keep(*root.slot, &kQueryKey, query, collected.fields, false).data();
    });
  }
  // All threads must be done before seen is read and before the memo they use goes away.
  for (std::thread& thread : threads) thread.join();
  for (const CollectedField* fields : seen) EXPECT_EQ(fields, seen[0]);
}

TEST(ArgumentsReadVariablesTest, AtAnyDepth) {
  struct Row {
    const char* query;
    bool reads;
  };
  // The variable sits in a list within a list or in an object within an object, so a check of the
  // top level alone would miss it. The queries are only parsed, so f need not exist in the schema.
  const Row rows[] = {
      {"{ f(a: 1, b: \"x\", c: [1, {d: true}], e: null, g: RED) }", false},
      {"{ f(a: $v) }", true},
      {"{ f(a: 1, b: [2, [$v]]) }", true},
      {"{ f(a: {b: {c: $v}}) }", true},
      {"{ f }", false},
  };
  for (const Row& row : rows) {
    auto document = Parse(row.query);
    const auto* field = document->Operations()[0]->selections[0]->As<Field>();
    EXPECT_EQ(ArgumentsReadVariables(field->arguments), row.reads) << row.query;
  }
}

}  // namespace
}  // namespace orv::gql
