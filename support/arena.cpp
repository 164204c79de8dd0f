#include "support/arena.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace orv::support {
namespace {

// Blocks stop doubling once this big: past it, doubling wastes more than it
// saves.
constexpr size_t kMaxBlockSize = size_t{1} << 20;
// A smaller first block would mostly be header and slack.
constexpr size_t kMinBlockSize = 256;
// A child starts in memory of its parent: most tasks (one list element) need
// less than this, and a heap block per task would cost more than the task.
constexpr size_t kChildInitial = 1024;

}  // namespace

Arena::Arena(size_t first_block) noexcept
    : next_block_size_(std::max(first_block, kMinBlockSize)) {}

Arena::Arena(std::span<std::byte> initial, size_t first_block) noexcept
    : cursor_(initial.data()),
      limit_(initial.data() + initial.size()),
      next_block_size_(std::max(first_block, kMinBlockSize)) {}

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
  // malloc aligns a block for every fundamental type; a larger alignment is
  // made up for with padding inside the block.
  size_t fundamental = std::min(align, alignof(std::max_align_t));
  size_t header = (sizeof(Block) + fundamental - 1) & ~(fundamental - 1);
  size_t slack = align - fundamental;
  if (size > std::numeric_limits<size_t>::max() - header - slack) throw std::bad_alloc();
  size_t block_size = std::max(next_block_size_, header + slack + size);
  auto* block = static_cast<Block*>(std::malloc(block_size));
  if (block == nullptr) throw std::bad_alloc();
  block->next = blocks_;
  blocks_ = block;
  bytes_allocated_ += block_size;
  if (next_block_size_ < kMaxBlockSize) next_block_size_ *= 2;
  auto start = reinterpret_cast<uintptr_t>(block) + header;
  uintptr_t aligned = (start + align - 1) & ~(uintptr_t{align} - 1);
  cursor_ = reinterpret_cast<std::byte*>(aligned + size);
  limit_ = reinterpret_cast<std::byte*>(block) + block_size;
  return reinterpret_cast<void*>(aligned);
}

Arena* Arena::NewChild() {
  auto* initial = static_cast<std::byte*>(Allocate(kChildInitial, alignof(std::max_align_t)));
  return New<Arena>(std::span<std::byte>(initial, kChildInitial));
}

}  // namespace orv::support
