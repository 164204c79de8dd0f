#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <span>

#include "gql/execution/collect.h"

namespace orv::runtime {

// The collected fields of one execution, by selection set and object type.
// Within one execution the document and the variables are fixed, so
// collecting the same selections for the same type always yields the same
// fields; every object of a list shares its element type's answer instead of
// collecting again. Lookups come from concurrent tasks, so it is locked. The
// fields live in the execution's arenas, which outlive the cache's readers.
// Bounded: once full, further pairs are collected every time.
class CollectCache {
 public:
  // The cached fields of (selections, type), or false when there are none.
  bool Find(const gql::MergedSelections& selections, const void* type, const void* definition,
            std::span<const gql::CollectedField>& fields) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < size_; ++i) {
      const Entry& entry = entries_[i];
      if (entry.type == type && entry.definition == definition &&
          entry.first.data() == selections.first.data() &&
          entry.first.size() == selections.first.size() && entry.rest == selections.rest) {
        fields = entry.fields;
        return true;
      }
    }
    return false;
  }

  void Add(const gql::MergedSelections& selections, const void* type, const void* definition,
           std::span<const gql::CollectedField> fields) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size_ == entries_.size()) return;
    entries_[size_++] = Entry{selections.first, selections.rest, type, definition, fields};
  }

 private:
  struct Entry {
    gql::SelectionSet first;
    const gql::MoreSelections* rest;
    const void* type;
    const void* definition;
    std::span<const gql::CollectedField> fields;
  };

  mutable std::mutex mutex_;
  // Only the first size_ entries are written: a typical execution looks up
  // a handful of pairs and must not pay for clearing the table.
  std::array<Entry, 64> entries_;
  size_t size_ = 0;
};

}  // namespace orv::runtime
