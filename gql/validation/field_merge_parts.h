#pragma once

// The parts of the field-merge rule (rules/overlapping_fields_can_be_merged.cpp)
// that stand on their own: how two fields' arguments compare, and the memo of
// the fragment pairs compared so far.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <utility>
#include <vector>

#include "gql/language/ast.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation {

// Whether two argument lists ask for the same thing: the same names with
// values of the same kind and literal text, in any order. A list value and an
// object value have no literal text: any two lists compare equal, and any two
// objects.
bool SameArguments(NodeList<Argument> a, NodeList<Argument> b);

// The fragment pairs compared so far, either order, each with whether its
// last comparison was between fields of exclusive parents. Fragments spread
// side by side are compared pair by pair, so a document of some kilobytes
// can make millions of pairs: each takes two bits, in a row per lower id
// that holds the higher ids from the next one on. A row is made as long as
// the ids known then (and made again longer when a later id needs it), and
// every byte allocated counts as a step of the validation's work, so that
// the work limit bounds the memo's memory as it bounds the comparisons.
class ComparedPairs {
 public:
  enum class Mark : uint8_t { kNone, kExclusive, kShared };

  explicit ComparedPairs(std::pmr::memory_resource* memory) : rows_(memory) {}

  Mark Get(uint32_t a, uint32_t b) const {
    const auto [row, column] = Place(a, b);
    if (row >= rows_.size() || column / kPerWord >= rows_[row].size()) {
      return Mark::kNone;
    }
    return static_cast<Mark>((rows_[row][column / kPerWord] >> Shift(column)) & kMarkBits);
  }

  // Marks a pair of ids below `known`; false when the validation ran out of
  // work for the memory that takes.
  bool Set(uint32_t a, uint32_t b, Mark mark, size_t known, const Reporter& reporter) {
    const auto [row, column] = Place(a, b);
    if (row >= rows_.size()) {
      rows_.resize(row + 1);
    }
    std::pmr::vector<uint64_t>& words = rows_[row];
    if (column / kPerWord >= words.size()) {
      const size_t length = (known - row - 1 + kPerWord - 1) / kPerWord;
      if (!reporter.Spend(length * sizeof(uint64_t))) {
        return false;
      }
      words.reserve(length);
      words.resize(length);
    }
    uint64_t& word = words[column / kPerWord];
    word = (word & ~(kMarkBits << Shift(column))) |
           (uint64_t{static_cast<uint8_t>(mark)} << Shift(column));
    return true;
  }

 private:
  static constexpr size_t kPerWord = 32;
  static constexpr uint64_t kMarkBits = 3;

  // The row of the lower id, and the higher id's place in it.
  static std::pair<size_t, size_t> Place(uint32_t a, uint32_t b) {
    const uint32_t low = std::min(a, b);
    return {low, std::max(a, b) - low - 1};
  }
  static unsigned Shift(size_t column) { return static_cast<unsigned>(column % kPerWord) * 2; }

  std::pmr::vector<std::pmr::vector<uint64_t>> rows_;
};

}  // namespace orv::gql::validation
