/*
 * Keeps a locked table of open connections under ids that are never handed out twice, and reaches
 * each member for a shutdown by id, on its own executor. Drain posts one task per member present,
 * and the Remove that empties the table reports the end. Callbacks are taken out under the mutex
 * but run after it is released, so one that calls back into the set does not deadlock.
 */
#include "server/connection_set.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

namespace orv::server {

std::uint64_t ConnectionSet::Add(Member& member, const boost::asio::any_io_executor& executor) {
  const std::lock_guard lock(mutex_);
  const std::uint64_t id = ++next_id_;
  members_.emplace(id, Entry{&member, executor});
  peak_ = std::max(peak_, members_.size());
  return id;
}

void ConnectionSet::Remove(std::uint64_t id) {
  std::function<void()> on_empty;
  std::function<void()> on_shrunk;
  {
    const std::lock_guard lock(mutex_);
    members_.erase(id);
    if (members_.empty() && on_empty_) on_empty = std::exchange(on_empty_, nullptr);
    // With a peak of 400, the set tells at 200 and makes 200 the new peak. The next call comes at
    // 100, below kShrinkPeak, because shrinking_ is set until the set is empty.
    if (on_shrunk_ && (peak_ >= kShrinkPeak || shrinking_) && members_.size() <= peak_ / 2) {
      on_shrunk = on_shrunk_;
      peak_ = members_.size();
      shrinking_ = !members_.empty();
    }
  }
  if (on_shrunk) on_shrunk();
  if (on_empty) on_empty();
}

void ConnectionSet::OnShrunk(std::function<void()> on_shrunk) {
  const std::lock_guard lock(mutex_);
  on_shrunk_ = std::move(on_shrunk);
}

bool ConnectionSet::Drain(std::function<void()> on_empty) {
  std::vector<std::pair<std::uint64_t, boost::asio::any_io_executor>> targets;
  {
    const std::lock_guard lock(mutex_);
    if (draining_.exchange(true, std::memory_order_acq_rel)) return false;
    if (!members_.empty()) {
      on_empty_ = std::move(on_empty);
      targets.reserve(members_.size());
      for (const auto& [id, entry] : members_) targets.emplace_back(id, entry.executor);
    }
  }
  if (targets.empty()) {
    on_empty();
    return true;
  }
  for (auto& [id, executor] : targets) {
    // The task carries the id, not the member's pointer: a connection that leaves before its task
    // runs is simply not found.
    boost::asio::post(executor, [this, id = id] {
      Member* member = nullptr;
      {
        const std::lock_guard lock(mutex_);
        if (const auto found = members_.find(id); found != members_.end()) {
          member = found->second.member;
        }
      }
      // Still open: it leaves only on this executor, so not before this returns.
      if (member != nullptr) member->Drain();
    });
  }
  return true;
}

std::size_t ConnectionSet::Abandon() {
  const std::lock_guard lock(mutex_);
  on_empty_ = nullptr;
  on_shrunk_ = nullptr;
  return members_.size();
}

}  // namespace orv::server
