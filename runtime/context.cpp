/*
 * Builds response paths from chains of field contexts and keeps the errors and extensions of a
 * response behind a mutex. RecoverAtField turns an exception into an error with a path;
 * RecordError gives an error a path, passes it through the presenter and appends it to the
 * response. HasErrorAt then tells whether a position has an error, comparing a field chain with
 * the stored paths element by element instead of building its path. Field steps run through the
 * operation's middleware where one is set.
 */
#include "runtime/context.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "runtime/messages.h"
#include "support/failure.h"
#include "support/fd_write.h"

namespace orv::runtime {
namespace {

// The path elements of a field context chain, innermost first.
template <class F>
void ForEachPathElement(const FieldContext* field, F&& f) {
  for (; field != nullptr; field = field->parent) {
    // An index wins over a field in the same context, and a context with neither adds no element.
    // PathHash and PathEquals repeat this rule and must change together with it.
    if (field->has_index) {
      f(PathElement(field->index));
    } else if (field->field != nullptr) {
      f(PathElement(field->field->ResponseKey()));
    }
  }
}

// Path hashes fold the elements in from the innermost out, the order in which
// a field context chain yields them.
size_t FoldPathHash(size_t hash, size_t element) {
  // Multiplying after each xor makes the order of elements count; the unsigned product simply
  // wraps.
  return (hash ^ element) * 0x100000001b3ULL;
}

// Where std::hash is the identity, a bare index 0 would fold into a zero hash without a trace, so
// the paths ["a", 0] and ["a"] would hash alike. The xor prevents that.
size_t IndexHash(int64_t index) {
  return std::hash<int64_t>()(index) ^ 0x9e3779b97f4a7c15ULL;
}

size_t PathHash(const Path& path) {
  size_t hash = 0;
  for (auto element = path.rbegin(); element != path.rend(); ++element) {
    hash = FoldPathHash(hash, element->IsIndex() ? IndexHash(element->Index())
                                                 : std::hash<std::string_view>()(element->Name()));
  }
  return hash;
}

// Must give the same hash as the Path overload for the same position, since errors are indexed by
// the one and looked up by the other.
size_t PathHash(const FieldContext& field) {
  size_t hash = 0;
  for (const FieldContext* at = &field; at != nullptr; at = at->parent) {
    if (at->has_index) {
      hash = FoldPathHash(hash, IndexHash(at->index));
    } else if (at->field != nullptr) {
      hash = FoldPathHash(hash, std::hash<std::string_view>()(at->field->ResponseKey()));
    }
  }
  return hash;
}

}  // namespace

FieldContextResult ChildLookup::operator()(const Context& ctx,
                                           const gql::CollectedField& child) const {
  // Without a lookup function the type is a leaf, so asking for a child yields an error naming
  // that type.
  if (fn_ != nullptr) return fn_(owner_, ctx, child);
  FieldContextResult result;
  result.error = GqlError(fmt::format(messages::kNoChildFields, leaf_type_));
  return result;
}

FieldContext::FieldContext(const FieldContext& other) = default;
FieldContext::FieldContext(FieldContext&& other) noexcept = default;
FieldContext& FieldContext::operator=(const FieldContext& other) = default;
FieldContext& FieldContext::operator=(FieldContext&& other) noexcept = default;
FieldContext::~FieldContext() = default;

Path FieldContext::GetPath() const {
  Path path;
  ForEachPathElement(this, [&](PathElement element) { path.push_back(std::move(element)); });
  std::reverse(path.begin(), path.end());
  return path;
}

// Compares from the innermost element back. For ["users", 0, "name"] the chain is checked against
// "name", 0 and "users", which leaves remaining at 0. A longer path leaves a rest and a shorter
// one runs out early; both are unequal.
bool FieldContext::PathEquals(const Path& path) const {
  size_t remaining = path.size();
  bool equal = true;
  for (const FieldContext* field = this; field != nullptr && equal; field = field->parent) {
    if (!field->has_index && field->field == nullptr) continue;
    if (remaining == 0) return false;
    const PathElement& element = path[--remaining];
    if (field->has_index) {
      equal = element.IsIndex() && element.Index() == field->index;
    } else {
      equal = !element.IsIndex() && element.Name() == field->field->ResponseKey();
    }
  }
  return equal && remaining == 0;
}

Path PathContext::GetPath() const {
  Path tail;
  const PathContext* position = this;
  const FieldContext* owner = nullptr;
  for (; position != nullptr; position = position->parent) {
    if (position->has_index) {
      tail.emplace_back(position->index);
    } else {
      tail.emplace_back(position->name);
    }
    // Overwritten at each step, so the outermost position decides which field's path comes before
    // the tail.
    owner = position->field;
  }
  Path path = owner != nullptr ? owner->GetPath() : Path();
  path.insert(path.end(), std::make_move_iterator(tail.rbegin()),
              std::make_move_iterator(tail.rend()));
  return path;
}

Path CurrentPath(const Context& ctx) {
  // The path context goes first because its GetPath already includes the path of the field it
  // hangs from.
  if (ctx.path != nullptr) return ctx.path->GetPath();
  if (ctx.field != nullptr) return ctx.field->GetPath();
  return {};
}

ResponseContext::ResponseContext(ErrorPresenter presenter, RecoverFunc recover)
    : presenter_(std::move(presenter)), recover_(std::move(recover)) {}

void ResponseContext::Append(GqlError error) {
  std::lock_guard lock(mutex_);
  // Set while the lock is held, so a reader that sees true waits at the mutex until the change is
  // complete, while one that sees false skips the lock.
  written_.store(true, std::memory_order_release);
  errors_.push_back(std::move(error));
  if (errors_.size() > kErrorsWithoutIndex) {
    // The index size is also the number of errors indexed so far. With a limit of 8, the ninth
    // append would index errors 0 to 8 and the tenth only error 9.
    for (size_t i = errors_by_path_.size(); i < errors_.size(); ++i) {
      errors_by_path_.emplace(PathHash(errors_[i].path), i);
    }
  }
}

ErrorList ResponseContext::Errors() const {
  if (!written_.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(mutex_);
  return errors_;
}

bool ResponseContext::HasErrors() const {
  if (!written_.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(mutex_);
  // The flag alone is not enough, as SetExtension raises it too.
  return !errors_.empty();
}

bool ResponseContext::HasErrorAt(const FieldContext& field) const {
  if (!written_.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(mutex_);
  // An empty index means the errors are still few enough to scan one by one.
  if (errors_by_path_.empty()) {
    return std::any_of(errors_.begin(), errors_.end(),
                       [&](const GqlError& error) { return field.PathEquals(error.path); });
  }
  auto [first, last] = errors_by_path_.equal_range(PathHash(field));
  return std::any_of(first, last, [&](const std::pair<const size_t, size_t>& entry) {
    // Different paths can share a hash, so each candidate is still compared in full.
    return field.PathEquals(errors_[entry.second].path);
  });
}

bool ResponseContext::HasErrorAt(const Path& path) const {
  if (!written_.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(mutex_);
  if (errors_by_path_.empty()) {
    return std::any_of(errors_.begin(), errors_.end(),
                       [&](const GqlError& error) { return error.path == path; });
  }
  auto [first, last] = errors_by_path_.equal_range(PathHash(path));
  return std::any_of(first, last, [&](const std::pair<const size_t, size_t>& entry) {
    return errors_[entry.second].path == path;
  });
}

GqlError ResponseContext::Present(const Context& ctx, GqlError error) const {
  if (presenter_) return presenter_(ctx, std::move(error));
  return DefaultErrorPresenter(ctx, std::move(error));
}

GqlError ResponseContext::Recover(const Context& ctx, std::exception_ptr failure) const {
  if (recover_) return recover_(ctx, std::move(failure));
  return DefaultRecover(ctx, std::move(failure));
}

void ResponseContext::SetExtension(std::string name, support::Value value) {
  std::lock_guard lock(mutex_);
  written_.store(true, std::memory_order_release);
  extensions_.Set(std::move(name), std::move(value));
}

support::Object ResponseContext::Extensions() const {
  if (!written_.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(mutex_);
  return extensions_;
}

void RecordError(const Context& ctx, GqlError error) {
  if (ctx.response == nullptr) return;
  // The path is filled in before presenting, so the presenter sees it. Present runs before Append
  // takes the mutex, so a presenter may itself read the recorded errors without deadlock.
  if (error.path.empty()) error.path = CurrentPath(ctx);
  ctx.response->Append(ctx.response->Present(ctx, std::move(error)));
}

ErrorList RecordedErrors(const Context& ctx) {
  if (ctx.response == nullptr) return {};
  return ctx.response->Errors();
}

bool HasErrorAtPath(const Context& ctx, const FieldContext& field) {
  return ctx.response != nullptr && ctx.response->HasErrorAt(field);
}

bool HasErrorAtPath(const Context& ctx, const Path& path) {
  return ctx.response != nullptr && ctx.response->HasErrorAt(path);
}

GqlError RecoverAtField(const Context& ctx, std::exception_ptr failure) {
  GqlError error = ctx.response != nullptr ? ctx.response->Recover(ctx, std::move(failure))
                                           : DefaultRecover(ctx, std::move(failure));
  // A path set by the recover function is kept. The error is only returned here; recording it is
  // up to the caller.
  if (error.path.empty()) error.path = CurrentPath(ctx);
  return error;
}

GqlError DefaultErrorPresenter(const Context&, GqlError error) {
  return error;
}

// The details and stack trace go to standard error, while the returned error carries only a
// generic message.
GqlError DefaultRecover(const Context&, std::exception_ptr failure) {
  // One write, so that reports of concurrent failures do not interleave.
  std::string report = support::FailureText(failure);
  report.append("\n\n");
  report.append(support::CurrentStackTrace());
  if (report.back() != '\n') report.push_back('\n');
  support::WriteFully(STDERR_FILENO, report);
  return GqlError(std::string(messages::kInternalSystemError));
}

FieldOutcome CallFieldMiddleware(const Context& ctx, FieldStep step) {
  if (ctx.operation != nullptr && ctx.operation->field_middleware) {
    // The middleware receives the step itself, and what it returns becomes the field's outcome.
    return ctx.operation->field_middleware(ctx, step);
  }
  return step(ctx);
}

const Marshaled* CallRootFieldMiddleware(const Context& ctx, RootFieldStep step) {
  if (ctx.operation != nullptr && ctx.operation->root_field_middleware) {
    return ctx.operation->root_field_middleware(ctx, step);
  }
  return step(ctx);
}

}  // namespace orv::runtime
