#include "runtime/arena.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace orv::runtime {
namespace {

constexpr size_t kMaxBlockSize = 1 << 20;
// A child starts in memory of its parent: most tasks (one list element) need
// less than this, and a heap block per task would cost more than the task.
constexpr size_t kChildInitial = 1024;

}  // namespace

Arena::~Arena() {
  for (OwnedBase* node = owned_; node != nullptr;) {
    OwnedBase* next = node->next;
    node->destroy(node);
    node = next;
  }
  for (Block* block = blocks_; block != nullptr;) {
    Block* next = block->next;
    std::free(block);
    block = next;
  }
}

void* Arena::AllocateSlow(size_t size, size_t align) {
  size_t header = (sizeof(Block) + align - 1) & ~(align - 1);
  size_t block_size = std::max(next_block_size_, header + size);
  auto* block = static_cast<Block*>(std::malloc(block_size));
  if (block == nullptr) throw std::bad_alloc();
  block->next = blocks_;
  blocks_ = block;
  next_block_size_ = std::min(next_block_size_ * 2, kMaxBlockSize);
  auto* start = reinterpret_cast<std::byte*>(block);
  cursor_ = start + header + size;
  limit_ = start + block_size;
  return start + header;
}

Arena* Arena::NewChild() {
  auto* initial = static_cast<std::byte*>(Allocate(kChildInitial, alignof(std::max_align_t)));
  return New<Arena>(std::span<std::byte>(initial, kChildInitial));
}

}  // namespace orv::runtime
