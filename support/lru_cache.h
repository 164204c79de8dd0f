#pragma once

// A bounded least-recently-used cache, safe to share between threads: one
// mutex guards it, taken for every lookup and insertion (a lookup reorders the
// entries, so even reads take it exclusively). Values are handed out as
// copies, so keep them cheap to copy (a shared_ptr, a short text).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "support/messages.h"

namespace orv::support {

// Hashes std::string and std::string_view alike, so a text cache can be asked
// with a view without building a string. Deliberately not noexcept: the
// standard library then keeps each key's hash in its node, so a lookup or an
// eviction does not hash every long text in the bucket it walks (texts that
// are, for an eviction, long out of the processor's caches).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

template <class Key>
using DefaultCacheHash =
    std::conditional_t<std::is_same_v<Key, std::string>, TextHash, std::hash<Key>>;
template <class Key>
using DefaultCacheEqual =
    std::conditional_t<std::is_same_v<Key, std::string>, std::equal_to<>, std::equal_to<Key>>;

template <class Key, class Value, class Hash = DefaultCacheHash<Key>,
          class KeyEqual = DefaultCacheEqual<Key>>
class LruCache {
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
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    MoveToFront(&it->second);
    return it->second.value;
  }

  // Stores `value` under `key` as the most recently used entry, replacing the
  // value of an existing key; when that makes the cache exceed its capacity,
  // the least recently used entry goes. Answers true when one was evicted.
  bool Add(Key key, Value value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = entries_.try_emplace(std::move(key));
    Entry& entry = it->second;
    entry.value = std::move(value);
    if (!inserted) {
      MoveToFront(&entry);
      return false;
    }
    entry.key = &it->first;
    Link(&entry);
    if (entries_.size() <= capacity_) return false;
    Entry* oldest = tail_;
    Unlink(oldest);
    entries_.erase(*oldest->key);
    return true;
  }

  // Whether `key` is cached, without making it recently used.
  template <class K>
  bool Contains(const K& key) const {
    std::lock_guard lock(mutex_);
    return entries_.find(key) != entries_.end();
  }

  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  std::size_t Capacity() const noexcept { return capacity_; }

 private:
  // Entries live in the map's nodes, which never move; they are also linked
  // in recency order, most recent first.
  struct Entry {
    Value value{};
    const Key* key = nullptr;
    Entry* newer = nullptr;
    Entry* older = nullptr;
  };

  explicit LruCache(std::size_t capacity) : capacity_(capacity) {
    entries_.reserve(std::min<std::size_t>(capacity, 4096) + 1);
  }

  void Link(Entry* entry) {
    entry->newer = nullptr;
    entry->older = head_;
    if (head_ != nullptr) head_->newer = entry;
    head_ = entry;
    if (tail_ == nullptr) tail_ = entry;
  }
  void Unlink(Entry* entry) {
    (entry->newer != nullptr ? entry->newer->older : head_) = entry->older;
    (entry->older != nullptr ? entry->older->newer : tail_) = entry->newer;
  }
  void MoveToFront(Entry* entry) {
    if (entry == head_) return;
    Unlink(entry);
    Link(entry);
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, Hash, KeyEqual> entries_;
  Entry* head_ = nullptr;
  Entry* tail_ = nullptr;
};

}  // namespace orv::support
