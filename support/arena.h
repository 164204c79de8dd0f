#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orv::support {

// A bump allocator: objects, arrays and texts are carved out of large blocks
// and released together with the arena, so making one costs no heap
// allocation of its own. Blocks double from a first size the owner picks
// (to a bound); a caller's buffer (on the stack, say) may serve before them.
//
// Objects with a destructor are owned by the arena and destroyed with it, in
// reverse order of making; the rest are simply dropped.
//
// An arena belongs to one thread at a time while it allocates; what it holds
// may be read by any number of threads afterwards. A concurrent task gets a
// child arena of its own (NewChild, called by the thread that owns the
// parent before the task starts); children live as long as their parent, so
// what a task made stays valid for whoever reads it after the task has ended.
//
// It is also a std::pmr::memory_resource, for containers and lower layers
// that take one; deallocation is a no-op.
class Arena final : public std::pmr::memory_resource {
 public:
  static constexpr size_t kDefaultFirstBlock = 4096;

  // first_block: size in bytes of the first block taken from the heap;
  // later blocks double.
  explicit Arena(size_t first_block = kDefaultFirstBlock) noexcept;
  // Starts with the caller's buffer, which must outlive the arena.
  explicit Arena(std::span<std::byte> initial, size_t first_block = kDefaultFirstBlock) noexcept;
  ~Arena() override;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // size > 0; align a power of two.
  void* Allocate(size_t size, size_t align) {
    size_t padding = (0 - reinterpret_cast<uintptr_t>(cursor_)) & (align - 1);
    if (size + padding > static_cast<size_t>(limit_ - cursor_)) return AllocateSlow(size, align);
    std::byte* result = cursor_ + padding;
    cursor_ = result + size;
    return result;
  }

  // An object that lives until the arena goes; one with a destructor is
  // destroyed with the arena.
  template <class T, class... Args>
  T* New(Args&&... args) {
    if constexpr (std::is_trivially_destructible_v<T>) {
      return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    } else {
      auto* node = static_cast<Owned<T>*>(Allocate(sizeof(Owned<T>), alignof(Owned<T>)));
      T* object = new (&node->object) T(std::forward<Args>(args)...);
      node->next = owned_;
      node->destroy = [](OwnedBase* base) { static_cast<Owned<T>*>(base)->object.~T(); };
      owned_ = node;
      return object;
    }
  }

  // The bytes New<T> takes of the arena (padding aside), for owners that
  // count what they keep.
  template <class T>
  static constexpr size_t Footprint() {
    return std::is_trivially_destructible_v<T> ? sizeof(T) : sizeof(Owned<T>);
  }

  // An uninitialised array of count objects of a trivially destructible T.
  template <class T>
  std::span<T> AllocateArray(size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (count == 0) return {};
    return {static_cast<T*>(Allocate(sizeof(T) * count, alignof(T))), count};
  }

  // count value-initialised objects of a trivially destructible T.
  template <class T>
  std::span<T> NewArray(size_t count) {
    std::span<T> items = AllocateArray<T>(count);
    for (T& item : items) new (&item) T();
    return items;
  }

  // A copy of text that lives as long as the arena.
  std::string_view Copy(std::string_view text) {
    if (text.empty()) return {};
    char* copy = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  // A new arena owned by this one, for a task on another thread.
  Arena* NewChild();

  // Bytes taken from the heap so far (the caller's buffer and children's
  // blocks not counted).
  size_t BytesAllocated() const { return bytes_allocated_; }

 private:
  struct Block {
    Block* next;
  };
  struct OwnedBase {
    OwnedBase* next;
    void (*destroy)(OwnedBase*);
  };
  template <class T>
  struct Owned : OwnedBase {
    union {
      T object;
    };
    Owned() {}
    ~Owned() {}
  };

  void* AllocateSlow(size_t size, size_t align);
  // A memory resource hands out distinct storage even for no bytes.
  void* do_allocate(size_t bytes, size_t alignment) override {
    return Allocate(bytes != 0 ? bytes : 1, alignment);
  }
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::byte* cursor_ = nullptr;
  std::byte* limit_ = nullptr;
  Block* blocks_ = nullptr;
  size_t next_block_size_;
  size_t bytes_allocated_ = 0;
  OwnedBase* owned_ = nullptr;
};

}  // namespace orv::support
