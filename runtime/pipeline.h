#pragma once

// The shared shapes of the execution layer: the per-field pipeline, field
// context builders, argument decoding, the selection-set executor of an
// object type and the list marshaler. The generated functions are the few
// lines that fill in their points (names, flags, resolving step, marshaler).

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"
#include "runtime/collect_cache.h"
#include "runtime/complexity.h"
#include "runtime/context.h"
#include "runtime/executable_schema.h"
#include "runtime/fan_out.h"
#include "runtime/marshal.h"
#include "runtime/messages.h"
#include "support/arena.h"
#include "support/error.h"

namespace orv::runtime {

// Fields and list elements deeper than this are not resolved: fragments let a
// query nest selection sets without the bound the parser puts on one text,
// and every level costs stack.
inline constexpr uint32_t kMaxFieldDepth = 512;

// What a resolving step yields: a raw value or nothing, and an error or none.
template <class T>
struct Resolved {
  std::optional<T> value;
  std::optional<GqlError> error;

  Resolved() {}
  Resolved(std::optional<T> v,  // NOLINT(google-explicit-constructor)
           std::optional<GqlError> e = std::nullopt)
      : value(std::move(v)), error(std::move(e)) {}
};

// A resolver's answer as the resolving step yields it: the error's message
// is both the error's and its cause.
template <class T>
Resolved<T> ResolvedOf(support::Result<T>&& found) {
  Resolved<T> resolved{std::move(found.value), std::nullopt};
  if (found.error) {
    resolved.error.emplace(found.error->Message());
    resolved.error->cause = found.error->Message();
    resolved.value.reset();
  }
  return resolved;
}

// The field context of a field's fixed facts; parent, index and result stay
// empty until the field runs.
inline FieldContext MakeFieldContext(std::string_view object, const gql::CollectedField& field,
                                     bool is_method, bool is_resolver, ChildLookup child) {
  FieldContext context;
  context.object = object;
  context.field = &field;
  context.is_method = is_method;
  context.is_resolver = is_resolver;
  context.child = child;
  return context;
}
// The same as the result of a builder that cannot fail, made in place.
inline FieldContextResult MakeBuilt(std::string_view object, const gql::CollectedField& field,
                                    bool is_method, bool is_resolver, ChildLookup child) {
  FieldContextResult built;
  built.context.object = object;
  built.context.field = &field;
  built.context.is_method = is_method;
  built.context.is_resolver = is_resolver;
  built.context.child = child;
  return built;
}

// The collection scope of the running operation.
inline gql::CollectScope ScopeOf(const Context& ctx) {
  if (ctx.operation == nullptr) return {};
  return {ctx.operation->document.get(), &ctx.operation->variables};
}

// The collected fields of an object's selections for the object type whose
// executor table is `type` (a key; `definition` finds the fields'
// definitions): the ones kept in the document's memo when the selections
// have a slot there, else collected for this execution (once per
// selections and type, through the execution's collect cache).
std::span<const gql::CollectedField> CollectSlow(const Context& ctx,
                                                 const gql::MergedSelections& selections,
                                                 const void* type,
                                                 std::span<const std::string_view> implementors,
                                                 const gql::TypeDefinition* definition);
inline std::span<const gql::CollectedField> CollectObjectFields(
    const Context& ctx, const gql::MergedSelections& selections, const void* type,
    std::span<const std::string_view> implementors, const gql::TypeDefinition* definition) {
  if (selections.slot != nullptr) {
    const gql::CollectEntry* known = selections.slot->Find(type, definition);
    if (known != nullptr && !known->per_execution) return known->fields;
  }
  return CollectSlow(ctx, selections, type, implementors, definition);
}

// The decoded arguments kept for a field of a document's memo, if any.
inline const ArgumentMap* KeptArguments(const gql::CollectedField& field) {
  if (field.selections.slot == nullptr) return nullptr;
  return static_cast<const ArgumentMap*>(
      field.selections.slot->arguments.load(std::memory_order_acquire));
}
// Keeps the decoded arguments of a field of a document's memo when they are
// the same in every execution (no variable in them).
void KeepArguments(const Context& ctx, const gql::CollectedField& field, const ArgumentMap& args);

// The builder of a field with arguments: pushes the context so that the
// field's path is known, builds the raw argument map and decodes it with
// decode(ctx, raw) -> Fallible<ArgumentMap>. A decoding error is recorded
// and returned; a failure is recovered at the field, recorded and returned.
// Arguments that the document's memo keeps are read from there: building
// and decoding them again would give the same map and record nothing.
using ArgumentDecode = FunctionRef<Fallible<ArgumentMap>(const Context&, const gql::RawArgs&)>;
FieldContextResult BuildWithArguments(const Context& ctx, FieldContextResult result,
                                      ArgumentDecode decode);

// The argument decoder of a field with one argument: the decoded value of
// `name` (decode_value(ctx, raw) -> Fallible<V>, inside a path context at
// the argument), or `absent` when the raw map lacks it.
template <class V, class DecodeValue>
Fallible<ArgumentMap> DecodeArgument(const Context& ctx, const gql::RawArgs& raw,
                                     std::string_view name, DecodeValue&& decode_value, V absent) {
  auto stored = [](V&& value) {
    if constexpr (std::is_same_v<V, bool>) {
      return gql::RawValue::Bool(value);
    } else {
      return gql::RawValue::String(std::string(std::move(value)));
    }
  };
  Fallible<ArgumentMap> result;
  if (const gql::RawValue* given = raw.Find(name)) {
    PathContext position;
    position.name = name;
    Fallible<V> decoded = decode_value(ctx.WithPath(position), *given);
    if (decoded.error) {
      result.error = std::move(decoded.error);
      return result;
    }
    result.value.Set(name, stored(std::move(decoded.value)));
  } else {
    result.value.Set(name, stored(std::move(absent)));
  }
  return result;
}

// Binds a decoder's error to the current path.
inline GqlError InputError(const Context& ctx, std::string message) {
  return GqlError(std::move(message), CurrentPath(ctx));
}

// What RunField's typed steps come to: resolve(ctx, field context) yields
// the raw value (kept by the caller) or an error; complete(ctx, raw value)
// marshals a value that a step or a middleware handed on.
using FieldResolve = FunctionRef<FieldOutcome(const Context&, const FieldContext&)>;
using FieldComplete = FunctionRef<const Marshaled*(const Context&, RawResult)>;

// The field pipeline without its value's type: push the field context, then
// under failure capture resolve through the field middleware and complete
// the field. The answer's error is recorded; a missing value is the null
// value, and for a non-null field an error unless one is already recorded
// at its path; a value is kept as the context's result and completed.
// Never yields nothing: a failed field is the null value.
const Marshaled* RunResolvedField(const Context& ctx, FieldContext& context, bool non_null,
                                  FieldResolve resolve, FieldComplete complete);

// A raw value of another type than the field's, handed on by a middleware.
[[noreturn]] void ThrowUnexpectedResultType(RawResult value, const std::type_info& expected);

// The T that a raw value holds; a middleware's value of another type is a
// failure of the field.
template <class T>
const T& ValueOf(RawResult value) {
  const T* typed = value.template As<T>();
  if (typed == nullptr) ThrowUnexpectedResultType(value, typeid(T));
  return *typed;
}

// The field pipeline of a value of type T: step(ctx, field context) ->
// Resolved<T> is the resolving step, marshal(ctx, const T&) the marshaler.
// Only the typed ends are made per field; the rest is RunResolvedField's.
template <class T, class Step, class Marshal>
const Marshaled* RunField(const Context& ctx, FieldContext& context, bool non_null, Step&& step,
                          Marshal&& marshal) {
  std::optional<T> raw;
  auto resolve = [&](const Context& current, const FieldContext& self) -> FieldOutcome {
    Resolved<T> resolved = step(current, self);
    if (resolved.value.has_value()) raw.emplace(std::move(*resolved.value));
    return FieldOutcome{raw.has_value() ? RawResult::Of(*raw) : RawResult(),
                        std::move(resolved.error)};
  };
  auto complete = [&](const Context& current, RawResult value) -> const Marshaled* {
    return marshal(current, ValueOf<T>(value));
  };
  return RunResolvedField(ctx, context, non_null, resolve, complete);
}

// RunField for a field whose builder may have failed: its null value at once.
template <class T, class Step, class Marshal>
const Marshaled* RunField(const Context& ctx, FieldContextResult&& built, bool non_null,
                          Step&& step, Marshal&& marshal) {
  if (built.error) return Null();
  return RunField<T>(ctx, built.context, non_null, std::forward<Step>(step),
                     std::forward<Marshal>(marshal));
}

// A root field: step runs inside the root field middleware, with the root
// field context in its context and a failure capture of its own.
template <class Step>
const Marshaled* RunRootField(const Context& ctx, std::string_view object,
                              const gql::CollectedField& field, Step&& step) {
  RootFieldContext root{object, &field};
  Context root_ctx = ctx.WithRootField(root);
  auto wrapped = [&](const Context& given) -> const Marshaled* {
    try {
      return step(given);
    } catch (...) {
      RecordError(given, RecoverAtField(given, std::current_exception()));
      return Null();
    }
  };
  try {
    return CallRootFieldMiddleware(root_ctx, wrapped);
  } catch (...) {
    // A failing middleware must not take its siblings (or a task) down.
    RecordError(root_ctx, RecoverAtField(root_ctx, std::current_exception()));
    return Null();
  }
}

// The failure of a selection set that meets a name its type lacks.
[[noreturn]] void ThrowUnknownField(std::string_view name);

// Calls a marshaler: a member of owner, or a callable (ctx, sel, value).
template <class Owner, class Marshal, class T>
const Marshaled* CallMarshal(const Owner& owner, Marshal marshal, const Context& ctx,
                             const gql::MergedSelections& sel, const T& value) {
  if constexpr (std::is_member_function_pointer_v<Marshal>) {
    return (owner.*marshal)(ctx, sel, value);
  } else {
    return marshal(ctx, sel, value);
  }
}

// The pipeline of a field whose context is built in place and whose value
// is a leaf: get() is the resolving step, marshal a marshaler of owner's or
// a callable (ctx, sel, value).
template <class Owner, class Get, class Marshal>
const Marshaled* LeafField(const Owner& owner, const Context& ctx, const gql::CollectedField& field,
                           std::string_view object, bool is_method, std::string_view leaf_type,
                           bool non_null, Get&& get, Marshal marshal) {
  using T = std::decay_t<std::invoke_result_t<Get&>>;
  FieldContext context =
      MakeFieldContext(object, field, is_method, false, ChildLookup::Leaf(leaf_type));
  return RunField<T>(
      ctx, context, non_null,
      [&](const Context&, const FieldContext&) {
        return Resolved<T>{get(), std::nullopt};
      },
      [&](const Context& c, const T& value) {
        return CallMarshal(owner, marshal, c, field.selections, value);
      });
}

// The pipeline of a field with a context builder of its own: get(field
// context) is the resolving step.
template <class Owner, class Get, class Marshal>
const Marshaled* BuiltField(const Owner& owner, const Context& ctx,
                            const gql::CollectedField& field, FieldContextResult&& built,
                            bool non_null, Get&& get, Marshal marshal) {
  using T = std::decay_t<std::invoke_result_t<Get&, const FieldContext&>>;
  return RunField<T>(
      ctx, std::move(built), non_null,
      [&](const Context&, const FieldContext& self) {
        return Resolved<T>{get(self), std::nullopt};
      },
      [&](const Context& c, const T& value) {
        return CallMarshal(owner, marshal, c, field.selections, value);
      });
}

// The pipeline of a field whose value the record holds, with a context
// builder of its own, build(field): `value` is the raw value (the member,
// or for a nullable member, a list or any other value its address), marshal
// a marshaler of owner's. The same code serves every field of one value type
// and marshaler type, so a schema's many fields add no code of their own:
// each field's entry is only this call.
template <class Owner>
using FieldBuilder = FieldContextResult (Owner::*)(const Context&,
                                                   const gql::CollectedField&) const;
template <class Owner, class T>
const Marshaled* StoredField(
    const Owner& owner, const Context& ctx, const gql::CollectedField& field,
    FieldBuilder<Owner> build, bool non_null, T value,
    const Marshaled* (Owner::*marshal)(const Context&, const gql::MergedSelections&, T) const) {
  FieldContextResult built = (owner.*build)(ctx, field);
  if (built.error) return Null();
  auto resolve = [&](const Context&, const FieldContext&) -> FieldOutcome {
    return FieldOutcome{RawResult::Of(value)};
  };
  auto complete = [&](const Context& current, RawResult raw) -> const Marshaled* {
    return (owner.*marshal)(current, field.selections, ValueOf<T>(raw));
  };
  return RunResolvedField(ctx, built.context, non_null, resolve, complete);
}
// The same for a value held by address whose marshaler takes it by reference.
template <class Owner, class T>
const Marshaled* StoredField(const Owner& owner, const Context& ctx,
                             const gql::CollectedField& field, FieldBuilder<Owner> build,
                             bool non_null, const T* value,
                             const Marshaled* (Owner::*marshal)(const Context&,
                                                                const gql::MergedSelections&,
                                                                const T&) const) {
  FieldContextResult built = (owner.*build)(ctx, field);
  if (built.error) return Null();
  auto resolve = [&](const Context&, const FieldContext&) -> FieldOutcome {
    return FieldOutcome{RawResult::Of(value)};
  };
  auto complete = [&](const Context& current, RawResult raw) -> const Marshaled* {
    return (owner.*marshal)(current, field.selections, *ValueOf<const T*>(raw));
  };
  return RunResolvedField(ctx, built.context, non_null, resolve, complete);
}

// One field of an object type's descriptor table, which the selection-set
// executor, the child-field lookups and the complexity estimates read: its
// name; whether a null answer makes the whole object null; its resolver
// (Owner::resolve(ctx, field, object), without the object for a root
// type's fields); its context builder for child-field lookups (none for a
// type whose lookups are tabled elsewhere); its complexity estimate from the
// configured function (none: no estimate).
template <class Owner, class Object>
struct FieldResolver {
  using Type = const Marshaled* (Owner::*)(const Context&, const gql::CollectedField&,
                                           const Object&) const;
};
template <class Owner>
struct FieldResolver<Owner, void> {
  using Type = const Marshaled* (Owner::*)(const Context&, const gql::CollectedField&) const;
};

template <class Owner, class Object>
struct ObjectField {
  std::string_view name;
  bool non_null;
  typename FieldResolver<Owner, Object>::Type resolve;
  FieldContextResult (Owner::*build)(const Context&, const gql::CollectedField&) const = nullptr;
  ComplexityEstimate (*complexity)(const Owner&, int64_t child_complexity,
                                   const gql::RawArgs& raw_args) = nullptr;
};

// An object type's descriptor: its name, its __typename answer, the type
// names it satisfies, and its fields. Object is the raw value its fields
// resolve from, void for a root type.
template <class Owner, class Object>
struct ObjectType {
  using OwnerType = Owner;

  std::string_view name;
  const JsonText* typename_json;
  std::span<const std::string_view> implementors;
  std::span<const ObjectField<Owner, Object>> fields;

  const ObjectField<Owner, Object>* Find(std::string_view field_name) const {
    for (const ObjectField<Owner, Object>& candidate : fields) {
      if (candidate.name == field_name) return &candidate;
    }
    return nullptr;
  }
};

// The selection-set executor of an object: collect, run each field on the
// calling thread in order, and answer null when a non-null field is null.
template <class Owner, class Object>
const Marshaled* ExecuteObject(const Owner& owner, const Context& ctx,
                               const gql::MergedSelections& selections,
                               const gql::TypeDefinition* definition,
                               const ObjectType<Owner, Object>& type, const Object& object) {
  std::span<const gql::CollectedField> fields =
      CollectObjectFields(ctx, selections, &type, type.implementors, definition);
  FieldSet* set = FieldSet::New(*ctx.arena, fields);
  int invalids = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const gql::CollectedField& field = fields[i];
    std::string_view name = field.Name();
    if (name == "__typename") {
      set->Set(i, type.typename_json);
      continue;
    }
    const ObjectField<Owner, Object>* entry = type.Find(name);
    if (entry == nullptr) ThrowUnknownField(name);
    const Marshaled* value = (owner.*(entry->resolve))(ctx, field, object);
    set->Set(i, value);
    if (entry->non_null && IsNull(value)) ++invalids;
  }
  set->Dispatch(ctx);
  if (invalids > 0) return Null();
  return set;
}

// The selection-set executor of a query's root: __typename answered at
// once; __schema and __type run at once through introspect(ctx, field),
// each as a root field; every other field of the table runs as a delayed
// root field, so that several run concurrently, in the order of the
// selections. A null non-null root field makes the whole data null.
template <class Owner, class Introspect>
const Marshaled* ExecuteRoot(const Owner& owner, const Context& ctx,
                             const gql::MergedSelections& selections,
                             const gql::TypeDefinition* definition,
                             const ObjectType<Owner, void>& type, Introspect&& introspect) {
  std::span<const gql::CollectedField> fields =
      CollectObjectFields(ctx, selections, &type, type.implementors, definition);
  FieldContext root;
  root.object = type.name;
  Context root_ctx = ctx.WithField(root);
  FieldSet* set = FieldSet::New(*ctx.arena, fields);
  bool non_null = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const gql::CollectedField& field = fields[i];
    std::string_view name = field.Name();
    if (name == "__typename") {
      set->Set(i, type.typename_json);
    } else if (const ObjectField<Owner, void>* entry = type.Find(name)) {
      non_null = non_null || entry->non_null;
      set->AddDelayed(*ctx.arena, i, [&owner, &type, entry, &field](const Context& c) {
        return RunRootField(c, type.name, field, [&](const Context& root_field_ctx) {
          return (owner.*(entry->resolve))(root_field_ctx, field);
        });
      });
    } else if (name == "__type" || name == "__schema") {
      set->Set(i, RunRootField(root_ctx, type.name, field,
                               [&](const Context& c) { return introspect(c, field); }));
    } else {
      ThrowUnknownField(name);
    }
  }
  set->Dispatch(root_ctx);
  if (non_null) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const ObjectField<Owner, void>* entry = type.Find(fields[i].Name());
      if (entry != nullptr && entry->non_null && IsNull(set->Values()[i])) return Null();
    }
  }
  return set;
}

// The selection-set executor of a mutation's root: __typename answered at
// once, every other field of the table run as a root field to its end
// before the next one begins, in the order of the selections, so that the
// side effects of the mutations happen in the order the document writes
// them. A non-null field that ends null makes the whole root null, and the
// fields after it do not run.
template <class Owner>
const Marshaled* ExecuteSerially(const Owner& owner, const Context& ctx,
                                 const gql::MergedSelections& selections,
                                 const gql::TypeDefinition* definition,
                                 const ObjectType<Owner, void>& type) {
  std::span<const gql::CollectedField> fields =
      CollectObjectFields(ctx, selections, &type, type.implementors, definition);
  FieldContext root;
  root.object = type.name;
  Context root_ctx = ctx.WithField(root);
  FieldSet* set = FieldSet::New(*ctx.arena, fields);
  for (size_t i = 0; i < fields.size(); ++i) {
    const gql::CollectedField& field = fields[i];
    std::string_view name = field.Name();
    if (name == "__typename") {
      set->Set(i, type.typename_json);
      continue;
    }
    const ObjectField<Owner, void>* entry = type.Find(name);
    if (entry == nullptr) ThrowUnknownField(name);
    const Marshaled* value = RunRootField(root_ctx, type.name, field, [&](const Context& c) {
      return (owner.*(entry->resolve))(c, field);
    });
    if (entry->non_null && IsNull(value)) return Null();
    set->Set(i, value);
  }
  return set;
}

// The child-field lookup of fields typed with the object type `Type`
// (an ObjectType whose fields have context builders): the builder of the
// child's name, or an error when the type lacks it.
FieldContextResult NoFieldNamed(std::string_view type_name, const gql::CollectedField& child);
template <const auto& Type>
FieldContextResult LookupChild(const void* owner, const Context& ctx,
                               const gql::CollectedField& child) {
  const auto* entry = Type.Find(child.Name());
  if (entry == nullptr) return NoFieldNamed(Type.name, child);
  using Owner = typename std::remove_cvref_t<decltype(Type)>::OwnerType;
  return (static_cast<const Owner*>(owner)->*(entry->build))(ctx, child);
}

// The complexity estimate of a field of `type`: its configured function's,
// or none.
template <class Owner, class Object>
ComplexityEstimate FieldComplexity(const ObjectType<Owner, Object>& type, const Owner& owner,
                                   std::string_view field_name, int64_t child_complexity,
                                   const gql::RawArgs& raw_args) {
  const ObjectField<Owner, Object>* entry = type.Find(field_name);
  if (entry == nullptr || entry->complexity == nullptr) return {0, false};
  return entry->complexity(owner, child_complexity, raw_args);
}

// The estimate of a configured complexity function, or none when it is not set.
ComplexityEstimate Estimate(const ComplexityFunction<>& function, int64_t child_complexity);
template <class... Args>
ComplexityEstimate Estimate(const ComplexityFunction<Args...>& function, int64_t child_complexity,
                            Args... args) {
  if (!function) return {0, false};
  return {function(child_complexity, args...), true};
}

// What a null element does to its list.
enum class NullElement { kStays, kNullsList };

// The list marshaler: one element context per element (index and result),
// marshal_item(ctx, const Item&) per element, fanned out as `work` says (in
// order on the calling thread for small work). A failing element is
// recorded at its own path and empties the list.
template <class Item, class MarshalItem>
const Marshaled* MarshalList(const Context& ctx, std::span<const Item> items, NullElement nulls,
                             Work work, MarshalItem&& marshal_item) {
  if (items.empty()) return Array::Empty();
  std::span<const Marshaled*> values = ctx.arena->NewArray<const Marshaled*>(items.size());
  std::atomic<bool> failed{false};
  FanOut(ctx, items.size(), work, [&](size_t i, const Context& task_ctx) {
    FieldContext element;
    element.index = static_cast<int64_t>(i);
    element.has_index = true;
    element.result = RawResult::Of(items[i]);
    Context element_ctx = task_ctx.WithField(element);
    try {
      values[i] = marshal_item(element_ctx, items[i]);
    } catch (...) {
      RecordError(element_ctx, RecoverAtField(element_ctx, std::current_exception()));
      failed.store(true, std::memory_order_relaxed);
    }
  });
  if (failed.load(std::memory_order_relaxed)) return Array::Empty();
  if (nulls == NullElement::kNullsList) {
    for (const Marshaled* value : values) {
      if (IsNull(value)) return Null();
    }
  }
  return Array::New(*ctx.arena, values);
}

}  // namespace orv::runtime
