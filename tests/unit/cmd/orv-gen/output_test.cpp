// Documents run against the code orv-gen writes for
// tests/fixtures/orv-gen/output.graphql (built in the test's build), over a
// resolver of seeded records: the answer of each output kind, null
// propagation through lists and non-null types, fragments on abstract types
// and the introspection of enums, interfaces and unions.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "answer_body.h"

#include "gql/execution/collect.h"
#include "gql/execution/collect_memo.h"
#include "gql/language/parser.h"
#include "gql/validation/validate.h"
#include "orv_gen_output/exec.h"
#include "orv_gen_output/model.h"
#include "orv_gen_output/not_implemented.h"
#include "runtime/context.h"
#include "runtime/pipeline.h"
#include "runtime/response.h"

namespace orv::output {
namespace {

// Mass is given a finite number here, so a record that is not adjusted further still answers that
// non-null field. Best stays unset, and whoever selects that non-null field must fill it in first.
std::shared_ptr<Human> MakeHuman(std::string id, std::string name) {
  auto human = std::make_shared<Human>();
  human->ID = std::move(id);
  human->Name = std::move(name);
  human->Mass = 80;
  return human;
}

// The seeded records: hero(episode:) and search(text:) pick one of these
// scenes by their argument.
struct Scenes {
  std::shared_ptr<Human> luke = MakeHuman("1000", "Luke");
  std::shared_ptr<Human> han = MakeHuman("1002", "Han");
  std::shared_ptr<Droid> artoo = std::make_shared<Droid>();
  std::shared_ptr<Starship> xwing = std::make_shared<Starship>();

  // The links are shared pointers, not copies, so the order of the assignments does not matter:
  // the ship's crew and Han's best already point at Luke before his own fields are filled in. Luke
  // and Han are each other's best, which lets a document walk from one to the other and back.
  Scenes() {
    artoo->ID = "2001";
    artoo->Name = "R2-D2";
    // The enumerator carries an underscore because `delete` is a C++ keyword; in answers the value
    // reads "delete".
    artoo->AppearsIn = {Episode::NEWHOPE, Episode::delete_};
    artoo->PrimaryFunction = "Astromech";
    artoo->Owner = luke;
    xwing->ID = "3000";
    xwing->Length = 12.5;
    xwing->Crew = {luke};
    han->Best = luke;
    // The empty Human pointer in the middle is deliberate data: it makes the friends list answer
    // an object, null and an object, without an error.
    luke->Friends = std::vector<Character>{artoo, std::shared_ptr<const Human>(), han};
    luke->AppearsIn = {Episode::NEWHOPE, Episode::EMPIRE, Episode::JEDI};
    luke->Height = 1.72;
    luke->Mass = 77;
    luke->Age = 19;
    luke->Starships = std::vector<std::shared_ptr<const Starship>>{xwing};
    // Covers a negative number, a missing inner list and the smallest 32-bit integer; the answer
    // is [[1,-2],null,[-2147483648]].
    luke->Scores = {std::vector<int32_t>{1, -2}, std::nullopt,
                    std::vector<int32_t>{std::numeric_limits<int32_t>::min()}};
    luke->Flags = {true, false};
    luke->Mood = Episode::EMPIRE;
    luke->Best = han;
    luke->Nicknames = std::vector<std::optional<std::string>>{"Wormie", std::nullopt};
  }

  // A copy of Luke with one thing broken.
  template <class Change>
  Character Broken(Change&& change) const {
    // The change is made to a copy, so the seeded Luke stays intact for other cases. The copy is
    // shallow: friends, ships and best still point at the seeded records.
    auto human = std::make_shared<Human>(*luke);
    change(*human);
    return human;
  }
};

const Scenes& Seeded() {
  // Built on the first call and shared by all later ones. The initialization of a local static is
  // thread-safe, which matters since root fields may run concurrently.
  static const Scenes scenes;
  return scenes;
}

// Answers the root fields from the seeded records. The string argument works as a switch that
// picks a scene, and most scenes exist for one entry of kCases. A result is a pair of the value
// and an optional error.
class Queries final : public QueryResolver {
 public:
  support::Result<Character> Hero(const Context&, std::string_view episode) const override {
    const Scenes& s = Seeded();
    if (episode == "NEWHOPE") return {s.luke, std::nullopt};
    if (episode == "EMPIRE") return {s.artoo, std::nullopt};
    // An empty value without an error: the nullable field hero answers null and the response has
    // no "errors".
    if (episode == "NONE") return {Character(), std::nullopt};
    // The message reaches the response with the path ["hero"], next to a null hero.
    if (episode == "ERROR") return {{}, support::Error("no hero today")};
    if (episode == "ORPHAN") {
      // Copied so that the seeded droid keeps its owner. The owner field is non-null, so its null
      // moves up to hero, the nearest nullable parent, and the id selected beside it is lost too.
      auto droid = std::make_shared<Droid>(*s.artoo);
      droid->Owner = nullptr;
      return {droid, std::nullopt};
    }
    if (episode == "NAN") {
      // JSON has no NaN, so the field fails, and as mass is non-null the whole hero becomes null.
      return {s.Broken([](Human& h) { h.Mass = std::nan(""); }), std::nullopt};
    }
    if (episode == "HUGE") {
      // Large enough for the exponent form: the expected text is 1e+21, not a row of zeros.
      return {s.Broken([](Human& h) { h.Height = 1e21; }), std::nullopt};
    }
    if (episode == "BADMOOD") {
      // 9 is not one of the enumerators. The nullable mood field becomes null with an error while
      // hero itself survives.
      return {s.Broken([](Human& h) { h.Mood = static_cast<Episode>(9); }), std::nullopt};
    }
    if (episode == "LONELY") {
      // The same propagation as for "ORPHAN", but through a field whose type is an interface: an
      // empty abstract value in a non-null place.
      return {s.Broken([](Human& h) { h.Best = Character(); }), std::nullopt};
    }
    if (episode == "WRECK") {
      // Only the second ship is broken, so the error path must carry index 1:
      // ["hero","starships",1,"length"]. The null passes from length through the list element to
      // the nullable list, and the hero keeps its id.
      auto wreck = std::make_shared<Starship>(*s.xwing);
      wreck->Length = -std::numeric_limits<double>::infinity();
      return {s.Broken([&](Human& h) {
                h.Starships = std::vector<std::shared_ptr<const Starship>>{s.xwing, wreck};
              }),
              std::nullopt};
    }
    // An unknown episode is treated like "NONE".
    return {{}, std::nullopt};
  }

  support::Result<std::vector<SearchResult>> Search(const Context&,
                                                    std::string_view text) const override {
    const Scenes& s = Seeded();
    // One record of each member type. The order fixes the indexes in the expected paths: the ship
    // is element 2, as in ["search",2,"c"].
    if (text == "all") return {{s.luke, s.artoo, s.xwing}, std::nullopt};
    // The second element is an empty Droid pointer. The list and its elements are non-null, so the
    // null climbs past the root field and the whole "data" becomes null, including the other root
    // field of that document.
    if (text == "hole") return {{s.luke, std::shared_ptr<const Droid>()}, std::nullopt};
    if (text == "squads") {
      auto ship = std::make_shared<Starship>(*s.xwing);
      // Three inner lists for three outcomes: a null in a list of non-null elements turns that
      // list into null with one error at [0,1], an absent list is a plain null without an error,
      // and the last one is answered in full. The result is [null,null,[{"name":"Han"}]].
      ship->Squads = std::vector<std::optional<std::vector<std::shared_ptr<const Human>>>>{
          std::vector<std::shared_ptr<const Human>>{s.luke, nullptr}, std::nullopt,
          std::vector<std::shared_ptr<const Human>>{s.han}};
      return {{ship}, std::nullopt};
    }
    // Any other text finds nothing: an empty list, not null.
    return {{}, std::nullopt};
  }

  support::Result<std::optional<Episode>> Favourite(const Context&,
                                                    std::string_view episode) const override {
    // The arguments are plain lower-case strings chosen for the tests, not enum names. Anything
    // else, such as "none", gives null without an error.
    if (episode == "jedi") return {Episode::JEDI, std::nullopt};
    if (episode == "delete") return {Episode::delete_, std::nullopt};
    return {std::nullopt, std::nullopt};
  }
};

// Resolves the two Starship fields that take arguments and are not read from the record: pilots
// and context.
class Starships final : public StarshipResolver {
 public:
  // The interface has a method named Context, which hides the type here.
  support::Result<std::optional<std::vector<Character>>> Pilots(
      const ::orv::runtime::Context&, const Starship& obj, std::string_view rank) const override {
    // The crew holds Human pointers while the field wants Character values; building the vector
    // from the iterator range converts each element. The empty braces stand for "no error".
    if (rank == "crew") return {std::vector<Character>(obj.Crew.begin(), obj.Crew.end()), {}};
    if (rank == "none") return {std::nullopt, std::nullopt};
    // The field is nullable, so the error costs only this field: in the case with the aliases a, b
    // and c, the other two are still answered.
    return {{}, support::Error("no rank " + std::string(rank))};
  }
  support::Result<std::optional<std::string>> Context(const ::orv::runtime::Context&,
                                                      const Starship&,
                                                      std::string_view name) const override {
    // The text repeats the argument, which shows that `name` arrived: "x" answers "context x".
    return {"context " + std::string(name), std::nullopt};
  }
};

// Owns the resolvers by value and hands out references, so it must live as long as a schema uses
// it; the schema's Config holds it by shared pointer.
class Resolvers final : public ResolverRoot {
 public:
  const QueryResolver& Query() const override { return query_; }
  const StarshipResolver& Starship() const override { return starships_; }

 private:
  Queries query_;
  Starships starships_;
};

// The body the pipeline would send for a valid query (errors, then data).
std::string RunBody(std::string_view query, runtime::FieldMiddleware middleware = {},
                    std::shared_ptr<const ResolverRoot> resolvers = nullptr) {
  // The schema over the seeded resolvers is built once, on the first call, and reused by the later
  // calls that bring no resolvers of their own.
  static const std::shared_ptr<runtime::ExecutableSchema> tested = [] {
    Config config;
    config.Resolvers = std::make_shared<Resolvers>();
    return NewExecutableSchema(std::move(config));
  }();
  std::shared_ptr<runtime::ExecutableSchema> schema = tested;
  // Resolvers passed in get a new schema for this call only; the shared one is not touched.
  if (resolvers != nullptr) {
    Config config;
    config.Resolvers = std::move(resolvers);
    schema = NewExecutableSchema(std::move(config));
  }
  gql::ParseResult parsed = gql::ParseQuery(query);
  // The parse error is returned in place of a body, so the caller's comparison fails and shows the
  // message.
  if (!parsed) return "parse error: " + parsed.error.message;
  // A validation error marks the test as failed but does not stop it: the document still runs and
  // its body is compared as well.
  for (const auto& error : gql::validation::Validate(ParsedSchema(), *parsed.document)) {
    ADD_FAILURE() << query << ": " << error.message;
  }
  runtime::OperationContext operation;
  operation.raw_query = std::string(query);
  operation.document = parsed.document;
  // The memo is made for this very document, the one the operation runs.
  operation.memo = std::make_shared<gql::CollectMemo>(parsed.document);
  // Only the first operation runs, so a test document should hold one; fragments beside it do no
  // harm.
  operation.operation = parsed.document->Operations().front();
  operation.disable_introspection = false;
  operation.field_middleware = std::move(middleware);
  return test_support::AnswerBody(*schema, operation);
}

// One row of the table: a document and the exact body expected for it.
struct Case {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  const char* query;
  // Compared as text, not as JSON, so the order of the keys and the absence of white space count.
  const char* body;
};

class OutputCases : public ::testing::TestWithParam<Case> {};

TEST_P(OutputCases, Body) {
  // The left side is a std::string, so the characters are compared, not the pointers.
  EXPECT_EQ(RunBody(GetParam().query), GetParam().body);
}

// Errors stand before data in each body that has them. To add a case, pick an argument that
// Queries or Starships knows, or give it a new scene, and write out the whole body. An entry with
// "errors" shows both halves of null propagation: the path names where the null arose, and the
// data shows how far up it went.
const Case kCases[] = {
    // Each kind's answer.
    {"Numbers", R"({ hero(episode: "NEWHOPE") { ... on Human { height mass age scores } } })",
     R"({"data":{"hero":{"height":1.72,"mass":77,"age":19,"scores":[[1,-2],null,[-2147483648]]}}})"},
    {"FloatInExponentForm", R"({ hero(episode: "HUGE") { ... on Human { height } } })",
     R"({"data":{"hero":{"height":1e+21}}})"},
    {"ListsOfLeaves",
     R"({ hero(episode: "NEWHOPE") { appearsIn ... on Human { flags nicknames mood } } })",
     R"({"data":{"hero":{"appearsIn":["NEWHOPE","EMPIRE","JEDI"],"flags":[true,false],"nicknames":["Wormie",null],"mood":"EMPIRE"}}})"},
    {"EnumValueNamedLikeAKeyword",
     R"({ a: favourite(episode: "delete") b: favourite(episode: "jedi") c: favourite(episode: "none") })",
     R"({"data":{"a":"delete","b":"JEDI","c":null}})"},
    {"NullAbstractValue", R"({ hero(episode: "NONE") { id } })", R"({"data":{"hero":null}})"},
    {"ResolverError", R"({ hero(episode: "ERROR") { id } })",
     R"({"errors":[{"message":"no hero today","path":["hero"]}],"data":{"hero":null}})"},
    // Abstract types: __typename, inline fragments and fragment spreads.
    {"InterfaceFragments",
     R"({ hero(episode: "NEWHOPE") { __typename name friends { __typename ...Named ... on Droid { primaryFunction } } } } fragment Named on Character { name })",
     R"({"data":{"hero":{"__typename":"Human","name":"Luke","friends":[{"__typename":"Droid","name":"R2-D2","primaryFunction":"Astromech"},null,{"__typename":"Human","name":"Han"}]}}})"},
    {"UnionFragments",
     R"({ search(text: "all") { __typename ... on Character { id } ... on Starship { length crew { name } } ...D } } fragment D on Droid { owner { name } })",
     R"({"data":{"search":[{"__typename":"Human","id":"1000"},{"__typename":"Droid","id":"2001","owner":{"name":"Luke"}},{"__typename":"Starship","length":12.5,"crew":[{"name":"Luke"}]}]}})"},
    {"NonNullObjectAndAbstract",
     R"({ hero(episode: "NEWHOPE") { ... on Human { best { name ... on Human { best { name } } } starships { id } } } })",
     R"({"data":{"hero":{"best":{"name":"Han","best":{"name":"Luke"}},"starships":[{"id":"3000"}]}}})"},
    // Null propagation: one error where the null arose, the nearest nullable
    // parent null.
    {"NullNonNullObjectNullsItsParent",
     R"({ hero(episode: "ORPHAN") { id ... on Droid { owner { id } } } })",
     R"({"errors":[{"message":"must not be null","path":["hero","owner"]}],"data":{"hero":null}})"},
    {"NullNonNullAbstractNullsItsParent",
     R"({ hero(episode: "LONELY") { ... on Human { best { id } } } })",
     R"({"errors":[{"message":"must not be null","path":["hero","best"]}],"data":{"hero":null}})"},
    {"NonFiniteFloatNullsItsParent", R"({ hero(episode: "NAN") { id ... on Human { mass } } })",
     R"({"errors":[{"message":"Float cannot represent the non-finite value NaN","path":["hero","mass"]}],"data":{"hero":null}})"},
    {"NullInNonNullElementNullsTheList",
     R"({ hero(episode: "WRECK") { id ... on Human { starships { length } } } })",
     R"({"errors":[{"message":"Float cannot represent the non-finite value -Infinity","path":["hero","starships",1,"length"]}],"data":{"hero":{"id":"1000","starships":null}}})"},
    {"NullElementOfNonNullRootListNullsData",
     R"({ search(text: "hole") { __typename } f: favourite(episode: "jedi") })",
     R"({"errors":[{"message":"must not be null","path":["search",1]}],"data":null})"},
    {"NullInListOfListsNullsTheInnerList",
     R"({ search(text: "squads") { ... on Starship { squads { name } } } })",
     R"({"errors":[{"message":"must not be null","path":["search",0,"squads",0,1]}],"data":{"search":[{"squads":[null,null,[{"name":"Han"}]]}]}})"},
    {"MethodNamedLikeTheContext",
     R"({ search(text: "squads") { ... on Starship { context(name: "x") } } })",
     R"({"data":{"search":[{"context":"context x"}]}})"},
    {"ResolvedFieldOfARecord",
     R"({ search(text: "all") { ... on Starship { a: pilots(rank: "crew") { name } b: pilots(rank: "none") { name } c: pilots(rank: "x") { name } } } })",
     R"({"errors":[{"message":"no rank x","path":["search",2,"c"]}],"data":{"search":[{},{},{"a":[{"name":"Luke"}],"b":null,"c":null}]}})"},
    {"InvalidEnumValue", R"({ hero(episode: "BADMOOD") { ... on Human { mood } } })",
     R"({"errors":[{"message":"9 is not a value of the enum Episode","path":["hero","mood"]}],"data":{"hero":{"mood":null}}})"},
    // Introspection. Like the served schema's, it answers an empty list, not
    // null, for the lists a type of its kind has not.
    {"EnumValues",
     R"({ __type(name: "Episode") { kind description enumValues(includeDeprecated: true) { name description isDeprecated deprecationReason } } })",
     R"({"data":{"__type":{"kind":"ENUM","description":"An episode of the saga.","enumValues":[{"name":"NEWHOPE","description":"The first film.","isDeprecated":false,"deprecationReason":null},{"name":"EMPIRE","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"JEDI","description":null,"isDeprecated":true,"deprecationReason":"Told twice."},{"name":"delete","description":null,"isDeprecated":false,"deprecationReason":null}]}}})"},
    {"EnumValuesWithoutDeprecated", R"({ __type(name: "Episode") { enumValues { name } } })",
     R"({"data":{"__type":{"enumValues":[{"name":"NEWHOPE"},{"name":"EMPIRE"},{"name":"delete"}]}}})"},
    {"Interface",
     R"({ __type(name: "Character") { kind description fields { name } interfaces { name } possibleTypes { name } } })",
     R"({"data":{"__type":{"kind":"INTERFACE","description":"A being of the saga.","fields":[{"name":"id"},{"name":"name"},{"name":"friends"},{"name":"appearsIn"}],"interfaces":[],"possibleTypes":[{"name":"Human"},{"name":"Droid"}]}}})"},
    {"Union",
     R"({ __type(name: "SearchResult") { kind description fields { name } possibleTypes { name } } })",
     R"({"data":{"__type":{"kind":"UNION","description":"What a search finds.","fields":[],"possibleTypes":[{"name":"Human"},{"name":"Droid"},{"name":"Starship"}]}}})"},
    {"ObjectInterfaces",
     R"({ __type(name: "Droid") { interfaces { name } possibleTypes { name } } })",
     R"({"data":{"__type":{"interfaces":[{"name":"Character"}],"possibleTypes":[]}}})"},
    {"FieldDescriptionsAndDeprecations",
     R"({ __type(name: "Human") { all: fields(includeDeprecated: true) { name description isDeprecated deprecationReason } fields { name } } })",
     R"({"data":{"__type":{"all":[{"name":"id","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"name","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"friends","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"appearsIn","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"height","description":"Metres.","isDeprecated":false,"deprecationReason":null},{"name":"mass","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"age","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"starships","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"scores","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"flags","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"mood","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"best","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"nicknames","description":null,"isDeprecated":false,"deprecationReason":null},{"name":"oldName","description":null,"isDeprecated":true,"deprecationReason":"Use name."}],"fields":[{"name":"id"},{"name":"name"},{"name":"friends"},{"name":"appearsIn"},{"name":"height"},{"name":"mass"},{"name":"age"},{"name":"starships"},{"name":"scores"},{"name":"flags"},{"name":"mood"},{"name":"best"},{"name":"nicknames"}]}}})"},
    {"NestedTypeReferences",
     R"({ __type(name: "Starship") { fields { name type { kind name ofType { kind name ofType { kind name ofType { kind name } } } } } } })", R"({"data":{"__type":{"fields":[{"name":"id","type":{"kind":"NON_NULL","name":null,"ofType":{"kind":"SCALAR","name":"ID","ofType":null}}},{"name":"length","type":{"kind":"NON_NULL","name":null,"ofType":{"kind":"SCALAR","name":"Float","ofType":null}}},{"name":"crew","type":{"kind":"NON_NULL","name":null,"ofType":{"kind":"LIST","name":null,"ofType":{"kind":"NON_NULL","name":null,"ofType":{"kind":"OBJECT","name":"Human"}}}}},{"name":"squads","type":{"kind":"LIST","name":null,"ofType":{"kind":"LIST","name":null,"ofType":{"kind":"NON_NULL","name":null,"ofType":{"kind":"OBJECT","name":"Human"}}}}},{"name":"pilots","type":{"kind":"LIST","name":null,"ofType":{"kind":"NON_NULL","name":null,"ofType":{"kind":"INTERFACE","name":"Character","ofType":null}}}},{"name":"context","type":{"kind":"SCALAR","name":"String","ofType":null}}]}}})"},
};

INSTANTIATE_TEST_SUITE_P(Documents, OutputCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Names the tests by their case, as in
                           // Documents/OutputCases.Body/Numbers, so that one can be picked with a
                           // filter.
                           return info.param.name;
                         });

// One failing root field a document: the errors of root fields that run
// concurrently come in the order they happen.
TEST(OutputNotImplementedTest, EveryResolvedFieldIsAnError) {
  // __typename needs no resolver, so it is still answered beside the failed field; hero is
  // nullable, which keeps "data" an object.
  EXPECT_EQ(RunBody(R"({ hero(episode: "x") { id } __typename })", {}, NotImplementedResolvers()),
            R"({"errors":[{"message":"not implemented","path":["hero"]}],)"
            R"("data":{"hero":null,"__typename":"Query"}})");
  EXPECT_EQ(RunBody(R"({ favourite(episode: "y") })", {}, NotImplementedResolvers()),
            R"({"errors":[{"message":"not implemented","path":["favourite"]}],)"
            R"("data":{"favourite":null}})");
}

TEST(OutputLookupTest, ChildrenOfAbstractFields) {
  // Middleware looks up the children of a field of an interface type (as
  // the interface's fields) and of a union type (which has none) before
  // they run.
  std::mutex mutex;
  // Filled by the middleware, possibly from several threads at once, hence the mutex. Both outlive
  // the calls because RunBody returns only after the response is complete.
  std::vector<std::string> seen;
  // Runs around the fields of the document. For hero and search it first looks up their children
  // and records what it finds; other fields go straight on to their own step.
  auto middleware = [&](const runtime::Context& ctx, runtime::FieldStep step) {
    const runtime::FieldContext& self = *ctx.field;
    const bool hero = self.field->Name() == "hero";
    if (hero || self.field->Name() == "search") {
      // The type names under which fragments apply: a concrete type first, then the abstract type
      // of the field. "Starship" is needed for the fragment on Starship under search to be entered
      // at all.
      const std::string_view implementors[] = {hero ? "Human" : "Starship",
                                               hero ? "Character" : "SearchResult"};
      for (const gql::CollectedField& child :
           gql::CollectFields(runtime::ScopeOf(ctx), self.field->selections, implementors,
                              ParsedSchema().FindType(implementors[0]), ctx.arena)) {
        // Looks the child up without running it. For hero this gives the field "name" of
        // Character, though the record is a Human; for search it gives an error, because a union
        // has no fields.
        runtime::FieldContextResult built = self.child(ctx, child);
        // Taken after the lookup, so only the append to the shared list is serialized.
        std::lock_guard lock(mutex);
        seen.push_back(built.error ? built.error->message
                                   : std::string(built.context.object) + "." +
                                         std::string(built.context.field->Name()));
      }
    }
    // The lookups only observe: the field then runs as usual, also when a lookup gave an error.
    return step(ctx);
  };
  // The body is dropped; the test is about what the middleware recorded.
  RunBody(R"({ hero(episode: "NEWHOPE") { name } search(text: "all") { ... on Starship { id } } })",
          middleware);
  // hero and search may reach the middleware in either order. Sorting makes the result fixed: the
  // capital "C" sorts before the lower-case "n".
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Character.name",
                                            "no field named \"id\" was found under type "
                                            "SearchResult"}));
}

TEST(OutputModelTest, DefaultFormatOfValues) {
  Droid droid = *Seeded().artoo;
  // With no owner the last field has the fixed form <nil>. The change is made to a copy, so the
  // seeded droid keeps its owner.
  droid.Owner = nullptr;
  std::string out;
  AppendDefaultFormat(out, droid);
  // Goes into the same string to show that the function appends. The empty crew and the absent
  // squads both come out as [].
  AppendDefaultFormat(out, Starship{"3000", 12.5, {}, std::nullopt});
  // Fields appear in the order of the record, separated by one space and without names. In the
  // droid, [] is its empty friends list and [NEWHOPE delete] shows enum values by their schema
  // names, without the underscore of delete_.
  EXPECT_EQ(out, "{2001 R2-D2 [] [NEWHOPE delete] Astromech <nil>}{3000 12.5 [] []}");
}

// An interface's or union's value admits its own records only, at compile
// time, and reads back as the record's type alone.
static_assert(std::is_constructible_v<SearchResult, std::shared_ptr<const Starship>>);
// Starship belongs to the union SearchResult but does not implement the interface Character, so
// the same pointer is accepted above and rejected here.
static_assert(!std::is_constructible_v<Character, std::shared_ptr<const Starship>>);

TEST(OutputModelTest, AbstractValueReadsAsItsRecordsType) {
  const Character artoo = Seeded().artoo;
  // Stops the test on failure, because the checks below make sense only for a value that is
  // present.
  ASSERT_TRUE(artoo.HasValue());
  EXPECT_EQ(artoo.Type(), Droid::kObjectType);
  // Get returns a plain pointer to the very record that was put in, not to a copy; asking for
  // another type gives null, even if that type also implements the interface.
  EXPECT_EQ(artoo.Get<Droid>(), Seeded().artoo.get());
  EXPECT_EQ(artoo.Get<Human>(), nullptr);
  // Share gives the same record as a shared pointer, and follows the same rule for a type that
  // does not match.
  EXPECT_EQ(artoo.Share<Droid>(), Seeded().artoo);
  EXPECT_EQ(artoo.Share<Human>(), nullptr);
  // A typed but null pointer makes an empty value, the same construction as the gap in Luke's
  // friends list.
  const Character none = std::shared_ptr<const Human>();
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Get<Human>(), nullptr);
}

TEST(OutputModelTest, EnumNamesBothWays) {
  EXPECT_EQ(EpisodeName(Episode::delete_), "delete");
  // A number outside the enum has no name, and the lookup answers an empty text instead of
  // failing.
  EXPECT_EQ(EpisodeName(static_cast<Episode>(9)), "");
  EXPECT_EQ(ParseEpisode("JEDI"), Episode::JEDI);
  // Parsing takes the names of the schema, not those of C++: "delete" is the value's name, and the
  // enumerator's spelling with the underscore is unknown.
  EXPECT_EQ(ParseEpisode("delete_"), std::nullopt);
}

}  // namespace
}  // namespace orv::output
