#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Suggestion lists ("Did you mean ...?") for the validator's messages: which
// candidates are close enough to what the client typed, in which order, and
// how they are joined.
namespace orv::gql::validation {

// The distance between what was typed and a candidate: 0 when equal, 1 when
// equal after lower-casing both, otherwise the Levenshtein distance between
// the lower-cased texts counted in Unicode code points.
size_t SuggestionDistance(std::string_view typed, std::string_view candidate);

// The candidates within the threshold (byte length of typed times 0.4,
// rounded down, plus 1), by increasing distance; equal distances keep the
// order in which the candidates were given.
std::vector<std::string_view> SuggestionList(std::string_view typed,
                                             std::span<const std::string_view> candidates);

// At most the first five items: "a", "a or b", "a, b, or c". quoted puts each
// item in double quotes first.
std::string OrList(std::span<const std::string_view> items, bool quoted);

// A suggestion that a message may carry: " <prefix> <or-list>?" is appended
// when there is at least one item; nothing otherwise.
struct Suggestion {
  std::string_view prefix;
  std::vector<std::string_view> items;
  bool quoted = true;

  bool Empty() const { return items.empty(); }
  void AppendTo(std::string& message) const;
};

// The suggestion over the candidates close to typed.
Suggestion Suggest(std::string_view prefix, std::string_view typed,
                   std::span<const std::string_view> candidates);

}  // namespace orv::gql::validation
