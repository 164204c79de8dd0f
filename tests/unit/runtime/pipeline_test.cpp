/*
 * Drives RunField for a single nested field and checks both the JSON it yields and the errors it
 * records. FieldRun sets up the parent field's context; its Run method supplies a step that
 * behaves as the chosen Answer and a marshaler that inspects the context. The same cases run with
 * and without middleware, which must make no difference when it merely passes the step through.
 * Each run uses a new FieldRun, because recorded errors accumulate in its response.
 */
#include "runtime/pipeline.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gql/language/parser.h"
#include "runtime/context.h"
#include "runtime/marshal.h"
#include "support/arena.h"

namespace orv::runtime {
namespace {

// What a field's step does.
enum class Answer { kValue, kError, kErrorAndValue, kNothing, kNothingAfterAnError, kFailure };

// The field `name` below `h` of "{ h: human { name } }", run through RunField
// with or without a field middleware that passes every field through. The
// recover function answers with the failure's text.
class FieldRun {
 public:
  explicit FieldRun(FieldMiddleware middleware)
      : document_(gql::ParseQuery("{ h: human { name } }").document),
        response_({}, [](const Context&, std::exception_ptr failure) {
          // An exception_ptr can be examined only by rethrowing it; this turns the "boom" thrown
          // by the step into an error with the same text.
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            return GqlError(e.what());
          }
        }) {
    // These pointers lead into the parsed document, which document_ keeps alive.
    const auto* human = document_->Operations()[0]->selections[0]->As<gql::Field>();
    human_.field = human;
    name_.field = human->selections[0]->As<gql::Field>();
    human_context_.field = &human_;
    operation_.field_middleware = std::move(middleware);
    Context root;
    root.operation = &operation_;
    root.response = &response_;
    root.arena = &arena_;
    // Places the context at the human field, so that the path of the field below it becomes h,
    // name; the alias is used, not the field's own name.
    ctx_ = root.WithField(human_context_);
  }

  // The field's marshaled JSON; the marshaler checks that the context holds
  // the value it marshals.
  std::string Run(Answer answer, bool non_null) {
    FieldContext context;
    context.field = &name_;
    auto step = [&](const Context& c, const FieldContext&) -> Resolved<std::string> {
      switch (answer) {
        case Answer::kValue:
          return {std::string("x")};
        case Answer::kError:
          return {std::nullopt, GqlError("bad")};
        case Answer::kErrorAndValue:
          return {std::string("x"), GqlError("bad")};
        case Answer::kNothing:
          // No value and no error: falls through to the empty result after the switch.
          break;
        case Answer::kNothingAfterAnError:
          // Recorded through the context the step was given, so the error lands at the field's own
          // path, although the step returns none.
          RecordError(c, GqlError("inner"));
          break;
        case Answer::kFailure:
          throw std::runtime_error("boom");
      }
      return {};
    };
    auto marshal = [&](const Context& c, const std::string& value) {
      EXPECT_EQ(c.field, &context);
      // Compares addresses, not text: the context must refer to the very value being marshaled.
      EXPECT_EQ(context.result.As<std::string>(), &value);
      return MarshalString(*c.arena, value);
    };
    std::string json;
    AppendJson(json, RunField<std::string>(ctx_, context, non_null, step, marshal));
    return json;
  }

  // The recorded messages; each must stand at the field's path.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    // Checks the path here, so every test that reads the messages also verifies where they were
    // recorded.
    for (const GqlError& error : response_.Errors()) {
      EXPECT_EQ(error.path, (Path{"h", "name"})) << error.message;
      messages.push_back(error.message);
    }
    return messages;
  }

 private:
  std::shared_ptr<const gql::Document> document_;
  gql::CollectedField human_, name_;
  FieldContext human_context_;
  OperationContext operation_;
  ResponseContext response_;
  support::Arena arena_;
  Context ctx_;
};

// Calls the step once and hands its outcome on unchanged.
FieldOutcome PassThrough(const Context& ctx, FieldStep step) {
  return step(ctx);
}

TEST(RunFieldTest, AnswersWithAndWithoutMiddlewareAlike) {
  struct Case {
    Answer answer;
    bool non_null;
    std::string_view json;
    std::vector<std::string> messages;
  };
  // A missing value in a non-null field adds "must not be null" only if no error stands at that
  // path yet; thus kNothing gives that message and kNothingAfterAnError just "inner".
  const Case cases[] = {
      {Answer::kValue, false, R"("x")", {}},
      {Answer::kValue, true, R"("x")", {}},
      {Answer::kError, false, "null", {"bad"}},
      // The error wins over a value given with it.
      {Answer::kErrorAndValue, true, "null", {"bad"}},
      {Answer::kNothing, false, "null", {}},
      {Answer::kNothing, true, "null", {"must not be null"}},
      // An error already at the field's path stands alone.
      {Answer::kNothingAfterAnError, true, "null", {"inner"}},
      {Answer::kNothingAfterAnError, false, "null", {"inner"}},
      {Answer::kFailure, true, "null", {"boom"}},
  };
  for (const Case& c : cases) {
    for (const bool with_middleware : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "case " << (&c - cases) << ", middleware " << with_middleware);
      // An empty FieldMiddleware means that none is installed.
      FieldRun run(with_middleware ? FieldMiddleware(PassThrough) : FieldMiddleware());
      EXPECT_EQ(run.Run(c.answer, c.non_null), c.json);
      EXPECT_EQ(run.Messages(), c.messages);
    }
  }
}

TEST(RunFieldTest, AMiddlewareValueOfAnotherTypeFailsTheField) {
  // Static, so it outlives the middleware call and the lambda needs no capture.
  static const int kOther = 1;
  FieldRun run([](const Context&, FieldStep) {
    FieldOutcome outcome;
    // The int replaces the string RunField expects. The step is never called, so Answer::kValue
    // below has no effect on the outcome.
    outcome.value = RawResult::Of(kOther);
    return outcome;
  });
  EXPECT_EQ(run.Run(Answer::kValue, false), "null");
  EXPECT_THAT(run.Messages(), testing::ElementsAre(testing::StartsWith("unexpected result type ")));
}

}  // namespace
}  // namespace orv::runtime
