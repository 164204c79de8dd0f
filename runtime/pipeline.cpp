/*
 * Takes a GraphQL field from selection to result: collects the fields of a selection set, decodes
 * arguments into the field's context, then runs the resolver and completes its value. Collected
 * fields and decoded arguments are reused through the execution's collect cache and the memo it
 * may point to. Failures while decoding arguments, resolving or completing are caught here,
 * recorded for the field and answered with an error result or Null(), so one field's failure does
 * not unwind into its caller.
 */
#include "runtime/pipeline.h"

#include <new>

#include "support/text.h"

namespace orv::runtime {

std::span<const gql::CollectedField> CollectSlow(const Context& ctx,
                                                 const gql::MergedSelections& selections,
                                                 const void* type,
                                                 std::span<const std::string_view> implementors,
                                                 const gql::TypeDefinition* definition) {
  CollectCache* cache = ctx.collect_cache;
  std::span<const gql::CollectedField> fields;
  if (cache != nullptr && cache->Find(selections, type, definition, fields)) return fields;
  bool read_variables = false;
  fields = gql::CollectFields(ScopeOf(ctx), selections, implementors, definition, ctx.arena,
                              &read_variables);
  if (cache == nullptr) return fields;
  if (selections.slot != nullptr && cache->memo != nullptr) {
    try {
      std::span<const gql::CollectedField> kept =
          cache->memo->Keep(*selections.slot, type, definition, fields, read_variables);
      // A span other than the one passed in comes from the memo and needs no entry in the cache.
      // If Keep returns the same span, or memory runs out, the cache takes the fields instead.
      if (kept.data() != fields.data() || kept.empty()) return kept;
    } catch (const std::bad_alloc&) {
      // Keeping is an optimisation; the fields of this execution serve.
    }
  }
  cache->Add(selections, type, definition, fields);
  return fields;
}

// Requires field.selections.slot to be set, which BuildWithArguments checks before calling.
// Arguments that read variables are not kept, because their values can differ from one request to
// the next.
void KeepArguments(const Context& ctx, const gql::CollectedField& field, const ArgumentMap& args) {
  gql::CollectMemo* memo = ctx.collect_cache != nullptr ? ctx.collect_cache->memo : nullptr;
  if (memo == nullptr || gql::ArgumentsReadVariables(field.field->arguments)) return;
  try {
    auto* kept = new ArgumentMap(args);
    memo->KeepArguments(
        *field.selections.slot, kept, [](void* value) { delete static_cast<ArgumentMap*>(value); },
        kept->Footprint());
  } catch (const std::bad_alloc&) {
    // Nothing kept: the arguments are decoded again next time.
  }
}

FieldContextResult BuildWithArguments(const Context& ctx, FieldContextResult result,
                                      ArgumentDecode decode) {
  const gql::CollectedField& field = *result.context.field;
  if (const ArgumentMap* kept = KeptArguments(field)) {
    result.context.args = ArgumentMap::Reading(*kept);
    return result;
  }
  Context current = ctx.WithField(result.context);
  try {
    std::span<const gql::InputValueDefinition> definitions;
    if (field.definition != nullptr) definitions = field.definition->arguments;
    gql::RawArgs raw =
        gql::BuildRawArgs(definitions, field.field->arguments,
                          ctx.operation != nullptr ? &ctx.operation->variables : nullptr);
    Fallible<ArgumentMap> decoded = decode(current, raw);
    if (decoded.error) {
      // Has to come before the next line, which moves the error away.
      RecordError(current, *decoded.error);
      result.error = std::move(decoded.error);
      return result;
    }
    result.context.args = std::move(decoded.value);
    if (field.selections.slot != nullptr) KeepArguments(ctx, field, result.context.args);
  } catch (...) {
    GqlError error = RecoverAtField(current, std::current_exception());
    RecordError(current, error);
    result.error = std::move(error);
  }
  return result;
}

ComplexityEstimate Estimate(const ComplexityFunction<>& function, int64_t child_complexity) {
  // The flag tells a missing function from one that computed 0.
  if (!function) return {0, false};
  return {function(child_complexity), true};
}

FieldContextResult NoFieldNamed(std::string_view type_name, const gql::CollectedField& child) {
  FieldContextResult result;
  result.error =
      GqlError(fmt::format(messages::kNoFieldNamed, support::Quote(child.Name()), type_name));
  return result;
}

const Marshaled* RunResolvedField(const Context& ctx, FieldContext& context, bool non_null,
                                  FieldResolve resolve, FieldComplete complete) {
  Context current = ctx.WithField(context);
  try {
    if (context.depth > kMaxFieldDepth) {
      RecordError(current, GqlError(fmt::format(messages::kTooDeep, kMaxFieldDepth)));
      return Null();
    }
    FieldOutcome outcome;
    if (ctx.operation == nullptr || !ctx.operation->field_middleware) {
      outcome = resolve(current, std::as_const(context));
    } else {
      auto step = [&](const Context& given) -> FieldOutcome {
        // A middleware may pass on a context of its own; completion and error recording then use
        // that one. If it never calls step, current stays as it was.
        current = given;
        return resolve(current, std::as_const(context));
      };
      outcome = CallFieldMiddleware(current, step);
    }
    if (outcome.error) {
      RecordError(current, std::move(*outcome.error));
      return Null();
    }
    if (!outcome.value.HasValue()) {
      // An error already recorded at this path accounts for the missing value, so no second
      // message is added. The result is Null() either way.
      if (non_null && !HasErrorAtPath(current, context)) {
        RecordError(current, GqlError(std::string(messages::kMustNotBeNull)));
      }
      return Null();
    }
    // Set before complete runs, so that code reached from there can find the value in the context.
    context.result = outcome.value;
    return complete(current, outcome.value);
  } catch (...) {
    RecordError(current, RecoverAtField(current, std::current_exception()));
    return Null();
  }
}

// The compiler chooses how type_info names are spelled, so the message text can differ between
// platforms.
void ThrowUnexpectedResultType(RawResult value, const std::type_info& expected) {
  throw gql::ExecutionFailure(
      fmt::format(messages::kUnexpectedResultType, value.Type()->name(), expected.name()));
}

void ThrowUnknownField(std::string_view name) {
  throw gql::ExecutionFailure(std::string(messages::kUnknownField) + support::Quote(name));
}

}  // namespace orv::runtime
