/*
 * Block management behind the inline Allocate: when the current block lacks room, AllocateSlow
 * chains a new one in front and carves the request from it; the destructor frees the whole chain.
 */
#include "gql/language/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace orv::gql {

struct Arena::Block {
  Block* next;
  size_t size;
};

Arena::Arena(size_t first_block) : next_block_size_(std::max<size_t>(first_block, 256)) {}

Arena::~Arena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

void* Arena::AllocateSlow(size_t size, size_t align) {
  // Counts the header and worst-case padding, so the request surely fits: with a 16-byte header,
  // 100 bytes aligned to 8 need 124.
  size_t needed = size + align + sizeof(Block);
  size_t block_size = std::max(next_block_size_, needed);
  auto* block = static_cast<Block*>(std::malloc(block_size));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  block->next = blocks_;
  block->size = block_size;
  blocks_ = block;
  bytes_allocated_ += block_size;
  // Doubling stops at 16 MiB; a larger request still gets a block of its needed size.
  next_block_size_ = std::min<size_t>(block_size * 2, size_t{1} << 24);
  cursor_ = reinterpret_cast<char*>(block + 1);
  limit_ = reinterpret_cast<char*>(block) + block_size;
  char* result = cursor_ + Padding(cursor_, align);
  cursor_ = result + size;
  return result;
}

}  // namespace orv::gql
