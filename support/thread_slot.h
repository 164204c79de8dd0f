#pragma once

// The number of the io thread a thread is, for structures kept once per io
// thread (the shards of the query cache): a server numbers its io threads 0,
// 1, ... as it starts them; every other thread is 0.

#include <cstddef>

namespace orv::support {

namespace thread_slot_detail {
inline thread_local std::size_t slot = 0;
}  // namespace thread_slot_detail

inline std::size_t ThreadSlot() {
  return thread_slot_detail::slot;
}

inline void SetThreadSlot(std::size_t slot) {
  thread_slot_detail::slot = slot;
}

}  // namespace orv::support
