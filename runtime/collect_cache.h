#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <type_traits>

#include "gql/execution/collect.h"
#include "gql/execution/collect_memo.h"

namespace orv::runtime {

// The collected fields of one execution, by selection set and object type.
// Within one execution the document and the variables are fixed, so
// collecting the same selections for the same type always yields the same
// fields; every object of a list shares its element type's answer instead of
// collecting again. Lookups come from concurrent tasks: they read the
// entries published so far without a lock, and additions take turns under
// one. The fields live in the execution's arenas, which outlive the cache's
// readers.
// Bounded: once full, further pairs are collected every time.
class CollectCache {
 public:
  // The memo of the execution's document, which keeps what does not depend
  // on the variables across executions (none: everything is collected here).
  gql::CollectMemo* memo = nullptr;

  // The cached fields of (selections, type), or false when there are none.
  bool Find(const gql::MergedSelections& selections, const void* type, const void* definition,
            std::span<const gql::CollectedField>& fields) const {
    const size_t published = published_.load(std::memory_order_acquire);
    for (size_t i = 0; i < published; ++i) {
      const Entry& entry = entries_[i];
      if (entry.type == type && entry.definition == definition &&
          entry.first_data == selections.first.data() &&
          entry.first_size == selections.first.size() && entry.rest == selections.rest) {
        fields = {entry.fields_data, entry.fields_size};
        return true;
      }
    }
    return false;
  }

  void Add(const gql::MergedSelections& selections, const void* type, const void* definition,
           std::span<const gql::CollectedField> fields) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t size = published_.load(std::memory_order_relaxed);
    if (size == entries_.size()) return;
    entries_[size] = Entry{selections.first.data(),
                           selections.first.size(),
                           selections.rest,
                           type,
                           definition,
                           fields.data(),
                           fields.size()};
    published_.store(size + 1, std::memory_order_release);
  }

 private:
  // Plain pointers and sizes, so that the table is trivially constructible
  // and nothing is written to it up front.
  struct Entry {
    const gql::Selection* const* first_data;
    size_t first_size;
    const gql::MoreSelections* rest;
    const void* type;
    const void* definition;
    const gql::CollectedField* fields_data;
    size_t fields_size;
  };

  std::mutex mutex_;
  // Only the first published_ entries are written: a typical execution looks
  // up a handful of pairs and must not pay for clearing the table. An entry
  // is complete before the count that includes it is stored.
  std::array<Entry, 64> entries_;
  static_assert(std::is_trivially_default_constructible_v<Entry>);
  std::atomic<size_t> published_{0};
};

}  // namespace orv::runtime
