/*
 * Checks the response side of a GraphQL runtime: escaping text to JSON, recording errors with
 * their paths, writing the response, running field tasks in parallel, caching collected fields and
 * writing marshaled values. Most error tests take a Context from Chain, whose field contexts form
 * a path, and attach a ResponseContext of their own, in which the recorded errors gather. The
 * other tests parse a small query or build values by hand, with an Arena where memory is needed,
 * and several compare the exact text written. Arenas and documents are locals that have to outlive
 * whatever points into them.
 */
#include <atomic>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gql/execution/collect.h"
#include "gql/language/parser.h"
#include "runtime/collect_cache.h"
#include "runtime/context.h"
#include "runtime/fan_out.h"
#include "runtime/marshal.h"
#include "runtime/response.h"
#include "support/arena.h"

namespace orv::runtime {
namespace {

// Escapes the text by two routes, AppendDataString and MarshalString, and expects one result, so a
// table row tests both. DataStringSize has to equal the bytes really written, quotes included: 7
// for the text plain.
std::string Data(std::string_view text) {
  std::string out;
  AppendDataString(out, text);
  EXPECT_EQ(out.size(), DataStringSize(text));
  // A marshaled string holds the same text (it has its own short cut for
  // text without escapes).
  support::Arena arena;
  const Marshaled* marshaled = MarshalString(arena, text);
  // The static_cast is not checked at run time, so it holds only as long as MarshalString makes a
  // JsonText for this text.
  EXPECT_EQ(static_cast<const JsonText*>(marshaled)->Text(), out);
  return out;
}

TEST(DataStringTest, Escapes) {
  struct Row {
    std::string_view text;
    std::string_view json;
  };
  const Row rows[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"\"\\\n\x01", R"("\"\\\n\u0001")"},
      {"\t\r\x1f\x7f", "\"\\t\\r\\u001F\x7f\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      // The body's own escapes, written in the same pass.
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9|\xe2\x80\xaa", "\"\\u2028|\\u2029|\xe2\x80\xaa\""},
      // Bytes that are not UTF-8 are copied as they are.
      {"\xff\xe2\x80", "\"\xff\xe2\x80\""},
      {std::string_view("a\0b", 3), R"("a\u0000b")"},
  };
  for (const Row& row : rows) EXPECT_EQ(Data(row.text), row.json) << row.json;
}

// A field context chain human > friends > [0] > name, as the pipeline
// builds it, over a parsed document.
class Chain {
 public:
  // The fields are reached by position, so the query text and these index chains must change
  // together. The human field has the alias h, which is why the expected paths begin with "h" and
  // not "human".
  Chain() : document_(gql::ParseQuery("{ h: human { friends { name } } }").document) {
    const auto* human = document_->Operations()[0]->selections[0]->As<gql::Field>();
    const auto* friends = human->selections[0]->As<gql::Field>();
    const auto* name = friends->selections[0]->As<gql::Field>();
    human_.field = human;
    friends_.field = friends;
    name_.field = name;
    human_context_.field = &human_;
    friends_context_.field = &friends_;
    // A list element has an index and no field. The flag is set beside the index because 0 is
    // itself a valid position.
    element_.index = 0;
    element_.has_index = true;
    name_context_.field = &name_;
    // Each call returns a new Context, so the contexts are chained from the outermost inwards and
    // the last result is kept. root_ has neither field nor index and adds nothing to the path,
    // which comes out as h, friends, 0, name.
    ctx_ = ctx_.WithField(root_)
               .WithField(human_context_)
               .WithField(friends_context_)
               .WithField(element_)
               .WithField(name_context_);
  }

  // ctx_ stays unchanged, so one chain can give a context with a response and another with
  // nullptr, as the first error test does.
  Context Ctx(ResponseContext* response) const { return ctx_.WithResponse(response); }
  const FieldContext& Name() const { return name_context_; }
  const FieldContext& Friends() const { return friends_context_; }

 private:
  // Owns the tree that the Field pointers in the members below point into. It is declared first
  // and therefore destroyed last.
  std::shared_ptr<const gql::Document> document_;
  gql::CollectedField human_, friends_, name_;
  // These hold pointers to the collected fields of the same object, so a Chain has to stay where
  // it was built: the pointers in a copy would still lead to the source's members.
  FieldContext root_, human_context_, friends_context_, element_, name_context_;
  Context ctx_;
};

TEST(ErrorsTest, RecordBindsToTheCurrentPathUnlessThereIsOne) {
  Chain chain;
  ResponseContext response;
  Context ctx = chain.Ctx(&response);
  EXPECT_EQ(chain.Name().GetPath(), (Path{"h", "friends", 0, "name"}));
  RecordError(ctx, GqlError("first"));
  RecordError(ctx, GqlError("second", Path{"elsewhere", 3}));
  // The errors come back in the order they were recorded, which the indexes below rely on.
  ErrorList errors = RecordedErrors(ctx);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].path, (Path{"h", "friends", 0, "name"}));
  EXPECT_EQ(errors[1].path, (Path{"elsewhere", 3}));
  EXPECT_TRUE(HasErrorAtPath(ctx, chain.Name()));
  // An error below a field is not an error at that field: the path h, friends, 0, name does not
  // count for h, friends.
  EXPECT_FALSE(HasErrorAtPath(ctx, chain.Friends()));
  EXPECT_TRUE(HasErrorAtPath(ctx, Path{"elsewhere", 3}));
  // Names never equal indexes, and lengths must match.
  EXPECT_FALSE(HasErrorAtPath(ctx, Path{"elsewhere", "3"}));
  EXPECT_FALSE(HasErrorAtPath(ctx, Path{"elsewhere"}));
  EXPECT_FALSE(HasErrorAtPath(ctx, Path{"h", "friends", 0, "name", 1}));
  // Without a response context nothing is recorded.
  RecordError(chain.Ctx(nullptr), GqlError("lost"));
  EXPECT_EQ(RecordedErrors(ctx).size(), 2u);
}

// Paths are looked up among many errors by their presented paths, the
// presenter's changes included, and still compared element by element.
TEST(ErrorsTest, HasErrorAtFindsEachOfManyPresentedPaths) {
  Chain chain;
  ResponseContext response([](const Context&, GqlError error) {
    if (error.message == "moved") error.path = Path{"moved", 0};
    return error;
  });
  Context ctx = chain.Ctx(&response);
  // Each round records two errors, one at {"a", i} and one at {i}, so 2000 in all. The "moved"
  // error and the one at the field bring the final count to 2002.
  constexpr int kErrors = 1000;
  for (int i = 0; i < kErrors; ++i) {
    RecordError(ctx, GqlError("e", Path{"a", i}));
    RecordError(ctx, GqlError("e", Path{i}));
  }
  // Recorded without a path of its own, this error would belong to the name field, but the
  // presenter moves it. The lookup must therefore find it at {"moved", 0} and find nothing at the
  // name field.
  RecordError(ctx, GqlError("moved"));
  for (int i = 0; i < kErrors; ++i) {
    EXPECT_TRUE(HasErrorAtPath(ctx, Path{"a", i})) << i;
    EXPECT_TRUE(HasErrorAtPath(ctx, Path{i})) << i;
    // The misses are close to the hits: an index from 1000 upwards, the same digits as a name, and
    // the two elements swapped. A comparison that ignored kind or order would take them for
    // matches.
    EXPECT_FALSE(HasErrorAtPath(ctx, Path{"a", i + kErrors})) << i;
    EXPECT_FALSE(HasErrorAtPath(ctx, Path{"a", std::to_string(i)})) << i;
    EXPECT_FALSE(HasErrorAtPath(ctx, Path{i, "a"})) << i;
  }
  EXPECT_TRUE(HasErrorAtPath(ctx, Path{"moved", 0}));
  EXPECT_FALSE(HasErrorAtPath(ctx, chain.Name()));
  // Recorded after thousands of lookups, so anything a lookup has prepared must still take in
  // errors that come later.
  RecordError(ctx, GqlError("at the field"));
  EXPECT_TRUE(HasErrorAtPath(ctx, chain.Name()));
  EXPECT_FALSE(HasErrorAtPath(ctx, chain.Friends()));
  EXPECT_EQ(RecordedErrors(ctx).size(), size_t{2 * kErrors + 2});
}

TEST(ErrorsTest, ArgumentPositionsExtendTheFieldPath) {
  Chain chain;
  ResponseContext response;
  PathContext argument;
  argument.name = "filter";
  PathContext item;
  item.index = 2;
  item.has_index = true;
  // The argument positions follow the field path in the order of the WithPath calls: the name
  // "filter" first, then index 2 for an item inside it.
  Context ctx = chain.Ctx(&response).WithPath(argument).WithPath(item);
  EXPECT_EQ(CurrentPath(ctx), (Path{"h", "friends", 0, "name", "filter", 2}));
  RecordError(ctx, GqlError("bad"));
  EXPECT_EQ(RecordedErrors(ctx)[0].path, (Path{"h", "friends", 0, "name", "filter", 2}));
}

TEST(ErrorsTest, PresenterAndRecoverFunction) {
  Chain chain;
  // The two functions run at different times. RecoverAtField uses the second and leaves the
  // message at "recovered boom"; the presenter adds its prefix only when RecordError takes the
  // error in.
  ResponseContext response(
      [](const Context&, GqlError error) {
        error.message = "presented: " + error.message;
        return error;
      },
      [](const Context&, std::exception_ptr failure) {
        try {
          // What an exception_ptr holds can be read only by throwing it again and catching it.
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          return GqlError(std::string("recovered ") + e.what());
        }
      });
  Context ctx = chain.Ctx(&response);
  GqlError recovered = RecoverAtField(ctx, std::make_exception_ptr(std::runtime_error("boom")));
  EXPECT_EQ(recovered.message, "recovered boom");
  // The recover function sets no path; RecoverAtField fills it in from the context.
  EXPECT_EQ(recovered.path, (Path{"h", "friends", 0, "name"}));
  RecordError(ctx, recovered);
  EXPECT_EQ(RecordedErrors(ctx)[0].message, "presented: recovered boom");
}

TEST(ErrorsTest, DefaultRecoverReportsOnStandardError) {
  Chain chain;
  ResponseContext response;
  ::testing::internal::CaptureStderr();
  GqlError error =
      RecoverAtField(chain.Ctx(&response), std::make_exception_ptr(std::runtime_error("boom")));
  std::string report = ::testing::internal::GetCapturedStderr();
  // With no recover function given, the error carries a fixed message, and the text of the
  // exception appears only on standard error.
  EXPECT_EQ(error.message, "internal system error");
  EXPECT_EQ(error.path, (Path{"h", "friends", 0, "name"}));
  EXPECT_TRUE(error.extensions.Empty());
  EXPECT_THAT(report, ::testing::StartsWith("boom\n\n"));
  // "boom" and its two line breaks are 6 characters, so a longer report means that something
  // follows them.
  EXPECT_GT(report.size(), 6u);
}

// Eight threads share one ResponseContext, and each looks up its error right after recording it,
// so reads and writes overlap. The paths {t, i} are all different, so a lookup can succeed only
// through the error just recorded, and 8 times 100 gives the 800 expected.
TEST(ErrorsTest, ConcurrentRecordingKeepsEveryError) {
  ResponseContext response;
  Context ctx;
  ctx.response = &response;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        RecordError(ctx, GqlError("e", Path{t, i}));
        EXPECT_TRUE(HasErrorAtPath(ctx, Path{t, i}));
      }
    });
  }
  // Joining comes before the count, and before the locals captured by reference go out of scope.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(RecordedErrors(ctx).size(), 800u);
}

TEST(ResponseJsonTest, MembersInOrderAndOptionalOnesLeftOut) {
  Response response;
  // Empty data is written as null, whereas empty errors and extensions are left out altogether.
  EXPECT_EQ(([&] {
              std::string out;
              AppendResponseJson(out, response);
              return out;
            })(),
            R"({"data":null})");
  GqlError error("a <b> & c");
  error.path = {"human", 0, "name"};
  // The second location has column 0, which the writer leaves out, giving {"line":2}.
  error.locations = {{1, 3}, {2, 0}};
  // The later SetCode replaces this code. Extension keys are written in sorted order and not in
  // the order set: code is set before a, and z before b further down, yet a and b come first.
  error.SetCode("Z_CODE");
  error.extensions.Set("a", support::Value("first"));
  error.SetCode("GRAPHQL_VALIDATION_FAILED");
  // Neither the rule nor the cause appears in the JSON.
  error.rule = "SomeRule";
  error.cause = "never written";
  response.errors = {error, GqlError("plain")};
  // The data is JSON text already and goes into the answer as it stands, without quotes or
  // escapes.
  response.data = R"({"human":null})";
  response.extensions.Set("z", support::Value(true));
  response.extensions.Set("b", support::Value("x"));
  std::string out;
  AppendResponseJson(out, response);
  EXPECT_EQ(
      out, R"({"errors":[{"message":"a \u003cb\u003e \u0026 c","path":["human",0,"name"],)"
           R"("locations":[{"line":1,"column":3},{"line":2}],)"
           R"("extensions":{"a":"first","code":"GRAPHQL_VALIDATION_FAILED"}},{"message":"plain"}],)"
           R"("data":{"human":null},"extensions":{"b":"x","z":true}})");
}

TEST(FanOutTest, OneEntryStaysOnTheCallingThreadWithItsArena) {
  support::Arena arena;
  Context ctx;
  ctx.arena = &arena;
  std::vector<size_t> ran;
  // Compared by difference, so tasks started by earlier tests do not matter.
  uint64_t before = TasksStarted();
  FanOut(ctx, 0, FirstEntry::kAsTask, [&](size_t i, const Context&) { ran.push_back(i); });
  std::thread::id caller = std::this_thread::get_id();
  // A single entry runs on the caller even under kAsTask. That is why the task counter does not
  // move and ran needs no lock.
  FanOut(ctx, 1, FirstEntry::kAsTask, [&](size_t i, const Context& task_ctx) {
    ran.push_back(i);
    EXPECT_EQ(task_ctx.arena, &arena);
    EXPECT_EQ(std::this_thread::get_id(), caller);
  });
  // Only the 0 from the second call is there, so the call with no entries never ran its function.
  EXPECT_EQ(ran, std::vector<size_t>{0});
  EXPECT_EQ(TasksStarted(), before);
}

TEST(FanOutTest, EveryEntryRunsWithAnArenaOfItsOwn) {
  for (FirstEntry first : {FirstEntry::kAsTask, FirstEntry::kOnCallingThread}) {
    support::Arena arena;
    Context ctx;
    ctx.arena = &arena;
    const size_t kCount = 64;
    // Entry i touches only slot i of both vectors, so they need no lock. The counters are atomic
    // so that an entry run twice by two threads would still be counted correctly.
    std::vector<std::atomic<int>> runs(kCount);
    std::vector<support::Arena*> arenas(kCount);
    uint64_t before = TasksStarted();
    FanOut(ctx, kCount, first, [&](size_t i, const Context& task_ctx) {
      runs[i].fetch_add(1);
      arenas[i] = task_ctx.arena;
      // Allocating from the task's arena is safe on any thread.
      task_ctx.arena->Copy("some text");
    });
    // With kOnCallingThread the first entry stays on the caller, so 63 of the 64 are started as
    // tasks and the caller's arena is among those used. With kAsTask all 64 are tasks and the
    // caller's arena is not used.
    EXPECT_EQ(TasksStarted() - before, first == FirstEntry::kAsTask ? kCount : kCount - 1);
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    // A set drops repeats, so 64 members mean that no two entries shared an arena.
    std::set<support::Arena*> distinct(arenas.begin(), arenas.end());
    EXPECT_EQ(distinct.size(), kCount);
    EXPECT_EQ(distinct.count(&arena), first == FirstEntry::kAsTask ? 0u : 1u);
  }
}

TEST(FanOutTest, AnEscapingFailureIsRethrownAfterAllEnded) {
  support::Arena arena;
  Context ctx;
  ctx.arena = &arena;
  // Entry 3 is not the first, so it runs as a task, and its exception has to be carried back to
  // the caller, where EXPECT_THROW can see it.
  EXPECT_THROW(FanOut(ctx, 8, FirstEntry::kOnCallingThread,
                      [&](size_t i, const Context&) {
                        if (i == 3) throw std::runtime_error("escaped");
                      }),
               std::runtime_error);
}

TEST(CollectCacheTest, KeyedBySelectionsTypeAndDefinitionAndBounded) {
  auto document = gql::ParseQuery("{ a { b } c { b } }").document;
  gql::SelectionSet top = document->Operations()[0]->selections;
  gql::MergedSelections first(top[0]->As<gql::Field>()->selections);
  // The same text elsewhere in the document is another selection set.
  gql::MergedSelections second(top[1]->As<gql::Field>()->selections);
  // merged only points at this object, which must therefore outlive it.
  gql::MoreSelections more{top[1]->As<gql::Field>()->selections, nullptr};
  gql::MergedSelections merged = first;
  merged.rest = &more;
  gql::CollectedField field;
  std::span<const gql::CollectedField> fields(&field, 1);
  // Only the addresses matter here: they serve as 100 different type keys, while the ints are all
  // 0.
  int types[100] = {};

  CollectCache cache;
  cache.Add(first, &types[0], nullptr, fields);
  std::span<const gql::CollectedField> found;
  ASSERT_TRUE(cache.Find(first, &types[0], nullptr, found));
  // The cache hands back the span it was given, with the same address and not a copy of the field.
  EXPECT_EQ(found.data(), &field);
  // Each of these misses changes one part of the key that was added: the selections, the further
  // selections merged in, the type, or the definition.
  EXPECT_FALSE(cache.Find(second, &types[0], nullptr, found));
  EXPECT_FALSE(cache.Find(merged, &types[0], nullptr, found));
  EXPECT_FALSE(cache.Find(first, &types[1], nullptr, found));
  EXPECT_FALSE(cache.Find(first, &types[0], &types[1], found));

  // 100 more entries follow the first one. An early one is kept and the last is missing, so a full
  // cache turns new entries away and keeps the old ones.
  for (int& type : types) cache.Add(second, &type, nullptr, fields);
  EXPECT_TRUE(cache.Find(second, &types[1], nullptr, found));
  EXPECT_FALSE(cache.Find(second, &types[99], nullptr, found));
}

TEST(MarshalTest, FieldSetsArraysAndTheSharedNull) {
  auto document = gql::ParseQuery("{ a b: c d }").document;
  support::Arena arena;
  Context ctx;
  ctx.arena = &arena;
  std::span<const gql::CollectedField> fields = gql::CollectFields(
      {document.get(), nullptr}, gql::MergedSelections(document->Operations()[0]->selections), {},
      nullptr, &arena);
  ASSERT_EQ(fields.size(), 3u);
  FieldSet* set = FieldSet::New(arena, fields);
  set->Set(0, MarshalString(arena, "x"));
  // Two delayed entries run concurrently and fill their own slots.
  set->AddDelayed(arena, 1, [](const Context& c) {
    // items ends with this function, so the pointers are copied into an arena. It is the one from
    // the context passed in, because a task may run with an arena of its own.
    const Marshaled* items[] = {True(), Null(), False()};
    std::span<const Marshaled*> values = c.arena->NewArray<const Marshaled*>(3);
    std::copy(std::begin(items), std::end(items), values.begin());
    return static_cast<const Marshaled*>(Array::New(*c.arena, values));
  });
  set->AddDelayed(arena, 2,
                  [](const Context&) { return static_cast<const Marshaled*>(Array::Empty()); });
  // Fills slots 1 and 2, so it has to run before the set is written. Slot 0 was set directly.
  set->Dispatch(ctx);
  std::string out;
  AppendJson(out, set);
  EXPECT_EQ(out, R"({"a":"x","b":[true,null,false],"d":[]})");
  EXPECT_TRUE(IsNull(Null()));
  EXPECT_FALSE(IsNull(MarshalString(arena, "null")));
}

TEST(MarshalTest, AnswersWrittenIntoTheArenaMatchAppendedOnes) {
  // Long enough to outgrow the first room several times, with keys the
  // writer escapes itself and keys given as ready text.
  std::string query = "{";
  for (int i = 0; i < 60; ++i) query += " f" + std::to_string(i) + ": x";
  query += " }";
  auto document = gql::ParseQuery(query).document;
  support::Arena arena;
  std::span<const gql::CollectedField> collected = gql::CollectFields(
      {document.get(), nullptr}, gql::MergedSelections(document->Operations()[0]->selections), {},
      nullptr, &arena);
  ASSERT_EQ(collected.size(), 60u);
  // The collected fields are const, so they are copied into the arena to have their key texts
  // changed.
  std::span<gql::CollectedField> fields = arena.NewArray<gql::CollectedField>(collected.size());
  std::copy(collected.begin(), collected.end(), fields.begin());
  // Ready key texts stand in for the keys; the writer must use them as given.
  fields[1].key_text = ",\"ready\":";
  // A ready key text holds the comma, the quoted key and the colon. The first field has nothing
  // before it, so its comma is not written and the output starts with {"first":.
  fields[0].key_text = ",\"first\":";
  FieldSet* set = FieldSet::New(arena, fields);
  for (size_t i = 0; i < fields.size(); ++i) {
    // Lengths grow by 3 a field, from 0 to 177. Odd fields consist of <, which takes six bytes
    // once escaped, so the last value alone needs 1062 bytes besides its quotes.
    set->Set(i, MarshalString(arena, std::string(i * 3, i % 2 == 0 ? 'a' : '<')));
  }
  // AppendJson must keep what the string already holds, so the prefix is put before the arena's
  // text when the two are compared.
  std::string appended = "prefix";
  AppendJson(appended, set);
  std::string_view written = WriteJsonText(arena, set);
  EXPECT_EQ("prefix" + std::string(written), appended);
  EXPECT_THAT(written,
              ::testing::StartsWith(R"({"first":"","ready":"\u003c\u003c\u003c","f2":"aaaaaa")"));
  EXPECT_GT(written.size(), 1000u);
  EXPECT_EQ(WriteJsonText(arena, Null()), "null");
}

TEST(ArgumentMapTest, AMapCanReadAKeptOne) {
  ArgumentMap kept;
  kept.Set("id", gql::RawValue::String("pelvar"));
  kept.Set("flag", gql::RawValue::Bool(true));
  ArgumentMap reading = ArgumentMap::Reading(kept);
  ArgumentMap copied = reading;
  ArgumentMap twice = ArgumentMap::Reading(copied);
  for (const ArgumentMap* map : {&reading, &copied, &twice}) {
    EXPECT_EQ(map->Text("id"), "pelvar");
    EXPECT_TRUE(map->Bool("flag"));
    EXPECT_EQ(map->Find("nope"), nullptr);
    EXPECT_EQ(map->Size(), 2u);
    EXPECT_FALSE(map->Empty());
  }
  // Equal pointers show that reading through copied and reading still ends at the value inside
  // kept. Nothing was copied, so kept has to outlive the maps that read it.
  EXPECT_EQ(twice.Find("id"), kept.Find("id"));
  // 6 is the length of "pelvar": the footprint covers at least the map object and that text.
  EXPECT_GE(kept.Footprint(), sizeof(ArgumentMap) + 6);
}

}  // namespace
}  // namespace orv::runtime
