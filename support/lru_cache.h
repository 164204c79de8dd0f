#pragma once

// A bounded least-recently-used cache, safe to share between threads: one
// mutex guards it, taken for every lookup and insertion (a lookup reorders the
// entries, so even reads take it exclusively). Values are handed out as
// copies, so keep them cheap to copy (a shared_ptr, a short text). Where many
// threads use one: PerThreadLruCache gives each io thread a cache of its own,
// SharedLruCache spares repeated reads the lock.

#include <algorithm>
#include <array>
#include <atomic>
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
#include "support/thread_slot.h"

namespace orv::support {

// On cache lines of its own: an io thread's cache (PerThreadLruCache) writes
// its lock and its links on every lookup, and nothing that other threads
// read may share a line with them.
template <class Key, class Value>
class alignas(64) LruCache {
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
  // `version`, when given, is set to the cache's Version after this call.
  template <class K>
  std::optional<Value> Get(const K& key, std::uint64_t* version = nullptr) {
    const Hashed hashed = Hash(key);
    std::lock_guard lock(mutex_);
    if (version != nullptr) *version = version_.load(std::memory_order_relaxed);
    auto found = index_.find(hashed);
    if (found == index_.end()) return std::nullopt;
    MoveToFront(found->second);
    if (version != nullptr) *version = version_.load(std::memory_order_relaxed);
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
    Changed();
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
  // Changes whenever an entry comes, goes, changes its value or becomes the
  // most recently used: the same version means the same entries in the same
  // order.
  std::uint64_t Version() const { return version_.load(std::memory_order_acquire); }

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
    Changed();
    Unlink(slot);
    Link(slot);
  }
  // Under the mutex.
  void Changed() {
    version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  boost::unordered_flat_map<Hashed, std::size_t, HashedHash> index_;
  std::deque<Entry> entries_;
  std::size_t head_ = kNone;
  std::size_t tail_ = kNone;
  std::atomic<std::uint64_t> version_{0};
};

// An LruCache that every thread shares, whose reads take no lock while they
// would leave it as it is: a thread that asks again for the key it found
// last, with the cache unchanged since (its Version), is answered with the
// value it kept then; that key is still the most recently used entry, so the
// cache is the same as after a locked read. Every other read, and every
// insertion, takes the cache's lock. Keep the keys short (they are copied
// into the thread's memory once per locked read that finds them).
template <class Key, class Value>
class SharedLruCache {
 public:
  using Cache = LruCache<Key, Value>;

  // As LruCache::New.
  static std::unique_ptr<SharedLruCache> New(std::int64_t capacity, std::string* reason = nullptr) {
    std::unique_ptr<Cache> cache = Cache::New(capacity, reason);
    if (!cache) return nullptr;
    return std::unique_ptr<SharedLruCache>(new SharedLruCache(std::move(cache)));
  }

  SharedLruCache(const SharedLruCache&) = delete;
  SharedLruCache& operator=(const SharedLruCache&) = delete;

  template <class K>
  std::optional<Value> Get(const K& key) {
    Recent& recent = recent_;
    if (recent.cache == id_ && recent.version == cache_->Version() && recent.key == key) {
      return recent.value;
    }
    std::uint64_t version = 0;
    std::optional<Value> value = cache_->Get(key, &version);
    if (value) {
      recent.cache = id_;
      recent.version = version;
      recent.key = key;
      recent.value = *value;
    }
    return value;
  }
  bool Add(Key key, Value value) { return cache_->Add(std::move(key), std::move(value)); }
  template <class K>
  bool Contains(const K& key) const {
    return cache_->Contains(key);
  }
  std::size_t Size() const { return cache_->Size(); }
  std::size_t Capacity() const noexcept { return cache_->Capacity(); }

 private:
  // What this thread found last, in which cache (by its number: a cache made
  // where a destroyed one lived is another) and at which version.
  struct Recent {
    std::uint64_t cache = 0;
    std::uint64_t version = 0;
    Key key{};
    Value value{};
  };

  explicit SharedLruCache(std::unique_ptr<Cache> cache)
      : cache_(std::move(cache)), id_(next_id_.fetch_add(1, std::memory_order_relaxed) + 1) {}

  const std::unique_ptr<Cache> cache_;
  const std::uint64_t id_;
  static inline std::atomic<std::uint64_t> next_id_{0};
  static inline thread_local Recent recent_;
};

// An LruCache of the full capacity for each io thread (support::ThreadSlot),
// made on that thread's first use: io threads never share an entry, a lock or
// a reference count, and each connection (which stays on its thread) sees a
// cache of that capacity that behaves as one LruCache. Threads that are no
// io thread share the first io thread's. Holds at most as many entries as
// the capacity times the number of io threads. Its slots, which every lookup
// reads, sit on cache lines of their own too.
template <class Key, class Value>
class alignas(64) PerThreadLruCache {
 public:
  using Cache = LruCache<Key, Value>;

  // As LruCache::New.
  static std::unique_ptr<PerThreadLruCache> New(std::int64_t capacity,
                                                std::string* reason = nullptr) {
    std::unique_ptr<Cache> first = Cache::New(capacity, reason);
    if (!first) return nullptr;
    return std::unique_ptr<PerThreadLruCache>(new PerThreadLruCache(std::move(first)));
  }

  ~PerThreadLruCache() {
    for (std::atomic<Cache*>& slot : slots_) delete slot.load(std::memory_order_relaxed);
  }
  PerThreadLruCache(const PerThreadLruCache&) = delete;
  PerThreadLruCache& operator=(const PerThreadLruCache&) = delete;

  // The calling thread's cache.
  Cache& Local() {
    std::atomic<Cache*>& slot = slots_[ThreadSlot() % kSlots];
    if (Cache* cache = slot.load(std::memory_order_acquire)) return *cache;
    std::unique_ptr<Cache> made = Cache::New(static_cast<std::int64_t>(capacity_));
    Cache* expected = nullptr;
    // Another thread of the same slot may have made it first.
    if (!slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
      return *expected;
    }
    return *made.release();
  }

 private:
  // More io threads than this share caches.
  static constexpr std::size_t kSlots = 256;

  explicit PerThreadLruCache(std::unique_ptr<Cache> first) : capacity_(first->Capacity()) {
    slots_[0].store(first.release(), std::memory_order_relaxed);
  }

  const std::size_t capacity_;
  std::array<std::atomic<Cache*>, kSlots> slots_{};
};

}  // namespace orv::support
