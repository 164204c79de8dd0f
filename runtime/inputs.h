#pragma once

// The input side of a generated schema: the decoders that turn an argument's
// raw value into its C++ value. A decoder is a type with a static Decode(ctx,
// raw) -> Fallible<Type>; the generated code names one per argument by
// composing these (ListOf<NullableOf<IntInput>>) with its own for enums,
// input objects and custom scalars. Arguments reach the decoders after
// validation and variable coercion, so that most of their errors are a
// backstop; a custom scalar's codec refusing a literal is the usual one. Each
// error is bound to the position inside the argument (Context::WithPath).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gql/execution/raw_value.h"
#include "runtime/context.h"
#include "runtime/omittable.h"
#include "runtime/pipeline.h"
#include "support/error.h"

namespace orv::runtime {

// A decoded value, and a decoder's error. Made by assignment: GCC 12 sees
// the strings of a moved empty error as uninitialized otherwise.
template <class T>
Fallible<T> Decoded(T value) {
  Fallible<T> out;
  out.value = std::move(value);
  return out;
}
template <class T>
Fallible<T> Refused(std::optional<GqlError>&& error) {
  Fallible<T> out;
  out.error = std::move(error);
  return out;
}

// The built-in scalars as argument values: Int a 32-bit integer, Float a
// double (an integer too; both also from a text that reads as one, which
// variable coercion lets through), Boolean a truth value, ID and String a
// text (ID also an integer, written in decimal).
struct IntInput {
  using Type = int32_t;
  static Fallible<int32_t> Decode(const Context& ctx, const gql::RawValue& v);
};
struct FloatInput {
  using Type = double;
  static Fallible<double> Decode(const Context& ctx, const gql::RawValue& v);
};
struct BooleanInput {
  using Type = bool;
  static Fallible<bool> Decode(const Context& ctx, const gql::RawValue& v);
};
struct IDInput {
  using Type = std::string;
  static Fallible<std::string> Decode(const Context& ctx, const gql::RawValue& v);
};
struct StringInput {
  using Type = std::string;
  static Fallible<std::string> Decode(const Context& ctx, const gql::RawValue& v);
};

// Errors at the current position.
GqlError CannotBeNull(const Context& ctx);
GqlError MustBeDefined(const Context& ctx);

// A type that allows null: nullopt for null, else the inner type's value.
template <class Inner>
struct NullableOf {
  using Type = std::optional<typename Inner::Type>;
  static Fallible<Type> Decode(const Context& ctx, const gql::RawValue& v) {
    if (v.IsNull()) return {};
    Fallible<typename Inner::Type> inner = Inner::Decode(ctx, v);
    if (inner.error) return Refused<Type>(std::move(inner.error));
    return Decoded<Type>(std::move(inner.value));
  }
};

// A non-null type: null is refused.
template <class Inner>
struct NonNullOf {
  using Type = typename Inner::Type;
  static Fallible<Type> Decode(const Context& ctx, const gql::RawValue& v) {
    if (v.IsNull()) return Refused<Type>(CannotBeNull(ctx));
    return Inner::Decode(ctx, v);
  }
};

// A list: each element at its index; a value that is not a list stands for
// the list of that one value.
template <class Item>
struct ListOf {
  using Type = std::vector<typename Item::Type>;
  static Fallible<Type> Decode(const Context& ctx, const gql::RawValue& v) {
    Fallible<Type> out;
    if (v.GetKind() != gql::RawValue::Kind::kList) {
      Fallible<typename Item::Type> item = Item::Decode(ctx, v);
      if (item.error) return Refused<Type>(std::move(item.error));
      out.value.push_back(std::move(item.value));
      return out;
    }
    const gql::RawList& items = v.AsList();
    out.value.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      PathContext position;
      position.index = static_cast<int64_t>(i);
      position.has_index = true;
      Fallible<typename Item::Type> item = Item::Decode(ctx.WithPath(position), items[i]);
      if (item.error) return Refused<Type>(std::move(item.error));
      out.value.push_back(std::move(item.value));
    }
    return out;
  }
};

// The value of argument `name` of a field's decoded arguments, decoded at
// the argument's position. An argument that is absent (neither given nor
// defaulted) is the empty value of a nullable type and refused for a
// non-null one.
template <class Decoder>
Fallible<typename Decoder::Type> ArgumentValue(const Context& ctx, const ArgumentMap& args,
                                               std::string_view name, bool non_null) {
  PathContext position;
  position.name = name;
  const Context at = ctx.WithPath(position);
  const gql::RawValue* given = args.Find(name);
  if (given == nullptr) {
    if (non_null) return Refused<typename Decoder::Type>(MustBeDefined(at));
    return {};
  }
  return Decoder::Decode(at, *given);
}

// The arguments of a field as they are, for the resolving step to decode.
ArgumentMap KeepRawArguments(const gql::RawArgs& raw);

// The members of an input object's value, or null with the error set when
// the value is no object of `type_name` or names a field outside `fields`.
const gql::RawMap* InputObjectMembers(const Context& ctx, const gql::RawValue& v,
                                      std::string_view type_name,
                                      std::span<const std::string_view> fields,
                                      std::optional<GqlError>& error);

// Reads the fields of an input object's value into its record, one after
// another, until one fails: its error is kept in `error` and the fields after
// it are left alone.
class InputFieldReader {
 public:
  InputFieldReader(const Context& ctx, const gql::RawMap& members, std::optional<GqlError>& error)
      : ctx_(ctx), members_(members), error_(error) {}

  // The field `name` into `slot`: the value given, else the default
  // (make_default() -> gql::RawValue, or nullptr for none). A non-null field
  // refuses null and needs a value or a default; a nullable one (an
  // Omittable slot) keeps absent and null apart.
  template <class Decoder>
  void Field(std::string_view name, gql::RawValue (*make_default)(), typename Decoder::Type& slot) {
    if (error_) return;
    PathContext position;
    position.name = name;
    const Context at = ctx_.WithPath(position);
    std::optional<gql::RawValue> given = Given(name, make_default);
    if (!given) {
      error_ = MustBeDefined(at);
    } else if (given->IsNull()) {
      error_ = CannotBeNull(at);
    } else {
      Fallible<typename Decoder::Type> decoded = Decoder::Decode(at, *given);
      error_ = std::move(decoded.error);
      slot = std::move(decoded.value);
    }
  }
  template <class Decoder>
  void Field(std::string_view name, gql::RawValue (*make_default)(),
             Omittable<typename Decoder::Type>& slot) {
    if (error_) return;
    PathContext position;
    position.name = name;
    const Context at = ctx_.WithPath(position);
    std::optional<gql::RawValue> given = Given(name, make_default);
    if (!given) return;
    if (given->IsNull()) {
      slot = Omittable<typename Decoder::Type>::Null();
      return;
    }
    Fallible<typename Decoder::Type> decoded = Decoder::Decode(at, *given);
    error_ = std::move(decoded.error);
    if (!error_) slot = std::move(decoded.value);
  }

 private:
  std::optional<gql::RawValue> Given(std::string_view name, gql::RawValue (*make_default)()) const {
    if (const gql::RawValue* given = members_.Find(name)) return *given;
    if (make_default != nullptr) return make_default();
    return std::nullopt;
  }

  const Context& ctx_;
  const gql::RawMap& members_;
  std::optional<GqlError>& error_;
};

GqlError NotAValidEnum(const Context& ctx, const gql::RawValue& v, std::string_view type_name);
// An enum's value: a name that parse(name) -> std::optional<E> knows, as the
// schema writes it (variable coercion gives a name in any letter case so).
template <class E, class Parse>
Fallible<E> DecodeEnum(const Context& ctx, const gql::RawValue& v, std::string_view type_name,
                       Parse&& parse) {
  if (v.GetKind() == gql::RawValue::Kind::kString) {
    if (std::optional<E> value = parse(v.AsString())) return Decoded<E>(*value);
  }
  return Refused<E>(NotAValidEnum(ctx, v, type_name));
}

// A custom scalar's value through the codec the schema's settings name,
// parse(raw) -> support::Result<T>: its refusal is the error at the position.
template <class T, class Parse>
Fallible<T> DecodeCustom(const Context& ctx, const gql::RawValue& v, Parse&& parse) {
  auto parsed = parse(v);
  if (parsed.error) return Refused<T>(InputError(ctx, parsed.error->Message()));
  return Decoded<T>(std::move(parsed.value));
}

// A custom scalar's answer written by the codec's write(value) ->
// support::Result<std::string>: its refusal is the field's error.
template <class T, class Write>
Resolved<std::string> WrittenOf(support::Result<T>&& found, Write&& write) {
  if (found.error) return ResolvedOf(support::Result<std::string>{{}, std::move(found.error)});
  return ResolvedOf(write(found.value));
}
template <class T, class Write>
Resolved<std::optional<std::string>> WrittenOf(support::Result<std::optional<T>>&& found,
                                               Write&& write) {
  if (found.error || !found.value.has_value()) {
    return ResolvedOf(
        support::Result<std::optional<std::string>>{std::nullopt, std::move(found.error)});
  }
  support::Result<std::string> text = write(*found.value);
  return ResolvedOf(
      support::Result<std::optional<std::string>>{std::move(text.value), std::move(text.error)});
}

// A codec's refusal of a value, or none.
template <class T>
std::optional<std::string> Refusal(const support::Result<T>& parsed) {
  if (parsed.error) return parsed.error->Message();
  return std::nullopt;
}

// A raw object value of members, for the defaults the generated code writes.
gql::RawValue RawObject(std::initializer_list<std::pair<std::string_view, gql::RawValue>> members);

}  // namespace orv::runtime
