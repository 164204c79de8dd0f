/*
 * Leaf values become nodes for the answer. Numbers are formatted on the stack and copied into the
 * context's arena, while an enum value yields a pointer into its caller's table. A value that
 * cannot be written records a field error and gives Null().
 */
#include "runtime/values.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "runtime/messages.h"

namespace orv::runtime {
namespace {

// The digits lie in the caller's stack buffer, gone once it returns, so the node is made over an
// arena copy.
const Marshaled* CopiedNumber(const Context& ctx, const char* begin, const char* end) {
  const auto size = static_cast<size_t>(end - begin);
  char* text = static_cast<char*>(ctx.arena->Allocate(size, 1));
  std::memcpy(text, begin, size);
  return ctx.arena->New<JsonText>(std::string_view(text, size));
}

}  // namespace

const Marshaled* MarshalInt(const Context& ctx, int32_t value) {
  // The longest value, -2147483648, takes 11 characters, so to_chars always has room.
  char buffer[16];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return CopiedNumber(ctx, buffer, end.ptr);
}

const Marshaled* MarshalFloat(const Context& ctx, double value) {
  if (!std::isfinite(value)) {
    std::string_view text = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
    RecordError(ctx, GqlError(fmt::format(messages::kNotFinite, text)));
    return Null();
  }
  char buffer[32];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return CopiedNumber(ctx, buffer, end.ptr);
}

const Marshaled* MarshalEnum(const Context& ctx, std::string_view enum_name, size_t index,
                             std::span<const JsonText> names) {
  // The result points into the table itself, so `names` must outlive it.
  if (index < names.size()) return &names[index];
  RecordError(ctx, GqlError(fmt::format(messages::kNotAnEnumValue, index, enum_name)));
  return Null();
}

const Marshaled* MarshalWritten(const Context& ctx, const support::Result<std::string>& written) {
  if (written.error) {
    RecordError(ctx, GqlError(written.error->Message()));
    return Null();
  }
  return MarshalString(*ctx.arena, written.value);
}

const Marshaled* NullInNonNull(const Context& ctx) {
  RecordError(ctx, GqlError(std::string(messages::kMustNotBeNull)));
  return Null();
}

}  // namespace orv::runtime
