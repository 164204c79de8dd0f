/*
 * Drives an arena that hands out memory from growing blocks, optionally starting in a buffer the
 * caller lends it, and owns the objects and child arenas made in it. The tests watch it from
 * outside: through the pointers it returns, its count of allocated bytes, and objects whose
 * destructors leave a mark in a local variable. Such a variable is declared before the arena's
 * scope opens, since it is written while the arena dies. The arena also serves as a standard
 * memory resource for pmr containers.
 */
#include "support/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <vector>

namespace orv::support {
namespace {

bool AlignedTo(const void* p, size_t align) {
  return reinterpret_cast<uintptr_t>(p) % align == 0;
}

TEST(ArenaTest, AllocatesAlignedAndDestroysOwnedObjects) {
  int destroyed = 0;
  struct Counter {
    explicit Counter(int* count) : count(count) {}
    ~Counter() { ++*count; }
    int* count;
  };
  {
    // At alignment 16 the buffer has room for two 24-byte requests, at offsets 0 and 32, so the
    // loop soon has to move on to blocks of the arena's own.
    alignas(16) std::byte initial[64];
    Arena arena(initial);
    for (int i = 0; i < 1000; ++i) {
      void* p = arena.Allocate(24, 16);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    }
    void* big = arena.Allocate(1 << 21, 8);
    // Writing the full 2 MiB touches the block to its last byte, so one that came out too short
    // would show up here.
    std::memset(big, 1, 1 << 21);
    arena.New<Counter>(&destroyed);
    Arena* child = arena.NewChild();
    child->New<Counter>(&destroyed);
    // A child outgrows the room its parent gave it.
    for (int i = 0; i < 100; ++i) std::memset(child->Allocate(100, 8), 2, 100);
    std::memset(child->Allocate(8192, 8), 3, 8192);
    EXPECT_EQ(arena.Copy("text"), "text");
    // Nothing dies while the arena lives; the count goes from 0 to 2 when the scope closes, one
    // for the arena's own object and one for the child's.
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(ArenaTest, DestroysOwnedObjectsInReverseOrderOfMaking) {
  std::vector<int> order;
  struct Noter {
    Noter(std::vector<int>* order, int id) : order(order), id(id) {}
    ~Noter() { order->push_back(id); }
    std::vector<int>* order;
    int id;
  };
  {
    Arena arena(256);
    for (int id = 0; id < 100; ++id) arena.New<Noter>(&order, id);
    // A child is owned like any other object: destroyed in its turn, with
    // what it owns.
    arena.NewChild()->New<Noter>(&order, 100);
    arena.New<Noter>(&order, 101);
  }
  ASSERT_EQ(order.size(), 102u);
  // The newest goes first: order[0] is 101, order[1] is 100 from inside the child, and order[101]
  // is 0.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], 101 - static_cast<int>(i));
}

TEST(ArenaTest, BlocksDoubleFromTheFirstSize) {
  Arena arena(1024);
  EXPECT_EQ(arena.BytesAllocated(), 0u);
  arena.Allocate(1, 1);
  EXPECT_EQ(arena.BytesAllocated(), 1024u);
  // 1 + 1020 is less than 1024, yet a second block is expected, so a block spends more than 3 of
  // its counted bytes on itself.
  arena.Allocate(1020, 1);
  EXPECT_EQ(arena.BytesAllocated(), 1024u + 2048u);
  // A request larger than the next block gets a block of its own size.
  arena.Allocate(100000, 8);
  EXPECT_GE(arena.BytesAllocated(), 1024u + 2048u + 100000u);
  EXPECT_LT(arena.BytesAllocated(), 1024u + 2048u + 100100u);

  // The caller's buffer serves first and is not counted.
  alignas(std::max_align_t) std::byte initial[512];
  Arena buffered(initial, 4096);
  // The lent buffer has no such overhead in front: the first request starts at its first byte.
  // That leaves 12 of 512 bytes, so the next request for 100 opens the first counted block.
  EXPECT_EQ(buffered.Allocate(500, 1), initial);
  EXPECT_EQ(buffered.BytesAllocated(), 0u);
  buffered.Allocate(100, 1);
  EXPECT_EQ(buffered.BytesAllocated(), 4096u);
}

TEST(ArenaTest, ArraysAndTexts) {
  Arena arena;
  EXPECT_TRUE(arena.AllocateArray<int>(0).empty());
  EXPECT_TRUE(arena.NewArray<int>(0).empty());
  std::span<uint64_t> raw = arena.AllocateArray<uint64_t>(5);
  EXPECT_EQ(raw.size(), 5u);
  EXPECT_TRUE(AlignedTo(raw.data(), alignof(uint64_t)));
  // Memory handed out before is not reused, so zeros here come from the
  // value-initialisation.
  std::memset(arena.Allocate(4000, 1), 0xff, 4000);
  std::span<const void*> zeroed = arena.NewArray<const void*>(700);
  ASSERT_EQ(zeroed.size(), 700u);
  for (const void* p : zeroed) EXPECT_EQ(p, nullptr);

  std::string text = "a text that goes away";
  std::string_view copy = arena.Copy(text);
  // Overwrites the source in place, so a view that still pointed at it would read as a row of x.
  text.assign(text.size(), 'x');
  EXPECT_EQ(copy, "a text that goes away");
  EXPECT_TRUE(arena.Copy("").empty());
}

TEST(ArenaTest, ServesContainersAsAMemoryResource) {
  Arena arena(256);
  std::pmr::memory_resource* resource = &arena;
  EXPECT_TRUE(resource->is_equal(arena));
  Arena other;
  EXPECT_FALSE(resource->is_equal(other));
  // Alignments beyond the fundamental one, in the current block and in a
  // fresh one.
  for (size_t align : {32u, 64u, 4096u}) {
    EXPECT_TRUE(AlignedTo(resource->allocate(8, align), align)) << align;
    EXPECT_TRUE(AlignedTo(resource->allocate(10000, align), align)) << align;
  }
  // The vector passes its resource on to its strings, and 40 characters are too long for a
  // string's inline room, so the texts themselves also lie in the arena.
  std::pmr::vector<std::pmr::string> texts(&arena);
  for (int i = 0; i < 200; ++i)
    texts.emplace_back(std::string(40, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(std::string_view(texts[199]), std::string(40, 'a' + 199 % 26));
  EXPECT_EQ(texts.get_allocator().resource(), &arena);
}

TEST(ArenaTest, FootprintCountsTheOwningOverhead) {
  struct Plain {
    int a, b;
  };
  // An empty destructor written by hand still makes the type non-trivially destructible, so the
  // arena has to remember to run it.
  struct WithDestructor {
    ~WithDestructor() {}
    int a, b;
  };
  EXPECT_EQ(Arena::Footprint<Plain>(), sizeof(Plain));
  EXPECT_GT(Arena::Footprint<WithDestructor>(), sizeof(WithDestructor));
  Arena arena;
  arena.New<Plain>();
  // One past a one-byte marker. The distance to the next marker is then what the object took:
  // padding, its record and itself, with at most one maximal alignment of slack.
  char* before = static_cast<char*>(arena.Allocate(1, 1)) + 1;
  arena.New<WithDestructor>();
  char* after = static_cast<char*>(arena.Allocate(1, 1));
  EXPECT_LE(static_cast<size_t>(after - before),
            Arena::Footprint<WithDestructor>() + alignof(std::max_align_t));
  EXPECT_GE(static_cast<size_t>(after - before), Arena::Footprint<WithDestructor>());
}

}  // namespace
}  // namespace orv::support
