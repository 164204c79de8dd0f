#pragma once

// What the generated value marshalers of a schema call: the leaves that are
// not texts or truth values, a null where the schema allows none, and lists
// of any element type.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/fan_out.h"
#include "runtime/marshal.h"
#include "runtime/pipeline.h"
#include "support/error.h"

namespace orv::runtime {

// A 32-bit Int as a JSON number, written into the arena.
const Marshaled* MarshalInt(const Context& ctx, int32_t value);
// A Float as the shortest JSON number that reads back as the same double;
// NaN and the infinities have no JSON form: a field error and null.
const Marshaled* MarshalFloat(const Context& ctx, double value);
// The name of the enumerator at `index` from the enum's table of JSON
// names; an index past the table (a value cast from a number) is a field
// error and null.
const Marshaled* MarshalEnum(const Context& ctx, std::string_view enum_name, size_t index,
                             std::span<const JsonText> names);
// A custom scalar's text as its codec wrote it: a JSON string, or for the
// codec's refusal a field error and null.
const Marshaled* MarshalWritten(const Context& ctx, const support::Result<std::string>& written);
// A null where the schema allows none: the field error at the current path,
// and the null that its nearest nullable parent becomes.
const Marshaled* NullInNonNull(const Context& ctx);

// A list of the schema's values: marshal_item(ctx, const Item&) per element,
// one error and a null list when an element of a non-null item type is null.
template <class Item, class MarshalItem>
const Marshaled* MarshalValues(const Context& ctx, const std::vector<Item>& items,
                               bool non_null_items, Work work, MarshalItem&& marshal_item) {
  return MarshalList(ctx, std::span<const Item>(items),
                     non_null_items ? NullElement::kNullsList : NullElement::kStays, work,
                     std::forward<MarshalItem>(marshal_item));
}
// std::vector<bool> holds no bool to refer to: its elements are copied into
// the arena first.
template <class MarshalItem>
const Marshaled* MarshalValues(const Context& ctx, const std::vector<bool>& items,
                               bool non_null_items, Work work, MarshalItem&& marshal_item) {
  std::span<bool> copied = ctx.arena->NewArray<bool>(items.size());
  for (size_t i = 0; i < items.size(); ++i) copied[i] = items[i];
  return MarshalList(ctx, std::span<const bool>(copied),
                     non_null_items ? NullElement::kNullsList : NullElement::kStays, work,
                     std::forward<MarshalItem>(marshal_item));
}

}  // namespace orv::runtime
