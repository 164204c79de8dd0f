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

namespace orv::runtime {

// The memory of one operation: values, field sets and texts are carved out of
// large blocks and released together when the operation's response is
// written, so executing a field costs no heap allocation of its own.
//
// An arena belongs to one thread at a time. A concurrent task gets a child
// arena of its own (NewChild, called by the thread that owns the parent
// before the task starts); children live as long as their parent, so what a
// task made stays valid for whoever reads it after the task has ended.
//
// It is also a std::pmr::memory_resource, for containers and lower layers
// that take one; deallocation is a no-op.
class Arena final : public std::pmr::memory_resource {
 public:
  Arena() noexcept = default;
  // Starts with the caller's buffer (on the stack, say) before taking blocks
  // from the heap; the buffer must outlive the arena.
  explicit Arena(std::span<std::byte> initial) noexcept
      : cursor_(initial.data()), limit_(initial.data() + initial.size()) {}
  ~Arena() override;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* Allocate(size_t size, size_t align) {
    auto address = reinterpret_cast<uintptr_t>(cursor_);
    uintptr_t aligned = (address + align - 1) & ~(uintptr_t{align} - 1);
    if (cursor_ == nullptr || aligned + size > reinterpret_cast<uintptr_t>(limit_)) {
      return AllocateSlow(size, align);
    }
    cursor_ = reinterpret_cast<std::byte*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
  }

  // An object that lives until the arena goes. Objects with a destructor
  // are destroyed with the arena, in reverse order of making.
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

  // count value-initialised objects of a trivially destructible T.
  template <class T>
  std::span<T> NewArray(size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (count == 0) return {};
    T* items = static_cast<T*>(Allocate(sizeof(T) * count, alignof(T)));
    for (size_t i = 0; i < count; ++i) new (items + i) T();
    return {items, count};
  }

  std::string_view Copy(std::string_view text) {
    if (text.empty()) return {};
    char* copy = static_cast<char*>(Allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
  }

  // A new arena owned by this one, for a task on another thread.
  Arena* NewChild();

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
  void* do_allocate(size_t bytes, size_t alignment) override { return Allocate(bytes, alignment); }
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::byte* cursor_ = nullptr;
  std::byte* limit_ = nullptr;
  Block* blocks_ = nullptr;
  size_t next_block_size_ = 4096;
  OwnedBase* owned_ = nullptr;
};

}  // namespace orv::runtime
