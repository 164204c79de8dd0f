#pragma once

// A bounded least-recently-used cache, safe to share between threads: one
// mutex guards it, taken for every lookup and insertion (a lookup reorders the
// entries, so even reads take it exclusively). Values are handed out as
// copies, so keep them cheap to copy (a shared_ptr, a short text).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>

#include "support/messages.h"

namespace orv::support {

template <class Key, class Value>
class LruCache {
  // Text keys are looked up by view, so a cache can be asked with a view
  // without building a string; the views point into the entries' own keys.
  using IndexKey = std::conditional_t<std::is_same_v<Key, std::string>, std::string_view, Key>;

 public:
  // The cache, or null with *reason set to "Must provide a positive size"
  // when `capacity` is below 1.
  static std::unique_ptr<LruCache> New(std::int64_t capacity, std::string* reason = nullptr) {
    if (capacity <= 0) {
      if (reason != nullptr) *reason = messages::kCacheNeedsPositiveSize;
      return nullptr;
    }
    return std::unique_ptr<LruCache>(new LruCache(static_cast<std::size_t>(capacity)));
  }

  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;

  // The value under `key`, which becomes the most recently used entry.
  template <class K>
  std::optional<Value> Get(const K& key) {
    const Hashed hashed = Hash(key);
    std::lock_guard lock(mutex_);
    auto found = index_.find(hashed);
    if (found == index_.end()) return std::nullopt;
    MoveToFront(found->second);
    return entries_[found->second].value;
  }

  // Stores `value` under `key` as the most recently used entry, replacing the
  // value of an existing key; when that makes the cache exceed its capacity,
  // the least recently used entry goes. Answers true when one was evicted.
  bool Add(Key key, Value value) {
    const std::size_t hash = Hash(key).hash;
    // The replaced value is destroyed once the lock is released.
    [[maybe_unused]] Value replaced{};
    std::lock_guard lock(mutex_);
    auto found = index_.find(Hashed{IndexKey(key), hash});
    if (found != index_.end()) {
      Entry& entry = entries_[found->second];
      replaced = std::exchange(entry.value, std::move(value));
      MoveToFront(found->second);
      return false;
    }
    std::size_t slot = 0;
    bool evicted = false;
    if (entries_.size() < capacity_) {
      entries_.emplace_back();
      slot = entries_.size() - 1;
    } else {
      // The oldest entry's place takes the new one.
      slot = tail_;
      Unlink(slot);
      index_.erase(Hashed{IndexKey(entries_[slot].key), entries_[slot].hash});
      evicted = true;
    }
    Entry& entry = entries_[slot];
    entry.key = std::move(key);
    entry.hash = hash;
    replaced = std::exchange(entry.value, std::move(value));
    index_.emplace(Hashed{IndexKey(entry.key), hash}, slot);
    Link(slot);
    return evicted;
  }

  // Whether `key` is cached, without making it recently used.
  template <class K>
  bool Contains(const K& key) const {
    std::lock_guard lock(mutex_);
    return index_.contains(Hash(key));
  }

  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return index_.size();
  }
  std::size_t Capacity() const noexcept { return capacity_; }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  // A key with its hash, worked out once per call and kept with the entry:
  // an eviction then never reads the evicted key's text, long out of the
  // processor's caches, to find it again.
  struct Hashed {
    IndexKey key;
    std::size_t hash;
    bool operator==(const Hashed& other) const { return hash == other.hash && key == other.key; }
  };
  struct HashedHash {
    std::size_t operator()(const Hashed& hashed) const { return hashed.hash; }
  };
  template <class K>
  static Hashed Hash(const K& key) {
    const IndexKey view(key);
    return Hashed{view, std::hash<IndexKey>{}(view)};
  }

  // Entries never move (a deque keeps its elements in place as it grows), so
  // the index may point into their keys; they are also linked in recency
  // order, most recent first, by position.
  struct Entry {
    Key key{};
    std::size_t hash = 0;
    Value value{};
    std::size_t newer = kNone;
    std::size_t older = kNone;
  };

  explicit LruCache(std::size_t capacity) : capacity_(capacity) {
    index_.reserve(std::min<std::size_t>(capacity, 4096));
  }

  void Link(std::size_t slot) {
    Entry& entry = entries_[slot];
    entry.newer = kNone;
    entry.older = head_;
    if (head_ != kNone) entries_[head_].newer = slot;
    head_ = slot;
    if (tail_ == kNone) tail_ = slot;
  }
  void Unlink(std::size_t slot) {
    const Entry& entry = entries_[slot];
    (entry.newer != kNone ? entries_[entry.newer].older : head_) = entry.older;
    (entry.older != kNone ? entries_[entry.older].newer : tail_) = entry.newer;
  }
  void MoveToFront(std::size_t slot) {
    if (slot == head_) return;
    Unlink(slot);
    Link(slot);
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  boost::unordered_flat_map<Hashed, std::size_t, HashedHash> index_;
  std::deque<Entry> entries_;
  std::size_t head_ = kNone;
  std::size_t tail_ = kNone;
};

}  // namespace orv::support
