#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "gql/execution/collect.h"
#include "gql/execution/raw_value.h"
#include "gql/language/ast.h"
#include "runtime/function_ref.h"
#include "runtime/gql_error.h"
#include "support/arena.h"
#include "support/json_value.h"

namespace orv::gql {
class CollectMemo;
}  // namespace orv::gql

namespace orv::runtime {

class CollectCache;
class Marshaled;
class ResponseContext;
struct Context;
struct FieldContext;
struct OperationContext;

using Clock = std::chrono::steady_clock;

// A value, or the error that stands in its place.
//
// The constructors of this and the other value-and-error records are written
// out: as aggregates, making one clears the whole storage of the error (some
// two hundred bytes) on every field.
template <class T>
struct Fallible {
  T value{};
  std::optional<GqlError> error;

  Fallible() {}
  Fallible(T v, std::optional<GqlError> e = std::nullopt)  // NOLINT(google-explicit-constructor)
      : value(std::move(v)), error(std::move(e)) {}

  bool Ok() const { return !error.has_value(); }
};

// The raw value a field resolved to, by reference and with its type, as
// field middleware sees it and hands it on. Empty means "no value at all",
// which is not the same as a value that is a null reference. A middleware
// that hands on a value of its own keeps it alive until the operation's
// response is written (in the operation's arena, say), and of the field's
// type, or the field fails.
class RawResult {
 public:
  RawResult() = default;
  template <class T>
  static RawResult Of(const T& value) {
    return RawResult(&value, &typeid(T));
  }

  bool HasValue() const { return value_ != nullptr; }
  const std::type_info* Type() const { return type_; }
  // The value when it is a T, else null.
  template <class T>
  const T* As() const {
    return type_ != nullptr && *type_ == typeid(T) ? static_cast<const T*>(value_) : nullptr;
  }

 private:
  RawResult(const void* value, const std::type_info* type) : value_(value), type_(type) {}

  const void* value_ = nullptr;
  const std::type_info* type_ = nullptr;
};

// What a field's resolving step (and the field middleware around it) yields.
struct FieldOutcome {
  RawResult value;
  std::optional<GqlError> error;

  FieldOutcome() {}
  FieldOutcome(RawResult v,  // NOLINT(google-explicit-constructor)
               std::optional<GqlError> e = std::nullopt)
      : value(v), error(std::move(e)) {}
};

using FieldStep = FunctionRef<FieldOutcome(const Context&)>;
// Wraps every field resolution; it may hand the step another context.
using FieldMiddleware = std::function<FieldOutcome(const Context&, FieldStep)>;
using RootFieldStep = FunctionRef<const Marshaled*(const Context&)>;
// Wraps every root field; returns the root field's marshaled value.
using RootFieldMiddleware = std::function<const Marshaled*(const Context&, RootFieldStep)>;
// Presents an error before it is added to a response's list.
using ErrorPresenter = std::function<GqlError(const Context&, GqlError)>;
// Turns a caught failure into the error the client sees.
using RecoverFunc = std::function<GqlError(const Context&, std::exception_ptr)>;

// The decoded arguments of a field, by name: texts and booleans. A map may
// instead read another one that outlives it (the arguments a document's
// memo keeps for a field whose arguments are the same in every execution).
class ArgumentMap {
 public:
  // A map that reads `kept`.
  static ArgumentMap Reading(const ArgumentMap& kept) {
    ArgumentMap map;
    map.kept_ = kept.kept_ != nullptr ? kept.kept_ : &kept;
    return map;
  }

  const gql::RawValue* Find(std::string_view name) const {
    if (kept_ != nullptr) return kept_->Find(name);
    for (const auto& [key, value] : entries_) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  // The text stored under name; empty when there is none.
  std::string_view Text(std::string_view name) const {
    const gql::RawValue* value = Find(name);
    return value != nullptr && value->GetKind() == gql::RawValue::Kind::kString
               ? std::string_view(value->AsString())
               : std::string_view();
  }
  // The truth value stored under name; false when there is none.
  bool Bool(std::string_view name) const {
    const gql::RawValue* value = Find(name);
    return value != nullptr && value->GetKind() == gql::RawValue::Kind::kBool && value->AsBool();
  }
  // On a map of its own (not one made by Reading).
  void Set(std::string_view name, gql::RawValue&& value) {
    entries_.emplace_back(name, std::move(value));
  }
  bool Empty() const { return kept_ != nullptr ? kept_->Empty() : entries_.empty(); }
  size_t Size() const { return kept_ != nullptr ? kept_->Size() : entries_.size(); }
  // The bytes this map holds, its texts included (for memory budgets).
  size_t Footprint() const {
    size_t bytes = sizeof(*this);
    for (const auto& entry : entries_) {
      if (entry.second.GetKind() == gql::RawValue::Kind::kString) {
        bytes += entry.second.AsString().size();
      }
    }
    return bytes;
  }

 private:
  boost::container::small_vector<std::pair<std::string_view, gql::RawValue>, 1> entries_;
  const ArgumentMap* kept_ = nullptr;
};

struct FieldContextResult;

// Builds the field context of a named child field, for middleware and
// resolvers that need it before the child runs. An object-typed field's
// lookup serves its type's fields; a scalar or enum field's lookup always
// answers "field of type X does not have child fields".
class ChildLookup {
 public:
  using Fn = FieldContextResult (*)(const void* owner, const Context&, const gql::CollectedField&);

  ChildLookup() = default;
  static ChildLookup Object(Fn fn, const void* owner) {
    ChildLookup lookup;
    lookup.fn_ = fn;
    lookup.owner_ = owner;
    return lookup;
  }
  static ChildLookup Leaf(std::string_view type_name) {
    ChildLookup lookup;
    lookup.leaf_type_ = type_name;
    return lookup;
  }

  FieldContextResult operator()(const Context& ctx, const gql::CollectedField& child) const;

 private:
  Fn fn_ = nullptr;
  const void* owner_ = nullptr;
  std::string_view leaf_type_;
};

// The state of one executed field or list element. Pushing it into a context
// (Context::WithField) links it to the field context that was current.
struct FieldContext {
  const FieldContext* parent = nullptr;
  std::string_view object;
  const gql::CollectedField* field = nullptr;
  ArgumentMap args;
  int64_t index = 0;
  bool has_index = false;
  RawResult result;
  bool is_method = false;
  bool is_resolver = false;
  ChildLookup child;
  // Fields and list elements from the root, this one included.
  uint32_t depth = 0;

  FieldContext() = default;
  // Made once in the runtime, as every field's code makes and ends one.
  FieldContext(const FieldContext& other);
  FieldContext(FieldContext&& other) noexcept;
  FieldContext& operator=(const FieldContext& other);
  FieldContext& operator=(FieldContext&& other) noexcept;
  ~FieldContext();

  // Indexes and response keys from the root to this context.
  Path GetPath() const;
  // Whether GetPath() would equal path, without building it.
  bool PathEquals(const Path& path) const;
};

// A field context and the error that stopped its builder; when error is set
// the context must not be used.
struct FieldContextResult {
  FieldContext context;
  std::optional<GqlError> error;

  FieldContextResult() {}
  FieldContextResult(FieldContext c,  // NOLINT(google-explicit-constructor)
                     std::optional<GqlError> e = std::nullopt)
      : context(std::move(c)), error(std::move(e)) {}
};

// The position inside an argument value, for the paths of argument errors.
struct PathContext {
  const PathContext* parent = nullptr;
  const FieldContext* field = nullptr;
  std::string_view name;
  int64_t index = 0;
  bool has_index = false;

  // The field's path, then the names and indexes from the outermost path
  // context to this one.
  Path GetPath() const;
};

// The root field being run, as the root field middleware sees it.
struct RootFieldContext {
  std::string_view object;
  const gql::CollectedField* field = nullptr;
};

// The request-scoped values, passed down every call by value. Copies are
// cheap (a few pointers); a derived context never changes the one it came
// from, so concurrent tasks may each hold their own.
struct Context {
  const OperationContext* operation = nullptr;
  ResponseContext* response = nullptr;
  const FieldContext* field = nullptr;
  const PathContext* path = nullptr;
  const RootFieldContext* root_field = nullptr;
  // Where the running operation allocates; set by Exec's response handler.
  support::Arena* arena = nullptr;
  // The collected fields of this execution's object selections (none: every
  // selection set is collected anew).
  CollectCache* collect_cache = nullptr;
  // The executable schema's table of input decoders.
  const void* input_decoders = nullptr;
  // When the request reached the endpoint.
  Clock::time_point operation_start{};

  // This context with `field` as the current field context, whose parent
  // becomes the current one. The argument position is dropped.
  Context WithField(FieldContext& pushed) const {
    pushed.parent = field;
    pushed.depth = field != nullptr ? field->depth + 1 : 1;
    Context next = *this;
    next.field = &pushed;
    next.path = nullptr;
    return next;
  }
  // This context inside an argument value at `position`, which is linked to
  // the current field and argument position.
  Context WithPath(PathContext& position) const {
    position.parent = path;
    position.field = field;
    Context next = *this;
    next.path = &position;
    return next;
  }
  Context WithRootField(const RootFieldContext& root) const {
    Context next = *this;
    next.root_field = &root;
    return next;
  }
  Context WithOperation(const OperationContext* op) const {
    Context next = *this;
    next.operation = op;
    return next;
  }
  Context WithResponse(ResponseContext* response_context) const {
    Context next = *this;
    next.response = response_context;
    return next;
  }
};

// The path errors at this context are bound to: the argument position's when
// there is one, else the current field's, else empty.
Path CurrentPath(const Context& ctx);

// The timing of an operation; never sent to clients.
struct OperationStats {
  struct Span {
    Clock::time_point start{};
    Clock::time_point end{};
  };
  Clock::time_point operation_start{};
  Span read;
  Span parsing;
  Span validation;
  // Named entries, such as the persisted-query extension's.
  std::map<std::string, std::any, std::less<>> entries;
};

// The per-operation state that preparation makes and execution reads. It is
// read-only while the operation runs.
struct OperationContext {
  std::string raw_query;
  gql::Variables variables;
  std::string operation_name;
  std::shared_ptr<const gql::Document> document;
  // The memo of collected fields that the document's cache entry keeps, so
  // that it lives as long as the entry. None for a document parsed for this
  // operation: most such documents run once, so execution keeps nothing of
  // them until they are found in the cache.
  std::shared_ptr<gql::CollectMemo> memo;
  const gql::OperationDefinition* operation = nullptr;
  bool disable_introspection = true;
  RecoverFunc recover_func;
  // Empty middleware passes straight through.
  FieldMiddleware field_middleware;
  RootFieldMiddleware root_field_middleware;
  OperationStats stats;
};

// The collector of one execution's errors. Fields of one operation run on
// concurrent tasks and record into the same list, so it is locked.
class ResponseContext {
 public:
  // Empty functions mean the defaults (DefaultErrorPresenter, DefaultRecover).
  explicit ResponseContext(ErrorPresenter presenter = {}, RecoverFunc recover = {});

  // Appends an error that was already presented.
  void Append(GqlError error);
  ErrorList Errors() const;
  bool HasErrors() const;
  bool HasErrorAt(const FieldContext& field) const;
  bool HasErrorAt(const Path& path) const;

  GqlError Present(const Context& ctx, GqlError error) const;
  GqlError Recover(const Context& ctx, std::exception_ptr failure) const;

  // The response extensions (none in this server).
  void SetExtension(std::string name, support::Value value);
  support::Object Extensions() const;

 private:
  ErrorPresenter presenter_;
  RecoverFunc recover_;
  mutable std::mutex mutex_;
  // Set, under the mutex, once an error or extension is added: until then
  // the readers answer without taking the mutex.
  std::atomic<bool> written_{false};
  ErrorList errors_;
  // Past a few errors, the errors by the hash of their paths (PathHash in
  // context.cpp), so that HasErrorAt compares only paths that may be equal;
  // a few are compared one by one, with no index to make.
  static constexpr size_t kErrorsWithoutIndex = 16;
  std::unordered_multimap<size_t, size_t> errors_by_path_;
  support::Object extensions_;
};

// Binds the error to the current path unless it has a path, presents it and
// appends it to the context's response context (dropped when there is none).
void RecordError(const Context& ctx, GqlError error);
// Copies of the recorded errors, in recording order.
ErrorList RecordedErrors(const Context& ctx);
// Whether an error is recorded at exactly this field's path.
bool HasErrorAtPath(const Context& ctx, const FieldContext& field);
bool HasErrorAtPath(const Context& ctx, const Path& path);
// The recover function's error for a caught failure, bound to the current
// path; the caller records it.
GqlError RecoverAtField(const Context& ctx, std::exception_ptr failure);

// An error goes on unchanged.
GqlError DefaultErrorPresenter(const Context& ctx, GqlError error);
// Reports the failure on standard error (its text, a line break, an empty
// line, the call stack) and answers "internal system error" without path.
GqlError DefaultRecover(const Context& ctx, std::exception_ptr failure);

// Calls the operation's field middleware around step, or step alone.
FieldOutcome CallFieldMiddleware(const Context& ctx, FieldStep step);
// Calls the operation's root field middleware around step, or step alone.
const Marshaled* CallRootFieldMiddleware(const Context& ctx, RootFieldStep step);

}  // namespace orv::runtime
