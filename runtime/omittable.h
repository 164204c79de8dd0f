#pragma once

#include <memory>
#include <utility>

namespace orv::runtime {

// A field of an input object that is not non-null: left out, given as null,
// or given a value. GraphQL tells the three apart (an update may clear a
// field with null and leave alone one it omits), which one std::optional
// cannot. The value sits behind a shared pointer so that an input object's
// record can hold this wrapper of its own type (input Filter { not: Filter });
// it is never changed once made, so copies share it.
template <class T>
class Omittable {
 public:
  Omittable() = default;
  static Omittable Null() {
    Omittable omittable;
    omittable.given_ = true;
    return omittable;
  }
  Omittable(T value)  // NOLINT(google-explicit-constructor)
      : given_(true), value_(std::make_shared<const T>(std::move(value))) {}

  bool IsAbsent() const { return !given_; }
  bool IsNull() const { return given_ && value_ == nullptr; }
  bool HasValue() const { return value_ != nullptr; }
  // Requires HasValue().
  const T& Value() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  const T& operator*() const { return *value_; }

 private:
  bool given_ = false;
  std::shared_ptr<const T> value_;
};

}  // namespace orv::runtime
