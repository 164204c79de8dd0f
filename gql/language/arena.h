#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orv::gql {

// A bump allocator for syntax trees: nodes are carved out of large blocks and
// released all at once with the arena. Only trivially destructible objects may
// live here, since no destructor ever runs. Not thread-safe while allocating;
// what it holds may be read by any number of threads afterwards.
class Arena {
 public:
  // first_block: size in bytes of the first block; later blocks double.
  explicit Arena(size_t first_block = 4096);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(size_t size, size_t align) {
    size_t padding = Padding(cursor_, align);
    if (size + padding > static_cast<size_t>(limit_ - cursor_)) {
      return AllocateSlow(size, align);
    }
    char* result = cursor_ + padding;
    cursor_ = result + size;
    return result;
  }

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of text that lives as long as the arena.
  std::string_view Copy(std::string_view text) {
    if (text.empty()) {
      return {};
    }
    char* copy = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  // An uninitialised array of count objects of T.
  template <class T>
  std::span<T> AllocateArray(size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (count == 0) {
      return {};
    }
    return {static_cast<T*>(Allocate(sizeof(T) * count, alignof(T))), count};
  }

  // Bytes reserved from the system so far.
  size_t BytesAllocated() const { return bytes_allocated_; }

 private:
  struct Block;
  static size_t Padding(const char* at, size_t align) {
    return (align - reinterpret_cast<uintptr_t>(at) % align) % align;
  }
  void* AllocateSlow(size_t size, size_t align);

  Block* blocks_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  size_t next_block_size_;
  size_t bytes_allocated_ = 0;
};

}  // namespace orv::gql
