#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace orv::runtime {

// The value of an interface or a union: a record of one of its object types,
// shared, with the object type's number (the record's kObjectType), or none,
// the null value. The generated class of each abstract type derives from it
// and admits only its own object types. One small class instead of a variant
// over every object type: a schema's abstract types may have hundreds.
class AnyRecord {
 public:
  AnyRecord() = default;

  bool HasValue() const { return record_ != nullptr; }
  explicit operator bool() const { return HasValue(); }
  // The number of the record's object type; requires HasValue().
  uint32_t Type() const { return type_; }
  // The record, untyped; null for the null value.
  const void* Record() const { return record_.get(); }

  // The record if it is a T, else null.
  template <class T>
  const T* Get() const {
    return record_ != nullptr && type_ == T::kObjectType ? static_cast<const T*>(record_.get())
                                                         : nullptr;
  }
  // The same, sharing the record.
  template <class T>
  std::shared_ptr<const T> Share() const {
    const T* record = Get<T>();
    return record == nullptr ? nullptr : std::shared_ptr<const T>(record_, record);
  }

 protected:
  AnyRecord(std::shared_ptr<const void> record, uint32_t type)
      : record_(std::move(record)), type_(type) {}

  // Whether `type` is one of `types`, the object types an abstract type admits.
  template <size_t N>
  static constexpr bool Among(const uint32_t (&types)[N], uint32_t type) {
    for (uint32_t admitted : types) {
      if (admitted == type) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<const void> record_;
  uint32_t type_ = 0;
};

}  // namespace orv::runtime
